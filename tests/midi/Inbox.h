// SPDX-License-Identifier: GPL-3.0-or-later
// What the input set delivers, kept for the test thread to wait on and look
// at.  The handlers run on the service's dispatcher thread: read the lists
// under `mutex`, or after the waits below.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "midi/Midi.h"
#include "midi/ShortMessage.h"

struct Inbox {
    using Bytes = std::vector<uint8_t>;

    std::mutex mutex;
    std::condition_variable changed;
    // SysEx: each message's bytes, its device, the stream's position as the
    // handler got it, and the stream it came in.
    std::vector<Bytes> sysex;
    std::vector<int> devices;
    std::vector<size_t> positions;
    std::vector<TMemoryStream*> streams;
    // Short messages: the three bytes the handler got, and the same cut to
    // the message's length.
    std::vector<Bytes> shortMessages;
    std::vector<Bytes> shorts;

    // Takes the set's SysEx (sysexHandler) and short messages (dataHandler).
    void Attach(TMidiInput& in, bool sysexHandler = true, bool dataHandler = true) {
        if (sysexHandler)
            in.OnSysExData = [this](int32_t device, TMemoryStream& s) { AddSysEx(device, s); };
        if (dataHandler)
            in.OnMidiInput = [this](int32_t, uint8_t st, uint8_t d1, uint8_t d2) {
                AddShort(st, d1, d2);
            };
    }
    void AddSysEx(int device, TMemoryStream& s) {
        std::lock_guard<std::mutex> g(mutex);
        sysex.emplace_back(s.Memory(), s.Memory() + s.Size());
        devices.push_back(device);
        positions.push_back(s.Position());
        streams.push_back(&s);
        changed.notify_all();
    }
    void AddShort(uint8_t st, uint8_t d1, uint8_t d2) {
        const Bytes full = {st, d1, d2};
        std::lock_guard<std::mutex> g(mutex);
        shortMessages.push_back(full);
        shorts.emplace_back(full.begin(),
                            full.begin() + static_cast<std::ptrdiff_t>(ShortMessageLength(st)));
        changed.notify_all();
    }
    // Waits, at most `limit`, until done() holds (asked under mutex).
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lk(mutex);
        return changed.wait_for(lk, limit, done);
    }
    bool WaitSysEx(size_t n, std::chrono::milliseconds limit) {
        return WaitFor([&] { return sysex.size() >= n; }, limit);
    }
    bool WaitShort(size_t n, std::chrono::milliseconds limit) {
        return WaitFor([&] { return shortMessages.size() >= n; }, limit);
    }
};
