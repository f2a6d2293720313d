// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/SettingsLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "catalogue/SettingsFileIo.h"
#include "files/FileTarget.h"

namespace {

// A blocking flock() on a thread of its own, so that the wait can end: the
// kernel wakes a blocked waiter as soon as the lock is free (a writer that
// only polled could miss every gap of a busy one).  When the caller has
// given up, the thread releases the lock it still gets and closes the file.
struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool locked = false;
    bool failed = false;
    bool abandoned = false;
    int error = 0;
};

// 0 once locked; EWOULDBLOCK when the wait passed; another errno otherwise.
int LockWithin(int fd, std::chrono::milliseconds wait) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK) return errno;
    const int own = dup(fd);
    if (own < 0) return errno;
    auto waiter = std::make_shared<Waiter>();
    std::thread([waiter, own] {
        int r;
        do {
            r = flock(own, LOCK_EX);
        } while (r != 0 && errno == EINTR);
        std::lock_guard<std::mutex> held(waiter->mutex);
        if (waiter->abandoned) {
            close(own);  // the last descriptor of a lock given up: released
            return;
        }
        waiter->locked = r == 0;
        waiter->failed = r != 0;
        waiter->error = r != 0 ? errno : 0;
        close(own);  // fd shares the open file, which holds the lock
        waiter->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> held(waiter->mutex);
    if (waiter->done.wait_for(held, wait, [&] { return waiter->locked || waiter->failed; }))
        return waiter->locked ? 0 : waiter->error;
    waiter->abandoned = true;
    return EWOULDBLOCK;
}

}  // namespace

std::string SettingsLock::LockPathOf(const std::string& file) {
    return FolderOf(file) + "/." + BaseNameOf(file) + ".lock";
}

SettingsLock::SettingsLock(const std::string& file, const std::string& reportPath,
                           std::chrono::milliseconds wait) {
    const std::string path = LockPathOf(file);
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    // (A folder that cannot be written fails here, as the write itself would.)
    if (fd_ < 0) throw EIniFileError("Unable to write to " + reportPath);
    if (const int error = LockWithin(fd_, wait); error != 0) {
        close(fd_);
        fd_ = -1;
        throw EIniFileError(
            "Unable to write to " + reportPath + ": " +
            (error == EWOULDBLOCK
                 ? "another program has been changing it for " +
                       std::to_string(wait.count() / 1000) + " seconds (it holds the lock file " +
                       path + "); close the other window or command, or try again"
                 : std::string("its lock file ") + path + ": " + std::strerror(error)));
    }
}

SettingsLock::~SettingsLock() {
    if (fd_ >= 0) close(fd_);
}
