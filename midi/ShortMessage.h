// SPDX-License-Identifier: GPL-3.0-or-later
// Short MIDI messages as bytes on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of a short message by its status byte; 0 for a byte that starts no
// short message (a data byte, or the SysEx bytes F0 and F7).
size_t ShortMessageLength(uint8_t status);

// The complete messages that a receiver on a MIDI cable takes from `bytes`:
// each one a status byte followed by all of its data bytes.  Another status
// byte cuts a message short, except a real-time byte (F8 to FF), which is a
// message of its own in between.  A message cut short, or one whose data
// bytes run past `size`, is dropped, as an instrument drops it.  So "C0 80"
// (a Program Change with a data byte of 128) holds no complete message, and
// "C0 F6" holds only the Tune Request.
//
// A MIDI system that carries events rather than bytes (the ALSA sequencer)
// can only be given these complete messages.
template <class F>
void ForEachCompleteMessage(const uint8_t* bytes, size_t size, F&& f) {
    uint8_t message[3];
    size_t length = 0;  // of the message being collected; 0: none
    size_t have = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        if (b >= 0xF8) {
            f(&bytes[i], size_t{1});
            continue;
        }
        if (b >= 0x80) {
            length = ShortMessageLength(b);
            have = 0;
            if (length == 0) continue;
        } else if (length == 0) {
            continue;  // a data byte without a status
        }
        message[have++] = b;
        if (have == length) {
            f(static_cast<const uint8_t*>(message), length);
            length = 0;
        }
    }
}
