// SPDX-License-Identifier: GPL-3.0-or-later
// Asking patch by patch: for each patch of the bank a Program Change and the
// model's request SysEx between pauses of SleepTime ms; the NameSyxBlk-th
// reply block of a patch becomes its line, and after the NumSysexBlocks-th
// the next patch is asked for.  Every block counts, whatever it holds, unless
// the model gives a ReplyPrefix that the block does not begin with.  With the
// Sonar option the list is wrapped in the instrument definition header and
// trailer.  All of it runs on the run's own thread.
//
// With the model's Retries above 0, a patch whose first reply block has not
// come RetryWait ms after its request is asked again (Program Change and
// request, as the first time), at most Retries times; the time-out then runs
// in full from the last request.  The requests are numbered, and a block that
// arrived before the current patch's first request was sent (a late or
// repeated reply to an earlier patch, or a block beyond the ones a patch
// expects) never counts: a repeated request never shifts a name.  A reply
// that repeats the patch before's name block byte for byte is asked for once
// more (the instrument may have missed the Program Change) while retries
// remain, or once the MIDI system has run a cycle late in this run; the same
// reply then counts.
//
// Once the MIDI system has run a cycle late in the run (a busy machine under
// JACK, which then drops what a client missed), whatever the model's
// Retries, a patch whose reply has not begun when the time-out passes is
// asked again, at most kLateCycleAsks times: its request or its reply may
// have been lost on the way.  Late replies are then told apart by their
// request numbers, as with Retries.  The first patch of a run has no patch
// before to compare its reply with: its reply is asked for again (at most
// kLateCycleAsks times) while the MIDI system ran late between its Program
// Change and its name block, since a lost Program Change leaves the
// instrument on whatever program it was on before the run.
#pragma once

#include <cstdint>
#include <vector>

#include "harvest/NameLine.h"
#include "harvest/RunStrategy.h"

class TAskPerPatch : public IRunStrategy {
public:
    // Throws EReplyPrefixError when the model's ReplyPrefix is no hex text.
    explicit TAskPerPatch(const TRunSetup& setup);

    void Begin(IRunContext& run) override;
    void Block(IRunContext& run, const uint8_t* data, size_t size) override;
    bool TimeOut(IRunContext& run) override;
    int32_t RetriesAllowed() const override { return retries_; }

private:
    // One step: the Program Change for patch between two pauses, then the
    // request, or the end of the run once patch reaches the end number.
    void Step(IRunContext& run, int32_t patch);
    // The Program Change for patch between two pauses; false when the run
    // ended meanwhile.
    bool ProgramChange(IRunContext& run, int32_t patch);
    // The request for the current patch, and the wait for its reply.
    void Ask(IRunContext& run, bool first);
    // The current patch again: its Program Change and request; counted as
    // one of the model's Retries, or as one after a late MIDI cycle.
    void AskAgain(IRunContext& run, bool afterLateCycle);
    // The block just counted repeats the patch before's name block, and
    // the patch may still be asked again for that.
    bool RepeatsPreviousReply(const IRunContext& run, const TSynth& model, const uint8_t* data,
                              size_t size) const;
    // The block just counted is the first name block of the run, and the
    // MIDI system ran late since the Program Change it answers.
    bool FirstReplyAfterLateCycle(const IRunContext& run, const TSynth& model) const;
    // The MIDI system has run a cycle late since the run began (events the
    // run sent or awaited may have been lost on the way).
    bool MidiRanLate(const IRunContext& run) const;
    void ReadName(IRunContext& run, const uint8_t* data, size_t size);

    std::vector<uint8_t> replyPrefix_;
    int32_t retries_ = 0;    // how often a patch may be asked again
    int32_t retryWait_ = 1;  // ms from a request to asking again
    int32_t currentPatch_ = 0;
    int32_t blockCounter_ = 0;                // blocks counted for the current patch
    int32_t retriesOfPatch_ = 0;              // times the current patch was asked again
    int32_t lateCycleAsksOfPatch_ = 0;        // ... of them after a late MIDI cycle
    bool askedAfterLateCycle_ = false;        // some patch of the run was
    uint64_t lateCyclesAtBegin_ = 0;          // the MIDI system's late cycles at Begin
    uint64_t lateCyclesAtProgramChange_ = 0;  // ... when the last Program Change was sent
    uint32_t firstRequestOfPatch_ = 0;        // the number of its first request
    bool repeatChecked_ = false;              // asked again for a repeated reply
    std::vector<uint8_t> previousNameBlock_;  // the name block read last
    TReplyWindow reply_{};
};
