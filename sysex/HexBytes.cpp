// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysex/HexBytes.h"

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Digits pair up across blanks, so "0 0 2 0" and "00 20" both give 00 20; any other character, a
// tab included, fails the whole text.
std::optional<std::vector<uint8_t>> HexTextBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ') continue;
        const int d = HexDigitValue(c);
        if (d < 0) return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    // A digit still waiting for its partner means an odd count; text of only blanks gives no byte
    // and also fails.
    if (high >= 0 || bytes.empty()) return std::nullopt;
    return bytes;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        // High nibble, then low: 2A gives '2' then 'A'.
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}
