// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI system a command is about to use, checked before any port is
// listed or opened, so that its absence is said in words with a status of
// its own instead of as an empty port list.
#pragma once

#include <string>

// The text of the missing system for the choice PATCHSCRIBE_MIDI_SYSTEM
// makes ("" for no choice): "no MIDI system: the ALSA sequencer cannot be
// opened and no JACK server is running", or the part for the one system
// chosen.
std::string NoMidiSystemMessage(const std::string& choice);

// Throws CommandError (kExitUsage) when PATCHSCRIBE_MIDI_SYSTEM holds
// anything but "alsa", "jack" or "none" (unset or empty: any system).
void CheckMidiSystemChoice();

// CheckMidiSystemChoice, then throws CommandError (kExitNoMidiSystem) with
// NoMidiSystemMessage when the real port service would find no system.
void RequireMidiSystem();
