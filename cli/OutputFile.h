// SPDX-License-Identifier: GPL-3.0-or-later
// Where a command's output goes: standard output, or a file that is replaced
// as a whole or not at all.
//
// For a file, the constructor creates a temporary file in the target's own
// folder at once, so that a folder that cannot be written fails before a long
// run.  Write() only collects bytes.  Commit() writes them to the temporary
// file, flushes it to disk and renames it over the target (an existing
// target's permission bits are kept; a symbolic link is followed to the file
// it names).  Without Commit() - a run that failed, an exception, an early
// return - the destructor removes the temporary file and the target stays as
// it was, byte for byte; a target that did not exist is not created.
// An existing target that is no regular file (/dev/null, a named pipe) is
// opened and written by Commit() directly.  Standard output, too, gets the
// bytes only at Commit().
//
// Main thread only; nothing here is async-signal-safe.  A process that ends
// without running the destructor (_exit, SIGKILL) leaves the temporary file,
// named ".<target name>.<random>", beside the target.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class OutputFile {
public:
    // path: the target; none means standard output.  Throws
    // std::runtime_error "Unable to write to <path>: <reason>".
    explicit OutputFile(const std::optional<std::string>& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The target as messages name it: the path, or "standard output".
    const std::string& Name() const { return name_; }
    bool IsStandardOutput() const { return !path_; }
    // Standard output goes to a terminal.
    bool IsTerminal() const;

    void Write(std::string_view bytes) { bytes_.append(bytes); }
    // Puts the bytes written so far in place.  Once only.  Throws
    // std::runtime_error "Unable to write to <name>: <reason>"; the target
    // then stays as it was (standard output may have part of the bytes).
    void Commit();
    bool Committed() const { return committed_; }

private:
    void Fail(const std::string& reason) const;
    void RemoveTemporary();

    std::optional<std::string> path_;  // as given
    std::string name_;
    std::string target_;     // the file that is replaced (a link followed)
    std::string temporary_;  // empty when writing directly
    int fd_ = -1;            // the temporary file
    bool direct_ = false;    // target exists and is no regular file
    bool committed_ = false;
    std::string bytes_;
};
