// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/SettingsCheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <unordered_map>

#include "catalogue/IniFile.h"
#include "catalogue/Preferences.h"
#include "catalogue/IniLines.h"
#include "catalogue/IntConv.h"
#include "catalogue/LetterCase.h"
#include "catalogue/ModelCheck.h"
#include "catalogue/Synth.h"
#include "catalogue/TextKind.h"

namespace {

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

// False when the file does not exist; throws when it exists but cannot be
// read.  Read as the program reads it.
bool ReadText(const std::string& path, std::string& text) {
    FileId id;
    return ReadSettingsText(path, text, id);
}

// "Synths" followed by a decimal number: the number, else -1; not canonical
// when written with leading zeros, which the loader never asks for.
struct ModelNumber {
    int64_t number = -1;
    bool canonical = false;  // written as the loader asks for it
};

ModelNumber ModelNumberOf(const std::string& section) {
    ModelNumber m;
    if (section.size() <= 6 || section.size() > 15 ||
        !SameNameIgnoreCase(std::string_view(section).substr(0, 6), "synths"))
        return m;
    int64_t number = 0;
    for (size_t i = 6; i < section.size(); ++i) {
        const char c = section[i];
        if (c < '0' || c > '9') return m;
        number = number * 10 + (c - '0');
    }
    m.number = number;
    m.canonical = section.size() == 7 || section[6] != '0';
    return m;
}

class FileChecker {
public:
    // sections: those of every file, the files in the order reads consult them.
    FileChecker(IniFile& ini, std::vector<IniSectionLines> sections)
        : ini_(ini), sections_(std::move(sections)), modelKeys_(ModelKeys()) {
        // One index of the sections by name: every lookup below is one step,
        // so a file of many sections is checked in time linear in its size.
        // A name's later parts (in the later files) are chained to its first.
        next_.assign(sections_.size(), kNone);
        std::vector<size_t> last(sections_.size(), kNone);
        numbers_.reserve(sections_.size());
        for (const IniSectionLines& s : sections_) numbers_.push_back(ModelNumberOf(s.name));
        // Only [Synths] and the model sections that the table can hold are
        // ever asked for.
        for (size_t i = 0; i < sections_.size(); ++i) {
            if (sections_[i].repeated) continue;
            const ModelNumber model = numbers_[i];
            if (!(model.canonical && model.number < kMaxSynths) &&
                !SameNameIgnoreCase(sections_[i].name, "Synths"))
                continue;
            const auto [it, added] = first_.emplace(LowerCase(sections_[i].name), i);
            if (added) {
                last[i] = i;
                continue;
            }
            next_[last[it->second]] = i;
            last[it->second] = i;
        }
    }

    std::vector<SettingsFinding> Run() {
        total_ = ini_.ReadInteger("Synths", "Total", 1);
        loaded_ = std::clamp<int32_t>(total_, 0, kMaxSynths);
        for (const IniSectionLines* s : Parts("Synths")) {
            for (const IniKeyLine& k : s->keys)
                if (SameNameIgnoreCase(k.name, "Total")) {
                    totalAt_ = {std::string(s->file), k.line};
                    break;
                }
            if (totalAt_.second > 0) break;
        }

        for (size_t i = 0; i < sections_.size(); ++i) {
            // A run of model sections past Total is one finding.
            size_t last = i;
            while (PastTotal(last) && last + 1 < sections_.size() && PastTotal(last + 1) &&
                   sections_[last + 1].file == sections_[i].file)
                ++last;
            if (last > i) {
                PastTotalRun(sections_[i], sections_[last], last - i);
                i = last;
                continue;
            }
            Section(i);
        }
        for (int32_t i = 0; i < loaded_; ++i) {
            const std::vector<const IniSectionLines*> parts = Parts("Synths" + std::to_string(i));
            if (!parts.empty()) CheckModelValues(ini_, parts, out_);
        }
        // Without a written Total the file means the one default model.
        if (totalAt_.second > 0) TotalAgainstSections();
        EqualNames();

        // In reading order of the files, then by line: each finding's place
        // worked out once.
        std::vector<std::string_view> files;  // in reading order
        for (const IniSectionLines& s : sections_)
            if (files.empty() || files.back() != s.file) files.push_back(s.file);
        std::vector<std::pair<std::pair<size_t, int>, size_t>> order;
        order.reserve(out_.size());
        for (size_t i = 0; i < out_.size(); ++i) {
            const size_t file =
                std::find(files.begin(), files.end(), out_[i].file) - files.begin();
            order.push_back({{file, out_[i].line}, i});
        }
        const auto before = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (std::is_sorted(order.begin(), order.end(), before)) return std::move(out_);
        std::stable_sort(order.begin(), order.end(), before);
        std::vector<SettingsFinding> sorted;
        sorted.reserve(out_.size());
        for (const auto& o : order) sorted.push_back(std::move(out_[o.second]));
        out_ = std::move(sorted);
        return std::move(out_);
    }

private:
    // The section's first occurrence in each file, in reading order.
    std::vector<const IniSectionLines*> Parts(const std::string& name) const {
        std::vector<const IniSectionLines*> parts;
        const auto found = first_.find(LowerCase(name));
        if (found == first_.end()) return parts;
        for (size_t i = found->second; i != kNone; i = next_[i]) parts.push_back(&sections_[i]);
        return parts;
    }

