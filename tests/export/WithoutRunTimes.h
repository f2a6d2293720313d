// SPDX-License-Identifier: GPL-3.0-or-later
// A saved names file compared without the moment its banks were read.
#pragma once

#include <string>

// The text without its comment lines that hold the time of a bank's run
// ("      <!-- BANK: read on WHEN -->").
inline std::string WithoutRunTimes(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (line.rfind("      <!-- ", 0) != 0 || line.find(": read on ") == std::string::npos)
            out += line;
        at = end;
    }
    return out;
}
