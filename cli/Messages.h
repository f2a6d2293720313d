// SPDX-License-Identifier: GPL-3.0-or-later
// What patchscribe-cli says on stderr: every error and notice is one line
// that begins "patchscribe-cli: ".
#pragma once

#include <string>

// Writes "patchscribe-cli: TEXT" and a line end to stderr.  Line ends inside
// TEXT become blanks, so the message stays one line.
void PrintMessage(const std::string& text);
