// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/Synth.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <variant>

#include "catalogue/IniFile.h"
#include "catalogue/IntConv.h"
#include "catalogue/LetterCase.h"
#include "catalogue/Preferences.h"

namespace {

// One key of a model section: its name, the field it fills and its default.
struct SynthKey {
    // Matched against a line's key with letter case ignored in ReadSynth, and written exactly as
    // spelled here by SynthKeyValueLines.
    std::string key;
    // Which member of TSynth the key fills; the alternative held decides whether the file's text
    // is kept as is or converted to an integer, and which of the two defaults below applies.
    std::variant<std::string TSynth::*, int32_t TSynth::*> field;
    // Used only when field holds a text member; ignored for integer fields.
    std::string textDefault;
    // Used only for integer fields, both as the default and as the value passed to StrToIntDef
    // when reading.
    int32_t intDefault;
    // Only SynthKeyValueLines looks at this; DefaultSynth and ReadSynth treat optional and
    // required keys alike.
    bool optional = false;  // listed only when it differs from its default
};

// The keys of a model section in the order they are read and listed.
const SynthKey kSynthKeys[] = {
    {"Name", &TSynth::Name, "SC User Patch 1 to 128", 0},
    {"RequestMode", &TSynth::RequestMode, "", 0},
    {"RequestBytes", &TSynth::RequestBytes, "F0 41 10 00 00  25 11 1F 00 00 00 00 00 00 0D 45 F7",
     0},
    {"BankMSB", &TSynth::BankMSB, "87", 0},
    {"BankLSB", &TSynth::BankLSB, "00", 0},
    {"Channel", &TSynth::Channel, "1", 0},
    {"NumOfNames", &TSynth::NumOfNames, "128", 0},
    {"NameStartPos", &TSynth::NameStartPos, "", 11},
    {"NameSize", &TSynth::NameSize, "", 12},
    {"Category", &TSynth::Category, "", 0},
    {"CatPos", &TSynth::CatPos, "", -1},
    {"StartNum", &TSynth::StartNum, "", 0},
    {"StartPatch", &TSynth::StartPatch, "", 0},
    {"PatchNumFormat", &TSynth::PatchNumFormat, "", 0},
    {"SleepTime", &TSynth::SleepTime, "", 120},
    {"NumSysexBlocks", &TSynth::NumSysexBlocks, "", 1},
    {"NameSyxBlk", &TSynth::NameSyxBlk, "", 1},
    {"FontSize", &TSynth::FontSize, "", 12},
    {"SonarBankMethod", &TSynth::SonarBankMethod, "", 1},
    {"Notes", &TSynth::Notes, "", 0},
    {"Identity", &TSynth::Identity, "", 0, true},
    {"ReplyPrefix", &TSynth::ReplyPrefix, "", 0, true},
    {"Device", &TSynth::Device, "", 0, true},
    {"NamesPerBlock", &TSynth::NamesPerBlock, "", 0, true},
    {"NameStride", &TSynth::NameStride, "", 0, true},
    {"DataStart", &TSynth::DataStart, "", 0, true},
    {"DataSize", &TSynth::DataSize, "", 0, true},
    {"Packing", &TSynth::Packing, "", 0, true},
    {"NameCharset", &TSynth::NameCharset, "", 0, true},
    {"ListenSeconds", &TSynth::ListenSeconds, "", 0, true},
    {"Retries", &TSynth::Retries, "", 0, true},
    {"RetryWait", &TSynth::RetryWait, "", 500, true},
};

// Sets the one member that k names to k's default of that member's type.
void SetDefault(TSynth& s, const SynthKey& k) {
    if (auto* text = std::get_if<std::string TSynth::*>(&k.field))
        s.**text = k.textDefault;
    else
        s.*std::get<int32_t TSynth::*>(k.field) = k.intDefault;
}

// The field of key k from its text in the file (integers as ReadInteger
// reads them).
void SetFromFile(TSynth& s, const SynthKey& k, std::string_view value) {
    // A text member keeps the file's text unchanged; only integer members go through conversion.
    if (auto* text = std::get_if<std::string TSynth::*>(&k.field))
        s.**text = value;
    else
        s.*std::get<int32_t TSynth::*>(k.field) = StrToIntDef(value, k.intDefault);
}

}  // namespace

// Every member of TSynth has an entry in kSynthKeys, so each one is set from the table rather than
// left at its initializer; CatPos, for one, becomes -1, not 0.
TSynth DefaultSynth() {
    TSynth s;
    for (const SynthKey& k : kSynthKeys) SetDefault(s, k);
    return s;
}

