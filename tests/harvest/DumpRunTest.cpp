// SPDX-License-Identifier: GPL-3.0-or-later
// A run of a dump model against the virtual instrument on the loopback
// service: the request sent once, the whole bank in one or several blocks,
// lines numbered as a per-patch run numbers them, a wrong check byte, a
// model that listens for the dump from the panel, cancel and time-out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/DumpModel.h"
#include "tests/dump/DumpBuilder.h"
#include "tests/harvest/RunRig.h"

namespace {

// The DX7II family's 32-voice bank, as the shipped model has it.
TSynth Dx7Bank() {
    TSynth m = DefaultSynth();
    m.Name = "DX7 bank";
    m.RequestBytes = "F0 43 20 09 F7";
    m.BankMSB = "0";
    m.BankLSB = "0";
    m.NumOfNames = "32";
    m.StartNum = 1;
    m.NamesPerBlock = 32;
    m.NameStride = 128;
    m.DataStart = 6;
    m.DataSize = 4096;
    m.NameStartPos = 118;
    m.NameSize = 10;
    m.ReplyPrefix = "F0 43 00 09 20 00";
    return m;
}

std::vector<std::string> Dx7Names() {
    std::vector<std::string> names;
    for (int i = 0; i < 32; ++i) names.push_back("VOICE " + std::to_string(i + 1));
    return names;
}

TEST(DumpRun, OneRequestTheWholeBankNumberedAsAPerPatchRun) {
    RunRig rig(Dx7Bank(), DumpInstrument(Dx7Bank(), Dx7Names()));
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForEnd());
    EXPECT_EQ(rig.run->EndReason(), TRunEnd::Done);
    // One request, no Program Change: the bank comes whole.
    EXPECT_EQ(rig.synth->RequestsSeen(), 1);
    EXPECT_TRUE(rig.ProgramChanges().empty());
    const std::vector<std::string> list = rig.fe.List();
    ASSERT_EQ(list.size(), 9u + 32u + 7u);  // the Sonar header and trailer around the names
    EXPECT_EQ(list[9], "0=1 - VOICE 1   ");
    EXPECT_EQ(list[40], "31=32 - VOICE 32  ");
    EXPECT_EQ(rig.fe.Copies(), 1);
    EXPECT_TRUE(rig.fe.Errors().empty());
    const std::vector<TPatchRecord> records = rig.run->Records();
    ASSERT_EQ(records.size(), 32u);
    EXPECT_EQ(records[31], (TPatchRecord{31, "VOICE 32  ", std::nullopt}));
    EXPECT_EQ(rig.fe.LogStartingWith("progress ").front(), "progress 1/32 patch 0");
    EXPECT_EQ(rig.fe.Ended().at(0).patchesDone, 32);
}

TEST(DumpRun, SeveralBlocksPackedWithCategoriesFromStartPatch) {
    TSynth m = DefaultSynth();
    m.RequestBytes = "F0 7D 01 F7";
    m.SleepTime = 0;
    m.NumSysexBlocks = 3;
    m.NamesPerBlock = 4;
    m.NameStride = 16;
    m.DataStart = 4;
    m.NameStartPos = 2;
    m.NameSize = 8;
    m.CatPos = 0;
    m.Category = "Kinds";
    m.Packing = "nibble-hi";
    m.NameCharset = "roland-d50";
    m.StartPatch = 10;
    m.PatchNumFormat = 1;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("Patch " + std::to_string(i));
    InstrumentModel im = DumpInstrument(m, names);
    im.categories = {0, 1, 2};
    RunRig rig(m, im);
    rig.state.categoryNames = {"Keys", "Pads", "Bass"};
    rig.fe.sonar = false;
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForEnd());
    EXPECT_EQ(rig.run->EndReason(), TRunEnd::Done);
    const std::vector<std::string> list = rig.fe.List();
    ASSERT_EQ(list.size(), 12u);
    // Bank:slot from StartPatch; the category byte of each name's record.
    EXPECT_EQ(list[0], "1:1 - Keys-Patch 0 ");
    EXPECT_EQ(list[4], "1:5 - Pads-Patch 4 ");
    EXPECT_EQ(list[11], "2:4 - Bass-Patch 11");
    EXPECT_EQ(rig.run->Records().back().patch, 21);
    EXPECT_EQ(rig.fe.LogStartingWith("progress "),
              (std::vector<std::string>{"progress 1/12 patch 10", "progress 5/12 patch 14",
                                        "progress 9/12 patch 18"}));
}

