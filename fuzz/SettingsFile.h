// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file a fuzz target hands its input to: one per process, in
// /dev/shm where there is one (else /tmp), removed when the process ends.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzfile {

// "<dir>/patchscribe-fuzz-<tag>-<pid>.INI", made at the first call; a
// target names one tag only.
inline const std::string& SettingsPath(const char* tag) {
    static const std::string path = [tag] {
        struct stat st {};
        const std::string dir = stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp";
        return dir + "/patchscribe-fuzz-" + tag + "-" + std::to_string(getpid()) + ".INI";
    }();
    static const bool removeAtExit = [] {
        std::atexit([] { unlink(path.c_str()); });
        return true;
    }();
    (void)removeAtExit;
    return path;
}

// The bytes as the whole file; a file that cannot be written ends the run.
inline void WriteWhole(const std::string& path, const void* bytes, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(bytes, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace fuzzfile
