// SPDX-License-Identifier: GPL-3.0-or-later
// The harvest run end to end against a virtual instrument on the loopback
// service, followed through a recording observer.  The test thread plays the
// GUI thread; replies reach the run through the reply router.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

#include "catalogue/IntConv.h"
#include "tests/harvest/RunRig.h"
#include "tests/harvest/SonarText.h"

namespace {

// Two reply blocks per patch, the name in the second.
TSynth TwoBlocksModel(const std::string& numOfNames) {
    TSynth m = FastModel(numOfNames);
    m.NumSysexBlocks = 2;
    // NameSyxBlk counts from one and must lie within the reply's blocks:
    // NoBlockParsedWhenNameBlockIsOutOfRange shows that 0 and 2 against a one-block reply give no
    // lines.
    m.NameSyxBlk = 2;
    return m;
}

// Default model, Number option on: "<p>=<p> - <name padded to 12>".
std::string SonarLine(int p, const std::string& name) {
    // For example, SonarLine(3, names[3]) gives "3=3 - " followed by Padded(names[3]), which is
    // the form the run writes when the fe.sonar option is on.
    return std::to_string(p) + "=" + std::to_string(p) + " - " + Padded(name);
}

// Every line ends with CRLF, including the last, because that is how the clipboard text is built.
// An empty vector gives "".
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

// n is clamped to the size, so a vector shorter than n comes back whole. For example,
// Tail({a,b,c,d}, 2) is {c,d}, and Tail({a}, 3) is {a}. The cast gives the iterator a signed
// offset.
std::vector<std::string> Tail(const std::vector<std::string>& v, size_t n) {
    return std::vector<std::string>(v.end() - static_cast<std::ptrdiff_t>(std::min(n, v.size())),
                                    v.end());
}

// These are the shared checks for a run that ended and copied its list once. Timed-out and
// MIDI-error runs copy nothing, so they are checked by hand instead. Pass Cancelled as reason for
// a cancelled run.
void ExpectIdleAfterFinish(RunRig& rig, TRunEnd reason = TRunEnd::Done) {
    EXPECT_EQ(rig.fe.State(), TRunState::Ended);
    EXPECT_EQ(rig.run->State(), TRunState::Ended);
    EXPECT_EQ(rig.run->EndReason(), reason);
    EXPECT_FALSE(rig.run->TimeOutRunning());
    EXPECT_FALSE(rig.run->InProgress());
    EXPECT_EQ(rig.fe.Copies(), 1);
    EXPECT_TRUE(rig.fe.Messages().empty());
    // The state changes once more, to Ended, just before the end's event.
    const auto log = rig.fe.Log();
    // This guards the log[size-2] index below, which would read before the start of a log with
    // fewer than two entries.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "state Ended");
    EXPECT_EQ(log.back(), std::string("ended ") + RunEndText(reason));
}

// With fe.sonar off, there is no header or trailer, and each line is "<p> - <padded name>".
TEST(HarvestRun, WholeBankOf128) {
    const auto names = NumberedNames(128);
    RunRig rig(FastModel(), InstrumentFor(FastModel(), names));
    rig.fe.sonar = false;
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForEnd());

    std::vector<std::string> expected;
    for (int p = 0; p < 128; ++p) expected.push_back(std::to_string(p) + " - " + Padded(names[p]));
    EXPECT_EQ(rig.fe.List(), expected);
    EXPECT_EQ(rig.fe.Clipboard(), Joined(expected));
    ExpectIdleAfterFinish(rig);
    EXPECT_TRUE(rig.fe.Errors().empty());
    // CurrentPatch stops one past the last patch, at 128. That is the number the finishing Program
    // Change sends.
    EXPECT_EQ(rig.run->CurrentPatch(), 128);

