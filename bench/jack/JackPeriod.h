// SPDX-License-Identifier: GPL-3.0-or-later
// The running JACK server's period, for benchmarks that count in periods.
#pragma once

#include <jack/jack.h>

#include <stdlib.h>

#include <cstdio>

#include "midi/Backends.h"

// Seconds per period of the server (printed with its frames and rate), or 0
// when no server is reachable.  `client` names the short-lived probe client.
inline double PeriodSeconds(const char* client) {
    jack_status_t status{};
    jack_client_t* c = jack_client_open(client, JackNoStartServer, &status);
    if (!c) return 0;
    const double period = static_cast<double>(jack_get_buffer_size(c)) / jack_get_sample_rate(c);
    std::printf("JACK server: %u frames at %u Hz, period %.3f ms\n", jack_get_buffer_size(c),
                jack_get_sample_rate(c), period * 1e3);
    jack_client_close(c);
    return period;
}

// For a benchmark `bench` on the running JACK server through our JACK
// backend: the server's period in seconds, or 0 (said as "BENCH: skipped")
// when no server is reachable.
inline double JackPeriodOrSkip(const char* bench, const char* client) {
    setenv("PATCHSCRIBE_MIDI_SYSTEM", "jack", 1);
    const double period = PeriodSeconds(client);
    if (period > 0 && DetectMidiSystem() == "jack") return period;
    std::printf("%s: skipped (no JACK server reachable)\n", bench);
    return 0;
}
