// SPDX-License-Identifier: GPL-3.0-or-later
// Asking for a bank dump: the model's request goes out once (a model with
// ListenSeconds sends nothing and waits that long for the dump that the
// user starts on the instrument's panel); then NumSysexBlocks reply blocks
// are read whole, NamesPerBlock names cut from each (see
// catalogue/DumpModel.h), each a line numbered as a per-patch run numbers
// it, patch numbers running from StartPatch.  A wrong check byte lists the
// names and reports a warning.  The time-out runs after each block; a
// cancel ends the run after the block in hand.  All of it runs on the run's
// own thread.
//
// Once the MIDI system has run a cycle late in the run (a busy machine under
// JACK drops what a client missed), a requested dump whose first block has
// not come when the time-out passes is requested again, at most
// kLateCycleAsks times; blocks answering an earlier request then never
// count.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "dump/DumpLayout.h"
#include "harvest/RunStrategy.h"

class TAskDump : public IRunStrategy {
public:
    // Throws EReplyPrefixError or EDumpModelError for keys that cannot be read.
    explicit TAskDump(const TRunSetup& setup);

    void Begin(IRunContext& run) override;
    void Block(IRunContext& run, const uint8_t* data, size_t size) override;
    bool TimeOut(IRunContext& run) override;
    std::string TimeOutNotice() const override;

private:
    // The request again, after a late MIDI cycle: true when it went out.
    bool AskAgainAfterLateCycle(IRunContext& run);

    TDumpLayout layout_;
    std::vector<uint8_t> replyPrefix_;
    int32_t blocks_ = 0;  // reply blocks read
    int32_t nextPatch_ = 0;
    int32_t total_ = 0;  // names of the whole dump
    int32_t listenSeconds_ = 0;
    std::chrono::steady_clock::time_point listenUntil_{};
    uint64_t lateCyclesAtBegin_ = 0;  // the MIDI system's late cycles at Begin
    int32_t lateCycleAsks_ = 0;       // requests sent again after a late cycle
    uint32_t countedRequest_ = 0;     // the request whose blocks count, once asked again
};