    // Programs 0..127, then the finishing step's Program Change for 128 (0x80).
    std::vector<int> pcs;
    for (int p = 0; p <= 128; ++p) pcs.push_back(p);
    // Program Changes reach the instrument through the loopback service, so the test waits until
    // all 129 have arrived before comparing. The run's end event can come before the last one is
    // delivered.
    ASSERT_TRUE(Eventually([&] { return rig.ProgramChanges().size() >= 129; }));
    EXPECT_EQ(rig.ProgramChanges(), pcs);
    // There is one request per patch and none in the finishing step.
    EXPECT_EQ(rig.synth->RequestsSeen(), 128);

    // The start and the end in the order the run makes them.
    const auto log = rig.fe.Log();
    EXPECT_EQ(log.front(), "state Running");
    EXPECT_EQ(log[1], "progress 1/128 patch 0");
    // The last name line comes first, then the change to Ended, then the end event, with nothing
    // between them.
    EXPECT_EQ(Tail(log, 3),
              (std::vector<std::string>{"name " + expected.back(), "state Ended", "ended done"}));
    const TRunResult result = rig.fe.Ended().at(0);
    EXPECT_EQ(result.lines, expected);
    EXPECT_EQ(result.patchesDone, 128);
    EXPECT_EQ(result.total, 128);

    // Progress before each request; a record for each line.
    const auto progress = rig.fe.LogStartingWith("progress ");
    // There is one progress entry per patch. The count runs from 1 while the patch number runs
    // from 0, so "progress k/128 patch k-1".
    ASSERT_EQ(progress.size(), 128u);
    EXPECT_EQ(progress.front(), "progress 1/128 patch 0");
    EXPECT_EQ(progress.back(), "progress 128/128 patch 127");
    const std::vector<TPatchRecord> records = rig.run->Records();
    ASSERT_EQ(records.size(), 128u);
    for (int p = 0; p < 128; ++p) {
        EXPECT_EQ(records[p], (TPatchRecord{p, Padded(names[p]), std::nullopt}));
    }
}

TEST(HarvestRun, SonarFragmentOfTwoPatchesByteForByte) {
    const TSynth m = FastModel("2");
    RunRig rig(m, InstrumentFor(m, {"Strings 1", "Big Bass"}));
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForEnd());
    // There are nine header lines, two name lines and seven trailer lines, each ending in CRLF.
    // These are the 9 and 7 counted in the other tests' list sizes.
    const std::string expected =
        ";SC User Patch 1 to 128\r\n"
        " \r\n"
        "; Created by Patchscribes\r\n"
        "; https://patchscribe.org\r\n"
        " \r\n"
        " \r\n"
        ".Patch Names\r\n"
        " \r\n"
        "[SC User Patch 1 to 128]\r\n"
        "0=0 - Strings 1   \r\n"
        "1=1 - Big Bass    \r\n"
        " \r\n"
        ".Instrument Definitions\r\n"
        " \r\n"
        "BankSelMethod=1\r\n"
        " \r\n"
        "Patch[11136]=SC User Patch 1 to 128\r\n"
        " \r\n";
    EXPECT_EQ(rig.fe.Clipboard(), expected);
    ExpectIdleAfterFinish(rig);
}

