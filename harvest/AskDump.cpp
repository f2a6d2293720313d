// SPDX-License-Identifier: GPL-3.0-or-later
#include "harvest/AskDump.h"

#include <algorithm>
#include <limits>

#include "catalogue/DumpModel.h"
#include "harvest/DumpRecords.h"
#include "harvest/ErrorText.h"
#include "harvest/NameLine.h"
#include "harvest/ReplyPrefix.h"
#include "harvest/SonarDoc.h"

TAskDump::TAskDump(const TRunSetup& setup)
    : layout_(DumpLayoutOf(setup.model)),
      replyPrefix_(ReplyPrefixBytes(setup.model.ReplyPrefix)),
      nextPatch_(setup.model.StartPatch),
      listenSeconds_(std::max(setup.model.ListenSeconds, 0)) {
    const int64_t names = int64_t{std::max(setup.model.NumSysexBlocks, 0)} * layout_.namesPerBlock;
    total_ = static_cast<int32_t>(std::min<int64_t>(names, std::numeric_limits<int32_t>::max()));
}

void TAskDump::Begin(IRunContext& run) {
    const TSynth& model = run.Setup().model;
    lateCyclesAtBegin_ = run.LateMidiCycles();
    if (run.Options().sonar)
        for (const std::string& line : SonarHeaderLines(model)) run.AddLine(line);
    run.SetPatch(nextPatch_, 0);
    run.PatchAsked(1, total_, nextPatch_);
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
    const TRunOptions options = run.Options();
    // The whole block, however long: a dump is read to its end.
    const std::vector<uint8_t> block(data, data + size);
    TDumpRecords cut;
    AddBlockRecords(CutBlockNames(block, layout_), ++blocks_, model, nextPatch_, options.category,
                    run.Setup().categoryNames, cut);
    nextPatch_ += layout_.namesPerBlock;
    for (TPatchRecord& record : cut.records) {
        const std::string line = ComposeLine(record, model, options.sonar, options.number);
        run.AddNameLine(line, std::move(record));
    }
    for (const std::string& text : cut.warnings) run.ReportError(text);
    for (const std::string& text : cut.errors) run.ReportError(text);
    run.StartTimeOut();
    run.SetPatch(nextPatch_, 0);
    if (blocks_ >= model.NumSysexBlocks || run.CancelAsked()) {
        FinishWithTrailer(run, blocks_ < model.NumSysexBlocks);
        return;
    }
    run.PatchAsked(blocks_ * layout_.namesPerBlock + 1, total_, nextPatch_);
}

bool TAskDump::TimeOut(IRunContext& run) {
    if (blocks_ == 0 && listenSeconds_ <= 0) return AskAgainAfterLateCycle(run);
    if (blocks_ > 0) return false;
    if (run.CancelAsked()) {
        FinishWithTrailer(run, true);
        return true;
    }
    // Still listening for the dump from the panel.
    if (std::chrono::steady_clock::now() >= listenUntil_) return false;
    run.StartTimeOut();
    return true;
}

bool TAskDump::AskAgainAfterLateCycle(IRunContext& run) {
    // The request or the dump may have been lost on the way, not ignored by
    // the instrument.
    if (run.CancelAsked() || lateCycleAsks_ >= kLateCycleAsks ||
        run.LateMidiCycles() == lateCyclesAtBegin_)
        return false;
    ++lateCycleAsks_;
    run.AskedAgain(lateCycleAsks_ == 1);
    countedRequest_ = run.SendRequest(run.Setup().model.RequestBytes);
    run.StartTimeOut();
    return true;
}

std::string TAskDump::TimeOutNotice() const {
    if (listenSeconds_ > 0 && blocks_ == 0)
        return "Time Out - no Midi received: no dump came within " +
               std::to_string(listenSeconds_) +
               " seconds. Send the bank from the instrument's panel after pressing the button.";
    return IRunStrategy::TimeOutNotice();
}
