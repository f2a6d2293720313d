// SPDX-License-Identifier: GPL-3.0-or-later
// A port service whose open inputs each run a receive-buffer cycle
// (midi/InputCycle.h): the service's buffer calls on an input (prepare,
// add, start, stop, reset, unprepare) are the cycle's, written here once for
// every backend.  A backend says how a handle finds its cycle.
#pragma once

#include <functional>
#include <memory>

#include "midi/InputCycle.h"
#include "midi/PortService.h"

class CycleInputService : public virtual PortService {
public:
    MidiResultCode InPrepareHeader(MidiHandle handle, MidiHdr* header) final;
    MidiResultCode InAddBuffer(MidiHandle handle, MidiHdr* header) final;
    MidiResultCode InStart(MidiHandle handle) final;
    MidiResultCode InStop(MidiHandle handle) final;
    MidiResultCode InReset(MidiHandle handle) final;
    MidiResultCode InUnprepareHeader(MidiHandle handle, MidiHdr* header) final;

protected:
    using CycleCall = std::function<MidiResultCode(InputCycle&)>;
    // The cycle of the open input `handle`; null when there is none.
    virtual std::shared_ptr<InputCycle> FindCycle(MidiHandle handle) = 0;
    // Runs `call` on the cycle of `handle` (kMidiInvalidHandle when there is
    // none).  `operation` names the service call, for a service that can be
    // told to fail one (tests).
    virtual MidiResultCode OnCycle(const char* operation, MidiHandle handle,
                                   const CycleCall& call);
};
