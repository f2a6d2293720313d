// SPDX-License-Identifier: GPL-3.0-or-later
// Text for XML files: UTF-8, escaped for attributes and element content.
#pragma once

#include <string>
#include <string_view>

// The text as UTF-8 (kept when it is valid UTF-8 already, else read as
// Latin-1, the settings file's 8-bit text), without the control characters
// that XML 1.0 does not allow, with & < > " ' tab, CR and LF escaped, so
// that it can stand in an attribute value or in element content.
std::string XmlEscaped(std::string_view text);

// The text as UTF-8 (read as Latin-1 when it is not UTF-8) for a comment:
// control characters as blanks, no "--" (each becomes "- "), no "-" at
// the end; nothing escaped (a comment holds & and < as they are).
std::string XmlCommentText(std::string_view text);
