// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "files/FileTarget.h"
#include "files/TempFiles.h"

namespace {

// How long a FIFO may lack a reader at Commit() before that is an error:
// time for a reader started at the same moment to open it.
constexpr auto kReaderGrace = std::chrono::milliseconds(1000);
// How often a waiting Commit() asks its stop question.
constexpr int kPollMs = 200;

// Writes all of bytes to a regular file; 0 or errno.
int WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? EIO : errno;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Writes all of bytes to a pipe, FIFO or terminal without ever blocking in
// write(): each piece waits for room with poll(), asking stop meanwhile.
// 0, errno, or ECANCELED when stop said so.
int WritePolled(int fd, std::string_view bytes, const std::function<bool()>& stop) {
    size_t done = 0;
    while (done < bytes.size()) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready < 0 && errno != EINTR) return errno;
        if (ready <= 0) {
            if (stop && stop()) return ECANCELED;
            continue;
        }
        // With room signalled, a piece of PIPE_BUF bytes goes out at once.
        const size_t piece = std::min<size_t>(bytes.size() - done, PIPE_BUF);
        const ssize_t n = ::write(fd, bytes.data() + done, piece);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// SIGPIPE held back in this thread while it lives: a reader that went away
// makes write() fail with EPIPE instead of ending the process.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    ~SigpipeHeld() {
        if (!wasPending_) {
            const timespec none{0, 0};
            while (sigtimedwait(&set_, nullptr, &none) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t set_{};
    sigset_t old_{};
    bool wasPending_ = false;
};

// The character devices that are written directly: the null device and
// terminals.  Anything else there (memory, disks, ports) is never written.
bool WritableDevice(dev_t rdev) {
    const unsigned major = ::major(rdev);
    const unsigned minor = ::minor(rdev);
    if (major == 1) return minor == 3;                 // null
    return major == 4 || major == 5 || (major >= 136 && major <= 143);  // ttys, pts
}

std::string DeviceName(dev_t rdev) {
    return std::to_string(::major(rdev)) + ":" + std::to_string(::minor(rdev));
}

std::string HardLinks(nlink_t links) {
    return "the file has " + std::to_string(links) +
           " names (hard links), which a write would part; keep one name, or use a symbolic "
           "link instead";
}

}  // namespace

OutputFile::OutputFile(const std::optional<std::string>& path) : path_(path) {
    if (!path_) {
        name_ = "standard output";
        return;
    }
    name_ = *path_;
    if (path_->empty()) Fail("no file name");
    const std::optional<std::string> target = FollowLinks(*path_);
    if (!target) Fail("its symbolic links form a loop");
    target_ = *target;

    struct stat st {};
    const bool exists = ::lstat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) Fail(std::strerror(errno));
    if (exists) {
        if (S_ISDIR(st.st_mode)) Fail("it is a folder");
        if (S_ISFIFO(st.st_mode)) {
            direct_ = true;
            kind_ = S_IFIFO;
            return;
        }
        if (S_ISCHR(st.st_mode)) {
            if (!WritableDevice(st.st_rdev))
                Fail("it is a device (" + DeviceName(st.st_rdev) +
                     "), which is never written; choose a file");
            direct_ = true;
            kind_ = S_IFCHR;
            return;
        }
        if (S_ISBLK(st.st_mode)) Fail("it is a disk (a block device), which is never written");
        if (!S_ISREG(st.st_mode)) Fail("it is a socket or another thing that is not a file");
        if (st.st_nlink > 1) Fail(HardLinks(st.st_nlink));
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
            Fail(std::strerror(errno));
    }
    RemoveStaleTemporaries(target_);
    fd_ = CreateTemporaryBeside(target_, temporary_);
    if (fd_ < 0) Fail(std::strerror(errno));
}

OutputFile::~OutputFile() {
    RemoveTemporary();
}

void OutputFile::RemoveTemporary() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool OutputFile::IsTerminal() const {
    return !path_ && ::isatty(STDOUT_FILENO) == 1;
}

void OutputFile::Fail(const std::string& reason) const {
    throw EOutputFileError("Unable to write to " + name_ + ": " + reason);
}

void OutputFile::Commit(const std::function<bool()>& stop) {
    if (committed_) return;
    committed_ = true;
    if (!path_) {
        SigpipeHeld held;
        std::fflush(stdout);
        const int error = WritePolled(STDOUT_FILENO, bytes_, stop);
        if (error == ECANCELED) Fail("nothing read the rest before the command was ended");
        if (error != 0) Fail(std::strerror(error));
        return;
    }
    if (direct_) {
        CommitDirect(stop);
        return;
    }
    CommitReplace();
}

void OutputFile::CommitDirect(const std::function<bool()>& stop) {
    SigpipeHeld held;
    // Non-blocking: a FIFO without reader fails at once (ENXIO) instead of
    // waiting for one; the writes then wait in poll(), where stop is heard.
    const auto giveUp = std::chrono::steady_clock::now() + kReaderGrace;
    int fd = -1;
    for (;;) {
        fd = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO) break;
        if (std::chrono::steady_clock::now() >= giveUp || (stop && stop()))
            Fail("no reader: nothing has this named pipe (FIFO) open for reading; start the "
                 "program that reads it first");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd < 0) Fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_mode & S_IFMT) != kind_) {
        ::close(fd);
        Fail("it changed from a named pipe or device to something else while the command ran");
    }
    const int error = WritePolled(fd, bytes_, stop);
    ::close(fd);
    if (error == ECANCELED) Fail("nothing read the rest before the command was ended");
    if (error != 0) Fail(std::strerror(error));
}

void OutputFile::CommitReplace() {
    const auto fail = [this](const std::string& reason) {
        RemoveTemporary();
        Fail(reason);
    };
    if (int error = WriteAll(fd_, bytes_); error != 0 || ::fsync(fd_) != 0)
        fail(std::strerror(error != 0 ? error : errno));
    // The file as it is now: it may have changed during the run.
    struct stat old {};
    if (::lstat(target_.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode))
            fail("it is no longer a regular file; it was left as it is");
        if (old.st_nlink > 1) fail(HardLinks(old.st_nlink));
        if (::fchmod(fd_, old.st_mode & 07777) != 0) fail(std::strerror(errno));
        // Only root can give the file back to its owner; others own what they write.
        if (::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0) &&
            ::fchown(fd_, old.st_uid, old.st_gid) != 0)
            fail(std::strerror(errno));
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0)
        fail(std::strerror(errno));
    temporary_.clear();
    // The new name itself on disk too; a folder that refuses this loses nothing.
    const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}
