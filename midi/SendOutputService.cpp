// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/SendOutputService.h"

#include "midi/HeaderFlags.h"
#include "midi/ShortMessage.h"

// The map assignment can throw, for instance on allocation failure; the backend has already opened
// the port, so it is closed here rather than left open. A handle already in the table has its
// entry replaced.
MidiResultCode SendOutputService::AddOutput(std::shared_ptr<OpenOutput> port, MidiHandle handle) {
    try {
        std::lock_guard<std::mutex> g(outputsMutex_);
        outputs_[handle] = port;
    } catch (...) {
        CloseNow(*port);
        return kMidiNoMemory;
    }
    return kMidiOk;
}

// The ports are handed back still open; closing them is left to the caller.
std::vector<std::shared_ptr<OpenOutput>> SendOutputService::TakeOutputs() {
    std::vector<std::shared_ptr<OpenOutput>> all;
    std::lock_guard<std::mutex> g(outputsMutex_);
    for (auto& [handle, port] : outputs_) all.push_back(port);
    outputs_.clear();
    return all;
}

std::shared_ptr<OpenOutput> SendOutputService::FindOutput(MidiHandle handle) {
    std::lock_guard<std::mutex> g(outputsMutex_);
    auto it = outputs_.find(handle);
    // The returned shared_ptr keeps the port alive after the lock is released, even if OutClose
    // erases its entry meanwhile.
    return it == outputs_.end() ? nullptr : it->second;
}

void SendOutputService::CloseNow(OpenOutput& port) {
    std::lock_guard<std::mutex> g(port.sendMutex);
    // The flag makes Close run once, whichever of AddOutput, OutClose or a backend gets here
    // first. It is set before Close, so a sender that next takes sendMutex sees it.
    if (port.closed) return;
    port.closed = true;
    port.Close();
}

void SendOutputService::CloseOutput(std::shared_ptr<OpenOutput> port) {
    CloseNow(*port);
}

MidiResultCode SendOutputService::OnOutput(const char*, MidiHandle handle, const OutputCall& call) {
    std::shared_ptr<OpenOutput> port = FindOutput(handle);
    return port ? call(*port) : kMidiInvalidHandle;
}

MidiResultCode SendOutputService::OutShortMsg(MidiHandle handle, uint32_t message) {
    return OnOutput("OutShortMsg", handle, [message](OpenOutput& o) -> MidiResultCode {
        // The low byte is the status byte. For example, message 0x00403C90 gives the bytes 90 3C
        // 40, a Note On, so n is 3; for 0x000005C0 n is 2 and the third byte is not sent.
        const uint8_t bytes[3] = {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                                  static_cast<uint8_t>(message >> 16)};
        const size_t n = ShortMessageLength(bytes[0]);
        if (n == 0) return kMidiInvalidParam;
        std::lock_guard<std::mutex> g(o.sendMutex);
        // FindOutput may have returned a port that was closed since then, so the flag is checked
        // again under sendMutex.
        if (o.closed) return kMidiInvalidHandle;
        if (const MidiResultCode rc = o.Ready()) return rc;
        return o.Send(bytes, n, true);
    });
}

MidiResultCode SendOutputService::OutClose(MidiHandle handle) {
    // The port OnOutput found is not used. The table is searched again under outputsMutex_, so
    // that of two concurrent OutClose calls only one erases and closes the port.
    return OnOutput("OutClose", handle, [this, handle](OpenOutput&) -> MidiResultCode {
        std::shared_ptr<OpenOutput> port;
        {
            std::lock_guard<std::mutex> g(outputsMutex_);
            auto it = outputs_.find(handle);
            if (it == outputs_.end()) return kMidiInvalidHandle;  // closed meanwhile
            port = std::move(it->second);
            outputs_.erase(it);
        }
        // This runs outside outputsMutex_, so a close that waits for a send in progress does not
        // block lookups of other handles.
        CloseOutput(std::move(port));
        return kMidiOk;
    });
}

MidiResultCode SendOutputService::OutPrepareHeader(MidiHandle handle, MidiHdr* header) {
    return OnOutput("OutPrepareHeader", handle, [header](OpenOutput& o) -> MidiResultCode {
        if (!header || (!header->lpData && header->dwBufferLength > 0)) return kMidiInvalidParam;
        std::lock_guard<std::mutex> g(o.sendMutex);
        // This only sets the flag: preparing twice succeeds, and a closed port is not checked.
        ChangeFlags(header, kMhdrPrepared, 0);
        return kMidiOk;
    });
}

MidiResultCode SendOutputService::OutLongMsg(MidiHandle handle, MidiHdr* header) {
    return OnOutput("OutLongMsg", handle, [header](OpenOutput& o) -> MidiResultCode {
        if (!header) return kMidiInvalidParam;
        std::lock_guard<std::mutex> g(o.sendMutex);
        if (o.closed) return kMidiInvalidHandle;
        if (!(Flags(header) & kMhdrPrepared)) return kMidiUnprepared;
        const size_t n = header->dwBufferLength;
        if (n > 0 && !header->lpData) return kMidiInvalidParam;
        if (n > o.MaxMessageBytes()) return kMidiTooLong;
        if (const MidiResultCode rc = o.Ready()) return rc;
        // A message of 0 bytes is accepted and sends nothing.
        ChangeFlags(header, 0, kMhdrDone);
        const MidiResultCode rc = n > 0 ? o.Send(header->lpData, n, false) : kMidiOk;
        ChangeFlags(header, kMhdrDone, 0);  // the bytes are with the MIDI system now
        return rc;
    });
}

MidiResultCode SendOutputService::OutUnprepareHeader(MidiHandle handle, MidiHdr* header) {
    return OnOutput("OutUnprepareHeader", handle, [header](OpenOutput& o) -> MidiResultCode {
        if (!header) return kMidiInvalidParam;
        std::lock_guard<std::mutex> g(o.sendMutex);
        // Clears the flag whether or not kMhdrDone is set.
        ChangeFlags(header, 0, kMhdrPrepared);
        return kMidiOk;
    });
}
