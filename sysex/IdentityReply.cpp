// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysex/IdentityReply.h"

#include <algorithm>

namespace {
constexpr uint8_t kNonRealtime = 0x7E;
constexpr uint8_t kGeneralInformation = 0x06;
constexpr uint8_t kIdentityReplyId = 0x02;
}  // namespace

const std::vector<uint8_t>& IdentityRequest() {
    static const std::vector<uint8_t> request = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    return request;
}

std::optional<IdentityReply> ParseIdentityReply(const std::vector<uint8_t>& b) {
    if (b.size() < 4 || b.front() != 0xF0 || b.back() != 0xF7 || b[1] != kNonRealtime)
        return std::nullopt;
    IdentityReply reply;
    size_t at = 0;  // the manufacturer's first byte
    // The device-byte form is tried first and needs more than five bytes; otherwise F0 7E 06 02 is
    // read as the form without it.
    if (b.size() > 5 && b[3] == kGeneralInformation && b[4] == kIdentityReplyId) {
        reply.deviceId = b[2];
        at = 5;
    } else if (b[2] == kGeneralInformation && b[3] == kIdentityReplyId) {
        at = 4;
    } else {
        return std::nullopt;
    }
    const size_t end = b.size() - 1;  // the F7
    // Every byte between F0 and F7 must be a 7-bit data byte, or the block is no reply.
    for (size_t i = 1; i < end; ++i)
        if (b[i] >= 0x80) return std::nullopt;
    // A leading 00 marks a three-byte manufacturer ID; at < end keeps the F7 from being taken as
    // an ID byte.
    const size_t idLength = at < end && b[at] == 0x00 ? 3 : 1;
    if (at + idLength + 4 > end) return std::nullopt;  // no room for family and member
    reply.manufacturer.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                              b.begin() + static_cast<std::ptrdiff_t>(at + idLength));
    const size_t f = at + idLength;
    // Each value is two 7-bit bytes, low first: 00 01 gives 128.
    reply.family = static_cast<uint16_t>(b[f] | (b[f + 1] << 7));
    reply.member = static_cast<uint16_t>(b[f + 2] | (b[f + 3] << 7));
    // Version takes whatever follows the member, so it may be empty or longer than four bytes.
    reply.version.assign(b.begin() + static_cast<std::ptrdiff_t>(f + 4),
                         b.begin() + static_cast<std::ptrdiff_t>(end));
    reply.identity.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                          b.begin() + static_cast<std::ptrdiff_t>(end));
    return reply;
}

bool IdentityStartsWith(const IdentityReply& reply, const std::vector<uint8_t>& prefix) {
    // The size check comes first, so std::equal never reads past the identity's end.
    return !prefix.empty() && prefix.size() <= reply.identity.size() &&
           std::equal(prefix.begin(), prefix.end(), reply.identity.begin());
}
