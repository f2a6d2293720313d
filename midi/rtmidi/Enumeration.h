// SPDX-License-Identifier: GPL-3.0-or-later
// Which MIDI system the RtMidi service runs on, how much one message may
// carry there, and how ports are named.
#pragma once

#include <RtMidi.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "midi/PortService.h"

struct _jack_client;

enum class MidiSystem { kNone, kAlsa, kJack };

const char* SystemName(MidiSystem system);  // "alsa", "jack" or "none"
RtMidi::Api ApiOf(MidiSystem system);

// The longest message one send may carry.  RtMidi 5 drops longer ones without
// a word; the limits of the two systems lie a little below this (see
// MaxMessageBytes).
constexpr size_t kMaxMessageBytes = 16384;
size_t MaxMessageBytes(MidiSystem system);

// The system named "alsa" or "jack" (SystemName), kNone for any other name.
MidiSystem SystemNamed(const std::string& name);
// Probes: can the system be used now?
bool AlsaSequencerOpens();
bool JackServerRuns();

// Every client the program opens on JACK is opened here.  Once the server has
// stopped, libjack frees every client still open at the next client open (it
// prints "Jack server was closed but clients are still allocated"), so a
// client that learnt of the stop before that open must not be closed again.
// `JackClientOpens` counts the opens tried; a client notes the count when it
// learns of the stop, and closes itself only if the count has not moved.
_jack_client* OpenJackClient(const std::string& name, int options, int* status);
uint64_t JackClientOpens();

// The code that says `system` has gone away (the JACK server stopped, the
// ALSA sequencer vanished).
MidiResultCode GoneCode(MidiSystem system);

// Every RtMidi object is a client of its own of the MIDI system.  The
// program's clients are named "patchscribe-PID-WHAT-N" so that JACK never
// renames them (two Patchscribe processes run side by side) and so that
// their connection ports can be left out of the lists.
std::string OwnClientName(const std::string& what);
bool IsConnectionPortOfPatchscribe(const std::string& name);
// The name the lists show for a port RtMidi names rtName.
std::string ListedName(MidiSystem system, const std::string& rtName);
