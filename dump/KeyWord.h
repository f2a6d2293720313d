// SPDX-License-Identifier: GPL-3.0-or-later
// The key words of the dump keys (Packing, NameCharset) are matched with
// letter case ignored, as the settings file matches key names.
#pragma once

#include <cstring>
#include <string>

inline bool SameKeyWord(const std::string& text, const char* word) {
    if (text.size() != std::strlen(word)) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[i]) return false;
    }
    return true;
}
