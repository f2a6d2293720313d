// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT and SIGTERM during a harvest.  The first SIGINT (Ctrl-C) asks the
// run to cancel, as the window's Cancel button does; SIGTERM or a second
// SIGINT asks it to end at once.  Either way the command still writes the
// names gathered so far.
//
// The signals are never delivered asynchronously: RunSignals blocks them in
// the constructing thread, so every thread started afterwards (the MIDI
// system's, the instrument's) inherits the block, and a thread of its own
// takes them from a signalfd.  That thread may therefore do what a signal
// handler may not: end the run's pauses at once, wake the event loop.
// Construct it before any other thread starts.
#pragma once

#include <signal.h>

#include <functional>
#include <memory>

class EventLoop;

// SIGINT and SIGTERM: the signals that stop a command.
sigset_t StopSignalSet();

class RunSignals {
public:
    RunSignals();
    ~RunSignals();  // stops the thread, restores the signal mask
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;

    // While the returned object lives, each signal wakes `loop`, and a
    // signal that asks to end at once also calls endNow (on the signals'
    // thread; it must not wait for the loop thread).  Signals taken before
    // are acted on at once.  Afterwards signals are only counted: let it go
    // before the loop and what endNow uses go away.
    class Listening {
    public:
        explicit Listening(RunSignals& signals) : signals_(signals) {}
        ~Listening() { signals_.StopListening(); }
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;

    private:
        RunSignals& signals_;
    };
    [[nodiscard]] Listening Listen(const EventLoop& loop, std::function<void()> endNow);

    // Any thread: the run was asked to cancel (a first Ctrl-C) ...
    bool CancelAsked() const;
    // ... or to end at once (SIGTERM, or a second Ctrl-C).
    bool EndAsked() const;
    // Any thread: how many signals were taken so far, listening or not (a
    // signal after the run's end stops what the command still waits for).
    int Taken() const;

private:
    void StopListening();

    struct State;
    std::unique_ptr<State> state_;
};