TEST(HarvestRun, CancelLetsTheCurrentPatchCompleteThenFinishes) {
    const auto names = NumberedNames(128);
    RunRig rig(FastModel(), InstrumentFor(FastModel(), names));
    // The instrument answers patches 0 to 4 and stays silent from patch 5 on, so the run is held
    // there until the test injects the reply.
    rig.synth->SetSilentFrom(5);
    rig.Click();
    // Six requests means patches 0 to 5 have been asked for.
    ASSERT_TRUE(rig.WaitForRequests(6));  // the request for patch 5 is out, unanswered
    ASSERT_EQ(rig.run->State(), TRunState::Running);
    rig.Click();  // "Cancel"
    // A click while Cancelling changes nothing, so only one "state Cancelling" entry is logged.
    rig.Click();  // pressed again: still only a cancel
    EXPECT_EQ(rig.run->State(), TRunState::Cancelling);
    EXPECT_EQ(rig.fe.LogStartingWith("state Cancelling").size(), 1u);

    // The withheld reply is handed in by hand. After patch 5 completes, the run finishes instead
    // of requesting patch 6.
    rig.Inject(rig.synth->ReplyFor(5).front());  // patch 5 completes
    ASSERT_TRUE(rig.fe.WaitForEnd());

    const auto list = rig.fe.List();
    // The list is 9 + 6 + 7 = 22 lines. list[9 + p] holds patch p, and list[15] is the trailer's
    // first line.
    ASSERT_EQ(list.size(), 9u + 6u + 7u);  // header, patches 0..5, trailer
    EXPECT_EQ(list[9], SonarLine(0, names[0]));
    EXPECT_EQ(list[14], SonarLine(5, names[5]));
    EXPECT_EQ(list[15], " ");
    EXPECT_EQ(rig.fe.Clipboard(), Joined(list));
    ExpectIdleAfterFinish(rig, TRunEnd::Cancelled);
    EXPECT_EQ(rig.fe.Ended().at(0).patchesDone, 6);
    EXPECT_EQ(rig.fe.LogStartingWith("state Running").size(), 1u);  // no second run started
    ASSERT_TRUE(Eventually([&] { return rig.ProgramChanges().size() >= 7; }));
    // Seven Program Changes: 0 to 5 for the patches, then the same end number 128 that a complete
    // run sends.
    EXPECT_EQ(rig.ProgramChanges().back(), 0x80);  // the end number, 128
    EXPECT_EQ(rig.synth->RequestsSeen(), 6);
}

TEST(HarvestRun, TimeOutEndsTheRunWithItsNoticeAndCopiesNothing) {
    const auto names = NumberedNames(128);
    RunRig rig(FastModel(), InstrumentFor(FastModel(), names));
    rig.fe.sonar = false;
    // Patches 0 to 2 are answered and the request for patch 3 is not, so three lines are written
    // before the run waits.
    rig.synth->SetSilentFrom(3);
    rig.Click();
    ASSERT_TRUE(rig.WaitForRequests(4));
    ASSERT_TRUE(rig.fe.WaitForLines(3));
    EXPECT_TRUE(rig.run->TimeOutRunning());
    // No reply is injected here: the end comes from the run's own time-out, TRun::kTimeOutMs.
    ASSERT_TRUE(rig.fe.WaitForEnd());  // the run's own time-out

    EXPECT_EQ(rig.fe.Messages(), std::vector<std::string>{"Time Out - no Midi received"});
    EXPECT_EQ(Tail(rig.fe.Log(), 2), (std::vector<std::string>{"state Ended", "ended timed out"}));
    EXPECT_EQ(rig.run->EndReason(), TRunEnd::TimedOut);
    EXPECT_EQ(rig.fe.Copies(), 0);
    EXPECT_EQ(rig.fe.Clipboard(), "");
    EXPECT_FALSE(rig.fe.Ended().at(0).clipboard.has_value());
    EXPECT_FALSE(rig.run->TimeOutRunning());
    EXPECT_FALSE(rig.run->InProgress());
    EXPECT_EQ(rig.fe.List().size(), 3u);
    EXPECT_EQ(rig.run->Records().size(), 3u);  // kept for whoever wants them
    // CurrentPatch stays at the patch the run was waiting for.
    EXPECT_EQ(rig.run->CurrentPatch(), 3);

    // A reply that comes after the time-out is neither counted nor read.
    const Message reply = rig.synth->ReplyFor(3).front();
    const size_t logSize = rig.fe.Log().size();
    // OfferBlock returning false means the ended run refused the block. The same block sent
    // through the router then adds no log entry and leaves the block count at 0.
    EXPECT_FALSE(rig.run->OfferBlock(reply.data(), reply.size()));
    rig.Inject(reply);
    EXPECT_EQ(rig.fe.Log().size(), logSize);
    EXPECT_EQ(rig.run->BlocksOfPatch(), 0);
}