TEST(DumpRun, AWrongCheckByteListsTheNamesWithAWarning) {
    TSynth m = Dx7Bank();
    InstrumentModel im = DumpInstrument(m, Dx7Names());
    im.request.clear();  // the instrument stays silent: the test sends the bank
    RunRig rig(m, im);
    rig.fe.sonar = false;
    rig.Click();
    rig.Inject(dumptest::Dx7Bank({"BRASS 1"}, 0, false));
    ASSERT_TRUE(rig.fe.WaitForEnd());
    EXPECT_EQ(rig.run->EndReason(), TRunEnd::Done);
    EXPECT_EQ(rig.fe.List().front(), "1 - BRASS 1   ");
    ASSERT_EQ(rig.fe.Errors().size(), 1u);
    EXPECT_NE(rig.fe.Errors()[0].find("block 1: Yamaha bulk dump check byte at 4102"),
              std::string::npos)
        << rig.fe.Errors()[0];
}

TEST(DumpRun, OtherSysExBeforeTheDumpIsNoReply) {
    TSynth m = Dx7Bank();
    InstrumentModel im = DumpInstrument(m, Dx7Names());
    RunRig rig(m, im);
    rig.synth->SetSendUnrelatedSysEx(true);
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForEnd());
    EXPECT_EQ(rig.run->EndReason(), TRunEnd::Done);
    EXPECT_EQ(rig.run->IgnoredBlocks(), 1);
    EXPECT_EQ(rig.run->Records().size(), 32u);
}

TSynth Listening() {
    TSynth m = Dx7Bank();
    m.RequestBytes = "";
    m.ListenSeconds = 1;
    return m;
}

TEST(DumpRun, AListeningModelSendsNothingAndTakesTheDumpFromThePanel) {
    TSynth m = Listening();
    m.ListenSeconds = 60;  // the button is pressed well within it, however busy the machine
    RunRig rig(m, DumpInstrument(m, Dx7Names()));
    rig.fe.sonar = false;
    rig.Click();
    // The run has begun (it shows its first patch) and listens.
    ASSERT_TRUE(rig.fe.WaitFor([&] { return !rig.fe.LogStartingWith("progress ").empty(); }));
    EXPECT_TRUE(rig.run->InProgress());
    rig.synth->PressDumpButton();
    ASSERT_TRUE(rig.fe.WaitForEnd());
    EXPECT_EQ(rig.run->EndReason(), TRunEnd::Done);
    EXPECT_EQ(rig.fe.List().size(), 32u);
    EXPECT_TRUE(rig.ReceivedWithStatus(0xF0).empty());  // nothing asked
    EXPECT_TRUE(rig.ProgramChanges().empty());
}

TEST(DumpRun, ListeningEndsByTimeOutWithItsNoticeOrByCancel) {
    {
        RunRig rig(Listening(), DumpInstrument(Listening(), Dx7Names()));
        rig.Click();
        ASSERT_TRUE(rig.fe.WaitForEnd());
        EXPECT_EQ(rig.run->EndReason(), TRunEnd::TimedOut);
        ASSERT_EQ(rig.fe.Messages().size(), 1u);
        EXPECT_EQ(rig.fe.Messages()[0].rfind("Time Out - no Midi received: no dump came within 1 "
                                             "seconds",
                                             0),
                  0u)
            << rig.fe.Messages()[0];
    }
    TSynth m = Listening();
    m.ListenSeconds = 60;
    RunRig rig(m, DumpInstrument(m, Dx7Names()));
    rig.Click();
    rig.Click();  // cancel while listening: the run ends at its next time-out
    ASSERT_TRUE(rig.fe.WaitForEnd());
    EXPECT_EQ(rig.run->EndReason(), TRunEnd::Cancelled);
    EXPECT_EQ(rig.fe.Copies(), 1);
}

}  // namespace
