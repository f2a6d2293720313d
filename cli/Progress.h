// SPDX-License-Identifier: GPL-3.0-or-later
// A harvest's progress on stderr: one line, rewritten in place, and only
// when stderr is a terminal (piped, the list is not copied to stderr), and
// not at all with --quiet.  Messages interrupt it cleanly.
#pragma once

#include <string>

class Progress {
public:
    explicit Progress(bool quiet);
    ~Progress() { EndLine(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // "[position/total] line" (the patch's name line, when it has one).
    void Patch(int position, int total, const std::string* line);
    // A message or error, on a line of its own ("patchscribe-cli: TEXT").
    void Message(const std::string& text);
    // Ends the progress line, if one is open.
    void EndLine();

private:
    bool shown_;
    bool lineOpen_ = false;
};
