// SPDX-License-Identifier: GPL-3.0-or-later
// What probe proposes from the name field it found in a reply: only a field
// that a per-patch model can read (within the first 1000 bytes of a reply
// block, the reply window); a name past it is said, not proposed.
#pragma once

#include <string>

#include "catalogue/Synth.h"
#include "sysex/NameFieldProposal.h"

// The bytes of a reply block that a per-patch model reads its name from.
constexpr int32_t kProbeReplyWindow = 1000;

// Sets model's NumSysexBlocks, and its name field keys when the proposal is
// one a model can use; returns the "Proposed: ..." line.
std::string ApplyProposal(const NameFieldProposal& p, TSynth& model);
