// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/SettingsCheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "catalogue/IniFile.h"
#include "catalogue/IniLines.h"
#include "catalogue/IntConv.h"
#include "catalogue/ModelCheck.h"
#include "catalogue/Synth.h"

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string s) {
    for (char& c : s) c = Lower(c);
    return s;
}

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// False when the file does not exist; throws when it exists but cannot be read.
bool ReadText(const std::string& path, std::string& text) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EIniFileError("Unable to read " + path + ": " + std::strerror(errno));
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw EIniFileError("Unable to read " + path);
    return true;
}

// "Synths" followed by a decimal number: the number, else -1 (also for a
// number written with leading zeros, which the loader never asks for).
int64_t ModelNumber(const std::string& section, bool& canonical) {
    canonical = false;
    const std::string lower = Lowered(section);
    if (lower.size() <= 6 || lower.compare(0, 6, "synths") != 0) return -1;
    const std::string digits = lower.substr(6);
    if (digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    canonical = digits.size() == 1 || digits[0] != '0';
    return std::stoll(digits);
}

class FileChecker {
public:
    // sections: those of every file, the files in the order reads consult them.
    FileChecker(IniFile& ini, std::vector<IniSectionLines> sections)
        : ini_(ini), sections_(std::move(sections)) {}

    std::vector<SettingsFinding> Run() {
        total_ = ini_.ReadInteger("Synths", "Total", 1);
        loaded_ = std::clamp<int32_t>(total_, 0, kMaxSynths);
        for (const IniSectionLines* s : Parts("Synths")) {
            for (const IniKeyLine& k : s->keys)
                if (SameNameIgnoreCase(k.name, "Total")) {
                    totalAt_ = {s->file, k.line};
                    break;
                }
            if (totalAt_.second > 0) break;
        }

        for (const IniSectionLines& s : sections_) Section(s);
        for (int32_t i = 0; i < loaded_; ++i) {
            const std::vector<const IniSectionLines*> parts = Parts("Synths" + std::to_string(i));
            if (!parts.empty()) CheckModelValues(ini_, parts, out_);
        }
        // Without a written Total the file means the one default model.
        if (totalAt_.second > 0) TotalAgainstSections();
        EqualNames();

        std::vector<std::string> files;  // in reading order
        for (const IniSectionLines& s : sections_)
            if (std::find(files.begin(), files.end(), s.file) == files.end())
                files.push_back(s.file);
        const auto rank = [&](const SettingsFinding& f) {
            return std::make_pair(std::find(files.begin(), files.end(), f.file) - files.begin(),
                                  f.line);
        };
        std::stable_sort(
            out_.begin(), out_.end(),
            [&](const SettingsFinding& a, const SettingsFinding& b) { return rank(a) < rank(b); });
        return std::move(out_);
    }

private:
    // The section's first occurrence in each file, in reading order.
    std::vector<const IniSectionLines*> Parts(const std::string& name) const {
        std::vector<const IniSectionLines*> parts;
        for (const IniSectionLines& s : sections_)
            if (!s.repeated && SameNameIgnoreCase(s.name, name)) parts.push_back(&s);
        return parts;
    }

    void Add(const std::string& file, int line, const std::string& section, const std::string& key,
             const std::string& message) {
        out_.push_back({file, line, section, key, message});
    }
    void AddAtTotal(const std::string& message) {
        Add(totalAt_.first, totalAt_.second, "Synths", "Total", message);
    }

    // What a section's own lines say: repeated or never read, key names.
    void Section(const IniSectionLines& s) {
        bool canonical = false;
        const int64_t model = ModelNumber(s.name, canonical);
        const bool fixed = SameNameIgnoreCase(s.name, "Synths") ||
                           SameNameIgnoreCase(s.name, "LastSelected") ||
                           SameNameIgnoreCase(s.name, "MidiDevices");
        if (model < 0 && !fixed) return;  // category sections and the user's own
        if (s.repeated) {
            Add(s.file, s.line, s.name, "",
                "this section appears again: the keys under this header are never read");
            return;
        }
        if (model >= 0 && (!canonical || model >= loaded_)) {
            const std::string why = !canonical
                                        ? "the model sections are numbered without "
                                          "leading zeros"
                                        : "it lies past [Synths] Total=" + std::to_string(total_);
            Add(s.file, s.line, s.name, "", "this section is never read: " + why);
            return;
        }
        KeyNames(s, model >= 0 ? ModelKeys() : FixedKeys(s.name));
        if (SameNameIgnoreCase(s.name, "Synths")) NumberKey(s, "Total", 1);
        if (SameNameIgnoreCase(s.name, "LastSelected"))
            for (const char* flag : {"CheckCategory", "CheckNumber", "CheckSonar"})
                NumberKey(s, flag, 1);
    }

    static std::vector<std::string> ModelKeys() {
        std::vector<std::string> keys = ModelKeyNames();
        if (std::find(keys.begin(), keys.end(), "ReplyPrefix") == keys.end())
            keys.push_back("ReplyPrefix");
        return keys;
    }

    static std::vector<std::string> FixedKeys(const std::string& section) {
        if (SameNameIgnoreCase(section, "Synths")) return {"Total"};
        if (SameNameIgnoreCase(section, "LastSelected"))
            return {"SynthBank", "CheckCategory", "CheckNumber", "CheckSonar"};
        return {"Input", "Output"};
    }

    void KeyNames(const IniSectionLines& s, const std::vector<std::string>& known) {
        std::map<std::string, int> first;  // lower-case name -> line
        for (const IniKeyLine& k : s.keys) {
            const auto [it, added] = first.emplace(Lowered(k.name), k.line);
            if (!added) {
                Add(s.file, k.line, s.name, k.name,
                    "written again (first at line " + std::to_string(it->second) +
                        "): only the first is read");
                continue;
            }
            if (std::any_of(known.begin(), known.end(),
                            [&](const std::string& n) { return SameNameIgnoreCase(n, k.name); }))
                continue;
            const std::string near = NearestName(k.name, known);
            Add(s.file, k.line, s.name, k.name,
                near.empty() ? "not a key of this section: it is never read"
                             : "did you mean " + near + "?");
        }
    }

    void NumberKey(const IniSectionLines& s, const std::string& key, int32_t def) {
        for (const IniKeyLine& k : s.keys) {
            if (!SameNameIgnoreCase(k.name, key)) continue;
            int32_t value = 0;
            if (!TryStrToInt(k.value, value))
                Add(s.file, k.line, s.name, key,
                    "'" + k.value + "' is not a number: " + key + " reads as its default " +
                        std::to_string(def));
            return;
        }
    }

    void TotalAgainstSections() {
        if (total_ <= 0) {
            AddAtTotal("Total is " + std::to_string(total_) + ": no model is loaded");
            return;
        }
        if (total_ > kMaxSynths)
            AddAtTotal("Total is " + std::to_string(total_) + ": only the first " +
                       std::to_string(kMaxSynths) + " models are loaded");
        // Runs of missing sections, one finding each.
        const auto missing = [&](int32_t i) { return Parts("Synths" + std::to_string(i)).empty(); };
        for (int32_t i = 0; i < loaded_;) {
            if (!missing(i)) {
                ++i;
                continue;
            }
            int32_t last = i;
            while (last + 1 < loaded_ && missing(last + 1)) ++last;
            const std::string what =
                last == i ? "there is no [Synths" + std::to_string(i) + "]: it loads"
                          : "there are no [Synths" + std::to_string(i) + "] to [Synths" +
                                std::to_string(last) + "]: they load";
            AddAtTotal("Total is " + std::to_string(total_) + ", but " + what +
                       " as the default model \"" + DefaultSynth().Name + "\"");
            i = last + 1;
        }
    }

    void EqualNames() {
        std::map<std::string, int32_t> seen;  // name -> first model
        // Missing sections are reported as such, not again as equal names.
        for (int32_t i = 0; i < loaded_; ++i) {
            const std::string section = "Synths" + std::to_string(i);
            const std::vector<const IniSectionLines*> parts = Parts(section);
            if (parts.empty()) continue;
            const std::string name = ini_.ReadString(section, "Name", DefaultSynth().Name);
            const auto [it, added] = seen.emplace(name, i);
            if (added) continue;
            std::pair<std::string, int> at = {parts.front()->file, parts.front()->line};
            for (const IniSectionLines* p : parts) {
                const auto k = std::find_if(
                    p->keys.begin(), p->keys.end(),
                    [](const IniKeyLine& k) { return SameNameIgnoreCase(k.name, "Name"); });
                if (k == p->keys.end()) continue;
                at = {p->file, k->line};
                break;
            }
            Add(at.first, at.second, section, "Name",
                "\"" + name + "\" is also the name of [Synths" + std::to_string(it->second) +
                    "]: only the first can be chosen");
        }
    }

    IniFile& ini_;
    const std::vector<IniSectionLines> sections_;
    std::vector<SettingsFinding> out_;
    int32_t total_ = 1;
    int32_t loaded_ = 1;
    std::pair<std::string, int> totalAt_{"", 0};  // where [Synths] Total is read from
};

}  // namespace

