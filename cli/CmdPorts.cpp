// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli ports: the MIDI input and output ports, as the window lists them.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "cli/Command.h"
#include "cli/ExitStatus.h"
#include "cli/MidiSystemCheck.h"
#include "midi/Midi.h"

namespace {

const char* const kHelp =
    "One port a line: 'in' or 'out', the port's index and its name, separated by tabs.\n"
    "The index or the name goes to harvest --in and --out.\n";

void PrintPorts(const char* direction, const TDeviceList& devices) {
    for (int i = 0; i < devices.Count(); ++i)
        std::printf("%s\t%d\t%s\n", direction, i, devices.Strings(i).c_str());
}

int RunPorts(const std::vector<std::string>& args) {
    const ParsedOptions options = ParseOptions(args, {});
    RequirePositional(options, 0, "");
    RequireMidiSystem();
    PrintPorts("in", MidiInput().Devices);
    PrintPorts("out", MidiOutput().Devices);
    return std::fflush(stdout) == 0 ? kExitOk : kExitError;
}

const CommandRegistrar kPorts{"ports", "ports", &RunPorts, "list the MIDI input and output ports",
                              kHelp};

}  // namespace