TEST(HarvestRun, TwoBlocksPerPatchNameInTheSecond) {
    const TSynth m = TwoBlocksModel("8");
    const auto names = NumberedNames(8);
    RunRig rig(m, InstrumentFor(m, names));
    // NamesOnly drops the number and the fe.sonar framing, so each line is just the padded name.
    rig.NamesOnly();
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForEnd());
    EXPECT_EQ(rig.fe.List(), PaddedNames(8));
    // Each patch takes one request, although its reply comes in two blocks.
    EXPECT_EQ(rig.synth->RequestsSeen(), 8);
    ExpectIdleAfterFinish(rig);
}

TEST(HarvestRun, EmptyBankFinishesInTheFirstStep) {
    const TSynth m = FastModel("0");
    RunRig rig(m, InstrumentFor(m, {}));
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForEnd());
    // With a bank of 0, the list is only the header and trailer. The finishing step still sends
    // Program Change 0, the end number for an empty bank.
    EXPECT_EQ(rig.fe.List(), sonartext::Around(m.Name, {}));
    ExpectIdleAfterFinish(rig);
    ASSERT_TRUE(Eventually([&] { return !rig.ProgramChanges().empty(); }));
    EXPECT_EQ(rig.ProgramChanges(), std::vector<int>{0});
    EXPECT_EQ(rig.synth->RequestsSeen(), 0);
}

TEST(HarvestRun, UnrelatedSysExCountsAsAReplyBlock) {
    // The instrument sends one unrelated SysEx before each answer; a model
    // that expects two blocks with the name in the second reads every name.
    const TSynth m = TwoBlocksModel("4");
    InstrumentModel im = InstrumentFor(m, NumberedNames(4));
    // The instrument answers in one block. Its unrelated SysEx arrives first and counts as block
    // 1, so the model's block 2 is the real answer.
    im.numSysexBlocks = 1;
    im.nameSyxBlk = 1;
    RunRig rig(m, im);
    rig.synth->SetSendUnrelatedSysEx(true);
    rig.NamesOnly();
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForEnd());
    EXPECT_EQ(rig.fe.List(), PaddedNames(4));
}

TEST(HarvestRun, UnrelatedSysExAloneMovesTheRunOn) {
    RunRig rig(FastModel("2"), InstrumentFor(FastModel("2"), NumberedNames(2)));
    // The instrument sends nothing, so the injected block is the only thing patch 0 ever gets.
    rig.synth->SetSilentFrom(0);
    rig.fe.sonar = false;
    rig.Click();
    ASSERT_TRUE(rig.WaitForRequests(1));
    rig.Inject({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});            // identity request, not a reply
    ASSERT_TRUE(rig.WaitForRequests(2));                         // patch 1 requested
    // The six-byte block is patch 0's whole reply. Its name field lies beyond the end, so the name
    // is empty and unpadded, and the line is just "0 - ".
    EXPECT_EQ(rig.fe.List(), std::vector<std::string>{"0 - "});  // name field past the end
}

