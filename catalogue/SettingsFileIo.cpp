// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/SettingsFileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "files/FileTarget.h"
#include "files/TempFiles.h"

namespace {

// Turns a file type that is not regular into the words of the error message, so the message says
// what the path really is; any type not tested here, such as a symbolic link seen through lstat,
// falls to the last wording.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISSOCK(mode)) return "a socket";
    return "something other than a file";
}

// Why a path whose stat is st cannot be the settings file.
std::string NotAFileReason(const std::string& path, const struct stat& st) {
    // The kind comes from st, which may describe the end of a link chain, while lstat tells
    // whether the path itself is a link, so the message can name where it leads. When realpath
    // fails, the plain wording is used instead.
    const std::string kind = KindOf(st.st_mode);
    struct stat lst {};
    if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            const std::string target = real;
            std::free(real);
            return "it leads to " + target + ", " + kind + ", not a regular file";
        }
    }
    return "it is " + kind + ", not a regular file";
}

// These give the exact texts the header promises for EIniFileError, with and without a reason.
[[noreturn]] void ThrowRead(const std::string& path, const std::string& reason) {
    throw EIniFileError("Unable to read " + path + ": " + reason);
}

[[noreturn]] void ThrowWrite(const std::string& path) {
    throw EIniFileError("Unable to write to " + path);
}

[[noreturn]] void ThrowWrite(const std::string& path, const std::string& reason) {
    throw EIniFileError("Unable to write to " + path + ": " + reason);
}

// The shift turns the byte limit into MiB: 64 << 20 shifted right by 20 is 64, so the text reads
// "larger than 64 MiB".
std::string TooLarge() {
    return "it is larger than " + std::to_string(kMaxSettingsFileSize >> 20) +
           " MiB, far more than any settings file";
}

// A write may accept fewer bytes than asked, so the loop resumes at done until the whole text is
// out. EINTR is retried, and any other error gives false. Empty text writes nothing and gives
// true.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

// A stat result means the file was there, so exists is set; a default FileId stands for no file.
FileId FileId::Of(const struct stat& st) {
    FileId id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
}

// Two missing files are equal whatever the other fields hold. Otherwise the device and inode must
// match, along with the size and both times to the nanosecond; ctime also moves when a write
// resets mtime.
bool FileId::operator==(const FileId& o) const {
    if (exists != o.exists) return false;
    if (!exists) return true;
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
}

std::string DirName(const std::string& path) {
    return FolderOf(path);
}

// A relative path gets the current folder in front, so "a.INI" in /home/u becomes "/home/u/a.INI".
// getcwd fails with ERANGE when the buffer is short, so the buffer doubles from 4096; any other
// failure returns the path unchanged and still relative.
std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> buf(4096);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return path;
        buf.resize(buf.size() * 2);
    }
    std::string cwd = buf.data();
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    return cwd + path;
}

