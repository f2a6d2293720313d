// SPDX-License-Identifier: GPL-3.0-or-later
// The model list of the "Get Names" page: how the mouse and the keyboard
// apply a model and remember it, and what an apply sends.
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Controls.h"
#include "app/Main.h"
#include "catalogue/IniFile.h"
#include "harvest/SonarDoc.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackService.h"
#include "tests/gui/TestApplication.h"
#include "tests/gui/WindowFixture.h"

namespace {

using namespace window_test;
using WindowTest = WindowFixture;

// Checks how the model combo box applies a model, seen as the MIDI the virtual synth receives, and
// how a choice is remembered as LastSelected in the ini. SetUp writes a two-model ini, starts the
// window, waits for the start-up apply's three messages, then clears them and snapshots the ini,
// so each test sees only what its own action sends and can compare the ini whole. Settle gives the
// posted close-up of the popup time to run before checks, and OpenList waits for the popup view
// before keys or clicks go to it. The tests fix how often the mouse, keys in the open list and
// keys on a closed box apply, and show that a bad key in one model stops that apply without
// stopping the window.
class ModelEventsTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        synth_ = AddSynth("Synth A");
        WriteIni(
            "[Synths]\r\nTotal=2\r\n[Synths0]\r\nName=Alpha\r\n"
            "[Synths1]\r\nName=Beta\r\nChannel=2\r\n");
        Start();
        ASSERT_TRUE(WaitFor([&] { return synth_->Received().size() >= 3; }));
        synth_->ClearReceived();
        before_ = ReadIni();
    }
    // Waits until the posted close-up has run.
    void Settle() {
        // 50 ms and one processEvents let a close-up posted to the event queue run; checked
        // sooner, the popup could still be open and the model not yet applied.
        QTest::qWait(50);
        QCoreApplication::processEvents();
    }
    void OpenList() {
        Models()->showPopup();
        ASSERT_TRUE(WaitFor([&] { return Models()->view()->isVisible(); }));
    }
    // Its received list is cleared in SetUp after the start-up apply, so tests count from zero.
    std::shared_ptr<VirtualInstrument> synth_;
    // The ini text just after start-up, compared whole when an action must write nothing.
    std::string before_;
};

// Six messages: Beta's three-message apply comes twice, yet LastSelected and LastSynthBank each
// hold Beta once.
TEST_F(ModelEventsTest, MouseChoiceAppliesTwiceAndRemembersOnce) {
    OpenList();
    // Qt ignores a release that follows the opening too closely.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QAbstractItemView* view = Models()->view();
    // Row 1 is Beta, the second model in the ini; its rect's centre is clicked.
    const QRect r = view->visualRect(view->model()->index(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    Settle();
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(Models()->currentText(), "Beta");
    // Beta's Channel=2 shows as 1 in the low digit of each status byte; Alpha, with no Channel
    // key, gives 0.
    EXPECT_EQ(Messages(*synth_), (std::vector<std::string>{"B1 00 57", "B1 20 00", "C1 00",
                                                           "B1 00 57", "B1 20 00", "C1 00"}));
    EXPECT_EQ(IniFile(iniPath_).ReadString("LastSelected", "SynthBank", ""), "Beta");
    EXPECT_EQ(window_->LastSynthBank(), "Beta");
}

TEST_F(ModelEventsTest, KeyboardChangeInTheOpenListAppliesTwice) {
    OpenList();
    // Down moves the popup's current row to Beta and Return picks it; the apply is counted by its
    // program change, which comes twice.
    QTest::keyClick(Models()->view(), Qt::Key_Down);
    QTest::keyClick(Models()->view(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(Models()->currentText(), "Beta");
    EXPECT_EQ(Count(Messages(*synth_), "C1 00"), 2);
    EXPECT_EQ(IniFile(iniPath_).ReadString("LastSelected", "SynthBank", ""), "Beta");
}

TEST_F(ModelEventsTest, KeyboardChangeWhileClosedAppliesOnce) {
    Models()->setFocus();
    // On a closed box Down changes the current item directly, with no popup close-up, so only one
    // apply.
    QTest::keyClick(Models(), Qt::Key_Down);
    Settle();
    EXPECT_EQ(Models()->currentText(), "Beta");
    EXPECT_EQ(Messages(*synth_), (std::vector<std::string>{"B1 00 57", "B1 20 00", "C1 00"}));
    EXPECT_EQ(IniFile(iniPath_).ReadString("LastSelected", "SynthBank", ""), "Beta");
}

TEST_F(ModelEventsTest, OpenAndCloseWithoutChangeAppliesOnceAndWritesNothing) {
    OpenList();
    // Escape closes the popup with no change; Alpha is still applied once, and the ini stays
    // exactly as after start-up.
    QTest::keyClick(Models()->view(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(Models()->currentText(), "Alpha");
    EXPECT_EQ(Messages(*synth_), (std::vector<std::string>{"B0 00 57", "B0 20 00", "C0 00"}));
    EXPECT_EQ(ReadIni(), before_);
}

TEST_F(WindowTest, ChannelTenAndModeSysExGoOutInOrder) {
    auto synth = AddSynth("Synth A");
    // Channel=10 appears as 9 in the status bytes and in channelIndex; the mode SysEx goes out
    // before the apply.
    WriteIni(OneModel("Channel=10\r\nRequestMode=F0 41 10 42 12 40 00 7F 00 41 F7\r\n"));
    Start();
    ASSERT_TRUE(WaitFor([&] { return synth->Received().size() >= 4; }));
    EXPECT_EQ(Messages(*synth), (std::vector<std::string>{"F0 41 10 42 12 40 00 7F 00 41 F7",
                                                          "B9 00 57", "B9 20 00", "C9 00"}));
    EXPECT_EQ(window_->ModelState().channelIndex, 9);
}

TEST_F(WindowTest, BadBankMsbStopsTheApplyAndTheWindowGoesOn) {
    auto synth = AddSynth("Synth A");
    WriteIni(
        "[Synths]\r\nTotal=2\r\n[Synths0]\r\nName=Bad\r\nBankMSB=8x7\r\n"
        "RequestMode=F0 7E 7F 06 01 F7\r\n[Synths1]\r\nName=Good\r\n");
    Start();
    // One error box during Start, carrying the integer parse message.
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, TMessageKind::Error);
    EXPECT_EQ(shown_[0], "'8x7' is not a valid integer value");
    ASSERT_TRUE(WaitFor([&] { return !synth->Received().empty(); }));
    EXPECT_EQ(Messages(*synth), std::vector<std::string>{"F0 7E 7F 06 01 F7"});
    EXPECT_EQ(Get<QLabel>("lSynthType")->text(), "Bad");

    // The window stays usable: the next model applies.
    synth->ClearReceived();
    Models()->setFocus();
    // Down on the closed box picks Good, which has no Channel key, so its apply uses B0/C0 and
    // LastSelected becomes Good.
    QTest::keyClick(Models(), Qt::Key_Down);
    ASSERT_TRUE(WaitFor([&] { return synth->Received().size() >= 3; }));
    EXPECT_EQ(Messages(*synth), (std::vector<std::string>{"B0 00 57", "B0 20 00", "C0 00"}));
    EXPECT_EQ(IniFile(iniPath_).ReadString("LastSelected", "SynthBank", ""), "Good");
}

}  // namespace