TEST(HarvestRun, OptionsChangedDuringARunApplyToTheLinesAfter) {
    const TSynth m = FastModel("5");
    const auto names = NumberedNames(5);
    RunRig rig(m, InstrumentFor(m, names));
    rig.synth->SetSilentFrom(3);
    rig.Click();
    ASSERT_TRUE(rig.WaitForRequests(4));
    // The first run is waiting for patch 3, with the 9 header lines and 3 name lines written.
    ASSERT_TRUE(rig.fe.WaitForLines(9 + 3));
    rig.NamesOnly();
    // NamesOnly only changes the front end's options. SetOptions hands them to the running run,
    // and they apply from the next line on.
    rig.run->SetOptions(rig.fe.Options());
    rig.Inject(rig.synth->ReplyFor(3).front());
    ASSERT_TRUE(rig.WaitForRequests(5));
    rig.Inject(rig.synth->ReplyFor(4).front());
    ASSERT_TRUE(rig.fe.WaitForEnd());

    std::vector<std::string> expected = sonartext::Header(m.Name);
    for (int p = 0; p < 3; ++p) expected.push_back(SonarLine(p, names[p]));
    expected.push_back(Padded(names[3]));
    // The trailer is decided by the options in force at the end, not at the start.
    expected.push_back(Padded(names[4]));  // and no trailer: Sonar is off at the end
    EXPECT_EQ(rig.fe.List(), expected);

    // Switched on during a run: a trailer without a header.  Patch 0 of this
    // run is request 5 of the instrument; from patch 1 on it waits for us.
    rig.fe.sonar = false;
    rig.synth->SetSilentFrom(6);
    rig.Click();
    ASSERT_TRUE(rig.WaitForRequests(7));
    // Numbers stay off from NamesOnly. The fe.sonar option on its own adds the "p=" prefix, as
    // list[1] shows.
    rig.fe.sonar = true;
    rig.run->SetOptions(rig.fe.Options());
    for (int p = 1; p < 5; ++p) {
        // Request 6 + p is this run's request for patch p. Each reply is injected only after its
        // request is out.
        ASSERT_TRUE(rig.WaitForRequests(6 + p));
        rig.Inject(rig.synth->ReplyFor(p).front());
    }
    // Two copies means the second run has ended as well.
    ASSERT_TRUE(rig.fe.WaitFor([&] { return rig.fe.Copies() == 2; }));
    const auto list = rig.fe.List();
    EXPECT_EQ(list.front(), Padded(names[0]));
    EXPECT_EQ(list[1], "1=" + Padded(names[1]));
    EXPECT_EQ(list.back(), " ");
    EXPECT_EQ(list[list.size() - 2], "Patch[11136]=SC User Patch 1 to 128");
}

TEST(HarvestRun, CategoryErrorCostsThatPatchItsLineAndTheRunGoesOn) {
    TSynth m = FastModel("4");
    m.Category = "Types";
    // CatPos 24 is where the category byte sits in the reply. Each category byte picks an entry of
    // categoryNames.
    m.CatPos = 24;
    InstrumentModel im = InstrumentFor(m, NumberedNames(4));
    // Patch 2 carries category 9, which is past the three names and raises the error. That patch
    // loses its line, and the other patches keep theirs.
    im.categories = {0, 1, 9, 2};
    RunRig rig(m, im);
    rig.state.categoryNames = {"Pad", "Lead", "Bass"};
    rig.NamesOnly();
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForEnd());
    // Each line has the category name, a dash, and then the padded name.
    EXPECT_EQ(rig.fe.List(), (std::vector<std::string>{"Pad-Name 000    ", "Lead-Name 001    ",
                                                       "Bass-Name 003    "}));
    EXPECT_EQ(rig.fe.Errors(), std::vector<std::string>{"List index out of bounds (9)"});
    // All four patches are still requested, so the error does not stop the run.
    EXPECT_EQ(rig.synth->RequestsSeen(), 4);
    // The patch without a line has no record either.
    EXPECT_EQ(rig.run->Records(), (std::vector<TPatchRecord>{{0, "Name 000    ", "Pad"},
                                                             {1, "Name 001    ", "Lead"},
                                                             {3, "Name 003    ", "Bass"}}));
    ExpectIdleAfterFinish(rig);
}

TEST(HarvestRun, ReplyLongerThanTheWindowKeepsItsFirstThousandBytes) {
    TSynth m = FastModel("3");
    RunRig rig(m, InstrumentFor(m, NumberedNames(3)));
    // Each reply is 1500 bytes, longer than the run's window. The name lies in the part kept, so
    // every name still reads.
    rig.synth->SetBlockLength(1500);
    rig.NamesOnly();
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForEnd());
    EXPECT_EQ(rig.fe.List(),
              (std::vector<std::string>{"Name 000    ", "Name 001    ", "Name 002    "}));
}

