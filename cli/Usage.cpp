// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Usage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "Version.h"
#include "cli/Command.h"
#include "cli/ExitStatus.h"

namespace {

// The numbers come from the exit constants, so the text follows their values; %-3d keeps the
// descriptions in one column.
void PrintExitStatuses(FILE* to) {
    std::fprintf(
        to,
        "exit status:\n"
        "  %-3d  success\n"
        "  %-3d  an error, said on stderr (check: the settings file has findings)\n"
        "  %-3d  bad command line, unknown model or port, missing --ini file\n"
        "  %-3d  the instrument stopped answering (\"Time Out - no Midi received\")\n"
        "  %-3d  no MIDI system: no ALSA sequencer and no JACK server\n"
        "  %-3d  the MIDI system went away during the command\n"
        "  %-3d  harvest cancelled with Ctrl-C; the partial list is written\n"
        "  %-3d  harvest ended by SIGTERM or a second Ctrl-C; the partial list is written\n",
        kExitOk, kExitError, kExitUsage, kExitTimeOut, kExitNoMidiSystem, kExitMidiSystemGone,
        kExitCancelled, kExitTerminated);
}

}  // namespace

void PrintUsage(FILE* to) {
    std::fprintf(to,
                 "usage: patchscribe-cli COMMAND [OPTIONS]\n"
                 "       patchscribe-cli help COMMAND | --help | --version\n\n"
                 "Reads the patch names of a MIDI synthesizer over SysEx, without the window.\n\n"
                 "commands:\n");
    // Pointers are sorted by name, leaving the registry in registration order.
    std::vector<const CliCommand*> sorted;
    for (const CliCommand& c : Commands()) sorted.push_back(&c);
    std::sort(sorted.begin(), sorted.end(), [](const CliCommand* a, const CliCommand* b) {
        return std::strcmp(a->name, b->name) < 0;
    });
    // The width is that of the longest name, so summaries line up. With "check" and "harvest" the
    // width is 7, and "check" is padded by two spaces.
    size_t width = 0;
    for (const CliCommand* c : sorted) width = std::max(width, std::strlen(c->name));
    for (const CliCommand* command : sorted) {
        const CliCommand& c = *command;
        // A command with no summary shows its usage line instead.
        if (c.summary && *c.summary)
            std::fprintf(to, "  %-*s  %s\n", static_cast<int>(width), c.name, c.summary);
        else
            std::fprintf(to, "  %s\n", c.usage);
    }
    std::fprintf(to, "\n");
    PrintExitStatuses(to);
    std::fprintf(to,
                 "\nenvironment:\n"
                 "  PATCHSCRIBE_MIDI_SYSTEM  alsa, jack or none: use only that MIDI system\n"
                 "  PATCHSCRIBE_INI          the settings file to use when --ini is not given\n\n"
                 "'patchscribe-cli COMMAND --help' shows a command's options; the manual page\n"
                 "patchscribe-cli(1) tells the rest: man patchscribe-cli\n");
}

void PrintCommandHelp(const CliCommand& command, FILE* to) {
    std::fprintf(to, "usage: patchscribe-cli %s\n", command.usage);
    if (command.summary && *command.summary) {
        std::string sentence = command.summary;
        // The summary is shown as a sentence: "read the names" becomes "Read the names.". The test
        // above guarantees a first character exists.
        sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
        std::fprintf(to, "\n%s.\n", sentence.c_str());
    }
    // The help text is printed as-is, with no newline added, so it supplies its own trailing
    // newline.
    if (command.help && *command.help) std::fprintf(to, "\n%s", command.help);
    std::fprintf(to,
                 "\nSee patchscribe-cli --help for the exit statuses, and man patchscribe-cli.\n");
}

void PrintVersion(FILE* to) {
    std::fprintf(to, "patchscribe-cli %s\n", PATCHSCRIBE_VERSION);
}
