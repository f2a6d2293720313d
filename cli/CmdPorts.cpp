// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli ports: the MIDI input and output ports, as the window lists them.
#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "cli/Command.h"
#include "cli/ExitStatus.h"
#include "cli/Messages.h"
#include "cli/MidiSystemCheck.h"
#include "cli/Signals.h"
#include "midi/Midi.h"
#include "midi/PortWatch.h"

namespace {

const char* const kHelp =
    "One port a line: 'in' or 'out', the port's index and its name, separated by tabs.\n"
    "The index or the name goes to harvest --in and --out.\n"
    "--watch: then a line for each port that appears or goes away ('in' or 'out',\n"
    "'appeared' or 'gone', the name), until Ctrl-C or SIGTERM (status 0), or until\n"
    "the MIDI system goes away (its message, status 5).\n";

void PrintPorts(const char* direction, const TDeviceList& devices) {
    for (int i = 0; i < devices.Count(); ++i)
        std::printf("%s\t%d\t%s\n", direction, i, devices.Strings(i).c_str());
}

// Prints the changes the watch sees until SIGINT or SIGTERM, or until the
// MIDI system goes away: a watch on a gone system would watch nothing.  The
// signals are blocked before the MIDI system's threads start (they inherit
// the block) and taken here between two looks.
int WatchPorts(TPortWatch& watch) {
    const sigset_t stop = StopSignalSet();
    const timespec now{0, 0};
    while (sigtimedwait(&stop, nullptr, &now) < 0) {
        watch.WaitForChange(std::chrono::milliseconds(250));
        if (const MidiResultCode gone = watch.SystemGone()) {
            PrintMessage(watch.ErrorText(gone));
            return kExitMidiSystemGone;
        }
        for (const TPortChange& c : watch.Poll())
            std::printf("%s\t%s\t%s\n", c.input ? "in" : "out", c.appeared ? "appeared" : "gone",
                        c.name.c_str());
        if (std::fflush(stdout) != 0) return kExitError;
    }
    return kExitOk;
}

int RunPorts(const std::vector<std::string>& args) {
    const ParsedOptions options = ParseOptions(args, {}, {"--watch"});
    RequirePositional(options, 0, "");
    const bool watch = options.Has("--watch");
    if (watch) {
        const sigset_t stop = StopSignalSet();  // before any thread of the MIDI system starts
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    }
    RequireMidiSystem();
    // The watch looks first: a port that comes or goes once the lists are
    // printed is told.
    std::unique_ptr<TPortWatch> watcher = watch ? std::make_unique<TPortWatch>() : nullptr;
    PrintPorts("in", MidiInput().Devices);
    PrintPorts("out", MidiOutput().Devices);
    if (std::fflush(stdout) != 0) return kExitError;
    return watcher ? WatchPorts(*watcher) : kExitOk;
}

const CommandRegistrar kPorts{"ports", "ports [--watch]", &RunPorts,
                              "list the MIDI input and output ports", kHelp};

}  // namespace
