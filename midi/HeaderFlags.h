// SPDX-License-Identifier: GPL-3.0-or-later
// Buffer headers are shared by the MIDI layer and a service's threads: a
// closing thread may change flag bits while the dispatcher reads them, so
// every access to the flags and the byte count of an input header is atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "midi/PortService.h"

inline uint32_t Flags(MidiHdr* h) {
    return std::atomic_ref<uint32_t>(h->dwFlags).load(std::memory_order_acquire);
}

inline void ChangeFlags(MidiHdr* h, uint32_t set, uint32_t clear) {
    std::atomic_ref<uint32_t> flags(h->dwFlags);
    uint32_t v = flags.load(std::memory_order_relaxed);
    while (!flags.compare_exchange_weak(v, (v & ~clear) | set, std::memory_order_acq_rel)) {
    }
}

inline void SetRecorded(MidiHdr* h, uint32_t n) {
    std::atomic_ref<uint32_t>(h->dwBytesRecorded).store(n, std::memory_order_release);
}
