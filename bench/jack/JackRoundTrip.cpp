// SPDX-License-Identifier: GPL-3.0-or-later
// Round trip of one request and its reply over a running JACK server (the one
// JACK_DEFAULT_SERVER names), through the MIDI layer on our JACK client, with
// the virtual instrument on virtual JACK ports of this process.  Prints the
// time per request/reply in JACK periods (median, 99.9th percentile) and the
// round trips lost, each with the side that lost it: the request never
// reached the instrument (our output, or the instrument's input), or the
// instrument's reply went out and never reached our input.
//   bench_jack_round_trip [ROUNDS]      e.g. with jackd -d dummy -r 48000 -p 256
#include <jack/jack.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/jack/JackPeriod.h"
#include "bench/midi/MidiBench.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Backends.h"
#include "midi/Midi.h"
#include "midi/rtmidi/RtMidiService.h"
#include "midi/rtmidi/RtMidiVirtualPorts.h"
#include "midi/jack/JackService.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const double period = JackPeriodOrSkip("JACK round trip", "patchscribe-bench-period");
    if (period <= 0) return 0;
    InstrumentModel model;
    model.request = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x25, 0x11, 0x1F, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x45, 0xF7};
    auto instrument = std::make_shared<VirtualInstrument>(model);
    RtMidiVirtualPorts ports(
        "PS Bench", [instrument](const uint8_t* d, size_t n) { instrument->Receive(d, n); });
    std::atomic<int> repliesSent{0};
    instrument->SetSender([&ports, &repliesSent](const std::vector<uint8_t>& m) {
        try {
            ports.Send(m);
            ++repliesSent;
        } catch (...) {
        }
    });

    ReplyCounter replies;
    replies.Attach();
    const int in = MidiInput().Devices.IndexOf(ports.ReceiveFromName());
    const int out = MidiOutput().Devices.IndexOf(ports.SendToName());
    if (in < 0 || out < 0) {
        std::printf("JACK round trip: FAILED (the instrument's ports are not listed)\n");
        return 1;
    }
    MidiInput().Open(in);
    MidiOutput().Open(out);
    TMemoryStream request;
    request.Write(model.request.data(), model.request.size());

    std::vector<double> times;
    times.reserve(rounds);
    int lostRequests = 0;  // the instrument never saw the request
    int lostReplies = 0;   // it answered; the answer never reached our input
    int lostUnanswered = 0;  // it saw the request and did not answer
    const unsigned long long xrunsBefore = JackXruns();
    for (int r = 0; r < rounds + 10; ++r) {  // the first ten warm up
        const int seenBefore = instrument->RequestsSeen();
        const int sentBefore = repliesSent.load();
        const int repliesBefore = replies.Count();
        const auto start = Clock::now();
        MidiOutput().SendSysEx(out, request);
        if (!replies.WaitBeyond(repliesBefore, std::chrono::seconds(1))) {
            if (instrument->RequestsSeen() == seenBefore)
                ++lostRequests;
            else if (repliesSent.load() > sentBefore)
                ++lostReplies;
            else
                ++lostUnanswered;
            continue;
        }
        if (r >= 10) times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const unsigned long long xruns = JackXruns() - xrunsBefore;
    MidiInput().Close(in);
    MidiOutput().Close(out);
    MidiInput().OnSysExData = nullptr;
    FreeMidiDevices();
    instrument->SetSender(nullptr);

    std::sort(times.begin(), times.end());
    if (times.empty()) {
        std::printf("JACK round trip: FAILED (no reply at all)\n");
        return 1;
    }
    const double median = times[times.size() / 2];
    const double p999 = times[std::min(times.size() - 1, times.size() * 999 / 1000)];
    const int lost = lostRequests + lostReplies + lostUnanswered;
    std::printf(
        "JACK round trip per request/reply (%d rounds): median %.2f periods (%.2f ms), 99.9th "
        "percentile %.2f periods, best %.2f periods\n",
        rounds, median / period, median * 1e3, p999 / period, times.front() / period);
    std::printf("lost: %d of %d (request not heard by the instrument: %d; reply sent, not "
                "received: %d; heard, not answered: %d); xruns seen by our client: %llu\n",
                lost, rounds + 10, lostRequests, lostReplies, lostUnanswered, xruns);
    return 0;
}
