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
// Once the MIDI system has run a cycle late (a busy machine under JACK drops
// what a client missed), a block may have been lost, and every block after
// it would name the patches of the one before.  So the blocks that come after
// a late cycle are listed only once the dump is whole.  A dump that stops
// short after a late cycle (or never begins) is requested again when the
// time-out passes, at most kLateCycleAsks times: the blocks listed already
// are passed over in the new dump, and blocks that began before the request
// went again never count.  Should the dump still stop short, the blocks held
// are not listed, and the time-out notice says why.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dump/DumpLayout.h"
#include "harvest/DumpRecords.h"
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
    // The patch of the first name of block number (from 1) of the dump.
    int32_t FirstPatchOf(int32_t block) const;
    // The lines of the blocks held, in order: the dump is listed up to
    // received_ then.
    void ListHeld(IRunContext& run);
    // The MIDI system ran a cycle late since the current request went out.
    bool RanLateSinceRequest(const IRunContext& run) const;
    // The request again, after a late MIDI cycle: true when it went out.
    bool AskAgainAfterLateCycle(IRunContext& run);

    TDumpLayout layout_;
    std::vector<uint8_t> replyPrefix_;
    int32_t startPatch_ = 0;
    int32_t received_ = 0;  // blocks of the current dump read
    int32_t listed_ = 0;    // blocks whose names are listed (of any dump)
    std::vector<TDumpRecords> held_;  // blocks read, not listed yet (after a late cycle)
    int32_t total_ = 0;  // names of the whole dump
    int32_t listenSeconds_ = 0;
    std::chrono::steady_clock::time_point listenUntil_{};
    uint64_t lateCyclesAtRequest_ = 0;  // the MIDI system's late cycles when it went out
    int32_t lateCycleAsks_ = 0;         // requests sent again after a late cycle
    uint32_t countedRequest_ = 0;       // the request whose blocks count, once asked again
};
