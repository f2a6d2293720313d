// SPDX-License-Identifier: GPL-3.0-or-later
// Asking patch by patch: for each patch of the bank a Program Change and the
// model's request SysEx between pauses of SleepTime ms; the NameSyxBlk-th
// reply block of a patch becomes its line, and after the NumSysexBlocks-th
// the next patch is asked for.  Every block counts, whatever it holds, unless
// the model gives a ReplyPrefix that the block does not begin with.  With the
// Sonar option the list is wrapped in the instrument definition header and
// trailer.  All of it runs on the run's own thread.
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

private:
    // One step: the Program Change for patch between two pauses, then the
    // request, or the end of the run once patch reaches the end number.
    void Step(IRunContext& run, int32_t patch);
    void FinishRun(IRunContext& run, bool cancelled);
    void ReadName(IRunContext& run, const uint8_t* data, size_t size);

    std::vector<uint8_t> replyPrefix_;
    int32_t currentPatch_ = 0;
    int32_t blockCounter_ = 0;  // blocks counted for the current patch
    TReplyWindow reply_{};
};
