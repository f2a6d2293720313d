/*
 * Picks the likeliest name field among SysEx reply blocks. Each block's printable runs are scored
 * by how many letters and digits they hold, with the check byte blanked first when its position is
 * known. The highest score wins, and a tie goes to the longer run. The result keeps the run, its
 * start, its length and the 1-based number of the block it came from.
 */
#include "midi/NameFieldProposal.h"

#include <cctype>

#include "midi/CheckByte.h"

namespace {

int Score(const PrintableRun& run) {
    int score = 0;
    for (char c : run.text) score += std::isalnum(static_cast<unsigned char>(c)) != 0 ? 1 : 0;
    return score;
}

// The block's runs, the check byte left out.
std::vector<PrintableRun> NameRuns(const std::vector<uint8_t>& block) {
    const CheckByteVerdict check = CheckReplyCheckByte(block);
    if (!check.Known()) return PrintableRuns(block);
    std::vector<uint8_t> masked = block;
    masked[check.position] = 0x00;
    return PrintableRuns(masked);
}

}  // namespace

NameFieldProposal ProposeNameField(const std::vector<std::vector<uint8_t>>& blocks) {
    NameFieldProposal best;
    best.numSysexBlocks = static_cast<int32_t>(blocks.size());
    int bestScore = -1;
    for (size_t b = 0; b < blocks.size(); ++b) {
        for (const PrintableRun& run : NameRuns(blocks[b])) {
            const int score = Score(run);
            // A tie keeps the earlier run unless the new one is longer. Since bestScore starts at
            // -1, even a run that scores 0 is taken, so found is true whenever any block yields a
            // run.
            const bool better =
                score > bestScore || (score == bestScore && run.length > best.run.length);
            if (!better) continue;
            bestScore = score;
            best.found = true;
            best.nameStartPos = static_cast<int32_t>(run.start);
            best.nameSize = static_cast<int32_t>(run.length);
            best.nameSyxBlk = static_cast<int32_t>(b + 1);
            best.run = run;
        }
    }
    return best;
}