    void Add(std::string_view file, int line, const std::string& section, const std::string& key,
             const std::string& message) {
        out_.push_back({std::string(file), line, section, key, message});
    }
    void AddAtTotal(const std::string& message) {
        Add(totalAt_.first, totalAt_.second, "Synths", "Total", message);
    }

    // A model section that is never read because it lies past Total.
    bool PastTotal(size_t i) const {
        return !sections_[i].repeated && numbers_[i].canonical && numbers_[i].number >= loaded_;
    }
    void PastTotalRun(const IniSectionLines& first, const IniSectionLines& last, size_t more) {
        Add(first.file, first.line, first.name, "",
            "this section and the " + std::to_string(more) + " model section" +
                (more == 1 ? "" : "s") + " after it (to [" + last.name + "], line " +
                std::to_string(last.line) + ") are never read: they lie past [Synths] Total=" +
                std::to_string(total_));
    }

    // What a section's own lines say: repeated or never read, key names.
    void Section(size_t i) {
        const IniSectionLines& s = sections_[i];
        const int64_t model = numbers_[i].number;
        const bool canonical = numbers_[i].canonical;
        const bool fixed = SameNameIgnoreCase(s.name, "Synths") ||
                           SameNameIgnoreCase(s.name, prefs::kLastSelected) ||
                           SameNameIgnoreCase(s.name, prefs::kMidiDevices);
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
        KeyNames(s, model >= 0 ? modelKeys_ : FixedKeys(s.name));
        if (SameNameIgnoreCase(s.name, "Synths")) NumberKey(s, "Total", 1);
        if (SameNameIgnoreCase(s.name, prefs::kLastSelected))
            for (const char* flag :
                 {prefs::kCheckCategory, prefs::kCheckNumber, prefs::kCheckSonar})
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
        if (SameNameIgnoreCase(section, prefs::kLastSelected))
            return {prefs::kSynthBank, prefs::kCheckCategory, prefs::kCheckNumber,
                    prefs::kCheckSonar};
        return {prefs::kInput, prefs::kOutput};
    }

