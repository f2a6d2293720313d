// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli harvest run as a user runs it: a process with settings
// files written here, its output compared byte for byte, its exit status
// and messages checked.  The instrument is the in-process one (--demo,
// --replay); the runs over a real MIDI server are in JackHarvestTest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CommandRun.h"
#include "catalogue/Synth.h"
#include "export/Export.h"
#include "harvest/NameLine.h"
#include "harvest/SonarDoc.h"
#include "instrument/VirtualInstrument.h"
#include "tests/export/WithoutRunTimes.h"
#include "tests/harvest/SonarText.h"

namespace {

using namespace std::chrono_literals;

const std::string kDefaultName = "SC User Patch 1 to 128";

std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The demo instrument's name field for a program: blank-padded to 12 bytes.
std::string Field(int program) {
    std::string name = DemoPatchNames()[static_cast<size_t>(program) % DemoPatchNames().size()];
    name.resize(12, ' ');
    return name;
}

std::vector<std::string> DefaultHeader() {
    return sonartext::Header(kDefaultName);
}
std::vector<std::string> DefaultTrailer() {
    return sonartext::Trailer(kDefaultName);
}

class CliHarvest : public ::testing::Test {
protected:
    static void Write(const std::string& path, const std::string& text) { WriteFile(path, text); }
    static std::string Read(const std::string& path) { return ReadFile(path); }
    // A settings file with one model: the default one with keys on top.
    void OneModel(const std::string& keys, const std::string& more = "") {
        Write(ini_, "[Synths]\r\nTotal=1\r\n[Synths0]\r\nSleepTime=0\r\n" + keys + more);
    }

public:
    CommandResult Run(std::vector<std::string> args, std::chrono::milliseconds timeout = 60s) {
        return Harvest(std::move(args), timeout);
    }

protected:
    CommandResult Harvest(std::vector<std::string> args, std::chrono::milliseconds timeout = 60s) {
        std::vector<std::string> argv = {kCliPath, "harvest", "--ini", ini_};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand({argv, {"PATCHSCRIBE_MIDI_SYSTEM=none"}}, timeout);
    }

    TempFolder folder_;
    const std::string dir_ = folder_.Path();
    const std::string ini_ = dir_ + "/settings.INI";
};

TEST_F(CliHarvest, DemoBankOfTheDefaultModelIsTheWholeFragment) {
    OneModel("");
    const std::string before = Read(ini_);
    const CommandResult r = Harvest({"--demo"});
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 0) << r.err;

    std::vector<std::string> lines = DefaultHeader();
    for (int p = 0; p < 128; ++p)
        lines.push_back(std::to_string(p) + "=" + std::to_string(p) + " - " + Field(p));
    for (const std::string& l : DefaultTrailer()) lines.push_back(l);
    EXPECT_EQ(r.out, CrLf(lines));

    // Piped, stderr gets no progress and no copy of the list.
    EXPECT_EQ(r.err, "");
    // The CLI never writes the settings file.
    EXPECT_EQ(Read(ini_), before);
}

TEST_F(CliHarvest, ProgressIsOneLineRewrittenOnATerminalAndQuietSilencesIt) {
    OneModel("NumOfNames=3\r\n");
    const std::vector<std::string> argv = {kCliPath, "harvest", "--ini",
                                           ini_,     "--demo",  "--no-sonar"};
    CommandSpec spec{argv, {"PATCHSCRIBE_MIDI_SYSTEM=none"}};
    spec.errTerminal = true;
    CommandResult r = RunCommand(spec);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, CrLf({"0 - " + Field(0), "1 - " + Field(1), "2 - " + Field(2)}));
    // Each patch returns to the start of the line and clears the rest; the
    // line is ended once, at the end.
    const std::string clear = "\033[K";
    EXPECT_EQ(r.err, "\r[1/3] 0 - " + Field(0) + clear + "\r[2/3] 1 - " + Field(1) + clear +
                         "\r[3/3] 2 - " + Field(2) + clear + "\r\n");

    spec.argv.push_back("--quiet");
    r = RunCommand(spec);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, CrLf({"0 - " + Field(0), "1 - " + Field(1), "2 - " + Field(2)}));
}

