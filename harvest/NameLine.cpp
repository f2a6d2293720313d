// SPDX-License-Identifier: GPL-3.0-or-later
#include "harvest/NameLine.h"

#include <algorithm>

#include "midi/Midi.h"

namespace {

// Bytes 0x80..0xFF count as -128..-1, as the instrument's signed view of them.
int SignedByte(uint8_t b) {
    return static_cast<int8_t>(b);
}

}  // namespace

// Worked out in 64 bits so that extreme settings give the exact number
// instead of overflowing.
std::string PatchNumberText(const TSynth& model, int32_t patch) {
    if (model.PatchNumFormat == 1) {
        // Bank:slot, eight slots a bank; the division truncates toward zero
        // and the remainder keeps the sign of d.
        const int64_t d = static_cast<int64_t>(patch) - model.StartPatch;
        return std::to_string(d / 8 + 1) + ":" + std::to_string(d % 8 + 1);
    }
    return std::to_string(static_cast<int64_t>(model.StartNum) + patch);
}

TPatchRecord CutPatchRecord(const TReplyWindow& reply, const TSynth& model, int32_t patch,
                            bool category, const std::vector<std::string>& categoryNames) {
    TPatchRecord record;
    record.patch = patch;
    // -1 (no category byte) and positions outside the window give index 0.
    int catIndex = 0;
    if (model.CatPos >= 0 && model.CatPos < kReplyWindowSize) {
        catIndex = SignedByte(reply[static_cast<size_t>(model.CatPos)]);
    }

    // Only the part of the name field that lies inside the window is read.
    const int64_t first = std::max<int64_t>(model.NameStartPos, 0);
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(model.NameStartPos) + model.NameSize,
                                          kReplyWindowSize);
    for (int64_t pos = first; pos < end; ++pos) {
        const int c = SignedByte(reply[static_cast<size_t>(pos)]);
        if (c > 31 && c < 126) record.name.push_back(static_cast<char>(c));
    }

    if (category && model.CatPos != -1 && !model.Category.empty()) {
        if (catIndex < 0 || static_cast<size_t>(catIndex) >= categoryNames.size()) {
            throw EListError(catIndex);
        }
        record.category = categoryNames[static_cast<size_t>(catIndex)];
    }
    return record;
}

std::string ComposeLine(const TPatchRecord& record, const TSynth& model, bool sonar, bool number) {
    std::string line;
    if (sonar) line = std::to_string(record.patch) + "=";
    if (number) line += PatchNumberText(model, record.patch) + " - ";
    if (record.category) line += *record.category + "-";
    return line + record.name;
}

std::string ComposeNameLine(const TReplyWindow& reply, const TSynth& model, int32_t patch,
                            bool sonar, bool number, bool category,
                            const std::vector<std::string>& categoryNames) {
    return ComposeLine(CutPatchRecord(reply, model, patch, category, categoryNames), model, sonar,
                       number);
}

std::string LinesWithCrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}
