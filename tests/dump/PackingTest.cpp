// SPDX-License-Identifier: GPL-3.0-or-later
// Every packing against packed bytes written out by hand, both ways, and
// the charsets' codes.
#include <gtest/gtest.h>

#include <vector>

#include "dump/NameCharset.h"
#include "dump/Packing.h"

namespace {

// data holds the unpacked bytes and packed their packed form. Each case is checked in both
// directions.
struct PackingCase {
    TPacking packing;
    std::vector<uint8_t> data;
    std::vector<uint8_t> packed;
};

class PackingTable : public ::testing::TestWithParam<PackingCase> {};

TEST_P(PackingTable, PacksAndUnpacksAsWrittenOut) {
    const PackingCase& c = GetParam();
    EXPECT_EQ(Pack(c.packing, c.data), c.packed);
    EXPECT_EQ(Unpack(c.packing, c.packed.data(), c.packed.data() + c.packed.size()), c.data);
    // UnpackedSize must match Unpack's length for the same packed size, including 7in8's short
    // final group.
    EXPECT_EQ(UnpackedSize(c.packing, c.packed.size()), c.data.size());
}

// nibble-lo splits 0x41 into 01 then 04, low nibble first, while nibble-hi puts 04 first. word14
// keeps the low seven bits in the first byte and bit 7 in the second, so 0xC2 becomes 42 01 and
// 0x80 becomes 00 01. In 7in8, nine data bytes make a group of eight plus a short group of three,
// eleven bytes in all.
INSTANTIATE_TEST_SUITE_P(
    EveryPacking, PackingTable,
    ::testing::Values(
        PackingCase{TPacking::None, {0x41, 0x7F, 0x00}, {0x41, 0x7F, 0x00}},
        PackingCase{TPacking::NibbleLo, {0x41, 0xC2, 0x0F}, {0x01, 0x04, 0x02, 0x0C, 0x0F, 0x00}},
        PackingCase{TPacking::NibbleHi, {0x41, 0xC2, 0x0F}, {0x04, 0x01, 0x0C, 0x02, 0x00, 0x0F}},
        // Bit 7 of the first of the seven is bit 0 of the group's first byte;
        // nine bytes make a whole group and a short one.
        PackingCase{TPacking::SevenInEight,
                    {0x81, 0x02, 0x83, 0x04, 0x05, 0x06, 0xC7, 0xFF, 0x10},
                    {0x45, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x47, 0x01, 0x7F, 0x10}},
        PackingCase{TPacking::Word14, {0x41, 0xC2, 0x80}, {0x41, 0x00, 0x42, 0x01, 0x00, 0x01}}));

TEST(Packing, AnUnfinishedUnitIsLeftOut) {
    const std::vector<uint8_t> odd = {0x01, 0x04, 0x02};
    // Unpack drops an unfinished trailing unit. From 01 04 02, nibble-lo keeps 0x41 from the first
    // pair and drops the lone 02.
    EXPECT_EQ(Unpack(TPacking::NibbleLo, odd.data(), odd.data() + odd.size()),
              std::vector<uint8_t>{0x41});
    // word14 keeps 0x01 from the pair 01 04, because bit 0 of 04 is clear.
    EXPECT_EQ(Unpack(TPacking::Word14, odd.data(), odd.data() + odd.size()),
              std::vector<uint8_t>{0x01});
    // Only the high-bits byte of a group: nothing.
    const std::vector<uint8_t> lone = {0x7F};
    // A group needs at least one data byte after its high-bits byte.
    EXPECT_TRUE(Unpack(TPacking::SevenInEight, lone.data(), lone.data() + 1).empty());
    // An empty range unpacks to nothing.
    EXPECT_TRUE(Unpack(TPacking::None, odd.data(), odd.data()).empty());
}

TEST(Packing, KeyWordsReadInAnyCaseAndUnknownOnesAreNone) {
    EXPECT_EQ(PackingByKey("nibble-lo"), TPacking::NibbleLo);
    EXPECT_EQ(PackingByKey("Nibble-HI"), TPacking::NibbleHi);
    EXPECT_EQ(PackingByKey("7IN8"), TPacking::SevenInEight);
    EXPECT_EQ(PackingByKey("word14"), TPacking::Word14);
    EXPECT_EQ(PackingByKey("none"), TPacking::None);
    // A key must match a form whole, so 'nibble', a prefix of two forms, matches neither.
    EXPECT_EQ(PackingByKey("nibble"), std::nullopt);
    EXPECT_EQ(PackingByKey(""), std::nullopt);
    // This is the list the error messages quote: lower case, joined by bars.
    EXPECT_EQ(PackingKeys(), "none|nibble-lo|nibble-hi|7in8|word14");
    for (TPacking p : {TPacking::None, TPacking::NibbleLo, TPacking::NibbleHi,
                       TPacking::SevenInEight, TPacking::Word14})
        EXPECT_EQ(PackingByKey(PackingKey(p)), p);
}

TEST(NameCharset, RolandD50CodesAndAscii) {
    struct Case {
        uint8_t code;
        uint8_t ascii;
    };
    // D-50 codes run 0 blank, 1-26 A-Z, 27-52 a-z, 53-61 the digits 1-9, 62 the 0, and 63 the
    // hyphen. Codes 64 and above map to 0, which stands for no character.
    for (const Case& c : {Case{0, ' '}, Case{1, 'A'}, Case{26, 'Z'}, Case{27, 'a'}, Case{52, 'z'},
                          Case{53, '1'}, Case{61, '9'}, Case{62, '0'}, Case{63, '-'},
                          Case{64, 0}, Case{0x7F, 0}}) {
        EXPECT_EQ(CharsetToAscii(TNameCharset::RolandD50, c.code), c.ascii) << int(c.code);
        // A code that maps to 0 has no character to convert back from, so only real characters are
        // checked in the other direction.
        if (c.ascii) {
            EXPECT_EQ(AsciiToCharset(TNameCharset::RolandD50, c.ascii), c.code);
        }
    }
    EXPECT_EQ(CharsetToAscii(TNameCharset::Ascii, 'q'), 'q');
    EXPECT_EQ(NameCharsetByKey("Roland-D50"), TNameCharset::RolandD50);
    EXPECT_EQ(NameCharsetByKey("ASCII"), TNameCharset::Ascii);
    // Only the full key names a charset.
    EXPECT_EQ(NameCharsetByKey("d50"), std::nullopt);
}

}  // namespace
