// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/IniLines.h"

#include <algorithm>
#include <unordered_set>

#include "catalogue/IniText.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Trimmed(const std::string& s, size_t from, size_t to) {
    while (from < to && IsBlank(s[from])) ++from;
    while (to > from && IsBlank(s[to - 1])) --to;
    return s.substr(from, to - from);
}

}  // namespace

bool SameNameIgnoreCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

std::vector<IniSectionLines> ScanIniLines(const std::string& text, std::string_view file) {
    constexpr size_t kMaxValueLength = 2047;
    std::vector<IniSectionLines> sections;
    // The names of the sections so far, as they stand in the text.
    std::unordered_set<std::string_view, initext::NoCaseHash, initext::NoCaseEqual> seen;
    // Room for every header the text can hold ("[x]" and a line break at least).
    const size_t headers = static_cast<size_t>(std::count(text.begin(), text.end(), '['));
    sections.reserve(headers);
    seen.reserve(headers);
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
                s.name = text.substr(from, to - from);
                s.repeated = !seen.insert(std::string_view(text).substr(from, to - from)).second;
                sections.push_back(std::move(s));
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
