// SPDX-License-Identifier: GPL-3.0-or-later
// Where the names lie in one block of a bank dump, and cutting them out.
//
// A block is one SysEx message, F0 to F7.  Its data are the bytes from
// dataStart (counted from the F0) on, dataSize of them or, when dataSize is
// 0, up to the byte before the F7; unpacked by the packing they are the
// instrument's memory.  Name k (from 0) is the nameSize bytes from
// nameStartPos + k * nameStride of that memory, each mapped through the
// charset, then cut by the name rule: only 0x20 (blank) to 0x7D ("}") stay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dump/NameCharset.h"
#include "dump/Packing.h"
#include "sysex/CheckByte.h"

struct TDumpLayout {
    int32_t namesPerBlock = 1;
    int32_t nameStride = 0;
    int32_t dataStart = 0;  // from the block's F0
    int32_t dataSize = 0;   // packed bytes; 0: up to the byte before the F7
    TPacking packing = TPacking::None;
    TNameCharset charset = TNameCharset::Ascii;
    int32_t nameStartPos = 0;  // in the unpacked data
    int32_t nameSize = 0;
    int32_t catPos = -1;  // in the unpacked data, from the name's record (k * nameStride); -1: none

    bool operator==(const TDumpLayout&) const = default;
};

// One name cut from a block.
struct TDumpName {
    std::string name;
    std::optional<int8_t> category;  // when the layout has a category byte (0 past the data)
};

struct TBlockNames {
    std::vector<TDumpName> names;  // namesPerBlock of them (none for a count below 1)
    CheckByteVerdict check;        // the block's check byte, where its rule is known
    // The block ends before the last name's field does: the names past the
    // data are shorter or empty.
    bool cutShort = false;
};

// The block's data bytes, unpacked.  Positions outside the block give nothing.
std::vector<uint8_t> BlockData(const std::vector<uint8_t>& block, const TDumpLayout& layout);

// The name at pos in the unpacked data, mapped and cut by the name rule.
std::string CutName(const std::vector<uint8_t>& data, int64_t pos, int32_t size,
                    TNameCharset charset);

// Every name of the block, and its check byte.
TBlockNames CutBlockNames(const std::vector<uint8_t>& block, const TDumpLayout& layout);

// True for the bytes a name keeps: 0x20 to 0x7D.
inline bool KeepsInName(uint8_t b) {
    return b > 31 && b < 126;
}
