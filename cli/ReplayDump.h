// SPDX-License-Identifier: GPL-3.0-or-later
// The recorded replies of --replay: a .syx file, SysEx messages one after
// the other (F0 ... F7), as a SysEx librarian or amidi saves them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The messages of the file at `path`.  Throws std::runtime_error, naming the
// file and what is wrong with it, for a file that cannot be read, a folder,
// an empty file, a file with no SysEx message in it, or bytes outside the
// messages.
std::vector<std::vector<uint8_t>> ReadReplayDump(const std::string& path);
