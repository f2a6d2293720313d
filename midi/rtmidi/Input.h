// SPDX-License-Identifier: GPL-3.0-or-later
// One open input device of the RtMidi service.
//
// Threads:
//   - RtMidi's callback (JACK's process cycle, or RtMidi's ALSA input thread)
//     runs OnRtMidiInput: it copies the message into the device's ring and
//     wakes the dispatcher.  No lock, no allocation, nothing that blocks.
//   - The dispatcher thread (RunDispatcher) frames what the ring holds into
//     MIDI messages and calls the MIDI layer's callback: short messages as
//     they are, SysEx through the queued receive buffers, and the reports of
//     lost input and of the MIDI system going away.  It begins no callback
//     before the dispatcher of the device's previous open has finished, so a
//     device never has more than one callback at a time.
//   - The opening and closing thread changes the state under `mutex`.
#pragma once

#include <RtMidi.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/MidiFramer.h"
#include "midi/PortService.h"
#include "midi/rtmidi/Calls.h"
#include "midi/rtmidi/InputRing.h"
#include "midi/rtmidi/SystemWatch.h"
#include "midi/rtmidi/WakeEvent.h"

struct InDevice {
    // Bytes of the ring between RtMidi's callback and the dispatcher.
    static constexpr size_t kRingBytes = 1u << 20;
    // Framed messages that wait for a receive buffer beyond this many bytes
    // leave the rest in the ring (which then loses input, and says so).
    static constexpr size_t kMaxWaitingBytes = 64u << 20;

    InDevice() : ring(kRingBytes) {}

    MidiHandle handle = nullptr;
    MidiInCallback callback = nullptr;
    uintptr_t instance = 0;
    std::unique_ptr<RtMidiIn> rt;  // touched by the opening and closing thread only
    ErrorTrap trap;
    std::shared_ptr<SystemWatch> watch;

    // RtMidi's callback and the dispatcher.
    InputRing ring;
    WakeEvent wake;
    std::atomic<bool> receiving{false};  // started, not reset, not closing
    // Set while the dispatcher waits for a wake-up: RtMidi's callback signals
    // only then, so a burst of messages costs one wake-up, not one each.
    std::atomic<bool> dispatcherAsleep{false};

    // Under mutex.
    std::mutex mutex;
    bool closing = false;
    bool discard = false;  // a reset asks the dispatcher to drop what has arrived
    bool inCallback = false;
    bool waitingForPredecessor = false;
    std::deque<MidiHdr*> queued;    // receive buffers, in the order they were added
    std::deque<MidiHdr*> returned;  // given back by a reset, still to be delivered
    std::shared_ptr<InDevice> predecessor;  // the device's previous open

    std::thread dispatcher;
    std::thread::id dispatcherId;
    std::atomic<bool> finished{false};

    // Dispatcher thread only.
    struct Frame {
        enum Kind { kShort, kSysEx, kLost } kind;
        std::vector<uint8_t> bytes;
        size_t offset = 0;  // SysEx bytes handed over in earlier buffers
        uint64_t lost = 0;
    };
    MidiFramer framer;
    std::deque<Frame> frames;
    size_t framedBytes = 0;
    bool goneReported = false;
};

// RtMidi's input callback; user is the InDevice.
void OnRtMidiInput(double timeStamp, std::vector<unsigned char>* message, void* user) noexcept;

// The dispatcher thread of d.
void RunDispatcher(std::shared_ptr<InDevice> d);
