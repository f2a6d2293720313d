// SPDX-License-Identifier: GPL-3.0-or-later
// An observer for following a harvest run without a window: it records every
// event in order and keeps the list, the clipboard text, the notices and the
// errors, as a front end would show them.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "harvest/Run.h"

// Gives the log text for a state; "?" covers a value outside the four enumerators.
inline const char* StateText(TRunState s) {
    switch (s) {
        case TRunState::Idle:
            return "Idle";
        case TRunState::Running:
            return "Running";
        case TRunState::Cancelling:
            return "Cancelling";
        case TRunState::Ended:
            return "Ended";
    }
    return "?";
}

// Each callback goes through Record, so its log entry and its state change are made together under
// m_, and waiters are woken afterwards.
class TestFrontEnd : public IRunObserver {
public:
    // The three flags are read each time Options() builds a TRunOptions, so a change affects only
    // setups built afterwards.
    std::atomic<bool> sonar{true}, number{true}, category{true};

    TRunOptions Options() const { return TRunOptions{sonar, number, category}; }

    void RunStateChanged(TRunState s) override {
        Record(std::string("state ") + StateText(s), [&] {
            state_ = s;
            // Entering Running clears the list, so List() holds only the current run's lines.
            if (s == TRunState::Running) list_.clear();
        });
    }
    void PatchAsked(int32_t position, int32_t total, int32_t patch) override {
        Record("progress " + std::to_string(position) + "/" + std::to_string(total) + " patch " +
                   std::to_string(patch),
               [] {});
    }
    // A line with a record is logged as "name ", one without as "line ". Both kinds go into the
    // list.
    void LineAdded(const std::string& line, const TPatchRecord* record) override {
        Record((record ? "name " : "line ") + line, [&] { list_.push_back(line); });
    }
    void RunEnded(const TRunResult& r) override {
        Record(std::string("ended ") + RunEndText(r.reason), [&] {
            ended_.push_back(r);
            // Copies() counts only the endings that carried clipboard text; a notice is kept only
            // when it is non-empty.
            if (r.clipboard) {
                clipboard_ = *r.clipboard;
                ++copies_;
            }
            if (!r.notice.empty()) messages_.push_back(r.notice);
        });
    }
    void RunError(const std::string& message) override {
        Record("error " + message, [&] { errors_.push_back(message); });
    }

    // Waits (generously) until pred holds.  pred runs without the
    // recorder's lock, so it may use the accessors below.
    bool WaitFor(const std::function<bool()>& pred,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // changes_ is read before pred runs, so a change that lands between pred and the wait
            // makes changes_ differ from seen, and the wait returns at once instead of missing it.
            uint64_t seen = 0;
            {
                std::lock_guard<std::mutex> g(m_);
                seen = changes_;
            }
            // pred runs with m_ released, since the accessors lock m_ themselves and a second lock
            // would deadlock.
            if (pred()) return true;
            std::unique_lock<std::mutex> g(m_);
            // wait_until returns false only when the deadline passes with no new change.
            if (!cv_.wait_until(g, until, [&] { return changes_ != seen; })) return false;
        }
    }
    // The run has ended (n runs have ended in all).
    bool WaitForEnd(size_t n = 1) {
        // n counts every run that has ended since this front end was built, not only the latest
        // one.
        return WaitFor([&] { return Ended().size() >= n; });
    }
    bool WaitForLines(size_t n) {
        return WaitFor([&] { return List().size() >= n; });
    }

    // Each accessor returns a copy made under the lock, so callers never share the recorder's
    // containers.
    TRunState State() const { return Locked(state_); }
    std::vector<std::string> List() const { return Locked(list_); }
    std::string Clipboard() const { return Locked(clipboard_); }
    int Copies() const { return Locked(copies_); }
    std::vector<std::string> Log() const { return Locked(log_); }
    std::vector<std::string> Messages() const { return Locked(messages_); }
    std::vector<std::string> Errors() const { return Locked(errors_); }
    std::vector<TRunResult> Ended() const { return Locked(ended_); }
    // Log entries whose text starts with prefix, in order.
    std::vector<std::string> LogStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& e : Log()) {
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        }
        return out;
    }

private:
    template <typename F>
    void Record(const std::string& entry, F apply) {
        {
            std::lock_guard<std::mutex> g(m_);
            log_.push_back(entry);
            apply();
            ++changes_;
        }
        cv_.notify_all();
    }
    template <typename T>
    T Locked(const T& v) const {
        std::lock_guard<std::mutex> g(m_);
        return v;
    }

    // The mutex is mutable so that the const accessors can lock it.
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> log_, list_, messages_, errors_;
    std::vector<TRunResult> ended_;
    std::string clipboard_;
    TRunState state_ = TRunState::Idle;
    int copies_ = 0;
    // changes_ is a counter bumped on every recorded event; WaitFor compares it with a snapshot to
    // detect progress.
    uint64_t changes_ = 0;
};
