// SPDX-License-Identifier: GPL-3.0-or-later
#include "harvest/DumpRecords.h"

#include <algorithm>
#include <cstring>

#include "catalogue/DumpModel.h"
#include "harvest/NameLine.h"
#include "harvest/ReplyPrefix.h"
#include "midi/Midi.h"

namespace {

// Categories are cut only when the Category option is on, the model gives a category position
// other than -1, and its Category key is not empty.
bool CategoryApplies(const TSynth& model, bool category) {
    return category && model.CatPos != -1 && !model.Category.empty();
}

// An empty prefix matches every block; the size test comes first so that std::equal never reads
// past the block's end.
bool BeginsWith(const std::vector<uint8_t>& block, const std::vector<uint8_t>& prefix) {
    return block.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), block.begin());
}

}  // namespace

// Returns "" both when the check byte has no known rule and when it is right, so callers push a
// warning only for a non-empty result.
std::string CheckByteWarning(const CheckByteVerdict& check, int blockNumber) {
    if (!check.Known() || check.Right()) return "";
    return "block " + std::to_string(blockNumber) + ": " + DescribeCheckByte(check) +
           "; the names are listed, but the dump may be damaged: send or save it again";
}

void AddBlockRecords(const TBlockNames& names, int blockNumber, const TSynth& model,
                     int32_t firstPatch, bool category,
                     const std::vector<std::string>& categoryNames, TDumpRecords& out) {
    if (std::string w = CheckByteWarning(names.check, blockNumber); !w.empty())
        out.warnings.push_back(std::move(w));
    if (names.cutShort)
        out.warnings.push_back("block " + std::to_string(blockNumber) +
                               " ends before its last name: the names past its end are short "
                               "or empty");
    const bool withCategory = CategoryApplies(model, category);
    for (size_t k = 0; k < names.names.size(); ++k) {
        TPatchRecord record;
        // The sum is taken in 64 bits before narrowing: with firstPatch 64, name 3 of the block
        // gets patch 67.
        record.patch = static_cast<int32_t>(firstPatch + static_cast<int64_t>(k));
        record.name = names.names[k].name;
        if (withCategory) {
            // A name with no category index is taken as index 0; an index outside categoryNames
            // gives an error and no record, but the names after it keep their numbers, since the
            // patch comes from k.
            const int index = names.names[k].category.value_or(0);
            if (index < 0 || static_cast<size_t>(index) >= categoryNames.size()) {
                out.errors.push_back(EListError(index).what());
                continue;
            }
            record.category = categoryNames[static_cast<size_t>(index)];
        }
        out.records.push_back(std::move(record));
    }
}

TDumpRecords RecordsFromBlocks(const std::vector<std::vector<uint8_t>>& blocks,
                               const TSynth& model, bool category,
                               const std::vector<std::string>& categoryNames) {
    // Parsing the prefix can throw for a model whose ReplyPrefix cannot be read, before any block
    // is looked at.
    const std::vector<uint8_t> prefix = ReplyPrefixBytes(model.ReplyPrefix);
    TDumpRecords out;
    int32_t patch = model.StartPatch;
    int blockNumber = 0;
    if (IsDumpModel(model)) {
        const TDumpLayout layout = DumpLayoutOf(model);
        for (const std::vector<uint8_t>& block : blocks) {
            // A block without the prefix advances neither the block number nor the patch number.
            if (!BeginsWith(block, prefix)) continue;
            AddBlockRecords(CutBlockNames(block, layout), ++blockNumber, model, patch, category,
                            categoryNames, out);
            // Each block moves the patch on by a whole block: with StartPatch 0 and 32 names a
            // block, the blocks begin at patches 0, 32 and 64.
            patch += layout.namesPerBlock;
        }
        return out;
    }
    // Per patch: NumSysexBlocks blocks a patch, the name in the NameSyxBlk-th.
    int32_t counter = 0;
    for (const std::vector<uint8_t>& block : blocks) {
        if (!BeginsWith(block, prefix)) continue;
        ++blockNumber;
        // counter counts the blocks of the current patch: with NumSysexBlocks 2 and NameSyxBlk 1,
        // blocks 1 and 3 hold the names of patches StartPatch and StartPatch + 1.
        if (++counter == model.NameSyxBlk) {
            TReplyWindow window{};
            // The window starts zero-filled and takes at most its own size, so a longer block is
            // cut, while the check byte below is judged on the whole block.
            std::memcpy(window.data(), block.data(), std::min(block.size(), window.size()));
            if (std::string w = CheckByteWarning(CheckReplyCheckByte(block), blockNumber);
                !w.empty())
                out.warnings.push_back(std::move(w));
            // Only EListError becomes an error entry; any other exception leaves this function.
            try {
                out.records.push_back(CutPatchRecord(window, model, patch, category, categoryNames));
            } catch (const EListError& e) {
                out.errors.push_back(e.what());
            }
        }
        // Trailing blocks that never reach the name block of their patch give no record.
        if (counter == model.NumSysexBlocks) {
            counter = 0;
            ++patch;
        }
    }
    return out;
}
