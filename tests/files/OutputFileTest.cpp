// SPDX-License-Identifier: GPL-3.0-or-later
// The one writer of output files (--output, --record, Save As): replaced
// whole at Commit, never touched without it, never through a device or a
// FIFO, and never waiting past its stop question.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "files/FileTarget.h"
#include "files/OutputFile.h"
#include "tests/e2e/CommandRun.h"
#include "tests/files/SmallDisk.h"

namespace {

// The folder's entry names are used to prove that no temporary file is left behind and nothing
// extra is created.
std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// stat follows links; 07777 keeps the permission, setuid, setgid and sticky bits and drops the
// file type.
mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(OutputFile, CommitReplacesTheFileWholeAndKeepsItsMode) {
    TempFolder folder;
    const std::string file = folder.Path() + "/bank.midnam";
    WriteFile(file, "old contents, longer than the new ones");
    ::chmod(file.c_str(), 0640);
    {
        OutputFile out(file);
        out.Write("new ");
        out.Write("list");
        // Writes go to a temporary file, so the target keeps its old, longer contents until
        // Commit.
        EXPECT_EQ(ReadFile(file), "old contents, longer than the new ones");  // not before Commit
        out.Commit();
        EXPECT_TRUE(out.Committed());
    }
    EXPECT_EQ(ReadFile(file), "new list");
    // The replacement takes on the old file's mode, 0640, not a fresh default.
    EXPECT_EQ(Mode(file), 0640u);
    // Only the target is left; the temporary file was renamed onto it.
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"bank.midnam"});

    // A new file gets the user's usual mode.
    const mode_t old = ::umask(022);
    {
        // Commit with no Write still creates the file, empty, with mode 0644 under umask 022.
        OutputFile out(folder.Path() + "/new.ins");
        out.Commit();
    }
    ::umask(old);
    EXPECT_EQ(Mode(folder.Path() + "/new.ins"), 0644u);
    EXPECT_EQ(ReadFile(folder.Path() + "/new.ins"), "");
}

TEST(OutputFile, WithoutCommitNothingChangesAndNothingIsLeft) {
    TempFolder folder;
    const std::string file = folder.Path() + "/bank.ins";
    // The old contents hold CR LF and a NUL, 10 bytes in all, so the check is byte-exact.
    const std::string before("keep\r\n\0me", 10);
    WriteFile(file, before);
    {
        OutputFile out(file);
        out.Write("half a list");
        // While the writer is open, its temporary file sits beside the target: two entries.
        EXPECT_EQ(Entries(folder.Path()).size(), 2u);  // the temporary file beside it
    }
    EXPECT_EQ(ReadFile(file), before);
    {
        // Without Commit, a file that did not exist is never created.
        OutputFile out(folder.Path() + "/never.ins");
        out.Write("x");
    }
    {
        // An exception on the way out is a run that failed, too.
        try {
            // The destructor runs during unwinding and discards the write, as when Commit is never
            // reached.
            OutputFile out(file);
            out.Write("y");
            throw std::runtime_error("run failed");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"bank.ins"});
}

