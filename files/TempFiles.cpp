// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "files/FileTarget.h"

namespace {

// Starts with a dot, so "out/list.txt" gives the prefix ".list.txt.tmp".
std::string TemporaryPrefix(const std::string& file) {
    return "." + BaseNameOf(file) + ".tmp";
}

// The writer's process id of a temporary file name, or 0 when the name is
// not one of ours (the prefix followed by digits, a dot, digits).
pid_t WriterOf(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
    size_t i = prefix.size();
    long long pid = 0;
    const size_t pidStart = i;
    // At most ten digits are read, so pid cannot overflow; an eleventh digit leaves no '.' in
    // place and the name is rejected.
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - pidStart < 10)
        pid = pid * 10 + (name[i++] - '0');
    if (i == pidStart || i >= name.size() || name[i] != '.') return 0;
    const size_t numStart = ++i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    // Digits are needed after the dot up to the end of the name, and the pid must fit a positive
    // 32-bit value.
    if (i == numStart || i != name.size() || pid <= 0 || pid > 0x7FFFFFFF) return 0;
    return static_cast<pid_t>(pid);
}

}  // namespace

int CreateTemporaryBeside(const std::string& file, std::string& name) {
    // The counter is shared by every call in the process, so together with the pid each call tries
    // new names.
    static std::atomic<unsigned> counter{0};
    const std::string stem =
        FolderOf(file) + "/" + TemporaryPrefix(file) + std::to_string(getpid()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem + std::to_string(counter.fetch_add(1));
        // O_EXCL with O_NOFOLLOW makes an existing name, or a link placed there, fail instead of
        // being opened; on EEXIST the next number is tried, up to 100 times.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    // The open's errno is kept for the caller, and name is cleared so that no one unlinks a file
    // this call did not create.
    const int error = errno;
    name.clear();
    errno = error;
    return -1;
}

int RemoveStaleTemporaries(const std::string& file) {
    const std::string dir = FolderOf(file);
    const std::string prefix = TemporaryPrefix(file);
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be read removes nothing and reports nothing; CreateTemporaryBeside then
    // reports the real failure.
    if (d == nullptr) return 0;
    std::vector<std::string> stale;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        const pid_t pid = WriterOf(name, prefix);
        // This process's own temporaries are skipped, since it may still be using them.
        if (pid == 0 || pid == getpid()) continue;
        // A process that exists (EPERM: someone else's) may still be writing.
        if (kill(pid, 0) != 0 && errno == ESRCH) stale.push_back(name);
    }
    closedir(d);
    int removed = 0;
    // Names are collected first and unlinked only after closedir, so the folder is not changed
    // while it is being read.
    for (const std::string& name : stale)
        if (unlink((dir + "/" + name).c_str()) == 0) ++removed;
    return removed;
}