TEST_F(CliHarvest, OptionFlagsShapeEveryLine) {
    // Categories: the demo instrument sends program % 8 as the category byte.
    OneModel("NumOfNames=3\r\nCategory=Kinds\r\nCatPos=23\r\nStartNum=1\r\n",
             "[Kinds]\r\nTotal=8\r\nCat0=Key\r\nCat1=Org\r\nCat2=Gtr\r\nCat3=Bs\r\n"
             "Cat4=Str\r\nCat5=Pad\r\nCat6=Lead\r\nCat7=Fx\r\n");
    struct Case {
        std::vector<std::string> flags;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{"--no-sonar", "--no-number", "--no-category"}, {Field(0), Field(1), Field(2)}},
        {{"--no-sonar", "--number", "--no-category"},
         {"1 - " + Field(0), "2 - " + Field(1), "3 - " + Field(2)}},
        {{"--no-sonar", "--no-number", "--category"},
         {"Key-" + Field(0), "Org-" + Field(1), "Gtr-" + Field(2)}},
        {{"--no-sonar", "--sonar", "--no-number", "--category", "--no-sonar"},  // last counts
         {"Key-" + Field(0), "Org-" + Field(1), "Gtr-" + Field(2)}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--demo"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const CommandResult r = Harvest(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, CrLf(c.lines)) << c.flags.front();
    }
}

