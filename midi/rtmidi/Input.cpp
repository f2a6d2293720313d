// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/rtmidi/Input.h"

#include <algorithm>
#include <cstring>

#include "midi/rtmidi/Headers.h"
#include "midi/rtmidi/RtMidiService.h"

namespace {

std::atomic<void (*)()> probeEnter{nullptr};
std::atomic<void (*)()> probeLeave{nullptr};

void TakeMessage(InDevice& d, const std::vector<unsigned char>* message) noexcept {
    if (message == nullptr || message->empty()) return;
    if (!d.receiving.load(std::memory_order_acquire)) return;
    d.ring.Push(message->data(), message->size());
    // Orders the ring's new tail before the look at the flag; the dispatcher
    // orders its flag before its look at the ring the same way, so one of
    // the two always sees the other.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (d.dispatcherAsleep.load(std::memory_order_relaxed)) d.wake.Signal();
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

namespace {

// Moves what the ring holds through the framer into d.frames.
void DrainRing(InDevice& d, std::vector<uint8_t>& record) {
    uint64_t lost = 0;
    while (d.framedBytes < InDevice::kMaxWaitingBytes && d.ring.Pop(record, lost)) {
        if (lost > 0) {
            // What was lost may have held the end of a message in progress.
            d.framer.Reset();
            InDevice::Frame f{InDevice::Frame::kLost, {}, 0, lost};
            d.frames.push_back(std::move(f));
        }
        d.framer.Feed(record.data(), record.size(), [&](const uint8_t* m, size_t n, bool sysex) {
            InDevice::Frame f{sysex ? InDevice::Frame::kSysEx : InDevice::Frame::kShort,
                              std::vector<uint8_t>(m, m + n), 0, 0};
            d.framedBytes += n;
            d.frames.push_back(std::move(f));
        });
    }
}

// The next callback to make, taken off the queues (mutex held).  False when
// nothing can be delivered now.
bool TakeDelivery(InDevice& d, uint32_t& message, uintptr_t& param1) {
    if (d.watch && d.watch->Gone() && !d.goneReported) {
        d.goneReported = true;
        d.receiving = false;
        message = kMimError;
        param1 = d.watch->Code();
        return true;
    }
    if (!d.returned.empty()) {
        message = kMimLongData;
        param1 = reinterpret_cast<uintptr_t>(d.returned.front());
        d.returned.pop_front();
        return true;
    }
    if (d.frames.empty()) return false;
    InDevice::Frame& f = d.frames.front();
    if (f.kind == InDevice::Frame::kLost) {
        message = kMimInputLost;
        param1 = static_cast<uintptr_t>(f.lost);
        d.frames.pop_front();
        return true;
    }
    if (f.kind == InDevice::Frame::kShort) {
        uint32_t packed = 0;
        for (size_t i = 0; i < f.bytes.size(); ++i) packed |= uint32_t{f.bytes[i]} << (8 * i);
        message = kMimData;
        param1 = packed;
        d.framedBytes -= f.bytes.size();
        d.frames.pop_front();
        return true;
    }
    if (d.queued.empty()) return false;  // a SysEx message waits for a receive buffer
    // A message goes into the buffer queued first; one longer than the buffer
    // fills it and goes on in the buffers queued after it.
    MidiHdr* h = d.queued.front();
    d.queued.pop_front();
    const size_t n = std::min<size_t>(f.bytes.size() - f.offset, h->dwBufferLength);
    std::memcpy(h->lpData, f.bytes.data() + f.offset, n);
    f.offset += n;
    SetRecorded(h, static_cast<uint32_t>(n));
    ChangeFlags(h, kMhdrDone, kMhdrInQueue);
    if (f.offset == f.bytes.size()) {
        d.framedBytes -= f.bytes.size();
        d.frames.pop_front();
    }
    message = kMimLongData;
    param1 = reinterpret_cast<uintptr_t>(h);
    return true;
}

void DropArrived(InDevice& d) {
    d.ring.Clear();
    d.framer.Reset();
    d.frames.clear();
    d.framedBytes = 0;
}

}  // namespace

void RunDispatcher(std::shared_ptr<InDevice> d) {
    // The previous open of this device may still be inside a callback (a
    // handler that re-opened its own port, or a close that did not wait):
    // its last callback ends before this device's first one begins.
    std::shared_ptr<InDevice> before;
    {
        std::lock_guard<std::mutex> g(d->mutex);
        before = std::move(d->predecessor);
    }
    if (before) before->finished.wait(false);
    before.reset();
    {
        std::lock_guard<std::mutex> g(d->mutex);
        d->waitingForPredecessor = false;
    }

    std::vector<uint8_t> record;
    record.reserve(4096);
    for (;;) {
        DrainRing(*d, record);
        uint32_t message = 0;
        uintptr_t param1 = 0;
        {
            std::lock_guard<std::mutex> g(d->mutex);
            if (d->closing) break;
            if (d->discard) {
                d->discard = false;
                DropArrived(*d);
            }
            if (TakeDelivery(*d, message, param1)) d->inCallback = true;
        }
        if (message == 0) {
            d->dispatcherAsleep.store(true, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            // What arrived meanwhile is taken first; a ring left full for
            // want of receive buffers waits for one (InAddBuffer signals).
            if (d->ring.Empty() || d->framedBytes >= InDevice::kMaxWaitingBytes) d->wake.Wait();
            d->dispatcherAsleep.store(false, std::memory_order_relaxed);
            continue;
        }
        try {
            d->callback(d->handle, message, d->instance, param1, 0);
        } catch (...) {
            // The callback promises not to throw; nothing may escape into here.
        }
        std::lock_guard<std::mutex> g(d->mutex);
        d->inCallback = false;
    }
    d->finished.store(true, std::memory_order_release);
    d->finished.notify_all();
}