TEST(HarvestRun, EveryRunCountsBlocksFromZero) {
    const TSynth m = TwoBlocksModel("2");
    const auto names = NumberedNames(2);
    RunRig rig(m, InstrumentFor(m, names));
    rig.NamesOnly();
    rig.synth->SetSilentFrom(0);
    rig.Click();
    ASSERT_TRUE(rig.WaitForRequests(1));
    rig.Inject(rig.synth->ReplyFor(0).front());  // one block of two, then silence
    // The first run times out with one of two blocks counted for patch 0.
    ASSERT_TRUE(Eventually([&] { return rig.run->BlocksOfPatch() == 1; }));
    ASSERT_TRUE(rig.fe.WaitForEnd());  // timed out in the middle of the reply
    EXPECT_EQ(rig.run->EndReason(), TRunEnd::TimedOut);

    // SetSilentFrom(-1) lets the instrument answer again, as the full list below shows. If the
    // leftover count of 1 carried over, the new run would take its first block as the second and
    // read the wrong name.
    rig.synth->SetSilentFrom(-1);
    rig.Click();
    // WaitForEnd(2) waits for the second run's end event.
    ASSERT_TRUE(rig.fe.WaitForEnd(2));
    EXPECT_EQ(rig.fe.List(), PaddedNames(2));
}

TEST(HarvestRun, NoBlockParsedWhenNameBlockIsOutOfRange) {
    // Neither 0 nor 2 names a block of the one-block reply. Every patch moves on without a line,
    // and the run ends normally with an empty copied text.
    for (int32_t nameBlk : {0, 2}) {
        TSynth m = FastModel("4");
        m.NameSyxBlk = nameBlk;
        InstrumentModel im = InstrumentFor(m, NumberedNames(4));
        im.nameSyxBlk = 1;
        RunRig rig(m, im);
        rig.fe.sonar = false;
        rig.Click();
        ASSERT_TRUE(rig.fe.WaitForEnd()) << nameBlk;
        EXPECT_TRUE(rig.fe.List().empty());
        EXPECT_EQ(rig.synth->RequestsSeen(), 4);
        EXPECT_EQ(rig.fe.Copies(), 1);
        EXPECT_EQ(rig.fe.Clipboard(), "");
    }
}

TEST(HarvestRun, NoBlockCountBelowOneNeverLeavesTheFirstPatch) {
    TSynth m = FastModel("4");
    // A block count of 0 never matches the blocks seen. The reply writes patch 0's line, but the
    // run never requests patch 1 and ends by time-out.
    m.NumSysexBlocks = 0;
    InstrumentModel im = InstrumentFor(m, NumberedNames(4));
    im.numSysexBlocks = 1;
    RunRig rig(m, im);
    rig.fe.sonar = false;
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForLines(1));
    EXPECT_EQ(rig.synth->RequestsSeen(), 1);
    ASSERT_TRUE(rig.fe.WaitForEnd());
    EXPECT_EQ(rig.fe.Messages(), std::vector<std::string>{"Time Out - no Midi received"});
    EXPECT_EQ(rig.run->CurrentPatch(), 0);
}

TEST(HarvestRun, BadBankNumberCostsTheTrailerButTheListIsCopied) {
    // In the first step (empty bank) ...
    TSynth m = FastModel("0");
    m.BankMSB = "zz";
    {
        RunRig rig(m, InstrumentFor(m, {}));
        rig.Click();
        // The error comes during the first step, before any end event, so the test waits for it
        // directly.
        ASSERT_TRUE(rig.fe.WaitFor([&] { return !rig.fe.Errors().empty(); }));
        EXPECT_EQ(rig.fe.Errors(), std::vector<std::string>{"'zz' is not a valid integer value"});
        // The bad bank number loses the trailer, but the header is still listed and copied, and
        // the run ends as Done.
        EXPECT_EQ(rig.fe.List(), sonartext::Header(m.Name));
        EXPECT_EQ(rig.fe.Clipboard(), Joined(sonartext::Header(m.Name)));
        EXPECT_EQ(rig.run->EndReason(), TRunEnd::Done);
        EXPECT_EQ(rig.fe.Copies(), 1);
    }
    // ... and in a later one, the error is reported after the end.
    m.NumOfNames = "2";
    RunRig rig(m, InstrumentFor(m, NumberedNames(2)));
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForEnd());
    ASSERT_TRUE(rig.fe.WaitFor([&] { return !rig.fe.Errors().empty(); }));
    EXPECT_EQ(rig.fe.Errors(), std::vector<std::string>{"'zz' is not a valid integer value"});
    // Nine header lines and two names, with no trailer.
    EXPECT_EQ(rig.fe.List().size(), 9u + 2u);
    EXPECT_EQ(rig.run->EndReason(), TRunEnd::Done);
    EXPECT_EQ(rig.fe.Copies(), 1);
    // In this run the error is logged after the end event, as the last log entry.
    EXPECT_EQ(rig.fe.Log().back(), "error 'zz' is not a valid integer value");
}

