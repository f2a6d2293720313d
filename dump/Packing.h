// SPDX-License-Identifier: GPL-3.0-or-later
// How the data bytes of a SysEx dump carry 8-bit data.  MIDI data bytes hold
// seven bits, so instruments spread their memory over more bytes:
// - none:      one data byte per byte (the data is 7-bit already);
// - nibble-lo: each byte as two, its low nibble first, then its high nibble;
// - nibble-hi: each byte as two, its high nibble first;
// - 7in8:      groups of eight: a first byte holding bit 7 of the next seven,
//              bit 0 for the first of them, then those seven with bit 7 clear
//              (the last group may be shorter);
// - word14:    each byte as a 7-bit pair, the low seven bits first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TPacking { None, NibbleLo, NibbleHi, SevenInEight, Word14 };

// The key word of a packing ("nibble-lo"), as a model's Packing key writes it.
const char* PackingKey(TPacking packing);
// The packing a key word names, letter case ignored; nothing if none.
std::optional<TPacking> PackingByKey(const std::string& key);
// "none|nibble-lo|nibble-hi|7in8|word14"
std::string PackingKeys();

// The 8-bit data that the packed bytes carry.  A packed length that does not
// fill its last unit (an odd byte in a nibble or word14 dump) leaves that
// unit out.  With a packing, bits above a data byte's seventh are ignored;
// without one (none), the bytes are the data as they stand.
std::vector<uint8_t> Unpack(TPacking packing, const uint8_t* first, const uint8_t* last);
// The number of data bytes that `packed` packed bytes carry (Unpack's size).
size_t UnpackedSize(TPacking packing, size_t packed);
// The data bytes that carry data (the inverse of Unpack; with none, data
// should hold 7-bit bytes only).
std::vector<uint8_t> Pack(TPacking packing, const std::vector<uint8_t>& data);
