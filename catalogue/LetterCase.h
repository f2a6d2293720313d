// SPDX-License-Identifier: GPL-3.0-or-later
// Letter case as the settings file and the model list ignore it: the ASCII
// letters A to Z are the same as a to z; every other byte is only itself,
// whatever the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline unsigned char AsciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline bool EqualIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;  // names are usually written as they are asked for
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(static_cast<unsigned char>(a[i])) !=
            AsciiLower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// s with every ASCII letter in lower case.
inline std::string LowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
    return out;
}
