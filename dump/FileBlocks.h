// SPDX-License-Identifier: GPL-3.0-or-later
// The SysEx messages that a dump file on disk holds.  Files that people keep
// are not always clean: bytes between messages, or a message cut short by
// the next F0, are passed over rather than refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TFileBlock {
    size_t offset = 0;           // of the F0 in the file
    std::vector<uint8_t> bytes;  // F0 ... F7
};

// Every whole message, F0 to the next F7, in file order.  A message that a
// status byte other than F7 ends (another F0, a short message) is left out.
std::vector<TFileBlock> FileSysExBlocks(const std::vector<uint8_t>& file);
