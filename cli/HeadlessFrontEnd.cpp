// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/HeadlessFrontEnd.h"

#include <utility>

#include "harvest/NameLine.h"

HeadlessFrontEnd::HeadlessFrontEnd(EventLoop& loop, MessageSink messages)
    : loop_(loop), messages_(std::move(messages)) {}

std::string HeadlessFrontEnd::ListText() const {
    return LinesWithCrLf(lines_);
}

const std::string* HeadlessFrontEnd::LineOfPatch(int32_t patch) const {
    auto it = lineOfPatch_.find(patch);
    return it == lineOfPatch_.end() ? nullptr : &it->second;
}

// On the loop thread the change takes effect at once, so the caller sees it right away. From
// another thread it is queued behind the earlier events, keeping their order.
void HeadlessFrontEnd::OnLoopThread(std::function<void()> fn) {
    if (loop_.OnLoopThread())
        fn();
    else
        loop_.Post(std::move(fn));
}

void HeadlessFrontEnd::RunStateChanged(TRunState state) {
    // Only the start of a run clears the state. errors_ is not reset, so ErrorsReported counts
    // errors across runs.
    if (state != TRunState::Running) return;
    OnLoopThread([this] {
        lines_.clear();
        lineOfPatch_.clear();
        result_.reset();
        asked_ = false;
        failedBeforeAsking_ = false;
    });
}

void HeadlessFrontEnd::PatchAsked(int32_t, int32_t, int32_t) {
    // Also wakes the loop, which then shows the patches done so far.
    OnLoopThread([this] { asked_ = true; });
}

void HeadlessFrontEnd::LineAdded(const std::string& line, const TPatchRecord* record) {
    std::optional<int32_t> patch;
    // The patch number is copied now, so the queued task holds no pointer to record.
    if (record) patch = record->patch;
    OnLoopThread([this, line, patch] {
        lines_.push_back(line);
        // A later line for the same patch replaces the earlier one in the map, while lines_ keeps
        // both.
        if (patch) lineOfPatch_[*patch] = line;
    });
}

void HeadlessFrontEnd::RunEnded(const TRunResult& result) {
    OnLoopThread([this, result] {
        result_ = result;
        if (!result.notice.empty()) messages_(result.notice);
    });
}

void HeadlessFrontEnd::RunError(const std::string& message) {
    OnLoopThread([this, message] {
        ++errors_;
        // An error before any PatchAsked marks the run as failing in its first step.
        if (!asked_) failedBeforeAsking_ = true;
        messages_(message);
    });
}
