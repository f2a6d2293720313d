// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysex/CheckByte.h"

#include <cstdio>

namespace {

// Manufacturer IDs are compared against b[1], and the command byte against the two Roland
// commands, before any check byte is computed.
constexpr uint8_t kRoland = 0x41;
constexpr uint8_t kYamaha = 0x43;
constexpr uint8_t kRolandRequest = 0x11;  // RQ1
constexpr uint8_t kRolandDataSet = 0x12;  // DT1

// A SysEx block needs at least its F0 and F7; both finders check this before reading any other
// byte.
bool Framed(const std::vector<uint8_t>& b) {
    return b.size() >= 2 && b.front() == 0xF0 && b.back() == 0xF7;
}

// F0 41 dev model-ID (00 ... 00 nn) cmd address/data... check F7.
bool FindRoland(const std::vector<uint8_t>& b, CheckByteVerdict& v) {
    if (!Framed(b) || b.size() < 7 || b[1] != kRoland) return false;
    size_t i = 3;  // the model ID: leading 00 bytes, then one non-zero byte
    while (i < b.size() && b[i] == 0x00) ++i;
    // Example: F0 41 10 6A 12 ... has model 6A at offset 3, so the command is at 4 and summing
    // starts at 5; a model ID made only of zero bytes runs off the end and is refused.
    const size_t command = i + 1;
    if (command >= b.size() || (b[command] != kRolandRequest && b[command] != kRolandDataSet))
        return false;
    // At least one byte summed besides the check byte, then the F7.
    if (b.size() < command + 4) return false;
    v.rule = CheckByteRule::Roland;
    v.firstSummed = command + 1;
    v.position = b.size() - 2;
    return true;
}

// F0 43 0n format count-MSB count-LSB data[count] check F7.
bool FindYamahaBulk(const std::vector<uint8_t>& b, CheckByteVerdict& v) {
    if (!Framed(b) || b.size() < 9 || b[1] != kYamaha || (b[2] & 0xF0) != 0x00) return false;
    // The count is two 7-bit bytes, MSB first: 20 00 gives 32 × 128 = 4096 data bytes, so the
    // block must be exactly 4104 bytes with its check byte at 4102; a zero count is refused.
    const size_t count = static_cast<size_t>(b[4] & 0x7F) * 128 + (b[5] & 0x7F);
    if (count == 0 || b.size() != count + 8) return false;
    v.rule = CheckByteRule::YamahaBulk;
    v.firstSummed = 6;
    v.position = 6 + count;
    return true;
}

}  // namespace

uint8_t CheckByteFor(const uint8_t* first, const uint8_t* last) {
    unsigned sum = 0;
    for (const uint8_t* p = first; p < last; ++p) sum += *p;
    // Only the low seven bits of the sum matter: a sum of 300 leaves 44, and 128 − 44 = 84 (54
    // hex); a sum that is already a multiple of 128 gives 0, not 128, through the second modulo.
    return static_cast<uint8_t>((128 - sum % 128) % 128);
}

CheckByteVerdict CheckReplyCheckByte(const std::vector<uint8_t>& block) {
    CheckByteVerdict v;
    // Roland is tried first; each finder fills v only when it matches, so with no match the
    // verdict keeps its defaults, rule None.
    if (!FindRoland(block, v) && !FindYamahaBulk(block, v)) return v;
    v.found = block[v.position];
    // The range ends at position, so the check byte itself is not summed.
    v.expected = CheckByteFor(block.data() + v.firstSummed, block.data() + v.position);
    return v;
}

std::string DescribeCheckByte(const CheckByteVerdict& v) {
    if (!v.Known()) return "no known check-byte rule";
    const char* rule = v.rule == CheckByteRule::Roland ? "Roland" : "Yamaha bulk dump";
    // snprintf cuts at the buffer's size, so the text cannot run past it.
    char text[160];
    if (v.Right())
        std::snprintf(text, sizeof text, "%s check byte at %zu: %02X, right", rule, v.position,
                      v.found);
    else
        std::snprintf(text, sizeof text, "%s check byte at %zu: %02X, wrong (the bytes want %02X)",
                      rule, v.position, v.found, v.expected);
    return text;
}
