// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/IniLines.h"

#include <algorithm>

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

std::vector<IniSectionLines> ScanIniLines(const std::string& text, const std::string& file) {
    constexpr size_t kMaxValueLength = 2047;
    std::vector<IniSectionLines> sections;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        const std::string line = text.substr(pos, end - pos);
        pos =
            end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n'
                ? end + 2
                : end + 1;
        ++lineNo;

        size_t b = 0;
        while (b < line.size() && IsBlank(line[b])) ++b;
        if (b == line.size() || line[b] == ';') continue;
        if (line[b] == '[') {
            const size_t close = line.find(']', b + 1);
            if (close != std::string::npos) {
                IniSectionLines s;
                s.file = file;
                s.line = lineNo;
                s.name = Trimmed(line, b + 1, close);
                s.repeated = std::any_of(sections.begin(), sections.end(), [&](const auto& o) {
                    return SameNameIgnoreCase(o.name, s.name);
                });
                sections.push_back(std::move(s));
                continue;
            }
        }
        if (sections.empty()) continue;
        const size_t eq = line.find('=', b);
        if (eq == std::string::npos) continue;
        IniKeyLine k;
        k.line = lineNo;
        k.name = Trimmed(line, b, eq);
        k.value = Trimmed(line, eq + 1, line.size());
        if (k.value.size() >= 2 && (k.value[0] == '"' || k.value[0] == '\'') &&
            k.value.back() == k.value[0])
            k.value = k.value.substr(1, k.value.size() - 2);
        if (k.value.size() > kMaxValueLength) k.value.resize(kMaxValueLength);
        sections.back().keys.push_back(std::move(k));
    }
    return sections;
}