// Walks the section's lines once, in file order, matching each to a table entry, then fills every
// unmatched entry with its default.
TSynth ReadSynth(IniFile& ini, int index) {
    constexpr size_t kKeys = std::size(kSynthKeys);
    TSynth s;
    // Marks the entries filled from the file, so that a later duplicate line is ignored and the
    // closing pass knows what to default.
    std::array<bool, kKeys> seen{};
    // Files list a section's keys in one order, mostly this table's: the
    // search for a line's key starts after the key of the line before.
    size_t next = 0;
    ini.ForEachKey("Synths" + std::to_string(index), [&](std::string_view name,
                                                          std::string_view value) {
        for (size_t n = 0; n < kKeys; ++n) {
            // Rotating search over the 32 entries: after Category (index 9) matches, next is 10,
            // so a CatPos line matches at once; a Name line then wraps to index 0 after 21 misses.
            // A key not in the table is compared with all 32 and dropped.
            const size_t i = (next + n) % kKeys;
            if (!EqualIgnoreCase(kSynthKeys[i].key, name)) continue;
            // Advanced even for a duplicate, so the search keeps following the file's own order.
            next = i + 1;
            if (seen[i]) return;  // the first line of a key counts
            seen[i] = true;
            SetFromFile(s, kSynthKeys[i], value);
            return;
        }
    });
    // With no matching line at all, the result equals DefaultSynth().
    for (size_t i = 0; i < kKeys; ++i)
        if (!seen[i]) SetDefault(s, kSynthKeys[i]);
    return s;
}

// Walks the table in order, so the lines follow ModelKeyNames; the twenty required keys are always
// written, even at their defaults. For example, RetryWait 500 is left out, RetryWait 800 gives
// "RetryWait=800", and Retries 0 is left out.
std::vector<std::string> SynthKeyValueLines(const TSynth& synth) {
    std::vector<std::string> lines;
    lines.reserve(std::size(kSynthKeys));
    for (const SynthKey& k : kSynthKeys) {
        std::string line = k.key + "=";
        if (auto* text = std::get_if<std::string TSynth::*>(&k.field)) {
            if (k.optional && synth.**text == k.textDefault) continue;
            line += synth.**text;
        } else {
            const int32_t value = synth.*std::get<int32_t TSynth::*>(k.field);
            if (k.optional && value == k.intDefault) continue;
            line += std::to_string(value);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Built on the first call and reused afterwards; the order is the table's, the twenty required
// keys first, then the twelve optional ones.
const std::vector<std::string>& ModelKeyNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const SynthKey& k : kSynthKeys) n.push_back(k.key);
        return n;
    }();
    return names;
}

// Reads the preferences, then [Synths] Total (with 1 as ReadInteger's default), then sections
// Synths0 to Synths<count-1>; names keeps reading order, so names[i] is synths[i].Name.
TLoadedSettings LoadSettings(IniFile& ini, TSynthTable& synths) {
    // The whole table comes from one version of the file.
    IniFile::ReadBatch batch(ini);
    const TPreferences prefs(ini);
    TLoadedSettings loaded;
    loaded.lastSynthBank = prefs.LastModel();
    loaded.checkCategory = prefs.Option(TLineOption::Category);
    loaded.checkNumber = prefs.Option(TLineOption::Number);
    loaded.checkSonar = prefs.Option(TLineOption::Sonar);
    loaded.synthCount = ini.ReadInteger("Synths", "Total", 1);
    // The table holds kMaxSynths models; the sections beyond are not read.
    const int32_t count = std::min<int32_t>(loaded.synthCount, kMaxSynths);
    for (int32_t i = 0; i < count; ++i) {
        // Entries at and beyond count keep whatever the caller's table held.
        synths[static_cast<size_t>(i)] = ReadSynth(ini, i);
        loaded.names.push_back(synths[static_cast<size_t>(i)].Name);
    }
    return loaded;
}

// Compares ASCII-lowered bytes up to the shorter length, then a prefix sorts first, and only names
// equal apart from case fall to plain byte order. For example, "alpha" < "Beta", "abc" < "ABCD",
// and "ABC" < "abc" because 0x41 < 0x61.
bool ModelNameLess(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = AsciiLower(static_cast<unsigned char>(a[i]));
        const unsigned char y = AsciiLower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;  // std::string compares bytes as unsigned char
}

void SortModelNames(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), ModelNameLess);
}

// Linear scan from the front, so the first match wins: in {"JV", "jv"} the text "Jv" gives 0.
int FindModelNameIgnoreCase(const std::vector<std::string>& names, const std::string& text) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (EqualIgnoreCase(names[i], text)) return static_cast<int>(i);
    }
    return -1;
}

// Case-sensitive exact comparison; synthCount is capped as in LoadSettings, and a count of zero or
// less gives -1.
int FindSynthByName(const TSynthTable& synths, int32_t synthCount, const std::string& text) {
    const int32_t n = std::min<int32_t>(synthCount, kMaxSynths);
    for (int32_t i = 0; i < n; ++i) {
        if (synths[static_cast<size_t>(i)].Name == text) return i;
    }
    return -1;
}

// Total defaults to 0, so an absent section or a negative Total gives an empty list; a missing
// CatN reads as "", which keeps each name at the position of its category number.
std::vector<std::string> ReadCategoryNames(IniFile& ini, const std::string& category) {
    IniFile::ReadBatch batch(ini);
    const int32_t total = std::min(ini.ReadInteger(category, "Total", 0), kMaxCategories);
    std::vector<std::string> names;
    for (int32_t k = 0; k < total; ++k)
        names.push_back(ini.ReadString(category, "Cat" + std::to_string(k), ""));
    return names;
}
