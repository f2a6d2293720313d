// SPDX-License-Identifier: GPL-3.0-or-later
// Where the names probably lie in a bank dump block: the distance at which
// printable runs repeat (NameStride), the first name's offset, how many
// names and how long each; for a person writing a dump model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dump/DumpLayout.h"

struct TDumpProposal {
    TDumpLayout layout;               // namesPerBlock, nameStride, dataStart, dataSize, name field
    std::vector<std::string> names;   // the names the layout cuts, in order
};

// The proposal for one block, or nothing when fewer than two names repeat at
// one stride.  The data are taken to begin after the header that the
// block's check-byte rule knows (Yamaha bulk, Roland), else at its F0; only
// unpacked ASCII names are found.  In a block of long printable stretches
// (text) the search stops after some millions of bytes looked at and proposes
// the best it found so far.
std::optional<TDumpProposal> ProposeDumpLayout(const std::vector<uint8_t>& block);
