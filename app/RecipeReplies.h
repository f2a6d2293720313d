// SPDX-License-Identifier: GPL-3.0-or-later
// The SysEx blocks that answer a request sent from the Recipe page.  The
// window's one SysEx handler offers every block here first: while the page
// waits, the block is kept for the page and the run never sees it.  No
// second listener is put on the port.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class TRecipeReplies {
public:
    // GUI thread: the page starts waiting; blocks kept before are dropped.
    void Open();
    // GUI thread: the page has what it waited for; later blocks go to the run.
    void Close();
    // Any thread.
    bool Waiting() const { return waiting_.load(); }

    // MIDI callback thread: keeps a copy of the block while the page waits.
    // True when the block was taken.
    bool Offer(const uint8_t* data, size_t size);

    // GUI thread: the blocks kept since Open(), in arrival order.
    std::vector<std::vector<uint8_t>> Blocks() const;
    size_t Count() const;

private:
    std::atomic<bool> waiting_{false};
    mutable std::mutex mutex_;  // guards blocks_ only
    std::vector<std::vector<uint8_t>> blocks_;
};
