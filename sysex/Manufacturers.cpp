// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysex/Manufacturers.h"

#include <map>
#include <optional>

#include "sysex/HexBytes.h"

// The text of data/midi-manufacturers.tsv, built into the program.
extern const char* const gManufacturerTableText;

namespace {

const std::map<std::vector<uint8_t>, std::string>& Table() {
    // Built once, on the first lookup, from the built-in text; a function-local static is
    // initialised only once, even with several threads.
    static const std::map<std::vector<uint8_t>, std::string> table = [] {
        std::map<std::vector<uint8_t>, std::string> t;
        for (ManufacturerEntry& e : ParseManufacturerTable(gManufacturerTableText))
            t.emplace(std::move(e.id), std::move(e.name));
        return t;
    }();
    return table;
}

}  // namespace

std::vector<ManufacturerEntry> ParseManufacturerTable(const std::string& tsv) {
    std::vector<ManufacturerEntry> entries;
    size_t at = 0;
    while (at < tsv.size()) {
        size_t end = tsv.find('\n', at);
        if (end == std::string::npos) end = tsv.size();
        std::string line = tsv.substr(at, end - at);
        // at moves past the newline; after a last line with none it lies beyond the size and ends
        // the loop.
        at = end + 1;
        // Drops the CR of a CRLF line, so a table with Windows line ends reads the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::optional<std::vector<uint8_t>> id = HexTextBytes(line.substr(0, tab));
        if (!id) continue;
        ManufacturerEntry e;
        e.id = *id;
        // The name is everything after the first tab, further tabs included.
        e.name = line.substr(tab + 1);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string ManufacturerName(const std::vector<uint8_t>& id) {
    const auto& table = Table();
    const auto it = table.find(id);
    // The table is searched first, so a table line for 7D, 7E or 7F wins over the fixed names
    // below.
    if (it != table.end()) return it->second;
    if (id.size() == 1 && id[0] == 0x7D) return "Non-commercial use";
    if (id.size() == 1 && id[0] == 0x7E) return "Universal non-real-time";
    if (id.size() == 1 && id[0] == 0x7F) return "Universal real-time";
    return {};
}
