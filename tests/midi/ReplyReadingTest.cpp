// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an instrument's replies the way a person writing a model needs:
// check bytes, the proposed name field, the hex dump, Identity Replies and
// manufacturer names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/VirtualInstrument.h"
#include "sysex/CheckByte.h"
#include "sysex/IdentityReply.h"
#include "sysex/Manufacturers.h"
#include "sysex/NameFieldProposal.h"
#include "sysex/SysExDump.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each char becomes one byte, in order; no terminator is added.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Appends the parts in list order; an empty list gives an empty vector.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A JV-1080 data set of the temporary patch's 12 name bytes, check byte right.
Bytes RolandNameReply(const std::string& name) {
    // Cutting or padding to 12 fixes the layout: header 0..4, address 5..8, name 9..20, check byte
    // 21, F7 at 22, so 23 bytes in all whatever the name's length.
    std::string padded = name;
    padded.resize(12, ' ');
    const Bytes body = Join({{0x03, 0x00, 0x00, 0x00}, Text(padded)});
    return Join({{0xF0, 0x41, 0x10, 0x6A, 0x12},
                 body,
                 {CheckByteFor(body.data(), body.data() + body.size()), 0xF7}});
}

// A DX7II single voice bulk dump: 155 data bytes, the name at 145..154.
Bytes YamahaVoiceReply(const std::string& name) {
    // With the 6 header bytes before the data, data offset 145 is block offset 151, the check byte
    // sits at 161 and F7 at 162.
    Bytes data(155, 0x18);
    std::string padded = name;
    padded.resize(10, ' ');
    std::copy(padded.begin(), padded.end(), data.begin() + 145);
    return Join({{0xF0, 0x43, 0x00, 0x00, 0x01, 0x1B},
                 data,
                 {CheckByteFor(data.data(), data.data() + data.size()), 0xF7}});
}

