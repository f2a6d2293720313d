// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/PortsChanged.h"

#include <mutex>

namespace {
std::mutex listenerMutex;
std::function<void()> portsChangedListener;
}  // namespace

void SetPortsChangedListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> g(listenerMutex);
    portsChangedListener = std::move(listener);
}

// The listener runs while listenerMutex is held, so SetPortsChangedListener waits for a running
// call to end. A listener that set a listener itself would deadlock.
void NotifyPortsChanged() {
    std::lock_guard<std::mutex> g(listenerMutex);
    if (portsChangedListener) portsChangedListener();
}
