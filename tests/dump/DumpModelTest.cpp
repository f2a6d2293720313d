// SPDX-License-Identifier: GPL-3.0-or-later
// The dump keys of a model: read, listed only when set, turned into a
// layout, and checked; a model without them stays a per-patch model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/DumpModel.h"
#include "catalogue/IniFile.h"
#include "catalogue/SettingsCheck.h"
#include "tests/catalogue/TestFiles.h"

namespace {

// Two models in one settings file: model 0 sets only Name and NameStartPos, and model 1 also sets
// every dump key. A test picks the plain or the dump model by index.
const char* const kFile =
    "[Synths]\nTotal=2\n"
    "[Synths0]\nName=Per patch\nNameStartPos=9\n"
    "[Synths1]\nName=Bank\nNamesPerBlock=32\nNameStride=128\nDataStart=6\nDataSize=4096\n"
    "NameStartPos=118\nNameSize=10\nPacking=7IN8\nNameCharset=roland-d50\nListenSeconds=20\n";

// Model `index` of kFile, read from a settings file.
TSynth ModelOfFile(int32_t index) {
    // The file is written afresh for each call, and the model comes back by value.
    TempDir dir;
    WriteFile(dir.File("p.INI"), kFile);
    IniFile ini(dir.File("p.INI"));
    return ReadSynth(ini, index);
}

TEST(DumpModel, AModelWithoutTheKeysIsExactlyAPerPatchModel) {
    const TSynth plain = ModelOfFile(0);
    EXPECT_FALSE(IsDumpModel(plain));
    // Equality with DefaultSynth plus the two keys read shows that absent dump keys leave every
    // other field at its default.
    TSynth expected = DefaultSynth();
    expected.Name = "Per patch";
    expected.NameStartPos = 9;
    EXPECT_EQ(plain, expected);
    // It lists the twenty keys it always listed, nothing more.
    EXPECT_EQ(SynthKeyValueLines(plain).size(), 20u);
    // With no dump key set, the dump check has nothing to report.
    EXPECT_TRUE(DumpKeyProblems(plain).empty());
}

TEST(DumpModel, KeysReadListedAndTurnedIntoALayout) {
    const TSynth bank = ModelOfFile(1);
    EXPECT_TRUE(IsDumpModel(bank));
    const std::vector<std::string> lines = SynthKeyValueLines(bank);
    // The dump keys come last in the listing, in this order. NameStartPos and NameSize are not
    // among them, since they sit with the keys every model lists. Packing is listed as written,
    // 7IN8 in capitals.
    const std::vector<std::string> tail(lines.end() - 7, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"NamesPerBlock=32", "NameStride=128", "DataStart=6",
                                              "DataSize=4096", "Packing=7IN8",
                                              "NameCharset=roland-d50", "ListenSeconds=20"}));
    const TDumpLayout layout = DumpLayoutOf(bank);
    EXPECT_EQ(layout.namesPerBlock, 32);
    EXPECT_EQ(layout.nameStride, 128);
    EXPECT_EQ(layout.dataStart, 6);
    EXPECT_EQ(layout.dataSize, 4096);
    // nameStartPos comes from the common NameStartPos key, 118, not from a dump key.
    EXPECT_EQ(layout.nameStartPos, 118);
    EXPECT_EQ(layout.packing, TPacking::SevenInEight);
    EXPECT_EQ(layout.charset, TNameCharset::RolandD50);

    // Each bad copy starts again from bank, so exactly one key is unknown when DumpLayoutOf
    // throws.
    TSynth bad = bank;
    bad.Packing = "nibbles";
    EXPECT_THROW(DumpLayoutOf(bad), EDumpModelError);
    bad = bank;
    bad.NameCharset = "ebcdic";
    EXPECT_THROW(DumpLayoutOf(bad), EDumpModelError);
}

TEST(DumpModel, ListeningAloneMakesADumpModelOfOneNameABlock) {
    TSynth m = DefaultSynth();
    m.ListenSeconds = 5;
    EXPECT_TRUE(IsDumpModel(m));
    // With NamesPerBlock unset, the layout holds one name per block.
    EXPECT_EQ(DumpLayoutOf(m).namesPerBlock, 1);
}

