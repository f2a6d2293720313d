// SPDX-License-Identifier: GPL-3.0-or-later
#include "dump/DumpProposal.h"

#include <algorithm>
#include <set>
#include <tuple>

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
    // The anchor: the run that looks most like a name.  Instrument data
    // around a name are often printable too (parameters of 32 to 99), so the
    // name may begin anywhere in it.
    const PrintableRun& anchor = *std::max_element(
        runs.begin(), runs.end(), [](const PrintableRun& a, const PrintableRun& b) {
            return Letters(a) < Letters(b);
        });
    // Each start in the anchor and each stride to a printable byte after it
    // give a chain of names: back to the first, then every one from there.
    // The chain that holds the most name bytes wins: different field
    // contents times the field's size.  Data that repeat at some other
    // distance give the same bytes at each step; a field that slides over
    // the names shrinks to a few bytes.  Ties: more names, then the chain
    // found first (the earlier start, the smaller stride).
    struct Chain {
        size_t first = 0, stride = 0, count = 0, size = 0, distinct = 0;
        auto Score() const { return std::make_tuple(distinct * size, count); }
    };
    Chain best;
    std::set<std::pair<size_t, size_t>> tried;  // (first, stride)
    for (size_t from = anchor.start; from + kProbe <= anchor.start + anchor.length; ++from) {
        for (const PrintableRun& r : runs) {
            for (size_t at = r.start; at + kProbe <= r.start + r.length; ++at) {
                if (at <= from || at - from < kMinStride) continue;
                Chain c;
                c.stride = at - from;
                c.first = from;
                while (c.first >= dataStart + c.stride && NameStartsAt(block, end, c.first - c.stride))
                    c.first -= c.stride;
                if (!tried.emplace(c.first, c.stride).second) continue;
                c.count = Repeats(block, end, c.first, c.stride);
                if (c.count < 2) continue;
                // The name field: the bytes that are name bytes in every name.
                c.size = c.stride;
                for (size_t k = 0; k < c.count; ++k) {
                    const size_t name = c.first + k * c.stride;
                    size_t n = 0;
                    while (n < c.size && name + n < end && KeepsInName(block[name + n])) ++n;
                    c.size = std::min(c.size, n);
                }
                std::set<std::string> fields;
                for (size_t k = 0; k < c.count; ++k) {
                    const auto name = block.begin() + static_cast<std::ptrdiff_t>(c.first + k * c.stride);
                    fields.emplace(name, name + static_cast<std::ptrdiff_t>(c.size));
                }
                c.distinct = fields.size();
                if (c.Score() > best.Score()) best = c;
            }
        }
    }
    if (best.count < 2) return std::nullopt;

    TDumpProposal p;
    p.layout.namesPerBlock = static_cast<int32_t>(best.count);
    p.layout.nameStride = static_cast<int32_t>(best.stride);
    p.layout.dataStart = static_cast<int32_t>(dataStart);
    p.layout.dataSize = check.Known() ? static_cast<int32_t>(check.position - dataStart) : 0;
    p.layout.nameStartPos = static_cast<int32_t>(best.first - dataStart);
    p.layout.nameSize = static_cast<int32_t>(best.size);
    for (const TDumpName& n : CutBlockNames(block, p.layout).names) p.names.push_back(n.name);
    return p;
}
