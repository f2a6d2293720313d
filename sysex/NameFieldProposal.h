// SPDX-License-Identifier: GPL-3.0-or-later
// Where the name probably lies in the blocks an instrument sent for one
// request: the values of NameStartPos, NameSize, NumSysexBlocks and
// NameSyxBlk that would cut it out.
#pragma once

#include <cstdint>
#include <vector>

#include "sysex/SysExDump.h"

struct NameFieldProposal {
    bool found = false;        // false: no block holds a printable run
    int32_t nameStartPos = 0;  // offset from the block's F0
    int32_t nameSize = 0;
    int32_t numSysexBlocks = 0;  // the blocks that came back
    int32_t nameSyxBlk = 0;      // from 1
    PrintableRun run;            // the run proposed as the name
};

// The block's printable runs with its check byte (see CheckByte.h) left out.
std::vector<PrintableRun> NameRuns(const std::vector<uint8_t>& block);

// The proposed name is the printable run with the most letters and digits
// (ties: the longer, then the earlier), from its first letter or digit on.  A run never takes in the reply's
// check byte (see CheckByte.h) nor the framing bytes.  numSysexBlocks is
// the number of blocks even when no name is found.
NameFieldProposal ProposeNameField(const std::vector<std::vector<uint8_t>>& blocks);
