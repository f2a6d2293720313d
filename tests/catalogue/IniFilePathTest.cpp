// SPDX-License-Identifier: GPL-3.0-or-later
// What a settings path may lead to: only a regular file is read or
// replaced.  Devices, named pipes, folders and sockets are refused with a
// reason, without blocking and without touching them (these tests run as
// root in CI, where a replaced /dev/null would be the machine's).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "TestFiles.h"
#include "catalogue/IniFile.h"

namespace {

// Runs fn in a child process that is ended by SIGALRM should it block, so a
// read that waits for a pipe's writer fails the test instead of hanging it.
// fn returns "" on success or what went wrong.
std::string InChild(const std::function<std::string()>& fn) {
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        alarm(30);
        std::string result;
        try {
            result = fn();
        } catch (const std::exception& e) {
            result = std::string("exception: ") + e.what();
        }
        if (!result.empty() && write(out[1], result.data(), result.size()) < 0) _exit(3);
        _exit(0);
    }
    close(out[1]);
    std::string result;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) result.append(buf, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "blocked";
    if (!WIFEXITED(status)) return "child died";
    return result;
}

// The message of the EIniFileError that fn throws, or a note that it threw
// none.
std::string ErrorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const EIniFileError& e) {
        return e.what();
    }
    return "(no error)";
}

mode_t TypeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

void MakeSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
}

struct NotAFileCase {
    const char* what;
    std::function<void(const TempDir&, const std::string& path)> make;
    const char* reason;  // the text after "Unable to ... PATH: "
};