std::string NearestName(const std::string& name, const std::vector<std::string>& candidates) {
    const std::string lower = Lowered(name);
    std::string best;
    size_t bestDistance = std::string::npos;
    for (const std::string& c : candidates) {
        const std::string lc = Lowered(c);
        // A name cut short or run on counts its extra letters only.
        const bool prefix =
            lower.compare(0, lc.size(), lc) == 0 || lc.compare(0, lower.size(), lower) == 0;
        const size_t d = prefix
                             ? std::max(lc.size(), lower.size()) - std::min(lc.size(), lower.size())
                             : EditDistance(lower, lc);
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    const size_t limit = std::max<size_t>(2, name.size() / 3);
    return bestDistance <= limit ? best : std::string();
}

std::vector<SettingsFinding> CheckSettings(IniFile& ini) {
    IniFile::ReadBatch batch(ini);
    ini.ReadString("Synths", "Total", "");  // reads the files (and fails) as the program does
    std::vector<IniSectionLines> sections;
    for (const IniFile::FileInUse& f : ini.FilesInUse()) {
        std::string text;
        if (!f.exists || !ReadText(f.path, text)) continue;
        std::vector<IniSectionLines> own = ScanIniLines(text, f.path);
        sections.insert(sections.end(), std::make_move_iterator(own.begin()),
                        std::make_move_iterator(own.end()));
    }
    return FileChecker(ini, std::move(sections)).Run();
}

std::string FormatFinding(const SettingsFinding& f) {
    std::string line = f.file + ":";
    if (f.line > 0) line += std::to_string(f.line) + ":";
    line += " ";
    if (!f.section.empty()) line += "[" + f.section + "]" + (f.key.empty() ? ": " : " ");
    if (!f.key.empty()) line += f.key + ": ";
    return line + f.message;
}
