// SPDX-License-Identifier: GPL-3.0-or-later
// What feeds an input's receive-buffer cycle (midi/InputCycle.h) from a
// wait-free ring: the MIDI system's thread pushes the bytes that arrive into
// `ring` (no lock, no allocation); the cycle's dispatcher thread runs Pull,
// which frames them into MIDI messages for the cycle and tells it what was
// lost and when the MIDI system has gone.  A backend's input derives from it
// and says how it learns of the system's going.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/InputCycle.h"
#include "midi/InputRing.h"
#include "midi/MidiFramer.h"
#include "midi/PortService.h"

class RingInputSource : public InputCycle::Source {
public:
    // Bytes of the ring between the MIDI system's thread and the dispatcher.
    static constexpr size_t kRingBytes = size_t{1} << 20;
    static_assert(kRingBytes - sizeof(uint32_t) == kMaxInputMessage);

    RingInputSource() : ring(kRingBytes) {}

    InputRing ring;

    // Dispatcher thread.
    void Pull(InputCycle& cycle) override;
    bool MoreToPull() override { return !ring.Empty(); }
    void Discard() override;

    // After the port has closed: says on stderr what was lost and not yet
    // told (input that came faster than it was taken, a message too large).
    void TellUnreportedLoss();

protected:
    // The code that says the MIDI system has gone; kMidiOk while it is there.
    // Dispatcher thread.
    virtual MidiResultCode GoneCode() = 0;

private:
    MidiFramer framer_;            // dispatcher thread only
    std::vector<uint8_t> record_;  // dispatcher thread only
};
