// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/rtmidi/Input.h"

#include <atomic>

#include "midi/rtmidi/RtMidiService.h"

namespace {

std::atomic<void (*)()> probeEnter{nullptr};
std::atomic<void (*)()> probeLeave{nullptr};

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
    void (*const leave)() = probeLeave.load(std::memory_order_relaxed);
    if (void (*const enter)() = probeEnter.load(std::memory_order_relaxed)) enter();
    TakeMessage(*static_cast<InDevice*>(user), message);
    if (leave) leave();
}

void InDevice::Pull(InputCycle& c) {
    if (watch && watch->Gone()) c.Gone(watch->Code());
    if (record.capacity() == 0) record.reserve(4096);
    uint64_t lost = 0;
    if (const uint64_t size = ring.TakeTooLarge()) {
        framer.Reset();
        c.TooLarge(size);
    }
    while (c.WaitingBytes() < InputCycle::kMaxWaitingBytes && ring.Pop(record, lost)) {
        if (lost > 0) {
            // What was lost may have held the end of a message in progress.
            framer.Reset();
            c.Lost(lost);
        }
        framer.Feed(record.data(), record.size(),
                    [&](const uint8_t* m, size_t n, bool sysex) { c.Arrived(m, n, sysex); });
    }
}

void InDevice::Discard() {
    ring.Clear();
    framer.Reset();
}
