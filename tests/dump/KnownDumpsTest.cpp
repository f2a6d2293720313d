// SPDX-License-Identifier: GPL-3.0-or-later
// The DX7 family's dump forms found in a file's bytes without a model.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dump/DumpProposal.h"
#include "dump/KnownDumps.h"
#include "tests/dump/DumpBuilder.h"

namespace {

using dumptest::Dx7Bank;
using dumptest::Dx7Voice;

// Returns the cut names of a found dump in block order, padded as the cut leaves them.
std::vector<std::string> Names(const TKnownDump& d) {
    std::vector<std::string> out;
    for (const TDumpName& n : d.names.names) out.push_back(n.name);
    return out;
}

// Concatenates byte runs, in order, into one file.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Only two names are given, so the other thirty slots come back as INIT VOICE. Each name is padded
// with blanks to the ten-byte field.
TEST(KnownDumps, Dx7BankWhereverItStartsInTheFile) {
    const std::vector<uint8_t> bank = Dx7Bank({"BRASS   1", "STRINGS 1"}, 3);
    // A DX7II file: other bulk messages before the bank, a stray byte.
    const std::vector<uint8_t> other = {0xF0, 0x43, 0x00, 0x06, 0x08, 0x60, 0x01, 0x02, 0xF7};
    // In the second file, a 9-byte message and one stray byte come first, so the bank is found at
    // offset 10. file.size() - bank.size() gives the right offset for both files.
    for (const std::vector<uint8_t>& file : {bank, Join({other, {0x00}, bank})}) {
        const TKnownDumpScan scan = FindKnownDumps(file);
        ASSERT_EQ(scan.dumps.size(), 1u) << scan.reason;
        EXPECT_EQ(scan.dumps[0].form, "DX7 32-voice bank");
        EXPECT_EQ(scan.dumps[0].offset, file.size() - bank.size());
        const std::vector<std::string> names = Names(scan.dumps[0]);
        ASSERT_EQ(names.size(), 32u);
        EXPECT_EQ(names[0], "BRASS   1 ");
        EXPECT_EQ(names[1], "STRINGS 1 ");
        EXPECT_EQ(names[31], "INIT VOICE");
        EXPECT_TRUE(scan.dumps[0].names.check.Right());
    }
}

TEST(KnownDumps, TheBareFourThousandNinetySixBytes) {
    const std::vector<uint8_t> bank = Dx7Bank({"E.PIANO 1"});
    // The 4,096 bytes after the six header bytes are the bank's data, without the header or
    // anything after the data.
    const std::vector<uint8_t> bare(bank.begin() + 6, bank.begin() + 6 + 4096);
    const TKnownDumpScan scan = FindKnownDumps(bare);
    ASSERT_EQ(scan.dumps.size(), 1u) << scan.reason;
    EXPECT_EQ(scan.dumps[0].form, "DX7 32-voice bank without header");
    EXPECT_EQ(Names(scan.dumps[0])[0], "E.PIANO 1 ");
    // With no framing there is no check byte to test, so the check is unknown rather than wrong.
    EXPECT_FALSE(scan.dumps[0].names.check.Known());
    // One byte more or less is no bank.
    EXPECT_TRUE(FindKnownDumps({bare.begin(), bare.end() - 1}).dumps.empty());
}

TEST(KnownDumps, SingleVoicesOneNameEach) {
    const TKnownDumpScan scan = FindKnownDumps(Join({Dx7Voice("TUB BELLS"), Dx7Voice("MARIMBA")}));
    ASSERT_EQ(scan.dumps.size(), 2u);
    EXPECT_EQ(scan.dumps[0].form, "DX7 single voice");
    EXPECT_EQ(Names(scan.dumps[0]), std::vector<std::string>{"TUB BELLS "});
    EXPECT_EQ(Names(scan.dumps[1]), std::vector<std::string>{"MARIMBA   "});
    // Each single-voice message is a dump of its own. The second one begins at 163, which is the
    // length of the first message.
    EXPECT_EQ(scan.dumps[1].offset, 163u);
}

// A mismatched check byte shows up in check but does not stop the names from being cut.
TEST(KnownDumps, AWrongCheckByteStillGivesTheNames) {
    const TKnownDumpScan scan = FindKnownDumps(Dx7Bank({"BRASS 1"}, 0, false));
    ASSERT_EQ(scan.dumps.size(), 1u);
    EXPECT_EQ(Names(scan.dumps[0])[0], "BRASS 1   ");
    EXPECT_TRUE(scan.dumps[0].names.check.Known());
    EXPECT_FALSE(scan.dumps[0].names.check.Right());
}

TEST(KnownDumps, WhatFitsNothingSaysWhy) {
    struct Case {
        std::vector<uint8_t> file;
        const char* reason;
    };
    // cut stops 2,000 bytes into a 4,104-byte bank. unended has its final byte, index 4,103,
    // overwritten so that no F7 closes it.
    std::vector<uint8_t> cut = Dx7Bank({});
    cut.resize(2000);
    std::vector<uint8_t> unended = Dx7Bank({});
    unended.back() = 0x00;
    // Each reason is matched as a prefix, and its byte counts carry thousands separators. A whole
    // SysEx message of no known form gets the general reason.
    for (const Case& c : {Case{{}, "the file is empty"},
                          Case{cut, "a DX7 32-voice bank begins at byte 0, but the file ends "
                                    "2,000 bytes into it (4,104 wanted)"},
                          Case{unended, "a DX7 32-voice bank begins at byte 0, but its byte "
                                        "4,103 is no F7"},
                          Case{{0xF0, 0x41, 0x10, 0xF7}, "no known dump in it"}}) {
        const TKnownDumpScan scan = FindKnownDumps(c.file);
        EXPECT_TRUE(scan.dumps.empty());
        EXPECT_EQ(scan.reason.rfind(c.reason, 0), 0u) << scan.reason;
    }
}

}  // namespace

