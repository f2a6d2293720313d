// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/rtmidi/Input.h"

#include <atomic>

#include "midi/rtmidi/RtMidiService.h"

namespace {

// Atomic so SetRtMidiInputProbe may change the probes while RtMidi's input thread is inside
// OnRtMidiInput.
std::atomic<void (*)()> probeEnter{nullptr};
std::atomic<void (*)()> probeLeave{nullptr};

// Runs on RtMidi's input thread: empty messages, and any that arrive while the cycle is not
// receiving, are dropped; otherwise the bytes are copied into the ring and the dispatcher is
// woken.
void TakeMessage(InDevice& d, const std::vector<unsigned char>* message) noexcept {
    if (message == nullptr || message->empty()) return;
    if (!d.cycle->Receiving()) return;
    d.ring.Push(message->data(), message->size());
    d.cycle->WakeFromRealTime();
}

}  // namespace

void SetRtMidiInputProbe(RtMidiInputProbe probe) {
    probeEnter.store(probe.enter);
    probeLeave.store(probe.leave);
}

void OnRtMidiInput(double, std::vector<unsigned char>* message, void* user) noexcept {
    // Read before enter runs, so a probe change during enter does not change which leave is
    // called.
    void (*const leave)() = probeLeave.load(std::memory_order_relaxed);
    if (void (*const enter)() = probeEnter.load(std::memory_order_relaxed)) enter();
    TakeMessage(*static_cast<InDevice*>(user), message);
    if (leave) leave();
}
