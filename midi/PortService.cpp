// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/PortService.h"

#include <mutex>

#include "midi/Backends.h"

// Each known code gets a fixed English text and returns true. Any other code returns false without
// touching text, which lets a caller tell that no text exists.
bool StandardMidiErrorText(MidiResultCode code, std::string& text) {
    switch (code) {
        case kMidiOk: text = "The operation completed successfully."; return true;
        case kMidiError: text = "The MIDI system reported an unspecified error."; return true;
        case kMidiBadDevice: text = "There is no MIDI device with that number."; return true;
        case kMidiNotEnabled: text = "The MIDI device is not enabled."; return true;
        case kMidiAllocated: text = "The MIDI device is already in use."; return true;
        case kMidiInvalidHandle: text = "The MIDI port is not open (invalid handle)."; return true;
        case kMidiNoDriver: text = "No MIDI driver is installed."; return true;
        case kMidiNoMemory: text = "Not enough memory for the MIDI operation."; return true;
        case kMidiInvalidFlag: text = "An invalid flag was passed to the MIDI system."; return true;
        case kMidiInvalidParam: text = "An invalid parameter was passed to the MIDI system."; return true;
        case kMidiUnprepared: text = "The MIDI buffer header has not been prepared."; return true;
        case kMidiStillPlaying: text = "The MIDI buffer is still in use."; return true;
        case kMidiNotReady: text = "The MIDI device is not ready."; return true;
        case kMidiSystemRefused: text = "The MIDI system refused the request."; return true;
        case kMidiTooLong:
            text = "The message is longer than the MIDI system can send (at most 16355 bytes "
                   "on ALSA, 16379 on JACK).";
            return true;
        case kMidiNoSystem: text = "No MIDI system (ALSA or JACK) is running."; return true;
        case kMidiJackGone:
            text = "The JACK server has stopped. Start it again, then choose the ports again.";
            return true;
        case kMidiAlsaGone:
            text = "The ALSA sequencer has gone away. Load it again (snd-seq), then choose the "
                   "ports again.";
            return true;
        case kMidiPortGone:
            text = "A MIDI port in use has gone away. Check the instrument and its connection, "
                   "then choose the ports again.";
            return true;
        default: return false;
    }
}

// Used in place of the kMidiPortGone text when the port's name is known; the wording after the
// name is the same.
std::string PortGoneText(const std::string& port) {
    return "The MIDI port '" + port +
           "' has gone away. Check the instrument and its connection, then choose the ports "
           "again.";
}

namespace {
// Guards currentService. SetPortService and CurrentPortServicePtr both take it, so a replacement
// and a first use never interleave.
std::mutex serviceMutex;
std::shared_ptr<PortService> currentService;
}  // namespace

// Replaces the shared service. A caller holding a pointer from CurrentPortServicePtr keeps the old
// object alive until it lets go.
void SetPortService(std::shared_ptr<PortService> service) {
    std::lock_guard<std::mutex> g(serviceMutex);
    currentService = std::move(service);
}

std::shared_ptr<PortService> CurrentPortServicePtr() {
    std::lock_guard<std::mutex> g(serviceMutex);
    // Built on first use under the lock, so two threads racing here get the same instance. Passing
    // null to SetPortService makes the next call build a fresh one.
    if (!currentService) {
        currentService = MakeMidiSystemService();
    }
    return currentService;
}

// Nothing here owns the referenced object, so the reference stays valid only while the service is
// not replaced through SetPortService.
PortService& CurrentPortService() { return *CurrentPortServicePtr(); }
