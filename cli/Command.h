// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli's sub-commands register themselves here.  main() answers
// "COMMAND --help", "help COMMAND" and the top-level usage from this
// registry, so a new command gets its help by registering.
#pragma once

#include <string>
#include <vector>

using CommandFn = int (*)(const std::vector<std::string>& args);

struct CliCommand {
    const char* name;
    const char* usage;  // the synopsis without "patchscribe-cli ", e.g. "models [--ini FILE]"
    CommandFn run;
    const char* summary;  // one line for the top-level usage (may be empty)
    const char* help;     // what the command does and its options, for --help (may be empty)
};

// Used at namespace scope:
//   static CommandRegistrar reg{"models", "models [--ini FILE]", &RunModels,
//                               "list the models of the settings file", kModelsHelp};
struct CommandRegistrar {
    CommandRegistrar(const char* name, const char* usage, CommandFn run, const char* summary = "",
                     const char* help = "");
};

const std::vector<CliCommand>& Commands();

// A usage error: main prints "patchscribe-cli: MESSAGE" and where to find the
// command's usage, exit kExitUsage.
struct UsageError {
    std::string message;
};

// An error with a status of its own (see cli/ExitStatus.h): main prints
// "patchscribe-cli: MESSAGE" and exits with `status`.
struct CommandError {
    int status;
    std::string message;
};
