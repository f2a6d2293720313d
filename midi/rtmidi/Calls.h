// SPDX-License-Identifier: GPL-3.0-or-later
// Calls into RtMidi objects, with whatever RtMidi reports or throws turned
// into a result code of the port service.
#pragma once

#include <RtMidi.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "midi/PortService.h"
#include "midi/rtmidi/Enumeration.h"

// Collects what RtMidi reports through its error callback while one of our
// calls runs (with a callback set, RtMidi reports instead of throwing).
// Reports from RtMidi's own threads (the ALSA input thread) come at any time:
// they go to stderr, since no call is there to return them.
class ErrorTrap {
public:
    static void Callback(RtMidiError::Type type, const std::string& text, void* user);

    void Begin();
    // The code for what was reported since Begin (0: nothing).
    MidiResultCode End();
    void Record(RtMidiError::Type type, const std::string& text);
    static MidiResultCode CodeOf(RtMidiError::Type type);

private:
    std::mutex mutex_;
    std::thread::id owner_;
    MidiResultCode worst_ = kMidiOk;
};

// Runs f (calls into one RtMidi object) and turns whatever RtMidi reports or
// throws into a result code.  Nothing escapes.
template <class F>
MidiResultCode Guarded(ErrorTrap& trap, F&& f) {
    trap.Begin();
    MidiResultCode thrown = kMidiOk;
    try {
        f();
    } catch (const RtMidiError& e) {
        thrown = ErrorTrap::CodeOf(e.getType());
    } catch (const std::bad_alloc&) {
        thrown = kMidiNoMemory;
    } catch (...) {
        thrown = kMidiError;
    }
    const MidiResultCode reported = trap.End();
    return thrown != kMidiOk ? thrown : reported;
}

// A new RtMidi object (RtMidiIn or RtMidiOut) on `system`, with the trap as
// its error callback.
template <class T>
MidiResultCode MakeRt(MidiSystem system, const std::string& clientName, ErrorTrap& trap,
                      std::unique_ptr<T>& out) {
    try {
        auto rt = std::make_unique<T>(ApiOf(system), clientName);
        rt->setErrorCallback(&ErrorTrap::Callback, &trap);
        out = std::move(rt);
        return kMidiOk;
    } catch (const RtMidiError& e) {
        return ErrorTrap::CodeOf(e.getType());
    } catch (const std::bad_alloc&) {
        return kMidiNoMemory;
    } catch (...) {
        return kMidiError;
    }
}

// The listed names of the ports rt can connect to, with RtMidi's index of each.
MidiResultCode ListPorts(MidiSystem system, RtMidi& rt, ErrorTrap& trap,
                         std::vector<std::pair<std::string, unsigned>>& ports);

// The standard text of a code, or "MIDI error N." for an unknown one.
std::string ErrorText(MidiResultCode code);
