// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/Backends.h"

#include <cstdlib>

// Each entry is defined in its backend's folder.
extern const MidiBackend kRtMidiAlsaBackend;  // midi/rtmidi/: the ALSA sequencer
extern const MidiBackend kJackBackend;        // midi/jack/: JACK on our own client

const std::vector<MidiBackend>& MidiBackends() {
    static const std::vector<MidiBackend> backends = {kRtMidiAlsaBackend, kJackBackend};
    return backends;
}

const MidiBackend* ChooseMidiBackend() {
    const char* forced = std::getenv("PATCHSCRIBE_MIDI_SYSTEM");
    const std::string want = forced ? forced : "";
    if (want == "none") return nullptr;
    bool named = false;
    for (const MidiBackend& b : MidiBackends()) named = named || want == b.name;
    for (const MidiBackend& b : MidiBackends()) {
        if (named && want != b.name) continue;
        if (b.available()) return &b;
    }
    return nullptr;
}

std::string DetectMidiSystem() {
    const MidiBackend* backend = ChooseMidiBackend();
    return backend ? backend->name : "none";
}
