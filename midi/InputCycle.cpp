// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/InputCycle.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "midi/HeaderFlags.h"

InputCycle::InputCycle(MidiHandle handle, MidiInCallback callback, uintptr_t instance,
                       std::shared_ptr<Source> source, std::shared_ptr<InputCycle> predecessor)
    : handle_(handle),
      callback_(callback),
      instance_(instance),
      source_(std::move(source)),
      predecessor_(std::move(predecessor)),
      waitingForPredecessor_(predecessor_ != nullptr) {}

InputCycle::~InputCycle() {
    // The last owner can be the dispatcher itself, as it leaves.
    if (thread_.joinable()) thread_.detach();
}

void InputCycle::Run(const std::shared_ptr<InputCycle>& cycle) {
    // The dispatcher begins by taking the mutex, so it sees both assignments.
    std::lock_guard<std::mutex> g(cycle->mutex_);
    cycle->thread_ = std::thread([cycle] { cycle->Dispatch(); });
    cycle->dispatcherId_ = cycle->thread_.get_id();
}

// ---- arrival -------------------------------------------------------------------

void InputCycle::Arrived(const uint8_t* message, size_t size, bool sysex) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        // A reset during the Source's Pull: what it still moves arrived before.
        if (discard_) return;
        frames_.push_back(Frame{sysex ? Frame::kSysEx : Frame::kShort,
                                std::vector<uint8_t>(message, message + size), 0, 0});
        framedBytes_ += size;
    }
    if (!OnDispatcherThread()) wake_.Signal();
}

void InputCycle::Lost(uint64_t bytes) {
    Report(Frame::kLost, bytes);
}

void InputCycle::TooLarge(uint64_t size) {
    Report(Frame::kTooLarge, size);
}

void InputCycle::Report(Frame::Kind kind, uint64_t count) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (discard_) return;
        frames_.push_back(Frame{kind, {}, 0, count});
    }
    if (!OnDispatcherThread()) wake_.Signal();
}

void InputCycle::Gone(MidiResultCode code) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (gone_ == kMidiOk) gone_ = code;
    }
    if (!OnDispatcherThread()) wake_.Signal();
}

size_t InputCycle::WaitingBytes() {
    std::lock_guard<std::mutex> g(mutex_);
    return framedBytes_;
}

void InputCycle::WakeFromRealTime() noexcept {
    // Orders the caller's new bytes before the look at the flag; the
    // dispatcher orders its flag before its look for bytes the same way, so
    // one of the two always sees the other.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (asleep_.load(std::memory_order_relaxed)) wake_.Signal();
}

// ---- the service's operations --------------------------------------------------

MidiResultCode InputCycle::PrepareHeader(MidiHdr* header) {
    if (!header || !header->lpData || header->dwBufferLength == 0) return kMidiInvalidParam;
    std::lock_guard<std::mutex> g(mutex_);
    ChangeFlags(header, kMhdrPrepared, 0);
    return kMidiOk;
}

MidiResultCode InputCycle::AddBuffer(MidiHdr* header) {
    if (!header || !header->lpData) return kMidiInvalidParam;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!(Flags(header) & kMhdrPrepared)) return kMidiUnprepared;
        if (Flags(header) & kMhdrInQueue) return kMidiStillPlaying;
        ChangeFlags(header, kMhdrInQueue, kMhdrDone);
        queued_.push_back(header);
    }
    wake_.Signal();
    return kMidiOk;
}

void InputCycle::Start() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        receiving_ = !closing_;
    }
    wake_.Signal();
}

void InputCycle::Stop() {
    std::lock_guard<std::mutex> g(mutex_);
    receiving_ = false;
}

void InputCycle::Reset() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        receiving_ = false;
        frames_.clear();
        framedBytes_ = 0;
        discard_ = source_ != nullptr;
        // Every queued buffer comes back, empty and marked done, through the
        // callback; it is out of the queue at once, so it can be unprepared.
        for (MidiHdr* h : queued_) {
            SetRecorded(h, 0);
            ChangeFlags(h, kMhdrDone, kMhdrInQueue);
            returned_.push_back(h);
        }
        queued_.clear();
    }
    wake_.Signal();
}

MidiResultCode InputCycle::UnprepareHeader(MidiHdr* header) {
    if (!header) return kMidiInvalidParam;
    std::lock_guard<std::mutex> g(mutex_);
    // A buffer still queued stays with the service until a reset returns it.
    if (Flags(header) & kMhdrInQueue) return kMidiStillPlaying;
    // One returned but not yet handed back stays with the caller from now on.
    returned_.erase(std::remove(returned_.begin(), returned_.end(), header), returned_.end());
    ChangeFlags(header, 0, kMhdrPrepared);
    return kMidiOk;
}

MidiResultCode InputCycle::Close(bool& dispatcherIdle) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!queued_.empty()) return kMidiStillPlaying;  // reset first
        // No callback begins after this: the dispatcher looks at the flag
        // under this mutex before each one.
        closing_ = true;
        receiving_ = false;
        returned_.clear();
        dispatcherIdle = !inCallback_ && !waitingForPredecessor_ && !OnDispatcherThread();
    }
    wake_.Signal();
    return kMidiOk;
}

