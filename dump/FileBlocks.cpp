// SPDX-License-Identifier: GPL-3.0-or-later
#include "dump/FileBlocks.h"

#include <algorithm>

std::vector<TFileBlock> FileSysExBlocks(const std::vector<uint8_t>& file) {
    std::vector<TFileBlock> blocks;
    auto at = file.begin();
    // A message that another status byte ends is skipped, and the search resumes at that byte. An
    // F0 that cuts a message short therefore starts the next one.
    while ((at = std::find(at, file.end(), uint8_t{0xF0})) != file.end()) {
        // The message runs to the first status byte after its F0.
        const auto end = std::find_if(at + 1, file.end(), [](uint8_t b) { return b >= 0x80; });
        // A final F0 with no status byte after it is dropped, and scanning stops.
        if (end == file.end()) break;
        if (*end == 0xF7)
            blocks.push_back({static_cast<size_t>(at - file.begin()),
                              std::vector<uint8_t>(at, end + 1)});
        at = *end == 0xF7 ? end + 1 : end;
    }
    return blocks;
}
