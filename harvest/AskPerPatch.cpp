// SPDX-License-Identifier: GPL-3.0-or-later
#include "harvest/AskPerPatch.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "catalogue/IntConv.h"
#include "harvest/ErrorText.h"
#include "harvest/ReplyPrefix.h"
#include "harvest/SonarDoc.h"

namespace {

uint8_t ProgramChangeStatus(int32_t channelIndex) {
    return static_cast<uint8_t>(0xC0 + static_cast<uint32_t>(channelIndex));
}

// The patch after the last one of the bank: NumOfNames + StartPatch, computed
// anew at every step.  Kept in the 32-bit range, so a patch counter can
// always reach it.
int32_t EndNumber(const TSynth& model) {
    const int64_t end = static_cast<int64_t>(StrToInt(model.NumOfNames)) + model.StartPatch;
    return static_cast<int32_t>(std::clamp<int64_t>(end, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

TAskPerPatch::TAskPerPatch(const TRunSetup& setup)
    : replyPrefix_(ReplyPrefixBytes(setup.model.ReplyPrefix)),
      retries_(std::max(setup.model.Retries, 0)),
      retryWait_(std::max(setup.model.RetryWait, 1)),
      currentPatch_(setup.model.StartPatch) {}

void TAskPerPatch::Begin(IRunContext& run) {
    const TSynth& model = run.Setup().model;
    lateCyclesAtBegin_ = run.LateMidiCycles();
    if (run.Options().sonar) {
        for (const std::string& line : SonarHeaderLines(model)) run.AddLine(line);
    }
    run.SetPatch(currentPatch_, blockCounter_);
    Step(run, currentPatch_);
}

bool TAskPerPatch::ProgramChange(IRunContext& run, int32_t patch) {
    const int32_t pause = run.Setup().model.SleepTime;
    if (!run.Pause(pause)) return false;
    lateCyclesAtProgramChange_ = run.LateMidiCycles();
    run.SendShort(ProgramChangeStatus(run.Setup().channelIndex),
                  static_cast<uint8_t>(static_cast<uint32_t>(patch)), 0);
    return run.Pause(pause);
}

void TAskPerPatch::Step(IRunContext& run, int32_t patch) {
    const TSynth& model = run.Setup().model;
    const int32_t end = EndNumber(model);
    const bool cancelled = run.CancelAsked() && patch < end;
    if (run.CancelAsked()) patch = end;

    if (!ProgramChange(run, patch)) return;
    if (patch < end) {
        const int64_t first = model.StartPatch;
        run.PatchAsked(static_cast<int32_t>(patch - first + 1),
                       static_cast<int32_t>(std::min<int64_t>(int64_t{end} - first,
                                                              std::numeric_limits<int32_t>::max())),
                       patch);
        retriesOfPatch_ = 0;
        lateCycleAsksOfPatch_ = 0;
        repeatChecked_ = false;
        Ask(run, true);
        return;
    }
    FinishWithTrailer(run, cancelled);
}

void TAskPerPatch::Ask(IRunContext& run, bool first) {
    const uint32_t number = run.SendRequest(run.Setup().model.RequestBytes);
    if (first) firstRequestOfPatch_ = number;
    // While the patch may be asked again, its reply is awaited RetryWait ms;
    // the last request gets the whole time-out (which a first request shares
    // with the pauses before it, as without retries).
    if (retriesOfPatch_ < retries_)
        run.RestartTimeOut(retryWait_);
    else
        run.StartTimeOut();
}

bool TAskPerPatch::TimeOut(IRunContext& run) {
    // A reply that has begun is not asked for again: its next block has the
    // whole time-out.
    if (blockCounter_ > 0) return false;
    if (retriesOfPatch_ < retries_) {
        AskAgain(run, false);
        return true;
    }
    // The MIDI system has run late in this run: the request or the reply may
    // have been lost on the way, not ignored by the instrument.
    if (lateCycleAsksOfPatch_ < kLateCycleAsks && MidiRanLate(run)) {
        AskAgain(run, true);
        return true;
    }
    return false;
}

void TAskPerPatch::AskAgain(IRunContext& run, bool afterLateCycle) {
    if (afterLateCycle) {
        ++lateCycleAsksOfPatch_;
        askedAfterLateCycle_ = true;
    } else {
        ++retriesOfPatch_;
    }
    run.AskedAgain(retriesOfPatch_ + lateCycleAsksOfPatch_ == 1);
    try {
        if (ProgramChange(run, currentPatch_)) Ask(run, false);
    } catch (...) {
        run.Fail(MessageOf(std::current_exception()));  // as a failed step ends the run
    }
}

bool TAskPerPatch::RepeatsPreviousReply(const IRunContext& run, const TSynth& model,
                                        const uint8_t* data, size_t size) const {
    // While retries remain, or once the MIDI system has run late in this run
    // (a Program Change may have been lost on the way).
    const bool mayAsk = retriesOfPatch_ < retries_ || MidiRanLate(run);
    // Only a reply whose name block is its last is judged whole here.
    return mayAsk && !repeatChecked_ &&
           model.NameSyxBlk == model.NumSysexBlocks && blockCounter_ == model.NameSyxBlk &&
           !previousNameBlock_.empty() && previousNameBlock_.size() == size &&
           std::equal(previousNameBlock_.begin(), previousNameBlock_.end(), data);
}

void TAskPerPatch::Block(IRunContext& run, const uint8_t* data, size_t size) {
    if (!BeginsWithPrefix(replyPrefix_, data, size)) {
        run.BlockIgnored();  // not a reply: the run waits on as if it never came
        return;
    }
    if ((retries_ > 0 || askedAfterLateCycle_) && run.BlockRequest() < firstRequestOfPatch_) {
        run.LateBlock();  // a reply to an earlier patch: never this one's
        return;
    }
    const TSynth& model = run.Setup().model;
    run.StopTimeOut();
    const int32_t count = ++blockCounter_;
    if (RepeatsPreviousReply(run, model, data, size)) {
        // The patch before's reply again, byte for byte: the instrument may
        // have missed this patch's Program Change (a busy MIDI line loses
        // one now and then).  Asked again once; the same reply then counts.
        repeatChecked_ = true;
        blockCounter_ = 0;
        run.SetPatch(currentPatch_, 0);
        AskAgain(run, retriesOfPatch_ >= retries_);
        return;
    }
    if (FirstReplyAfterLateCycle(run, model)) {
        blockCounter_ = 0;
        run.SetPatch(currentPatch_, 0);
        AskAgain(run, true);
        return;
    }
    std::exception_ptr lineError;
    if (count == model.NameSyxBlk) {
        try {
            ReadName(run, data, size);
        } catch (...) {
            lineError = std::current_exception();  // this patch gets no line
        }
    }
    run.StartTimeOut();
    if (count == model.NumSysexBlocks) {
        blockCounter_ = 0;
        run.SetPatch(++currentPatch_, 0);
        try {
            Step(run, currentPatch_);
        } catch (...) {
            // A failed send (or a failed trailer): the run stops as a
            // time-out would stop it, and the user is told.
            run.Fail(MessageOf(std::current_exception()));
        }
    } else {
        run.SetPatch(currentPatch_, blockCounter_);
    }
    if (lineError) run.ReportError(MessageOf(lineError));
}

bool TAskPerPatch::FirstReplyAfterLateCycle(const IRunContext& run, const TSynth& model) const {
    return previousNameBlock_.empty() && lateCycleAsksOfPatch_ < kLateCycleAsks &&
           model.NameSyxBlk == model.NumSysexBlocks && blockCounter_ == model.NameSyxBlk &&
           run.LateMidiCycles() != lateCyclesAtProgramChange_;
}

bool TAskPerPatch::MidiRanLate(const IRunContext& run) const {
    return run.LateMidiCycles() != lateCyclesAtBegin_;
}

void TAskPerPatch::ReadName(IRunContext& run, const uint8_t* data, size_t size) {
    const TSynth& model = run.Setup().model;
    // The reply window holds 1000 bytes: a longer reply gives its first bytes.
    reply_.fill(0);
    const size_t n = std::min<size_t>(size, reply_.size());
    if (n > 0) std::memcpy(reply_.data(), data, n);
    previousNameBlock_.assign(data, data + size);
    const TRunOptions options = run.Options();
    TPatchRecord record =
        CutPatchRecord(reply_, model, currentPatch_, options.category, run.Setup().categoryNames);
    const std::string line = ComposeLine(record, model, options.sonar, options.number);
    run.AddNameLine(line, std::move(record));
}