void InputCycle::End() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        closing_ = true;
        receiving_ = false;
    }
    wake_.Signal();
}

void InputCycle::Join() {
    if (!thread_.joinable()) return;
    if (OnDispatcherThread())
        thread_.detach();
    else
        thread_.join();
}

void InputCycle::JoinWithin(std::chrono::steady_clock::time_point deadline) {
    if (!thread_.joinable()) return;
    if (OnDispatcherThread()) {
        thread_.detach();
        return;
    }
    while (!Finished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Finished())
        thread_.join();
    else
        thread_.detach();
}

// ---- the dispatcher --------------------------------------------------------------

bool InputCycle::TakeDelivery(uint32_t& message, uintptr_t& param1) {
    if (gone_ != kMidiOk && !goneReported_) {
        goneReported_ = true;
        receiving_ = false;
        message = kMimError;
        param1 = gone_;
        return true;
    }
    if (!returned_.empty()) {
        message = kMimLongData;
        param1 = reinterpret_cast<uintptr_t>(returned_.front());
        returned_.pop_front();
        return true;
    }
    if (frames_.empty()) return false;
    Frame& f = frames_.front();
    if (f.kind == Frame::kLost || f.kind == Frame::kTooLarge) {
        message = f.kind == Frame::kLost ? kMimInputLost : kMimInputTooLarge;
        param1 = static_cast<uintptr_t>(f.lost);
        frames_.pop_front();
        return true;
    }
    if (f.kind == Frame::kShort) {
        uint32_t packed = 0;
        for (size_t i = 0; i < f.bytes.size(); ++i) packed |= uint32_t{f.bytes[i]} << (8 * i);
        message = kMimData;
        param1 = packed;
        framedBytes_ -= f.bytes.size();
        frames_.pop_front();
        return true;
    }
    if (queued_.empty()) return false;  // a SysEx message waits for a receive buffer
    // A message goes into the buffer queued first; one longer than the buffer
    // fills it and goes on in the buffers queued after it.
    MidiHdr* h = queued_.front();
    queued_.pop_front();
    const size_t n = std::min<size_t>(f.bytes.size() - f.offset, h->dwBufferLength);
    std::memcpy(h->lpData, f.bytes.data() + f.offset, n);
    f.offset += n;
    SetRecorded(h, static_cast<uint32_t>(n));
    ChangeFlags(h, kMhdrDone, kMhdrInQueue);
    if (f.offset == f.bytes.size()) {
        framedBytes_ -= f.bytes.size();
        frames_.pop_front();
    }
    message = kMimLongData;
    param1 = reinterpret_cast<uintptr_t>(h);
    return true;
}

void InputCycle::Dispatch() {
    // The previous open of this device may still be inside a callback (a
    // handler that re-opened its own port, or a close that did not wait):
    // its last callback ends before this open's first one begins.
    std::shared_ptr<InputCycle> before;
    {
        std::lock_guard<std::mutex> g(mutex_);
        before = std::move(predecessor_);
    }
    if (before) before->finished_.wait(false);
    before.reset();
    {
        std::lock_guard<std::mutex> g(mutex_);
        waitingForPredecessor_ = false;
    }

    for (;;) {
        if (source_) {
            bool discard = false;
            {
                std::lock_guard<std::mutex> g(mutex_);
                discard = std::exchange(discard_, false);
            }
            if (discard) source_->Discard();
            source_->Pull(*this);
        }
        uint32_t message = 0;
        uintptr_t param1 = 0;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (closing_) break;
            if (TakeDelivery(message, param1)) inCallback_ = true;
        }
        if (message == 0) {
            asleep_.store(true, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            // What arrived meanwhile is taken first; a source left full for
            // want of receive buffers waits for one (AddBuffer signals).
            if (!source_ || !source_->MoreToPull() || WaitingBytes() >= kMaxWaitingBytes)
                wake_.Wait();
            asleep_.store(false, std::memory_order_relaxed);
            continue;
        }
        try {
            callback_(handle_, message, instance_, param1, 0);
        } catch (...) {
            // The callback promises not to throw; nothing may escape into here.
        }
        std::lock_guard<std::mutex> g(mutex_);
        inCallback_ = false;
    }
    finished_.store(true, std::memory_order_release);
    finished_.notify_all();
}

// ---- RetiredCycles ---------------------------------------------------------------

void RetiredCycles::Keep(std::shared_ptr<InputCycle> cycle) {
    std::lock_guard<std::mutex> g(mutex_);
    cycles_.push_back(std::move(cycle));
}

void RetiredCycles::Reap() {
    std::vector<std::shared_ptr<InputCycle>> done;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = std::partition(cycles_.begin(), cycles_.end(), [](const auto& c) {
            return !c->Finished() || c->OnDispatcherThread();
        });
        done.assign(it, cycles_.end());
        cycles_.erase(it, cycles_.end());
    }
    for (auto& c : done) c->Join();
}

void RetiredCycles::JoinWithin(std::chrono::steady_clock::time_point deadline) {
    std::vector<std::shared_ptr<InputCycle>> all;
    {
        std::lock_guard<std::mutex> g(mutex_);
        all.swap(cycles_);
    }
    for (auto& c : all) c->JoinWithin(deadline);
}
