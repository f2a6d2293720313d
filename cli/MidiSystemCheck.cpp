// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/MidiSystemCheck.h"

#include <cstdlib>

#include "cli/Command.h"
#include "cli/ExitStatus.h"
#include "midi/Backends.h"

namespace {
// Unset and empty both yield "", which the checks treat as no choice.
std::string Choice() {
    const char* value = std::getenv("PATCHSCRIBE_MIDI_SYSTEM");
    return value ? value : "";
}
}  // namespace

// Any choice other than alsa, jack or none, "" included, gets the text naming both systems.
std::string NoMidiSystemMessage(const std::string& choice) {
    if (choice == "alsa")
        return "no MIDI system: the ALSA sequencer cannot be opened "
               "(PATCHSCRIBE_MIDI_SYSTEM=alsa leaves JACK out)";
    if (choice == "jack")
        return "no MIDI system: no JACK server is running "
               "(PATCHSCRIBE_MIDI_SYSTEM=jack leaves the ALSA sequencer out)";
    if (choice == "none") return "no MIDI system: PATCHSCRIBE_MIDI_SYSTEM=none uses none";
    return "no MIDI system: the ALSA sequencer cannot be opened and no JACK server is running";
}

void CheckMidiSystemChoice() {
    const std::string choice = Choice();
    // Values compare exactly, so "ALSA" is rejected.
    if (choice.empty() || choice == "alsa" || choice == "jack" || choice == "none") return;
    throw CommandError{kExitUsage, "PATCHSCRIBE_MIDI_SYSTEM is '" + choice +
                                       "': use alsa, jack or none, or leave it unset for "
                                       "either system"};
}

void RequireMidiSystem() {
    CheckMidiSystemChoice();
    // The choice is checked before detection, so a misspelt value is a usage error (status 2)
    // rather than a missing system (status 4).
    if (DetectMidiSystem() == "none")
        throw CommandError{kExitNoMidiSystem, NoMidiSystemMessage(Choice())};
}
