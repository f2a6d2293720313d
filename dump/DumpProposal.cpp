// SPDX-License-Identifier: GPL-3.0-or-later
#include "dump/DumpProposal.h"

#include <algorithm>
#include <map>

#include "sysex/SysExDump.h"

namespace {

constexpr size_t kProbe = 4;      // bytes that must be printable where a name begins
constexpr size_t kMinStride = 4;  // names closer than this are one run

bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

size_t Letters(const PrintableRun& r) {
    return static_cast<size_t>(std::count_if(r.text.begin(), r.text.end(), IsLetterOrDigit));
}

// The bytes [at, at + kProbe) lie inside the block's body and are name bytes.
bool NameStartsAt(const std::vector<uint8_t>& b, size_t end, size_t at) {
    if (at + kProbe > end) return false;
    for (size_t i = at; i < at + kProbe; ++i)
        if (!KeepsInName(b[i])) return false;
    return true;
}

// How many names follow from `first` at `stride`, each starting with kProbe name bytes.
size_t Repeats(const std::vector<uint8_t>& b, size_t end, size_t first, size_t stride) {
    size_t n = 0;
    while (NameStartsAt(b, end, first + n * stride)) ++n;
    return n;
}

}  // namespace

std::optional<TDumpProposal> ProposeDumpLayout(const std::vector<uint8_t>& block) {
    if (block.size() < 2) return std::nullopt;
    const CheckByteVerdict check = CheckReplyCheckByte(block);
    const size_t dataStart = check.Known() ? check.firstSummed : 0;
    const size_t end = check.Known() ? check.position : block.size() - 1;  // before the check byte / F7
    std::vector<PrintableRun> runs = PrintableRuns(block, kProbe);
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [&](const PrintableRun& r) {
                                  return r.start < dataStart || r.start + kProbe > end;
                              }),
               runs.end());
    if (runs.size() < 2) return std::nullopt;
    // The anchor: the run that looks most like a name.
    const PrintableRun& anchor = *std::max_element(
        runs.begin(), runs.end(), [](const PrintableRun& a, const PrintableRun& b) {
            return Letters(a) < Letters(b);
        });
    // The stride at which names follow the anchor most often (the smaller on ties).
    size_t bestStride = 0, bestCount = 0;
    std::map<size_t, bool> tried;
    for (const PrintableRun& r : runs) {
        for (size_t at = r.start; at + kProbe <= r.start + r.length; ++at) {
            if (at <= anchor.start || at - anchor.start < kMinStride) continue;
            const size_t stride = at - anchor.start;
            if (tried[stride]) continue;
            tried[stride] = true;
            const size_t count = Repeats(block, end, anchor.start, stride);
            if (count > bestCount || (count == bestCount && stride < bestStride)) {
                bestCount = count;
                bestStride = stride;
            }
        }
    }
    if (bestCount < 2) return std::nullopt;
    // Back to the first name, then every name from there.
    size_t first = anchor.start;
    while (first >= dataStart + bestStride && NameStartsAt(block, end, first - bestStride))
        first -= bestStride;
    const size_t names = Repeats(block, end, first, bestStride);
    // The name field: the bytes that are name bytes in every name.
    size_t size = bestStride;
    for (size_t k = 0; k < names; ++k) {
        size_t n = 0;
        const size_t at = first + k * bestStride;
        while (n < size && at + n < end && KeepsInName(block[at + n])) ++n;
        size = std::min(size, n);
    }

    TDumpProposal p;
    p.layout.namesPerBlock = static_cast<int32_t>(names);
    p.layout.nameStride = static_cast<int32_t>(bestStride);
    p.layout.dataStart = static_cast<int32_t>(dataStart);
    p.layout.dataSize = check.Known() ? static_cast<int32_t>(check.position - dataStart) : 0;
    p.layout.nameStartPos = static_cast<int32_t>(first - dataStart);
    p.layout.nameSize = static_cast<int32_t>(size);
    for (const TDumpName& n : CutBlockNames(block, p.layout).names) p.names.push_back(n.name);
    return p;
}
