// SPDX-License-Identifier: GPL-3.0-or-later
#include "dump/NameCharset.h"

#include <cstring>

#include "dump/KeyWord.h"

namespace {

// The Roland D-50 name characters, code 0 first.
constexpr char kRolandD50[] =
    " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890-";
// This guarantees every code below 64 indexes a real character, never the terminator.
static_assert(sizeof kRolandD50 - 1 == 64);

}  // namespace

const char* NameCharsetKey(TNameCharset charset) {
    return charset == TNameCharset::RolandD50 ? "roland-d50" : "ascii";
}

std::optional<TNameCharset> NameCharsetByKey(const std::string& key) {
    if (SameKeyWord(key, "ascii")) return TNameCharset::Ascii;
    if (SameKeyWord(key, "roland-d50")) return TNameCharset::RolandD50;
    return std::nullopt;
}

std::string NameCharsetKeys() {
    return "ascii|roland-d50";
}

uint8_t CharsetToAscii(TNameCharset charset, uint8_t code) {
    if (charset == TNameCharset::Ascii) return code;
    // Codes 64 and up give 0, which KeepsInName drops, so they vanish from names.
    return code < 64 ? static_cast<uint8_t>(kRolandD50[code]) : 0;
}

uint8_t AsciiToCharset(TNameCharset charset, uint8_t ascii) {
    if (charset == TNameCharset::Ascii) return ascii;
    // The zero guard is needed because strchr would find the terminator and yield code 64.
    // Unlisted characters give 0, which is the blank.
    const char* at = ascii ? std::strchr(kRolandD50, ascii) : nullptr;
    return at ? static_cast<uint8_t>(at - kRolandD50) : 0;
}
