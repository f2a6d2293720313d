// SPDX-License-Identifier: GPL-3.0-or-later
// The running JACK server's period, for benchmarks that count in periods.
#pragma once

#include <jack/jack.h>

#include <cstdio>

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
