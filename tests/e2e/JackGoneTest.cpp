// SPDX-License-Identifier: GPL-3.0-or-later
// The JACK server stops in the middle of a run.  Each test starts a dummy
// JACK server of its own (the jack suites' fixture script, under a name of
// this process), plays the instrument on it with `patchscribe-cli synth`,
// harvests from it, and stops the server with SIGTERM mid-run.  The run ends
// with a message that names the server; nothing hangs; the CLI commands end
// with their documented status; the window stays usable and closes at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CliSynth.h"
#include "CommandRun.h"
#include "cli/ExitStatus.h"

#ifdef PATCHSCRIBE_E2E_WINDOW
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/Main.h"
#include "midi/Midi.h"
#include "tests/gui/ShownTexts.h"
#include "tests/gui/TestApplication.h"
#endif

namespace {

using namespace std::chrono_literals;

const std::string kFixture = std::string(PATCHSCRIBE_SOURCE_DIR) + "/tests/jack/jackd-fixture.sh";
const std::string kGoneText =
    "The JACK server has stopped. Start it again, then choose the ports again.";

// Slow pauses, so that the server goes well before the end of the bank.
const std::string kModel =
    "[Synths]\r\nTotal=1\r\n[Synths0]\r\nName=Gone Bank\r\nSleepTime=20\r\n";

class JackGone : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(ini_, kModel);
        ASSERT_EQ(Fixture("start").status, 0) << "the test's JACK server did not start";
        serverUp_ = true;
    }
    void TearDown() override {
        if (synth_) {
            synth_->Signal(SIGTERM);
            synth_->Finish(20s);
            synth_.reset();
        }
        Fixture("stop");
        // A server that had to be killed in its shutdown (the fixture kills
        // one that has not ended 10 s after SIGTERM) keeps its place in
        // JACK's registry (8 places for the whole machine) until a server of
        // its name starts again: started and stopped once more, with no
        // client, so the place is always given back.
        if (Fixture("start").status == 0) Fixture("stop");
    }

    CommandResult Fixture(const std::string& action) {
        return RunCommand({{kFixture, action, server_, dir_}, {}}, 60s);
    }
    // SIGTERM to the server, as its administrator or a session manager stops
    // it; returns once the server has ended.
    void StopServer() {
        ASSERT_TRUE(serverUp_);
        std::ifstream pidFile(dir_ + "/jackd-" + server_ + ".pid");
        pid_t pid = 0;
        ASSERT_TRUE(pidFile >> pid);
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        serverUp_ = false;
        for (int i = 0; i < 300 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
    }
    // One name per build folder (CMake gives it): should a run be killed
    // before it stops its server, the next run starts and stops that name
    // again, which frees its place in JACK's registry.
    static std::string ServerName() {
        const char* name = std::getenv("PATCHSCRIBE_GONE_SERVER");
        return name ? name : "patchscribe-gone-" + std::to_string(getpid());
    }
    std::vector<std::string> Env() const {
        return {"JACK_DEFAULT_SERVER=" + server_, "PATCHSCRIBE_MIDI_SYSTEM=jack",
                "JACK_NO_AUDIO_RESERVATION=1"};
    }
    void StartSynth() {
        ASSERT_TRUE(StartCliSynth(
            {{kCliPath, "synth", "--ini", ini_, "--port-name", "Gone " + std::to_string(getpid())},
             Env()},
            synth_, sendTo_, receiveFrom_));
    }

    TempFolder folder_;
    const std::string dir_ = folder_.Path();
    const std::string ini_ = dir_ + "/settings.INI";
    const std::string server_ = ServerName();
    bool serverUp_ = false;
    std::unique_ptr<RunningCommand> synth_;
    std::string sendTo_;
    std::string receiveFrom_;
};

