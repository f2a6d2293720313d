// SPDX-License-Identifier: GPL-3.0-or-later
// A service without devices, for a machine with no MIDI system: every list is
// empty and every call fails with a code that has a text.
#pragma once

#include "midi/PortService.h"

// MidiSystemService falls back to this when ChooseMidiBackend() gives no backend or the backend's
// open() returns null.
class NoDeviceService final : public PortService {
public:
    // "none" is the SystemName that PortService reserves for no MIDI system.
    std::string SystemName() override { return "none"; }
    uint32_t InGetNumDevs() override { return 0; }
    // Every device number is out of range here, so the calls that address a device answer
    // kMidiBadDevice.
    MidiResultCode InGetDevCaps(uint32_t, std::string&) override { return kMidiBadDevice; }
    MidiResultCode InOpen(MidiHandle*, uint32_t, MidiInCallback, uintptr_t) override {
        return kMidiBadDevice;
    }
    // No open ever hands out a handle, so every call that takes one answers kMidiInvalidHandle.
    MidiResultCode InPrepareHeader(MidiHandle, MidiHdr*) override { return kMidiInvalidHandle; }
    MidiResultCode InAddBuffer(MidiHandle, MidiHdr*) override { return kMidiInvalidHandle; }
    MidiResultCode InStart(MidiHandle) override { return kMidiInvalidHandle; }
    MidiResultCode InStop(MidiHandle) override { return kMidiInvalidHandle; }
    MidiResultCode InReset(MidiHandle) override { return kMidiInvalidHandle; }
    MidiResultCode InUnprepareHeader(MidiHandle, MidiHdr*) override { return kMidiInvalidHandle; }
    MidiResultCode InClose(MidiHandle) override { return kMidiInvalidHandle; }
    MidiResultCode GetErrorText(MidiResultCode code, std::string& text) override {
        // Gives the same texts as the real services. For an unknown code it returns
        // kMidiInvalidParam and leaves text as it was.
        return StandardMidiErrorText(code, text) ? kMidiOk : kMidiInvalidParam;
    }
    uint32_t OutGetNumDevs() override { return 0; }
    MidiResultCode OutGetDevCaps(uint32_t, std::string&) override { return kMidiBadDevice; }
    MidiResultCode OutOpen(MidiHandle*, uint32_t) override { return kMidiBadDevice; }
    MidiResultCode OutShortMsg(MidiHandle, uint32_t) override { return kMidiInvalidHandle; }
    MidiResultCode OutClose(MidiHandle) override { return kMidiInvalidHandle; }
    MidiResultCode OutPrepareHeader(MidiHandle, MidiHdr*) override { return kMidiInvalidHandle; }
    MidiResultCode OutLongMsg(MidiHandle, MidiHdr*) override { return kMidiInvalidHandle; }
    MidiResultCode OutUnprepareHeader(MidiHandle, MidiHdr*) override { return kMidiInvalidHandle; }
};
