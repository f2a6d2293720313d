// SPDX-License-Identifier: GPL-3.0-or-later
#include "harvest/Run.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "catalogue/IntConv.h"
#include "harvest/ErrorText.h"
#include "harvest/NameLine.h"
#include "harvest/RunStrategy.h"
#include "midi/Midi.h"

// Indexes the table with the enum's value; a value beyond the table gives "?" instead of reading
// past its end.
const char* RunEndText(TRunEnd reason) {
    // In the order of TRunEnd.
    static constexpr const char* kTexts[] = {"not ended", "done",       "cancelled",
                                             "timed out", "MIDI error", "MIDI system gone"};
    const auto i = static_cast<size_t>(reason);
    return i < std::size(kTexts) ? kTexts[i] : "?";
}

// Example: 3 retries over 2 patches with 1 late block gives "Retries: 3 (2 patches asked again); 1
// late reply to an earlier request not counted". Empty text only when retries are not allowed and
// none happened.
std::string RetrySummary(const TRunResult& result) {
    // A run that asked again without the model's Retries did so because the
    // MIDI system ran late: said as well.
    if (result.retriesAllowed <= 0 && result.retries == 0) return {};
    // Only exactly 1 takes the singular, so 0 reads "0 patches".
    auto count = [](int32_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string text = "Retries: ";
    if (result.retries == 0)
        text += "none needed";
    else
        text += std::to_string(result.retries) + " (" +
                count(result.patchesRetried, "patch", "patches") + " asked again)";
    if (result.lateBlocks > 0)
        text += "; " + count(result.lateBlocks, "late reply", "late replies") +
                " to an earlier request not counted";
    return text;
}

// One run: what it was started with and its strategy.  Shared by the jobs
// that belong to it, so that a job still running when the next run starts
// finds its own run (ended) and does nothing more.
struct TRun::Active {
    // Taken from runCounter_ under m_ in Start; never 0.
    uint32_t id = 0;
    TRunSetup setup;
    // Made by MakeRunStrategy from this run's setup; Begin, Block and TimeOut are called on it
    // through RunJob and TimeOutPassed, which Loop runs on the worker thread.
    std::unique_ptr<IRunStrategy> strategy;
    // Set by Cancel on another thread and polled by the strategy through CancelAsked, hence
    // atomic.
    std::atomic<bool> cancelAsked{false};
    // Holds references back to this Active and to the TRun, so it lives exactly as long as the
    // shared Active.
    std::unique_ptr<Context> context;
};

// What the strategy of one run sees of it.
class TRun::Context : public IRunContext {
public:
    Context(TRun& run, Active& active) : run_(run), active_(active) {}

    const TRunSetup& Setup() const override { return active_.setup; }
    // Copied under m_ on each call, so SetOptions during a run shows on the strategy's next read.
    TRunOptions Options() const override {
        std::lock_guard<std::mutex> held(run_.m_);
        return run_.options_;
    }
    bool CancelAsked() const override { return active_.cancelAsked.load(); }
    bool Pause(int32_t ms) override { return run_.Pause(active_, ms); }

    void SendShort(uint8_t status, uint8_t data1, uint8_t data2) override {
        Send([&](int32_t out) { MidiOutput().Send(out, status, data1, data2); });
    }
    // Returns 0 when the run has ended before the send, since Send then leaves number untouched.
    uint32_t SendRequest(const std::string& hexText) override {
        uint32_t number = 0;
        // Numbered before it goes out: a reply can never carry an older number.
        Send([&](int32_t out) { MidiOutput().SendSysEx(out, hexText); }, &number);
        return number;
    }
    // The requests_ count recorded when the block now being handled was offered; a strategy can
    // compare it with SendRequest's numbers to tell a reply to an older request.
    uint32_t BlockRequest() const override { return blockRequest_; }
    uint64_t LateMidiCycles() const override { return MidiLateCycles(); }
    void SetBlockRequest(uint32_t number) { blockRequest_ = number; }

    // A running deadline is left alone; only a stopped timer gets a fresh one, timeOut_ from now.
    // Nothing happens after the run has ended.
    void StartTimeOut() override {
        std::lock_guard<std::mutex> held(run_.m_);
        if (!run_.IsActive(active_) || run_.timerOn_) return;
        run_.timerOn_ = true;
        run_.deadline_ = Clock::now() + run_.timeOut_;
    }
    void StopTimeOut() override {
        std::lock_guard<std::mutex> held(run_.m_);
        if (run_.IsActive(active_)) run_.timerOn_ = false;
    }
    // Unlike StartTimeOut this replaces any running deadline; a negative ms counts as 0, so the
    // time-out is due at once.
    void RestartTimeOut(int32_t ms) override {
        std::lock_guard<std::mutex> held(run_.m_);
        if (!run_.IsActive(active_)) return;
        run_.timerOn_ = true;
        run_.deadline_ = Clock::now() + std::chrono::milliseconds(std::max(0, ms));
    }

    // emit_ is held across the check and the calls, and EndRun holds it too, so no observer hears
    // of a patch after its run's RunEnded.
    void PatchAsked(int32_t position, int32_t total, int32_t patch) override {
        std::lock_guard<std::mutex> order(run_.emit_);
        {
            std::lock_guard<std::mutex> held(run_.m_);
            if (!run_.IsActive(active_)) return;
        }
        for (IRunObserver* o : run_.observers_) o->PatchAsked(position, total, patch);
    }
    // EndRun reads currentPatch_ to work out patchesDone.
    void SetPatch(int32_t patch, int32_t blocksOfPatch) override {
        run_.currentPatch_ = patch;
        run_.blocksOfPatch_ = blocksOfPatch;
    }
    void BlockIgnored() override { ++run_.ignoredBlocks_; }
    // firstRetry marks the first repeat for a patch, so patchesRetried counts patches while
    // retries counts every repeat.
    void AskedAgain(bool firstRetry) override {
        ++run_.retries_;
        if (firstRetry) ++run_.patchesRetried_;
    }
    void LateBlock() override { ++run_.lateBlocks_; }

    void AddLine(const std::string& line) override { Add(line, nullptr); }
    void AddNameLine(const std::string& line, TPatchRecord record) override { Add(line, &record); }

    void ReportError(const std::string& message) override { run_.Report(message); }
    // The message first: a front end that stops as soon as the run ends
    // (the CLI) has it by then.
    void Fail(const std::string& message) override {
        run_.Report(message);
        run_.EndRun(active_, MidiSystemHasGone() ? TRunEnd::MidiSystemGone : TRunEnd::MidiError,
                    {});
    }
    void Finish(TRunEnd reason) override { run_.EndRun(active_, reason, {}); }

private:
    // Checked and sent in order with the end of the run: once it has ended
    // (time-out, shutdown), none of its steps sends anything more.
    // request: set to the number of the request being sent.
    template <typename Fn>
    void Send(Fn&& send, uint32_t* request = nullptr) {
        std::lock_guard<std::mutex> order(run_.emit_);
        int32_t out = 0;
        {
            std::lock_guard<std::mutex> held(run_.m_);
            if (!run_.IsActive(active_)) return;
            out = run_.outDevice_;
            if (request) *request = ++run_.requests_;
        }
        send(out);
    }
    // Line and record are stored together under m_, keeping Lines and Records in step; observers
    // get a pointer to the caller's record for the call only, null for lines from AddLine.
    void Add(const std::string& line, const TPatchRecord* record) {
        std::lock_guard<std::mutex> order(run_.emit_);
        {
            std::lock_guard<std::mutex> held(run_.m_);
            if (!run_.IsActive(active_)) return;
            run_.lines_.push_back(line);
            if (record) run_.records_.push_back(*record);
        }
        for (IRunObserver* o : run_.observers_) o->LineAdded(line, record);
    }

    TRun& run_;
    Active& active_;
    uint32_t blockRequest_ = 0;  // run's thread only
};

// The worker thread runs Loop from construction until the destructor sets quit_.
TRun::TRun(int timeOutMs) : timeOut_(timeOutMs), worker_([this] { Loop(); }) {}

// EndForShutdown first drops queued jobs and makes every pause return false; then quit_ and both
// notifications let Loop and any WaitIdle caller return before the join.
TRun::~TRun() {
    EndForShutdown();
    {
        std::lock_guard<std::mutex> held(m_);
        quit_ = true;
    }
    wake_.notify_all();
    idle_.notify_all();
    worker_.join();
}

// emit_ before m_, the same order as every path here that takes both, so an observer is never
// added in the middle of a notification.
void TRun::Subscribe(IRunObserver* observer) {
    std::lock_guard<std::mutex> order(emit_);
    std::lock_guard<std::mutex> held(m_);
    observers_.push_back(observer);
}

void TRun::Unsubscribe(IRunObserver* observer) {
    std::lock_guard<std::mutex> order(emit_);
    std::lock_guard<std::mutex> held(m_);
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Nothing is emitted after shutdown; the observers are walked without m_ but under emit_, which
// Subscribe and Unsubscribe also take.
template <typename Fn>
void TRun::Emit(Fn&& fn) {
    std::lock_guard<std::mutex> order(emit_);
    {
        std::lock_guard<std::mutex> held(m_);
        if (shuttingDown_) return;
    }
    for (IRunObserver* o : observers_) fn(*o);
}

// The identity of the Active object decides, not its id: a job holding an older run's pointer sees
// false once active_ has moved on or been reset. Called with m_ held.
bool TRun::IsActive(const Active& run) const {
    return active_.get() == &run && !shuttingDown_;
}

// Strategy and context are built before any lock is taken; false while a run is active or after
// shutdown. Every counter and the collected lines are reset, the time-out starts at once, and a
// begin job queues Begin for the worker thread.
bool TRun::Start(const TRunSetup& setup) {
    auto run = std::make_shared<Active>();
    run->setup = setup;
    run->strategy = MakeRunStrategy(run->setup);
    run->context = std::make_unique<Context>(*this, *run);
    {
        std::lock_guard<std::mutex> order(emit_);
        {
            std::lock_guard<std::mutex> held(m_);
            if (shuttingDown_ || active_) return false;
            // Skips 0 on wrap-around, because 0 means no run.
            if (++runCounter_ == 0) ++runCounter_;
            run->id = runCounter_;
            active_ = run;
            options_ = setup.options;
            outDevice_ = setup.outDevice;
            lines_.clear();
            records_.clear();
            currentPatch_ = setup.model.StartPatch;
            blocksOfPatch_ = 0;
            ignoredBlocks_ = 0;
            retries_ = 0;
            patchesRetried_ = 0;
            lateBlocks_ = 0;
            requests_ = 0;
            endReason_ = TRunEnd::None;
            state_ = TRunState::Running;
            timerOn_ = true;
            deadline_ = Clock::now() + timeOut_;
            jobs_.push_back(Job{run, true, {}, 0});
        }
        for (IRunObserver* o : observers_) o->RunStateChanged(TRunState::Running);
    }
    wake_.notify_all();
    return true;
}

// Only a flag the strategy reads through CancelAsked; the run goes on until the strategy finishes
// it. Observers hear Cancelling once, however often Cancel is called.
void TRun::Cancel() {
    std::lock_guard<std::mutex> order(emit_);
    {
        std::lock_guard<std::mutex> held(m_);
        if (!active_ || shuttingDown_) return;
        active_->cancelAsked = true;
        if (state_ == TRunState::Cancelling) return;
        state_ = TRunState::Cancelling;
    }
    for (IRunObserver* o : observers_) o->RunStateChanged(TRunState::Cancelling);
}

void TRun::SetOptions(const TRunOptions& options) {
    std::lock_guard<std::mutex> held(m_);
    options_ = options;
}

void TRun::SetOutputDevice(int32_t outDevice) {
    std::lock_guard<std::mutex> held(m_);
    outDevice_ = outDevice;
}

// Copies the bytes and tags them with the current requests_ count, which RunJob later hands to the
// strategy. False, with the block dropped, when no run is active or after shutdown.
bool TRun::OfferBlock(const uint8_t* data, size_t size) {
    {
        std::lock_guard<std::mutex> held(m_);
        if (!active_ || shuttingDown_) return false;
        jobs_.push_back(Job{active_, false, std::vector<uint8_t>(data, data + size), requests_});
    }
    wake_.notify_all();
    return true;
}

// The message is reported even with no run; EndRun then checks that the run read here is still
// active, so a run that ended meanwhile keeps its own end.
void TRun::MidiFailed(const std::string& message) {
    std::shared_ptr<Active> run;
    {
        std::lock_guard<std::mutex> held(m_);
        run = active_;
    }
    // The message first, as Fail does.
    Report(message);
    if (run) EndRun(*run, MidiSystemHasGone() ? TRunEnd::MidiSystemGone : TRunEnd::MidiError, {});
}

// Unlike EndRun it emits nothing, so observers get no RunEnded; queued jobs are dropped and
// IsActive is false for every run from now on, so Pause returns false and Send sends nothing.
void TRun::EndForShutdown() {
    {
        std::lock_guard<std::mutex> order(emit_);
        std::lock_guard<std::mutex> held(m_);
        shuttingDown_ = true;
        active_.reset();
        jobs_.clear();
        timerOn_ = false;
        if (InProgress()) state_ = TRunState::Ended;
    }
    wake_.notify_all();
    idle_.notify_all();
}

bool TRun::TimeOutRunning() const {
    std::lock_guard<std::mutex> held(m_);
    return timerOn_;
}

std::vector<std::string> TRun::Lines() const {
    std::lock_guard<std::mutex> held(m_);
    return lines_;
}

std::vector<TPatchRecord> TRun::Records() const {
    std::lock_guard<std::mutex> held(m_);
    return records_;
}

void TRun::Report(const std::string& message) {
    Emit([&](IRunObserver& o) { o.RunError(message); });
}

// The first call for a run wins; any later one finds it inactive and returns. The result is copied
// under m_, then observers are called under emit_ alone.
void TRun::EndRun(const Active& run, TRunEnd reason, const std::string& notice) {
    std::lock_guard<std::mutex> order(emit_);
    TRunResult result;
    {
        std::lock_guard<std::mutex> held(m_);
        if (!IsActive(run)) return;
        active_.reset();
        timerOn_ = false;
        result.reason = reason;
        result.lines = lines_;
        result.records = records_;
        // Only a finished or cancelled run fills the clipboard text; a time-out or MIDI error
        // leaves it empty.
        if (reason == TRunEnd::Done || reason == TRunEnd::Cancelled)
            result.clipboard = LinesWithCrLf(lines_);
        result.notice = notice;
        const TSynth& model = run.setup.model;
        // Example: StartPatch 0 and currentPatch_ 32 give 32; a patch below StartPatch gives 0
        // rather than a negative count.
        result.patchesDone = std::max(0, currentPatch_.load() - model.StartPatch);
        // A NumOfNames that is not an integer gives a total of 0.
        if (!TryStrToInt(model.NumOfNames, result.total)) result.total = 0;
        result.retriesAllowed = run.strategy->RetriesAllowed();
        result.retries = retries_;
        result.patchesRetried = patchesRetried_;
        result.lateBlocks = lateBlocks_;
        endReason_ = reason;
        state_ = TRunState::Ended;
    }
    wake_.notify_all();  // a pause of this run ends now
    idle_.notify_all();
    for (IRunObserver* o : observers_) o->RunStateChanged(TRunState::Ended);
    for (IRunObserver* o : observers_) o->RunEnded(result);
}

// Sleeps ms but wakes at the time-out deadline if that comes first. Example: ms 500 with the
// deadline 200 ms away wakes at 200, ends the run as TimedOut and returns false.
bool TRun::Pause(const Active& run, int32_t ms) {
    std::unique_lock<std::mutex> held(m_);
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(0, ms));
    for (;;) {
        if (!IsActive(run)) return false;
        const Clock::time_point now = Clock::now();
        // The time-out runs through a step's pauses; when it passes here the
        // run ends as it would while waiting for a reply.
        if (timerOn_ && deadline_ <= now) {
            timerOn_ = false;
            // The copied pointer keeps the Active alive once m_ is released; m_ must be released
            // because EndRun takes emit_ before m_.
            std::shared_ptr<Active> self = active_;
            held.unlock();
            EndRun(*self, TRunEnd::TimedOut, self->strategy->TimeOutNotice());
            return false;
        }
        if (now >= until) return true;
        // Notifications from EndRun, OfferBlock or shutdown wake it early; the loop checks the run
        // and both times again, which also covers spurious wake-ups.
        wake_.wait_until(held, timerOn_ ? std::min(until, deadline_) : until);
    }
}

// Returns once the worker is not running a job, no job is queued and no run is active, or when the
// destructor is quitting.
void TRun::WaitIdle() {
    std::unique_lock<std::mutex> held(m_);
    idle_.wait(held, [&] { return quit_ || (!working_ && jobs_.empty() && !active_); });
}

// Holds m_ except while work runs; queued jobs come before the time-out, so a block already queued
// when the deadline passes is still handled first.
void TRun::Loop() {
    std::unique_lock<std::mutex> held(m_);
    for (;;) {
        if (quit_) return;
        // Runs work without the lock, marked as working for WaitIdle.
        auto work = [&](auto&& fn) {
            working_ = true;
            held.unlock();
            fn();
            held.lock();
            working_ = false;
            idle_.notify_all();
        };
        if (!jobs_.empty()) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            work([&] { RunJob(job); });
            continue;
        }
        // timerOn_ is cleared before the call so the same deadline cannot fire twice.
        if (timerOn_ && active_ && deadline_ <= Clock::now()) {
            timerOn_ = false;
            std::shared_ptr<Active> run = active_;
            work([&] { TimeOutPassed(run); });
            continue;
        }
        idle_.notify_all();
        // Sleeps until the deadline while a time-out runs, otherwise until Start, OfferBlock,
        // EndRun or shutdown notifies wake_.
        if (timerOn_ && active_)
            wake_.wait_until(held, deadline_);
        else
            wake_.wait(held);
    }
}

