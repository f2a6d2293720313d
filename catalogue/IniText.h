// SPDX-License-Identifier: GPL-3.0-or-later
// The text of a settings file as the INI rules read it: one parse into
// key lines that point into the text, looked up without regard to letter
// case, and the text of a file with one value set.  No file access here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/LetterCase.h"

namespace initext {

// Values are read up to this many characters.
constexpr size_t kMaxValueLength = 2047;

inline size_t HashNoCase(std::string_view s, size_t seed = 14695981039346656037ull) {
    size_t h = seed;
    for (char c : s) {
        h ^= AsciiLower(static_cast<unsigned char>(c));
        h *= 1099511628211ull;
    }
    return h;
}

struct NoCaseHash {
    size_t operator()(std::string_view s) const { return HashNoCase(s); }
};
struct NoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return EqualIgnoreCase(a, b); }
};

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}
inline bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// One key line.  Positions are offsets into the file text.
struct KeyLine {
    uint32_t nameBegin, nameEnd;
    uint32_t rawBegin, rawEnd;      // the value as written, blanks around it removed
    uint32_t valueBegin, valueEnd;  // the same without one pair of quotes around it
};

// Sections with more keys than this get a hash index at their first lookup;
// smaller ones are scanned (length first), which is faster for the usual
// twenty keys.
constexpr size_t kScanLimit = 48;

struct Section {
    size_t firstKey = 0, endKey = 0;  // the section's key lines in Parsed::keys
    size_t insertAt = 0;              // just past the section's last key line (or header)
    bool needsBreak = false;          // that line is the file's last and has no line break
    // name -> position in Parsed::keys of the first key of that name
    mutable std::unique_ptr<std::unordered_map<std::string_view, size_t, NoCaseHash, NoCaseEqual>>
        index;
};

// One parse of the file.  Everything points into `text`, so a Parsed is
// never copied or moved; it is replaced as a whole.
struct Parsed {
    std::string text;
    std::string lineBreak = "\n";  // the file's own line break, for added lines
    bool endsWithBreak = true;
    std::vector<Section> sections;  // the first section of each name
    std::unordered_map<std::string_view, uint32_t, NoCaseHash, NoCaseEqual> sectionIndex;
    std::vector<KeyLine> keys;  // in file order, grouped by section

    // The section found last: reads usually ask for one section many times.
    mutable std::string lastSectionName;
    mutable int64_t lastSection = -2;  // -2: none asked yet, -1: not in the file

    Parsed() = default;
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    std::string_view Name(const KeyLine& k) const {
        return std::string_view(text).substr(k.nameBegin, k.nameEnd - k.nameBegin);
    }

    int64_t FindSection(const std::string& section) const {
        if (lastSection == -2 || section != lastSectionName) {
            const auto s = sectionIndex.find(section);
            lastSection = s == sectionIndex.end() ? int64_t{-1} : int64_t{s->second};
            lastSectionName = section;
        }
        return lastSection;
    }

    // The first key line of the name in the section's first occurrence.
    const KeyLine* Find(const std::string& section, const std::string& key) const {
        const int64_t si = FindSection(section);
        if (si < 0) return nullptr;
        const Section& sec = sections[static_cast<size_t>(si)];
        if (sec.endKey - sec.firstKey > kScanLimit) {
            if (!sec.index) {
                sec.index = std::make_unique<
                    std::unordered_map<std::string_view, size_t, NoCaseHash, NoCaseEqual>>();
                sec.index->reserve(sec.endKey - sec.firstKey);
                for (size_t i = sec.firstKey; i < sec.endKey; ++i)
                    sec.index->try_emplace(Name(keys[i]), i);
            }
            const auto k = sec.index->find(key);
            return k == sec.index->end() ? nullptr : &keys[k->second];
        }
        if (key.empty()) {
            for (size_t i = sec.firstKey; i < sec.endKey; ++i)
                if (keys[i].nameEnd == keys[i].nameBegin) return &keys[i];
            return nullptr;
        }
        const unsigned char first = AsciiLower(static_cast<unsigned char>(key[0]));
        for (size_t i = sec.firstKey; i < sec.endKey; ++i) {
            const KeyLine& k = keys[i];
            if (k.nameEnd - k.nameBegin == key.size() &&
                AsciiLower(static_cast<unsigned char>(text[k.nameBegin])) == first &&
                EqualIgnoreCase(Name(k), key))
                return &k;
        }
        return nullptr;
    }
};

// Parses a whole file text (positions are 32-bit: callers keep texts far
// below 4 GiB).
std::unique_ptr<Parsed> Parse(std::string text);

// Throws std::invalid_argument for a section or key name that no line of a
// file could hold.
void CheckName(const std::string& name, bool isSection);

// The text of `p` with [section] key set to value: the value replaced where
// the key stands, or one line added to the section, or the section added at
// the end.  Every other byte stays as it was.
std::string Edited(const Parsed& p, const std::string& section, const std::string& key,
                   const std::string& value);

}  // namespace initext
