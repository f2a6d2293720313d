// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: what probe, identify and the recipe page read from the blocks
// an instrument sends (the hex dump with its printable runs, the check-byte
// rules, the name-field proposal, Identity Replies).  The input is the bytes
// that came back, cut into blocks after each F7.  Whatever the bytes, the
// readers stay inside the blocks and report what the blocks hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sysex/CheckByte.h"
#include "sysex/IdentityReply.h"
#include "sysex/NameFieldProposal.h"
#include "sysex/SysExDump.h"

namespace {

using Block = std::vector<uint8_t>;

void CheckRuns(const Block& block) {
    size_t end = 0;
    for (const PrintableRun& r : PrintableRuns(block)) {
        if (r.start < end || r.length < 3 || r.start + r.length > block.size()) std::abort();
        if (r.text != std::string(block.begin() + static_cast<std::ptrdiff_t>(r.start),
                                  block.begin() + static_cast<std::ptrdiff_t>(r.start + r.length)))
            std::abort();
        for (unsigned char c : r.text)
            if (!IsNameByte(c)) std::abort();
        end = r.start + r.length;
    }
    const std::vector<std::string> lines = HexDumpLines(block);
    if (lines.size() != (block.size() + 15) / 16) std::abort();
}

void CheckCheckByte(const Block& block) {
    const CheckByteVerdict v = CheckReplyCheckByte(block);
    if (!v.Known()) return;
    if (v.position + 1 >= block.size() || v.firstSummed > v.position) std::abort();
    if (v.found != block[v.position]) std::abort();
    if (v.expected != CheckByteFor(block.data() + v.firstSummed, block.data() + v.position))
        std::abort();
    if (v.expected > 0x7F) std::abort();
    DescribeCheckByte(v);
}

void CheckIdentity(const Block& block) {
    const std::optional<IdentityReply> reply = ParseIdentityReply(block);
    if (!reply) return;
    if (block.front() != 0xF0 || block.back() != 0xF7) std::abort();
    const size_t n = reply->identity.size();
    if (n + 1 > block.size()) std::abort();
    // The identity is the block's bytes before the F7, from the manufacturer on.
    if (!std::equal(reply->identity.begin(), reply->identity.end(), block.end() - 1 - n))
        std::abort();
    const size_t id = reply->manufacturer.size();
    if (id != 1 && id != 3) std::abort();
    if (n < id + 4 || !std::equal(reply->manufacturer.begin(), reply->manufacturer.end(),
                                  reply->identity.begin()))
        std::abort();
    if (reply->family > 0x3FFF || reply->member > 0x3FFF) std::abort();
    if (!IdentityStartsWith(*reply, reply->identity)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Block> blocks;
    Block current;
    for (size_t i = 0; i < size; ++i) {
        current.push_back(data[i]);
        if (data[i] == 0xF7) blocks.push_back(std::move(current)), current.clear();
    }
    if (!current.empty()) blocks.push_back(std::move(current));

    for (const Block& b : blocks) {
        CheckRuns(b);
        CheckCheckByte(b);
        CheckIdentity(b);
    }
    const NameFieldProposal p = ProposeNameField(blocks);
    if (p.numSysexBlocks != static_cast<int32_t>(blocks.size())) std::abort();
    if (p.found) {
        if (p.nameSyxBlk < 1 || p.nameSyxBlk > p.numSysexBlocks) std::abort();
        const Block& b = blocks[static_cast<size_t>(p.nameSyxBlk - 1)];
        if (p.nameStartPos < 0 || p.nameSize < 1 ||
            static_cast<size_t>(p.nameStartPos) + static_cast<size_t>(p.nameSize) > b.size())
            std::abort();
        if (p.run.text != std::string(b.begin() + p.nameStartPos,
                                      b.begin() + p.nameStartPos + p.nameSize))
            std::abort();
    }
    return 0;
}
