// SPDX-License-Identifier: GPL-3.0-or-later
// Checking a settings file: each hand-made bad file gives exactly the
// findings it deserves, at the right section, key and line; a model's
// optional Identity key and the models that an Identity Reply names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "catalogue/IdentityMatch.h"
#include "catalogue/IniFile.h"
#include "catalogue/IniLines.h"
#include "catalogue/SettingsCheck.h"
#include "catalogue/Synth.h"

namespace {

// Findings as "LINE [Section] Key: message", the way FormatFinding writes
// them, without the file name.
std::vector<std::string> Check(const std::string& text) {
    // Each call writes its text into a fresh temporary directory, so no case sees the file of
    // another.
    TempDir dir;
    const std::string path = dir.File("patchscribe.INI");
    WriteFile(path, text);
    IniFile ini(path);
    std::vector<std::string> lines;
    // The findings are taken in the order CheckSettings returns them; the tables compare whole
    // vectors, so that order is part of what is tested.
    for (const SettingsFinding& f : CheckSettings(ini)) {
        std::string line = FormatFinding(f);
        // FormatFinding starts with the path and one separator character, and cutting path.size()
        // + 1 leaves the rest: "/tmp/d/patchscribe.INI:4: [Synths0] ..." becomes "4: [Synths0]
        // ...". A finding without a line is written as "path: text", so it keeps a leading blank,
        // as in the UTF-16 and junk cases.
        lines.push_back(line.substr(path.size() + 1));
    }
    return lines;
}

// A settings text written in UTF-16 or UTF-32, as some editors save it.
std::string Wide(const std::string& text, int width, bool littleEndian, bool mark) {
    // Each byte of text becomes one code unit of width bytes, 2 for UTF-16 and 4 for UTF-32. The
    // byte is taken as its own code point, which matches the real encoding only for ASCII text
    // such as kGood.
    std::string out;
    const auto put = [&](uint32_t c) {
        for (int i = 0; i < width; ++i) {
            // Little-endian writes the lowest byte first. '[' (0x5B) at width 2 becomes 5B 00
            // little-endian and 00 5B big-endian.
            const int shift = 8 * (littleEndian ? i : width - 1 - i);
            out += static_cast<char>((c >> shift) & 0xFF);
        }
    };
    // The byte-order mark is U+FEFF in the chosen order, e.g. FF FE for UTF-16 little-endian.
    if (mark) put(0xFEFF);
    // unsigned char keeps bytes above 0x7F from sign-extending into a huge code point.
    for (unsigned char c : text) put(c);
    return out;
}

// 64 KiB of bytes that are no text.
std::string Junk() {
    // The seed is fixed, so every run yields the same 64 KiB and the same finding.
    std::string out;
    uint32_t x = 12345;
    for (int i = 0; i < 64 * 1024; ++i) {
        // A linear congruential step. Taking the top byte of each state spreads the bytes over
        // 0..255, NUL included, which the expected finding reports.
        x = x * 1103515245u + 12345u;
        out += static_cast<char>(x >> 24);
    }
    return out;
}

// The common tail of every finding for a file that is not 8-bit text; the part before it names
// what the file was found to be.
const std::string kUnreadable =
    ": the program reads 8-bit text (ASCII or UTF-8) and finds no section or key in it; save it "
    "as UTF-8 text";

// A model that gives no finding. It also serves as the text for the wide encodings, so their
// findings come from the encoding alone.
const std::string kGood =
    "[Synths]\nTotal=1\n[Synths0]\nName=Good\nRequestBytes=F0 41 10 6A 11 03 00 00 00 00 00 00 0C "
    "71 F7\nNameStartPos=9\nNameSize=12\nIdentity=41 6A 00\n";

// The cases show rules of the checker. An integer key that is no number reads as its default
// (NameSize 'twelve' gives 12). A key that is only converted when the model is used is reported as
// failing then (BankMSB 'abc'). Hex counts as a number (Channel 0x11 is 17). Each missing section
// below Total is its own finding, and a repeated [Synths] header hides its Total. With Total=3x,
// the default 1 applies, so [Synths0] is the missing one.
TEST(SettingsCheck, EachBadFileGivesItsFindings) {
    // One case: a description for the trace, the settings text, and every finding it must give, in
    // order. An extra or missing finding fails the case.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> findings;
    } cases[] = {
        {"a good file", kGood, {}},
        {"no settings at all: one default model", "", {}},
        {"misspelt and unknown keys",
         "[Synths]\nTotal=1\n[Synths0]\nNameStartPosition=9\nnamesise=3\nColour=red\n",
         {"4: [Synths0] NameStartPosition: did you mean NameStartPos?",
          "5: [Synths0] namesise: did you mean NameSize?",
          "6: [Synths0] Colour: not a key of this section: it is never read"}},
        {"integers that read as their defaults",
         "[Synths]\nTotal=1\n[Synths0]\nNameSize=twelve\nCatPos=5x\nFontSize=\n",
         {"4: [Synths0] NameSize: 'twelve' is not a number: NameSize reads as its default 12",
          "5: [Synths0] CatPos: '5x' is not a number: CatPos reads as its default -1",
          "6: [Synths0] FontSize: '' is not a number: FontSize reads as its default 12"}},
        {"values that fail when used",
         "[Synths]\nTotal=1\n[Synths0]\nBankMSB=abc\nBankLSB=1.5\nChannel=ten\nNumOfNames=\n",
         {"4: [Synths0] BankMSB: 'abc' is not a valid integer value: choosing this model fails",
          "5: [Synths0] BankLSB: '1.5' is not a valid integer value: choosing this model fails",
          "6: [Synths0] Channel: 'ten' is not a valid integer value: choosing this model fails",
          "7: [Synths0] NumOfNames: '' is not a valid integer value: harvesting this model "
          "fails"}},
        {"channel outside 1..16",
         "[Synths]\nTotal=1\n[Synths0]\nChannel=0x11\n",
         {"4: [Synths0] Channel: Channel 17 lies outside 1..16"}},
        {"requests never sent or not one message",
         "[Synths]\nTotal=1\n[Synths0]\nRequestBytes=F0,41,F7\nRequestMode=41 10 F\n",
         {"4: [Synths0] RequestBytes: ',' is no hex digit or blank: this message is never sent",
          "5: [Synths0] RequestMode: odd number of hex digits: the last one is dropped",
          "5: [Synths0] RequestMode: does not begin with F0",
          "5: [Synths0] RequestMode: does not end with F7"}},
        {"an empty request, a status byte inside a message",
         "[Synths]\nTotal=1\n[Synths0]\nRequestBytes=\nRequestMode=F0 41 90 F7\n",
         {"4: [Synths0] RequestBytes: empty: no request is sent, and the run times out",
          "5: [Synths0] RequestMode: byte 2 (90) is no data byte: the message ends there"}},
        {"name fields past the reply window",
         "[Synths]\nTotal=2\n[Synths0]\nNameStartPos=990\nCatPos=1000\n[Synths1]\nNameSize=0\n"
         "NameStartPos=-1\nName=B\n",
         {"4: [Synths0] NameStartPos: the name field 990..1001 reaches past the reply window of "
          "1000 bytes (0..999)",
          "5: [Synths0] CatPos: CatPos 1000 lies outside the reply window of 1000 bytes (0..999; "
          "-1: none)",
          "7: [Synths1] NameSize: NameSize 0 reads no name"}},
        {"block numbers",
         "[Synths]\nTotal=2\n[Synths0]\nNumSysexBlocks=2\nNameSyxBlk=3\n[Synths1]\n"
         "NumSysexBlocks=0\nName=B\n",
         {"5: [Synths0] NameSyxBlk: NameSyxBlk 3 lies above NumSysexBlocks 2: no reply block "
          "carries the name",
          "7: [Synths1] NumSysexBlocks: NumSysexBlocks 0 is below 1: the run never leaves its "
          "first patch"}},
        {"Total against the sections present, equal names",
         "[Synths]\nTotal=4\n[Synths0]\nName=A\n[Synths2]\nName=A\n[Synths5]\nName=B\n"
         "[Synths01]\nName=C\n",
         {"2: [Synths] Total: Total is 4, but there is no [Synths1]: it loads as the default "
          "model \"SC User Patch 1 to 128\"",
          "2: [Synths] Total: Total is 4, but there is no [Synths3]: it loads as the default "
          "model \"SC User Patch 1 to 128\"",
          "6: [Synths2] Name: \"A\" is also the name of [Synths0]: only the first can be chosen",
          "7: [Synths5]: this section is never read: it lies past [Synths] Total=4",
          "9: [Synths01]: this section is never read: the model sections are numbered without "
          "leading zeros"}},
        {"a run of missing sections is one finding, Total not a number",
         "[Synths]\nTotal=3x\n[Synths]\nTotal=3\n",
         {"2: [Synths] Total: '3x' is not a number: Total reads as its default 1",
          "2: [Synths] Total: Total is 1, but there is no [Synths0]: it loads as the default "
          "model \"SC User Patch 1 to 128\"",
          "3: [Synths]: this section appears again: the keys under this header are never read"}},
        {"no model at all",
         "[Synths]\nTotal=0\n",
         {"2: [Synths] Total: Total is 0: no model is loaded"}},
        {"keys written twice, hex keys, the remembered choices",
         "[LastSelected]\nCheckSonar=yes\nSynthBnak=A\n[Synths]\nTotal=1\n[Synths0]\nName=A\n"
         "name=B\nIdentity=41 6\nReplyPrefix=F0 41 G\n",
         {"2: [LastSelected] CheckSonar: 'yes' is not a number: CheckSonar reads as its default 1",
          "3: [LastSelected] SynthBnak: did you mean SynthBank?",
          "8: [Synths0] name: written again (first at line 7): only the first is read",
          "9: [Synths0] Identity: '41 6' is not hex text (pairs of hex digits, blanks between "
          "them)",
          "10: [Synths0] ReplyPrefix: 'F0 41 G' is not hex text (pairs of hex digits, blanks "
          "between them)"}},
        {"UTF-16, little-endian, with a byte-order mark",
         Wide(kGood, 2, true, true),
         {" the file is UTF-16 text (little-endian, with a byte-order mark)" + kUnreadable}},
        {"UTF-16, big-endian, without a byte-order mark",
         Wide(kGood, 2, false, false),
         {" the file is UTF-16 text (big-endian, without a byte-order mark)" + kUnreadable}},
        {"UTF-32, little-endian, without a byte-order mark",
         Wide(kGood, 4, true, false),
         {" the file is UTF-32 text (little-endian, without a byte-order mark)" + kUnreadable}},
        {"UTF-32, big-endian, with a byte-order mark",
         Wide(kGood, 4, false, true),
         {" the file is UTF-32 text (big-endian, with a byte-order mark)" + kUnreadable}},
        {"binary junk",
         Junk(),
         {" the file is not text: it holds NUL bytes, as a program or a binary file does" +
          kUnreadable}},
        {"a UTF-8 byte-order mark before [Synths]",
         "\xEF\xBB\xBF[Synths]\nTotal=1\n[Synths0]\nName=A\n",
         {"1: a UTF-8 byte-order mark (EF BB BF) stands before [Synths]: it hides that section "
          "header, so its keys belong to no section; save the file without the mark"}},
        {"a UTF-8 byte-order mark before a comment does no harm",
         "\xEF\xBB\xBF; my synths\n" + kGood,
         {}},
        {"Bank Select values outside a data byte",
         "[Synths]\nTotal=1\n[Synths0]\nBankMSB=128\nBankLSB=-1\n",
         {"4: [Synths0] BankMSB: BankMSB 128 lies outside 0..127: Bank Select cannot carry it, "
          "and the files for other programs refuse it",
          "5: [Synths0] BankLSB: BankLSB -1 lies outside 0..127: Bank Select cannot carry it, "
          "and the files for other programs refuse it"}},
        {"patches past 127",
         "[Synths]\nTotal=1\n[Synths0]\nStartPatch=100\nNumOfNames=64\n",
         {"4: [Synths0] StartPatch: the patches 100..163 (StartPatch 100, NumOfNames 64) reach "
          "outside 0..127: a Program Change carries 0..127, and the files for other programs "
          "refuse the patches outside it"}},
        {"reply prefixes that no block begins with",
         "[Synths]\nTotal=2\n[Synths0]\nReplyPrefix=F0 41 F7\n[Synths1]\nName=B\n"
         "ReplyPrefix=41 10\n",
         {"4: [Synths0] ReplyPrefix: byte 2 (F7) is a status byte, which a reply block never "
          "holds there: no block begins with this prefix, and every run times out",
          "7: [Synths1] ReplyPrefix: does not begin with F0: no reply block begins with it, and "
          "every run times out"}},
        {"identities that never match",
         "[Synths]\nTotal=2\n[Synths0]\nIdentity=F0 7E 10 06 02 41\n[Synths1]\nName=B\n"
         "Identity=41 6A F7\n",
         {"4: [Synths0] Identity: begins with F0, no manufacturer ID: Identity holds the reply's "
          "bytes from the manufacturer ID on (after F0 7E <device> 06 02): this Identity never "
          "matches a reply",
          "7: [Synths1] Identity: byte 2 (F7) is a status byte, which an Identity Reply never "
          "holds there: this Identity never matches a reply"}},
        {"names that differ only in letter case",
         "[Synths]\nTotal=2\n[Synths0]\nName=Alpha\n[Synths1]\nName=ALPHA\n",
         {"6: [Synths1] Name: \"ALPHA\" differs from \"Alpha\", the name of [Synths0], only in "
          "letter case, which the model list ignores: only the first can be chosen"}},
        {"retries below 0, a retry wait below 1 ms, retries of a dump model",
         "[Synths]\nTotal=2\n[Synths0]\nRetries=-1\nRetryWait=0\nRetryWait=x\n[Synths1]\nName=B\n"
         "NamesPerBlock=32\nNameStride=128\nDataStart=6\nRetries=2\nRetryWait=soon\n",
         {"4: [Synths0] Retries: Retries -1 is below 0: every patch is asked once",
          "5: [Synths0] RetryWait: RetryWait 0 is below 1 ms: it reads as 1, and a patch is asked "
          "again before its reply can come",
          "6: [Synths0] RetryWait: written again (first at line 5): only the first is read",
          "12: [Synths1] Retries: Retries 2: a dump model asks once, and this model ignores it",
          "13: [Synths1] RetryWait: 'soon' is not a number: RetryWait reads as its default 500"}},
        {"a category section without names",
         "[Synths]\nTotal=1\n[Synths0]\nCategory=Kinds\nCatPos=20\n[Kinds]\nCat0=Piano\n",
         {"4: [Synths0] Category: no category names in section [Kinds] (its Total is missing or "
          "below 1): every line with a category fails"}},
    };
    // All cases run in one test; SCOPED_TRACE labels each failure with its description.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Check(c.text), c.findings);
    }
}

