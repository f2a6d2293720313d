// SPDX-License-Identifier: GPL-3.0-or-later
// One open output device of the RtMidi service.  Any thread may send; RtMidi
// objects are not thread-safe, and the service's calls send one message at
// a time (midi/SendOutputService.h).
#pragma once

#include <RtMidi.h>

#include <memory>

#include "midi/SendOutputService.h"
#include "midi/rtmidi/Calls.h"
#include "midi/rtmidi/Enumeration.h"
#include "midi/rtmidi/SystemWatch.h"

struct OutDevice final : OpenOutput {
    MidiSystem system = MidiSystem::kNone;
    std::shared_ptr<SystemWatch> watch;
    std::unique_ptr<RtMidiOut> rt;  // null once closed
    ErrorTrap trap;

    size_t MaxMessageBytes() const override;
    // The MIDI system's code once it has gone.
    MidiResultCode Ready() override;
    MidiResultCode Send(const uint8_t* bytes, size_t n, bool shortMessage) override;
    // Closes the port and the client; RtMidi passes on what was sent first.
    void Close() override;

private:
    // A failed send because the MIDI system has gone names the system.
    MidiResultCode Checked(MidiResultCode rc);
};
