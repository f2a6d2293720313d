// SPDX-License-Identifier: GPL-3.0-or-later
// What the MIDI benchmarks share: a port of the device sets found by name,
// and the SysEx replies that the input set delivers, counted for the
// benchmark's thread to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "midi/Midi.h"

class ReplyCounter {
public:
    // Counts every SysEx message that MidiInput() delivers from now on.
    void Attach() {
        MidiInput().OnSysExData = [this](int32_t, TMemoryStream&) {
            std::lock_guard<std::mutex> g(mutex_);
            ++count_;
            arrived_.notify_all();
        };
    }
    int Count() {
        std::lock_guard<std::mutex> g(mutex_);
        return count_;
    }
    // Waits until more than `n` have arrived, at most `limit`: whether they did.
    bool WaitBeyond(int n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return count_ > n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    int count_ = 0;
};
