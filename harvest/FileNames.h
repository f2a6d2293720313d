// SPDX-License-Identifier: GPL-3.0-or-later
// The names in a dump file on disk, with no instrument attached: what
// `patchscribe-cli names` lists and what the window shows when it opens a
// dump file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Synth.h"
#include "harvest/PatchRecord.h"

struct TFileNames {
    std::vector<TPatchRecord> records;  // in file order, numbered as a run numbers them
    // The model the records belong to: the one given, or one made for the
    // dump form found (its Name the form, voices counted from 1).
    TSynth model;
    std::string form;  // the dump forms found ("DX7 32-voice bank"); empty with a model
    std::vector<std::string> warnings;  // names listed all the same (a wrong check byte)
    std::vector<std::string> errors;    // names that got no record (a category index)
    std::string reason;                 // no names at all: why, for the user
};

// The names in a file's bytes.  With a model, its layout is applied to the
// file's SysEx messages (see RecordsFromBlocks); without one, the dump forms
// that are known without a model are looked for (see dump/KnownDumps.h).
// category: the Category option.  Throws EDumpModelError or
// EReplyPrefixError for a model whose keys cannot be read.
TFileNames NamesInFile(const std::vector<uint8_t>& bytes, const TSynth* model, bool category,
                       const std::vector<std::string>& categoryNames);

// The bytes of the file at path, at most maxBytes of them.  Throws
// std::runtime_error "Unable to read PATH: REASON" (also for a larger file).
std::vector<uint8_t> ReadDumpFile(const std::string& path, size_t maxBytes = size_t{64} << 20);