bool ReadSettingsText(const std::string& path, std::string& text, FileId& id) {
    for (int attempt = 0;; ++attempt) {
        // Look before opening: opening a device or a named pipe may block or
        // act on the device.
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return false;
            ThrowRead(path, std::strerror(errno));
        }
        if (!S_ISREG(st.st_mode)) ThrowRead(path, NotAFileReason(path, st));
        if (static_cast<size_t>(st.st_size) > kMaxSettingsFileSize) ThrowRead(path, TooLarge());

        // O_NONBLOCK: should the path be swapped for a pipe meanwhile, the
        // open does not wait for a writer; fstat then refuses it.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) return false;
            ThrowRead(path, std::strerror(errno));
        }
        struct stat before {};
        if (fstat(fd, &before) != 0) {
            const int err = errno;
            close(fd);
            ThrowRead(path, std::strerror(err));
        }
        if (!S_ISREG(before.st_mode)) {
            close(fd);
            ThrowRead(path, NotAFileReason(path, before));
        }
        // Read straight into the text, at most one byte past the limit.
        size_t used = 0;
        // The slack of 4096 bytes lets a file that grew a little be read without a resize, and the
        // read still reaches end of file: a 1000-byte file gets a 5096-byte buffer. Files above
        // the limit start from the limit instead.
        text.resize(std::min(static_cast<size_t>(before.st_size), kMaxSettingsFileSize) + 4096);
        int err = 0;
        for (;;) {
            // When the buffer is full it doubles, but never past limit + 1. Filling that last byte
            // makes used exceed the limit, which ends the loop and is reported as too large.
            if (used == text.size()) {
                if (used > kMaxSettingsFileSize) break;
                text.resize(std::min(text.size() * 2, kMaxSettingsFileSize + 1));
            }
            const ssize_t got = read(fd, text.data() + used, text.size() - used);
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            used += static_cast<size_t>(got);
        }
        // after is taken from the same descriptor once reading ends, so it describes the file that
        // was read, not whatever the path names now.
        struct stat after {};
        if (err == 0 && fstat(fd, &after) != 0) err = errno;
        close(fd);
        if (err != 0) ThrowRead(path, std::strerror(err));
        if (used > kMaxSettingsFileSize) ThrowRead(path, TooLarge());
        text.resize(used);
        // id comes from after, so the caller holds the state that matches the text it got.
        id = FileId::Of(after);
        // A file that changed while being read is read again.
        if ((FileId::Of(before) == id && static_cast<off_t>(used) == after.st_size) ||
            attempt >= 5)
            return true;
    }
}

// When FollowLinks finds no end to the chain, the message gives the ELOOP text as its reason.
std::string WriteTargetOf(const std::string& path) {
    const std::optional<std::string> file = FollowLinks(path);
    if (!file) ThrowWrite(path, std::strerror(ELOOP));
    return *file;
}

// lstat looks at the target itself, so a link at this point is refused as not a regular file. Only
// ENOENT counts as missing; any other failure throws with no reason. A second hard link would keep
// the old contents, because the rename gives this name a new inode.
bool CheckReplaceable(const std::string& file, const std::string& reportPath, struct stat& st) {
    if (lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        ThrowWrite(reportPath);
    }
    if (!S_ISREG(st.st_mode)) ThrowWrite(reportPath, NotAFileReason(reportPath, st));
    if (st.st_nlink > 1)
        ThrowWrite(reportPath, "the file has " + std::to_string(st.st_nlink) +
                                   " names (hard links), which a write would part; keep one "
                                   "name, or use a symbolic link instead");
    return true;
}

void ReplaceSettingsFile(const std::string& file, const std::string& text, const struct stat* old,
                         const std::string& reportPath) {
    RemoveStaleTemporaries(file);
    const std::string dir = DirName(file);
    std::string tmp;
    const int fd = CreateTemporaryBeside(file, tmp);
    if (fd < 0) ThrowWrite(reportPath);

    // Data is flushed, and mode and owner are set, before the rename, so the name never shows
    // partial text or the temporary's permissions. The 07777 mask keeps the setuid, setgid and
    // sticky bits. The chown is skipped when the old owner and group are both 0.
    bool ok = WriteAll(fd, text) && fsync(fd) == 0;
    if (ok && old != nullptr) {
        ok = fchmod(fd, old->st_mode & 07777) == 0;
        // Only root can give the file back to another owner.
        if (ok && geteuid() == 0 && (old->st_uid != 0 || old->st_gid != 0))
            ok = fchown(fd, old->st_uid, old->st_gid) == 0;
    }
    // A failed close counts as a failed write, since some file systems report write errors only at
    // close.
    if (close(fd) != 0) ok = false;
    // The last look before the rename: only a regular file is ever replaced.
    struct stat now {};
    // If something other than a regular file now sits at the name, the temporary is removed and
    // the reason is given. If lstat finds nothing, the rename goes ahead and creates the file.
    if (ok && lstat(file.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
        unlink(tmp.c_str());
        ThrowWrite(reportPath, NotAFileReason(reportPath, now));
    }
    // The rename is within one folder, so readers see either the old file or the new one whole.
    if (ok) ok = rename(tmp.c_str(), file.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        ThrowWrite(reportPath);
    }
    // Make the rename itself durable.  The new file is in place whatever the
    // result, so a failure here does not undo the write.
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
}
