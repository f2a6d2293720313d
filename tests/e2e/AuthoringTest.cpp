// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a model with patchscribe-cli, as a user does it: identify the
// instrument, probe its reply, record a run and replay it, check the file.
// The instrument is the virtual one, in process (--demo) and, where the
// suite's JACK server runs, on real JACK ports (patchscribe-cli synth): the
// same tests for both.  The shipped models are harvested from their
// recorded replies.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CliSynth.h"
#include "CommandRun.h"
#include "instrument/VirtualInstrument.h"

namespace {

using namespace std::chrono_literals;

const std::string kSource = PATCHSCRIBE_SOURCE_DIR;

// A model whose name field is not the default one, and which carries the
// virtual instrument's Identity; a second model of another maker.
const std::string kModels =
    "[LastSelected]\nSynthBank=Virtual Bank\n"
    "[Synths]\nTotal=2\n"
    "[Synths0]\nName=Virtual Bank\nNameStartPos=20\nNameSize=10\nSleepTime=1\nNumOfNames=6\n"
    "Identity=7D 50 53\n"
    "[Synths1]\nName=Other Maker\nIdentity=41 6A\n";

// The demo name of a program, blank-padded to the model's 10-byte field.
std::string Field(int program) {
    std::string name = DemoPatchNames()[static_cast<size_t>(program)];
    name.resize(10, ' ');
    return name;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

enum class Transport { Loopback, Jack };

class Authoring : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        WriteFile(ini_, kModels);
        if (GetParam() == Transport::Jack) StartSynth();
    }
    void TearDown() override {
        if (synth_) synth_->Signal(SIGTERM);
        if (synth_) synth_->Finish(20s);
    }

    // `patchscribe-cli synth` with the first model, on JACK ports.
    void StartSynth() {
        ASSERT_TRUE(StartCliSynth({{kCliPath, "synth", "--ini", ini_, "--port-name",
                                    "author-" + std::to_string(getpid())},
                                   {}},
                                  synth_, sendTo_, receiveFrom_));
    }

    // The command with the ports of the transport.
    CommandResult Cli(const std::string& command, std::vector<std::string> args,
                      bool ports = true) {
        std::vector<std::string> argv = {kCliPath, command, "--ini", ini_};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        if (ports && GetParam() == Transport::Loopback) {
            argv.push_back("--demo");
            env.push_back("PATCHSCRIBE_MIDI_SYSTEM=none");
        } else if (ports) {
            argv.insert(argv.end(), {"--in", receiveFrom_, "--out", sendTo_});
        }
        return RunCommand({argv, env}, 60s);
    }

    TempFolder folder_;
    const std::string ini_ = folder_.Path() + "/settings.INI";
    std::unique_ptr<RunningCommand> synth_;
    std::string sendTo_, receiveFrom_;
};

TEST_P(Authoring, IdentifyNamesTheInstrumentAndItsModel) {
    const CommandResult r = Cli("identify", {"--wait", "1000"});
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Sent to "));
    for (const char* line :
         {"Identity Reply from device ID 10:\n", "  manufacturer  7D  Non-commercial use\n",
          "  family        50 53  (29D0)\n", "  member        01 00  (0001)\n",
          "  version       00 01 00 00\n", "  Identity=7D 50 53 01 00\n",
          "  model: Virtual Bank\n"})
        EXPECT_TRUE(Has(r.out, line)) << line << "\n" << r.out;
    EXPECT_FALSE(Has(r.out, "Other Maker"));
}

TEST_P(Authoring, ProbeShowsTheReplyAndProposesTheModelsOwnNameField) {
    const CommandResult r = Cli("probe", {"--model", "virtual bank", "--program", "5"});
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& line :
         {std::string("Program Change 5 on channel 1, a pause of 1 ms, F0 41 10 00 00 25 11"),
          std::string("Block 1 of 1, 32 bytes (offsets from F0):\n"),
          std::string("   0  F0 41 10 00 00 25 12 17  18 19 1A 1B 1C 1D 1E 1F  "
                      "|................|\n"),
          // The instrument's filler bytes before the name are printable.
          "  printable run at 16, 14 bytes: \" !\"#" + Field(5) + "\"\n",
          std::string("  Roland check byte at 30: "),
          "Proposed: the name \"" + Field(5) + "\" at 20, 10 bytes, in block 1 of 1.\n",
          std::string("\nName=Virtual Bank\n"), std::string("\nNameStartPos=20\nNameSize=10\n"),
          std::string("\nNumSysexBlocks=1\nNameSyxBlk=1\n"), std::string("\nIdentity=7D 50 53\n")})
        EXPECT_TRUE(Has(r.out, line)) << line << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, ", right\n")) << r.out;
}

TEST_P(Authoring, ProbeWithoutReplySaysWhatToTry) {
    // A request the instrument does not answer.
    const CommandResult r = Cli("probe", {"--request", "f0 43 20 00 f7", "--wait", "300"});
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(Has(r.out, ": F0 43 20 00 F7\nNo reply.\n")) << r.out;
    for (const char* hint :
         {"no reply within 300 ms", "the ports", "device ID", "channel", "System Exclusive"})
        EXPECT_TRUE(Has(r.err, hint)) << hint << "\n" << r.err;
}

