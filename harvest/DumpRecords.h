// SPDX-License-Identifier: GPL-3.0-or-later
// The names of bank dump blocks as the records of a run: name k of a block
// is patch firstPatch + k, with its category where the model has one.  Used
// by the dump run and by `patchscribe-cli names`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Synth.h"
#include "dump/DumpLayout.h"
#include "harvest/PatchRecord.h"

struct TDumpRecords {
    std::vector<TPatchRecord> records;
    // Said to the user, the names listed all the same: a wrong check byte, a
    // block that ends before its last name.
    std::vector<std::string> warnings;
    // A name that got no record: its category index is not in the list
    // ("List index out of bounds (%d)").
    std::vector<std::string> errors;
};

// The records of one block's names; blockNumber (from 1) names the block in
// warnings.  category: the Category option, as for a per-patch line.
void AddBlockRecords(const TBlockNames& names, int blockNumber, const TSynth& model,
                     int32_t firstPatch, bool category,
                     const std::vector<std::string>& categoryNames, TDumpRecords& out);

// The records that a model's replies hold, the blocks as an instrument sent
// them (those that do not begin with the model's ReplyPrefix are passed
// over).  A dump model cuts NamesPerBlock names from every block; a
// per-patch model cuts one name from the NameSyxBlk-th block of each
// NumSysexBlocks, from the 1000-byte reply window, as a run does.  Patch
// numbers run from StartPatch.  Throws EDumpModelError or EReplyPrefixError
// for a model whose keys cannot be read.
TDumpRecords RecordsFromBlocks(const std::vector<std::vector<uint8_t>>& blocks,
                               const TSynth& model, bool category,
                               const std::vector<std::string>& categoryNames);

// The warning for a block whose check byte is wrong, or "" when it is right
// or has no known rule.
std::string CheckByteWarning(const CheckByteVerdict& check, int blockNumber);
