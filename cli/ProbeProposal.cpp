// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ProbeProposal.h"

#include <cstdint>

std::string ApplyProposal(const NameFieldProposal& p, TSynth& model) {
    // NumSysexBlocks is set on all three paths, including the two that set no name field.
    model.NumSysexBlocks = p.numSysexBlocks;
    const std::string blocks = " of " + std::to_string(p.numSysexBlocks);
    if (!p.found)
        return "Proposed: no block holds a printable run, so no name field; NumSysexBlocks=" +
               std::to_string(p.numSysexBlocks) + ".";
    // The sum is done in 64 bits so that start plus size cannot overflow. For example, start 990
    // and size 16 give an end of 1006, past the 1000-byte window. That field is rejected and
    // reported as 990..1005.
    const int64_t end = int64_t{p.nameStartPos} + p.nameSize;
    if (p.nameStartPos < 0 || end > kProbeReplyWindow)
        return "Proposed: no name field. The name \"" + p.run.text + "\" lies at " +
               std::to_string(p.nameStartPos) + ".." + std::to_string(end - 1) + " of block " +
               std::to_string(p.nameSyxBlk) + blocks + ", past the first " +
               std::to_string(kProbeReplyWindow) + " bytes of a reply block (0.." +
               std::to_string(kProbeReplyWindow - 1) +
               ") that a per-patch model reads: no per-patch model can reach it.";
    // Reached only when the whole field lies within bytes 0..999. The three name keys are set
    // together, never one alone.
    model.NameStartPos = p.nameStartPos;
    model.NameSize = p.nameSize;
    model.NameSyxBlk = p.nameSyxBlk;
    return "Proposed: the name \"" + p.run.text + "\" at " + std::to_string(p.nameStartPos) +
           ", " + std::to_string(p.nameSize) + " bytes, in block " + std::to_string(p.nameSyxBlk) +
           blocks + ".";
}
