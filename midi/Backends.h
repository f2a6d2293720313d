// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI systems the program can run on.  Each backend lives whole in a
// folder of its own under midi/ (rtmidi/, loopback/) and defines its entry;
// the list below is the one place that names them all, in the order they are
// tried.  Nothing else asks which backend a service is: a service says its
// own name (PortService::SystemName).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "midi/PortService.h"

struct MidiBackend {
    // Its word in PATCHSCRIBE_MIDI_SYSTEM, and what its service's
    // SystemName() says: "alsa", "jack".
    const char* name;
    // Whether the system can be used now.  A short probe that may open and
    // close a client of the system; false when this build lacks the backend.
    bool (*available)();
    // A new service on this system (it enumerates at its first use).  Null
    // when this build lacks the backend.
    std::shared_ptr<PortService> (*open)();
};

// Every backend that runs on a MIDI system, in search order: the ALSA
// sequencer, then JACK.  (The loopback service is not a MIDI system: tests,
// benchmarks and the demo install it with SetPortService.)
const std::vector<MidiBackend>& MidiBackends();

// The backend to use now.  PATCHSCRIBE_MIDI_SYSTEM names one of the list
// ("alsa", "jack") to narrow the choice to it, or "none"; otherwise (unset, or
// any other word) the first available one in search order.  Null: none.
const MidiBackend* ChooseMidiBackend();

// The name of ChooseMidiBackend(), or "none".
std::string DetectMidiSystem();

// The real service, the one that MidiInput() and MidiOutput() use unless
// another is set: it runs on the chosen backend, and chooses again at each
// enumeration while none of its devices is open, so that a JACK server
// started after the program is found by the next enumeration.  While no
// backend is available it has no devices and its SystemName() is "none".
std::shared_ptr<PortService> MakeMidiSystemService();
