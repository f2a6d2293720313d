// SPDX-License-Identifier: GPL-3.0-or-later
// A model's ReplyPrefix: the bytes every reply block of its instrument begins
// with.  A run that knows them counts only the blocks that begin with them;
// anything else the instrument sends meanwhile is not a reply.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class TMemoryStream;

class EReplyPrefixError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of the prefix text: pairs of hex digits, blanks anywhere (the
// rule `check` applies to the key).  Empty text: no prefix, every block
// counts.  Throws EReplyPrefixError for any other text.
std::vector<uint8_t> ReplyPrefixBytes(const std::string& text);

// True when the block begins with every byte of prefix (always, for none).
bool BeginsWithPrefix(const TMemoryStream& block, const std::vector<uint8_t>& prefix);
