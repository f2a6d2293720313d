// SPDX-License-Identifier: GPL-3.0-or-later
// The dump forms that are recognised in a file without being told the
// instrument: the Yamaha DX7 family's
// - 32-voice bank: F0 43 0n 09 20 00, 4,096 data bytes (32 voices of 128
//   bytes, the name at bytes 118 to 127 of each), check byte, F7; found
//   wherever it starts in a file (DX7II and DX7s files hold other messages
//   before it);
// - the same 4,096 bytes without header (a file of exactly that size);
// - single voice: F0 43 0n 00 01 1B, 155 data bytes (the name at data bytes
//   145 to 154), check byte, F7.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dump/DumpLayout.h"

struct TKnownDump {
    std::string form;   // "DX7 32-voice bank"
    size_t offset = 0;  // where it begins in the file
    TBlockNames names;
};

struct TKnownDumpScan {
    std::vector<TKnownDump> dumps;  // in file order
    std::string reason;             // when there are none: why, for the user
};

TDumpLayout Dx7BankLayout();
TDumpLayout Dx7VoiceLayout();

// Every known dump in the file's bytes.
TKnownDumpScan FindKnownDumps(const std::vector<uint8_t>& file);
