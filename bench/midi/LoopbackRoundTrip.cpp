// SPDX-License-Identifier: GPL-3.0-or-later
// Round trip of one request/reply through the Midi layer over the loopback
// service: SendSysEx(request) -> virtual instrument -> reply in the receive
// buffer -> OnSysExData.  Prints microseconds per round trip.
#include <chrono>
#include <cstdio>

#include "bench/midi/MidiBench.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackService.h"

// Each round sends the request as text, waits for one more reply than was counted before the send,
// and the timed loop divides its total time by the number of rounds.
int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    // The same text gives the model its request bytes, so the instrument takes the text sent each
    // round as its request.
    const std::string requestText = "F0 41 10 00 00  25 11 1F 00 00 00 00 00 00 0D 45 F7";
    TMemoryStream requestStream;
    StrToSysExStream(requestText, requestStream);

    InstrumentModel model;
    model.request = requestStream.Bytes();
    auto instrument = std::make_shared<VirtualInstrument>(model);
    auto service = std::make_shared<LoopbackService>();
    service->AddDevicePair("Loopback Synth", instrument);
    // The loopback pair added here is device 0 on both sides, the index opened and sent to below.
    SetPortService(service);

    // The counter is attached before the ports open, so no reply goes uncounted.
    ReplyCounter replies;
    replies.Attach();
    MidiInput().Open(0);
    MidiOutput().Open(0);

    auto oneRound = [&] {
        const int before = replies.Count();
        MidiOutput().SendSysEx(0, requestText);
        // The hour-long limit makes the wait, in effect, last until the reply arrives.
        replies.WaitBeyond(before, std::chrono::hours(1));
    };
    for (int i = 0; i < 200; ++i) oneRound();  // warm-up
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) oneRound();
    const auto t1 = std::chrono::steady_clock::now();
    // For example, 20000 rounds taking one second in all give 50 microseconds per round.
    const double us = std::chrono::duration<double, std::micro>(t1 - t0).count() / rounds;
    std::printf("loopback round trip: %d rounds, %.2f us per request/reply\n", rounds, us);

    MidiOutput().Close(0);
    MidiInput().Close(0);
    FreeMidiDevices();
    SetPortService(nullptr);
    return 0;
}
