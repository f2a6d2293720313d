// SPDX-License-Identifier: GPL-3.0-or-later
// Wakes a dispatcher thread.  Signal never blocks and allocates nothing (an
// eventfd write), so a real-time thread may call it (RtMidi's input callback,
// JACK's process cycle); Wait blocks until a Signal since the last Wait.
#pragma once

class WakeEvent {
public:
    WakeEvent();  // throws std::system_error when no eventfd can be made
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void Signal() noexcept;
    void Wait() noexcept;

private:
    int fd_ = -1;
};
