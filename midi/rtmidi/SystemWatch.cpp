// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/rtmidi/SystemWatch.h"

#include <jack/jack.h>

#include <algorithm>

#include "midi/WakeEvent.h"

SystemWatch::SystemWatch(MidiSystem system) : system_(system) {
    if (system_ != MidiSystem::kJack) return;
    client_ = OpenJackClient(OwnClientName("watch"), JackNoStartServer, nullptr);
    if (client_ == nullptr) {
        gone_ = true;
        return;
    }
    jack_on_info_shutdown(
        client_,
        [](jack_status_t code, const char* reason, void* self) {
            OnJackShutdown(static_cast<int>(code), reason, self);
        },
        this);
    // Not activated: libjack tells every client of the server's shutdown,
    // and an inactive one takes no part in the process cycle (a server in
    // synchronous mode would wait for it, should this process be killed).
}

SystemWatch::~SystemWatch() {
    // After the server stopped, a later client open has freed this client.
    if (client_ != nullptr && (!Gone() || JackClientOpens() == opensWhenGone_.load()))
        jack_client_close(client_);
}

void SystemWatch::OnJackShutdown(int, const char*, void* self) {
    static_cast<SystemWatch*>(self)->MarkGone();
}

void SystemWatch::MarkGone() {
    uint64_t unset = kNoOpensYet;
    opensWhenGone_.compare_exchange_strong(unset, JackClientOpens());
    gone_.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> g(mutex_);
    for (WakeEvent* wake : wakes_) wake->Signal();
}

bool SystemWatch::CheckAfterFailure() {
    if (Gone()) return true;
    const bool there = system_ == MidiSystem::kAlsa   ? AlsaSequencerOpens()
                       : system_ == MidiSystem::kJack ? JackServerRuns()
                                                      : true;
    if (!there) MarkGone();
    return Gone();
}

void SystemWatch::Subscribe(WakeEvent* wake) {
    std::lock_guard<std::mutex> g(mutex_);
    wakes_.push_back(wake);
    if (Gone()) wake->Signal();
}

void SystemWatch::Unsubscribe(WakeEvent* wake) {
    std::lock_guard<std::mutex> g(mutex_);
    wakes_.erase(std::remove(wakes_.begin(), wakes_.end(), wake), wakes_.end());
}
