// SPDX-License-Identifier: GPL-3.0-or-later
// The CLI's view of a harvest run: it follows the run's events on the event
// loop's thread and keeps what the command writes at the end (the list, the
// records, how the run ended) and what it shows meanwhile (the line of each
// patch for the progress line; notices and errors go to the message sink).
// Events from the run's thread are posted to the loop in the order the run
// makes them; an event on the loop thread takes effect at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/EventLoop.h"
#include "harvest/RunEvents.h"

class HeadlessFrontEnd : public IRunObserver {
public:
    // Shows one message or error text (the CLI writes it to stderr).
    using MessageSink = std::function<void(const std::string& text)>;

    HeadlessFrontEnd(EventLoop& loop, MessageSink messages);

    // Loop thread: what the run reported so far.
    const std::vector<std::string>& Lines() const { return lines_; }
    // The lines as the list holds them: each ended by CR LF.
    std::string ListText() const;
    // The run ended (and how).
    bool RunEnded() const { return result_.has_value(); }
    const std::optional<TRunResult>& Result() const { return result_; }
    // The run finished or was cancelled: its list went to the clipboard.
    bool Copied() const { return result_ && result_->clipboard.has_value(); }
    bool TimedOut() const { return result_ && result_->reason == TRunEnd::TimedOut; }
    int ErrorsReported() const { return errors_; }
    // An error came before the run asked for any patch: its first step
    // failed (nothing was requested).
    bool FailedBeforeAsking() const { return failedBeforeAsking_; }
    // The name line of patch p, if the run gave it one.
    const std::string* LineOfPatch(int32_t patch) const;

    // IRunObserver
    void RunStateChanged(TRunState state) override;
    void PatchAsked(int32_t position, int32_t total, int32_t patch) override;
    void LineAdded(const std::string& line, const TPatchRecord* record) override;
    void RunEnded(const TRunResult& result) override;
    void RunError(const std::string& message) override;

private:
    // Runs fn on the loop thread: now when called there, else queued.
    void OnLoopThread(std::function<void()> fn);

    EventLoop& loop_;
    MessageSink messages_;

    // Loop thread only.
    std::vector<std::string> lines_;
    std::map<int32_t, std::string> lineOfPatch_;
    std::optional<TRunResult> result_;
    int errors_ = 0;
    bool asked_ = false;
    bool failedBeforeAsking_ = false;
};
