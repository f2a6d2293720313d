// SPDX-License-Identifier: GPL-3.0-or-later
// A model's ReplyPrefix: which blocks the run takes as replies.  The run
// cases use the virtual instrument on the loopback service, sending other
// SysEx between its replies.
#include <gtest/gtest.h>

#include "harvest/ReplyPrefix.h"
#include "tests/harvest/RunRig.h"

namespace {

TSynth PrefixModel(const std::string& numOfNames, const std::string& prefix) {
    TSynth m = FastModel(numOfNames);
    m.ReplyPrefix = prefix;
    return m;
}

TMemoryStream StreamOf(const Message& bytes) {
    TMemoryStream s;
    s.Write(bytes.data(), bytes.size());
    s.SetPosition(0);
    return s;
}

TEST(ReplyPrefixText, BytesOfHexText) {
    struct Case {
        std::string text;
        Message bytes;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"F0 41 10 6A 12", {0xF0, 0x41, 0x10, 0x6A, 0x12}},
        {"f041", {0xF0, 0x41}},
        {"F 0 4 1", {0xF0, 0x41}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplyPrefixBytes(c.text), c.bytes) << c.text;
    }
    // What `check` refuses, the run refuses: also a digit left over.
    for (const std::string bad : {"F0,41", "0xF0", "F0\t41", "G0", "F0-41", "F0 4", "   "}) {
        try {
            ReplyPrefixBytes(bad);
            ADD_FAILURE() << bad;
        } catch (const EReplyPrefixError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The model's ReplyPrefix '" + bad +
                          "' is not hex text: write pairs of hex digits with blanks between "
                          "them, such as F0 41 10 6A 12");
        }
    }
}

TEST(ReplyPrefixText, BlockBeginsWithPrefix) {
    struct Case {
        Message block, prefix;
        bool begins;
    };
    const std::vector<Case> cases = {
        {{0xF0, 0x41, 0xF7}, {}, true},
        {{}, {}, true},
        {{0xF0, 0x41, 0xF7}, {0xF0, 0x41}, true},
        {{0xF0, 0x41}, {0xF0, 0x41}, true},
        {{0xF0}, {0xF0, 0x41}, false},  // shorter than the prefix
        {{}, {0xF0}, false},
        {{0xF0, 0x42, 0xF7}, {0xF0, 0x41}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BeginsWithPrefix(StreamOf(c.block), c.prefix), c.begins)
            << c.block.size() << " " << c.prefix.size();
    }
}

TEST(HarvestReplyPrefix, OtherSysExBetweenRepliesIsNotCounted) {
    // The instrument sends an identity reply before every answer.  With the
    // prefix every name is right, whatever the block count of the model.
    struct Case {
        std::string prefix;
        int32_t blocks, nameBlock;
        bool unrelated;
        int32_t ignored;
    };
    const std::vector<Case> cases = {
        {"F0 41 10 00 00 25 12", 1, 1, true, 4},  {"f041", 1, 1, true, 4},
        {"F0 41 10 00 00 25 12", 2, 2, true, 4},  {"F0 41 10 00 00 25 12", 3, 1, true, 4},
        {"F0 41 10 00 00 25 12", 1, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + " blocks " + std::to_string(c.blocks));
        TSynth m = PrefixModel("4", c.prefix);
        m.NumSysexBlocks = c.blocks;
        m.NameSyxBlk = c.nameBlock;
        RunRig rig(m, InstrumentFor(m, NumberedNames(4)));
        rig.synth->SetSendUnrelatedSysEx(c.unrelated);
        rig.NamesOnly();
        rig.Click();
        ASSERT_TRUE(rig.fe.WaitForEnd());
        EXPECT_EQ(rig.fe.List(), PaddedNames(4));
        EXPECT_EQ(rig.run->IgnoredBlocks(), c.ignored);
        EXPECT_EQ(rig.fe.Copies(), 1);
        EXPECT_TRUE(rig.fe.Messages().empty());
    }
}

TEST(HarvestReplyPrefix, IgnoredBlockNeitherMovesTheRunNorStopsTheTimeOut) {
    TSynth m = PrefixModel("2", "F0 41 10");
    RunRig rig(m, InstrumentFor(m, NumberedNames(2)));
    rig.synth->SetSilentFrom(0);
    rig.fe.sonar = false;
    rig.Click();
    ASSERT_TRUE(rig.WaitForRequests(1));
    ASSERT_TRUE(rig.run->TimeOutRunning());
    const size_t logSize = rig.fe.Log().size();

    rig.Inject({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});  // an identity request
    rig.Inject({0xF0, 0x41, 0xF7});                    // shorter than the prefix
    ASSERT_TRUE(Eventually([&] { return rig.run->IgnoredBlocks() == 2; }));
    EXPECT_EQ(rig.fe.Log().size(), logSize);  // no line
    EXPECT_TRUE(rig.run->TimeOutRunning());
    EXPECT_EQ(rig.run->BlocksOfPatch(), 0);
    EXPECT_EQ(rig.run->CurrentPatch(), 0);
    EXPECT_EQ(rig.synth->RequestsSeen(), 1);

    // The reply that does begin with the prefix is the patch's block.
    rig.Inject(rig.synth->ReplyFor(0).front());
    ASSERT_TRUE(rig.WaitForRequests(2));
    EXPECT_EQ(rig.fe.List(), std::vector<std::string>{"0 - Name 000    "});

    // Then nothing more: the time-out ends the run as always.
    ASSERT_TRUE(rig.fe.WaitForEnd());
    EXPECT_EQ(rig.fe.Messages(), std::vector<std::string>{"Time Out - no Midi received"});

    // A new run counts its own ignored blocks.
    rig.synth->SetSilentFrom(-1);
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForEnd(2));
    EXPECT_EQ(rig.run->IgnoredBlocks(), 0);
}

TEST(HarvestReplyPrefix, PrefixThatIsNoHexTextStopsTheRunBeforeItStarts) {
    TSynth m = PrefixModel("2", "F0 41 1O");  // a letter O, not a zero
    RunRig rig(m, InstrumentFor(m, NumberedNames(2)));
    EXPECT_THROW(rig.Click(), EReplyPrefixError);
    EXPECT_FALSE(rig.run->InProgress());
    EXPECT_EQ(rig.run->State(), TRunState::Idle);
    EXPECT_TRUE(rig.fe.Log().empty());
    EXPECT_TRUE(rig.synth->Received().empty());
}

}  // namespace
