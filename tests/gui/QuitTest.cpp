// SPDX-License-Identifier: GPL-3.0-or-later
// The window program as a process: SIGTERM and SIGINT end it promptly even
// while a message box waits for OK, and --help / --version print and exit.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/CommandRun.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The build's own program; only the --help and --version test runs it, while the signal tests run
// the quit probe, which starts the same window program and also prints each message box it sees.
const std::string kProgram = PATCHSCRIBE_BIN_DIR "/patchscribe";

// One signal run: the environment added to the common one, the stdout line to wait for before
// signalling, and the signal to send.
struct QuitCase {
    const char* what;
    std::vector<std::string> env;
    const char* box;  // text of the box that is open when the signal comes
    int signal;
};

TEST(Quit, SignalEndsTheProgramWhileAMessageBoxIsOpen) {
    TempFolder dir;
    const std::string ini = dir.Path() + "/patchscribe.INI";
    WriteFile(ini, "[LastSelected]\nCheckSonar=1\n");
    // Every run uses the offscreen platform, so no display is needed, reads the temporary settings
    // file, and has its runtime folder inside the same temporary folder.
    const std::vector<std::string> common = {"QT_QPA_PLATFORM=offscreen", "PATCHSCRIBE_INI=" + ini,
                                             "XDG_RUNTIME_DIR=" + dir.Path()};
    // With no MIDI system the error box comes from the probe alone, and with PROBE_PORTS=1 it
    // opens over a window that has an in-process instrument. The About case matches only the
    // caption and ": ", because the next test checks the box's text.
    const QuitCase cases[] = {
        {"error box with no MIDI system", {"PATCHSCRIBE_MIDI_SYSTEM=none", "PROBE_OPEN=error"},
         "box: Patchscribe: probe error", SIGTERM},
        {"the same, Ctrl-C", {"PATCHSCRIBE_MIDI_SYSTEM=none", "PROBE_OPEN=error"},
         "box: Patchscribe: probe error", SIGINT},
        {"error box in the running window", {"PROBE_PORTS=1", "PROBE_OPEN=error"},
         "box: Patchscribe: probe error", SIGTERM},
        {"About box", {"PROBE_PORTS=1", "PROBE_OPEN=about"}, "box: About Patchscribe: ", SIGTERM},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> env = common;
        // The case's variables come after the common ones.
        env.insert(env.end(), c.env.begin(), c.env.end());
        RunningCommand probe({{PATCHSCRIBE_QUIT_PROBE}, env});
        // Generous: a sanitizer build on a busy machine starts slowly.
        ASSERT_TRUE(probe.WaitForOut(c.box, 120s)) << probe.SoFar().out << probe.SoFar().err;
        // The clock starts once the box is reported, so the printed figure covers only the way
        // out.
        const auto sent = Clock::now();
        probe.Signal(c.signal);
        // Waits at most 60 s; a process still running by then comes back with hung set.
        const CommandResult r = probe.Finish(60s);
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        std::printf("[ figure ] %s: ended %.3f s after the signal\n", c.what, seconds);
        ASSERT_FALSE(r.hung);
        // 0: the orderly way out, not the watchdog's (128 + signal).
        EXPECT_EQ(r.status, 0) << r.err;
        // The box was closed, not answered: no other box opened after it.
        EXPECT_EQ(r.out.find("box:", r.out.find(c.box) + 1), std::string::npos) << r.out;
    }
}

// The probe prints the whole About text, across several lines, after "box: About Patchscribe: ",
// so seeing "MIDI system: " means the box is open and its text is out.
TEST(Quit, AboutBoxNamesVersionSettingsFileAndMidiSystem) {
    TempFolder dir;
    const std::string ini = dir.Path() + "/patchscribe.INI";
    WriteFile(ini, "");
    RunningCommand probe({{PATCHSCRIBE_QUIT_PROBE},
                          {"QT_QPA_PLATFORM=offscreen", "PATCHSCRIBE_INI=" + ini,
                           "XDG_RUNTIME_DIR=" + dir.Path(), "PROBE_PORTS=1", "PROBE_OPEN=about"}});
    ASSERT_TRUE(probe.WaitForOut("MIDI system: ", 120s)) << probe.SoFar().out;
    probe.Signal(SIGTERM);
    const CommandResult r = probe.Finish(60s);
    EXPECT_NE(r.out.find("box: About Patchscribe: Patchscribe " PATCHSCRIBE_VERSION "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Settings file:\n  " + ini + "\n"), std::string::npos) << r.out;
    // PROBE_PORTS=1 gives the probe a loopback service, which the box names this way.
    EXPECT_NE(r.out.find("MIDI system: in-process instruments"), std::string::npos) << r.out;
}

TEST(Quit, HelpAndVersionPrintAndExit) {
    // Runs the real program directly, with no extra environment; --version prints exactly one line
    // and nothing on stderr.
    const CommandResult version = RunCommand({{kProgram, "--version"}, {}}, 60s);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "patchscribe " PATCHSCRIBE_VERSION "\n");
    EXPECT_EQ(version.err, "");
    for (const char* help : {"--help", "-h"}) {
        const CommandResult r = RunCommand({{kProgram, help}, {}}, 60s);
        EXPECT_EQ(r.status, 0) << help;
        // rfind at position 0 returns 0 only if stdout begins with the usage line.
        EXPECT_EQ(r.out.rfind("Usage: patchscribe ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("PATCHSCRIBE_MIDI_SYSTEM"), std::string::npos);
    }
}

}  // namespace
