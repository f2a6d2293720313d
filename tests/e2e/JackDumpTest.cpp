// SPDX-License-Identifier: GPL-3.0-or-later
// Dump runs on a real MIDI server: `patchscribe-cli synth` plays an
// instrument that answers with a DX7 32-voice bank on virtual JACK ports (the
// suite's fixture runs a dummy JACK server); the CLI harvest reads the bank
// from those ports, asked once, and (for a model that listens) sent by the
// instrument unasked.  Both must give what the in-process demo gives.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CliSynth.h"
#include "CommandRun.h"

namespace {

using namespace std::chrono_literals;

const std::string kModels =
    "[Synths]\r\nTotal=2\r\n"
    "[Synths0]\r\nName=Bank\r\nRequestBytes=F0 43 20 09 F7\r\nBankMSB=0\r\nBankLSB=0\r\n"
    "NumOfNames=32\r\nStartNum=1\r\nNamesPerBlock=32\r\nNameStride=128\r\nDataStart=6\r\n"
    "DataSize=4096\r\nNameStartPos=118\r\nNameSize=10\r\nReplyPrefix=F0 43 00 09 20 00\r\n"
    "[Synths1]\r\nName=Panel\r\nRequestBytes=\r\nBankMSB=0\r\nBankLSB=0\r\nNumOfNames=32\r\n"
    "StartNum=1\r\nListenSeconds=10\r\nNamesPerBlock=32\r\nNameStride=128\r\nDataStart=6\r\n"
    "DataSize=4096\r\nNameStartPos=118\r\nNameSize=10\r\nReplyPrefix=F0 43 00 09 20 00\r\n";

class JackDump : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { WriteFile(ini_, kModels); }
    void TearDown() override {
        if (synth_) synth_->Signal(SIGTERM);
        if (synth_) synth_->Finish(20s);
    }
    CommandResult Harvest(std::vector<std::string> args) {
        std::vector<std::string> argv = {kCliPath,  "harvest",  "--ini",  ini_,
                                         "--model", GetParam(), "--quiet"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand({argv, {}}, 60s);
    }

    TempFolder folder_;
    const std::string ini_ = folder_.Path() + "/settings.INI";
    std::unique_ptr<RunningCommand> synth_;
};

TEST_P(JackDump, TheBankOverJackEqualsTheDemo) {
    const CommandResult demo = Harvest({"--demo"});
    ASSERT_EQ(demo.status, 0) << demo.err;
    size_t lines = 0;
    for (char c : demo.out) lines += c == '\n';
    EXPECT_EQ(lines, 9u + 32u + 7u) << demo.out;  // header, the bank, trailer

    std::string sendTo, receiveFrom;
    ASSERT_TRUE(StartCliSynth({{kCliPath, "synth", "--ini", ini_, "--model", GetParam(),
                                "--port-name", "dump-" + std::to_string(getpid())},
                               {}},
                              synth_, sendTo, receiveFrom));
    const CommandResult jack = Harvest({"--in", receiveFrom, "--out", sendTo});
    ASSERT_FALSE(jack.hung);
    EXPECT_EQ(jack.status, 0) << jack.err;
    EXPECT_EQ(jack.out, demo.out);
}

INSTANTIATE_TEST_SUITE_P(AskedAndFromThePanel, JackDump, ::testing::Values("Bank", "Panel"));

}  // namespace