TEST_F(CliHarvest, DefaultsAreWhatTheWindowRestores) {
    // Remembered model (letter case differs), remembered options; the list
    // order puts "alpha" first, so without a remembered model it is used.
    Write(ini_,
          "[LastSelected]\r\nSynthBank=BETA\r\nCheckSonar=0\r\nCheckNumber=0\r\n"
          "[Synths]\r\nTotal=2\r\n"
          "[Synths0]\r\nName=Beta\r\nSleepTime=0\r\nNumOfNames=2\r\nStartPatch=5\r\n"
          "[Synths1]\r\nName=alpha\r\nSleepTime=0\r\nNumOfNames=1\r\n");
    CommandResult r = Harvest({"--demo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, CrLf({Field(5), Field(6)}));

    // Flags win over the remembered options; --model picks by name, case ignored.
    r = Harvest({"--demo", "--model", "ALPHA", "--number"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, CrLf({"0 - " + Field(0)}));
}

TEST_F(CliHarvest, EqualNamesDifferingInCaseTakeTheFirstInListOrder) {
    // "Same" sorts before "same" (byte order breaks the tie): --model same
    // finds "Same", which is model 1.
    Write(ini_,
          "[Synths]\r\nTotal=2\r\n"
          "[Synths0]\r\nName=same\r\nSleepTime=0\r\nNumOfNames=1\r\nStartPatch=3\r\n"
          "[Synths1]\r\nName=Same\r\nSleepTime=0\r\nNumOfNames=1\r\nStartPatch=9\r\n");
    const CommandResult r = Harvest({"--demo", "--model", "same", "--no-sonar", "--no-number"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, CrLf({Field(9)}));
}

// A reply block as a Roland-style instrument sends it: the 12-byte name at
// offset 11, the category byte at offset 23.
std::vector<uint8_t> NameBlock(const std::string& name, uint8_t category) {
    std::vector<uint8_t> b = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x25, 0x12, 0x1F, 0x00, 0x00, 0x00};
    std::string field = name;
    field.resize(12, ' ');
    b.insert(b.end(), field.begin(), field.end());
    b.push_back(category);
    b.push_back(0x33);  // checksum position; not examined
    b.push_back(0xF7);
    return b;
}

std::string SyxOf(const std::vector<std::vector<uint8_t>>& messages) {
    std::string bytes;
    for (const auto& m : messages) bytes.append(m.begin(), m.end());
    return bytes;
}

TEST_F(CliHarvest, ReplayedDumpWithTwoBlocksPerPatchAndCategories) {
    OneModel("NumOfNames=3\r\nNumSysexBlocks=2\r\nNameSyxBlk=2\r\nCategory=Kinds\r\nCatPos=23\r\n",
             "[Kinds]\r\nTotal=3\r\nCat0=Piano\r\nCat1=Bass\r\nCat2=Pad\r\n");
    // Each patch: a tone-common block (counted, not read), then the name block.
    const std::vector<uint8_t> common = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x25, 0x12,
                                         0x1E, 0x00, 0x00, 0x00, 0x7F, 0x01, 0xF7};
    const std::string syx = dir_ + "/dump.syx";
    Write(syx, SyxOf({common, NameBlock("Felt Keys", 0), common, NameBlock("Sub Floor", 1), common,
                      NameBlock("Glass Choir", 2)}));

    const CommandResult r = Harvest({"--replay", syx, "--no-sonar", "--number", "--category"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              CrLf({"0 - Piano-Felt Keys   ", "1 - Bass-Sub Floor   ", "2 - Pad-Glass Choir "}));
}

TEST_F(CliHarvest, ReplayUsedUpEndsByTimeOutWithTheLinesGathered) {
    OneModel("NumOfNames=4\r\n");
    const std::string syx = dir_ + "/short.syx";
    Write(syx, SyxOf({NameBlock("One", 0), NameBlock("Two", 0)}));

    const CommandResult r = Harvest({"--replay", syx, "--sonar", "--no-number"}, 30s);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("patchscribe-cli: Time Out - no Midi received\n"), std::string::npos)
        << r.err;
    // The header and both lines; no trailer (the run did not finish).
    std::vector<std::string> lines = DefaultHeader();
    lines.push_back("0=One         ");
    lines.push_back("1=Two         ");
    EXPECT_EQ(r.out, CrLf(lines));
}

// A patch without a reply is asked again, as often as the model's Retries
// or --retries say, before the time-out ends the run; stderr says how many
// retries the run needed.
TEST_F(CliHarvest, RetriesAskAgainBeforeTheTimeOutAndStderrCountsThem) {
    const std::string syx = dir_ + "/one.syx";
    Write(syx, SyxOf({NameBlock("One", 0)}));
    const struct {
        std::string keys;
        std::vector<std::string> option;
        std::string err;  // "": no line about retries
    } cases[] = {
        {"Retries=1\r\n", {}, "patchscribe-cli: Retries: 1 (1 patch asked again)\n"},
        {"Retries=1\r\n", {"--retries", "0"}, ""},
        {"", {"--retries", "2"}, "patchscribe-cli: Retries: 2 (1 patch asked again)\n"},
    };
    for (const auto& c : cases) {
        // A generous RetryWait: the first patch's reply, however slow the
        // machine, is never asked for again (the recording has one answer).
        OneModel("NumOfNames=2\r\nRetryWait=1000\r\n" + c.keys);
        std::vector<std::string> args = {"--replay", syx, "--no-sonar", "--no-number"};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const CommandResult r = Harvest(args, 30s);
        ASSERT_FALSE(r.hung);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(r.out, CrLf({"One         "}));
        if (c.err.empty())
            EXPECT_EQ(r.err.find("Retries"), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// Two banks of one synth from one recording: the banks in turn, one file;
// a bank that fails ends the command with its status and leaves the file.
TEST_F(CliHarvest, BanksOfOneDeviceInTurnIntoOneFileAndAFailingBankEndsTheCommand) {
    const std::string bank = "NumOfNames=2\r\nSleepTime=0\r\nDevice=JV\r\nBankLSB=0\r\n";
    Write(ini_, "[Synths]\r\nTotal=3\r\n[Synths0]\r\nName=User\r\nBankMSB=80\r\n" + bank +
                    "[Synths1]\r\nName=Other\r\n[Synths2]\r\nName=Preset\r\nBankMSB=81\r\n" +
                    bank);
    const std::string syx = dir_ + "/two.syx";
    Write(syx, SyxOf({NameBlock("One", 0), NameBlock("Two", 0), NameBlock("Three", 0),
                      NameBlock("Four", 0)}));
    const std::string file = dir_ + "/jv.reabank";
    CommandResult r = Harvest({"--replay", syx, "--device", "jv", "--format", "reabank",
                               "--output", file}, 30s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read(file), "// JV: read by Patchscribe, https://patchscribe.org\nBank 80 0 User\n"
                          "0 One\n1 Two\nBank 81 0 Preset\n0 Three\n1 Four\n");
    // --model twice, in the order given; text: the lists one after the other.
    r = Harvest({"--replay", syx, "--model", "preset", "--model=User", "--no-sonar", "--no-number"},
                30s);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "One         \r\nTwo         \r\nThree       \r\nFour        \r\n");

    // The recording ends in the second bank: a time-out, the file as it was,
    // on standard output the lines gathered.
    Write(syx, SyxOf({NameBlock("One", 0), NameBlock("Two", 0), NameBlock("Three", 0)}));
    r = Harvest({"--replay", syx, "--device", "JV", "--format", "reabank", "--output", file}, 30s);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(Read(file).find("1 Four"), std::string::npos);
    r = Harvest({"--replay", syx, "--device", "JV", "--no-sonar", "--no-number"}, 30s);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "One         \r\nTwo         \r\nThree       \r\n");

    // No such device; --device beside --model.
    EXPECT_EQ(Harvest({"--demo", "--device", "Nope"}).status, 2);
    EXPECT_EQ(Harvest({"--demo", "--device", "JV", "--model", "User"}).status, 2);
}

// The names of a partial run: the header, whole patches from 0, the trailer.
// Returns how many names it holds (-1 when the text is not such a list).
int PartialNames(const std::string& out) {
    const std::string header = CrLf(DefaultHeader());
    const std::string trailer = CrLf(DefaultTrailer());
    if (out.size() < header.size() + trailer.size()) return -1;
    if (out.substr(0, header.size()) != header) return -1;
    if (out.substr(out.size() - trailer.size()) != trailer) return -1;
    const std::string names =
        out.substr(header.size(), out.size() - header.size() - trailer.size());
    std::vector<std::string> expected;
    for (int p = 0; CrLf(expected).size() < names.size(); ++p)
        expected.push_back(std::to_string(p) + "=" + Field(p));
    return names == CrLf(expected) ? static_cast<int>(expected.size()) : -1;
}

// The signals reach a run in the middle of a bank: a terminal for stderr
// shows where it is.
class CliHarvestSignals : public CliHarvest {
protected:
    CommandSpec Spec(std::vector<std::string> args) {
        std::vector<std::string> argv = {kCliPath, "harvest", "--ini", ini_};
        argv.insert(argv.end(), args.begin(), args.end());
        CommandSpec spec{argv, {"PATCHSCRIBE_MIDI_SYSTEM=none"}};
        spec.errTerminal = true;
        return spec;
    }
};

TEST_F(CliHarvestSignals, CtrlCCancelsAfterThePatchAndWritesThePartialList) {
    // (OneModel sets SleepTime 0, and the first key of a name wins.)
    Write(ini_, "[Synths]\r\nTotal=1\r\n[Synths0]\r\nSleepTime=25\r\n");
    RunningCommand c(Spec({"--demo", "--sonar", "--no-number"}));
    ASSERT_TRUE(c.WaitForErr("[2/128]", 10s)) << c.SoFar().err;
    c.Signal(SIGINT);
    const CommandResult r = c.Finish(10s);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 130) << r.err;
    // A partial list, cut after a whole patch, with the trailer.
    const int names = PartialNames(r.out);
    EXPECT_GE(names, 2) << r.out;
    EXPECT_LT(names, 128);
    EXPECT_NE(
        r.err.find("patchscribe-cli: cancelled after " + std::to_string(names) + " of 128\r\n"),
        std::string::npos)
        << r.err;
}

TEST_F(CliHarvestSignals, SigtermAndASecondCtrlCEndAtOnceWithThePartialList) {
    // A dump that runs out after two patches: the third patch never
    // completes, so a cancel stays pending and only ending at once helps.
    OneModel("NumOfNames=4\r\n");
    const std::string syx = dir_ + "/two.syx";
    Write(syx, SyxOf({NameBlock("One", 0), NameBlock("Two", 0)}));
    std::vector<std::string> lines = DefaultHeader();
    lines.push_back("0=One         ");
    lines.push_back("1=Two         ");
    for (const std::string& l : DefaultTrailer()) lines.push_back(l);

    struct Case {
        std::vector<int> signals;
        bool toFile;
    };
    for (const Case& k :
         {Case{{SIGTERM}, false}, Case{{SIGINT, SIGINT}, false}, Case{{SIGTERM}, true}}) {
        const std::string file = dir_ + "/list.ins";
        std::vector<std::string> args = {"--replay", syx, "--sonar", "--no-number"};
        if (k.toFile) {
            Write(file, "an older list\r\n");
            args.insert(args.end(), {"--output", file});
        }
        RunningCommand c(Spec(args));
        ASSERT_TRUE(c.WaitForErr("[2/4]", 10s)) << c.SoFar().err;
        for (int sig : k.signals) {
            c.Signal(sig);
            // Two signals sent at once may merge into one; a person presses twice.
            std::this_thread::sleep_for(200ms);
        }
        // Well before the instrument's silence would end the run (2 s).
        const CommandResult r = c.Finish(10s);
        ASSERT_FALSE(r.hung);
        EXPECT_EQ(r.status, 143) << r.err;
        EXPECT_EQ(k.toFile ? Read(file) : r.out, CrLf(lines));
        EXPECT_NE(r.err.find("patchscribe-cli: terminated after 2 of 4; the list is partial"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Time Out"), std::string::npos) << r.err;
    }
}

// Whether the process has SIGTERM blocked in its main thread: it takes the
// signal itself from then on.
bool TakesSigterm(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) != 0) continue;
        return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
    }
    return false;
}

TEST_F(CliHarvestSignals, SigtermEndsTheRunWithoutWaitingForThePausesAndKeepsAnOlderFile) {
    // Pauses of 30 s: the first step is still pausing when the signal comes,
    // and only cutting the pause short lets the command end within the wait.
    Write(ini_, "[Synths]\r\nTotal=1\r\n[Synths0]\r\nSleepTime=30000\r\nNumOfNames=4\r\n");
    // No name was gathered: the file named by --output stays as it was.
    const std::string file = dir_ + "/list.txt";
    Write(file, "an older list\r\n");
    RunningCommand c(Spec({"--demo", "--no-sonar", "--no-number", "--output", file}));
    for (int i = 0; i < 1000 && !TakesSigterm(c.Pid()); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(TakesSigterm(c.Pid()));
    std::this_thread::sleep_for(300ms);  // most likely into the first pause by now
    c.Signal(SIGTERM);
    const CommandResult r = c.Finish(50s);
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 143) << r.err;
    EXPECT_NE(r.err.find("terminated after 0 of 4"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Read(file), "an older list\r\n");
}

TEST_F(CliHarvest, ReplyPrefixKeepsOtherSysExOutOfTheRun) {
    // The instrument answers patch 0, then sends an identity reply where
    // patch 1's answer should be.
    const std::vector<uint8_t> identity = {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x6A,
                                           0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0xF7};
    const std::string syx = dir_ + "/identity.syx";
    Write(syx, SyxOf({NameBlock("One", 0), identity}));
    struct Case {
        std::string key;
        int status;
        std::string out;
        std::string err;  // a line stderr holds ("" : no notice of ignored blocks)
    };
    const std::vector<Case> cases = {
        // Without the key every block counts: the identity reply is patch 1.
        {"", 0, CrLf({"0 - One         ", "1 - "}), ""},
        {"ReplyPrefix=F0 41 10\r\n", 3, CrLf({"0 - One         "}),
         "1 SysEx block ignored: not beginning with the model's ReplyPrefix F0 41 10\n"},
        {"ReplyPrefix=f04110 00 0025\r\n", 3, CrLf({"0 - One         "}),
         "1 SysEx block ignored: not beginning with the model's ReplyPrefix F0 41 10 00 00 25\n"},
        {"ReplyPrefix=F0 41 1O\r\n", 1, "",
         "The model's ReplyPrefix 'F0 41 1O' is not hex text"},
    };
    for (const Case& c : cases) {
        OneModel("NumOfNames=2\r\n" + c.key);
        const CommandResult r = Harvest({"--replay", syx, "--no-sonar", "--number"}, 30s);
        ASSERT_FALSE(r.hung);
        EXPECT_EQ(r.status, c.status) << c.key << r.err;
        EXPECT_EQ(r.out, c.out) << c.key;
        if (c.err.empty())
            EXPECT_EQ(r.err.find("ignored"), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST_F(CliHarvest, UsageErrorsAndUnknownNamesExitWithTwo) {
    OneModel("");
    const std::string syx = dir_ + "/x.syx";
    Write(syx, "");
    const std::vector<std::vector<std::string>> cases = {
        {"--demo", "--model", "No Such Synth"},
        {"--demo", "--replay", syx},
        {"--demo", "--in", "0"},
        {"--demo", "--bogus"},
        {"--demo", "extra"},
        {"--model"},
    };
    for (const auto& args : cases) {
        const CommandResult r = Harvest(args);
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
}

TEST_F(CliHarvest, ErrorsExitWithOneAndSayWhy) {
    struct Case {
        std::string keys;
        std::string message;
        std::string out;  // what stdout holds
    };
    const std::vector<Case> cases = {
        // The apply fails: nothing is harvested.
        {"Channel=x\r\n", "'x' is not a valid integer value", ""},
        {"BankMSB=\r\n", "'' is not a valid integer value", ""},
        // The first step fails before anything is requested.
        {"NumOfNames=many\r\n", "'many' is not a valid integer value", ""},
    };
    for (const Case& c : cases) {
        OneModel(c.keys);
        const CommandResult r = Harvest({"--demo"});
        EXPECT_EQ(r.status, 1) << c.keys << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(CliHarvest, UnreadableDumpsStopTheCommand) {
    OneModel("");
    const std::string garbage = dir_ + "/garbage.syx";
    Write(garbage, std::string("\x41\xF0\x01\xF7", 4));  // a byte outside any message
    const std::string cut = dir_ + "/cut.syx";
    Write(cut, std::string("\xF0\x41\x10", 3));  // no F7
    for (const std::string& file : {garbage, cut, dir_ + "/missing.syx"}) {
        const CommandResult r = Harvest({"--replay", file});
        EXPECT_EQ(r.status, 1) << file << ": " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
}

TEST_F(CliHarvest, CategoryErrorsOnTheWayCostTheirLinesAndExitOne) {
    // Two categories, but the demo instrument sends program % 8.
    OneModel("NumOfNames=4\r\nCategory=Two\r\nCatPos=23\r\n",
             "[Two]\r\nTotal=2\r\nCat0=A\r\nCat1=B\r\n");
    const CommandResult r = Harvest({"--demo", "--no-sonar", "--no-number", "--category"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, CrLf({"A-" + Field(0), "B-" + Field(1)}));
    EXPECT_NE(r.err.find("List index out of bounds (2)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("List index out of bounds (3)"), std::string::npos) << r.err;
}

TEST_F(CliHarvest, OutputFileGetsTheList) {
    OneModel("NumOfNames=2\r\n");
    const std::string file = dir_ + "/bank.ins";
    const CommandResult r = Harvest({"--demo", "--no-sonar", "--output", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Read(file), CrLf({"0 - " + Field(0), "1 - " + Field(1)}));

    const CommandResult bad = Harvest({"--demo", "--output", dir_ + "/no/such/folder/x"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("Unable to write to"), std::string::npos);
}

TEST_F(CliHarvest, ExtremeModelValuesEndWithAStatusOfTheTable) {
    // Hand-written values at the ends of the 32-bit range: the run ends
    // promptly with one of the documented statuses, in bounded memory.
    struct Case {
        std::string keys;
        int status;
        std::string firstLine;
    };
    const std::vector<Case> cases = {
        // The instrument sends at most 1024 blocks; the run waits for more.
        {"NumSysexBlocks=2147483647\r\n", 3, "0 - " + Field(0)},
        {"NameSize=2147483647\r\nNumOfNames=1\r\n", 0, "0 - Grand Piano"},
        {"NameStartPos=2147483647\r\nNumOfNames=1\r\n", 0, "0 - "},
        {"NumOfNames=2147483647\r\nStartPatch=2147483645\r\n", 0,
         "2147483645 - " + Field(2147483645 & 0xFF)},
        {"StartPatch=-2147483648\r\nPatchNumFormat=1\r\nNumOfNames=1\r\n", 0, "1:1 - " + Field(0)},
        {"StartNum=2147483647\r\nStartPatch=2147483646\r\nNumOfNames=1\r\n", 0,
         "4294967293 - " + Field(254)},
    };
    for (const Case& c : cases) {
        OneModel(c.keys);
        const CommandResult r = Harvest({"--demo", "--no-sonar", "--number"}, 30s);
        ASSERT_FALSE(r.hung) << c.keys;
        EXPECT_EQ(r.status, c.status) << c.keys << r.err;
        EXPECT_EQ(r.out.rfind(c.firstLine, 0), 0u) << c.keys << ": " << r.out.substr(0, 80);
    }
}

TEST_F(CliHarvest, EmptyBankFinishesAtOnce) {
    OneModel("NumOfNames=0\r\n");
    const CommandResult r = Harvest({"--demo", "--sonar"}, 10s);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = DefaultHeader();
    for (const std::string& l : DefaultTrailer()) lines.push_back(l);
    EXPECT_EQ(r.out, CrLf(lines));
}

// ---- Name files for other programs.

const std::string kExportData = std::string(PATCHSCRIBE_SOURCE_DIR) + "/tests/export/data";

int Xmllint(const std::string& args, const std::string& file) {
    const int status =
        std::system(("xmllint --nonet --noout " + args + " '" + file + "' 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What each format must hold for a run whose lines are made of these
// records with the default model's options (Sonar, Number on).
void ExpectEveryFormat(CliHarvest& t, const std::vector<std::string>& source,
                       const std::vector<TPatchRecord>& records, const TSynth& model,
                       const std::string& dir) {
    TExportInput in;
    in.model = model;
    in.records = records;
    in.lines = SonarHeaderLines(model);
    for (const TPatchRecord& r : records) in.lines.push_back(ComposeLine(r, model, true, true));
    for (const std::string& l : SonarTrailerLines(model)) in.lines.push_back(l);
    for (const TExportFormatInfo& f : ExportFormats()) {
        const std::string file = dir + "/names" + f.extension;
        std::vector<std::string> args = source;
        args.insert(args.end(), {"--format", f.key, "--output", file});
        const CommandResult r = t.Run(args);
        EXPECT_EQ(r.status, 0) << f.key << ": " << r.err;
        EXPECT_EQ(r.out, "") << f.key;
        const std::string bytes = ReadFile(file);
        if (f.format == TExportFormat::Midnam) {
            EXPECT_EQ(Xmllint("--dtdvalid '" + kExportData + "/MIDINameDocument10.dtd'", file), 0);
            // A comment holds the time of the run; the rest is the records.
            EXPECT_NE(bytes.find(": read on "), std::string::npos);
            EXPECT_EQ(WithoutRunTimes(bytes), ExportNames(f.format, in).bytes);
        } else if (f.format == TExportFormat::Rgd) {
            EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");
            EXPECT_EQ(Xmllint("", file), 0);  // libxml2 reads the gzip stream itself
        } else {
            EXPECT_EQ(bytes, ExportNames(f.format, in).bytes) << f.key;
        }
        if (f.format == TExportFormat::Idf) {
            EXPECT_EQ(Xmllint("", file), 0);
        }
    }
}

TEST_F(CliHarvest, EveryFormatFromTheDemoAndFromADump) {
    OneModel("NumOfNames=3\r\n");
    TSynth model = DefaultSynth();
    model.SleepTime = 0;
    model.NumOfNames = "3";
    std::vector<TPatchRecord> records;
    for (int p = 0; p < 3; ++p) records.push_back({p, Field(p), std::nullopt});
    ExpectEveryFormat(*this, {"--demo"}, records, model, dir_);

    // A dump with a name the instrument left empty and one that XML must escape.
    const std::string syx = dir_ + "/dump.syx";
    Write(syx, SyxOf({NameBlock("Tom&<Jerry\"", 0), NameBlock("", 0), NameBlock("Pad", 0)}));
    records = {{0, "Tom&<Jerry\" ", std::nullopt},
               {1, std::string(12, ' '), std::nullopt},
               {2, "Pad         ", std::nullopt}};
    ExpectEveryFormat(*this, {"--replay", syx}, records, model, dir_);
    const CommandResult r = Run({"--replay", syx, "--format", "reabank"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n1 Program 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("1 patch has no name and is written as \"Program <number>\""),
              std::string::npos)
        << r.err;
}

TEST_F(CliHarvest, AFailedRunLeavesAnExistingOutputFileAsItWas) {
    OneModel("NumOfNames=4\r\n");
    const std::string syx = dir_ + "/short.syx";
    Write(syx, SyxOf({NameBlock("One", 0), NameBlock("Two", 0)}));  // runs out: time-out
    const std::string file = dir_ + "/bank.midnam";
    const std::string before("<the user's own file>\r\n\0\xff", 25);
    Write(file, before);
    for (const char* format : {"midnam", "text"}) {
        const CommandResult r = Run({"--replay", syx, "--format", format, "--output", file}, 30s);
        ASSERT_FALSE(r.hung);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find(file + " left unchanged: the run did not finish"), std::string::npos)
            << r.err;
        EXPECT_EQ(Read(file), before) << format;
    }
    // Nothing else in the folder either: no temporary file left behind.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bank.midnam", "settings.INI", "short.syx"}));
    // On standard output a half file for a DAW is no use either.
    const CommandResult half = Run({"--replay", syx, "--format", "midnam"}, 30s);
    EXPECT_EQ(half.status, 3);
    EXPECT_EQ(half.out, "");
    EXPECT_NE(half.err.find("No midnam file written: the run did not finish"), std::string::npos)
        << half.err;

    // A run the format cannot hold: the same.
    OneModel("NumOfNames=2\r\nStartPatch=127\r\n");
    const CommandResult r = Run({"--demo", "--format", "idf", "--output", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Patch 128 has no Program Change number"), std::string::npos) << r.err;
    EXPECT_EQ(Read(file), before);
}

TEST_F(CliHarvest, CompressedFormatIsNeverWrittenToATerminal) {
    OneModel("NumOfNames=2\r\n");
    // script(1) gives the command a terminal as its standard output.
    const std::string command = kCliPath + " harvest --ini '" + ini_ + "' --demo --format rgd";
    const CommandResult r = RunCommand(
        {{"/usr/bin/script", "-q", "-e", "-c", command, "/dev/null"}, {"PATCHSCRIBE_MIDI_SYSTEM=none"}},
        60s);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("--format rgd writes compressed bytes"), std::string::npos)
        << r.out << r.err;
}

}  // namespace
