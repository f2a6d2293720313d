// SPDX-License-Identifier: GPL-3.0-or-later
// The check bytes that instruments put at the end of a SysEx reply, and
// whether a reply's check byte is right.  Two rules are known:
// - Roland (F0 41 dev model... cmd, cmd 11 or 12): the bytes after the
//   command byte up to and including the check byte sum to 0 modulo 128.
// - Yamaha bulk dumps (F0 43 0n format count-MSB count-LSB data... check F7,
//   the count telling the data bytes): the data bytes plus the check byte
//   sum to 0 modulo 128.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class CheckByteRule { None, Roland, YamahaBulk };

struct CheckByteVerdict {
    CheckByteRule rule = CheckByteRule::None;
    size_t firstSummed = 0;  // offset of the first byte the rule sums
    size_t position = 0;     // offset of the check byte (before the F7)
    uint8_t found = 0;       // the check byte in the block
    uint8_t expected = 0;    // the check byte that makes the sum right

    bool Known() const { return rule != CheckByteRule::None; }
    bool Right() const { return Known() && found == expected; }
};

// The check byte that makes the bytes [first, last) plus itself sum to 0
// modulo 128.
uint8_t CheckByteFor(const uint8_t* first, const uint8_t* last);

// Recognises the block's rule (None when neither fits) and checks it.
CheckByteVerdict CheckReplyCheckByte(const std::vector<uint8_t>& block);

// "Roland check byte at 21: 5E, right" / "Yamaha bulk dump check byte at 161:
// 12, wrong (the bytes want 5E)" / "no known check-byte rule".
std::string DescribeCheckByte(const CheckByteVerdict& verdict);
