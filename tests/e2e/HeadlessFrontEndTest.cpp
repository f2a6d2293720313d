// SPDX-License-Identifier: GPL-3.0-or-later
// The CLI's front end of the run without a process around it: the event
// loop's timer keeps the time-out's semantics, requests from other threads
// take effect on the loop thread in the order they were made, and the state
// the CLI decides its exit status by is what the run reported.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/EventLoop.h"
#include "cli/HeadlessFrontEnd.h"

namespace {

using namespace std::chrono_literals;

// StartTimer on a timer that is already running keeps its deadline, while StopTimer followed by
// StartTimer sets a new one. The 2 ms sleep makes sure the clock has moved, so the new deadline is
// strictly later than the first.
TEST(EventLoopTimer, StartingWhileRunningChangesNothingStopThenStartBeginsAnew) {
    EventLoop loop;
    loop.StartTimer(2000);
    ASSERT_TRUE(loop.TimerRunning());
    const auto first = loop.TimerDeadline();
    std::this_thread::sleep_for(2ms);
    loop.StartTimer(2000);
    EXPECT_EQ(loop.TimerDeadline(), first);
    loop.StopTimer();
    EXPECT_FALSE(loop.TimerRunning());
    loop.StartTimer(2000);
    EXPECT_GT(loop.TimerDeadline(), first);
}

TEST(EventLoopTimer, DueTimerRunsItsHandlerOnTheLoopAfterQueuedTasks) {
    EventLoop loop;
    std::vector<std::string> order;
    loop.SetTimerHandler([&] {
        EXPECT_TRUE(loop.OnLoopThread());
        order.push_back("timer");
        loop.StopTimer();
    });
    // A 0 ms timer is due at once, yet the task posted after it still runs first, so the loop
    // empties its task queue before it looks at the timer. The handler stops the timer because
    // otherwise it would fire again on every pass.
    loop.StartTimer(0);
    loop.Post([&] { order.push_back("task"); });
    // Run keeps looping while the predicate returns true, so here it returns once both entries are
    // recorded.
    loop.Run([&] { return order.size() < 2; });
    EXPECT_EQ(order, (std::vector<std::string>{"task", "timer"}));
}

TEST(EventLoopTimer, StopPostedBeforeTheDeadlineWins) {
    EventLoop loop;
    int fired = 0;
    loop.SetTimerHandler([&] { ++fired; });
    loop.StartTimer(0);  // already due
    bool done = false;
    // This stop is queued ahead of the task that sets done, so it runs before the loop gets to the
    // already-due timer, and the handler never runs.
    loop.Post([&] { loop.StopTimer(); });
    loop.Post([&] { done = true; });
    loop.Run([&] { return !done; });
    EXPECT_EQ(fired, 0);
}

TEST(EventLoopTasks, PostsFromOtherThreadsRunInOrderAndWakeTheLoop) {
    EventLoop loop;
    std::vector<int> seen;
    std::thread other([&] {
        // Each task captures its own copy of i, so seen records the order in which the posts ran.
        // Run can only reach 1000 entries if posts from this thread wake a waiting loop.
        for (int i = 0; i < 1000; ++i) loop.Post([&seen, i] { seen.push_back(i); });
    });
    loop.Run([&] { return seen.size() < 1000; });
    other.join();
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i);

    std::atomic<bool> flag{false};
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        flag = true;
        // The flag is not a posted task, so without Wake the loop would not check its predicate
        // again and Run would not return.
        loop.Wake();
    });
    loop.Run([&] { return !flag.load(); });  // returns only because of the wake-up
    waker.join();
}

class FrontEnd : public ::testing::Test {
protected:
    EventLoop loop_;
    std::vector<std::string> messages_;
    // fe_ is declared after loop_ and messages_, so both exist before it is built. Its callback
    // stores every text the front end would show, so tests can check the messages.
    HeadlessFrontEnd fe_{loop_, [this](const std::string& t) { messages_.push_back(t); }};
};

TEST_F(FrontEnd, EventsFromTheRunsThreadKeepTheirOrder) {
    std::thread run([&] {
        fe_.RunStateChanged(TRunState::Running);
        const TPatchRecord piano{0, "Piano", std::nullopt}, pad{2, "Pad", std::nullopt};
        fe_.LineAdded("0=Piano", &piano);
        fe_.LineAdded("", nullptr);
        fe_.LineAdded("2=Pad", &pad);
        TRunResult result;
        result.reason = TRunEnd::Done;
        result.lines = {"0=Piano", "", "2=Pad"};
        result.clipboard = "0=Piano\r\n\r\n2=Pad\r\n";
        fe_.RunStateChanged(TRunState::Ended);
        fe_.RunEnded(result);
    });
    run.join();
    EXPECT_TRUE(fe_.Lines().empty());  // nothing happens off the loop thread
    EXPECT_FALSE(fe_.RunEnded());
    // RunPending runs the calls that the run thread queued, in the order they were made.
    loop_.RunPending();
    ASSERT_TRUE(fe_.RunEnded());
    EXPECT_TRUE(fe_.Copied());
    EXPECT_EQ(*fe_.Result()->clipboard, "0=Piano\r\n\r\n2=Pad\r\n");
    // Each line is followed by CRLF, the empty one too: "0=Piano", "", "2=Pad" becomes
    // "0=Piano\r\n\r\n2=Pad\r\n".
    EXPECT_EQ(fe_.ListText(), "0=Piano\r\n\r\n2=Pad\r\n");
    ASSERT_NE(fe_.LineOfPatch(2), nullptr);
    EXPECT_EQ(*fe_.LineOfPatch(2), "2=Pad");
    // No line was added with a record for patch 1, so the lookup finds nothing.
    EXPECT_EQ(fe_.LineOfPatch(1), nullptr);
    // A run that ends as Done shows no message.
    EXPECT_TRUE(messages_.empty());

    // The next run starts with an empty list.
    fe_.RunStateChanged(TRunState::Running);
    EXPECT_TRUE(fe_.Lines().empty());
    EXPECT_FALSE(fe_.RunEnded());
}

TEST_F(FrontEnd, OnlyARunThatTimedOutCountsAsTimeOut) {
    fe_.RunError("List index out of bounds (9)");
    EXPECT_EQ(fe_.ErrorsReported(), 1);
    TRunResult failed;
    failed.reason = TRunEnd::MidiError;
    // A MidiError end with no clipboard text counts neither as a time-out nor as a copy.
    fe_.RunEnded(failed);
    EXPECT_FALSE(fe_.TimedOut());
    EXPECT_FALSE(fe_.Copied());

    TRunResult timedOut;
    timedOut.reason = TRunEnd::TimedOut;
    timedOut.notice = "Time Out - no Midi received";
    fe_.RunStateChanged(TRunState::Running);
    // The time-out's notice is shown after the earlier error text. With no clipboard text in the
    // result, Copied stays false.
    fe_.RunEnded(timedOut);
    EXPECT_TRUE(fe_.TimedOut());
    EXPECT_FALSE(fe_.Copied());
    EXPECT_EQ(messages_, (std::vector<std::string>{"List index out of bounds (9)",
                                                   "Time Out - no Midi received"}));
}

}  // namespace
