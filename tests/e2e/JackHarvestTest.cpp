// SPDX-License-Identifier: GPL-3.0-or-later
// The whole path on a real MIDI server: `patchscribe-cli synth` plays the
// instrument on virtual JACK ports (the suite's fixture runs a dummy JACK
// server), and the CLI harvest and the window harvest from those ports.
// Both must give exactly what the in-process demo gives for the same model.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CliSynth.h"
#include "CommandRun.h"

#ifdef PATCHSCRIBE_E2E_WINDOW
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>

#include "app/Main.h"
#include "midi/Midi.h"
#include "tests/gui/ShownTexts.h"
#include "tests/gui/TestApplication.h"
#endif

namespace {

using namespace std::chrono_literals;

// A model with categories, so that every piece of a line is exercised; the
// demo instrument sends program % 8 as the category byte at CatPos.
const std::string kModel =
    "[Synths]\r\nTotal=1\r\n"
    "[Synths0]\r\nName=JACK Test Bank\r\nSleepTime=2\r\nCategory=Kinds\r\nCatPos=23\r\n"
    "StartNum=1\r\n"
    "[Kinds]\r\nTotal=8\r\nCat0=Key\r\nCat1=Org\r\nCat2=Gtr\r\nCat3=Bass\r\nCat4=Str\r\n"
    "Cat5=Pad\r\nCat6=Lead\r\nCat7=Fx\r\n";

class JackHarvest : public ::testing::Test {
protected:
    void SetUp() override { Write(ini_, kModel); }
    void TearDown() override { synth_.reset(); }

    static void Write(const std::string& path, const std::string& text) { WriteFile(path, text); }

    // Starts `patchscribe-cli synth` and reads the names of its ports.
    void StartSynth() {
        const std::string portName = "e2e-" + std::to_string(getpid());
        ASSERT_TRUE(StartCliSynth({{kCliPath, "synth", "--ini", ini_, "--port-name", portName}, {}},
                                  synth_, sendTo_, receiveFrom_));
    }

    CommandResult Harvest(std::vector<std::string> args, std::chrono::milliseconds timeout = 60s) {
        std::vector<std::string> argv = {kCliPath, "harvest", "--ini", ini_};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand({argv, {}}, timeout);
    }

    // What the in-process demo instrument gives for the same model and options.
    std::string DemoList(const std::vector<std::string>& options) {
        std::vector<std::string> args = {"--demo"};
        args.insert(args.end(), options.begin(), options.end());
        const CommandResult r = Harvest(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out, "");
        return r.out;
    }

    static std::string Upper(std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    TempFolder folder_;
    const std::string dir_ = folder_.Path();
    const std::string ini_ = dir_ + "/settings.INI";
    std::unique_ptr<RunningCommand> synth_;
    std::string sendTo_;
    std::string receiveFrom_;
};

TEST_F(JackHarvest, CliOverJackEqualsTheDemoByteForByte) {
    StartSynth();
    const std::vector<std::string> options = {"--sonar", "--number", "--category"};
    const std::string demo = DemoList(options);

    // Ports by name, letter case ignored.
    std::vector<std::string> args = {"--in", Upper(receiveFrom_), "--out", sendTo_};
    args.insert(args.end(), options.begin(), options.end());
    const CommandResult byName = Harvest(args);
    ASSERT_FALSE(byName.hung);
    EXPECT_EQ(byName.status, 0) << byName.err;
    EXPECT_EQ(byName.out, demo);

    // Ports as the window remembers them, and the remembered options.
    Write(ini_, kModel + "[MidiDevices]\r\nInput=" + receiveFrom_ + "\r\nOutput=" + sendTo_ +
                    "\r\n[LastSelected]\r\nCheckSonar=0\r\nCheckNumber=1\r\nCheckCategory=0\r\n");
    const CommandResult remembered = Harvest({});
    EXPECT_EQ(remembered.status, 0) << remembered.err;
    EXPECT_EQ(remembered.out, DemoList({}));
}

TEST_F(JackHarvest, UnknownPortsExitWithTwo) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--in", "No Such Port"},
                                                 {"--out", "No Such Port"},
                                                 {"--out", "999"}}) {
        const CommandResult r = Harvest(args);
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("patchscribe-cli: no MIDI "), std::string::npos) << r.err;
    }
}

// A killed instrument's ports go only once the server notices that its
// client has died, which can take longer than the run's time-out: the run
// ends promptly either with the time-out or with a message that names the
// port that went away (a port closed in order is named every time: see
// jack_ports_tests).
TEST_F(JackHarvest, InstrumentKilledMidRunEndsByTimeOutOrNamingItsPort) {
    // Slower pauses, so that the instrument goes away well before the end.
    std::string model = kModel;
    model.replace(model.find("SleepTime=2"), 11, "SleepTime=20");
    Write(ini_, model);
    StartSynth();
    // (A terminal for stderr: the progress line shows where the run is.)
    CommandSpec spec{
        {kCliPath, "harvest", "--ini", ini_, "--in", receiveFrom_, "--out", sendTo_, "--no-sonar"},
        {}};
    spec.errTerminal = true;
    RunningCommand cli(spec);
    ASSERT_TRUE(cli.WaitForErr("[3/128]", 20s)) << cli.SoFar().err;
    synth_->Signal(SIGKILL);
    const CommandResult r = cli.Finish(20s);
    ASSERT_FALSE(r.hung) << "the run did not end after the instrument went away";
    const bool named = r.err.find("patchscribe-cli: The MIDI port '" + sendTo_ + "' has gone away") !=
                           std::string::npos ||
                       r.err.find("patchscribe-cli: The MIDI port '" + receiveFrom_ +
                                  "' has gone away") != std::string::npos;
    const bool timedOut =
        r.err.find("patchscribe-cli: Time Out - no Midi received\r\n") != std::string::npos;
    EXPECT_TRUE(named != timedOut) << r.err;
    EXPECT_EQ(r.status, timedOut ? 3 : 1) << r.err;
    // The lines gathered so far are the demo's first lines, whole.
    const std::string demo = DemoList({"--no-sonar"});
    ASSERT_GE(r.out.size(), 3u);
    EXPECT_EQ(demo.compare(0, r.out.size(), r.out), 0) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\r\n");
    EXPECT_LT(r.out.size(), demo.size());
}

#ifdef PATCHSCRIBE_E2E_WINDOW
TEST_F(JackHarvest, WindowStartedOnTheInstrumentsPortsHarvestsOntoTheClipboard) {
    StartSynth();
    Write(ini_,
          kModel + "[MidiDevices]\r\nInput=" + receiveFrom_ + "\r\nOutput=" + sendTo_ + "\r\n");
    const std::string demo = DemoList({});  // the window's options: all ticked

    EnsureApplication();
    ShownTexts shown;
    QGuiApplication::clipboard()->setText("before");
    {
        FreeMidiDevices();  // port lists made now, with the instrument's ports
        TfPatchscribe window(ini_);
        window.show();
        QCoreApplication::processEvents();
        auto* button = window.findChild<QPushButton*>("btnSendSysEx");
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->text() == "Request"; }, 30000));
        QCoreApplication::processEvents();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), demo);
    }
    FreeMidiDevices();
    EXPECT_TRUE(shown.texts.empty()) << shown.texts.front();
}
#endif

}  // namespace
