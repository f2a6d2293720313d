// SPDX-License-Identifier: GPL-3.0-or-later
// The receive-buffer cycle of one open input device, written once for every
// backend: buffers prepared, queued, filled with arriving SysEx and handed
// back through the callback, given back empty by a reset, taken back by
// unprepare; and the device's dispatcher thread, which makes every callback
// of this open.  A backend keeps one InputCycle per open and maps its In*
// operations onto it; it only says what arrives.
//
// Threads:
//   - Arrival: a backend's thread that may lock (the loopback's instrument)
//     calls Arrived directly; a real-time thread (RtMidi's callback, JACK's
//     process cycle) calls none of this but WakeFromRealTime: it hands the
//     bytes to a wait-free ring of the backend's own, which the backend's
//     Source drains on the dispatcher thread.
//   - The dispatcher thread makes the callbacks, one at a time, in arrival
//     order, outside every lock.  Its first callback begins after the last
//     callback of the device's previous open (the predecessor) has ended, so
//     a device never has two callbacks at once, across close and re-open too.
//     The callback must not throw; if it does, the exception stops here.
//   - The opening and closing thread calls the operations below (the ones
//     named after the service's calls return the service's result codes).
//     None of them waits for a callback: a close while the dispatcher is
//     inside one leaves the cycle to finish on its own (see RetiredCycles).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/PortService.h"
#include "midi/WakeEvent.h"

class InputCycle {
public:
    // Framed messages waiting for delivery beyond this many bytes: a Source
    // stops pulling (its ring then fills, loses input and says so).
    static constexpr size_t kMaxWaitingBytes = 64u << 20;

    // What a backend with arrived bytes of its own (a ring) does on the
    // dispatcher thread.  None of these may call back into the cycle's
    // service operations.
    class Source {
    public:
        virtual ~Source() = default;
        // Moves what has arrived into the cycle (Arrived, Lost, Gone).
        virtual void Pull(InputCycle& cycle) = 0;
        // Whether Pull has more to move: the dispatcher does not sleep then.
        virtual bool MoreToPull() = 0;
        // A reset dropped what had arrived: drop what the source holds too.
        virtual void Discard() = 0;
    };

    // source may be null (arrival through Arrived only).  predecessor: the
    // cycle of the device's previous open, if it may still make a callback.
    InputCycle(MidiHandle handle, MidiInCallback callback, uintptr_t instance,
               std::shared_ptr<Source> source, std::shared_ptr<InputCycle> predecessor);
    ~InputCycle();  // after the dispatcher has ended (Join or JoinWithin)
    InputCycle(const InputCycle&) = delete;
    InputCycle& operator=(const InputCycle&) = delete;

    // Starts the dispatcher thread; the owner keeps the cycle as long as the
    // thread may run (the thread holds it too).  Throws std::system_error.
    static void Run(const std::shared_ptr<InputCycle>& cycle);

    // ---- arrival
    // Started, not stopped, reset or closing: what arrives now is taken.
    bool Receiving() const { return receiving_.load(std::memory_order_acquire); }
    // One framed message (a short message, or SysEx from F0 to F7).
    void Arrived(const uint8_t* message, size_t size, bool sysex);
    // Bytes lost before they could be taken (reported to the callback).
    void Lost(uint64_t bytes);
    // A message of `size` bytes dropped for being larger than the input
    // takes (reported to the callback).
    void TooLarge(uint64_t size);
    // The MIDI system has gone (code): reported once, before anything else,
    // and nothing more is received.
    void Gone(MidiResultCode code);
    size_t WaitingBytes();
    // After a real-time thread has put bytes where Source::Pull finds them.
    // Wait-free: wakes the dispatcher only when it sleeps.
    void WakeFromRealTime() noexcept;
    // The dispatcher's wake-up, for a backend's watch on the MIDI system.
    WakeEvent& Wake() { return wake_; }

    // ---- the service's operations on this open
    MidiResultCode PrepareHeader(MidiHdr* header);
    MidiResultCode AddBuffer(MidiHdr* header);
    void Start();
    void Stop();   // what has arrived is still delivered
    void Reset();  // drops what has arrived; every queued buffer comes back empty
    MidiResultCode UnprepareHeader(MidiHdr* header);
    // Begins no callback from now on.  kMidiStillPlaying while a buffer is
    // queued (reset first).  dispatcherIdle: the dispatcher is in no callback
    // (and is not this thread), so Join returns at once.
    MidiResultCode Close(bool& dispatcherIdle);
    // Close for an owner that goes away: with buffers still queued too.
    void End();

    MidiHandle Handle() const { return handle_; }
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    bool OnDispatcherThread() const { return std::this_thread::get_id() == dispatcherId_; }
    void Join();
    // Waits until the dispatcher has finished or the deadline has passed;
    // joins a finished one, leaves one still inside a callback to end with
    // the process (it holds its cycle).  Never waits on its own thread.
    void JoinWithin(std::chrono::steady_clock::time_point deadline);

private:
    struct Frame {
        enum Kind { kShort, kSysEx, kLost, kTooLarge } kind;
        std::vector<uint8_t> bytes;
        size_t offset = 0;  // SysEx bytes handed over in earlier buffers
        uint64_t lost = 0;  // kLost: bytes lost; kTooLarge: the message's size
    };

    void Dispatch();
    void Report(Frame::Kind kind, uint64_t count);  // a kLost or kTooLarge frame
    bool TakeDelivery(uint32_t& message, uintptr_t& param1);  // mutex_ held

    const MidiHandle handle_;
    const MidiInCallback callback_;
    const uintptr_t instance_;
    const std::shared_ptr<Source> source_;

    std::atomic<bool> receiving_{false};
    // Set while the dispatcher waits for a wake-up: a real-time thread signals
    // only then, so a burst of messages costs one wake-up, not one each.
    std::atomic<bool> asleep_{false};
    std::atomic<bool> finished_{false};
    WakeEvent wake_;
    std::thread thread_;
    std::thread::id dispatcherId_;

    std::mutex mutex_;  // everything below
    std::shared_ptr<InputCycle> predecessor_;
    bool waitingForPredecessor_ = false;
    bool closing_ = false;
    bool inCallback_ = false;
    bool discard_ = false;  // a reset asks the Source to drop what it holds
    MidiResultCode gone_ = kMidiOk;
    bool goneReported_ = false;
    std::deque<MidiHdr*> queued_;    // receive buffers, in the order they were added
    std::deque<MidiHdr*> returned_;  // given back by a reset, still to be delivered
    std::deque<Frame> frames_;       // arrived and framed, not yet delivered
    size_t framedBytes_ = 0;
};

// Closed cycles whose dispatcher was busy at the close (inside a callback,
// or waiting for its predecessor): joined once they have finished.
class RetiredCycles {
public:
    void Keep(std::shared_ptr<InputCycle> cycle);
    void Reap();  // joins the finished ones (never the calling thread's own)
    // Ends all: each gets until the deadline to finish (see JoinWithin).
    void JoinWithin(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<InputCycle>> cycles_;
};
