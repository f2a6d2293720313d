// SPDX-License-Identifier: GPL-3.0-or-later
// A small file system of its own (tmpfs) mounted on a folder made for the
// test, filled up to the last byte: a full disk that is nobody else's.
// Needs the right to mount (root, or a user namespace); without it
// Mounted() is false and a test skips.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

class SmallDisk {
public:
    // folder: an empty folder of the test's own.
    explicit SmallDisk(std::string folder) : folder_(std::move(folder)) {
        ::mkdir(folder_.c_str(), 0755);
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=256k,mode=0755") == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Folder() const { return folder_; }

    // Takes every free byte with a file of its own.
    void Fill() {
        const int fd = ::open((folder_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }

private:
    std::string folder_;
    bool mounted_ = false;
};