// The data file in the source tree must give no finding, so a change to it that the checker
// objects to fails here.
TEST(SettingsCheck, ShippedFileIsClean) {
    TempDir dir;
    IniFile ini(std::string(PATCHSCRIBE_SOURCE_DIR) + "/data/patchscribe.INI");
    EXPECT_TRUE(CheckSettings(ini).empty());
}

// A file that does not exist gives no findings.
TEST(SettingsCheck, MissingFileHasNoFindings) {
    TempDir dir;
    IniFile ini(dir.File("none.INI"));
    EXPECT_TRUE(CheckSettings(ini).empty());
    EXPECT_EQ(FormatFinding({"f.INI", 0, "", "", "text"}), "f.INI: text");
    // With a section but no key, a colon follows the brackets.
    EXPECT_EQ(FormatFinding({"f.INI", 3, "S", "", "text"}), "f.INI:3: [S]: text");
}

// The installed file lies under share/ and the user's layer under $XDG_CONFIG_HOME/patchscribe.
// Findings name the file they stand in, and names are compared across both layers: the user's
// [Synths1] Name=A clashes with the installed [Synths0].
TEST(SettingsCheck, InstalledFileAndTheUsersLayerAreBothChecked) {
    TempDir dir;
    const std::string shared = dir.File("share/patchscribe");
    std::filesystem::create_directories(shared);
    std::filesystem::create_directories(dir.File("config/patchscribe"));
    WriteFile(shared + "/patchscribe.INI",
              "[Synths]\nTotal=2\n[Synths0]\nName=A\nNameSize=x\n[Synths1]\nName=B\n");
    // The user's layer renames model 1 and misspells a key.
    WriteFile(dir.File("config/patchscribe/patchscribe.INI"),
              "[LastSelected]\nSynthBank=A\n[Synths1]\nName=A\nNameSiz=3\n");
    // The old value is kept so it can be put back, and later tests in the process see the
    // environment as it was.
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = before ? before : "";
    // The variable must be set while the IniFile is built and checked. The inner scope ends both
    // before it is restored.
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    std::vector<std::string> lines;
    {
        IniFile ini(shared + "/patchscribe.INI");
        for (const SettingsFinding& f : CheckSettings(ini))
            lines.push_back(FormatFinding(f).substr(dir.path().size() + 1));
    }
    if (before)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // Cutting dir.path().size() + 1 leaves each path relative to the temporary directory. The
    // expected order puts the user's layer first.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "config/patchscribe/patchscribe.INI:4: [Synths1] Name: \"A\" is also the "
                         "name of [Synths0]: only the first can be chosen",
                         "config/patchscribe/patchscribe.INI:5: [Synths1] NameSiz: did you mean "
                         "NameSize?",
                         "share/patchscribe/patchscribe.INI:5: [Synths0] NameSize: 'x' is not a "
                         "number: NameSize reads as its default 12"}));
}