    void KeyNames(const IniSectionLines& s, const std::vector<std::string>& known) {
        std::map<std::string, int> first;  // lower-case name -> line
        for (const IniKeyLine& k : s.keys) {
            const auto [it, added] = first.emplace(LowerCase(k.name), k.line);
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
        // The model list finds a name without regard to letter case.
        std::unordered_map<std::string, std::pair<int32_t, std::string>> seen;  // lower-case name -> first model
        // Missing sections are reported as such, not again as equal names.
        for (int32_t i = 0; i < loaded_; ++i) {
            const std::string section = "Synths" + std::to_string(i);
            const std::vector<const IniSectionLines*> parts = Parts(section);
            if (parts.empty()) continue;
            const std::string name = ini_.ReadString(section, "Name", DefaultSynth().Name);
            const auto [it, added] = seen.emplace(LowerCase(name), std::make_pair(i, name));
            if (added) continue;
            std::pair<std::string_view, int> at = {parts.front()->file, parts.front()->line};
            for (const IniSectionLines* p : parts) {
                const auto k = std::find_if(
                    p->keys.begin(), p->keys.end(),
                    [](const IniKeyLine& k) { return SameNameIgnoreCase(k.name, "Name"); });
                if (k == p->keys.end()) continue;
                at = {p->file, k->line};
                break;
            }
            const std::string first = "[Synths" + std::to_string(it->second.first) + "]";
            Add(at.first, at.second, section, "Name",
                it->second.second == name
                    ? "\"" + name + "\" is also the name of " + first +
                          ": only the first can be chosen"
                    : "\"" + name + "\" differs from \"" + it->second.second + "\", the name of " +
                          first +
                          ", only in letter case, which the model list ignores: only the first "
                          "can be chosen");
        }
    }

    IniFile& ini_;
    const std::vector<IniSectionLines> sections_;
    std::vector<ModelNumber> numbers_;  // of each section
    const std::vector<std::string> modelKeys_;
    static constexpr size_t kNone = static_cast<size_t>(-1);
    std::unordered_map<std::string, size_t> first_;  // lower-case name -> its first part
    std::vector<size_t> next_;                       // a part -> the name's next part
    std::vector<SettingsFinding> out_;
    int32_t total_ = 1;
    int32_t loaded_ = 1;
    std::pair<std::string, int> totalAt_{"", 0};  // where [Synths] Total is read from
};

}  // namespace

std::string NearestName(const std::string& name, const std::vector<std::string>& candidates) {
    const std::string lower = LowerCase(name);
    std::string best;
    size_t bestDistance = std::string::npos;
    const size_t limit = std::max<size_t>(2, name.size() / 3);
    for (const std::string& c : candidates) {
        // The distance is at least the difference in length.
        const size_t gap = std::max(c.size(), name.size()) - std::min(c.size(), name.size());
        if (gap > limit || gap >= bestDistance) continue;
        const std::string lc = LowerCase(c);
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
    return bestDistance <= limit ? best : std::string();
}

// What makes a file unreadable as a whole, or its first line: findings that
// stand before all others of the file.  False when nothing of the file can
// be read (its sections are then not looked at).
bool CheckText(const std::string& file, const std::string& text,
               std::vector<SettingsFinding>& out) {
    if (const std::optional<std::string> kind = UnreadableTextKind(text)) {
        out.push_back({file, 0, "", "",
                       "the file is " + *kind +
                           ": the program reads 8-bit text (ASCII or UTF-8) and finds no section "
                           "or key in it; save it as UTF-8 text"});
        return false;
    }
    if (BeginsWithUtf8Mark(text)) {
        const std::string first = text.substr(3, text.find_first_of("\r\n") - 3);
        const size_t at = first.find_first_not_of(" \t");
        const bool harmless = at == std::string::npos || first[at] == ';';
        if (!harmless) {
            const std::string what =
                first[at] == '['
                    ? first.substr(at, first.find(']') + 1 - at) +
                          ": it hides that section header, so its keys belong to no section"
                    : std::string("the first key: that key is never read");
            out.push_back({file, 1, "", "",
                           "a UTF-8 byte-order mark (EF BB BF) stands before " + what +
                               "; save the file without the mark"});
        }
    }
    return true;
}

std::vector<SettingsFinding> CheckSettings(IniFile& ini) {
    IniFile::ReadBatch batch(ini);
    ini.ReadString("Synths", "Total", "");  // reads the files (and fails) as the program does
    std::vector<IniSectionLines> sections;
    std::vector<SettingsFinding> whole;  // about whole files
    const std::vector<IniFile::FileInUse> files = ini.FilesInUse();  // the sections view their paths
    for (const IniFile::FileInUse& f : files) {
        std::string text;
        if (!f.exists || !ReadText(f.path, text)) continue;
        if (!CheckText(f.path, text, whole)) continue;
        std::vector<IniSectionLines> own = ScanIniLines(text, f.path);
        if (sections.empty())
            sections = std::move(own);
        else
            sections.insert(sections.end(), std::make_move_iterator(own.begin()),
                            std::make_move_iterator(own.end()));
    }
    std::vector<SettingsFinding> findings = FileChecker(ini, std::move(sections)).Run();
    findings.insert(findings.begin(), whole.begin(), whole.end());
    return findings;
}

std::string FormatFinding(const SettingsFinding& f) {
    std::string line = f.file + ":";
    if (f.line > 0) line += std::to_string(f.line) + ":";
    line += " ";
    if (!f.section.empty()) line += "[" + f.section + "]" + (f.key.empty() ? ": " : " ");
    if (!f.key.empty()) line += f.key + ": ";
    return line + f.message;
}
