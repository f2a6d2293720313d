// SPDX-License-Identifier: GPL-3.0-or-later
// How a SysEx block reads to a person writing a model: a hex dump whose
// offsets count from the block's F0 (as NameStartPos counts), an ASCII
// column, and the runs of bytes that a name line would keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A stretch of bytes that could be a name: every byte is one the name line
// keeps (0x20 blank to 0x7D "}"), and at least one is a letter or a digit.
struct PrintableRun {
    size_t start = 0;  // offset from the block's F0
    size_t length = 0;
    std::string text;  // the bytes themselves

    bool operator==(const PrintableRun&) const = default;
};

// True for the bytes a name line keeps: 0x20 to 0x7D.
bool IsNameByte(uint8_t b);

// The runs of at least minLength name bytes in the block, in order.
std::vector<PrintableRun> PrintableRuns(const std::vector<uint8_t>& block, size_t minLength = 3);

// The block as dump lines of 16 bytes:
//   "   0  F0 41 10 6A 12 03 00 00  00 4A 56 20 50 69 61 6E  |.A.j.....JV Pian|"
// The offset is decimal, as the settings file writes NameStartPos.  In the
// ASCII column a byte shows as itself when it lies in a printable run, else
// as ".".  The last line is padded so that the columns stay aligned.
std::vector<std::string> HexDumpLines(const std::vector<uint8_t>& block);

// One line under the dump per printable run:  at 9, 12 bytes: "JV Piano    "
std::string DescribeRun(const PrintableRun& run);
