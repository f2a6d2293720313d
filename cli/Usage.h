// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of "patchscribe-cli --help", "COMMAND --help" and "--version".
#pragma once

#include <cstdio>

struct CliCommand;

// The top-level usage: one line per registered command, the exit statuses,
// the environment, and where the manual is.
void PrintUsage(FILE* to);

// One command's usage line and help text.
void PrintCommandHelp(const CliCommand& command, FILE* to);

void PrintVersion(FILE* to);
