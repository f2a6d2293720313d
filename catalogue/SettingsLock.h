// SPDX-License-Identifier: GPL-3.0-or-later
// The lock by which writers of one settings file take turns: an advisory
// lock (flock) on a lock file beside it, ".NAME.lock", which is created
// when missing and never removed.  Every process and every IniFile object
// that changes the file takes it for the whole read-change-write.
#pragma once

#include <chrono>
#include <memory>
#include <string>

// How long a writer waits for the lock before it gives up and says so.
constexpr std::chrono::milliseconds kSettingsLockWait{5000};

class SettingsLock {
public:
    // Takes the lock of `file` (the file a write replaces, links followed),
    // waiting at most `wait`.  Throws EIniFileError "Unable to write to
    // REPORT: reason" when the lock file cannot be opened or another writer
    // holds the lock all that time.
    SettingsLock(const std::string& file, const std::string& reportPath,
                 std::chrono::milliseconds wait = kSettingsLockWait);
    ~SettingsLock();  // releases it
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    // The lock file of `file`.
    static std::string LockPathOf(const std::string& file);

private:
    int fd_ = -1;
};
