// SPDX-License-Identifier: GPL-3.0-or-later
// Which models of the table belong to the instrument that sent an Identity
// Reply: those whose optional key Identity holds hex text that the reply's
// bytes, from the manufacturer ID on, begin with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/Synth.h"
#include "sysex/HexBytes.h"
#include "sysex/IdentityReply.h"

// Table indices (below synthCount) of the models whose Identity matches, in
// table order.  A model without Identity, or with one that is not hex text,
// matches nothing.
std::vector<int> ModelsMatchingIdentity(const TSynthTable& synths, int32_t synthCount,
                                        const IdentityReply& reply);
