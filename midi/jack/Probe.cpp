// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/jack/Probe.h"

#include <atomic>

#include "midi/jack/JackService.h"

namespace {
// Null until SetJackProcessProbe stores a function; the process thread reads it on each call, so
// changing it needs no lock.
std::atomic<void (*)()> probeEnter{nullptr};
std::atomic<void (*)()> probeLeave{nullptr};
}  // namespace

void SetJackProcessProbe(void (*enter)(), void (*leave)()) {
    probeEnter.store(enter);
    probeLeave.store(leave);
}

void JackProbeEnter() noexcept {
    // A null probe is skipped, so when nothing measures the callback it costs one relaxed atomic
    // load.
    if (void (*const f)() = probeEnter.load(std::memory_order_relaxed)) f();
}

void JackProbeLeave() noexcept {
    if (void (*const f)() = probeLeave.load(std::memory_order_relaxed)) f();
}
