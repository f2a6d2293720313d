// SPDX-License-Identifier: GPL-3.0-or-later
// A port service's open outputs and the calls that send through them: short
// messages, and long messages through prepared headers.  Written here once
// for every backend, as CycleInputService is for inputs.  A backend opens a
// port on its MIDI system (its OutOpen), enters it with AddOutput, and says
// how bytes leave through it and how it closes (an OpenOutput).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "midi/PortService.h"

// One open output of a backend.  Any thread may send through it; the
// service's calls send one message at a time, under sendMutex.
class OpenOutput {
public:
    virtual ~OpenOutput() = default;

    // The longest message the port passes on.
    virtual size_t MaxMessageBytes() const = 0;
    // kMidiOk while the port can send; else what a send gets now (the MIDI
    // system has gone).
    virtual MidiResultCode Ready() { return kMidiOk; }
    // Passes `n` bytes (1 to MaxMessageBytes()) on to the MIDI system: a
    // short message's bytes (shortMessage) or one long message.  Under
    // sendMutex, never once the port is closed.
    virtual MidiResultCode Send(const uint8_t* bytes, size_t n, bool shortMessage) = 0;
    // Closes the port on the MIDI system.  Under sendMutex, once, after any
    // send in progress.
    virtual void Close() = 0;

    std::mutex sendMutex;
    bool closed = false;  // under sendMutex
};

class SendOutputService : public virtual PortService {
public:
    MidiResultCode OutShortMsg(MidiHandle handle, uint32_t message) final;
    MidiResultCode OutClose(MidiHandle handle) final;
    MidiResultCode OutPrepareHeader(MidiHandle handle, MidiHdr* header) final;
    MidiResultCode OutLongMsg(MidiHandle handle, MidiHdr* header) final;
    MidiResultCode OutUnprepareHeader(MidiHandle handle, MidiHdr* header) final;

protected:
    using OutputCall = std::function<MidiResultCode(OpenOutput&)>;

    // Enters a port that the backend has opened under `handle` (a number no
    // other open device of the service has).  Without memory for it the port
    // is closed and kMidiNoMemory returned.
    MidiResultCode AddOutput(std::shared_ptr<OpenOutput> port, MidiHandle handle);
    // Takes every open output out of the table, for a backend's destructor.
    std::vector<std::shared_ptr<OpenOutput>> TakeOutputs();
    // Closes `port` now, after any send in progress (once).
    static void CloseNow(OpenOutput& port);
    // OutClose's step once the port is out of the table: CloseNow, unless a
    // backend closes it otherwise (later, on a thread of its own).
    virtual void CloseOutput(std::shared_ptr<OpenOutput> port);
    // Runs `call` on the port of `handle` (kMidiInvalidHandle when there is
    // none).  `operation` names the service call, for a service that can be
    // told to fail one (tests).
    virtual MidiResultCode OnOutput(const char* operation, MidiHandle handle,
                                    const OutputCall& call);

private:
    std::shared_ptr<OpenOutput> FindOutput(MidiHandle handle);

    std::mutex outputsMutex_;  // outputs_
    std::map<MidiHandle, std::shared_ptr<OpenOutput>> outputs_;
};
