// SPDX-License-Identifier: GPL-3.0-or-later
// The window's start and end as a musician meets them: the first start
// without a settings file, the remembered model and options, a quit while a
// run is in progress.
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

// Starts with no settings file and two port pairs, so every choice comes from the built-in
// defaults and the first port of each list.
TEST_F(WindowTest, FirstStartWithoutSettingsFile) {
    auto synth = AddSynth("Synth A");
    AddSynth("Synth B");
    Start();

    EXPECT_EQ(window_->windowTitle(), "Patchscribe");
    auto* pages = Get<QTabWidget>("pcMain");
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->tabText(0), "Midi I/O");
    EXPECT_EQ(pages->tabText(1), "Get Names");
    // The Get Names page is the one shown at start.
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsGetName");

    ASSERT_EQ(Models()->count(), 1);
    EXPECT_EQ(Models()->currentText(), kDefaultName);
    EXPECT_EQ(Get<QLabel>("lSynthType")->text(), kDefaultName);
    // With no settings, all three option boxes start ticked.
    for (const char* box : {"cbSonar", "cbIncludeNumber", "cbCat"})
        EXPECT_TRUE(Box(box)->isChecked()) << box;
    EXPECT_FALSE(Shows("cbCat"));  // the default model has no categories
    EXPECT_FALSE(Shows("lNotes"));
    EXPECT_FALSE(Shows("lFullClipboard"));
    EXPECT_TRUE(Shows("cbModel"));
    EXPECT_TRUE(Shows("lSynthBank"));
    EXPECT_EQ(Button()->text(), "Get Names");
    EXPECT_TRUE(Lines().empty());
    // No time-out is running before the first run.
    EXPECT_FALSE(window_->Run().TimeOutRunning());
    EXPECT_EQ(Get<QListWidget>("lbMidiIn")->currentRow(), 0);
    EXPECT_EQ(Get<QListWidget>("lbMidiOut")->currentRow(), 0);

    // The apply of the first model: Bank Select 87/0 and program 0 on channel 1.
    ASSERT_TRUE(WaitFor([&] { return synth->Received().size() >= 3; }));
    // The apply may reach the instrument after Start returns, so the test first waits for its
    // three messages.
    EXPECT_EQ(Messages(*synth), (std::vector<std::string>{"B0 00 57", "B0 20 00", "C0 00"}));
    EXPECT_TRUE(shown_.empty());
    EXPECT_FALSE(IniExists());  // nothing to remember yet

    Stop();
    // The destroy step remembers the ports in use.
    IniFile ini(iniPath_);
    // Synth A is first in both lists, which makes it the port used when nothing is remembered.
    EXPECT_EQ(ini.ReadString("MidiDevices", "Input", "?"), "Synth A");
    EXPECT_EQ(ini.ReadString("MidiDevices", "Output", "?"), "Synth A");
}

// The models are listed sorted without regard to case, and the remembered BETA finds Beta in the
// same way.
TEST_F(WindowTest, RememberedModelIsSelectedAndApplied) {
    auto synth = AddSynth("Synth A");
    WriteIni(
        "[LastSelected]\r\nSynthBank=BETA\r\n[Synths]\r\nTotal=3\r\n"
        "[Synths0]\r\nName=Gamma\r\n[Synths1]\r\nName=alpha\r\n"
        "[Synths2]\r\nName=Beta\r\nChannel=3\r\nNotes=Bank A only\r\nFontSize=8\r\n");
    const std::string before = ReadIni();
    Start();
    ASSERT_EQ(Models()->count(), 3);
    EXPECT_EQ(Models()->itemText(0), "alpha");
    EXPECT_EQ(Models()->itemText(1), "Beta");
    EXPECT_EQ(Models()->itemText(2), "Gamma");
    EXPECT_EQ(Models()->currentText(), "Beta");
    EXPECT_EQ(Get<QLabel>("lSynthType")->text(), "Beta");
    EXPECT_EQ(Get<QLabel>("lSynthType")->font().pointSize(), 8);
    EXPECT_TRUE(Shows("lNotes"));
    EXPECT_EQ(Get<QLabel>("lNotes")->text(), "Bank A only");
    ASSERT_TRUE(WaitFor([&] { return synth->Received().size() >= 3; }));
    // Channel=3 shows as 2 in the low nibble of the status byte: B2 and C2.
    EXPECT_EQ(Messages(*synth), (std::vector<std::string>{"B2 00 57", "B2 20 00", "C2 00"}));
    EXPECT_EQ(ReadIni(), before);  // start-up writes no model choice
}

// The value 00 reads as false, while 2 and x leave their boxes ticked.
TEST_F(WindowTest, RememberedOptionsTickTheBoxesAndFalseIsWrittenBack) {
    AddSynth("Synth A");
    WriteIni("[LastSelected]\r\nCheckSonar=00\r\nCheckNumber=2\r\nCheckCategory=x\r\n");
    Start();
    EXPECT_FALSE(Box("cbSonar")->isChecked());
    EXPECT_TRUE(Box("cbIncludeNumber")->isChecked());
    EXPECT_TRUE(Box("cbCat")->isChecked());
    const std::string text = ReadIni();
    // Only the box that changed wrote its value back.
    EXPECT_NE(text.find("CheckSonar=0\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CheckNumber=2\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CheckCategory=x\r\n"), std::string::npos) << text;
    // The old spelling 00 is gone: the false value was rewritten in its plain form 0.
    EXPECT_EQ(text.find("CheckSonar=00"), std::string::npos) << text;

    // A click writes at once.
    QTest::mouseClick(Box("cbIncludeNumber"), Qt::LeftButton);
    // The default passed is true, so a false result can only come from the value written by the
    // click.
    EXPECT_FALSE(IniFile(iniPath_).ReadBool("LastSelected", "CheckNumber", true));
}

TEST_F(WindowTest, QuitDuringARunEndsPromptly) {
    auto synth = AddSynth("Synth A");
    // 100000 names with SleepTime 1 make a run that cannot end by itself within the test.
    WriteIni(OneModel("NumOfNames=100000\r\nSleepTime=1\r\n"));
    Start();
    ClickRequest();
    // The 9 header lines and 20 names show the run is well under way before the quit.
    ASSERT_TRUE(WaitFor([&] { return Lines().size() >= 9 + 20; }));

    std::atomic<bool> done{false};
    // Aborts the whole process if destruction takes more than about 10 s (1000 sleeps of 10 ms),
    // so a hung destructor fails loudly instead of blocking the test forever.
    std::thread watchdog([&] {
        for (int i = 0; i < 1000 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done.load()) {
            std::fprintf(stderr, "the window did not close within 10 s\n");
            std::abort();
        }
    });
    const auto t0 = std::chrono::steady_clock::now();
    // Destroying the window is the quit, and its duration is what gets measured.
    window_.reset();
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    done = true;
    watchdog.join();
    std::printf("[ closing ] the window closed %lld ms after the quit, mid-run\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    // The request count taken now must not grow during the next 50 ms.
    const int requests = synth->RequestsSeen();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(synth->RequestsSeen(), requests);  // nothing is sent after the window is gone
    EXPECT_TRUE(shown_.empty());
    // The ports are remembered even when the window closes mid-run.
    EXPECT_EQ(IniFile(iniPath_).ReadString("MidiDevices", "Input", ""), "Synth A");
}

}  // namespace