TEST(OutputFile, LinksAreFollowedAndSpecialFilesWrittenDirectly) {
    TempFolder folder;
    const std::string real = folder.Path() + "/real.reabank";
    const std::string link = folder.Path() + "/link.reabank";
    WriteFile(real, "old");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    {
        OutputFile out(link);
        out.Write("new");
        out.Commit();
    }
    // The link stays a link; the file it points to gets the new contents.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(real), "new");
    EXPECT_EQ(Entries(folder.Path()), (std::set<std::string>{"link.reabank", "real.reabank"}));

    // A null device of the test's own, and a link to it: written, never replaced.
    const std::string null = folder.Path() + "/null";
    const std::string toNull = folder.Path() + "/to-null.midnam";
    // A character device with the null device's numbers, made in the test folder, is written in
    // place and never replaced by a regular file.
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(::symlink(null.c_str(), toNull.c_str()), 0);
    for (const std::string& path : {null, toNull}) {
        OutputFile out(path);
        out.Write("gone");
        EXPECT_NO_THROW(out.Commit()) << path;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink(toNull));

    // A link that leads nowhere yet: the file it names is created, as the
    // shell's ">" does, and the link stays.
    const std::string dangling = folder.Path() + "/dangling.ins";
    const std::string named = folder.Path() + "/named.ins";
    // The link's target is relative, so it is resolved in the link's own folder, and named.ins is
    // created there.
    ASSERT_EQ(::symlink("named.ins", dangling.c_str()), 0);
    {
        OutputFile out(dangling);
        out.Write("through");
        out.Commit();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(ReadFile(named), "through");
}

TEST(OutputFile, TargetsThatCannotBeWrittenFailAtOnceAndSayWhy) {
    TempFolder folder;
    const std::string f = folder.Path();
    // A loop of links, a file with two names, devices that are never
    // written (harmless ones of the test's own: full and a loop disk).
    ASSERT_EQ(::symlink("loop-b", (f + "/loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", (f + "/loop-b").c_str()), 0);
    WriteFile(f + "/one.ins", "kept");
    ASSERT_EQ(::link((f + "/one.ins").c_str(), (f + "/two.ins").c_str()), 0);
    // The full device (1:7) and a loop block device are made here; the code must refuse both
    // before any write.
    ASSERT_EQ(::mknod((f + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    ASSERT_EQ(::mknod((f + "/disk").c_str(), S_IFBLK | 0600, makedev(7, 200)), 0);
    ASSERT_EQ(::symlink("full", (f + "/to-full").c_str()), 0);
    // This snapshot lets the test show that refused targets create nothing.
    const std::set<std::string> before = Entries(f);
    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {f + "/no/such/folder/x.idf", "No such file or directory"},
        {f, "it is a folder"},
        {"", "no file name"},
        {f + "/loop-a", "its symbolic links form a loop"},
        {f + "/two.ins",
         "the file has 2 names (hard links), which a write would part; keep one name, or use a "
         "symbolic link instead"},
        {f + "/full", "it is a device (1:7), which is never written; choose a file"},
        {f + "/to-full", "it is a device (1:7), which is never written; choose a file"},
        {f + "/disk", "it is a disk (a block device), which is never written"},
    };
    // The refusal comes from the constructor itself, before any Write.
    for (const Case& c : cases) {
        try {
            OutputFile out(c.path);
            ADD_FAILURE() << c.path << ": no error";
        } catch (const EOutputFileError& e) {
            // Every refusal has the form "Unable to write to PATH: REASON".
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + c.path + ": " + c.reason);
        }
    }
    EXPECT_EQ(Entries(f), before);
    EXPECT_EQ(ReadFile(f + "/one.ins"), "kept");
}

TEST(OutputFile, AFifoWithoutReaderIsAnErrorNotAWaitAndStaysAFifo) {
    TempFolder folder;
    const std::string fifo = folder.Path() + "/names.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Opening the writer on a FIFO succeeds; the missing reader shows only at Commit.
    OutputFile out(fifo);
    out.Write("0 - Piano\r\n");
    const auto start = std::chrono::steady_clock::now();
    try {
        out.Commit();
        ADD_FAILURE() << "no error";
    } catch (const EOutputFileError& e) {
        EXPECT_NE(std::string(e.what()).find("Unable to write to " + fifo + ": no reader"),
                  std::string::npos)
            << e.what();
    }
    // A blocking open on a FIFO with no reader would hang; the failure must come quickly.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    // lstat shows that the FIFO is still a FIFO and was not replaced by a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // With a reader, the bytes go through it.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    OutputFile again(fifo);
    again.Write("0 - Piano\r\n");
    again.Commit();
    char got[64] = {};
    // "0 - Piano\r\n" is 11 bytes, all delivered through the pipe.
    EXPECT_EQ(::read(reader, got, sizeof got), 11);
    EXPECT_EQ(std::string(got), "0 - Piano\r\n");
    ::close(reader);
}

// A pipe whose reader never reads holds Commit only until stop says so:
// a FIFO, and standard output.
TEST(OutputFile, APipeNobodyReadsHoldsCommitOnlyUntilStop) {
    TempFolder folder;
    const std::string fifo = folder.Path() + "/slow.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The reader stays open but never reads, so the pipe fills up and Commit blocks partway
    // through.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // 1 MiB is far more than the pipe's buffer can hold, so Commit cannot finish.
    const std::string bytes(1 << 20, 'n');  // far more than a pipe holds
    for (bool toStdout : {false, true}) {
        int savedStdout = -1;
        int pipeFds[2] = {-1, -1};
        // Standard output is pointed at a fresh pipe that nobody reads; flushing first keeps
        // earlier buffered output out of that pipe.
        if (toStdout) {
            ASSERT_EQ(::pipe(pipeFds), 0);
            std::fflush(stdout);
            savedStdout = ::dup(STDOUT_FILENO);
            ::dup2(pipeFds[1], STDOUT_FILENO);
        }
        // nullopt makes the writer use standard output rather than a named file.
        OutputFile out(toStdout ? std::nullopt : std::optional<std::string>(fifo));
        out.Write(bytes);
        const auto start = std::chrono::steady_clock::now();
        // stop turns true after 300 ms; Commit has to consult it while it is blocked.
        const auto stop = [&] {
            return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
        };
        std::string error;
        try {
            out.Commit(stop);
        } catch (const EOutputFileError& e) {
            error = e.what();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        // Standard output is restored before the EXPECTs, so gtest's messages reach the real
        // output and not the dead pipe.
        if (toStdout) {
            ::dup2(savedStdout, STDOUT_FILENO);
            ::close(savedStdout);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
        EXPECT_NE(error.find("nothing read the rest before the command was ended"),
                  std::string::npos)
            << toStdout << ": " << error;
        EXPECT_LT(took, std::chrono::seconds(10)) << toStdout;
    }
    ::close(reader);
}

TEST(OutputFile, RootKeepsTheOwnerAndGroupOfAFileItReplaces) {
    // chown to other users needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    TempFolder folder;
    const std::string file = folder.Path() + "/theirs.midnam";
    WriteFile(file, "old");
    // The ids belong to neither root nor the test, so a file that root creates would differ unless
    // owner and group are carried over.
    ASSERT_EQ(::chown(file.c_str(), 1234, 5678), 0);
    ::chmod(file.c_str(), 0640);
    {
        OutputFile out(file);
        out.Write("new");
        out.Commit();
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(file), "new");
}

TEST(OutputFile, TemporaryFilesOfKilledWritersGoWithTheNextWrite) {
    TempFolder folder;
    const std::string file = folder.Path() + "/bank.ins";
    WriteFile(file, "old");
    // Writers killed between creating their temporary file and the rename.
    for (int i = 0; i < 3; ++i) {
        // Each child creates a temporary file, then kills itself, so no destructor runs and the
        // file stays behind.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OutputFile out(file);
            out.Write("half");
            ::raise(SIGKILL);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // This confirms the child died by signal and did not reach _exit.
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    // Each writer cleared those of the writers killed before it.
    EXPECT_EQ(Entries(folder.Path()).size(), 2u);
    // A live process's temporary file is left alone (process 1 lives).
    WriteFile(folder.Path() + "/.bank.ins.tmp1.0", "someone writing");
    {
        // The planted name ends in tmp1.0, which the test's comment ties to process 1, a live
        // process, so the cleanup must leave it alone.
        OutputFile out(file);
        out.Write("new");
        out.Commit();
    }
    // Only the target and the live writer's file remain: the last killed writer's file was cleared
    // by this write.
    EXPECT_EQ(Entries(folder.Path()), (std::set<std::string>{"bank.ins", ".bank.ins.tmp1.0"}));
    EXPECT_EQ(ReadFile(file), "new");
}

TEST(OutputFile, AFullDiskLeavesTheOldFileAndCreatesNoNewOne) {
    TempFolder folder;
    // SmallDisk mounts a small file system; without one the test is skipped.
    SmallDisk disk(folder.Path() + "/disk");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a file system of the test's own";
    const std::string file = disk.Folder() + "/bank.midnam";
    WriteFile(file, "the old bank");
    // The disk is filled so that the next write cannot find room.
    disk.Fill();
    // Both the replacement of an existing file and the creation of a new file must fail the same
    // way.
    for (const std::string& path : {file, disk.Folder() + "/new.midnam"}) {
        try {
            OutputFile out(path);
            out.Write(std::string(64 * 1024, 'x'));
            out.Commit();
            ADD_FAILURE() << path << ": no error";
        } catch (const EOutputFileError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Unable to write to " + path + ": No space left on device");
        }
    }
    EXPECT_EQ(ReadFile(file), "the old bank");
    // Only the filler and the old file remain: no temporary file, and no new.midnam.
    EXPECT_EQ(Entries(disk.Folder()), (std::set<std::string>{".filler", "bank.midnam"}));
}

TEST(FileTarget, SameFileComparesFilesNotSpellings) {
    TempFolder folder;
    const std::string f = folder.Path();
    WriteFile(f + "/a.syx", "x");
    ASSERT_EQ(::link((f + "/a.syx").c_str(), (f + "/hard.syx").c_str()), 0);
    ASSERT_EQ(::symlink("a.syx", (f + "/soft.syx").c_str()), 0);
    ASSERT_EQ(::symlink("new.syx", (f + "/to-new.syx").c_str()), 0);
    ::mkdir((f + "/sub").c_str(), 0755);
    struct Case {
        std::string a, b;
        bool same;
    };
    // Cases cover dot segments, a hard link, a symbolic link, paths that do not exist yet and a
    // link that leads nowhere.
    const std::vector<Case> cases = {
        {f + "/a.syx", f + "/a.syx", true},
        {f + "/a.syx", f + "/./sub/../a.syx", true},
        {f + "/a.syx", f + "/hard.syx", true},
        {f + "/a.syx", f + "/soft.syx", true},
        {f + "/new.syx", f + "/sub/../new.syx", true},  // neither exists yet
        {f + "/new.syx", f + "/to-new.syx", true},
        {f + "/a.syx", f + "/new.syx", false},
        {f + "/new.syx", f + "/other.syx", false},
    };
    // Two files that do not exist yet count as the same when their paths lead to one place, as
    // new.syx and sub/../new.syx do.
    for (const Case& c : cases) EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