TEST_P(Authoring, RecordedRunReplaysToTheSameList) {
    const std::string record = folder_.Path() + "/run.syx";
    const CommandResult live = Cli("harvest", {"--record", record, "--no-sonar"});
    ASSERT_FALSE(live.hung);
    ASSERT_EQ(live.status, 0) << live.err;
    EXPECT_TRUE(Has(live.out, "5 - " + Field(5) + "\r\n")) << live.out;
    EXPECT_EQ(ReadFile(record).size(), 6u * 32u);

    const CommandResult replayed = Cli("harvest", {"--replay", record, "--no-sonar"}, false);
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.out, live.out);
}

#ifdef PATCHSCRIBE_E2E_JACK
const auto kTransports = ::testing::Values(Transport::Loopback, Transport::Jack);
#else
const auto kTransports = ::testing::Values(Transport::Loopback);
#endif
INSTANTIATE_TEST_SUITE_P(Transports, Authoring, kTransports, [](const auto& info) {
    return info.param == Transport::Loopback ? "Loopback" : "Jack";
});

class AuthoringFiles : public ::testing::Test {
protected:
    CommandResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), kCliPath);
        return RunCommand({args, {"PATCHSCRIBE_MIDI_SYSTEM=none"}}, 60s);
    }
    TempFolder folder_;
    const std::string dir_ = folder_.Path();
};

TEST_F(AuthoringFiles, RecordIsWrittenWhenTheRunTimesOut) {
    // Three replies of a 128-patch bank: the run times out at the fourth.
    WriteFile(dir_ + "/s.INI", "[Synths]\nTotal=1\n[Synths0]\nSleepTime=0\n");
    std::string replies;
    VirtualInstrument instrument{InstrumentModel{}};
    for (int p = 0; p < 3; ++p)
        for (const std::vector<uint8_t>& block : instrument.ReplyFor(p))
            replies.append(block.begin(), block.end());
    WriteFile(dir_ + "/three.syx", replies);
    const CommandResult r = Cli({"harvest", "--ini", dir_ + "/s.INI", "--replay",
                                 dir_ + "/three.syx", "--record", dir_ + "/rec.syx"});
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(ReadFile(dir_ + "/rec.syx"), replies);
}

TEST_F(AuthoringFiles, ShippedModelsHarvestTheirRecordedReplies) {
    // The shipped file with the pauses shortened (the lines of each model's
    // last key gain SleepTime=0; the first key of a name is the one read).
    std::string ini = ReadFile(kSource + "/data/patchscribe.INI");
    const std::string last = "\nNameSyxBlk=1\n";
    for (size_t at = ini.find(last); at != std::string::npos; at = ini.find(last, at + 1)) {
        ini.insert(at + last.size(), "SleepTime=0\n");
        at += last.size();
    }
    WriteFile(dir_ + "/shipped.INI", ini);
    struct Case {
        std::string model, replies, first, last;
        size_t lines;
    } cases[] = {
        {"Yamaha DX7II / TX802 / DX7s voice", "yamaha-dx7ii-voice.syx", "Brass 1   ", "Init Voice",
         32},
        {"Roland JV-1080 / JV-2080 / XP patch", "roland-jv1080-patch-name.syx", "Piano 1     ",
         "FX 8        ", 128},
        // Bank dumps: asked once, and sent from the panel (the instrument
        // sends it after the Program Change of the model's apply).
        {"Yamaha DX7II / TX802 / DX7s 32-voice bank", "yamaha-dx7ii-bank.syx", "Brass 1   ",
         "Init Voice", 32},
        {"Yamaha DX7 32-voice bank (sent from the panel)", "yamaha-dx7-bank.syx", "Brass 1   ",
         "Init Voice", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const CommandResult r =
            Cli({"harvest", "--ini", dir_ + "/shipped.INI", "--model", c.model, "--replay",
                 kSource + "/data/replies/" + c.replies, "--no-sonar", "--no-number"});
        ASSERT_FALSE(r.hung);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, c.first.size() + 2), c.first + "\r\n");
        EXPECT_TRUE(Has(r.out, "\r\n" + c.last + "\r\n")) << r.out;
        size_t lines = 0;
        for (char ch : r.out) lines += ch == '\n';
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(AuthoringFiles, CheckPrintsOneFindingALineAndExitsByThem) {
    WriteFile(dir_ + "/bad.INI", "[Synths]\nTotal=1\n[Synths0]\nNameStartPosition=9\nChannel=17\n");
    const CommandResult bad = Cli({"check", "--ini", dir_ + "/bad.INI"});
    EXPECT_EQ(bad.status, 1) << bad.err;
    EXPECT_EQ(bad.out, dir_ +
                           "/bad.INI:4: [Synths0] NameStartPosition: did you mean NameStartPos?\n" +
                           dir_ + "/bad.INI:5: [Synths0] Channel: Channel 17 lies outside 1..16\n");
    EXPECT_TRUE(Has(bad.err, "2 findings")) << bad.err;

    const CommandResult shipped = Cli({"check", "--ini", kSource + "/data/patchscribe.INI"});
    EXPECT_EQ(shipped.status, 0) << shipped.out << shipped.err;
    EXPECT_EQ(shipped.out, "");
}

}  // namespace
