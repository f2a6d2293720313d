// SPDX-License-Identifier: GPL-3.0-or-later
// An in-process port service: pairs of virtual devices (an input and an output
// of the same name), each wired to a virtual instrument.  Same buffer cycle
// and threading as the real service: one dispatcher thread per open input.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "midi/CycleInputService.h"
#include "midi/SendOutputService.h"
#include "midi/loopback/LoopbackInstrument.h"

class LoopbackService : public CycleInputService, public SendOutputService {
public:
    LoopbackService();
    ~LoopbackService() override;

    // Adds input and output device `name` (same index in both lists).  What is
    // sent to the output reaches the instrument; what it sends arrives at the
    // input.  instrument may be null (a port with nothing behind it).
    int AddDevicePair(const std::string& name, std::shared_ptr<LoopbackInstrument> instrument);
    // Delivers a message to input device `device` as if it had arrived.
    void Inject(int device, std::vector<uint8_t> message);
    // Makes service calls fail with `code` from now on (0 clears).  For tests.
    void FailNext(const std::string& operation, MidiResultCode code);

    std::string SystemName() override { return "loopback"; }
    uint32_t InGetNumDevs() override;
    MidiResultCode InGetDevCaps(uint32_t device, std::string& name) override;
    MidiResultCode InOpen(MidiHandle* handle, uint32_t device, MidiInCallback callback,
                          uintptr_t instance) override;
    MidiResultCode InClose(MidiHandle handle) override;
    MidiResultCode GetErrorText(MidiResultCode code, std::string& text) override;
    uint32_t OutGetNumDevs() override;
    MidiResultCode OutGetDevCaps(uint32_t device, std::string& name) override;
    MidiResultCode OutOpen(MidiHandle* handle, uint32_t device) override;

private:
    std::shared_ptr<InputCycle> FindCycle(MidiHandle handle) override;
    MidiResultCode OnCycle(const char* operation, MidiHandle handle,
                           const CycleCall& call) override;
    MidiResultCode OnOutput(const char* operation, MidiHandle handle,
                            const OutputCall& call) override;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};
