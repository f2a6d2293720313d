// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ReplyCollector.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "midi/Midi.h"

// What the handlers and this thread share; the handlers hold it alive.
struct ReplyCollector::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    // Every block since construction, never cleared: each wait returns all blocks so far, not just
    // the new ones.
    std::vector<Block> blocks;
    // Time of the newest block. It starts at construction, so a wait that begins later counts from
    // its own call.
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

ReplyCollector::ReplyCollector(int in, int out)
    : shared_(std::make_shared<Shared>()), router_(std::make_unique<TReplyRouter>()) {
    // The handler holds its own shared_ptr, so Shared outlives the collector while a handler call
    // is still running.
    std::shared_ptr<Shared> shared = shared_;
    router_->Subscribe([shared](const uint8_t* data, size_t size) {
        std::lock_guard<std::mutex> held(shared->mutex);
        shared->blocks.emplace_back(data, data + size);
        shared->last = std::chrono::steady_clock::now();
        shared->changed.notify_all();
        return true;
    });
    try {
        MidiInput().Open(in);
        // in_ and out_ are set only after their open succeeds. That way Close skips any port that
        // never opened, since its index stays -1.
        in_ = in;
        MidiOutput().Open(out);
        out_ = out;
    } catch (...) {
        try {
            // A close error here is dropped, so the error that propagates is the one from opening.
            Close();
        } catch (const std::exception&) {
            // The open error is the one to tell.
        }
        throw;
    }
}

ReplyCollector::~ReplyCollector() {
    try {
        Close();
    } catch (const std::exception&) {
        // A close error after the result was printed changes nothing.
    }
}

std::vector<ReplyCollector::Block> ReplyCollector::WaitQuiet(std::chrono::milliseconds quiet,
                                                             std::chrono::milliseconds cap,
                                                             bool& capped) {
    std::unique_lock<std::mutex> lk(shared_->mutex);
    // Trace with quiet 200 ms and cap 1000 ms, and blocks at 150 and 300 ms. `since` moves to 300,
    // so the wait runs to 500. It times out there with no newer block and returns uncapped. If
    // blocks keep arriving, since + quiet passes `end`, the wait targets `end`, and the result is
    // capped.
    auto since = std::chrono::steady_clock::now();
    const auto end = since + cap;
    for (;;) {
        if (shared_->last > since) since = shared_->last;
        const bool capFirst = since + quiet > end;
        if (shared_->changed.wait_until(lk, capFirst ? end : since + quiet) ==
                std::cv_status::timeout &&
            shared_->last <= since) {
            capped = capFirst;
            return shared_->blocks;
        }
    }
}

std::vector<ReplyCollector::Block> ReplyCollector::WaitFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    std::unique_lock<std::mutex> lk(shared_->mutex);
    // A notify or a spurious wake only re-waits on the same deadline; only reaching `until` ends
    // the wait.
    while (shared_->changed.wait_until(lk, until) != std::cv_status::timeout) {
    }
    return shared_->blocks;
}

void ReplyCollector::Close() {
    if (closed_) return;
    // Set first, so a second Close, or the destructor after a Close that threw, does nothing.
    closed_ = true;
    std::optional<std::string> error;
    const auto close = [&](TMidiDevices& set, int index) {
        if (index < 0) return;
        try {
            set.Close(index);
        } catch (const std::exception& e) {
            // Only the first error is kept, and the output is still closed after an input error.
            if (!error) error = e.what();
        }
    };
    // No handler call begins after the input's close; the one that may be
    // running finishes before the router goes.
    close(MidiInput(), in_);
    // The router is dropped only after the input is closed, so no handler call can reach a
    // destroyed router.
    router_.reset();
    close(MidiOutput(), out_);
    // Thrown only after both ports were tried.
    if (error) throw EMidiError(*error);
}