TEST(CheckBytes, RulesAreRecognisedAndChecked) {
    const Bytes roland = RolandNameReply("JV Piano");
    Bytes rolandWrong = roland;
    // Flipping the low bit turns the right check byte 46 into 47, as the DescribeCheckByte text
    // below expects.
    rolandWrong[21] ^= 0x01;
    const Bytes yamaha = YamahaVoiceReply("E.PIANO 1");
    Bytes yamahaWrong = yamaha;
    // Masking keeps the changed byte below 0x80, so it stays a data byte and only its value
    // against the sum is wrong.
    yamahaWrong[161] = static_cast<uint8_t>((yamahaWrong[161] + 1) & 0x7F);
    // Here 8 bytes of address and size follow the 5 header bytes, so the check byte is at 13.
    const Bytes jvRequest = {0xF0, 0x41, 0x10, 0x6A, 0x11, 0x03, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x0C, 0x71, 0xF7};
    Bytes yamahaShort = yamaha;
    yamahaShort.erase(yamahaShort.begin() + 10);  // the count no longer fits

    struct Case {
        const char* what;
        Bytes block;
        CheckByteRule rule;
        bool right;
        size_t position;
    } cases[] = {
        {"Roland data set", roland, CheckByteRule::Roland, true, 21},
        {"Roland data set, check byte off by one", rolandWrong, CheckByteRule::Roland, false, 21},
        {"Roland request", jvRequest, CheckByteRule::Roland, true, 13},
        {"Yamaha voice dump", yamaha, CheckByteRule::YamahaBulk, true, 161},
        {"Yamaha voice dump, check byte wrong", yamahaWrong, CheckByteRule::YamahaBulk, false, 161},
        {"Yamaha bulk of the wrong length", yamahaShort, CheckByteRule::None, false, 0},
        {"Roland, command byte neither 11 nor 12",
         {0xF0, 0x41, 0x10, 0x6A, 0x13, 1, 2, 0x7D, 0xF7},
         CheckByteRule::None,
         false,
         0},
        {"Roland, no data byte before the check byte",
         {0xF0, 0x41, 0x10, 0x6A, 0x12, 0x01, 0xF7},
         CheckByteRule::None,
         false,
         0},
        {"universal message", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, CheckByteRule::None, false, 0},
        {"unterminated", {0xF0, 0x41, 0x10, 0x6A, 0x12, 1, 2, 3}, CheckByteRule::None, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckByteVerdict v = CheckReplyCheckByte(c.block);
        EXPECT_EQ(v.rule, c.rule);
        EXPECT_EQ(v.Right(), c.right);
        // Cases whose rule is None carry position 0 only to fill the field; the position is
        // compared just when a rule was recognised.
        if (v.Known()) {
            EXPECT_EQ(v.position, c.position);
        }
    }
    EXPECT_EQ(DescribeCheckByte(CheckReplyCheckByte(roland)), "Roland check byte at 21: 46, right");
    EXPECT_EQ(DescribeCheckByte(CheckReplyCheckByte(rolandWrong)),
              "Roland check byte at 21: 47, wrong (the bytes want 46)");
    EXPECT_EQ(DescribeCheckByte(CheckReplyCheckByte({0xF0, 0xF7})), "no known check-byte rule");

    // The virtual instrument's replies carry right Roland check bytes, in
    // every block, wherever after the header the name and category lie.
    InstrumentModel model;
    model.numSysexBlocks = 2;
    model.catPos = 30;
    // Every block of each reply must verify, not only the block holding the name, for each name
    // start and program.
    for (int32_t start : {7, 11, 40}) {
        model.nameStartPos = start;
        VirtualInstrument instrument(model);
        for (int program : {0, 5, 127})
            for (const Bytes& block : instrument.ReplyFor(program)) {
                SCOPED_TRACE(std::to_string(start) + "/" + std::to_string(program));
                EXPECT_TRUE(CheckReplyCheckByte(block).Right());
            }
    }
}

TEST(NameField, ProposalFromTheBlocksThatCameBack) {
    VirtualInstrument instrument(InstrumentModel{});
    // The only printable run here is "ok", two bytes, too short to be proposed, so the name must
    // come from the other block.
    Bytes filler = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x25, 0x12, 0x01, 0x02, 'o', 'k', 0x03, 0xF7};
    // nameBlock counts blocks from 1. The expected starts follow the builders: 9 for
    // RolandNameReply, and 151 = 6 header bytes + 145 for YamahaVoiceReply. A size of 12 keeps the
    // padded name's trailing blanks.
    struct Case {
        const char* what;
        std::vector<Bytes> blocks;
        bool found;
        int32_t start, size, blocksCount, nameBlock;
    } cases[] = {
        // The check byte 46 ("F") right after the name is not taken in.
        {"Roland name reply", {RolandNameReply("JV Piano")}, true, 9, 12, 1, 1},
        {"Yamaha voice dump", {YamahaVoiceReply("E.PIANO 1")}, true, 151, 10, 1, 1},
        {"the virtual instrument's default reply", instrument.ReplyFor(0), true, 11, 12, 1, 1},
        {"name in the second of three blocks",
         {filler, RolandNameReply("Strings"), filler},
         true,
         9,
         12,
         3,
         2},
        {"signs and blanks before the name are left out",
         {Join({{0xF0, 0x43, 0x01}, Text(" !#Piano  "), {0xF7}})},
         true,
         6,
         7,
         1,
         1},
        {"no printable run", {{0xF0, 0x43, 0x01, 0x02, 0xF7}}, false, 0, 0, 1, 0},
        {"nothing came back", {}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NameFieldProposal p = ProposeNameField(c.blocks);
        EXPECT_EQ(p.found, c.found);
        // The block count is checked even when nothing is found: 1 for a block without a run, 0
        // when no block came.
        EXPECT_EQ(p.numSysexBlocks, c.blocksCount);
        if (!c.found) continue;
        EXPECT_EQ(p.nameStartPos, c.start);
        EXPECT_EQ(p.nameSize, c.size);
        EXPECT_EQ(p.nameSyxBlk, c.nameBlock);
    }
}

TEST(HexDump, OffsetsFromF0AsciiColumnAndPrintableRuns) {
    const Bytes reply = RolandNameReply("JV Piano");
    // The 23 bytes of the reply at 16 per line make two lines; offsets are decimal and count from
    // the F0.
    const std::vector<std::string> lines = HexDumpLines(reply);
    ASSERT_EQ(lines.size(), 2u);
    // Only printable runs show as text: the lone "A" (41) and "j" (6A) do not.
    EXPECT_EQ(lines[0],
              "   0  F0 41 10 6A 12 03 00 00  00 4A 56 20 50 69 61 6E  |.........JV Pian|");
    EXPECT_EQ(lines[1], "  16  6F 20 20 20 20 46 F7                              |o    F.|");
    // (The check byte "F" joins the run in the dump; the proposal leaves it out.)

    const std::vector<PrintableRun> runs = PrintableRuns(
        Join({{0xF0}, Text("ab"), {0x00}, Text("    "), {0x01}, Text("x1 "), {0xF7}}));
    ASSERT_EQ(runs.size(), 1u);  // "ab" is short, the blanks hold no letter
    EXPECT_EQ(runs[0], (PrintableRun{9, 3, "x1 "}));
    EXPECT_EQ(DescribeRun(runs[0]), "at 9, 3 bytes: \"x1 \"");
    // Empty input yields no line at all, not an empty one.
    EXPECT_TRUE(HexDumpLines({}).empty());
}

TEST(Identity, RepliesWithAndWithoutTheDeviceByte) {
    // The expected family and member come from two 7-bit bytes, low byte first: 00 41 gives 0x41
    // << 7 = 0x2080, and 12 04 gives 0x12 + (0x04 << 7) = 0x0212.
    struct Case {
        const char* what;
        Bytes block;
        bool parsed;
        std::optional<uint8_t> device;
        Bytes manufacturer;
        uint16_t family, member;
        Bytes version;
    } cases[] = {
        {"one-byte manufacturer",
         {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x6A, 0x00, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0xF7},
         true,
         0x10,
         {0x41},
         0x006A,
         0x0003,
         {0x00, 0x01, 0x00, 0x00}},
        {"three-byte manufacturer, two-byte family",
         {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, 0x01, 0x02, 0x7F, 0x00, 1, 2, 3, 4, 0xF7},
         true,
         0x00,
         {0x00, 0x20, 0x29},
         0x0101,
         0x007F,
         {1, 2, 3, 4}},
        {"no device byte",
         {0xF0, 0x7E, 0x06, 0x02, 0x43, 0x00, 0x41, 0x12, 0x04, 0x00, 0x00, 0x00, 0x01, 0xF7},
         true,
         std::nullopt,
         {0x43},
         0x2080,
         0x0212,
         {0x00, 0x00, 0x00, 0x01}},
        {"device ID 06",
         {0xF0, 0x7E, 0x06, 0x06, 0x02, 0x41, 1, 0, 2, 0, 0, 0, 0, 0, 0xF7},
         true,
         0x06,
         {0x41},
         1,
         2,
         {0, 0, 0, 0}},
        {"the request itself", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, false, {}, {}, 0, 0, {}},
        {"too short for family and member",
         {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x6A, 0xF7},
         false,
         {},
         {},
         0,
         0,
         {}},
        {"another maker's message",
         {0xF0, 0x41, 0x10, 0x06, 0x02, 1, 2, 3, 4, 5, 0xF7},
         false,
         {},
         {},
         0,
         0,
         {}},
        {"status byte inside",
         {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x90, 0, 2, 0, 0xF7},
         false,
         {},
         {},
         0,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In "device ID 06" the byte after 7E equals the sub-ID, yet the parser takes it as the
        // device because 06 02 follows it. In "no device byte", 06 02 comes straight after 7E and
        // deviceId stays empty.
        const std::optional<IdentityReply> r = ParseIdentityReply(c.block);
        // ASSERT rather than EXPECT, so a parse that wrongly fails or succeeds ends the test
        // before the fields of that case are read.
        ASSERT_EQ(r.has_value(), c.parsed);
        if (!r) continue;
        EXPECT_EQ(r->deviceId, c.device);
        EXPECT_EQ(r->manufacturer, c.manufacturer);
        EXPECT_EQ(r->family, c.family);
        EXPECT_EQ(r->member, c.member);
        EXPECT_EQ(r->version, c.version);
    }

    const std::optional<IdentityReply> own = ParseIdentityReply(VirtualInstrumentIdentityReply());
    ASSERT_TRUE(own);
    // A prefix matches the identity bytes beginning with the manufacturer. An empty prefix never
    // matches, and neither does one longer than those bytes.
    EXPECT_TRUE(IdentityStartsWith(*own, {0x7D, 0x50, 0x53, 0x01, 0x00}));
    EXPECT_TRUE(IdentityStartsWith(*own, {0x7D}));
    EXPECT_FALSE(IdentityStartsWith(*own, {0x7D, 0x50, 0x54}));
    EXPECT_FALSE(IdentityStartsWith(*own, {}));
    EXPECT_FALSE(IdentityStartsWith(*own, Bytes(20, 0x7D)));
    // Two uppercase hex digits per byte, joined by single spaces, with none trailing.
    EXPECT_EQ(HexBytes({0x00, 0x20, 0x29}), "00 20 29");
}

TEST(Manufacturers, NamesFromTheShippedTable) {
    // Names come from the shipped table; an unknown id and an empty id both give an empty string
    // rather than an error.
    EXPECT_EQ(ManufacturerName({0x41}), "Roland Corporation");
    EXPECT_EQ(ManufacturerName({0x43}), "Yamaha Corporation");
    EXPECT_EQ(ManufacturerName({0x00, 0x21, 0x49}), "Bitwig GMBH");
    EXPECT_EQ(ManufacturerName({0x7D}), "Non-commercial use");
    EXPECT_EQ(ManufacturerName({0x00, 0x7F, 0x7F}), "");
    EXPECT_EQ(ManufacturerName({}), "");

    // Of these lines only two become entries. The comment line, the blank line, the line with a
    // non-hex id and the line without a tab are all skipped. The \r of a CRLF ending is kept out
    // of the name, and an id of several bytes is written space-separated.
    const std::vector<ManufacturerEntry> entries = ParseManufacturerTable(
        "# comment\n41\tRoland\r\n\nzz\tNot hex\n00 20 29\tFocusrite\nno tab\n");
    ASSERT_EQ(entries.size(), 2u);
    // Entries keep the order of their lines in the text.
    EXPECT_EQ(entries[0].id, Bytes{0x41});
    EXPECT_EQ(entries[0].name, "Roland");
    EXPECT_EQ(entries[1].id, (Bytes{0x00, 0x20, 0x29}));
}

}  // namespace