TEST_F(JackGone, CliHarvestAndSynthEndWithTheirStatusAndNameTheServer) {
    StartSynth();
    // (A terminal for stderr: the progress line shows where the run is.)
    CommandSpec spec{
        {kCliPath, "harvest", "--ini", ini_, "--in", receiveFrom_, "--out", sendTo_, "--no-sonar"},
        Env()};
    spec.errTerminal = true;
    RunningCommand cli(spec);
    ASSERT_TRUE(cli.WaitForErr("[3/128]", 20s))
        << cli.SoFar().err << "\nsynth:\n" << synth_->SoFar().err;
    StopServer();

    const CommandResult r = cli.Finish(20s);
    ASSERT_FALSE(r.hung) << "the harvest did not end after the server stopped; it wrote:\n"
                         << r.err;
    EXPECT_EQ(r.status, kExitMidiSystemGone) << r.err;
    EXPECT_NE(r.err.find("patchscribe-cli: " + kGoneText), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Time Out"), std::string::npos) << r.err;
    // The lines gathered so far are written.
    EXPECT_EQ(r.out.rfind("0 - ", 0), 0u) << r.out;

    const CommandResult s = synth_->Finish(20s);
    synth_.reset();
    ASSERT_FALSE(s.hung) << "synth did not end after the server stopped";
    EXPECT_EQ(s.status, kExitMidiSystemGone) << s.err;
    EXPECT_NE(s.err.find("patchscribe-cli: " + kGoneText + "\n"), std::string::npos)
        << s.err;
}

// A watch on a gone system watches nothing: ports --watch ends by itself with
// the system's message and its status, without looking for the server again
// (libjack said "Cannot connect to server socket" at every look), and without
// closing its stopped client a second time at exit (it did: SIGSEGV).
TEST_F(JackGone, PortsWatchEndsWithTheMessageWhenTheServerStops) {
    StartSynth();
    RunningCommand watch({{kCliPath, "ports", "--watch"}, Env()});
    ASSERT_TRUE(watch.WaitForOut(receiveFrom_, 20s)) << watch.SoFar().err;
    StopServer();
    const CommandResult r = watch.Finish(20s);
    ASSERT_FALSE(r.hung) << "ports --watch did not end after the server stopped\n" << r.err << r.out;
    EXPECT_EQ(r.status, kExitMidiSystemGone) << r.err;
    EXPECT_NE(r.err.find("patchscribe-cli: " + kGoneText + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Cannot connect to server"), std::string::npos) << r.err;
}

#ifdef PATCHSCRIBE_E2E_WINDOW
TEST_F(JackGone, WindowEndsTheRunWithTheMessageAndClosesAtOnce) {
    StartSynth();
    WriteFile(ini_, kModel + "[MidiDevices]\r\nInput=" + receiveFrom_ + "\r\nOutput=" + sendTo_ +
                        "\r\n[LastSelected]\r\nCheckSonar=0\r\n");
    EnsureApplication();
    ShownTexts boxes;
    std::vector<std::string>& shown = boxes.texts;
    // This process uses the test's server.
    setenv("JACK_DEFAULT_SERVER", server_.c_str(), 1);
    setenv("PATCHSCRIBE_MIDI_SYSTEM", "jack", 1);
    FreeMidiDevices();
    SetPortService(nullptr);  // a fresh real service, on the test's server
    auto window = std::make_unique<TfPatchscribe>(ini_);
    window->show();
    QCoreApplication::processEvents();
    auto* button = window->findChild<QPushButton*>("btnSendSysEx");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    auto* list = window->findChild<QWidget*>("NameList");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<QPushButton*>("btnSendSysEx")
                                                 ->text() == "Cancel"; },
                                20000));
    QTest::qWait(300);  // a few patches in
    StopServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 20000))
        << "no message after the server stopped";
    EXPECT_EQ(shown.front(), kGoneText);
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->text() == "Request"; }, 20000));

    // Still usable: another click is answered with the same message at once.
    shown.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 20000));
    if (!shown.empty()) {
        EXPECT_EQ(shown.front(), kGoneText);
    }

    const auto t0 = std::chrono::steady_clock::now();
    window.reset();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - t0)
                        .count();
    std::printf("[ closing ] the window closed %lld ms after the quit, its server gone\n",
                static_cast<long long>(ms));
    // Generous: the point is that closing does not wait for a server that
    // will never answer (that would be a hang, not seconds).
    EXPECT_LT(ms, 10000);
    FreeMidiDevices();
    SetPortService(nullptr);
}
#endif

}  // namespace
