// SPDX-License-Identifier: GPL-3.0-or-later
// A file that a command or the window writes (a list of names, a file for
// another program, recorded replies): replaced as a whole or not at all.
// The command line's --output and --record and the window's Save As use it
// alike, with one set of rules:
//
// - A regular file is replaced by renaming a new file over it: the
//   constructor creates a temporary file in the target's folder at once
//   (so a folder that cannot be written fails before a long run); Write()
//   only collects bytes; Commit() writes them, flushes them to disk and
//   renames.  Without Commit() (a run that failed, an exception) the target
//   stays as it was, byte for byte, and a new one is not created.  A full
//   disk or any other failure leaves the old file untouched.  An existing
//   file keeps its permission bits, and its owner and group when root
//   writes it.  A file with several names (hard links) is refused: a
//   rename would part them.
// - A symbolic link is followed as the shell's ">" follows it: the file it
//   names is written, also when that file does not exist yet; a loop of
//   links is an error.
// - A named pipe (FIFO), a terminal and the null device are written
//   directly, never replaced; a FIFO that nobody reads is an error ("no
//   reader"), not a wait.  Other devices and sockets are refused.
// - Standard output gets the bytes only at Commit().
//
// Commit() never waits without looking at its stop question: a pipe that
// nobody reads holds it only until stop() says true.  A process killed
// before the rename leaves its temporary file, ".NAME.tmpPID.N" beside the
// target; the next write to the same target removes those of processes that
// are gone.
//
// One thread; nothing here is async-signal-safe.  SIGPIPE is held back
// while Commit() writes, so a reader that goes away is an error, not the
// end of the process.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

// "Unable to write to <name>: <reason>".
class EOutputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutputFile {
public:
    // path: the target; none means standard output.  Throws
    // EOutputFileError for a target that cannot be written.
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
    // Puts the bytes written so far in place.  Once only.  stop is asked
    // every few tenths of a second while the bytes cannot go out (a pipe or
    // FIFO that is full, a FIFO without reader); once it says true, Commit
    // gives up.  Throws EOutputFileError; the target then stays as it was
    // (standard output or a FIFO may have part of the bytes).
    void Commit(const std::function<bool()>& stop = {});
    bool Committed() const { return committed_; }

private:
    [[noreturn]] void Fail(const std::string& reason) const;
    void RemoveTemporary();
    void CommitDirect(const std::function<bool()>& stop);
    void CommitReplace();

    std::optional<std::string> path_;  // as given
    std::string name_;
    std::string target_;     // the file that is written (links followed)
    std::string temporary_;  // empty when writing directly
    int fd_ = -1;            // the temporary file
    bool direct_ = false;    // a FIFO, terminal or null device
    mode_t kind_ = 0;        // the direct target's file type
    bool committed_ = false;
    std::string bytes_;
};
