// SPDX-License-Identifier: GPL-3.0-or-later
#include "dump/Packing.h"

#include <algorithm>
#include <array>

#include "dump/KeyWord.h"

namespace {

struct PackingName {
    TPacking packing;
    const char* key;
};

// The table's order is the order PackingKeys lists them in. Lookups by packing or key scan it in
// that order.
constexpr std::array<PackingName, 5> kPackings{{
    {TPacking::None, "none"},
    {TPacking::NibbleLo, "nibble-lo"},
    {TPacking::NibbleHi, "nibble-hi"},
    {TPacking::SevenInEight, "7in8"},
    {TPacking::Word14, "word14"},
}};

}  // namespace

const char* PackingKey(TPacking packing) {
    for (const PackingName& p : kPackings)
        if (p.packing == packing) return p.key;
    // Only reached for a value the table lacks.
    return "none";
}

std::optional<TPacking> PackingByKey(const std::string& key) {
    for (const PackingName& p : kPackings)
        if (SameKeyWord(key, p.key)) return p.packing;
    return std::nullopt;
}

std::string PackingKeys() {
    std::string keys;
    // The keys are joined with "|", with no separator before the first.
    for (const PackingName& p : kPackings) keys += (keys.empty() ? "" : "|") + std::string(p.key);
    return keys;
}

size_t UnpackedSize(TPacking packing, size_t packed) {
    switch (packing) {
        case TPacking::None:
            return packed;
        case TPacking::SevenInEight:
            // Each started group of eight spends one byte on the high bits. Example: 10 packed
            // bytes give 10 - 17/8 = 8 data bytes, seven from the first group and one from the
            // second.
            return packed - (packed + 7) / 8;
        default:
            // The nibble packings and word14 take two packed bytes per data byte, so an odd last
            // byte is dropped.
            return packed / 2;
    }
}

std::vector<uint8_t> Unpack(TPacking packing, const uint8_t* first, const uint8_t* last) {
    // A reversed or equal pointer pair gives no data rather than a huge count.
    const size_t n = first < last ? static_cast<size_t>(last - first) : 0;
    std::vector<uint8_t> data;
    switch (packing) {
        case TPacking::None:
            data.assign(first, first + n);
            break;
        case TPacking::NibbleLo:
        case TPacking::NibbleHi: {
            const bool lowFirst = packing == TPacking::NibbleLo;
            data.reserve(n / 2);
            for (size_t i = 0; i + 1 < n; i += 2) {
                const uint8_t a = first[i] & 0x0F, b = first[i + 1] & 0x0F;
                // Example: packed 0x05, 0x0A gives 0xA5 with nibble-lo and 0x5A with nibble-hi.
                // Only the low nibble of each packed byte counts.
                data.push_back(static_cast<uint8_t>(lowFirst ? (b << 4) | a : (a << 4) | b));
            }
            break;
        }
        case TPacking::SevenInEight:
            data.reserve(UnpackedSize(packing, n));
            for (size_t group = 0; group < n; group += 8) {
                // Bit i-1 of the group's first byte becomes bit 7 of the group's i-th data byte. A
                // trailing group of only that first byte adds nothing.
                const uint8_t high = first[group];
                for (size_t i = 1; i < 8 && group + i < n; ++i)
                    data.push_back(static_cast<uint8_t>((first[group + i] & 0x7F) |
                                                        (((high >> (i - 1)) & 1) << 7)));
            }
            break;
        case TPacking::Word14:
            data.reserve(n / 2);
            for (size_t i = 0; i + 1 < n; i += 2)
                data.push_back(static_cast<uint8_t>((first[i] & 0x7F) | ((first[i + 1] & 0x01) << 7)));
            break;
    }
    return data;
}

std::vector<uint8_t> Pack(TPacking packing, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    switch (packing) {
        case TPacking::None:
            out = data;
            break;
        case TPacking::NibbleLo:
        case TPacking::NibbleHi:
            out.reserve(data.size() * 2);
            for (uint8_t b : data) {
                const uint8_t lo = b & 0x0F, hi = b >> 4;
                out.push_back(packing == TPacking::NibbleLo ? lo : hi);
                out.push_back(packing == TPacking::NibbleLo ? hi : lo);
            }
            break;
        case TPacking::SevenInEight:
            // One high-bit byte per started group of seven, plus the seven data bytes.
            out.reserve(data.size() + data.size() / 7 + 1);
            for (size_t group = 0; group < data.size(); group += 7) {
                uint8_t high = 0;
                const size_t count = std::min<size_t>(7, data.size() - group);
                for (size_t i = 0; i < count; ++i)
                    high |= static_cast<uint8_t>((data[group + i] >> 7) << i);
                out.push_back(high);
                for (size_t i = 0; i < count; ++i) out.push_back(data[group + i] & 0x7F);
            }
            break;
        case TPacking::Word14:
            out.reserve(data.size() * 2);
            for (uint8_t b : data) {
                out.push_back(b & 0x7F);
                // This is 0 or 1, the bit that word14's Unpack reads back.
                out.push_back(b >> 7);
            }
            break;
    }
    return out;
}
