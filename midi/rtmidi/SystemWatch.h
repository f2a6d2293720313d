// SPDX-License-Identifier: GPL-3.0-or-later
// Notices when the MIDI system goes away.  Under JACK the watch is a client
// of its own, which libjack tells when the server shuts down; the ALSA
// sequencer is looked for again when a call fails.  Once gone, the system
// stays gone for the watch: the service's calls that need it fail with the
// code that names it, and every subscribed dispatcher is woken to report it.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "midi/PortService.h"
#include "midi/rtmidi/Enumeration.h"

class WakeEvent;
struct _jack_client;

class SystemWatch {
public:
    // Under JACK, connects the watch client; a server that cannot be reached
    // counts as gone.
    explicit SystemWatch(MidiSystem system);
    ~SystemWatch();
    SystemWatch(const SystemWatch&) = delete;
    SystemWatch& operator=(const SystemWatch&) = delete;

    MidiSystem System() const { return system_; }
    bool Gone() const { return gone_.load(std::memory_order_acquire); }
    // The code naming the system that has gone.
    MidiResultCode Code() const { return GoneCode(system_); }
    // After a failing call: looks whether the system is still there, and
    // marks it gone when it is not.  Returns Gone().
    bool CheckAfterFailure();

    // Wake-ups signalled when the system goes (the open inputs' dispatchers).
    void Subscribe(WakeEvent* wake);
    void Unsubscribe(WakeEvent* wake);

private:
    static void OnJackShutdown(int code, const char* reason, void* self);
    void MarkGone();

    MidiSystem system_;
    _jack_client* client_ = nullptr;
    std::atomic<bool> gone_{false};
    // The count of JACK client opens when the stop was learnt (see OpenJackClient).
    static constexpr uint64_t kNoOpensYet = ~uint64_t{0};
    std::atomic<uint64_t> opensWhenGone_{kNoOpensYet};
    std::mutex mutex_;  // wakes_
    std::vector<WakeEvent*> wakes_;
};
