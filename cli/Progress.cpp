// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "cli/Messages.h"

Progress::Progress(bool quiet) : shown_(!quiet && isatty(STDERR_FILENO) == 1) {}

void Progress::Patch(int position, int total, const std::string* line) {
    if (!shown_) return;
    std::string text = "[" + std::to_string(position) + "/" + std::to_string(total) + "]";
    if (line) text += " " + *line;
    // Control characters of a name would move the cursor: shown as '?'.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    // A line longer than the terminal would wrap, and \r goes back to the
    // start of the last row only.
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
        text.size() >= size.ws_col)
        text.resize(size.ws_col - 1u);
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    lineOpen_ = true;
}

void Progress::Message(const std::string& text) {
    EndLine();
    PrintMessage(text);
}

void Progress::EndLine() {
    if (!lineOpen_) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    lineOpen_ = false;
}
