// SPDX-License-Identifier: GPL-3.0-or-later
// One open input device of the RtMidi service: RtMidi's side of it.  The
// receive-buffer cycle and the dispatcher thread are the port layer's
// (midi/InputCycle.h); this is what feeds them.
//
// Threads:
//   - RtMidi's callback (JACK's process cycle, or RtMidi's ALSA input thread)
//     runs OnRtMidiInput: it copies the message into the device's ring and
//     wakes the dispatcher.  No lock, no allocation, nothing that blocks.
//   - The dispatcher thread (the cycle's) runs Pull (midi/RingInputSource.h),
//     which tells the cycle when the MIDI system has gone.
//   - The opening and closing thread owns `rt`.
#pragma once

#include <RtMidi.h>

#include <memory>
#include <vector>

#include "midi/InputCycle.h"
#include "midi/RingInputSource.h"
#include "midi/rtmidi/Calls.h"
#include "midi/rtmidi/SystemWatch.h"

struct InDevice final : RingInputSource {
    std::unique_ptr<RtMidiIn> rt;  // touched by the opening and closing thread only
    ErrorTrap trap;
    std::shared_ptr<SystemWatch> watch;

    // RtMidi's callback and the dispatcher.  `cycle` is set before the port
    // opens and outlives it (the service holds the cycle until the close).
    InputCycle* cycle = nullptr;

private:
    MidiResultCode GoneCode() override {
        return watch && watch->Gone() ? watch->Code() : kMidiOk;
    }
};

// RtMidi's input callback; user is the InDevice.
void OnRtMidiInput(double timeStamp, std::vector<unsigned char>* message, void* user) noexcept;
