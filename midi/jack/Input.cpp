// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/jack/Input.h"

void JackInput::Take(const uint8_t* data, size_t size) noexcept {
    if (!cycle->Receiving()) return;
    ring.Push(data, size);
    pending_ = true;
}

void JackInput::EndOfCycle() noexcept {
    if (!pending_) return;
    pending_ = false;
    cycle->WakeFromRealTime();  // once for all the cycle's events
}

void JackInput::Report(MidiResultCode code, const std::string& port) noexcept {
    if (code == kMidiPortGone && noteGone) {
        try {
            noteGone(port);
        } catch (...) {
            // Without the name the report still comes, with the general text.
        }
    }
    uint32_t none = 0;
    gone_.compare_exchange_strong(none, code, std::memory_order_acq_rel);
    cycle->Wake().Signal();
}

void JackInput::Pull(InputCycle& c) {
    if (const uint32_t code = gone_.load(std::memory_order_acquire)) c.Gone(code);
    if (record_.capacity() == 0) record_.reserve(4096);
    uint64_t lost = 0;
    if (const uint64_t size = ring.TakeTooLarge()) {
        framer_.Reset();
        c.TooLarge(size);
    }
    while (c.WaitingBytes() < InputCycle::kMaxWaitingBytes && ring.Pop(record_, lost)) {
        if (lost > 0) {
            // What was lost may have held the end of a message in progress.
            framer_.Reset();
            c.Lost(lost);
        }
        framer_.Feed(record_.data(), record_.size(),
                     [&](const uint8_t* m, size_t n, bool sysex) { c.Arrived(m, n, sysex); });
    }
}

void JackInput::Discard() {
    ring.Clear();
    framer_.Reset();
}
