// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/TextKind.h"

#include <algorithm>
#include <cstddef>

namespace {

bool Starts(std::string_view bytes, std::string_view mark) {
    return bytes.substr(0, mark.size()) == mark;
}

// Of the first bytes, how many of those at position i % width == lane are 0.
size_t ZerosAt(std::string_view bytes, size_t width, size_t lane, size_t& looked) {
    size_t zeros = 0;
    looked = 0;
    const size_t end = std::min<size_t>(bytes.size(), 4096);
    for (size_t i = lane; i < end; i += width) {
        ++looked;
        if (bytes[i] == '\0') ++zeros;
    }
    return zeros;
}

// Most of the units have zero in these lanes and text in the others.
bool WideText(std::string_view bytes, size_t width, size_t textLane) {
    if (bytes.size() < width * 4) return false;
    for (size_t lane = 0; lane < width; ++lane) {
        size_t looked = 0;
        const size_t zeros = ZerosAt(bytes, width, lane, looked);
        const bool mostlyZero = zeros * 10 >= looked * 9;
        if (lane == textLane ? zeros * 10 > looked : !mostlyZero) return false;
    }
    return true;
}

}  // namespace

bool BeginsWithUtf8Mark(std::string_view bytes) {
    return Starts(bytes, "\xEF\xBB\xBF");
}

std::optional<std::string> UnreadableTextKind(std::string_view bytes) {
    // The four-byte marks first: FF FE 00 00 begins with the UTF-16 mark.
    if (Starts(bytes, std::string_view("\xFF\xFE\0\0", 4)))
        return "UTF-32 text (little-endian, with a byte-order mark)";
    if (Starts(bytes, std::string_view("\0\0\xFE\xFF", 4)))
        return "UTF-32 text (big-endian, with a byte-order mark)";
    if (Starts(bytes, "\xFF\xFE")) return "UTF-16 text (little-endian, with a byte-order mark)";
    if (Starts(bytes, "\xFE\xFF")) return "UTF-16 text (big-endian, with a byte-order mark)";
    if (WideText(bytes, 4, 0)) return "UTF-32 text (little-endian, without a byte-order mark)";
    if (WideText(bytes, 4, 3)) return "UTF-32 text (big-endian, without a byte-order mark)";
    if (WideText(bytes, 2, 0)) return "UTF-16 text (little-endian, without a byte-order mark)";
    if (WideText(bytes, 2, 1)) return "UTF-16 text (big-endian, without a byte-order mark)";
    // Text has no NUL and few control characters besides tab and line breaks.
    const size_t end = std::min<size_t>(bytes.size(), 64 * 1024);
    size_t control = 0;
    bool nul = false;
    for (size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0) nul = true;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') ++control;
    }
    if (nul || control * 20 > end)
        return "not text: " + std::string(nul ? "it holds NUL bytes" : "it holds control bytes") +
               ", as a program or a binary file does";
    return std::nullopt;
}