TEST(DumpModel, CheckReportsWhatCannotWork) {
    struct Case {
        const char* keys;
        const char* finding;  // the start of the one finding's message
    };
    // Each file holds exactly one problem. In the DataSize case, nibble-lo halves 100 packed bytes
    // to 50; the fourth name starts at 3 × 16 = 48 and, with the default name position 11 and
    // NameSize 10, its field ends at 69. NameStride=16 alone makes no dump model, so that key is
    // reported as unused.
    const Case cases[] = {
        {"NamesPerBlock=32\nNameStride=128\nNameSize=10\nPacking=nibbles\n", "Packing: 'nibbles' is none of"},
        {"NamesPerBlock=32\nNameStride=128\nNameSize=10\nNameCharset=d50\n", "NameCharset: 'd50' is none of"},
        {"NamesPerBlock=4\nNameStride=0\nNameSize=10\n", "NameStride: NameStride 0 gives every name"},
        {"NamesPerBlock=4\nNameStride=8\nNameSize=10\n", "NameSize: NameSize 10 is more than NameStride 8"},
        {"NamesPerBlock=4\nNameStride=16\nNameSize=10\nDataStart=-1\n", "DataStart: DataStart -1 lies before"},
        {"NamesPerBlock=4\nNameStride=16\nNameSize=10\nDataSize=100\nPacking=nibble-lo\n",
         "DataSize: the last name's field ends at byte 69 of the data, past the 50 bytes"},
        {"NamesPerBlock=x\n", "NamesPerBlock: 'x' is not a number"},
        {"NamesPerBlock=-2\n", "NamesPerBlock: NamesPerBlock -2 is below 0"},
        {"NameStride=16\n", "NameStride: NameStride is read only by a dump model"},
        {"ListenSeconds=-1\n", "ListenSeconds: ListenSeconds -1 is below 0"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Every case shares one model named M; only the keys after it vary.
        WriteFile(dir.File("p.INI"), std::string("[Synths]\nTotal=1\n[Synths0]\nName=M\n") + c.keys);
        IniFile ini(dir.File("p.INI"));
        std::vector<std::string> found;
        for (const SettingsFinding& f : CheckSettings(ini)) found.push_back(f.key + ": " + f.message);
        // A count other than one ends the whole test, printing the keys and the first finding, if
        // there is one.
        ASSERT_EQ(found.size(), 1u) << c.keys << (found.empty() ? "" : found[0]);
        // rfind from position 0 can only match at the start, so this tests that the finding begins
        // with the expected text.
        EXPECT_EQ(found[0].rfind(c.finding, 0), 0u) << found[0];
    }
}

// The name field at 118, deep inside a 4096-byte dump, draws no finding even though RequestBytes
// is set.
TEST(DumpModel, ADumpModelsNameFieldIsNotHeldToTheReplyWindow) {
    TempDir dir;
    WriteFile(dir.File("p.INI"),
              "[Synths]\nTotal=1\n[Synths0]\nName=M\nRequestBytes=F0 43 20 09 F7\n"
              "NamesPerBlock=32\nNameStride=128\nDataStart=6\nDataSize=4096\nNameStartPos=118\n"
              "NameSize=10\nNumOfNames=32\n");
    IniFile ini(dir.File("p.INI"));
    EXPECT_TRUE(CheckSettings(ini).empty());
}

// A run cannot start with a Packing or NameCharset that names no known form:
// the message names the key, the value and the forms there are.
TEST(DumpModel, AnUnknownFormIsNamedWithTheKnownOnes) {
    // key points to a TSynth string member, so one loop can spoil either Packing or NameCharset.
    const struct {
        std::string TSynth::*key;
        const char* value;
        const char* message;
    } cases[] = {
        {&TSynth::Packing, "nibbles",
         "The model's Packing 'nibbles' is none of none|nibble-lo|nibble-hi|7in8|word14: correct "
         "it in the settings file."},
        {&TSynth::NameCharset, "ebcdic",
         "The model's NameCharset 'ebcdic' is none of ascii|roland-d50: correct it in the "
         "settings file."},
    };
    for (const auto& c : cases) {
        TSynth bad = ModelOfFile(1);
        bad.*c.key = c.value;
        // ADD_FAILURE records the failure without leaving the loop, so the second case still runs
        // if the first value is wrongly taken.
        try {
            DumpLayoutOf(bad);
            ADD_FAILURE() << c.value << " was taken";
        } catch (const EDumpModelError& e) {
            // The forms are listed in lower case, joined by bars, whatever case the value had.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// A layout written into a model's keys (as the Recipe page drafts a model)
// reads back as the same layout.
TEST(DumpModel, ALayoutSetAsKeysReadsBackTheSame) {
    // Fields left unnamed keep TDumpLayout's defaults, so single also checks that default values
    // survive SetDumpKeys and DumpLayoutOf.
    const TDumpLayout bank{.namesPerBlock = 32,
                           .nameStride = 128,
                           .dataStart = 6,
                           .dataSize = 4096,
                           .packing = TPacking::SevenInEight,
                           .charset = TNameCharset::RolandD50,
                           .nameStartPos = 118,
                           .nameSize = 10};
    const TDumpLayout single{.dataStart = 9, .nameStartPos = 3, .nameSize = 16};
    for (const TDumpLayout& layout : {bank, single}) {
        TSynth model = DefaultSynth();
        SetDumpKeys(model, layout);
        // On failure, the names per block show which of the two layouts went wrong.
        EXPECT_EQ(DumpLayoutOf(model), layout) << layout.namesPerBlock << " names a block";
    }
}

}  // namespace
