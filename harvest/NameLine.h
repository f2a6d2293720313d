// SPDX-License-Identifier: GPL-3.0-or-later
// One output line per patch, cut from the reply block that carries the name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Synth.h"
#include "harvest/PatchRecord.h"

constexpr int kReplyWindowSize = 1000;
using TReplyWindow = std::array<uint8_t, kReplyWindowSize>;

// The name and category of the reply's patch, the pieces of its line.  The
// category is set when it applies: the category option is on, the model has
// a category byte (CatPos not -1) and a category table.  Throws EListError
// ("List index out of bounds (%d)") when it applies and its index is not in
// categoryNames.
TPatchRecord CutPatchRecord(const TReplyWindow& reply, const TSynth& model, int32_t patch,
                            bool category, const std::vector<std::string>& categoryNames);

// The line of a record: the optional "patch=" and number prefixes, then
// "category-" when the record has a category, then the name.
std::string ComposeLine(const TPatchRecord& record, const TSynth& model, bool sonar, bool number);

// The patch number as the Number option writes it: "bank:slot" when
// PatchNumFormat is 1, else StartNum + patch.
std::string PatchNumberText(const TSynth& model, int32_t patch);

// CutPatchRecord, then ComposeLine.  Throws EListError ("List index out of bounds (%d)") when the category
// applies and its index is not in categoryNames.  Positions outside the
// window read nothing: name bytes there are skipped, a category position
// outside -1..999 gives index 0.
std::string ComposeNameLine(const TReplyWindow& reply, const TSynth& model, int32_t patch,
                            bool sonar, bool number, bool category,
                            const std::vector<std::string>& categoryNames);

// The list's lines as one text, every line ended by CR LF: what the
// clipboard gets and a plain list file holds.
std::string LinesWithCrLf(const std::vector<std::string>& lines);
