// SPDX-License-Identifier: GPL-3.0-or-later
// A 32-voice bank over a running JACK server (the one JACK_DEFAULT_SERVER
// names): the DX7II family's dump model, from the request to the 32nd line,
// against the delivery of the same 4,104-byte dump alone (request to its
// arrival at the input, no run) and against the same bank asked per patch
// with the shipped per-patch model's pauses.  The instrument sits on virtual
// JACK ports of this process; the runs use the real port service.  Prints
// the times, the dump run beyond the dump's delivery in JACK periods (goal:
// at most 1) and the ratio per patch / dump.
//
//   bench_jack_dump [RUNS]      e.g. with jackd -d dummy -r 48000 -p 256
#include <jack/jack.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/jack/JackPeriod.h"
#include "bench/Timing.h"
#include "catalogue/DumpModel.h"
#include "catalogue/IniFile.h"
#include "catalogue/Synth.h"
#include "cli/DemoInstrument.h"
#include "harvest/Run.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Backends.h"
#include "midi/Midi.h"
#include "midi/ReplyRouter.h"
#include "midi/rtmidi/RtMidiVirtualPorts.h"

namespace {

using Clock = std::chrono::steady_clock;

// The shipped model of that name.
TSynth Shipped(const std::string& name) {
    IniFile ini(PATCHSCRIBE_SOURCE_DIR "/data/patchscribe.INI");
    const int32_t total = ini.ReadInteger("Synths", "Total", 1);
    for (int i = 0; i < total; ++i) {
        TSynth s = ReadSynth(ini, i);
        if (s.Name == name) return s;
    }
    std::fprintf(stderr, "bench_jack_dump: no shipped model '%s'\n", name.c_str());
    std::exit(1);
}

// Counts the lines of a run and notes when the 32nd came.
class LineClock : public IRunObserver {
public:
    void LineAdded(const std::string&, const TPatchRecord* record) override {
        if (record && ++names_ == 32) at32_ = Clock::now();
    }
    int names_ = 0;
    Clock::time_point at32_{};
};

// One run from Start to its 32nd name line; negative when it did not finish.
double RunSeconds(const TSynth& model, int in, int out) {
    TRun run;
    LineClock lines;
    run.Subscribe(&lines);
    TReplyRouter router;
    router.Subscribe([&run](const uint8_t* d, size_t n) { return run.OfferBlock(d, n); },
                     [&run](const std::string& m) { run.MidiFailed(m); });
    MidiInput().Open(in);
    MidiOutput().Open(out);
    const auto t0 = Clock::now();
    run.Start(TRunSetup{model, 0, {}, out, TRunOptions{false, true, false}});
    run.WaitIdle();
    run.EndForShutdown();
    run.Unsubscribe(&lines);
    MidiInput().Close(in);
    MidiOutput().Close(out);
    if (run.EndReason() != TRunEnd::Done || lines.names_ < 32) return -1;
    return std::chrono::duration<double>(lines.at32_ - t0).count();
}

// The request and the dump's arrival at the input, no run.
double DeliverySeconds(const TSynth& model, int in, int out) {
    std::mutex m;
    std::condition_variable cv;
    bool got = false;
    TReplyRouter router;
    router.Subscribe(
        [&](const uint8_t*, size_t n) {
            std::lock_guard<std::mutex> g(m);
            got = n >= 4104;
            cv.notify_all();
            return true;
        },
        [](const std::string&) {});
    MidiInput().Open(in);
    MidiOutput().Open(out);
    const auto t0 = Clock::now();
    MidiOutput().SendSysEx(out, model.RequestBytes);
    std::unique_lock<std::mutex> lk(m);
    const bool ok = cv.wait_for(lk, std::chrono::seconds(5), [&] { return got; });
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    lk.unlock();
    MidiInput().Close(in);
    MidiOutput().Close(out);
    return ok ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    setenv("PATCHSCRIBE_MIDI_SYSTEM", "jack", 1);
    const double period = PeriodSeconds("patchscribe-bench-dump");
    if (period <= 0 || DetectMidiSystem() != "jack") {
        std::printf("JACK dump: skipped (no JACK server reachable)\n");
        return 0;
    }
    const TSynth dump = Shipped("Yamaha DX7II / TX802 / DX7s 32-voice bank");
    const TSynth perPatch = Shipped("Yamaha DX7II / TX802 / DX7s voice");
    // One instrument for both: it answers the bank request with the bank and
    // the voice request with the current program's voice.
    InstrumentModel im = InstrumentFor(dump);
    VirtualInstrument bank(im);
    VirtualInstrument voice(InstrumentFor(perPatch));
    std::unique_ptr<RtMidiVirtualPorts> ports;
    ports = std::make_unique<RtMidiVirtualPorts>(
        "Bench DX7", [&](const uint8_t* data, size_t size) {
            bank.Receive(data, size);
            voice.Receive(data, size);
        });
    const auto send = [&ports](const std::vector<uint8_t>& m) {
        try {
            ports->Send(m);
        } catch (...) {
        }
    };
    bank.SetSender(send);
    voice.SetSender(send);
    SetPortService(MakeMidiSystemService());
    const int in = MidiInput().Devices.IndexOf(ports->ReceiveFromName());
    const int out = MidiOutput().Devices.IndexOf(ports->SendToName());
    if (in < 0 || out < 0) {
        std::printf("JACK dump: FAILED (the instrument's ports are not listed)\n");
        return 1;
    }
    std::vector<double> tDump, tDelivery;
    RunSeconds(dump, in, out);  // warm-up
    for (int i = 0; i < runs; ++i) {
        const double d = DeliverySeconds(dump, in, out);
        const double r = RunSeconds(dump, in, out);
        if (d < 0 || r < 0) {
            std::printf("JACK dump: FAILED (run %d did not finish)\n", i + 1);
            return 1;
        }
        tDelivery.push_back(d);
        tDump.push_back(r);
    }
    const double p = RunSeconds(perPatch, in, out);
    bank.SetSender(nullptr);
    voice.SetSender(nullptr);
    FreeMidiDevices();
    SetPortService(nullptr);
    ports.reset();
    if (p < 0) {
        std::printf("JACK per patch: FAILED (the run did not finish)\n");
        return 1;
    }
    const double dump32 = Median(tDump), delivery = Median(tDelivery);
    std::printf("dump run, request to 32nd line: %.2f ms (median of %d)\n", dump32 * 1e3, runs);
    std::printf("dump delivery alone, request to the dump at the input: %.2f ms\n", delivery * 1e3);
    std::printf("beyond the dump's delivery: %.2f periods (goal: at most 1)\n",
                (dump32 - delivery) / period);
    std::printf("per patch (SleepTime %d, 32 voices): %.1f ms; ratio per patch / dump: %.0f\n",
                perPatch.SleepTime, p * 1e3, p / dump32);
    return 0;
}
