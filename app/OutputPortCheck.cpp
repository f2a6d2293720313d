// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/OutputPortCheck.h"

#include <string>

#include "midi/Midi.h"

void RequireOutputPort(int32_t index) {
    try {
        // GetHandle is called only for its index check; its error is thrown again with its own
        // text first and the advice on a new line.
        MidiOutput().GetHandle(index);
    } catch (const EMidiError& e) {
        throw EMidiError(std::string(e.what()) +
                         "\nNo MIDI output port is chosen: choose one under \"Midi Output "
                         "Devices:\" on the \"Midi I/O\" page, then try again.");
    }
}
