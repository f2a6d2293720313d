// SPDX-License-Identifier: GPL-3.0-or-later
// Names cut from dump blocks: every packing and charset, one block and
// several, check bytes, blocks that end early, categories, and the SysEx
// messages of a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/DumpModel.h"
#include "dump/FileBlocks.h"
#include "harvest/DumpRecords.h"
#include "tests/dump/DumpBuilder.h"

namespace {

using dumptest::Memory;
using dumptest::YamahaBlock;

std::vector<std::string> Names(const TBlockNames& b) {
    std::vector<std::string> out;
    for (const TDumpName& n : b.names) out.push_back(n.name);
    return out;
}

struct LayoutCase {
    TPacking packing;
    TNameCharset charset;
};

class EveryPackingAndCharset : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(EveryPackingAndCharset, CutsEachNameOfTheBlock) {
    const LayoutCase& c = GetParam();
    const std::vector<std::string> names = {"Strings 1", "Brass-2", "Bass", "Organ 90"};
    const TDumpLayout layout{.namesPerBlock = 4,
                             .nameStride = 24,
                             .dataStart = 6,
                             .packing = c.packing,
                             .charset = c.charset,
                             .nameStartPos = 5,
                             .nameSize = 10};
    const std::vector<uint8_t> block =
        YamahaBlock(0x7E, Pack(c.packing, Memory(names, 24, 5, 10, c.charset)));
    const TBlockNames cut = CutBlockNames(block, layout);
    EXPECT_EQ(Names(cut), (std::vector<std::string>{"Strings 1 ", "Brass-2   ", "Bass      ",
                                                    "Organ 90  "}));
    EXPECT_TRUE(cut.check.Right());
    EXPECT_FALSE(cut.cutShort);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, EveryPackingAndCharset,
    ::testing::Values(LayoutCase{TPacking::None, TNameCharset::Ascii},
                      LayoutCase{TPacking::NibbleLo, TNameCharset::Ascii},
                      LayoutCase{TPacking::NibbleHi, TNameCharset::Ascii},
                      LayoutCase{TPacking::SevenInEight, TNameCharset::Ascii},
                      LayoutCase{TPacking::Word14, TNameCharset::Ascii},
                      LayoutCase{TPacking::None, TNameCharset::RolandD50},
                      LayoutCase{TPacking::NibbleHi, TNameCharset::RolandD50},
                      LayoutCase{TPacking::SevenInEight, TNameCharset::RolandD50}));

TEST(DumpNames, TheNameRuleDropsWhatANameLineDrops) {
    // 0x7E and 0x7F dropped, 0x7D and blank kept; a D-50 code above 63 stands
    // for nothing.
    const std::vector<uint8_t> data = {'A', 0x7E, '}', 0x7F, ' ', 0x1F, 'b'};
    EXPECT_EQ(CutName(data, 0, 7, TNameCharset::Ascii), "A} b");
    EXPECT_EQ(CutName({1, 64, 63, 53}, 0, 4, TNameCharset::RolandD50), "A-1");
    // A field partly outside the data reads what lies inside.
    EXPECT_EQ(CutName(data, -2, 3, TNameCharset::Ascii), "A");
    EXPECT_EQ(CutName(data, 5, 10, TNameCharset::Ascii), "b");
}

// Two names of four bytes, one after the other, in a Yamaha bulk block.
TDumpLayout TwoNamesOfFour() {
    TDumpLayout layout;
    layout.namesPerBlock = 2;
    layout.nameStride = 4;
    layout.nameSize = 4;
    layout.dataStart = 6;
    return layout;
}

std::vector<uint8_t> TwoNamesBlock(bool rightCheck = true) {
    return YamahaBlock(0x7E, Memory({"ABCD", "EFGH"}, 4, 0, 4), rightCheck);
}

TEST(DumpNames, DataSizeAndTheDefaultUpToTheF7) {
    // Without DataSize the check byte is data too, harmless past the names.
    TDumpLayout layout = TwoNamesOfFour();
    const std::vector<uint8_t> block = TwoNamesBlock();
    EXPECT_EQ(BlockData(block, layout).size(), 9u);
    layout.dataSize = 6;  // the second name lies partly past the data
    EXPECT_EQ(BlockData(block, layout).size(), 6u);
    const TBlockNames cut = CutBlockNames(block, layout);
    EXPECT_EQ(Names(cut), (std::vector<std::string>{"ABCD", "EF"}));
    EXPECT_TRUE(cut.cutShort);
    // A block shorter than its layout: the names past its end are empty.
    layout.dataSize = 0;
    layout.namesPerBlock = 4;  // data: 8 name bytes and the check byte
    EXPECT_EQ(Names(CutBlockNames(block, layout)).back(), "");
    layout.dataStart = 500;
    EXPECT_EQ(Names(CutBlockNames(block, layout)), (std::vector<std::string>{"", "", "", ""}));
}

TEST(DumpNames, AWrongCheckByteIsFoundAndTheNamesStillCut) {
    const TBlockNames cut = CutBlockNames(TwoNamesBlock(false), TwoNamesOfFour());
    EXPECT_TRUE(cut.check.Known());
    EXPECT_FALSE(cut.check.Right());
    EXPECT_EQ(Names(cut), (std::vector<std::string>{"ABCD", "EFGH"}));
}

TSynth DumpModel() {
    TSynth m = DefaultSynth();
    m.NamesPerBlock = 3;
    m.NameStride = 8;
    m.DataStart = 6;
    m.NameStartPos = 1;
    m.NameSize = 6;
    m.Packing = "nibble-lo";
    m.StartPatch = 10;
    m.StartNum = 1;
    m.NumSysexBlocks = 2;
    return m;
}

TEST(DumpRecords, SeveralBlocksNumberTheirNamesOnFromStartPatch) {
    const auto block = [](const std::vector<std::string>& names, bool right = true) {
        return YamahaBlock(0x7E, Pack(TPacking::NibbleLo, Memory(names, 8, 1, 6)), right);
    };
    const std::vector<std::vector<uint8_t>> blocks = {block({"Piano", "Organ", "Harp"}),
                                                      block({"Bass", "Lead", "Pad"}, false)};
    const TDumpRecords r = RecordsFromBlocks(blocks, DumpModel(), true, {});
    ASSERT_EQ(r.records.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(r.records[i].patch, 10 + static_cast<int>(i));
    EXPECT_EQ(r.records[0].name, "Piano ");
    EXPECT_EQ(r.records[5].name, "Pad   ");
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("block 2: Yamaha bulk dump check byte"), std::string::npos)
        << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("the names are listed"), std::string::npos);
    EXPECT_TRUE(r.errors.empty());
}

