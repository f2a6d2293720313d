// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

// A bare name such as "list.txt" has an empty parent, so the current folder "." is used.
std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// A name for the temporary file that no other writer picks at the same time.
std::string TemporaryName(const std::string& target, unsigned attempt) {
    // Time, process id, a per-process counter and the attempt number are mixed, and the low 32
    // bits become eight hex digits. The dotted name sits in the target's own folder.
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const unsigned long mix = static_cast<unsigned long>(now) ^
                              (static_cast<unsigned long>(getpid()) << 20) ^
                              (counter.fetch_add(1) * 2654435761UL) ^ attempt;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08lx", mix & 0xffffffffUL);
    const std::filesystem::path path(target);
    return (path.parent_path() / ("." + path.filename().string() + "." + suffix)).string();
}

// Loops over partial writes and retries on EINTR. A write of 0 bytes is turned into EIO, so the
// caller has an errno to report.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

OutputFile::OutputFile(const std::optional<std::string>& path) : path_(path) {
    if (!path_) {
        name_ = "standard output";
        return;
    }
    name_ = *path_;
    // Comes after name_ is set, so the message names the path.
    if (path_->empty()) Fail("no file name");
    target_ = *path_;

    struct stat st {};
    // A target that does not exist skips these checks and gets a temporary file in the folder
    // where it will appear.
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) Fail("it is a folder");
        // A device or pipe is not renamed over: no temporary file is made, and Commit opens the
        // target itself.
        if (!S_ISREG(st.st_mode)) {
            direct_ = true;
            return;
        }
        // Replace the file a link names, not the link.
        char real[PATH_MAX];
        // The temporary file is then named from the resolved path, so it lies in the linked file's
        // folder and the rename stays within that folder.
        if (::realpath(target_.c_str(), real) != nullptr) target_ = real;
    }

    // O_EXCL makes a name clash fail with EEXIST, which is retried with a new name up to attempt
    // 101. Any other error throws at once.
    for (unsigned attempt = 0; fd_ < 0; ++attempt) {
        temporary_ = TemporaryName(target_, attempt);
        // 0666 less the umask, as any new file of the user's.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt > 100)) {
            const int error = errno;
            temporary_.clear();
            Fail(std::strerror(error));
        }
    }
    // Copies only the permission bits of an existing target. A new target keeps its creation mode.
    if (::stat(target_.c_str(), &st) == 0) ::fchmod(fd_, st.st_mode & 07777);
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
    throw std::runtime_error("Unable to write to " + name_ + ": " + reason);
}

void OutputFile::Commit() {
    // A second call does nothing, so the bytes are never put in place twice.
    if (committed_) return;
    committed_ = true;
    if (!path_) {
        // Standard output is written and flushed only here. A short fwrite or a failed fflush
        // throws with errno.
        const bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), stdout) == bytes_.size();
        if (std::fflush(stdout) != 0 || !ok) Fail(std::strerror(errno));
        return;
    }
    if (direct_) {
        // Opened without creating or truncating, since the target exists and is no regular file.
        const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) Fail(std::strerror(errno));
        const bool ok = WriteAll(fd, bytes_);
        const int error = errno;
        ::close(fd);
        if (!ok) Fail(std::strerror(error));
        return;
    }
    // The fsync comes before the rename, so the target's name never points at data not yet on
    // disk.
    if (!WriteAll(fd_, bytes_) || ::fsync(fd_) != 0) {
        const int error = errno;
        RemoveTemporary();
        Fail(std::strerror(error));
    }
    const int fd = fd_;
    // fd_ is cleared before the close, so RemoveTemporary cannot close it again if close or rename
    // fails.
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        RemoveTemporary();
        Fail(std::strerror(error));
    }
    // After the rename the temporary name no longer exists. Clearing it keeps the destructor from
    // unlinking that name.
    temporary_.clear();
    // The new name itself on disk too; a folder that refuses this loses nothing.
    const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}