TEST(HarvestRun, BadBankSizeFailsTheFirstStepAndTheTimeOutEndsTheRun) {
    // The bank size "12x" is not a whole number, so the first step fails before sending anything.
    TSynth m = FastModel("12x");
    RunRig rig(m, InstrumentFor(m, {}));
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitFor([&] { return !rig.fe.Errors().empty(); }));
    EXPECT_EQ(rig.fe.Errors(), std::vector<std::string>{"'12x' is not a valid integer value"});
    EXPECT_TRUE(rig.synth->Received().empty());
    // The run stays Running until its time-out ends it.
    EXPECT_EQ(rig.run->State(), TRunState::Running);
    ASSERT_TRUE(rig.fe.WaitForEnd());
    EXPECT_EQ(rig.fe.Messages(), std::vector<std::string>{"Time Out - no Midi received"});
    EXPECT_EQ(rig.run->EndReason(), TRunEnd::TimedOut);
    EXPECT_EQ(rig.fe.State(), TRunState::Ended);
}

TEST(HarvestRun, TimeOutAfterTheRunHasEndedShowsNothing) {
    const TSynth m = FastModel("2");
    RunRig rig(m, InstrumentFor(m, NumberedNames(2)));
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForEnd());
    EXPECT_FALSE(rig.run->TimeOutRunning());
    // Longer than the time-out: nothing fires for the ended run.
    std::this_thread::sleep_for(std::chrono::milliseconds(TRun::kTimeOutMs + 200));
    EXPECT_TRUE(rig.fe.Messages().empty());
    EXPECT_EQ(rig.fe.Ended().size(), 1u);
    EXPECT_EQ(rig.run->EndReason(), TRunEnd::Done);
    EXPECT_EQ(rig.fe.Copies(), 1);
}

TEST(HarvestRun, OutputErrorInALaterStepEndsTheRunWithoutTheNotice) {
    const auto names = NumberedNames(8);
    RunRig rig(FastModel("8"), InstrumentFor(FastModel("8"), names));
    rig.fe.sonar = false;
    rig.synth->SetSilentFrom(2);
    rig.Click();
    ASSERT_TRUE(rig.WaitForRequests(3));
    // The next OutShortMsg fails. That is the send the run makes after patch 2's reply, so the run
    // ends there with MidiError.
    rig.service->FailNext("OutShortMsg", kMidiSystemRefused);
    rig.Inject(rig.synth->ReplyFor(2).front());
    ASSERT_TRUE(rig.fe.WaitForEnd());
    ASSERT_TRUE(rig.fe.WaitFor([&] { return !rig.fe.Errors().empty(); }));
    std::string text;
    ASSERT_TRUE(StandardMidiErrorText(kMidiSystemRefused, text));
    EXPECT_EQ(rig.fe.Errors(), std::vector<std::string>{text});
    // A MIDI error shows only its standard text, not the time-out notice, and nothing is copied.
    EXPECT_TRUE(rig.fe.Messages().empty());
    EXPECT_EQ(rig.fe.Copies(), 0);
    EXPECT_EQ(rig.run->EndReason(), TRunEnd::MidiError);
    EXPECT_FALSE(rig.run->TimeOutRunning());
    EXPECT_FALSE(rig.run->InProgress());
    // Patches 0 to 2 are listed. The failed send stopped the run before patch 3.
    EXPECT_EQ(rig.fe.List().size(), 3u);
    // The pending OutShortMsg result is set back to kMidiOk.
    rig.service->FailNext("OutShortMsg", kMidiOk);
}

