// SPDX-License-Identifier: GPL-3.0-or-later
// The character sets in which instruments store patch names.
// - ascii:      the bytes are the characters;
// - roland-d50: codes 0 to 63 stand for blank, A-Z, a-z, 1-9, 0 and "-"
//               (the Roland D-50 family); other codes stand for nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class TNameCharset { Ascii, RolandD50 };

// The key word of a charset ("roland-d50"), as a model's NameCharset key writes it.
const char* NameCharsetKey(TNameCharset charset);
// The charset a key word names, letter case ignored; nothing if none.
std::optional<TNameCharset> NameCharsetByKey(const std::string& key);
// "ascii|roland-d50"
std::string NameCharsetKeys();

// The ASCII byte that a stored code stands for; 0 for a code that stands for
// nothing (the name rule drops it).
uint8_t CharsetToAscii(TNameCharset charset, uint8_t code);
// The stored code of an ASCII character; for roland-d50 a character the set
// lacks is stored as the blank.
uint8_t AsciiToCharset(TNameCharset charset, uint8_t ascii);
