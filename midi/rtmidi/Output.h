// SPDX-License-Identifier: GPL-3.0-or-later
// One open output device of the RtMidi service.  Any thread may send; RtMidi
// objects are not thread-safe, so one send at a time.
#pragma once

#include <RtMidi.h>

#include <memory>
#include <mutex>

#include "midi/PortService.h"
#include "midi/rtmidi/Calls.h"
#include "midi/rtmidi/Enumeration.h"
#include "midi/rtmidi/SystemWatch.h"

struct OutDevice {
    MidiSystem system = MidiSystem::kNone;
    std::shared_ptr<SystemWatch> watch;
    std::mutex sendMutex;
    std::unique_ptr<RtMidiOut> rt;  // null once closed
    ErrorTrap trap;

    // A packed short message (status in bits 0-7).
    MidiResultCode SendShort(uint32_t message);
    // The prepared header's bytes as one message.
    MidiResultCode SendLong(MidiHdr* header);
    // Closes the port and the client, after a send in progress.
    void Close();

private:
    // A failed send because the MIDI system has gone names the system.
    MidiResultCode Checked(MidiResultCode rc);
};
