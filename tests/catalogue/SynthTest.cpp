// SPDX-License-Identifier: GPL-3.0-or-later
// The model table as loaded from hand-written settings files.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "TestFiles.h"
#include "catalogue/IniFile.h"
#include "catalogue/IntConv.h"
#include "catalogue/Synth.h"

namespace {

// What the loader gives the window, in the order the window takes it.
struct RecordingView {
    // Flags and names go into one list, so a test checks the order in which the window takes them.
    std::vector<std::string> calls;
    std::vector<std::string> names;
    void Take(const TLoadedSettings& s) {
        calls.push_back(std::string("cat=") + (s.checkCategory ? "1" : "0"));
        calls.push_back(std::string("num=") + (s.checkNumber ? "1" : "0"));
        calls.push_back(std::string("sonar=") + (s.checkSonar ? "1" : "0"));
        for (const std::string& name : s.names) calls.push_back("name=" + name);
        names = s.names;
    }
};

// This takes the window's out-parameters and calls the library's LoadSettings; the leading ::
// names that one, not this overload.
void LoadSettings(IniFile& ini, RecordingView& view, std::string& lastSynthBank,
                  TSynthTable& synths, int32_t& synthCount) {
    const TLoadedSettings loaded = ::LoadSettings(ini, synths);
    view.Take(loaded);
    lastSynthBank = loaded.lastSynthBank;
    synthCount = loaded.synthCount;
}

// The starting values "<unset>" and -12345 show whether the loader wrote the fields. The table,
// which holds 1000 models, lives on the heap.
struct Loaded {
    RecordingView view;
    std::string lastSynthBank = "<unset>";
    std::unique_ptr<TSynthTable> synths = std::make_unique<TSynthTable>();
    int32_t synthCount = -12345;
};

std::unique_ptr<Loaded> LoadText(const std::optional<std::string>& text) {
    // The directory is removed when LoadText returns, so everything the tests need is copied into
    // Loaded first.
    TempDir dir;
    const std::string path = dir.File("patchscribe.INI");
    // With nullopt no file is written, which gives the case of a missing settings file.
    if (text) WriteFile(path, *text);
    IniFile ini(path);
    auto l = std::make_unique<Loaded>();
    LoadSettings(ini, l->view, l->lastSynthBank, *l->synths, l->synthCount);
    return l;
}

// A value-initialized model, as held by a table slot that the loader never filled.
const TSynth kEmpty{};

TEST(DefaultSynth, EveryKeyDefault) {
    TSynth d;
    d.Name = "SC User Patch 1 to 128";
    // The double blank before 25 belongs to the default and is written back as stored.
    d.RequestBytes = "F0 41 10 00 00  25 11 1F 00 00 00 00 00 00 0D 45 F7";
    d.BankMSB = "87";
    d.BankLSB = "00";
    d.Channel = "1";
    d.NumOfNames = "128";
    d.NameStartPos = 11;
    d.NameSize = 12;
    d.CatPos = -1;
    d.SleepTime = 120;
    d.NumSysexBlocks = 1;
    d.NameSyxBlk = 1;
    d.FontSize = 12;
    d.SonarBankMethod = 1;
    EXPECT_EQ(DefaultSynth(), d);
}

TEST(LoadSettings, NoFileGivesOneDefaultModel) {
    const auto l = LoadText(std::nullopt);
    // Without [LastSelected], all three flags are on and no model is remembered.
    EXPECT_EQ(l->view.calls, (std::vector<std::string>{"cat=1", "num=1", "sonar=1",
                                                       "name=SC User Patch 1 to 128"}));
    EXPECT_EQ(l->lastSynthBank, "");
    EXPECT_EQ(l->synthCount, 1);
    EXPECT_EQ((*l->synths)[0], DefaultSynth());
    // Only slot 0 is filled; slot 1 stays empty.
    EXPECT_EQ((*l->synths)[1], kEmpty);
}

TEST(LoadSettings, ShippedFileHoldsTheDefaultModel) {
    IniFile ini(PATCHSCRIBE_SOURCE_DIR "/data/patchscribe.INI");
    RecordingView view;
    std::string last;
    auto synths = std::make_unique<TSynthTable>();
    int32_t count = 0;
    LoadSettings(ini, view, last, *synths, count);
    // The default model first, and chosen at the first start; then the
    // shipped models of real instruments.
    EXPECT_EQ(count, 5);
    EXPECT_EQ((*synths)[0], DefaultSynth());
    // The shipped file remembers the default model as the choice for the first start.
    EXPECT_EQ(last, "SC User Patch 1 to 128");
    EXPECT_EQ(view.calls,
              (std::vector<std::string>{"cat=1", "num=1", "sonar=1", "name=SC User Patch 1 to 128",
                                        "name=Yamaha DX7II / TX802 / DX7s voice",
                                        "name=Roland JV-1080 / JV-2080 / XP patch",
                                        "name=Yamaha DX7II / TX802 / DX7s 32-voice bank",
                                        "name=Yamaha DX7 32-voice bank (sent from the panel)"}));
}

// Section and key names match without case. CheckNumber=2 reads as on, like any nonzero value, and
// a non-number CheckSonar keeps its default 1. Total=0 gives no names.
TEST(LoadSettings, FlagsAndRememberedModel) {
    const auto l = LoadText(
        "[lastselected]\nsynthbank=My Bank\nCheckCategory=0\nCheckNumber=2\nCheckSonar=abc\n"
        "[Synths]\nTotal=0\n");
    EXPECT_EQ(l->view.calls, (std::vector<std::string>{"cat=0", "num=1", "sonar=1"}));
    EXPECT_EQ(l->lastSynthBank, "My Bank");
}

// Total=3 without [Synths1] fills slot 1 with the default model, and an empty Name stays empty.
// Integer keys take hex ($10 gives 16, 0x0B gives 11), and a non-number reads as its default. An
// empty RequestBytes stays empty instead of taking the default, and the quotes around Notes are
// removed.
TEST(LoadSettings, MissingSectionEmptyNameAndBadNumbers) {
    const auto l = LoadText(
        "[Synths]\nTotal=3\n"
        "[synths0]\nNAME=Zeta\nNAMESTARTPOS=0x0B\nNameSize=twelve\nCatPos=5x\nBankMSB=abc\n"
        "RequestBytes=\nSleepTime=$10\nStartNum=-3\nNotes=\"Select bank A first\"\n"
        "Category=Strings\n"
        "[Synths2]\nName=\n");
    EXPECT_EQ(l->synthCount, 3);
    EXPECT_EQ(l->view.names, (std::vector<std::string>{"Zeta", "SC User Patch 1 to 128", ""}));

    TSynth zeta = DefaultSynth();
    zeta.Name = "Zeta";
    zeta.NameStartPos = 11;
    zeta.NameSize = 12;
    zeta.CatPos = -1;
    zeta.BankMSB = "abc";  // loaded as written; only its use converts it
    zeta.RequestBytes = "";
    zeta.SleepTime = 16;
    zeta.StartNum = -3;
    zeta.Notes = "Select bank A first";
    zeta.Category = "Strings";
    EXPECT_EQ((*l->synths)[0], zeta);
    EXPECT_EQ((*l->synths)[1], DefaultSynth());
    TSynth unnamed = DefaultSynth();
    unnamed.Name = "";
    EXPECT_EQ((*l->synths)[2], unnamed);
    EXPECT_EQ((*l->synths)[3], kEmpty);
    EXPECT_THROW(StrToInt((*l->synths)[0].BankMSB), EConvertError);
}

// Without [Synths] Total, one model is loaded. Within the section, the first key of a name in any
// case wins. The second [SYNTHS0] header is never read, and keys under [Other] stay there.
TEST(LoadSettings, FirstKeyOfANameInTheFirstSectionOfANameWins) {
    const auto l = LoadText(
        "[Synths0]\nNotes=first\nSleepTime=5\nnotes=second\nSLEEPTIME=6\nName=One\n"
        "[Other]\nNameSize=3\n"
        "[SYNTHS0]\nName=Two\nNameSize=4\n");
    TSynth one = DefaultSynth();
    one.Name = "One";
    one.Notes = "first";
    one.SleepTime = 5;
    EXPECT_EQ((*l->synths)[0], one);
}

// Blanks around the value are trimmed, and the letter case of the hex is kept.
TEST(LoadSettings, ReplyPrefixAsWrittenOrEmpty) {
    const auto l = LoadText(
        "[Synths]\nTotal=3\n"
        "[Synths0]\nName=A\nreplyprefix= f0 41 10 6A 12 \n"
        "[Synths1]\nName=B\n"
        "[Synths2]\nName=C\nReplyPrefix=\n");
    EXPECT_EQ((*l->synths)[0].ReplyPrefix, "f0 41 10 6A 12");
    // Without the key (or with nothing after "=") the model is what it was.
    for (size_t i : {1u, 2u}) {
        TSynth expected = DefaultSynth();
        expected.Name = (*l->synths)[i].Name;
        EXPECT_EQ((*l->synths)[i], expected);
        EXPECT_EQ((*l->synths)[i].ReplyPrefix, "");
    }
}

// longHex has 3 + 3000 + 3 = 3006 characters, and only the first 2047 are kept.
TEST(LoadSettings, RequestBytesCutAt2047Characters) {
    const std::string longHex = "F0 " + std::string(3000, '0') + " F7";
    const auto l = LoadText("[Synths0]\nRequestBytes=" + longHex + "\n");
    EXPECT_EQ((*l->synths)[0].RequestBytes, longHex.substr(0, 2047));
}

// A Total at or below zero loads no model, yet synthCount keeps the value as read, INT32_MIN
// included.
TEST(LoadSettings, CountsOfZeroOrBelowLoadNothing) {
    for (const char* total : {"0", "-1", "-2147483648"}) {
        SCOPED_TRACE(total);
        const auto l = LoadText(std::string("[Synths]\nTotal=") + total + "\n[Synths0]\nName=A\n");
        EXPECT_TRUE(l->view.names.empty());
        EXPECT_EQ(l->synthCount, StrToInt(total));
        EXPECT_EQ((*l->synths)[0], kEmpty);
    }
}

// synthCount keeps Total as read, but only the first 1000 sections load. FindSynthByName searches
// only up to the table's size, so M1000 is not found though its section exists.
TEST(LoadSettings, MoreThanTheTableHoldsLoadsTheFirstThousand) {
    for (const char* total : {"1001", "2147483647"}) {
        SCOPED_TRACE(total);
        std::string text = std::string("[Synths]\nTotal=") + total + "\n";
        for (int i = 0; i < 1005; ++i)
            text += "[Synths" + std::to_string(i) + "]\nName=M" + std::to_string(i) + "\n";
        const auto l = LoadText(text);
        EXPECT_EQ(l->synthCount, StrToInt(total));
        ASSERT_EQ(l->view.names.size(), 1000u);
        EXPECT_EQ(l->view.names.front(), "M0");
        EXPECT_EQ(l->view.names.back(), "M999");
        EXPECT_EQ((*l->synths)[999].Name, "M999");
        EXPECT_EQ(FindSynthByName(*l->synths, l->synthCount, "M1000"), -1);
        EXPECT_EQ(FindSynthByName(*l->synths, l->synthCount, "M999"), 999);
    }
}

// Equal names stay as separate entries. FindSynthByName compares with exact case and returns the
// lowest index, so "DUP" finds nothing.
TEST(LoadSettings, SameNamesGiveEqualItemsAndTheLowestModelWins) {
    const auto l = LoadText(
        "[Synths]\nTotal=3\n[Synths0]\nName=Dup\nNameSize=1\n[Synths1]\nName=Dup\nNameSize=2\n"
        "[Synths2]\nName=dup\nNameSize=3\n");
    std::vector<std::string> names = l->view.names;
    SortModelNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Dup", "Dup", "dup"}));
    EXPECT_EQ(FindSynthByName(*l->synths, l->synthCount, "Dup"), 0);
    EXPECT_EQ(FindSynthByName(*l->synths, l->synthCount, "dup"), 2);
    EXPECT_EQ(FindSynthByName(*l->synths, l->synthCount, "DUP"), -1);
}

// Names compare as lower case first, and the raw bytes break ties, so "A" comes before "a" (0x41 <
// 0x61). Digits compare as characters, so "z10" comes before "Z9".
TEST(ModelList, CaseInsensitiveOrderWithBytesBreakingTies) {
    std::vector<std::string> names = {"b", "Ab", "a",         "B",   "",   "ab",
                                      "A", "Z9", "\xe9t\xe9", "z10", "_x", "[x"};
    SortModelNames(names);
    // '[' (0x5B) and '_' (0x5F) sort before the letters, which compare as lower case
    // (0x61...); bytes above 0x7F come last.
    EXPECT_EQ(names, (std::vector<std::string>{"", "[x", "_x", "A", "a", "Ab", "ab", "B", "b",
                                               "z10", "Z9", "\xe9t\xe9"}));
    EXPECT_TRUE(ModelNameLess("A", "a"));
    EXPECT_FALSE(ModelNameLess("a", "A"));
    EXPECT_FALSE(ModelNameLess("a", "a"));
    // FindModelNameIgnoreCase returns the first index that matches without case: "AB" finds "Ab"
    // at 5 and "b" finds "B" at 7.
    EXPECT_EQ(FindModelNameIgnoreCase(names, "AB"), 5);
    EXPECT_EQ(FindModelNameIgnoreCase(names, "b"), 7);
    EXPECT_EQ(FindModelNameIgnoreCase(names, "c"), -1);
    EXPECT_EQ(FindModelNameIgnoreCase(names, ""), 0);
}

// Names are read as Cat0 up to Total - 1. A missing Cat1 keeps an empty place, Cat3 lies past
// Total=3 and is not read, and a negative Total gives no names.
TEST(Categories, MissingKeysKeepTheirPlaces) {
    TempDir dir;
    WriteFile(dir.File("s.INI"),
              "[strings]\nTOTAL=3\ncat0=Violin\nCat2=Cello\nCat3=beyond the total\n"
              "[Huge]\nTotal=2147483647\nCat127=last\nCat128=unreachable\n[Neg]\nTotal=-4\n");
    IniFile ini(dir.File("s.INI"));
    EXPECT_EQ(ReadCategoryNames(ini, "Strings"), (std::vector<std::string>{"Violin", "", "Cello"}));
    EXPECT_TRUE(ReadCategoryNames(ini, "Neg").empty());
    EXPECT_TRUE(ReadCategoryNames(ini, "Nowhere").empty());
    // A category byte names entries 0 to 127 only: a larger table stops there.
    const std::vector<std::string> huge = ReadCategoryNames(ini, "Huge");
    ASSERT_EQ(huge.size(), 128u);
    EXPECT_EQ(huge[127], "last");
}

// Keys are listed in table order and integers in decimal (0x0B is written as 11). Texts are
// written as stored, blanks included. The default model gives these 20 lines.
TEST(SynthKeyValueLines, TableOrderDecimalIntegersTextsAsStored) {
    TSynth s = DefaultSynth();
    s.Name = " spaced ";
    s.CatPos = -1;
    s.NameStartPos = 0x0B;
    s.Notes = "n";
    EXPECT_EQ(SynthKeyValueLines(s),
              (std::vector<std::string>{
                  "Name= spaced ",
                  "RequestMode=",
                  "RequestBytes=F0 41 10 00 00  25 11 1F 00 00 00 00 00 00 0D 45 F7",
                  "BankMSB=87",
                  "BankLSB=00",
                  "Channel=1",
                  "NumOfNames=128",
                  "NameStartPos=11",
                  "NameSize=12",
                  "Category=",
                  "CatPos=-1",
                  "StartNum=0",
                  "StartPatch=0",
                  "PatchNumFormat=0",
                  "SleepTime=120",
                  "NumSysexBlocks=1",
                  "NameSyxBlk=1",
                  "FontSize=12",
                  "SonarBankMethod=1",
                  "Notes=n"}));
    // An optional key is listed only when it differs from its default.
    s.ReplyPrefix = "F0 41";
    const std::vector<std::string> lines = SynthKeyValueLines(s);
    // Each optional key is appended after Notes, here making 21 lines.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines.back(), "ReplyPrefix=F0 41");
    s.Retries = 2;
    EXPECT_EQ(SynthKeyValueLines(s).back(), "Retries=2");
    // RetryWait 0 is listed because it differs from the default, though the checker reports it as
    // below 1 ms.
    s.RetryWait = 0;
    EXPECT_EQ(SynthKeyValueLines(s).back(), "RetryWait=0");
}

}  // namespace
