// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/IniLines.h"

#include <cstdint>

#include "catalogue/IniText.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string Trimmed(const std::string& s, size_t from, size_t to) {
    while (from < to && IsBlank(s[from])) ++from;
    while (to > from && IsBlank(s[to - 1])) --to;
    return s.substr(from, to - from);
}

// The section names met so far, letter case ignored: open addressing over
// the sections' positions, no allocation per name.
class SectionNames {
public:
    SectionNames(const std::vector<IniSectionLines>& sections, size_t most) : sections_(sections) {
        size_t slots = 16;
        while (slots < 2 * most) slots *= 2;
        slots_.assign(slots, 0);
    }
    // True when the name of sections[at] was not met before.
    bool Insert(size_t at) {
        const std::string& name = sections_[at].name;
        const size_t mask = slots_.size() - 1;
        for (size_t i = initext::HashNoCase(name) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == 0) {
                slots_[i] = static_cast<uint32_t>(at + 1);
                return true;
            }
            if (EqualIgnoreCase(sections_[slots_[i] - 1].name, name)) return false;
        }
    }

private:
    const std::vector<IniSectionLines>& sections_;
    std::vector<uint32_t> slots_;  // a section's position + 1; 0: free
};

}  // namespace

bool SameNameIgnoreCase(std::string_view a, std::string_view b) {
    return EqualIgnoreCase(a, b);
}

std::vector<IniSectionLines> ScanIniLines(const std::string& text, std::string_view file) {
    constexpr size_t kMaxValueLength = 2047;
    std::vector<IniSectionLines> sections;
    // Room for every header the text can hold ("[x]" and a line break at least).
    size_t headers = 0;
    for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1))
        ++headers;
    sections.reserve(headers);
    SectionNames seen(sections, headers);  // the names of the sections so far
    int lineNo = 0;
    size_t pos = 0;
    // Each line is looked at in place: one pass over the text, no copy of it.
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        const size_t lineBegin = pos;
        pos =
            end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n'
                ? end + 2
                : end + 1;
        ++lineNo;

        size_t b = lineBegin;
        while (b < end && IsBlank(text[b])) ++b;
        if (b == end || text[b] == ';') continue;
        if (text[b] == '[') {
            const size_t close = text.find(']', b + 1);
            if (close < end) {
                IniSectionLines s;
                s.file = file;
                s.line = lineNo;
                size_t from = b + 1, to = close;
                while (from < to && IsBlank(text[from])) ++from;
                while (to > from && IsBlank(text[to - 1])) --to;
                s.name.assign(text, from, to - from);
                sections.push_back(std::move(s));
                sections.back().repeated = !seen.Insert(sections.size() - 1);
                continue;
            }
        }
        if (sections.empty()) continue;
        const size_t eq = text.find('=', b);
        if (eq >= end) continue;
        IniKeyLine k;
        k.line = lineNo;
        k.name = Trimmed(text, b, eq);
        k.value = Trimmed(text, eq + 1, end);
        if (k.value.size() >= 2 && (k.value[0] == '"' || k.value[0] == '\'') &&
            k.value.back() == k.value[0])
            k.value = k.value.substr(1, k.value.size() - 2);
        if (k.value.size() > kMaxValueLength) k.value.resize(kMaxValueLength);
        sections.back().keys.push_back(std::move(k));
    }
    return sections;
}
