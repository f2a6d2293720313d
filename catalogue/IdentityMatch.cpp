// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/IdentityMatch.h"

#include <algorithm>

std::vector<int> ModelsMatchingIdentity(const TSynthTable& synths, int32_t synthCount,
                                        const IdentityReply& reply) {
    std::vector<int> found;
    // Capping at kMaxSynths keeps the index inside the table; a model whose Identity yields no
    // bytes is skipped.
    const int32_t n = std::min<int32_t>(synthCount, kMaxSynths);
    for (int32_t i = 0; i < n; ++i) {
        const std::optional<std::vector<uint8_t>> prefix =
            HexTextBytes(synths[static_cast<size_t>(i)].Identity);
        if (prefix && IdentityStartsWith(reply, *prefix)) found.push_back(i);
    }
    return found;
}
