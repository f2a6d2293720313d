// SPDX-License-Identifier: GPL-3.0-or-later
// What kind of text a settings file holds, for a reader of 8-bit text: a
// file in UTF-16 or UTF-32 (with or without a byte-order mark), or one that
// is no text at all, has no line that the program can read; a UTF-8
// byte-order mark makes the first line unreadable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the bytes are when the program cannot read them as a settings file
// ("UTF-16 text (little-endian, with a byte-order mark)", "not text: ..."),
// or nothing for 8-bit text (ASCII, UTF-8, a Windows code page).
std::optional<std::string> UnreadableTextKind(std::string_view bytes);

// The text begins with the UTF-8 byte-order mark EF BB BF.
bool BeginsWithUtf8Mark(std::string_view bytes);
