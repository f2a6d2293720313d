// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ModelSection.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/IniFile.h"

namespace {

// Total as the loader reads it; a count below 0 loads nothing, like 0.
int32_t ModelCount(IniFile& ini) {
    return std::max<int32_t>(0, ini.ReadInteger("Synths", "Total", 1));
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Key -> value of a model's "Key=Value" lines.
std::vector<std::pair<std::string, std::string>> KeyValues(const TSynth& model) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& line : SynthKeyValueLines(model)) {
        const size_t eq = line.find('=');
        out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

}  // namespace

int FindModelSection(IniFile& ini, const std::string& name) {
    IniFile::ReadBatch batch(ini);
    const int32_t count = std::min<int32_t>(ModelCount(ini), kMaxSynths);
    const std::string wanted = Lower(name);
    const std::string defaultName = DefaultSynth().Name;
    for (int32_t i = 0; i < count; ++i) {
        const std::string section = "Synths" + std::to_string(i);
        if (Lower(ini.ReadString(section, "Name", defaultName)) == wanted) return i;
    }
    return -1;
}

TSavedModel WriteModelSection(IniFile& ini, const TSynth& model, int replaceIndex) {
    if (model.Name.empty()) throw EModelSectionError("A model needs a name.");
    const auto values = KeyValues(model);
    for (const auto& [key, value] : values)
        if (value.find_first_of("\r\n") != std::string::npos)
            throw EModelSectionError("The value of " + key +
                                     " holds a line break, which a settings file cannot keep.");

    TSavedModel saved;
    const int32_t count = ModelCount(ini);
    if (replaceIndex >= 0 && replaceIndex < std::min<int32_t>(count, kMaxSynths)) {
        saved.index = replaceIndex;
    } else {
        if (count >= kMaxSynths)
            throw EModelSectionError("The settings file holds " + std::to_string(count) +
                                     " models, the most the model list can take (" +
                                     std::to_string(kMaxSynths) +
                                     "); replace a model of the same name instead.");
        saved.index = count;
        saved.added = true;
    }

    const std::string section = "Synths" + std::to_string(saved.index);
    std::set<std::string> present;  // lower-case key names already in the section
    ini.ForEachKey(section,
                   [&](std::string_view name, std::string_view) { present.insert(Lower(name)); });
    std::map<std::string, std::string> defaults;
    for (auto& [key, value] : KeyValues(DefaultSynth())) defaults[key] = value;

    for (const auto& [key, value] : values) {
        const auto d = defaults.find(key);
        const bool differs = d == defaults.end() || d->second != value;
        if (key == "Name" || differs || present.count(Lower(key)) != 0)
            ini.WriteString(section, key, value);
    }
    // An optional key the model leaves empty but the old section had set.
    for (const std::string& key : ModelKeyNames()) {
        const bool written = std::any_of(values.begin(), values.end(),
                                         [&](const auto& kv) { return kv.first == key; });
        if (!written && present.count(Lower(key)) != 0) ini.WriteString(section, key, "");
    }
    if (saved.added) ini.WriteString("Synths", "Total", std::to_string(saved.index + 1));
    return saved;
}
