// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of this backend in the list of midi/Backends.h: the ALSA
// sequencer through RtMidi.  (JACK has a backend of its own, midi/jack/:
// RtMidi's JACK layer frees an output's ring while its client still runs.)
#include "midi/Backends.h"
#include "midi/rtmidi/Service.h"

extern const MidiBackend kRtMidiAlsaBackend;

const MidiBackend kRtMidiAlsaBackend = {
    "alsa", &AlsaSequencerOpens, [] { return MakeRtMidiService(MidiSystem::kAlsa); }};
