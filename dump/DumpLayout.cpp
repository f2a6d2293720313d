// SPDX-License-Identifier: GPL-3.0-or-later
#include "dump/DumpLayout.h"

#include <algorithm>

// Only a closing F7 is kept out of the available bytes. For a 10-byte block ending in F7,
// available is 9.
std::vector<uint8_t> BlockData(const std::vector<uint8_t>& block, const TDumpLayout& layout) {
    // Without a size the data run up to the byte before a closing F7.
    const int64_t available = static_cast<int64_t>(block.size()) -
                              (!block.empty() && block.back() == 0xF7 ? 1 : 0);
    // Clamping means a dataStart past the data yields an empty span, not a read outside the block.
    // Example: dataStart 6 with available 9 gives first 6.
    const int64_t first = std::clamp<int64_t>(layout.dataStart, 0, available);
    // A sized span is clamped to the whole block, not to available. With dataStart 6 and dataSize
    // 100 on a 10-byte block, end becomes 10. With dataSize 0 it stops at 9, before the F7.
    const int64_t end =
        layout.dataSize > 0 ? std::clamp<int64_t>(int64_t{layout.dataStart} + layout.dataSize,
                                                  first, static_cast<int64_t>(block.size()))
                            : available;
    // Taking the larger of first and end keeps the range from running backwards when it reaches
    // Unpack.
    return Unpack(layout.packing, block.data() + first, block.data() + std::max(first, end));
}

std::string CutName(const std::vector<uint8_t>& data, int64_t pos, int32_t size,
                    TNameCharset charset) {
    std::string name;
    // A negative pos starts the cut at 0. The end still comes from pos + size, so the name gets
    // fewer bytes.
    const int64_t first = std::max<int64_t>(pos, 0);
    const int64_t end = std::min<int64_t>(pos + size, static_cast<int64_t>(data.size()));
    for (int64_t i = first; i < end; ++i) {
        const uint8_t c = CharsetToAscii(charset, data[static_cast<size_t>(i)]);
        // Dropped bytes leave no gap in the name. This includes the 0 that a charset gives for a
        // code it lacks.
        if (KeepsInName(c)) name.push_back(static_cast<char>(c));
    }
    return name;
}

TBlockNames CutBlockNames(const std::vector<uint8_t>& block, const TDumpLayout& layout) {
    TBlockNames result;
    result.check = CheckReplyCheckByte(block);
    const std::vector<uint8_t> data = BlockData(block, layout);
    const int64_t size = static_cast<int64_t>(data.size());
    for (int32_t k = 0; k < layout.namesPerBlock; ++k) {
        const int64_t record = int64_t{k} * layout.nameStride;
        const int64_t pos = record + layout.nameStartPos;
        TDumpName name;
        name.name = CutName(data, pos, layout.nameSize, layout.charset);
        // Any name whose field runs past the unpacked data sets this flag. The flag only records
        // it: the loop still emits all namesPerBlock entries.
        if (layout.nameSize > 0 && pos + layout.nameSize > size) result.cutShort = true;
        if (layout.catPos >= 0) {
            const int64_t at = record + layout.catPos;
            // A category byte past the data reads as 0. The optional is set whenever the layout
            // has a catPos.
            name.category = at < size ? static_cast<int8_t>(data[static_cast<size_t>(at)]) : 0;
        }
        result.names.push_back(std::move(name));
    }
    return result;
}
