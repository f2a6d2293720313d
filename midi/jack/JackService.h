// SPDX-License-Identifier: GPL-3.0-or-later
// The port service on JACK, written on libjack (jackd, and PipeWire's JACK
// interface): one JACK client for the whole program, named
// "patchscribe-PID-midi", with a port per open device ("in-N", "out-N")
// that stays registered for the client's life.  Opening a device connects
// its port to the listed port and returns once a process cycle has seen
// the connection (at most a second), so a first message never goes into
// nothing.  The lists show every MIDI port of the server in the server's
// order, by full name ("client:port"), without the program's own ports.
//
// The client connects to the server that JACK_DEFAULT_SERVER names.  When
// the server goes away, the calls fail with kMidiJackGone and open inputs
// report it once; the next open after the server has come back makes a
// new client.  When the port a device is connected to goes away, the
// device's calls fail with kMidiPortGone (an input reports it once), whose
// text names that port.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "midi/PortService.h"

std::shared_ptr<PortService> MakeJackService();

// For measuring the process callback (tests, benchmarks): enter and leave
// are called on JACK's process thread at the start and the end of our
// callback, once per cycle.  They must not allocate, lock or block.
void SetJackProcessProbe(void (*enter)(), void (*leave)());

// The program's client while one is open: its name ("" when none) and the
// server's xruns it has seen.  For benchmarks and tests.
std::string JackClientName();
unsigned long long JackXruns();
