// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/RingInputSource.h"

#include <cerrno>
#include <cstdio>

void RingInputSource::Pull(InputCycle& c) {
    // A gone code is reported, but the cycle still drains what the ring already holds.
    if (const MidiResultCode code = GoneCode()) c.Gone(code);
    if (record_.capacity() == 0) record_.reserve(4096);
    uint64_t lost = 0;
    if (const uint64_t size = ring.TakeTooLarge()) {
        // The framer is reset as after a loss, so no message in progress is joined across the
        // dropped one.
        framer_.Reset();
        c.TooLarge(size);
    }
    // Stops when the cycle holds kMaxWaitingBytes or the ring is empty. Anything left waits in the
    // ring for a later Pull.
    while (c.WaitingBytes() < InputCycle::kMaxWaitingBytes && ring.Pop(record_, lost)) {
        if (lost > 0) {
            // What was lost may have held the end of a message in progress.
            framer_.Reset();
            c.Lost(lost);
        }
        framer_.Feed(record_.data(), record_.size(),
                     [&](const uint8_t* m, size_t n, bool sysex) { c.Arrived(m, n, sysex); });
    }
}

void RingInputSource::Discard() {
    // Both are cleared together, so no half-framed message outlives the emptied ring.
    ring.Clear();
    framer_.Reset();
}

void RingInputSource::TellUnreportedLoss() {
    // Written to stderr because, once the port has closed, no cycle is left to carry kMimInputLost
    // or kMimInputTooLarge.
    if (const uint64_t lost = ring.UnreportedLoss())
        std::fprintf(stderr,
                     "%s: %llu bytes of MIDI input were lost before the port closed: "
                     "they arrived faster than they were taken\n",
                     program_invocation_short_name, static_cast<unsigned long long>(lost));
    if (const uint64_t size = ring.TakeTooLarge())
        std::fprintf(stderr,
                     "%s: a SysEx message of %llu bytes was dropped: it is larger than the %zu "
                     "bytes that the program takes in one message\n",
                     program_invocation_short_name, static_cast<unsigned long long>(size),
                     kMaxInputMessage);
}
