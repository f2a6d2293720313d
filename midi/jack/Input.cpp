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
