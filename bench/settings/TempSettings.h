// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file a benchmark writes: patchscribe.INI in a folder of its
// own under /tmp, both removed at the end.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

class TempSettingsFile {
public:
    TempSettingsFile() {
        char dir[] = "/tmp/patchscribe-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            std::perror("Unable to make a folder in /tmp");
            std::exit(1);
        }
        dir_ = dir;
        path_ = dir_ + "/patchscribe.INI";
    }
    ~TempSettingsFile() {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    TempSettingsFile(const TempSettingsFile&) = delete;
    TempSettingsFile& operator=(const TempSettingsFile&) = delete;

    const std::string& Path() const { return path_; }
    // The text as the whole file.
    void Write(const std::string& text) const {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    }

private:
    std::string dir_, path_;
};