namespace {

TEST(DumpProposal, FindsTheStrideTheFirstNameAndTheField) {
    // Voice parameters of 0 to 99 are printable more often than not; here
    // they repeat every 100 bytes, so printable runs repeat there too.
    std::vector<std::string> voices;
    for (int k = 0; k < 32; ++k) voices.push_back("VOICE " + std::to_string(k + 1));
    std::vector<uint8_t> memory = dumptest::Memory(voices, 128, 118, 10);
    for (size_t i = 0; i < memory.size(); ++i)
        if (i % 128 < 118) memory[i] = static_cast<uint8_t>(i * 7 % 100);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        std::string third;
    };
    // Both blocks must give the same layout: 32 names at a stride of 128 fill the 4,096 data bytes
    // after the 6-byte header, with each name at 118 for 10 bytes.
    for (const Case& c :
         {Case{"three names and 29 times the same", Dx7Bank({"BRASS   1", "STRINGS 1", "E.PIANO 1"}),
               "E.PIANO 1 "},
          Case{"printable parameters", dumptest::YamahaBlock(0x09, memory), "VOICE 3   "}}) {
        SCOPED_TRACE(c.what);
        const std::optional<TDumpProposal> p = ProposeDumpLayout(c.block);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->layout.nameStride, 128);
        EXPECT_EQ(p->layout.dataStart, 6);
        EXPECT_EQ(p->layout.dataSize, 4096);
        EXPECT_EQ(p->layout.nameStartPos, 118);
        EXPECT_EQ(p->layout.nameSize, 10);
        EXPECT_EQ(p->layout.namesPerBlock, 32);
        ASSERT_EQ(p->names.size(), 32u);
        EXPECT_EQ(p->names[2], c.third);
    }
    // One name is no dump; neither is a block without names.
    EXPECT_FALSE(ProposeDumpLayout(Dx7Voice("TUB BELLS")));
    // F0 43 F7 is a whole message with nothing between its ends, so no name can be found in it.
    EXPECT_FALSE(ProposeDumpLayout({0xF0, 0x43, 0xF7}));
}

}  // namespace
