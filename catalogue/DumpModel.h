// SPDX-License-Identifier: GPL-3.0-or-later
// Dump models: a model whose instrument answers one request with a whole
// bank (NamesPerBlock names in each of its NumSysexBlocks reply blocks), or
// sends its bank unasked when a button on its panel is pressed
// (ListenSeconds).  A model without these keys is a per-patch model, as it
// always was.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/Synth.h"
#include "dump/DumpLayout.h"

class EDumpModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// NamesPerBlock above 1, or ListenSeconds above 0.
bool IsDumpModel(const TSynth& model);

// The names per block of a dump model (at least 1).
int32_t NamesPerBlockOf(const TSynth& model);

// Where the model's names lie in each reply block: NamesPerBlock, NameStride,
// DataStart, DataSize, Packing, NameCharset, NameStartPos and NameSize (from
// DataStart), CatPos (from each name's record).  Throws EDumpModelError,
// naming the key and its words, for a Packing or NameCharset it does not know.
TDumpLayout DumpLayoutOf(const TSynth& model);

struct TDumpKeyProblem {
    std::string key;
    std::string message;
};

// What in the dump keys cannot work, or is never read (dump keys on a
// per-patch model).  Empty for a model without them.
std::vector<TDumpKeyProblem> DumpKeyProblems(const TSynth& model);

// Sets the model's dump keys and name field from a layout (Packing and
// NameCharset by their key words; the defaults left empty).
void SetDumpKeys(TSynth& model, const TDumpLayout& layout);

// The dump keys, in the order a model section lists them.
const std::vector<std::string>& DumpKeyNames();
