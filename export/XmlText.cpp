// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/XmlText.h"

#include <cstdint>

namespace {

// Length of the valid UTF-8 sequence at text[i], 0 if there is none.
size_t Utf8SequenceAt(std::string_view text, size_t i) {
    // Bytes are read as unsigned so that the comparisons with 0x80 and above do not depend on
    // whether char is signed.
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    size_t n = 0;
    uint32_t cp = 0;
    // Leads 0xC0 and 0xC1 fall outside this range, because they could only start overlong two-byte
    // forms; leads above 0xF4 fall to the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as invalid instead of being read past the
    // end.
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits, e.g. 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates, beyond U+10FFFF, and the two non-characters
    // XML excludes.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    if (cp == 0xFFFE || cp == 0xFFFF) return 0;
    return n;
}

// One bad sequence anywhere makes the caller read the whole text as Latin-1; a text is never
// treated as a mix of the two.
bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8SequenceAt(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void AppendEscaped(std::string& out, char c) {
    switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // Tab, LF and CR become character references, because a parser normalising an attribute
        // value would turn the literal characters into spaces.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
            // Other control characters cannot stand in XML 1.0 at all.
            if (static_cast<uint8_t>(c) >= 0x20) out.push_back(c);
    }
}

}  // namespace

namespace {

// Every character of the text as UTF-8, each through append.
template <typename Append>
std::string Converted(std::string_view text, Append append) {
    std::string out;
    out.reserve(text.size());
    // Multi-byte sequences pass through byte by byte, because both append functions copy bytes
    // from 0x80 up unchanged.
    if (IsUtf8(text)) {
        for (char c : text) append(out, c);
        return out;
    }
    for (char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80) {
            append(out, c);
        } else if (b < 0xA0) {
            // C1 controls are allowed but useless in a name: dropped.
        } else {
            // A Latin-1 byte from 0xA0 up becomes two bytes, e.g. 0xE9 gives 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

}  // namespace

std::string XmlEscaped(std::string_view text) {
    return Converted(text, AppendEscaped);
}

std::string XmlCommentText(std::string_view text) {
    std::string out = Converted(text, [](std::string& o, char c) {
        o.push_back(static_cast<uint8_t>(c) < 0x20 || c == 0x7f ? ' ' : c);
    });
    // The search resumes at the replaced spot, so "---" becomes "- -" and then gets a trailing
    // blank from the next step.
    for (size_t at = out.find("--"); at != std::string::npos; at = out.find("--", at))
        out.replace(at, 2, "- ");
    // A trailing hyphen is padded, because "-" followed by the closing "-->" would form "--".
    if (!out.empty() && out.back() == '-') out += ' ';
    return out;
}
