// SPDX-License-Identifier: GPL-3.0-or-later
// The one way to the replies of the open input: the router takes the input
// set's events and the MIDI layer's callback errors, and hands them to its
// subscribers (a harvest run, the Recipe page, probe, identify).
//
// Threads: handlers run on the MIDI dispatcher thread, one call at a time,
// and must not wait for another thread that may be waiting for the router
// (they copy what they need and return).  Subscribe and Unsubscribe may be
// called from any thread but a handler's; Unsubscribe returns once no
// handler of that subscription runs any more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TReplyRouter {
public:
    // A SysEx block of the input, from F0; returns true when it took the
    // block (later subscribers do not see it).
    using BlockHandler = std::function<bool(const uint8_t* data, size_t size)>;
    // An error the MIDI layer met on its callback thread.
    using ErrorHandler = std::function<void(const std::string& message)>;

    // Installs itself as the input set's handlers and as the MIDI layer's
    // callback error sink; short messages are received and dropped.
    TReplyRouter();
    // Uninstalls itself, waiting for a call in progress.
    ~TReplyRouter();
    TReplyRouter(const TReplyRouter&) = delete;
    TReplyRouter& operator=(const TReplyRouter&) = delete;

    // Blocks are offered in the order of rank (lower first), then of
    // subscription.  Returns the subscription's id.
    int Subscribe(BlockHandler blocks, ErrorHandler errors = {}, int rank = 0);
    void Unsubscribe(int id);

    // The dispatcher's side (also for tests that play the input).  An error
    // that no subscription takes is written to stderr.
    void DeliverBlock(const uint8_t* data, size_t size);
    void DeliverError(const std::string& message);

private:
    struct Subscription {
        int id;
        int rank;
        BlockHandler blocks;
        ErrorHandler errors;
    };
    std::mutex m_;  // held while a handler runs
    std::vector<Subscription> subs_;
    int nextId_ = 1;
};