// The job's shared pointer keeps its run alive after active_ has moved on; the check under m_
// drops jobs of ended runs. Before Block, the context gets the request count recorded when the
// block was offered.
void TRun::RunJob(Job& job) {
    Active& run = *job.run;
    {
        std::lock_guard<std::mutex> held(m_);
        if (!IsActive(run)) return;  // a block or step of a run that has ended
    }
    try {
        if (job.begin) {
            run.strategy->Begin(*run.context);
        } else {
            run.context->SetBlockRequest(job.request);
            run.strategy->Block(*run.context, job.block.data(), job.block.size());
        }
    } catch (...) {
        // The first step's error leaves the run waiting for its time-out;
        // a later one ends it.
        if (!job.begin) {
            run.context->Fail(MessageOf(std::current_exception()));
        } else {
            Report(MessageOf(std::current_exception()));
        }
    }
}

// True from the strategy lets the run go on; since Loop has already cleared timerOn_, the strategy
// must start the timer again for another deadline. False or an exception ends the run as TimedOut
// with the strategy's notice.
void TRun::TimeOutPassed(const std::shared_ptr<Active>& run) {
    try {
        if (run->strategy->TimeOut(*run->context)) return;
    } catch (...) {
        Report(MessageOf(std::current_exception()));
    }
    EndRun(*run, TRunEnd::TimedOut, run->strategy->TimeOutNotice());
}
