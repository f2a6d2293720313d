// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysex/NameFieldProposal.h"

#include <algorithm>
#include <cctype>

#include "sysex/CheckByte.h"

namespace {

// Counts letters and digits only, so blanks and signs add length but no score.
int Score(const PrintableRun& run) {
    int score = 0;
    for (char c : run.text) score += std::isalnum(static_cast<unsigned char>(c)) != 0 ? 1 : 0;
    return score;
}

}  // namespace

std::vector<PrintableRun> NameRuns(const std::vector<uint8_t>& block) {
    const CheckByteVerdict check = CheckReplyCheckByte(block);
    if (!check.Known()) return PrintableRuns(block);
    // The check byte becomes 00, which is no name byte, so it splits a run instead of joining the
    // text before it; the caller's block is left as it was.
    std::vector<uint8_t> masked = block;
    masked[check.position] = 0x00;
    return PrintableRuns(masked);
}

NameFieldProposal ProposeNameField(const std::vector<std::vector<uint8_t>>& blocks) {
    NameFieldProposal best;
    best.numSysexBlocks = static_cast<int32_t>(blocks.size());
    // -1 lets the first run win: every trimmed run still holds a letter or digit, so it scores at
    // least 1.
    int bestScore = -1;
    for (size_t b = 0; b < blocks.size(); ++b) {
        for (PrintableRun run : NameRuns(blocks[b])) {
            // A name begins with a letter or a digit: blanks and signs before
            // it are parameter bytes that happen to be printable.
            const size_t lead = static_cast<size_t>(
                std::find_if(run.text.begin(), run.text.end(),
                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }) -
                run.text.begin());
            // Example: " +JV Piano" at 8, 10 bytes, has lead 2 and becomes "JV Piano" at 10, 8
            // bytes, scoring 7.
            run.start += lead;
            run.length -= lead;
            run.text.erase(0, lead);
            const int score = Score(run);
            const bool better =
                score > bestScore || (score == bestScore && run.length > best.run.length);
            if (!better) continue;
            bestScore = score;
            best.found = true;
            best.nameStartPos = static_cast<int32_t>(run.start);
            best.nameSize = static_cast<int32_t>(run.length);
            // Blocks count from 1 here, unlike b.
            best.nameSyxBlk = static_cast<int32_t>(b + 1);
            best.run = run;
        }
    }
    return best;
}
