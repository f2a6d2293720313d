// SPDX-License-Identifier: GPL-3.0-or-later
// Builds without RtMidi (and JACK): the backends' entries are never available.
#include "midi/Backends.h"
#include "midi/rtmidi/RtMidiService.h"

namespace {
bool Never() { return false; }
std::shared_ptr<PortService> None() { return nullptr; }
}  // namespace

extern const MidiBackend kRtMidiAlsaBackend;
extern const MidiBackend kJackBackend;
const MidiBackend kRtMidiAlsaBackend = {"alsa", &Never, &None};
const MidiBackend kJackBackend = {"jack", &Never, &None};

void SetRtMidiInputProbe(RtMidiInputProbe) {}
std::string StripAlsaPortNumbers(const std::string& name) { return name; }
