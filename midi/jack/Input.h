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
//   - The cycle's dispatcher thread runs Pull (midi/RingInputSource.h), which
//     tells the cycle what Report said has gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "midi/InputCycle.h"
#include "midi/RingInputSource.h"
#include "midi/jack/Client.h"

struct JackInput final : RingInputSource, JackInputSink {
    // Set before the port is connected; the cycle outlives the port's use.
    InputCycle* cycle = nullptr;
    // Told the name of a port that went away (on the reporting thread).
    std::function<void(const std::string&)> noteGone;

    // Process thread.
    void Take(const uint8_t* data, size_t size) noexcept override;
    void EndOfCycle() noexcept override;
    // Any thread.
    void Report(MidiResultCode code, const std::string& port) noexcept override;

private:
    MidiResultCode GoneCode() override { return gone_.load(std::memory_order_acquire); }

    bool pending_ = false;  // process thread only
    std::atomic<uint32_t> gone_{0};
};
