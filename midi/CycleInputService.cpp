// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/CycleInputService.h"

// Looks up the handle's cycle and runs the call on it. An unknown handle gives kMidiInvalidHandle
// without running the call. The local shared_ptr keeps the cycle alive until the call returns.
MidiResultCode CycleInputService::OnCycle(const char*, MidiHandle handle, const CycleCall& call) {
    std::shared_ptr<InputCycle> cycle = FindCycle(handle);
    return cycle ? call(*cycle) : kMidiInvalidHandle;
}

// The result is whatever the cycle's PrepareHeader returns; the service adds only the handle
// check.
MidiResultCode CycleInputService::InPrepareHeader(MidiHandle handle, MidiHdr* header) {
    return OnCycle("InPrepareHeader", handle,
                   [header](InputCycle& c) { return c.PrepareHeader(header); });
}

MidiResultCode CycleInputService::InAddBuffer(MidiHandle handle, MidiHdr* header) {
    return OnCycle("InAddBuffer", handle, [header](InputCycle& c) { return c.AddBuffer(header); });
}

// Start, Stop and Reset have no result of their own: once the handle is found, these return
// kMidiOk.
MidiResultCode CycleInputService::InStart(MidiHandle handle) {
    return OnCycle("InStart", handle, [](InputCycle& c) {
        c.Start();
        return kMidiOk;
    });
}

MidiResultCode CycleInputService::InStop(MidiHandle handle) {
    return OnCycle("InStop", handle, [](InputCycle& c) {
        c.Stop();
        return kMidiOk;
    });
}

MidiResultCode CycleInputService::InReset(MidiHandle handle) {
    return OnCycle("InReset", handle, [](InputCycle& c) {
        c.Reset();
        return kMidiOk;
    });
}

// Like InPrepareHeader, this passes the cycle's own result through.
MidiResultCode CycleInputService::InUnprepareHeader(MidiHandle handle, MidiHdr* header) {
    return OnCycle("InUnprepareHeader", handle,
                   [header](InputCycle& c) { return c.UnprepareHeader(header); });
}
