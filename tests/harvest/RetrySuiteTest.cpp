// SPDX-License-Identifier: GPL-3.0-or-later
// Asking a patch again (the model's Retries), on both port services (see
// tests/midi/ServiceRig.h): a lost reply is asked for again and every name
// stays right; a reply that comes late, or twice, never counts for the next
// patch; without Retries a lost reply ends the run by its time-out as ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/harvest/RunRig.h"
#include "tests/harvest/TestFrontEnd.h"
#include "tests/midi/ServiceRig.h"

namespace {

using namespace std::chrono_literals;
using Fault = VirtualInstrument::AnswerFault;

constexpr int kPatches = 12;
// Generous: a reply slower than this (a busy machine) would be asked for
// again, and the counts below would be off by one; only the replies that a
// case withholds are.
constexpr int32_t kRetryWait = 1000;

TSynth RetryModel(int32_t retries, int32_t retryWait, int32_t sleepTime) {
    TSynth m = DefaultSynth();
    m.NumOfNames = std::to_string(kPatches);
    m.SleepTime = sleepTime;
    m.Retries = retries;
    m.RetryWait = retryWait;
    return m;
}

// The lines of patches 0 .. n-1 as the run writes them (Number option on).
std::vector<std::string> ExpectedLines(
    int n, const std::vector<std::string>& names = NumberedNames(kPatches)) {
    std::vector<std::string> lines;
    for (int p = 0; p < n; ++p) lines.push_back(std::to_string(p) + " - " + Padded(names[p]));
    return lines;
}

// A fault on one answer of the instrument (its request count from 0).
struct AnswerFaultAt {
    int request;
    Fault fault;
    std::chrono::milliseconds delay;
};

class RetrySuite : public ::testing::TestWithParam<std::string> {
protected:
    // Harvests model from an instrument with the faults given; returns how
    // the run ended (the rig's instrument is kept for the test to read).
    TRunResult Harvest(const TSynth& model, const std::vector<AnswerFaultAt>& faults,
                       int silentFrom = -1) {
        rig_ = MakeRig(GetParam(), "PS Retry " + std::to_string(getpid()),
                       InstrumentFor(model, NumberedNames(kPatches)));
        EXPECT_GE(rig_->in, 0);
        EXPECT_GE(rig_->out, 0);
        for (const AnswerFaultAt& f : faults)
            rig_->instrument->SetAnswerFault(f.request, f.fault, f.delay);
        rig_->instrument->SetSilentFrom(silentFrom);
        const PortHarvest h = HarvestOverPorts(model, rig_->in, rig_->out, [&] { rig_->Stop(); });
        EXPECT_NE(h.result.reason, TRunEnd::None) << "the run did not end";
        EXPECT_TRUE(h.errors.empty()) << h.errors.front();
        return h.result;
    }
    int RequestsSeen() const { return rig_->instrument->RequestsSeen(); }

