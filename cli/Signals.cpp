// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "cli/EventLoop.h"

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

struct RunSignals::State {
    sigset_t previousMask{};
    int signalFd = -1;
    int stopRead = -1;
    int stopWrite = -1;
    std::thread thread;
    // Count of SIGINTs. CancelAsked is true from the first one on; EndAsked is true from the
    // second.
    std::atomic<int> interrupts{0};
    std::atomic<bool> terminated{false};
    // Every signal read, whether listening or not.
    std::atomic<int> taken{0};

    std::mutex mutex;  // guards the two below
    const EventLoop* loop = nullptr;
    std::function<void()> endNow;

    bool EndAsked() const { return terminated.load() || interrupts.load() >= 2; }

    // Under mutex.
    void Act() {
        // endNow runs only once an end is asked. The loop is woken on every signal, so a first
        // Ctrl-C lets it notice CancelAsked.
        if (EndAsked() && endNow) endNow();
        if (loop) loop->Wake();
    }

    void Take() {
        // The thread waits on the signalfd and on the stop pipe; the destructor's byte on the pipe
        // ends it.
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {stopRead, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) {
                // An interrupted poll is retried; any other poll failure ends the thread.
                if (errno == EINTR) continue;
                return;
            }
            // The stop request is checked before any signal is read. Signals still pending at
            // shutdown are left for the destructor to drain.
            if (fds[1].revents != 0) return;
            signalfd_siginfo info{};
            // A short or failed read is ignored; the thread goes back to waiting.
            if (read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
            if (info.ssi_signo == SIGTERM) terminated = true;
            if (info.ssi_signo == SIGINT) interrupts.fetch_add(1);
            taken.fetch_add(1);
            // The counters are updated first and then Act runs under the lock. So a signal taken
            // before Listen is counted, and Listen's own Act sees it.
            std::lock_guard<std::mutex> held(mutex);
            Act();
        }
    }
};

RunSignals::RunSignals() : state_(std::make_unique<State>()) {
    State& s = *state_;
    const sigset_t set = StopSignalSet();
    // The signals must be blocked before the signalfd exists. Otherwise their default action would
    // end the process. The previous mask is saved so it can be restored later.
    pthread_sigmask(SIG_BLOCK, &set, &s.previousMask);
    int stop[2];
    s.signalFd = signalfd(-1, &set, SFD_CLOEXEC);
    if (s.signalFd < 0 || pipe2(stop, O_CLOEXEC) != 0) {
        const std::string reason = std::strerror(errno);
        if (s.signalFd >= 0) close(s.signalFd);
        // On failure, the fd is closed and the mask restored before throwing. No thread has
        // started yet.
        pthread_sigmask(SIG_SETMASK, &s.previousMask, nullptr);
        throw std::runtime_error("cannot take SIGINT and SIGTERM: " + reason);
    }
    s.stopRead = stop[0];
    s.stopWrite = stop[1];
    // The thread holds a reference into the heap-held State, which stays in place until the
    // destructor has joined the thread.
    s.thread = std::thread([&s] { s.Take(); });
}

RunSignals::~RunSignals() {
    State& s = *state_;
    // Listening stops first, so the loop or endNow is not touched while the thread is shut down.
    StopListening();
    const char byte = 0;
    // One byte makes the pipe readable and ends poll; an interrupted write is retried.
    while (write(s.stopWrite, &byte, 1) < 0 && errno == EINTR) {
    }
    s.thread.join();
    // Signals that came after the thread's last read: the command is done,
    // and restoring the mask must not let them end the process now.
    const int flags = fcntl(s.signalFd, F_GETFL);
    // Non-blocking, so the drain stops once no signal is pending instead of waiting for one.
    if (flags >= 0 && fcntl(s.signalFd, F_SETFL, flags | O_NONBLOCK) == 0) {
        signalfd_siginfo info{};
        while (read(s.signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
    }
    close(s.signalFd);
    close(s.stopRead);
    close(s.stopWrite);
    // The mask is restored last, after the drain, so a drained signal cannot fire its default
    // action.
    pthread_sigmask(SIG_SETMASK, &s.previousMask, nullptr);
}

RunSignals::Listening RunSignals::Listen(const EventLoop& loop, std::function<void()> endNow) {
    std::lock_guard<std::mutex> held(state_->mutex);
    state_->loop = &loop;
    state_->endNow = std::move(endNow);
    // Acts at once on signals taken before listening began.
    state_->Act();
    return Listening(*this);
}

void RunSignals::StopListening() {
    std::lock_guard<std::mutex> held(state_->mutex);
    state_->loop = nullptr;
    state_->endNow = nullptr;
}

bool RunSignals::CancelAsked() const {
    return state_->interrupts.load() >= 1;
}

bool RunSignals::EndAsked() const {
    return state_->EndAsked();
}

int RunSignals::Taken() const {
    return state_->taken.load();
}
