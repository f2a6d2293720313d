// SPDX-License-Identifier: GPL-3.0-or-later
// A thread meant to run beside the one that starts it, from its first
// instruction.  Linux starts a new thread on its maker's processor; while the
// maker keeps busy there (the GUI thread building the window), the new thread
// may wait for it, with another processor idle, for the milliseconds the
// scheduler takes to move it (3 ms measured on a 2-processor machine, the
// whole of the window's start-up).  So the thread is started on one of the
// other processors the process may use, and may use all of them again once it
// runs.  With a single processor, or where the system cannot place threads,
// it starts as any thread.
#pragma once

#include <functional>

#include <pthread.h>
#include <sched.h>

class TThreadBeside {
public:
    // Starts work; std::system_error when no thread can be made.  work must
    // not throw.
    explicit TThreadBeside(std::function<void()> work);
    // Waits for work to end.
    ~TThreadBeside();
    TThreadBeside(const TThreadBeside&) = delete;
    TThreadBeside& operator=(const TThreadBeside&) = delete;

private:
    static void* Body(void* self);

    std::function<void()> work_;
    pthread_t thread_{};
#if defined(__linux__)
    cpu_set_t makersProcessors_{};  // given back to the thread once it runs
    bool placed_ = false;           // started away from its maker's processor
#endif
};