    std::unique_ptr<ServiceRig> rig_;
};

// Lost replies: the patch is asked again after RetryWait, and the list is
// whole and right.  Patch 3 loses its first reply, patch 7 its first two
// (requests 0..2 are patches 0..2; 3 and 4 patch 3; 8, 9 and 10 patch 7).
TEST_P(RetrySuite, LostRepliesAreAskedForAgainAndEveryNameIsRight) {
    const TRunResult r =
        Harvest(RetryModel(2, kRetryWait, 5),
                {{3, Fault::kDropped, 0ms}, {8, Fault::kDropped, 0ms}, {9, Fault::kDropped, 0ms}});
    EXPECT_EQ(r.reason, TRunEnd::Done);
    EXPECT_EQ(r.lines, ExpectedLines(kPatches));
    EXPECT_EQ(r.retries, 3);
    EXPECT_EQ(r.patchesRetried, 2);
    EXPECT_EQ(RequestsSeen(), kPatches + 3);
    EXPECT_EQ(RetrySummary(r), "Retries: 3 (2 patches asked again)");
}

// Replies that arrive after the next request was decided on: a reply so late
// that the patch was asked again (both answers come), and an answer sent
// twice, its copy arriving while the next patch is being asked for.  Either
// would be the next patch's name if it were counted.  Each comes right behind
// an answer, inside the two pauses of 150 ms before the next request.
TEST_P(RetrySuite, LateOrRepeatedRepliesNeverShiftAName) {
    const struct {
        const char* name;
        AnswerFaultAt fault;
        int32_t retries;
    } cases[] = {
        // Held until patch 3 was asked again: it comes after the second
        // answer, while patch 4's pauses run.
        {"a reply later than RetryWait", {3, Fault::kHeldForTheNext, 0ms}, 1},
        // The copy right after the answer: inside patch 6's pauses.
        {"a reply sent twice", {5, Fault::kRepeatedLate, 0ms}, 0},
    };
    for (const auto& c : cases) {
        const TRunResult r = Harvest(RetryModel(2, kRetryWait, 150), {c.fault});
        EXPECT_EQ(r.reason, TRunEnd::Done) << c.name;
        EXPECT_EQ(r.lines, ExpectedLines(kPatches)) << c.name;
        EXPECT_EQ(r.retries, c.retries) << c.name;
        EXPECT_EQ(r.lateBlocks, 1) << c.name;
    }
}

// A Program Change lost on the line: the instrument answers the request
// with the patch before's name.  With Retries, a reply that repeats the
// patch before's byte for byte is asked for once more; a bank whose
// neighbours really are the same keeps both names after that one question.
TEST_P(RetrySuite, AReplyThatRepeatsThePatchBeforeIsAskedForOnceMore) {
    const struct {
        const char* name;
        int lostProgramChange;  // -1: none
        bool twins;             // patches 5 and 6 hold the same name
        int32_t retries;
    } cases[] = {{"the Program Change of patch 4 lost", 4, false, 1},
                 {"two neighbours of the same name", -1, true, 1}};
    for (const auto& c : cases) {
        std::vector<std::string> names = NumberedNames(kPatches);
        if (c.twins) names[6] = names[5];
        const TSynth model = RetryModel(2, kRetryWait, 5);
        rig_ = MakeRig(GetParam(), "PS Repeat " + std::to_string(getpid()),
                       InstrumentFor(model, names));
        rig_->instrument->LoseProgramChange(c.lostProgramChange);
        const PortHarvest h = HarvestOverPorts(model, rig_->in, rig_->out, [&] { rig_->Stop(); });
        EXPECT_EQ(h.result.reason, TRunEnd::Done) << c.name;
        EXPECT_EQ(h.result.lines, ExpectedLines(kPatches, names)) << c.name;
        EXPECT_EQ(h.result.retries, c.retries) << c.name;
    }
}

// Without Retries a lost reply ends the run by its time-out, as it always
// did: nothing asked again, the names so far kept, the time-out's notice.
// With Retries, a silent instrument is asked again Retries times before the
// time-out ends the run.
TEST_P(RetrySuite, TheTimeOutEndsTheRunOnceTheRetriesAreSpent) {
    const struct {
        int32_t retries;
        int requestsSeen;
    } cases[] = {{0, 3}, {2, 5}};
    for (const auto& c : cases) {
        const TRunResult r = Harvest(RetryModel(c.retries, kRetryWait, 5), {}, 2);
        EXPECT_EQ(r.reason, TRunEnd::TimedOut) << c.retries;
        EXPECT_EQ(r.notice, "Time Out - no Midi received") << c.retries;
        EXPECT_EQ(r.lines, ExpectedLines(2)) << c.retries;
        EXPECT_EQ(r.retries, c.retries);
        EXPECT_EQ(RequestsSeen(), c.requestsSeen) << c.retries;
        EXPECT_EQ(RetrySummary(r).empty(), c.retries == 0) << c.retries;
    }
}

// Once the MIDI system has run a cycle late (JACK on a busy machine drops
// what a client missed), a run without Retries mends what may have been lost
// on the way: a reply that does not come is asked for again, at most three
// times, and a reply that repeats the patch before's is asked for once more.
// The late cycle here is the one that carries the second request.
TEST_P(RetrySuite, AfterALateMidiCycleWhatWasLostIsAskedForAgain) {
    const struct {
        const char* name;
        AnswerFaultAt fault;     // request -1: none
        int lostProgramChange;  // -1: none (0-based count of those the instrument received)
        int silentFrom;         // -1: never
        int lateAtSysEx;        // the SysEx (from 1) whose cycle runs late
        int programBefore;      // the instrument's program before the run; -1: as it starts
        TRunEnd reason;
        int lines, retries, requestsSeen;
    } cases[] = {
        {"a lost reply", {3, Fault::kDropped, 0ms}, -1, -1, 2, -1, TRunEnd::Done, kPatches, 1,
         kPatches + 1},
        {"a lost Program Change", {-1, Fault::kDropped, 0ms}, 4, -1, 2, -1, TRunEnd::Done,
         kPatches, 1, kPatches + 1},
        // No patch before to compare with: the instrument, left on the last
        // patch, would give the first patch that patch's name.
        {"a lost Program Change of the first patch", {-1, Fault::kDropped, 0ms}, 1, -1, 1,
         kPatches - 1, TRunEnd::Done, kPatches, 1, kPatches + 1},
        {"a silent instrument", {-1, Fault::kDropped, 0ms}, -1, 2, 2, -1, TRunEnd::TimedOut, 2, 3,
         6},
    };
    for (const auto& c : cases) {
        const TSynth model = RetryModel(0, 500, 5);
        rig_ = MakeRig(GetParam(), "PS Late " + std::to_string(getpid()),
                       InstrumentFor(model, NumberedNames(kPatches)));
        rig_->holding->RunLateAtSysEx(c.lateAtSysEx);
        if (c.programBefore >= 0) {
            const uint8_t programChange[] = {0xC0, static_cast<uint8_t>(c.programBefore)};
            rig_->instrument->Receive(programChange, sizeof programChange);
        }
        if (c.fault.request >= 0)
            rig_->instrument->SetAnswerFault(c.fault.request, c.fault.fault, c.fault.delay);
        rig_->instrument->LoseProgramChange(c.lostProgramChange);
        rig_->instrument->SetSilentFrom(c.silentFrom);
        const PortHarvest h = HarvestOverPorts(model, rig_->in, rig_->out, [&] { rig_->Stop(); });
        EXPECT_EQ(h.result.reason, c.reason) << c.name;
        EXPECT_EQ(h.result.lines, ExpectedLines(c.lines)) << c.name;
        EXPECT_EQ(h.result.retries, c.retries) << c.name;
        EXPECT_EQ(RequestsSeen(), c.requestsSeen) << c.name;
        EXPECT_EQ(RetrySummary(h.result),
                  "Retries: " + std::to_string(c.retries) + " (1 patch asked again)")
            << c.name;
    }
}

// A dump of the whole bank in three blocks of four names, over a MIDI
// system that ran a cycle late: a request or a block lost on the way makes
// the run request the dump again, and no name is listed for a patch it does
// not belong to.
TEST_P(RetrySuite, AfterALateMidiCycleALostDumpIsRequestedAgain) {
    TSynth model = RetryModel(0, 500, 5);
    model.RequestBytes = "F0 7D 01 F7";
    model.NumSysexBlocks = 3;
    model.NamesPerBlock = 4;
    model.NameStride = 16;
    model.DataStart = 4;
    model.NameStartPos = 2;
    const InstrumentModel instrument = DumpInstrument(model, NumberedNames(kPatches));
    const struct {
        const char* name;
        std::function<void(VirtualInstrument&)> fault;  // on the first answer
    } cases[] = {
        {"a lost dump", [](VirtualInstrument& i) { i.SetAnswerFault(0, Fault::kDropped); }},
        {"the first dump held until the request came again",
         [](VirtualInstrument& i) { i.SetAnswerFault(0, Fault::kHeldForTheNext); }},
        // Without the mending the third block's names went to the second
        // block's patches.
        {"a lost block", [](VirtualInstrument& i) { i.LoseBlock(0, 1); }},
    };
    for (const auto& c : cases) {
        rig_ = MakeRig(GetParam(), "PS Late Dump " + std::to_string(getpid()), instrument);
        rig_->holding->RunLateAtSysEx(1);
        c.fault(*rig_->instrument);
        const PortHarvest h = HarvestOverPorts(model, rig_->in, rig_->out, [&] { rig_->Stop(); });
        EXPECT_EQ(h.result.reason, TRunEnd::Done) << c.name;
        EXPECT_EQ(h.result.lines, ExpectedLines(kPatches)) << c.name;
        EXPECT_EQ(h.result.retries, 1) << c.name;
        EXPECT_EQ(RequestsSeen(), 2) << c.name;
    }
    // Every dump loses its second block, every request runs late: after
    // three requests more the run ends, the names held unlisted, and says so.
    rig_ = MakeRig(GetParam(), "PS Late Dump " + std::to_string(getpid()), instrument);
    rig_->holding->RunLateFromSysEx(1);
    for (int request = 0; request < 4; ++request) rig_->instrument->LoseBlock(request, 1);
    {
        const PortHarvest h = HarvestOverPorts(model, rig_->in, rig_->out, [&] { rig_->Stop(); });
        EXPECT_EQ(h.result.reason, TRunEnd::TimedOut);
        EXPECT_TRUE(h.result.lines.empty());
        EXPECT_EQ(RequestsSeen(), 4);
        EXPECT_EQ(h.result.notice,
                  "Time Out - no Midi received: the MIDI system ran late during the dump and may "
                  "have lost a block, so its names are not listed (they could belong to other "
                  "patches). Run it again.");
    }
    // Without a late cycle a dump that does not come ends the run, as ever.
    rig_ = MakeRig(GetParam(), "PS Late Dump " + std::to_string(getpid()), instrument);
    rig_->instrument->SetAnswerFault(0, Fault::kDropped, 0ms);
    const PortHarvest h = HarvestOverPorts(model, rig_->in, rig_->out, [&] { rig_->Stop(); });
    EXPECT_EQ(h.result.reason, TRunEnd::TimedOut);
    EXPECT_TRUE(h.result.lines.empty());
    EXPECT_EQ(RequestsSeen(), 1);
}

INSTANTIATE_TEST_SUITE_P(Services, RetrySuite, ::testing::ValuesIn(RigServices()), ServiceTestName);

}  // namespace
