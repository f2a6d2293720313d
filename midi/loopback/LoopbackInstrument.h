// SPDX-License-Identifier: GPL-3.0-or-later
// What stands behind a device pair of the loopback service: it hears what is
// sent to the pair's output and answers through a sender into the pair's
// input.  The virtual instrument (instrument/) is one; the service knows only
// this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class LoopbackInstrument {
public:
    using Sender = std::function<void(const std::vector<uint8_t>& message)>;

    virtual ~LoopbackInstrument() = default;

    // Where the instrument's messages go; an empty sender stops them.  The
    // service sets it when the pair is added and clears it when it goes away.
    virtual void SetSender(Sender sender) = 0;
    // One complete message sent to the pair's output (short message or
    // F0 ... F7), on the sending thread.  The instrument copies what it keeps.
    virtual void Receive(const uint8_t* data, size_t size) = 0;
};
