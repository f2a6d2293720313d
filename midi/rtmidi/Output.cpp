// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/rtmidi/Output.h"

#include "midi/HeaderFlags.h"
#include "midi/ShortMessage.h"

MidiResultCode OutDevice::Checked(MidiResultCode rc) {
    if (watch && (watch->Gone() || (rc != kMidiOk && watch->CheckAfterFailure())))
        return watch->Code();
    return rc;
}

MidiResultCode OutDevice::SendShort(uint32_t message) {
    const uint8_t bytes[3] = {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                              static_cast<uint8_t>(message >> 16)};
    const size_t n = ShortMessageLength(bytes[0]);
    if (n == 0) return kMidiInvalidParam;
    std::lock_guard<std::mutex> g(sendMutex);
    if (!rt) return kMidiInvalidHandle;
    if (watch && watch->Gone()) return watch->Code();
    if (system != MidiSystem::kAlsa)
        return Checked(Guarded(trap, [&] { rt->sendMessage(bytes, n); }));
    // The ALSA sequencer takes events, not bytes: what a cable would carry
    // as a message cut short by a status byte (the Program Change "C0 80"
    // after the 128th patch) it refuses as an incomplete message.  It gets
    // the complete messages, which is what an instrument on a cable acts on.
    return Checked(Guarded(trap, [&] {
        ForEachCompleteMessage(bytes, n, [&](const uint8_t* m, size_t size) {
            rt->sendMessage(m, size);
        });
    }));
}

MidiResultCode OutDevice::SendLong(MidiHdr* header) {
    std::lock_guard<std::mutex> g(sendMutex);
    if (!rt) return kMidiInvalidHandle;
    if (!(Flags(header) & kMhdrPrepared)) return kMidiUnprepared;
    const size_t n = header->dwBufferLength;
    if (n > kMaxMessageBytes || n > MaxMessageBytes(system)) return kMidiTooLong;
    if (watch && watch->Gone()) return watch->Code();
    ChangeFlags(header, 0, kMhdrDone);
    MidiResultCode rc = kMidiOk;
    if (n > 0) rc = Checked(Guarded(trap, [&] { rt->sendMessage(header->lpData, n); }));
    ChangeFlags(header, kMhdrDone, 0);  // the bytes are with the MIDI system now
    return rc;
}

void OutDevice::Close() {
    std::lock_guard<std::mutex> g(sendMutex);
    Guarded(trap, [&] { rt.reset(); });
}
