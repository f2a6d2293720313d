// SPDX-License-Identifier: GPL-3.0-or-later
// The ports of a command that asks the instrument something and reads what
// comes back (probe, identify): opens the input and the output, collects
// every SysEx block that the reply router delivers (on the MIDI callback
// thread), and closes both again, the input first, once no handler runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "midi/ReplyRouter.h"

class ReplyCollector {
public:
    using Block = std::vector<uint8_t>;

    // Opens input `in` and output `out` of the MIDI layer's sets; throws the
    // MIDI layer's error when one does not open.
    ReplyCollector(int in, int out);
    ~ReplyCollector();
    ReplyCollector(const ReplyCollector&) = delete;
    ReplyCollector& operator=(const ReplyCollector&) = delete;

    int Out() const { return out_; }

    // Waits until `quiet` has passed with no new block, counted from the
    // call and from each block that arrives, but never longer than `cap`
    // from the call (an instrument that keeps talking); returns every
    // block so far.  `capped` tells whether the cap ended the wait.
    std::vector<Block> WaitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds cap,
                                 bool& capped);
    // Waits `span`, then returns every block so far.
    std::vector<Block> WaitFor(std::chrono::milliseconds span);

    // Closes the ports (also done by the destructor).  Throws the first
    // close error.
    void Close();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<TReplyRouter> router_;
    int in_ = -1;
    int out_ = -1;
    bool closed_ = false;
};
