// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of this backend in the list of midi/Backends.h: JACK (jackd, or
// PipeWire's JACK interface) on our own client.
#include "midi/Backends.h"
#include "midi/jack/JackService.h"
#include "midi/rtmidi/Enumeration.h"

extern const MidiBackend kJackBackend;

const MidiBackend kJackBackend = {"jack", &JackServerRuns, &MakeJackService};
