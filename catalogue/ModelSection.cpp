// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ModelSection.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/IniFile.h"
#include "catalogue/LetterCase.h"

namespace {

// Total as the loader reads it; a count below 0 loads nothing, like 0.
int32_t ModelCount(IniFile& ini) {
    // An unwritten Total reads as 1; for example, Total=-3 counts as 0.
    return std::max<int32_t>(0, ini.ReadInteger("Synths", "Total", 1));
}

// Key -> value of a model's "Key=Value" lines.
std::vector<std::pair<std::string, std::string>> KeyValues(const TSynth& model) {
    // Each line is split at its first '=', so a value may itself hold '='.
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
    // Sections past kMaxSynths are never searched; a section without Name reads as the default
    // model's name and can match it.
    const int32_t count = std::min<int32_t>(ModelCount(ini), kMaxSynths);
    // Both sides are lowered to ASCII lower case, so "JV-1080" matches "jv-1080".
    const std::string wanted = LowerCase(name);
    const std::string defaultName = DefaultSynth().Name;
    for (int32_t i = 0; i < count; ++i) {
        const std::string section = "Synths" + std::to_string(i);
        if (LowerCase(ini.ReadString(section, "Name", defaultName)) == wanted) return i;
    }
    return -1;
}

TSavedModel WriteModelSection(IniFile& ini, const TSynth& model, int replaceIndex) {
    // All values are checked before Edit begins, so a rejected model writes nothing.
    if (model.Name.empty()) throw EModelSectionError("A model needs a name.");
    const auto values = KeyValues(model);
    for (const auto& [key, value] : values) {
        if (value.find_first_of("\r\n") != std::string::npos)
            throw EModelSectionError("The value of " + key +
                                     " holds a line break, which a settings file cannot keep.");
        if (value.size() > kMaxSettingsValueLength)
            throw EModelSectionError("The value of " + key + " has " +
                                     std::to_string(value.size()) +
                                     " characters; a settings file keeps at most " +
                                     std::to_string(kMaxSettingsValueLength) + ".");
    }
    std::map<std::string, std::string> defaults;
    for (auto& [key, value] : KeyValues(DefaultSynth())) defaults[key] = value;

    // The section and Total are decided in the same locked step as the
    // keys are written: another writer's model added meanwhile keeps its own.
    TSavedModel saved;
    ini.Edit([&](IniFile::Editor& edit) {
        // Total is read again inside the locked edit, so a section added by another writer since
        // the last read is counted.
        const int32_t count = std::max<int32_t>(0, edit.ReadInteger("Synths", "Total", 1));
        const int32_t held = std::min<int32_t>(count, kMaxSynths);
        const std::string defaultName = DefaultSynth().Name;
        const auto nameAt = [&](int32_t i) {
            return LowerCase(edit.ReadString("Synths" + std::to_string(i), "Name", defaultName));
        };
        saved = TSavedModel{};
        if (replaceIndex >= 0) {
            // The model to replace, where it was found, or where it is now.
            const std::string wanted = LowerCase(model.Name);
            // replaceIndex is kept when it still holds the name; otherwise the first section with
            // that name, letter case ignored, is used, and -1 means it is gone.
            int32_t at = replaceIndex < held && nameAt(replaceIndex) == wanted ? replaceIndex : -1;
            for (int32_t i = 0; at < 0 && i < held; ++i)
                if (nameAt(i) == wanted) at = i;
            saved.index = at;
        } else {
            saved.index = -1;
        }
        if (saved.index < 0) {
            // Throwing inside the edit leaves the file unwritten, as the header states.
            if (count >= kMaxSynths)
                throw EModelSectionError("The settings file holds " + std::to_string(count) +
                                         " models, the most the model list can take (" +
                                         std::to_string(kMaxSynths) +
                                         "); replace a model of the same name instead.");
            // For example, with Total=5 the model goes to Synths5, and Total becomes 6.
            saved.index = count;
            saved.added = true;
        }

        const std::string section = "Synths" + std::to_string(saved.index);
        std::set<std::string> present;  // lower-case key names already in the section
        for (const std::string& name : edit.KeyNames(section)) present.insert(LowerCase(name));
        for (const auto& [key, value] : values) {
            const auto d = defaults.find(key);
            const bool differs = d == defaults.end() || d->second != value;
            // Name is always written; any other key is written when it differs from its default or
            // when the section already holds it, so an old value is overwritten.
            if (key == "Name" || differs || present.count(LowerCase(key)) != 0)
                edit.WriteString(section, key, value);
        }
        // An optional key the model leaves empty but the old section had set.
        for (const std::string& key : ModelKeyNames()) {
            const bool written = std::any_of(values.begin(), values.end(),
                                             [&](const auto& kv) { return kv.first == key; });
            // A model key missing from values but present in the section is set to empty rather
            // than left holding its old value.
            if (!written && present.count(LowerCase(key)) != 0) edit.WriteString(section, key, "");
        }
        // Total changes only when a section was added; a replace leaves it as it was.
        if (saved.added) edit.WriteString("Synths", "Total", std::to_string(saved.index + 1));
    });
    return saved;
}