TEST(DumpRecords, CategoriesComeFromEachNamesRecord) {
    TSynth m = DumpModel();
    m.Packing = "";
    m.CatPos = 7;  // the last byte of each 8-byte record
    m.Category = "Kinds";
    std::vector<uint8_t> memory = Memory({"Piano", "Organ", "Harp"}, 8, 1, 6);
    memory[7] = 1;
    memory[15] = 0;
    memory[23] = 9;  // no such category
    const TDumpRecords r =
        RecordsFromBlocks({YamahaBlock(0x7E, memory)}, m, true, {"Keys", "Organs"});
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].category, "Organs");
    EXPECT_EQ(r.records[1].category, "Keys");
    EXPECT_EQ(r.errors, std::vector<std::string>{"List index out of bounds (9)"});
    // The Category option off: no lookup, every name listed.
    EXPECT_EQ(RecordsFromBlocks({YamahaBlock(0x7E, memory)}, m, false, {}).records.size(), 3u);
}

TEST(DumpRecords, APerPatchModelReadsItsNameBlockAsARunDoes) {
    TSynth m = DefaultSynth();  // name at 11, 12 bytes, one block a patch
    m.NumSysexBlocks = 2;
    m.NameSyxBlk = 2;
    m.ReplyPrefix = "F0 41";
    const auto reply = [](const std::string& name) {
        std::vector<uint8_t> b = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x25, 0x12, 0x1F, 0, 0, 0};
        for (size_t i = 0; i < 12; ++i) b.push_back(i < name.size() ? name[i] : ' ');
        b.push_back(0x00);
        b.push_back(0xF7);
        return b;
    };
    const std::vector<uint8_t> other = {0xF0, 0x7E, 0x00, 0xF7};  // not a reply: passed over
    const TDumpRecords r = RecordsFromBlocks(
        {reply("skip"), other, reply("Strings"), reply("skip"), reply("Brass")}, m, false, {});
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].name, "Strings     ");
    EXPECT_EQ(r.records[1].patch, 1);
}

TEST(FileBlocks, WholeMessagesInFileOrderWhateverLiesBetween) {
    const std::vector<uint8_t> file = {0x00, 0xF0, 0x43, 0x01, 0xF7,  // whole
                                       0x90, 0x40,                    // a note between
                                       0xF0, 0x01, 0x02,              // ended by the next F0
                                       0xF0, 0x7E, 0xF7, 0xF0, 0x11};  // whole, then cut off
    const std::vector<TFileBlock> blocks = FileSysExBlocks(file);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].offset, 1u);
    EXPECT_EQ(blocks[0].bytes, (std::vector<uint8_t>{0xF0, 0x43, 0x01, 0xF7}));
    EXPECT_EQ(blocks[1].offset, 10u);
    EXPECT_TRUE(FileSysExBlocks({}).empty());
}

}  // namespace
