// SPDX-License-Identifier: GPL-3.0-or-later
// The entries of this backend in the list of midi/Backends.h: the ALSA
// sequencer and JACK, both through RtMidi.
#include "midi/Backends.h"
#include "midi/rtmidi/Service.h"

extern const MidiBackend kRtMidiAlsaBackend;
extern const MidiBackend kRtMidiJackBackend;

const MidiBackend kRtMidiAlsaBackend = {
    "alsa", &AlsaSequencerOpens, [] { return MakeRtMidiService(MidiSystem::kAlsa); }};
const MidiBackend kRtMidiJackBackend = {
    "jack", &JackServerRuns, [] { return MakeRtMidiService(MidiSystem::kJack); }};
