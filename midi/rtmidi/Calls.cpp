// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/rtmidi/Calls.h"

#include <cstdio>

// RtMidi hands back the `user` pointer given to setErrorCallback in MakeRt, which is the trap, so
// each RtMidi object's reports reach its own trap.
void ErrorTrap::Callback(RtMidiError::Type type, const std::string& text, void* user) {
    static_cast<ErrorTrap*>(user)->Record(type, text);
}

// Only reports made on the thread that called Begin count toward End's result; the code is reset
// so a report from an earlier call cannot leak into this one.
void ErrorTrap::Begin() {
    std::lock_guard<std::mutex> g(mutex_);
    owner_ = std::this_thread::get_id();
    worst_ = kMidiOk;
}

MidiResultCode ErrorTrap::End() {
    std::lock_guard<std::mutex> g(mutex_);
    owner_ = std::thread::id();
    return worst_;
}

void ErrorTrap::Record(RtMidiError::Type type, const std::string& text) {
    if (type == RtMidiError::DEBUG_WARNING) return;
    std::lock_guard<std::mutex> g(mutex_);
    // Reports from other threads, or from any thread outside Begin and End (owner_ is then the
    // empty id), have no call to return them to.
    if (owner_ != std::this_thread::get_id()) {
        std::fprintf(stderr, "patchscribe: MIDI system: %s\n", text.c_str());
        return;
    }
    // The first report wins: INVALID_DEVICE followed by MEMORY_ERROR ends as kMidiBadDevice.
    if (worst_ == kMidiOk) worst_ = CodeOf(type);
}

MidiResultCode ErrorTrap::CodeOf(RtMidiError::Type type) {
    switch (type) {
        case RtMidiError::NO_DEVICES_FOUND:
        case RtMidiError::INVALID_DEVICE:
            return kMidiBadDevice;
        case RtMidiError::MEMORY_ERROR:
            return kMidiNoMemory;
        case RtMidiError::INVALID_PARAMETER:
            return kMidiInvalidParam;
        default:
            return kMidiSystemRefused;
    }
}

MidiResultCode ListPorts(MidiSystem system, RtMidi& rt, ErrorTrap& trap,
                         std::vector<std::pair<std::string, unsigned>>& ports) {
    ports.clear();
    return Guarded(trap, [&] {
        const unsigned n = rt.getPortCount();
        for (unsigned i = 0; i < n; ++i) {
            const std::string name = rt.getPortName(i);
            // Each kept entry keeps RtMidi's own index, so skipping port 1 of three leaves entries
            // for 0 and 2.
            if (name.empty() || IsConnectionPortOfPatchscribe(name)) continue;
            ports.emplace_back(ListedName(system, name), i);
        }
    });
}

std::string ErrorText(MidiResultCode code) {
    std::string text;
    // If 77 had no standard text, this gives "MIDI error 77.".
    if (!StandardMidiErrorText(code, text)) text = "MIDI error " + std::to_string(code) + ".";
    return text;
}
