// SPDX-License-Identifier: GPL-3.0-or-later
#include "harvest/ReplyPrefix.h"

#include <algorithm>
#include <optional>

#include "midi/MemoryStream.h"
#include "sysex/HexBytes.h"

// Empty text gives an empty prefix, which BeginsWithPrefix matches against every block, so a model
// without a ReplyPrefix counts all of them.
std::vector<uint8_t> ReplyPrefixBytes(const std::string& text) {
    if (text.empty()) return {};
    const std::optional<std::vector<uint8_t>> bytes = HexTextBytes(text);
    if (!bytes)
        throw EReplyPrefixError("The model's ReplyPrefix '" + text +
                                "' is not hex text: write pairs of hex digits with blanks "
                                "between them, such as F0 41 10 6A 12");
    return *bytes;
}

// The size test comes first, so std::equal never reads past the end of a shorter block, which
// never matches.
bool BeginsWithPrefix(const TMemoryStream& block, const std::vector<uint8_t>& prefix) {
    return block.Size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), block.Memory());
}
