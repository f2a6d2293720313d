// SPDX-License-Identifier: GPL-3.0-or-later
// One open input device of the JACK service: what feeds its receive-buffer
// cycle (midi/InputCycle.h).
//
// Threads:
//   - JACK's process thread calls Take for each event of the cycle and then
//     EndOfCycle: the bytes go into a wait-free ring, and the dispatcher is
//     woken at most once per cycle.  No lock, no allocation.
//   - libjack's notification thread (or a closing thread) calls Report when
//     the port read from, or the server, has gone away.
//   - The cycle's dispatcher thread runs Pull: it frames what the ring holds
//     into MIDI messages for the cycle, and reports what has gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "midi/InputCycle.h"
#include "midi/MidiFramer.h"
#include "midi/jack/Client.h"
#include "midi/InputRing.h"

struct JackInput final : InputCycle::Source, JackInputSink {
    // Bytes of the ring between the process cycle and the dispatcher.
    static constexpr size_t kRingBytes = 1u << 20;

    JackInput() : ring(kRingBytes) {}

    // Set before the port is connected; the cycle outlives the port's use.
    InputCycle* cycle = nullptr;
    // Told the name of a port that went away (on the reporting thread).
    std::function<void(const std::string&)> noteGone;
    InputRing ring;

    // Process thread.
    void Take(const uint8_t* data, size_t size) noexcept override;
    void EndOfCycle() noexcept override;
    // Any thread.
    void Report(MidiResultCode code, const std::string& port) noexcept override;

    // Dispatcher thread.
    void Pull(InputCycle& c) override;
    bool MoreToPull() override { return !ring.Empty(); }
    void Discard() override;

private:
    bool pending_ = false;  // process thread only
    std::atomic<uint32_t> gone_{0};
    MidiFramer framer_;
    std::vector<uint8_t> record_;
};
