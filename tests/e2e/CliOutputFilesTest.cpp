// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli harvest and the files it writes, as a user meets them:
// --output and --record naming one file, "-" and "", a FIFO nobody reads,
// standard output nobody reads, signals while the output waits, a full disk
// under --record.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CommandRun.h"
#include "tests/files/SmallDisk.h"

namespace {

using namespace std::chrono_literals;

// Runs harvest with PATCHSCRIBE_MIDI_SYSTEM=none, so --demo works without MIDI ports.
class CliOutputFiles : public ::testing::Test {
protected:
    // SleepTime=0 lets the demo's 128 names come without pauses.
    void SetUp() override {
        // A quick bank of 128 demo names: no pauses.
        WriteFile(ini_, "[Synths]\r\nTotal=1\r\n[Synths0]\r\nSleepTime=0\r\n");
    }
    CommandSpec Spec(std::vector<std::string> args) {
        std::vector<std::string> argv = {kCliPath, "harvest", "--ini", ini_};
        argv.insert(argv.end(), args.begin(), args.end());
        return {argv, {"PATCHSCRIBE_MIDI_SYSTEM=none"}};
    }
    CommandResult Harvest(std::vector<std::string> args) {
        return RunCommand(Spec(std::move(args)), 60s);
    }

    TempFolder folder_;
    const std::string dir_ = folder_.Path();
    const std::string ini_ = dir_ + "/settings.INI";
};

TEST_F(CliOutputFiles, RecordOrReplayNamingTheOutputFileIsRefusedBeforeTheRun) {
    const std::string syx = dir_ + "/replies.syx";
    // Eight bytes rewritten before each case, so a case that wrote to the file would be seen.
    const std::string recorded = "\xF0\x41\x10\x00\x00\x25\x12\xF7";
    ::mkdir((dir_ + "/sub").c_str(), 0755);
    // A relative target resolves inside dir_, so link.syx names replies.syx.
    ASSERT_EQ(::symlink("replies.syx", (dir_ + "/link.syx").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The same file reached by the same path, through "..", through a symlink, and as a file not
    // yet created spelled with "./". Empty names are refused as well.
    const std::vector<Case> cases = {
        {{"--demo", "--record", syx, "--output", syx}, "--record and --output name the same file"},
        {{"--demo", "--record", dir_ + "/sub/../replies.syx", "--output", syx},
         "--record and --output name the same file"},
        {{"--demo", "--record", dir_ + "/link.syx", "--output", syx},
         "--record and --output name the same file"},
        {{"--demo", "--record", dir_ + "/new.syx", "--output", dir_ + "/./new.syx"},
         "--record and --output name the same file"},
        {{"--replay", syx, "--output", dir_ + "/link.syx"},
         "--replay and --output name the same file"},
        {{"--demo", "--output", ""}, "--output needs a file name"},
        {{"--demo", "--record", ""}, "--record needs a file name"},
    };
    for (const Case& c : cases) {
        WriteFile(syx, recorded);
        const CommandResult r = Harvest(c.args);
        EXPECT_EQ(r.status, 2) << c.message << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The refusal comes before the run: replies.syx is untouched and new.syx is never created.
        EXPECT_EQ(ReadFile(syx), recorded) << c.message;
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/new.syx"));
    }
}

TEST_F(CliOutputFiles, DashIsStandardOutput) {
    // NumOfNames=2 keeps the output to two lines.
    WriteFile(ini_, "[Synths]\r\nTotal=1\r\n[Synths0]\r\nSleepTime=0\r\nNumOfNames=2\r\n");
    const CommandResult r = Harvest({"--demo", "--no-sonar", "--no-number", "--output", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Two lines of 14 bytes each, written to standard output.
    EXPECT_EQ(r.out.size(), 2 * 14u) << r.out;
    // "-" must not become a file named "-".
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/-"));
}

TEST_F(CliOutputFiles, AFifoWithoutReaderIsAnErrorAndNeverAWait) {
    const std::string fifo = dir_ + "/names.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Nothing has the FIFO open for reading, so a write would wait for ever. The command must fail
    // instead of waiting.
    const CommandResult r = Harvest({"--demo", "--output", fifo});
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Unable to write to " + fifo + ": no reader"), std::string::npos)
        << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    // The FIFO stays a FIFO and is not replaced by a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The output waits for a reader that never reads (a FIFO, or standard
// output): SIGTERM ends the command within about a second.
TEST_F(CliOutputFiles, SigtermEndsAnOutputThatNobodyReads) {
    const std::string fifo = dir_ + "/slow.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A nonblocking read end lets the command open the FIFO for writing at once, while the test
    // reads nothing until the end.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // One page of pipe, so the MIDNAM output fills it and the writer blocks.
    ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    // First round: the FIFO through --output. Second round: standard output made an unread pipe
    // through outUnread.
    for (bool toStdout : {false, true}) {
        // The MIDNAM file of a bank is far larger than the pipe's page.
        std::vector<std::string> args = {"--demo", "--format", "midnam"};
        if (!toStdout) args.insert(args.end(), {"--output", fifo});
        CommandSpec spec = Spec(args);
        if (toStdout) spec.outUnread = true;
        RunningCommand c(spec);
        // Wait until the pipe is full: the command waits to write.
        bool full = false;
        // Polls for at most 3000 × 10 ms = 30 s.
        for (int i = 0; i < 3000 && !full; ++i) {
            std::this_thread::sleep_for(10ms);
            int queued = 0;
            full = toStdout ? c.OutputQueued() >= 4096
                            : ::ioctl(reader, FIONREAD, &queued) == 0 && queued >= 4096;
        }
        ASSERT_TRUE(full) << toStdout;
        // Gives the command time to sit in its blocked write before the signal.
        std::this_thread::sleep_for(500ms);
        const auto sent = std::chrono::steady_clock::now();
        c.Signal(SIGTERM);
        const CommandResult r = c.Finish(20s);
        const auto took = std::chrono::steady_clock::now() - sent;
        ASSERT_FALSE(r.hung) << toStdout;
        // 143 is 128 + SIGTERM's 15. Finish maps both a 143 exit status and death by the signal to
        // this value.
        EXPECT_EQ(r.status, 143) << toStdout << r.err;
        EXPECT_NE(r.err.find("nothing read the rest before the command was ended"),
                  std::string::npos)
            << r.err;
        // (Not a timing test: a command that ignores the signal runs for ever.)
        EXPECT_LT(took, 15s);
        // Empties the FIFO so the next round starts with room. The nonblocking read returns -1
        // when the pipe is empty, which ends the loop.
        char drain[8192];
        while (::read(reader, drain, sizeof drain) > 0) {
        }
    }
    ::close(reader);
}

TEST_F(CliOutputFiles, AFailedRecordLeavesTheOutputAsItWas) {
    SmallDisk disk(dir_ + "/disk");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a file system of the test's own";
    const std::string out = dir_ + "/bank.txt";
    WriteFile(out, "the older list\r\n");
    // With the small file system full, the first write of the recording fails.
    disk.Fill();
    WriteFile(ini_, "[Synths]\r\nTotal=1\r\n[Synths0]\r\nSleepTime=0\r\nNumOfNames=8\r\n");
    const CommandResult r =
        Harvest({"--demo", "--record", disk.Folder() + "/replies.syx", "--output", out});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Unable to write to " + disk.Folder() +
                         "/replies.syx: No space left on device"),
              std::string::npos)
        << r.err;
    // The older list survives because the failed recording stops the run before --output is
    // replaced. The partial recording is removed.
    EXPECT_EQ(ReadFile(out), "the older list\r\n");
    EXPECT_FALSE(std::filesystem::exists(disk.Folder() + "/replies.syx"));
}

}  // namespace
