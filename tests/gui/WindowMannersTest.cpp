// SPDX-License-Identifier: GPL-3.0-or-later
// What a Linux user expects of the window beyond its pages: a model's
// FontSize never resizes it, the model list drops down 20 rows, Ctrl+Q and
// the menu, port lists that say why they are empty.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "app/Main.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackService.h"
#include "tests/gui/TestApplication.h"

namespace {

class WindowManners : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        iniPath_ = dir_.filePath("patchscribe.INI").toStdString();
        TfPatchscribe::SetMessagePresenter(
            [this](TMessageKind, const QString&, const QString& text) {
                shown_.push_back(text.toStdString());
            });
    }
    void TearDown() override {
        window_.reset();
        FreeMidiDevices();
        SetPortService(nullptr);
        TfPatchscribe::SetMessagePresenter(nullptr);
    }

    void Start(const std::string& settings, bool withPorts = true) {
        std::ofstream(iniPath_, std::ios::binary) << settings;
        auto service = std::make_shared<LoopbackService>();
        if (withPorts)
            service->AddDevicePair("Synth", std::make_shared<VirtualInstrument>(InstrumentModel{}));
        SetPortService(service);
        window_ = std::make_unique<TfPatchscribe>(iniPath_);
        window_->show();
        QCoreApplication::processEvents();
    }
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

    QTemporaryDir dir_;
    std::string iniPath_;
    std::unique_ptr<TfPatchscribe> window_;
    std::vector<std::string> shown_;
};

std::string ModelWith(const std::string& name, const std::string& fontSize) {
    return "[Synths]\nTotal=1\n[Synths0]\nName=" + name + "\nFontSize=" + fontSize + "\n";
}

TEST_F(WindowManners, FontSizeNeverResizesTheWindow) {
    Start(ModelWith("Model", "12"));
    const QSize usual = window_->size();
    Stop();

    const std::string longName(300, 'W');
    const struct {
        const char* fontSize;
        int shownPoints;
    } cases[] = {{"3000", 12}, {"73", 12}, {"0", 12}, {"-4", 12}, {"1", 1}, {"8", 8}, {"72", 72}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fontSize);
        Start(ModelWith(longName, c.fontSize));
        auto* title = Get<QLabel>("lSynthType");
        EXPECT_EQ(title->font().pointSize(), c.shownPoints);
        EXPECT_EQ(title->text().toStdString(), longName);  // elided only when drawn
        EXPECT_EQ(window_->size(), usual);
        EXPECT_LE(window_->minimumSizeHint().width(), usual.width());
        EXPECT_LE(window_->minimumSizeHint().height(), usual.height());
        EXPECT_TRUE(shown_.empty()) << shown_.front();
        Stop();
    }
}

TEST_F(WindowManners, ModelListDropsDownTwentyRows) {
    for (const int models : {50, 5}) {
        SCOPED_TRACE(models);
        std::string settings = "[Synths]\nTotal=" + std::to_string(models) + "\n";
        for (int i = 0; i < models; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Model %02d", i);
            settings += "[Synths" + std::to_string(i) + "]\nName=" + name + "\n";
        }
        Start(settings);
        auto* list = Get<QComboBox>("cbModel");
        list->showPopup();
        QCoreApplication::processEvents();
        QAbstractItemView* view = list->view();
        ASSERT_TRUE(view->isVisible());
        int whole = 0;
        for (int row = 0; row < list->count(); ++row) {
            const QRect r = view->visualRect(view->model()->index(row, 0));
            if (!r.isEmpty() && r.top() >= 0 && r.bottom() <= view->viewport()->rect().bottom())
                ++whole;
        }
        EXPECT_EQ(whole, std::min(models, 20));
        list->hidePopup();
        Stop();
    }
}

TEST_F(WindowManners, CtrlQAndTheMenuQuit) {
    Start(ModelWith("Model", "12"));
    // The menu in the tab bar's corner and the window's context menu hold
    // About and Quit.
    auto* button = Get<QToolButton>("btnMenu");
    ASSERT_NE(button->menu(), nullptr);
    QStringList names;
    for (QAction* a : button->menu()->actions()) names << a->objectName();
    EXPECT_EQ(names, (QStringList{"actAbout", "actQuit"}));
    EXPECT_EQ(window_->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(window_->actions(), button->menu()->actions());

    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(WindowManners, EmptyPortListsSayWhy) {
    Start(ModelWith("Model", "12"), false);
    EXPECT_FALSE(shown_.empty());  // the start-up error box is still shown
    const struct {
        const char* list;
        const char* text;
    } lists[] = {{"lbMidiIn", "No MIDI input ports"}, {"lbMidiOut", "No MIDI output ports"}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.list);
        auto* box = Get<TPortListBox>(l.list);
        EXPECT_EQ(box->count(), 0);
        EXPECT_EQ(box->EmptyText().left(static_cast<int>(std::strlen(l.text))), l.text);
        // The text is really drawn.
        box->resize(300, 120);
        const QImage with = box->grab().toImage();
        const QString text = box->EmptyText();
        box->SetEmptyText(QString());
        EXPECT_NE(box->grab().toImage(), with);
        box->SetEmptyText(text);
    }
    Stop();
    Start(ModelWith("Model", "12"));
    EXPECT_TRUE(Get<TPortListBox>("lbMidiIn")->EmptyText().isEmpty());
}

}  // namespace
