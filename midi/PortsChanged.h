// SPDX-License-Identifier: GPL-3.0-or-later
// A word from the MIDI system that its ports changed (a port registered or
// gone).  A backend that hears of it says so here; whoever follows the ports
// (a port watch) listens here, and so never names a backend.
#pragma once

#include <functional>

// The one listener (null: none).  It is called on the MIDI system's thread:
// it must return quickly and not call back into the MIDI layer.
void SetPortsChangedListener(std::function<void()> listener);

// Called by a backend when its system's ports changed.
void NotifyPortsChanged();
