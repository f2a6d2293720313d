// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysex/SysExDump.h"

#include <cctype>
#include <cstdio>

bool IsNameByte(uint8_t b) {
    // 0x20 to 0x7D: 0x7E, 0x7F and every byte with the top bit set end a run.
    return b > 31 && b < 126;
}

std::vector<PrintableRun> PrintableRuns(const std::vector<uint8_t>& block, size_t minLength) {
    std::vector<PrintableRun> runs;
    size_t i = 0;
    // Each pass skips one non-name byte or takes a whole maximal run, so two runs never touch.
    while (i < block.size()) {
        if (!IsNameByte(block[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        bool alnum = false;
        while (i < block.size() && IsNameByte(block[i])) {
            alnum = alnum || std::isalnum(block[i]) != 0;
            ++i;
        }
        // A run is dropped, not shortened, when it lacks a letter or digit or is shorter than
        // minLength; with the default 3, "A1" is not kept.
        if (alnum && i - start >= minLength)
            runs.push_back({start, i - start,
                            std::string(block.begin() + static_cast<std::ptrdiff_t>(start),
                                        block.begin() + static_cast<std::ptrdiff_t>(i))});
    }
    return runs;
}

std::vector<std::string> HexDumpLines(const std::vector<uint8_t>& block) {
    constexpr size_t kPerLine = 16;
    // Only bytes inside kept runs show as text, so a printable byte in a dropped run still shows
    // as '.'.
    std::vector<bool> inRun(block.size(), false);
    for (const PrintableRun& r : PrintableRuns(block))
        for (size_t k = r.start; k < r.start + r.length; ++k) inRun[k] = true;

    std::vector<std::string> lines;
    // An empty block gives no lines.
    for (size_t at = 0; at < block.size(); at += kPerLine) {
        char offset[32];
        // Decimal offset, right-aligned in four columns: the second line begins "  16  ".
        std::snprintf(offset, sizeof offset, "%4zu  ", at);
        std::string line = offset;
        std::string ascii;
        for (size_t k = 0; k < kPerLine; ++k) {
            // An extra blank after the eighth byte splits the bytes into two groups of eight.
            if (k == 8) line += ' ';
            if (at + k < block.size()) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X ", block[at + k]);
                line += hex;
                ascii += inRun[at + k] ? static_cast<char>(block[at + k]) : '.';
            } else {
                // Each missing byte of the last line takes three blanks, the width of "XX ", so
                // the ASCII bar lines up.
                line += "   ";
            }
        }
        line += " |" + ascii + "|";
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string DescribeRun(const PrintableRun& run) {
    return "at " + std::to_string(run.start) + ", " + std::to_string(run.length) + " bytes: \"" +
           run.text + "\"";
}
