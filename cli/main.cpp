// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli: Patchscribe without its window.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/ExitStatus.h"
#include "cli/Messages.h"
#include "cli/Usage.h"

namespace {
// A function-local static, so registrars in other files that run during static initialisation find
// the vector constructed whatever the order.
std::vector<CliCommand>& Registry() {
    static std::vector<CliCommand> commands;
    return commands;
}

const CliCommand* FindCommand(const std::string& name) {
    for (const CliCommand& c : Registry())
        if (name == c.name) return &c;
    return nullptr;
}

bool IsHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

// "--help" or "-h" among a command's arguments, before a "--" that ends the options.
bool AsksForHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        // After "--", a "--help" is an ordinary argument.
        if (a == "--") return false;
        if (IsHelp(a)) return true;
    }
    return false;
}

int UnknownCommand(const std::string& name) {
    PrintMessage("unknown command '" + name + "' (see 'patchscribe-cli --help')");
    return kExitUsage;
}

// Standard output that cannot be written (a full disk, a closed pipe) is an error.
int Flushed(int status) {
    // Flushing reports write errors that buffering would otherwise hide until exit, when they
    // could no longer change the status.
    if (std::fflush(stdout) == 0) return status;
    PrintMessage("Unable to write to standard output");
    // Only a success turns into an error; a failing status is kept as it was.
    return status == kExitOk ? kExitError : status;
}
}  // namespace

CommandRegistrar::CommandRegistrar(const char* name, const char* usage, CommandFn run,
                                   const char* summary, const char* help) {
    // A null summary or help is stored as "", so later tests need only check for emptiness.
    Registry().push_back({name, usage, run, summary ? summary : "", help ? help : ""});
}

const std::vector<CliCommand>& Commands() {
    return Registry();
}

int main(int argc, char** argv) {
    // argv[0], the program name, is dropped.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintMessage("no command given (see 'patchscribe-cli --help')");
        return kExitUsage;
    }
    const std::string& first = args[0];
    if (IsHelp(first)) {
        PrintUsage(stdout);
        return Flushed(kExitOk);
    }
    if (first == "--version") {
        PrintVersion(stdout);
        return Flushed(kExitOk);
    }
    if (first == "help") {
        if (args.size() == 1) {
            PrintUsage(stdout);
            return Flushed(kExitOk);
        }
        // "help a b" is refused rather than ignoring the extra name.
        if (args.size() > 2) {
            PrintMessage("help takes one command name (see 'patchscribe-cli --help')");
            return kExitUsage;
        }
        const CliCommand* command = FindCommand(args[1]);
        if (!command) return UnknownCommand(args[1]);
        PrintCommandHelp(*command, stdout);
        return Flushed(kExitOk);
    }
    // A lone "-" is not treated as an option; it falls through to the command lookup and is
    // reported as an unknown command.
    if (first.size() > 1 && first[0] == '-') {
        PrintMessage("unknown option '" + first + "' (see 'patchscribe-cli --help')");
        return kExitUsage;
    }

    const CliCommand* command = FindCommand(first);
    if (!command) return UnknownCommand(first);
    const std::vector<std::string> commandArgs(args.begin() + 1, args.end());
    // A help request anywhere before "--" wins over running the command.
    if (AsksForHelp(commandArgs)) {
        PrintCommandHelp(*command, stdout);
        return Flushed(kExitOk);
    }
    try {
        // The command's return value is the exit status as is; it is not passed through Flushed.
        return command->run(commandArgs);
    } catch (const UsageError& e) {
        // A usage error points at the command's own help.
        PrintMessage(e.message + " (see 'patchscribe-cli " + command->name + " --help')");
        return kExitUsage;
    } catch (const CommandError& e) {
        PrintMessage(e.message);
        // A CommandError carries its own exit status, such as a time-out or MIDI status.
        return e.status;
    } catch (const std::exception& e) {
        PrintMessage(e.what());
        // Any other exception is a plain error, with its text on stderr.
        return kExitError;
    }
}