TEST(IniFilePath, AnythingButARegularFileIsRefusedAndLeftAlone) {
    const NotAFileCase cases[] = {
        {"link to /dev/null",
         [](const TempDir&, const std::string& p) { ASSERT_EQ(symlink("/dev/null", p.c_str()), 0); },
         "it leads to /dev/null, a character device, not a regular file"},
        {"link to the endless /dev/zero",
         [](const TempDir&, const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
         "it leads to /dev/zero, a character device, not a regular file"},
        {"named pipe",
         [](const TempDir&, const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); },
         "it is a named pipe (FIFO), not a regular file"},
        {"link to a named pipe",
         [](const TempDir& d, const std::string& p) {
             ASSERT_EQ(mkfifo(d.File("fifo").c_str(), 0666), 0);
             ASSERT_EQ(symlink("fifo", p.c_str()), 0);
         },
         nullptr},  // names the pipe's full path
        {"folder", [](const TempDir&, const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
         "it is a folder, not a regular file"},
        {"socket", [](const TempDir&, const std::string& p) { MakeSocket(p); },
         "it is a socket, not a regular file"},
    };
    for (const NotAFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("s.INI");
        c.make(dir, path);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        const std::string reason =
            c.reason ? c.reason : "it leads to " + dir.File("fifo") + ", a named pipe (FIFO), not a regular file";

        EXPECT_EQ(InChild([&]() -> std::string {
                      IniFile ini(path);
                      const std::string read = ErrorOf([&] { ini.ReadString("S", "k", ""); });
                      if (read != "Unable to read " + path + ": " + reason) return "read: " + read;
                      const std::string write = ErrorOf([&] { ini.WriteString("S", "k", "v"); });
                      if (write != "Unable to write to " + path + ": " + reason)
                          return "write: " + write;
                      const std::string flag = ErrorOf([&] { ini.WriteBool("S", "k", true); });
                      if (flag != write) return "flag write: " + flag;
                      return "";
                  }),
                  "");
        // Nothing replaced, and no temporary file left.
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        for (const std::string& name : ListDir(dir.path()))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
    EXPECT_EQ(TypeOf("/dev/null"), static_cast<mode_t>(S_IFCHR));
}

TEST(IniFilePath, FileAboveTheSizeLimitIsRefused) {
    TempDir dir;
    const std::string path = dir.File("s.INI");
    // Sparse: takes no room on disk.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxSettingsFileSize) + 1), 0);
    close(fd);
    IniFile ini(path);
    EXPECT_EQ(ErrorOf([&] { ini.ReadString("S", "k", ""); }),
              "Unable to read " + path +
                  ": it is larger than 64 MiB, far more than any settings file");
    EXPECT_EQ(ErrorOf([&] { ini.WriteString("S", "k", "v"); }),
              "Unable to read " + path +
                  ": it is larger than 64 MiB, far more than any settings file");
}

TEST(IniFilePath, DanglingLinkStaysALinkToTheNewFile) {
    TempDir dir;
    const std::string path = dir.File("s.INI");
    ASSERT_EQ(symlink("real/s.INI", path.c_str()), 0);
    ASSERT_EQ(mkdir(dir.File("real").c_str(), 0755), 0);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "k", "default"), "default");  // no file yet
    ini.WriteString("S", "k", "v");
    EXPECT_EQ(TypeOf(path), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(ReadFile(dir.File("real/s.INI")), "[S]\nk=v\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "v");
}

TEST(IniFilePath, LoopOfLinksIsAnError) {
    TempDir dir;
    const std::string path = dir.File("s.INI");
    ASSERT_EQ(symlink("b", path.c_str()), 0);
    ASSERT_EQ(symlink("s.INI", dir.File("b").c_str()), 0);
    IniFile ini(path);
    const std::string loop = std::strerror(ELOOP);
    EXPECT_EQ(ErrorOf([&] { ini.ReadString("S", "k", ""); }), "Unable to read " + path + ": " + loop);
    EXPECT_EQ(ErrorOf([&] { ini.WriteString("S", "k", "v"); }),
              "Unable to write to " + path + ": " + loop);
    EXPECT_EQ(TypeOf(path), static_cast<mode_t>(S_IFLNK));
}

// A write would give one of the names a new file and leave the other with
// the old one; it is refused and both names keep the same file.
TEST(IniFilePath, HardLinkedFileIsReadButNotReplaced) {
    TempDir dir;
    const std::string path = dir.File("s.INI");
    WriteFile(path, "[S]\nk=1\n");
    ASSERT_EQ(link(path.c_str(), dir.File("other.INI").c_str()), 0);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
    EXPECT_EQ(ErrorOf([&] { ini.WriteString("S", "k", "2"); }),
              "Unable to write to " + path +
                  ": the file has 2 names (hard links), which a write would part; keep one "
                  "name, or use a symbolic link instead");
    struct stat a {}, b {};
    ASSERT_EQ(stat(path.c_str(), &a), 0);
    ASSERT_EQ(stat(dir.File("other.INI").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(ReadFile(path), "[S]\nk=1\n");
}

// Temporary files of killed writers are removed by the next write; those of
// writers still running, and other files, are not.
TEST(IniFilePath, NextWriteRemovesTemporaryFilesOfGoneWriters) {
    TempDir dir;
    const std::string path = dir.File("s.INI");
    WriteFile(path, "[S]\nk=1\n");
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string deadTmp = ".s.INI.tmp" + std::to_string(gone) + ".0";
    const std::vector<std::string> kept = {
        ".s.INI.tmp1.0",                             // process 1 is always running
        ".s.INI.tmp" + std::to_string(gone) + ".x",  // not a name of ours
        ".t.INI.tmp" + std::to_string(gone) + ".0",  // another file's
        "s.INI.tmp" + std::to_string(gone) + ".0",
    };
    WriteFile(dir.File(deadTmp), "[S]\nk=half");
    for (const std::string& name : kept) WriteFile(dir.File(name), "x");

    IniFile ini(path);
    ini.WriteString("S", "k", "2");
    EXPECT_FALSE(FileExists(dir.File(deadTmp)));
    for (const std::string& name : kept) EXPECT_TRUE(FileExists(dir.File(name))) << name;
    EXPECT_EQ(ReadFile(path), "[S]\nk=2\n");
}

}  // namespace
