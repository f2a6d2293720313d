// SPDX-License-Identifier: GPL-3.0-or-later
// The Universal Device Inquiry and the Identity Reply an instrument sends
// back to it:
//   F0 7E dev 06 02  manufacturer (1 byte, or 3 beginning 00)
//   family (2 bytes, LSB first)  member (2 bytes, LSB first)  version (4)  F7
// Some instruments leave out the device byte (F0 7E 06 02 ...); that reply
// is read too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sysex/HexBytes.h"

// F0 7E 7F 06 01 F7: every device, please identify.
const std::vector<uint8_t>& IdentityRequest();

struct IdentityReply {
    std::optional<uint8_t> deviceId;    // empty: the reply had no device byte
    std::vector<uint8_t> manufacturer;  // 1 or 3 bytes
    uint16_t family = 0;
    uint16_t member = 0;
    std::vector<uint8_t> version;   // the bytes after the member (4 in a whole reply)
    std::vector<uint8_t> identity;  // the reply's bytes from the manufacturer to the F7

    bool operator==(const IdentityReply&) const = default;
};

// The reply read from one SysEx block; nullopt when the block is no
// Identity Reply (wrong header, too short, unterminated).
std::optional<IdentityReply> ParseIdentityReply(const std::vector<uint8_t>& block);

// Whether the reply's bytes from the manufacturer ID on begin with prefix
// (a model's Identity: manufacturer, family, member).  An empty prefix
// matches nothing.
bool IdentityStartsWith(const IdentityReply& reply, const std::vector<uint8_t>& prefix);
