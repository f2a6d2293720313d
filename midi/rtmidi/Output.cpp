// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/rtmidi/Output.h"

#include <algorithm>

#include "midi/ShortMessage.h"

MidiResultCode OutDevice::Checked(MidiResultCode rc) {
    if (watch && (watch->Gone() || (rc != kMidiOk && watch->CheckAfterFailure())))
        return watch->Code();
    return rc;
}

size_t OutDevice::MaxMessageBytes() const {
    return std::min(kMaxMessageBytes, ::MaxMessageBytes(system));
}

MidiResultCode OutDevice::Ready() {
    return watch && watch->Gone() ? watch->Code() : kMidiOk;
}

MidiResultCode OutDevice::Send(const uint8_t* bytes, size_t n, bool shortMessage) {
    if (!shortMessage || system != MidiSystem::kAlsa)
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

void OutDevice::Close() {
    Guarded(trap, [&] { rt.reset(); });
}
