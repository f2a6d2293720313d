// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/rtmidi/SystemWatch.h"

#include <jack/jack.h>

#include <algorithm>

#include "midi/WakeEvent.h"

SystemWatch::SystemWatch(MidiSystem system) : system_(system) {
    if (system_ != MidiSystem::kJack) return;
    jack_status_t status{};
    client_ = jack_client_open(OwnClientName("watch").c_str(), JackNoStartServer, &status);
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
    if (client_ != nullptr) jack_client_close(client_);
}

void SystemWatch::OnJackShutdown(int, const char*, void* self) {
    static_cast<SystemWatch*>(self)->MarkGone();
}

void SystemWatch::MarkGone() {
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
