// SPDX-License-Identifier: GPL-3.0-or-later
// The window as the GUI suites drive it: the real window on a settings file
// of a temporary folder, its ports loopback devices with a virtual
// instrument behind each (so every message the window sends is seen), and
// its message boxes recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/Main.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackService.h"
#include "tests/gui/TestApplication.h"

namespace window_test {

inline const char* const kDefaultRequest = "F0 41 10 00 00  25 11 1F 00 00 00 00 00 00 0D 45 F7";
inline const char* const kDefaultName = "SC User Patch 1 to 128";

inline std::vector<uint8_t> Bytes(const std::string& hex) {
    TMemoryStream stream;
    StrToSysExStream(hex, stream);
    return stream.Bytes();
}

inline std::string Hex(const std::vector<uint8_t>& message) {
    std::string s;
    char buf[4];
    for (uint8_t b : message) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        if (!s.empty()) s += ' ';
        s += buf;
    }
    return s;
}

// The instrument that answers the default model's request.
inline InstrumentModel DefaultInstrument() {
    InstrumentModel m;
    m.request = Bytes(kDefaultRequest);
    return m;
}

// A demo name as it stands in the reply: cut or blank-padded to 12 bytes.
inline std::string Field(int program) {
    std::string name = DemoPatchNames()[static_cast<size_t>(program) % DemoPatchNames().size()];
    name.resize(12, ' ');
    return name;
}

// A settings file whose one model is the default one with the given keys on top.
inline std::string OneModel(const std::string& keys, const std::string& more = "") {
    return "[Synths]\r\nTotal=1\r\n[Synths0]\r\nSleepTime=0\r\n" + keys + more;
}

inline std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A message box the window opened.
struct ShownBox {
    TMessageKind kind;
    std::string caption;
    std::string text;
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
};

class WindowFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
        iniPath_ = dir_.filePath("patchscribe.INI").toStdString();
        service_ = std::make_shared<LoopbackService>();
        TfPatchscribe::SetMessagePresenter(
            [this](TMessageKind kind, const QString& caption, const QString& text) {
                boxes_.push_back({kind, caption.toStdString(), text.toStdString()});
                shown_.push_back(text.toStdString());
            });
        QGuiApplication::clipboard()->setText("clipboard before");
    }

    void TearDown() override {
        Stop();
        TfPatchscribe::SetMessagePresenter(nullptr);
        instruments_.clear();
        service_.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A device pair named port with an instrument behind it.
    std::shared_ptr<VirtualInstrument> AddSynth(const std::string& port,
                                                InstrumentModel model = DefaultInstrument()) {
        auto synth = std::make_shared<VirtualInstrument>(std::move(model));
        service_->AddDevicePair(port, synth);
        instruments_.push_back(synth);
        return synth;
    }

    void WriteIni(const std::string& text) { std::ofstream(iniPath_, std::ios::binary) << text; }
    std::string ReadIni() const { return ReadFile(iniPath_); }
    bool IniExists() const { return std::ifstream(iniPath_).good(); }

    // The window opens on the ports of service_, shown.
    void Start() {
        SetPortService(service_);
        window_ = std::make_unique<TfPatchscribe>(iniPath_);
        window_->show();
        QCoreApplication::processEvents();
    }
    // The window closes; the device sets go with it.
    void Stop() {
        window_.reset();
        FreeMidiDevices();
        SetPortService(nullptr);
        QCoreApplication::processEvents();
    }

    template <typename T>
    T* Get(const char* name) {
        return ControlOf<T>(*window_, name);
    }
    QPushButton* Button() { return Get<QPushButton>("btnSendSysEx"); }
    QComboBox* Models() { return Get<QComboBox>("cbModel"); }
    QCheckBox* Box(const char* name) { return Get<QCheckBox>(name); }
    bool Shows(const char* name) { return !Get<QWidget>(name)->isHidden(); }

    // Generous: sanitizer builds on a busy machine are slow.  A passing wait
    // returns as soon as the condition holds.
    static bool WaitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, 60000);
    }

    std::vector<std::string> Lines() {
        const QString text = Get<QPlainTextEdit>("NameList")->toPlainText();
        std::vector<std::string> lines;
        if (text.isEmpty()) return lines;
        for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
        return lines;
    }
    static std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }

    void ClickRequest() { QTest::mouseClick(Button(), Qt::LeftButton); }
    // Starts a run and waits until it has ended.
    void Harvest() {
        ClickRequest();
        ASSERT_TRUE(WaitFor([&] { return Button()->text() == "Request"; }));
        QCoreApplication::processEvents();
    }

    void ClickRow(const char* list, int row) {
        auto* lb = Get<QListWidget>(list);
        const QRect r = lb->visualItemRect(lb->item(row));
        QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, r.center());
    }

    static std::vector<std::string> Messages(const VirtualInstrument& synth) {
        std::vector<std::string> out;
        for (const auto& m : synth.Received()) out.push_back(Hex(m));
        return out;
    }
    static std::vector<std::string> ProgramChanges(const VirtualInstrument& synth) {
        std::vector<std::string> out;
        for (const auto& m : synth.Received())
            if (!m.empty() && (m[0] & 0xF0) == 0xC0) out.push_back(Hex(m).substr(0, 5));
        return out;
    }
    static int Count(const std::vector<std::string>& messages, const std::string& what) {
        int n = 0;
        for (const auto& m : messages) n += m.rfind(what, 0) == 0 ? 1 : 0;
        return n;
    }

    void ClearShown() {
        shown_.clear();
        boxes_.clear();
    }

    QTemporaryDir dir_;
    std::string iniPath_;
    std::shared_ptr<LoopbackService> service_;
    std::vector<std::shared_ptr<VirtualInstrument>> instruments_;
    std::unique_ptr<TfPatchscribe> window_;
    std::vector<std::string> shown_;  // the texts of the boxes, in order
    std::vector<ShownBox> boxes_;     // the boxes themselves
};

}  // namespace window_test