// NearestName ignores letter case ("numsysexblock") and returns an empty text when no key is close
// enough ("Colour").
TEST(SettingsCheck, NearestName) {
    const std::vector<std::string> keys = ModelKeyNames();
    EXPECT_EQ(NearestName("NameStartPosition", keys), "NameStartPos");
    EXPECT_EQ(NearestName("numsysexblock", keys), "NumSysexBlocks");
    EXPECT_EQ(NearestName("Chanel", keys), "Channel");
    EXPECT_EQ(NearestName("Colour", keys), "");
}

// The key name is matched without case and with blanks around '=' ("identity = 41"). [Synths3]
// holds the Identity "4X", which is no hex.
TEST(ModelIdentity, OptionalKeyReadAndMatched) {
    TempDir dir;
    const std::string path = dir.File("patchscribe.INI");
    WriteFile(path,
              "[Synths]\nTotal=4\n[Synths0]\nName=Plain\n[Synths1]\nName=JV\nIdentity=41 6A 00\n"
              "[Synths2]\nName=Maker only\nidentity = 41\n[Synths3]\nName=Bad\nIdentity=4X\n");
    IniFile ini(path);
    EXPECT_EQ(ReadSynth(ini, 0).Identity, "");
    EXPECT_EQ(ReadSynth(ini, 1).Identity, "41 6A 00");
    // A model without the key lists exactly the twenty keys, as before.
    EXPECT_EQ(SynthKeyValueLines(ReadSynth(ini, 0)).size(), 20u);
    EXPECT_EQ(SynthKeyValueLines(ReadSynth(ini, 1)).back(), "Identity=41 6A 00");

    TSynthTable synths;
    // Only the first four slots are filled; the rest keep their initial value.
    for (int i = 0; i < 4; ++i) synths[static_cast<size_t>(i)] = ReadSynth(ini, i);
    // A model matches when its Identity bytes begin the reply from the manufacturer ID on (41 6A
    // 00 ...). "41 6A 00" and "41" match; the model without Identity and the one with "4X" do not.
    const auto reply = ParseIdentityReply(
        {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x6A, 0x00, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0xF7});
    ASSERT_TRUE(reply);
    EXPECT_EQ(ModelsMatchingIdentity(synths, 4, *reply), (std::vector<int>{1, 2}));
    // The count limits the search to the first models. With 2, only model 1 can match.
    EXPECT_EQ(ModelsMatchingIdentity(synths, 2, *reply), (std::vector<int>{1}));

    // Blanks are skipped and the digits are paired, so "4 1" reads as the byte 41. An empty text,
    // an odd count of digits and a 0x prefix give no bytes.
    EXPECT_EQ(HexTextBytes("f0 4 1"), (std::vector<uint8_t>{0xF0, 0x41}));
    EXPECT_FALSE(HexTextBytes(""));
    EXPECT_FALSE(HexTextBytes("F0 4"));
    EXPECT_FALSE(HexTextBytes("0xF0"));
}

TEST(IniLines, LinesAsTheSettingsFileReadsThem) {
    const auto sections =
        ScanIniLines("; c\r\n[ A ]\r\n k = \"v\" \r\nno equals\n[B\n[a]\rx=1\r\n");
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].name, "A");
    EXPECT_EQ(sections[0].line, 2);
    ASSERT_EQ(sections[0].keys.size(), 1u);
    EXPECT_EQ(sections[0].keys[0].line, 3);
    EXPECT_EQ(sections[0].keys[0].name, "k");
    EXPECT_EQ(sections[0].keys[0].value, "v");
    EXPECT_TRUE(sections[1].repeated);
    ASSERT_EQ(sections[1].keys.size(), 1u);
    EXPECT_EQ(sections[1].keys[0].line, 7);
}

}  // namespace
