// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/MidiFramer.h"

void MidiFramer::CutShort() {
    if (inSysEx_) {
        dropped_ += sysex_.size();
        sysex_.clear();
        // A long message cut short gives its memory back.
        if (sysex_.capacity() > 65536) sysex_.shrink_to_fit();
        inSysEx_ = false;
    }
    if (have_ > 0) {
        dropped_ += have_;
        have_ = 0;
    }
}

void MidiFramer::Reset() {
    CutShort();
    running_ = 0;
}
