// SPDX-License-Identifier: GPL-3.0-or-later
// The RtMidi backend: the ALSA sequencer and JACK through RtMidi, listed as
// "alsa" and "jack" in midi/Backends.h (which chooses between them).  JACK
// clients connect to the server that JACK_DEFAULT_SERVER names, as every JACK
// client does.  What the backend offers beside its entries:
#pragma once

#include <string>

// For measuring and checking the real-time input path (tests, benchmarks):
// enter and leave are called on the thread of RtMidi's input callback as our
// code there begins and ends, for every message of every open input.  They
// must not allocate, lock or block.  Null: none.
struct RtMidiInputProbe {
    void (*enter)() = nullptr;
    void (*leave)() = nullptr;
};
void SetRtMidiInputProbe(RtMidiInputProbe probe);

// An ALSA port name without the trailing " client:port" numbers, which change
// from boot to boot ("Midi Through:Midi Through Port-0 14:0" becomes
// "Midi Through:Midi Through Port-0").  Other names are returned unchanged.
std::string StripAlsaPortNumbers(const std::string& name);
