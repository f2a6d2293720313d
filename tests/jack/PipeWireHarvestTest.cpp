// SPDX-License-Identifier: GPL-3.0-or-later
// Harvests over PipeWire's JACK interface: `patchscribe-cli synth` and
// `patchscribe-cli harvest` both through pw-jack, on a PipeWire of the
// suite's own (the fixture starts pipewire and wireplumber with a private
// runtime folder and PipeWire's dummy driver).  Every run of a 128-patch
// bank lists the names the built-in demo lists, byte for byte.  A run takes
// about 6 s (PipeWire's 1024-frame quantum); PATCHSCRIBE_HARVEST_RUNS=20
// makes the suite a soak.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/CommandRun.h"

namespace {

using namespace std::chrono_literals;

const std::string kCli = std::string(PATCHSCRIBE_BIN_DIR) + "/patchscribe-cli";
// Short pauses: PipeWire's graph runs a 1024-frame quantum (21 ms), which
// is what a run's time goes to.
const std::string kModel =
    "[Synths]\r\nTotal=1\r\n[Synths0]\r\nName=PipeWire Bank\r\nSleepTime=1\r\nStartNum=1\r\n";

int Runs() {
    const char* runs = std::getenv("PATCHSCRIBE_HARVEST_RUNS");
    return runs && std::atoi(runs) > 0 ? std::atoi(runs) : 4;
}

// The reason the fixture found PipeWire unusable here, or empty.
std::string Unusable() {
    const char* state = std::getenv("PATCHSCRIBE_PIPEWIRE_STATE");
    std::ifstream in(std::string(state ? state : ".") + "/unusable");
    std::string reason;
    std::getline(in, reason);
    return reason;
}

std::string Field(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const size_t from = at + key.size();
    return text.substr(from, text.find('\n', from) - from);
}

TEST(PipeWireJack, EveryHarvestOf128PatchesListsTheRightNames) {
    if (const std::string reason = Unusable(); !reason.empty()) GTEST_SKIP() << reason;
    const int runs = Runs();
    TempFolder folder;
    const std::string ini = folder.Path() + "/settings.INI";
    WriteFile(ini, kModel);
    const CommandResult demo =
        RunCommand({{kCli, "harvest", "--ini", ini, "--demo", "--no-sonar"}, {}});
    ASSERT_EQ(demo.status, 0) << demo.err;

    const std::string name = "pw-" + std::to_string(getpid());
    RunningCommand synth({{PATCHSCRIBE_PW_JACK, kCli, "synth", "--ini", ini, "--port-name", name}, {}});
    ASSERT_TRUE(synth.WaitForOut("receive-from\t", 20s)) << synth.SoFar().err;
    ASSERT_TRUE(synth.WaitForOut("\n", 5s));
    const std::string sendTo = Field(synth.SoFar().out, "send-to\t");
    const std::string receiveFrom = Field(synth.SoFar().out, "receive-from\t");
    ASSERT_EQ(sendTo, name + " In:midi");
    ASSERT_EQ(receiveFrom, name + " Out:midi");
    // PipeWire tells other clients of new ports a moment later: the harvests
    // start once another program lists both, as a user would see them.
    bool listed = false;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         !listed && std::chrono::steady_clock::now() < until;) {
        const CommandResult ports = RunCommand({{PATCHSCRIBE_PW_JACK, kCli, "ports"}, {}});
        listed = ports.out.find("\t" + receiveFrom + "\n") != std::string::npos &&
                 ports.out.find("\t" + sendTo + "\n") != std::string::npos;
        if (!listed) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(listed) << "the instrument's ports were never listed";

    int right = 0;
    for (int run = 0; run < runs; ++run) {
        const CommandResult r = RunCommand({{PATCHSCRIBE_PW_JACK, kCli, "harvest", "--ini", ini, "--in",
                                             receiveFrom, "--out", sendTo, "--no-sonar"},
                                            {}},
                                           120s);
        ASSERT_FALSE(r.hung) << "run " << run;
        EXPECT_EQ(r.status, 0) << "run " << run << ": " << r.err;
        EXPECT_EQ(r.out, demo.out) << "run " << run;
        if (r.status == 0 && r.out == demo.out) ++right;
    }
    EXPECT_EQ(right, runs);
    std::printf("%d of %d harvests right\n", right, runs);
    synth.Signal(SIGTERM);
    const CommandResult s = synth.Finish(20s);
    EXPECT_FALSE(s.hung);
    EXPECT_EQ(s.status, 0) << s.err;
}

}  // namespace
