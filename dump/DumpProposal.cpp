// SPDX-License-Identifier: GPL-3.0-or-later
#include "dump/DumpProposal.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "sysex/SysExDump.h"

namespace {

constexpr size_t kProbe = 4;      // bytes that must be printable where a name begins
constexpr size_t kMinStride = 4;  // names closer than this are one run
// Bytes the search may look at (names stepped over, fields compared): a bank
// of 128 KB with printable instrument data takes under 400,000; a block of
// text (long printable stretches everywhere) would take minutes, so the best
// chain found within this many is proposed for it.
constexpr size_t kSearchSteps = 8'000'000;

bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

size_t Letters(const PrintableRun& r) {
    return static_cast<size_t>(std::count_if(r.text.begin(), r.text.end(), IsLetterOrDigit));
}

// What the search asks of every byte, worked out once per block.
struct TNameBytes {
    const std::vector<uint8_t>& block;
    size_t dataStart = 0;
    size_t end = 0;               // the check byte or the F7: no name reaches it
    std::vector<size_t> nameRun;  // name bytes from each offset on, before `end`
    size_t longestRun = 0;

    TNameBytes(const std::vector<uint8_t>& b, size_t start, size_t stop)
        : block(b), dataStart(start), end(stop), nameRun(b.size() + 1, 0) {
        for (size_t i = std::min(end, b.size()); i-- > 0;)
            if (KeepsInName(b[i])) nameRun[i] = nameRun[i + 1] + 1;
        for (size_t n : nameRun) longestRun = std::max(longestRun, n);
    }
    // The bytes [at, at + kProbe) lie inside the block's body and are name bytes.
    bool NameStartsAt(size_t at) const { return at < end && nameRun[at] >= kProbe; }
};

// Names `first`, `first + stride`, ... each starting with kProbe name bytes;
// the name field is the bytes that are name bytes in every name.
struct Chain {
    size_t first = 0, stride = 0, count = 0, size = 0, distinct = 0;
    // Different field contents times the field's size, then more names.
    auto Score() const { return std::make_tuple(distinct * size, count); }
};

// The chain through `from` at `stride`; nothing when it has fewer than two
// names or cannot score above `best` (it holds at most `count * size` name
// bytes).  Adds the bytes it looked at to `work`.
std::optional<Chain> ChainThrough(const TNameBytes& nb, size_t from, size_t stride,
                                  const Chain& best, size_t& work) {
    const size_t bestBytes = best.distinct * best.size;
    Chain c;
    c.stride = stride;
    c.first = from;
    while (c.first >= nb.dataStart + stride && nb.NameStartsAt(c.first - stride)) {
        c.first -= stride;
        ++work;
    }
    if (!nb.NameStartsAt(c.first)) return std::nullopt;
    const size_t mostNames = (nb.end - kProbe - c.first) / stride + 1;
    if (mostNames < 2 || mostNames * std::min(stride, nb.nameRun[c.first]) < bestBytes)
        return std::nullopt;
    c.size = stride;
    for (size_t at = c.first; nb.NameStartsAt(at); at += stride, ++c.count)
        c.size = std::min(c.size, nb.nameRun[at]);
    work += c.count;
    if (c.count < 2) return std::nullopt;
    const size_t mostBytes = c.count * c.size;
    if (mostBytes < bestBytes || (mostBytes == bestBytes && c.count <= best.count))
        return std::nullopt;
    std::vector<std::string_view> fields;
    fields.reserve(c.count);
    const char* bytes = reinterpret_cast<const char*>(nb.block.data());
    for (size_t k = 0; k < c.count; ++k) fields.emplace_back(bytes + c.first + k * stride, c.size);
    std::sort(fields.begin(), fields.end());
    work += c.count * c.size;
    c.distinct = static_cast<size_t>(std::unique(fields.begin(), fields.end()) - fields.begin());
    return c;
}

// Each start in the anchor and each stride to a printable byte after it
// give a chain of names: back to the first, then every one from there.
// The chain that holds the most name bytes wins: different field contents
// times the field's size.  Data that repeat at some other distance give the
// same bytes at each step; a field that slides over the names shrinks to a
// few bytes.  Ties: more names, then the chain found first (the earlier
// start, the smaller stride).
Chain BestChain(const TNameBytes& nb, const std::vector<PrintableRun>& runs,
                const PrintableRun& anchor) {
    std::vector<size_t> starts;  // where a name may begin: kProbe bytes of a run from there
    for (const PrintableRun& r : runs)
        for (size_t at = r.start; at + kProbe <= r.start + r.length; ++at) starts.push_back(at);
    Chain best;
    size_t work = 0;  // bytes looked at (kSearchSteps)
    for (size_t from = anchor.start;
         from + kProbe <= anchor.start + anchor.length && work < kSearchSteps; ++from) {
        // A stride of at most `from - anchor.start` gives the chain of an
        // earlier start in the anchor again.
        const size_t shortest = std::max(kMinStride, from - anchor.start + 1);
        for (auto at = std::lower_bound(starts.begin(), starts.end(), from + shortest);
             at != starts.end() && work < kSearchSteps; ++at) {
            const size_t stride = *at - from;
            // Past the longest name, a longer stride holds fewer name bytes.
            const size_t mostBytes =
                ((nb.end - nb.dataStart) / stride + 1) * std::min(stride, nb.longestRun);
            if (stride >= nb.longestRun && mostBytes < best.distinct * best.size) break;
            ++work;
            const std::optional<Chain> c = ChainThrough(nb, from, stride, best, work);
            if (c && c->Score() > best.Score()) best = *c;
        }
    }
    return best;
}

}  // namespace

std::optional<TDumpProposal> ProposeDumpLayout(const std::vector<uint8_t>& block) {
    if (block.size() < 2) return std::nullopt;
    const CheckByteVerdict check = CheckReplyCheckByte(block);
    const size_t dataStart = check.Known() ? check.firstSummed : 0;
    const size_t end =
        check.Known() ? check.position : block.size() - 1;  // before the check byte / F7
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
        runs.begin(), runs.end(),
        [](const PrintableRun& a, const PrintableRun& b) { return Letters(a) < Letters(b); });
    const TNameBytes nb(block, dataStart, end);
    const Chain best = BestChain(nb, runs, anchor);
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
