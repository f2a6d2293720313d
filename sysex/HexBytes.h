// SPDX-License-Identifier: GPL-3.0-or-later
// Short byte strings as hex text and back, strictly: a model's Identity, a
// manufacturer ID, a reply prefix.  (Whole SysEx messages go through
// StrToSysExStream/SysExStreamToStr in Midi.h, which follow the sending rules.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The value of a hex digit (either letter case); -1 for any other character.
int HexDigitValue(char c);

// The bytes of hex text (hex digits, blanks anywhere); nullopt when the text
// holds any other character, an odd number of digits, or no digit at all.
std::optional<std::vector<uint8_t>> HexTextBytes(const std::string& text);

// "00 20 29": two upper-case digits a byte, one blank between bytes.
std::string HexBytes(const std::vector<uint8_t>& bytes);
