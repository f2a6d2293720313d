// SPDX-License-Identifier: GPL-3.0-or-later
// Synth bank models: TSynth, the model table and the start-up loader.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class IniFile;

struct TSynth {
    std::string Name;
    std::string Notes;
    std::string RequestMode;
    std::string RequestBytes;
    std::string BankMSB;
    std::string BankLSB;
    std::string Channel;
    std::string NumOfNames;
    int32_t NameStartPos = 0;
    int32_t NameSize = 0;
    std::string Category;
    int32_t CatPos = 0;
    int32_t StartNum = 0;
    int32_t StartPatch = 0;
    int32_t PatchNumFormat = 0;
    int32_t SleepTime = 0;
    int32_t NumSysexBlocks = 0;
    int32_t NameSyxBlk = 0;
    int32_t FontSize = 0;
    int32_t SonarBankMethod = 0;
    // Optional: hex text of the bytes an Identity Reply of the model's synth
    // begins with, from the manufacturer ID on (manufacturer, family, member).
    std::string Identity;
    // Optional: SysEx hex text, the bytes every reply block begins with.
    // Empty: every block the instrument sends counts as a reply block.
    std::string ReplyPrefix;
    // Optional: the instrument the model is a bank of ("Roland JV-1080").
    // Models that share a Device are banks of one synth; empty: the model's
    // Name is its device.
    std::string Device;
    // Optional, for an instrument that answers with a bank dump (see
    // catalogue/DumpModel.h): names per reply block (absent, 0 or 1: a
    // per-patch model), the bytes from one name to the next, where the data
    // begin (from F0) and how many bytes they are, how they are packed, the
    // names' character set, and the seconds a run listens for a dump started
    // on the instrument's panel (0: the run asks).
    int32_t NamesPerBlock = 0;
    int32_t NameStride = 0;
    int32_t DataStart = 0;
    int32_t DataSize = 0;
    std::string Packing;
    std::string NameCharset;
    int32_t ListenSeconds = 0;
    // Optional, for a busy MIDI line: a patch whose reply has not begun
    // RetryWait ms after its request is asked again (Program Change and
    // request), at most Retries times, before the time-out ends the run.
    // Retries 0: every patch is asked once.
    int32_t Retries = 0;
    int32_t RetryWait = 500;

    bool operator==(const TSynth&) const = default;
};

constexpr int kMaxSynths = 1000;
using TSynthTable = std::array<TSynth, kMaxSynths>;

// The model built from every key's default.
TSynth DefaultSynth();

// Reads model section "Synths<i>" (each of its keys, or the key's default).
TSynth ReadSynth(IniFile& ini, int index);

// "Key=Value" lines of a model in the key order of its settings section
// (integers in decimal, texts as stored); an optional key only when it
// differs from its default.
std::vector<std::string> SynthKeyValueLines(const TSynth& synth);

// The key names of a model section, the twenty keys in their order, then
// the optional ones.
const std::vector<std::string>& ModelKeyNames();

// What start-up loads besides the model table: the remembered options and
// model, how many models [Synths] Total says, and each loaded model's Name
// in reading order.
struct TLoadedSettings {
    std::string lastSynthBank;
    bool checkCategory = true;
    bool checkNumber = true;
    bool checkSonar = true;
    int32_t synthCount = 0;
    std::vector<std::string> names;
};

// Fills synths (at most kMaxSynths models; the rest of a larger Total is
// ignored, synthCount keeps the value read) and returns the rest.
TLoadedSettings LoadSettings(IniFile& ini, TSynthTable& synths);

// The model list order: case-insensitive, byte order breaking ties.
bool ModelNameLess(const std::string& a, const std::string& b);
// Sorts names into the model list order.
void SortModelNames(std::vector<std::string>& names);
// Position of the first name equal to text, letter case ignored; -1 if none.
int FindModelNameIgnoreCase(const std::vector<std::string>& names, const std::string& text);
// Index of the lowest entry below synthCount whose Name equals text exactly; -1 if none.
int FindSynthByName(const TSynthTable& synths, int32_t synthCount, const std::string& text);

// A reply's category byte is read as a signed 8-bit number, so only the
// entries 0 to 127 of a category table can ever be named.
constexpr int32_t kMaxCategories = 128;

// Category names of section `category`: Total, then Cat0 ... Cat<Total-1>
// (at most kMaxCategories of them; a larger Total reads the first 128).
std::vector<std::string> ReadCategoryNames(IniFile& ini, const std::string& category);
