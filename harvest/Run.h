// SPDX-License-Identifier: GPL-3.0-or-later
// A harvest run over one bank: its state, its time-out, its list and the
// events by which front ends follow it.  How it asks the instrument is a
// strategy (RunStrategy.h); the run gives it a thread of its own, so that no
// pause and no send ever runs on the MIDI system's dispatcher thread: the
// dispatcher only hands each reply block over (OfferBlock).
//
// Threads: Start, Cancel and the accessors may be called from any thread but
// the run's own; OfferBlock and MidiFailed come from the MIDI dispatcher.
// Events go to the subscribed observers as IRunObserver says.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harvest/RunEvents.h"

class TRun {
public:
    static constexpr int kTimeOutMs = 2000;

    // timeOutMs: how long the run waits for a reply block.
    explicit TRun(int timeOutMs = kTimeOutMs);
    // Ends a run in progress as EndForShutdown does, then stops the thread.
    ~TRun();
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;

    // Observers get every event from now until Unsubscribe returns (which
    // waits for an event being delivered).  Not from inside an event.
    void Subscribe(IRunObserver* observer);
    void Unsubscribe(IRunObserver* observer);

    // Starts a run from setup (copied) when none is in progress: the list
    // is cleared, the time-out starts, the state becomes Running and the
    // strategy asks for the first patch on the run's thread.  Returns false
    // (and does nothing) while a run is in progress.  Throws when the model
    // cannot be run at all (a ReplyPrefix that is no hex text).
    bool Start(const TRunSetup& setup);
    // Asks a run in progress to stop after its current patch; the state
    // becomes Cancelling.  Does nothing otherwise.
    void Cancel();
    // The options for the lines that follow, and the output port for the
    // sends that follow.
    void SetOptions(const TRunOptions& options);
    void SetOutputDevice(int32_t outDevice);

    // MIDI dispatcher: one SysEx block of the open input.  Copies it for the
    // run's thread and returns true while a run is in progress; false (the
    // block is neither counted nor read) otherwise.  Never waits for a step.
    bool OfferBlock(const uint8_t* data, size_t size);
    // MIDI dispatcher: an error of the MIDI layer that no handler caught (the
    // MIDI system went away, input was lost).  A run in progress ends (MIDI
    // error, or MIDI system gone) and the error is reported.
    void MidiFailed(const std::string& message);
    // Shutdown: ends a run at once; nothing more is sent and no event follows.
    void EndForShutdown();
    // Waits until the run's thread has done all it was given (the work of a
    // run that has ended, such as reporting its last line's error, included).
    // While a run is in progress this lasts until it ends.
    void WaitIdle();

    TRunState State() const { return state_.load(); }
    bool InProgress() const {
        const TRunState s = state_.load();
        return s == TRunState::Running || s == TRunState::Cancelling;
    }
    TRunEnd EndReason() const { return endReason_.load(); }
    bool TimeOutRunning() const;
    // The list of the latest run (kept after it ends, however it ends) and
    // the records of its name lines.
    std::vector<std::string> Lines() const;
    std::vector<TPatchRecord> Records() const;
    // The patch being asked for, the blocks counted for it so far, and the
    // blocks that were no reply (not beginning with the model's ReplyPrefix).
    int32_t CurrentPatch() const { return currentPatch_.load(); }
    int32_t BlocksOfPatch() const { return blocksOfPatch_.load(); }
    int32_t IgnoredBlocks() const { return ignoredBlocks_.load(); }
    // Requests sent again so far (the model's Retries).
    int32_t Retries() const { return retries_.load(); }

private:
    struct Active;
    class Context;
    struct Job {
        std::shared_ptr<Active> run;
        bool begin = false;
        std::vector<uint8_t> block;
        uint32_t request = 0;  // the latest request sent when the block arrived
    };
    using Clock = std::chrono::steady_clock;

    void Loop();
    void RunJob(Job& job);
    void TimeOutPassed(const std::shared_ptr<Active>& run);
    bool IsActive(const Active& run) const;  // under m_
    bool Pause(const Active& run, int32_t ms);
    void EndRun(const Active& run, TRunEnd reason, const std::string& notice);
    void Report(const std::string& message);
    template <typename Fn>
    void Emit(Fn&& fn);  // under emit_

    const std::chrono::milliseconds timeOut_;
    // emit_ orders state changes, sends and events: taken before m_, held
    // while an event is delivered and while a step sends; never while
    // pausing.  m_ guards the fields below and the job queue.
    mutable std::mutex emit_;
    mutable std::mutex m_;
    std::condition_variable wake_;
    std::vector<IRunObserver*> observers_;
    std::shared_ptr<Active> active_;  // the run in progress, or null
    uint32_t runCounter_ = 0;
    uint32_t requests_ = 0;  // requests sent by the run in progress
    std::deque<Job> jobs_;
    bool timerOn_ = false;
    Clock::time_point deadline_{};
    TRunOptions options_;
    int32_t outDevice_ = 0;
    std::vector<std::string> lines_;
    std::vector<TPatchRecord> records_;
    bool shuttingDown_ = false;
    bool quit_ = false;
    bool working_ = false;  // the thread is inside a job or a time-out
    std::condition_variable idle_;

    std::atomic<TRunState> state_{TRunState::Idle};
    std::atomic<TRunEnd> endReason_{TRunEnd::None};
    std::atomic<int32_t> currentPatch_{0};
    std::atomic<int32_t> blocksOfPatch_{0};
    std::atomic<int32_t> ignoredBlocks_{0};
    std::atomic<int32_t> retries_{0};
    std::atomic<int32_t> patchesRetried_{0};
    std::atomic<int32_t> lateBlocks_{0};
    std::thread worker_;
};
