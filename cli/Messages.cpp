// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Messages.h"

#include <cstdio>

void PrintMessage(const std::string& text) {
    std::string line = "patchscribe-cli: ";
    line.reserve(line.size() + text.size() + 1);
    // Each CR or LF becomes a blank and trailing blanks are trimmed, so "failed\n" prints as
    // "patchscribe-cli: failed".
    for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
