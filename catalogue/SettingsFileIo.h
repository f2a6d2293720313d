// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file on disk: reading it whole without ever blocking, and
// replacing it safely.  Only a regular file is ever read or replaced; a path
// that leads to a device, a named pipe, a folder or a socket is refused.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <stdexcept>
#include <string>

// "Unable to read %s: reason" and "Unable to write to %s[: reason]".
class EIniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No settings file is anywhere near this size (a full table of 1000 models
// is well under 1 MiB); a larger file is refused rather than read.
constexpr size_t kMaxSettingsFileSize = size_t{64} << 20;

// What identifies one version of a file on disk.
struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static FileId Of(const struct stat& st);
    bool operator==(const FileId& o) const;
};

// Reads the whole file at path into text; false when there is no file there
// (a symbolic link that leads nowhere counts as no file).  Never blocks on a
// named pipe or a device and never opens one: anything but a regular file is
// refused, as is a file above kMaxSettingsFileSize.  Throws EIniFileError
// "Unable to read PATH: reason".
bool ReadSettingsText(const std::string& path, std::string& text, FileId& id);

// The file a write to path replaces: path itself, or where its chain of
// symbolic links ends (also when that file does not exist yet, so the link
// stays a link and the file it names is created).  Throws EIniFileError
// "Unable to write to PATH: reason" for a loop of links.
std::string WriteTargetOf(const std::string& path);

// Checks that `file` (a write target) may be replaced: missing, or a regular
// file with no other hard link.  Fills `st` and says whether the file exists.
// Throws EIniFileError "Unable to write to REPORT: reason" otherwise.
bool CheckReplaceable(const std::string& file, const std::string& reportPath, struct stat& st);

// Replaces `file` by one holding `text`: a temporary file in the same
// folder, flushed, given the old file's permissions (and owner, for root),
// renamed over it.  Removes the temporary files that earlier writers to the
// same file left when they were killed.  `old` is the old file's state, or
// null when it does not exist.  Throws EIniFileError "Unable to write to
// REPORT".
void ReplaceSettingsFile(const std::string& file, const std::string& text, const struct stat* old,
                         const std::string& reportPath);

// The folder part of a path ("." when there is none).
std::string DirName(const std::string& path);
// The path made absolute against the current folder (not resolved further).
std::string AbsolutePath(const std::string& path);
