// SPDX-License-Identifier: GPL-3.0-or-later
#include "harvest/AskDump.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "catalogue/DumpModel.h"
#include "harvest/ErrorText.h"
#include "harvest/NameLine.h"
#include "harvest/ReplyPrefix.h"
#include "harvest/SonarDoc.h"

TAskDump::TAskDump(const TRunSetup& setup)
    : layout_(DumpLayoutOf(setup.model)),
      replyPrefix_(ReplyPrefixBytes(setup.model.ReplyPrefix)),
      startPatch_(setup.model.StartPatch),
      listenSeconds_(std::max(setup.model.ListenSeconds, 0)) {
    const int64_t names = int64_t{std::max(setup.model.NumSysexBlocks, 0)} * layout_.namesPerBlock;
    total_ = static_cast<int32_t>(std::min<int64_t>(names, std::numeric_limits<int32_t>::max()));
}

int32_t TAskDump::FirstPatchOf(int32_t block) const {
    const int64_t patch = int64_t{startPatch_} + int64_t{block - 1} * layout_.namesPerBlock;
    return static_cast<int32_t>(std::clamp<int64_t>(patch, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

void TAskDump::Begin(IRunContext& run) {
    const TSynth& model = run.Setup().model;
    lateCyclesAtRequest_ = run.LateMidiCycles();
    if (run.Options().sonar)
        for (const std::string& line : SonarHeaderLines(model)) run.AddLine(line);
    run.SetPatch(startPatch_, 0);
    run.PatchAsked(1, total_, startPatch_);
    if (listenSeconds_ > 0) {
        // Nothing to send: the user starts the dump on the instrument.
        listenUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(listenSeconds_);
        run.StartTimeOut();
        return;
    }
    run.SendRequest(model.RequestBytes);
    run.StartTimeOut();
}

void TAskDump::Block(IRunContext& run, const uint8_t* data, size_t size) {
    if (!BeginsWithPrefix(replyPrefix_, data, size)) {
        run.BlockIgnored();
        return;
    }
    if (lateCycleAsks_ > 0 && run.BlockRequest() < countedRequest_) {
        run.LateBlock();  // the answer to a request that was sent again
        return;
    }
    run.StopTimeOut();
    const TSynth& model = run.Setup().model;
    const int32_t block = ++received_;
    const int32_t nextPatch = FirstPatchOf(block + 1);
    if (block > listed_) {
        // The whole block, however long: a dump is read to its end.
        const std::vector<uint8_t> bytes(data, data + size);
        TDumpRecords cut;
        AddBlockRecords(CutBlockNames(bytes, layout_), block, model, FirstPatchOf(block),
                        run.Options().category, run.Setup().categoryNames, cut);
        held_.push_back(std::move(cut));
        // After a late cycle the blocks wait for the dump's last one (or a
        // cancel, which lists the names read, as ever).
        if (!RanLateSinceRequest(run) || block >= model.NumSysexBlocks || run.CancelAsked())
            ListHeld(run);
    }
    run.StartTimeOut();
    run.SetPatch(nextPatch, 0);
    if (received_ >= model.NumSysexBlocks || run.CancelAsked()) {
        FinishWithTrailer(run, received_ < model.NumSysexBlocks);
        return;
    }
    run.PatchAsked(received_ * layout_.namesPerBlock + 1, total_, nextPatch);
}

void TAskDump::ListHeld(IRunContext& run) {
    const TSynth& model = run.Setup().model;
    const TRunOptions options = run.Options();
    for (TDumpRecords& block : held_) {
        for (TPatchRecord& record : block.records) {
            const std::string line = ComposeLine(record, model, options.sonar, options.number);
            run.AddNameLine(line, std::move(record));
        }
        for (const std::string& text : block.warnings) run.ReportError(text);
        for (const std::string& text : block.errors) run.ReportError(text);
    }
    held_.clear();
    listed_ = std::max(listed_, received_);
}

bool TAskDump::TimeOut(IRunContext& run) {
    if (listenSeconds_ <= 0 || received_ > 0) return AskAgainAfterLateCycle(run);
    if (run.CancelAsked()) {
        FinishWithTrailer(run, true);
        return true;
    }
    // Still listening for the dump from the panel.
    if (std::chrono::steady_clock::now() >= listenUntil_) return false;
    run.StartTimeOut();
    return true;
}

bool TAskDump::RanLateSinceRequest(const IRunContext& run) const {
    return run.LateMidiCycles() != lateCyclesAtRequest_;
}

bool TAskDump::AskAgainAfterLateCycle(IRunContext& run) {
    // The request or a block may have been lost on the way, not left out by
    // the instrument.  A dump from the panel cannot be asked for.
    if (listenSeconds_ > 0 || run.CancelAsked() || lateCycleAsks_ >= kLateCycleAsks ||
        !RanLateSinceRequest(run))
        return false;
    ++lateCycleAsks_;
    run.AskedAgain(lateCycleAsks_ == 1);
    held_.clear();
    received_ = 0;
    run.SetPatch(FirstPatchOf(listed_ + 1), 0);
    lateCyclesAtRequest_ = run.LateMidiCycles();
    countedRequest_ = run.SendRequest(run.Setup().model.RequestBytes);
    run.StartTimeOut();
    return true;
}

std::string TAskDump::TimeOutNotice() const {
    if (listenSeconds_ > 0 && received_ == 0)
        return "Time Out - no Midi received: no dump came within " +
               std::to_string(listenSeconds_) +
               " seconds. Send the bank from the instrument's panel after pressing the button.";
    // The run ends short with blocks held (no time-out passes on a whole
    // dump, and nothing lists them after this).
    if (!held_.empty()) {
        const std::string listed =
            listed_ == 0 ? "so its names are not listed (they could belong to other patches)"
                         : "so only its first " +
                               std::to_string(int64_t{listed_} * layout_.namesPerBlock) +
                               " names are listed (the rest could belong to other patches)";
        return "Time Out - no Midi received: the MIDI system ran late during the dump and may "
               "have lost a block, " +
               listed + ". Run it again.";
    }
    return IRunStrategy::TimeOutNotice();
}