TEST(HarvestRun, ShutdownWhileRepliesFlowIsPromptAndSendsNothingMore) {
    TSynth m = FastModel();
    m.SleepTime = 2;
    RunRig rig(m, InstrumentFor(m, NumberedNames(128)));
    rig.Click();
    // The run is well under way, with the header and 10 names written.
    ASSERT_TRUE(rig.fe.WaitForLines(9 + 10));

    // Shutdown runs on another thread, so a hang shows up as the 10-second wait failing instead of
    // blocking the test.
    auto done = std::async(std::launch::async, [&] {
        rig.run->EndForShutdown();
        // The count is taken after EndForShutdown and before Shutdown. An equal count afterwards
        // means nothing was sent once the run was ended.
        const size_t sent = rig.synth->Received().size();
        rig.Shutdown();
        return sent;
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const size_t sentAtShutdown = done.get();
    EXPECT_EQ(rig.synth->Received().size(), sentAtShutdown);
    EXPECT_EQ(rig.fe.Copies(), 0);
    EXPECT_TRUE(rig.fe.Messages().empty());
    EXPECT_TRUE(rig.fe.Errors().empty());
}

TEST(HarvestRun, ShutdownCutsALongPauseShort) {
    TSynth m = FastModel("4");
    // The pause is 600000 ms, far beyond the test's 10-second wait, so only a cut-short pause lets
    // Shutdown return in time.
    m.SleepTime = 600000;
    RunRig rig(m, InstrumentFor(m, NumberedNames(4)));
    rig.Click();
    ASSERT_TRUE(rig.fe.WaitForLines(9));  // the first step is in its first pause

    auto done = std::async(std::launch::async, [&] { rig.Shutdown(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The first step was still pausing, so the instrument got neither a request nor any other
    // message.
    EXPECT_EQ(rig.synth->RequestsSeen(), 0);
    EXPECT_TRUE(rig.synth->Received().empty());
}

// The run pauses on its own thread: while it sleeps, the MIDI dispatcher
// goes on delivering what arrives, in the first step and in later ones.
TEST(HarvestRun, DispatcherDeliversDuringARunsPause) {
    TSynth m = FastModel("4");
    m.SleepTime = 800;  // two of them stay inside the time-out
    RunRig rig(m, InstrumentFor(m, NumberedNames(4)));
    rig.synth->SetSilentFrom(1);
    // These are atomics because the subscriber runs on the dispatcher's thread while the test
    // thread reads them.
    std::atomic<int> seen{0};
    std::atomic<int> requestsWhenSeen{-1};
    rig.router->Subscribe(
        [&](const uint8_t*, size_t) {
            requestsWhenSeen = rig.synth->RequestsSeen();
            ++seen;
            // Returning false leaves the block to the run, so the observer does not take it away.
            return false;  // only looking
        },
        {}, -1);
    rig.fe.sonar = false;
    const auto started = std::chrono::steady_clock::now();
    rig.Click();
    rig.Inject({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});  // during the first step's pause
    ASSERT_TRUE(Eventually([&] { return seen.load() == 1; }));
    const auto delivered = std::chrono::steady_clock::now() - started;
    std::printf("[ dispatcher ] delivered %lld ms into a 2 x 800 ms step\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(delivered).count()));
    // A request count of 0 at delivery shows the block came while the first step was still
    // pausing.
    EXPECT_EQ(requestsWhenSeen.load(), 0);  // the step was still pausing

    // The run reads that block once its step is done: it counts as patch 0's
    // reply (every block does), and the step for patch 1 pauses next.
    ASSERT_TRUE(rig.WaitForRequests(1));
    rig.Inject(rig.synth->ReplyFor(0).front());
    ASSERT_TRUE(Eventually([&] { return seen.load() >= 2; }));
    rig.Inject({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});  // during patch 1's pauses
    ASSERT_TRUE(Eventually([&] { return seen.load() >= 3; }));
    // The third block was delivered after patch 1's request, during that step's pause.
    EXPECT_EQ(requestsWhenSeen.load(), 1);
}

}  // namespace
