// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/ShortMessage.h"

// For example, 0xC5 (Program Change) gives 2, and 0xF8, a real-time byte, falls to the default
// case and gives 1.
size_t ShortMessageLength(uint8_t status) {
    if (status < 0x80) return 0;
    if (status < 0xC0) return 3;
    if (status < 0xE0) return 2;
    if (status < 0xF0) return 3;
    switch (status) {
        case 0xF1:
        case 0xF3:
            return 2;
        case 0xF2:
            return 3;
        case 0xF0:
        case 0xF7:
            return 0;
        default:
            return 1;
    }
}
