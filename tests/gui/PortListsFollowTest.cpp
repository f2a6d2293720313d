// SPDX-License-Identifier: GPL-3.0-or-later
// The "Midi I/O" page's lists follow a real JACK server (the jack suites'
// fixture): an instrument's ports that appear are added, ports that go away
// show as gone and keep their place, a remembered port that appears is
// opened, and a list whose port the user chose meanwhile is left alone.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/Main.h"
#include "midi/Midi.h"
#include "midi/rtmidi/RtMidiVirtualPorts.h"
#include "tests/gui/TestApplication.h"

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<RtMidiVirtualPorts> Ports(const std::string& name) {
    return std::make_unique<RtMidiVirtualPorts>(name, [](const uint8_t*, size_t) {});
}

int Row(const QListWidget& list, const std::string& text) {
    const auto found = list.findItems(QString::fromStdString(text), Qt::MatchExactly);
    return found.isEmpty() ? -1 : list.row(found.front());
}

// Waits (at most 5 s) until the list shows `text`; prints how long it took.
bool Shows(const QListWidget& list, const std::string& text) {
    const auto start = Clock::now();
    const bool shown = QTest::qWaitFor([&] { return Row(list, text) >= 0; }, 5000);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::printf("%s: '%s' after %lld ms\n", qPrintable(list.objectName()), text.c_str(),
                static_cast<long long>(ms));
    return shown;
}

TEST(PortListsFollow, JackPortsThatAppearAndGoShowInTheListsAndTheRememberedOneIsOpened) {
    EnsureApplication();
    TfPatchscribe::SetMessagePresenter([](TMessageKind, const QString&, const QString& text) {
        ADD_FAILURE() << "message box: " << text.toStdString();
    });
    QTemporaryDir dir;
    const std::string ini = dir.path().toStdString() + "/patchscribe.INI";
    std::ofstream(ini, std::ios::binary)
        << "[Synths]\r\nTotal=1\r\n[Synths0]\r\nName=Follow\r\n"
           "[MidiDevices]\r\nInput=PS Later Out:midi\r\nOutput=PS Later In:midi\r\n";
    auto first = Ports("PS First");  // something to open at start-up
    {
        FreeMidiDevices();
        TfPatchscribe window(ini);
        window.show();
        QCoreApplication::processEvents();
        auto* in = ControlOf<QListWidget>(window, "lbMidiIn");
        auto* out = ControlOf<QListWidget>(window, "lbMidiOut");
        ASSERT_TRUE(in && out);
        ASSERT_GE(Row(*in, "PS First Out:midi"), 0);

        // A port that appears; then it goes, and keeps its place.
        auto synth = Ports("PS Appear");
        EXPECT_TRUE(Shows(*in, "PS Appear Out:midi"));
        EXPECT_TRUE(Shows(*out, "PS Appear In:midi"));
        const int row = Row(*in, "PS Appear Out:midi");
        synth.reset();
        EXPECT_TRUE(Shows(*in, "PS Appear Out:midi (gone)"));
        EXPECT_TRUE(Shows(*out, "PS Appear In:midi (gone)"));
        EXPECT_EQ(Row(*in, "PS Appear Out:midi (gone)"), row);

        // The user chooses an output; then the remembered ports appear: the
        // input list opens its remembered port, the output list keeps the
        // user's choice.
        const int chosen = Row(*out, "PS First In:midi");
        ASSERT_GE(chosen, 0);
        QTest::mouseClick(out->viewport(), Qt::LeftButton, {},
                          out->visualItemRect(out->item(chosen)).center());
        ASSERT_EQ(out->currentRow(), chosen);
        auto later = Ports("PS Later");
        ASSERT_TRUE(Shows(*in, "PS Later Out:midi"));
        ASSERT_TRUE(Shows(*out, "PS Later In:midi"));
        const int remembered = Row(*in, "PS Later Out:midi");
        EXPECT_TRUE(QTest::qWaitFor([&] { return in->currentRow() == remembered; }, 5000));
        EXPECT_NE(MidiInput().Devices.Objects(remembered), nullptr);
        QTest::qWait(300);  // a look more: the output list stays where the user put it
        EXPECT_EQ(out->currentRow(), chosen);
        EXPECT_NE(MidiOutput().Devices.Objects(chosen), nullptr);
    }
    FreeMidiDevices();
    TfPatchscribe::SetMessagePresenter(nullptr);
}

}  // namespace
