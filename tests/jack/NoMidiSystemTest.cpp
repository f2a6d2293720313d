// SPDX-License-Identifier: GPL-3.0-or-later
// The RtMidi service on a machine without a MIDI system: the suite runs with
// JACK chosen (PATCHSCRIBE_MIDI_SYSTEM=jack) and a JACK server name that no
// server uses, so neither ALSA nor JACK is there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "midi/Backends.h"
#include "midi/Midi.h"
#include "midi/rtmidi/RtMidiService.h"
#include "midi/rtmidi/RtMidiVirtualPorts.h"
#include "tests/jack/ChildProcess.h"

namespace {

// Gives the standard text for a code, so a test can compare it with an exception's message. The
// result of StandardMidiErrorText is ignored.
std::string ErrorText(MidiResultCode code) {
    std::string text;
    StandardMidiErrorText(code, text);
    return text;
}

// Detection says "none" both with JACK chosen and no server to reach, and with "none" set
// outright. The last line sets "jack" again so the later tests in this process run under the
// suite's setting.
TEST(NoMidiSystem, NoSystemIsDetected) {
    EXPECT_EQ(DetectMidiSystem(), "none");
    setenv("PATCHSCRIBE_MIDI_SYSTEM", "none", 1);
    EXPECT_EQ(DetectMidiSystem(), "none");
    setenv("PATCHSCRIBE_MIDI_SYSTEM", "jack", 1);
}

// Both backends are listed, ALSA first. Since neither is reachable, the chooser returns null, yet
// MakeMidiSystemService still returns a service, and that service names itself "none".
TEST(NoMidiSystem, BackendsAreTriedInOrderAndTheRealServiceSaysNone) {
    std::vector<std::string> names;
    for (const MidiBackend& b : MidiBackends()) names.push_back(b.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alsa", "jack"}));
    EXPECT_EQ(ChooseMidiBackend(), nullptr);
    EXPECT_EQ(MakeMidiSystemService()->SystemName(), "none");
}

TEST(NoMidiSystem, ListsAreEmptyAndOpeningRaisesTheBoundsError) {
    // Freeing first makes the device lists be built again against no MIDI system, rather than
    // reused from an earlier test.
    FreeMidiDevices();
    EXPECT_EQ(MidiInput().Devices.Count(), 0);
    EXPECT_EQ(MidiOutput().Devices.Count(), 0);
    // With empty lists, 0 is as far out of bounds as -1. The message carries the index exactly as
    // passed.
    for (int index : {0, -1}) {
        try {
            MidiInput().Open(index);
            ADD_FAILURE() << "Open(" << index << ") did not raise";
        } catch (const EMidiError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "TMidiInput: Device index out of bounds! (" + std::to_string(index) + ")");
        }
        try {
            MidiOutput().Open(index);
            ADD_FAILURE() << "Open(" << index << ") did not raise";
        } catch (const EMidiError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "TMidiOutput: Device index out of bounds! (" + std::to_string(index) + ")");
        }
    }
    FreeMidiDevices();
}

// Every call on the "none" service fails, even InAddBuffer with a non-null handle. Each failure
// code must have a non-empty text of at most 127 characters.
TEST(NoMidiSystem, ServiceCallsFailWithCodesThatHaveTexts) {
    std::shared_ptr<PortService> service = MakeMidiSystemService();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->InGetNumDevs(), 0u);
    EXPECT_EQ(service->OutGetNumDevs(), 0u);
    std::string name;
    MidiHandle handle = nullptr;
    MidiHdr header{};
    auto callback = [](MidiHandle, uint32_t, uintptr_t, uintptr_t, uintptr_t) {};
    const std::vector<MidiResultCode> codes = {
        service->InGetDevCaps(0, name),
        service->OutGetDevCaps(0, name),
        service->InOpen(&handle, 0, callback, 0),
        service->OutOpen(&handle, 0),
        service->InPrepareHeader(nullptr, &header),
        service->InAddBuffer(reinterpret_cast<MidiHandle>(0x1234), &header),
        service->InStart(nullptr),
        service->InStop(nullptr),
        service->InReset(nullptr),
        service->InUnprepareHeader(nullptr, &header),
        service->InClose(nullptr),
        service->OutShortMsg(nullptr, 0x90),
        service->OutPrepareHeader(nullptr, &header),
        service->OutLongMsg(nullptr, &header),
        service->OutUnprepareHeader(nullptr, &header),
        service->OutClose(nullptr),
    };
    // Neither failed open writes a handle.
    EXPECT_EQ(handle, nullptr);
    for (MidiResultCode code : codes) {
        EXPECT_NE(code, kMidiOk);
        std::string text;
        EXPECT_EQ(service->GetErrorText(code, text), kMidiOk) << "code " << code;
        EXPECT_FALSE(text.empty());
        EXPECT_LE(text.size(), 127u);
    }
    std::string text;
    // A code the service does not know gets no text.
    EXPECT_NE(service->GetErrorText(0xBAD, text), kMidiOk);
}

TEST(NoMidiSystem, VirtualPortsCannotBeOpened) {
    try {
        // The constructor throws std::runtime_error whose message is the standard text of
        // kMidiNoSystem.
        RtMidiVirtualPorts ports("PS Nowhere", nullptr);
        ADD_FAILURE() << "virtual ports opened without a MIDI system";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), ErrorText(kMidiNoSystem));
    }
}

TEST(NoMidiSystem, CliPortsAndSynthExitWithTheStatusOfNoMidiSystem) {
    int status = -1;
    // RunCli returns what the program printed, which here is nothing; both commands exit with
    // status 4.
    EXPECT_EQ(RunCli({"ports"}, status), "");
    EXPECT_EQ(status, 4);
    EXPECT_EQ(RunCli({"synth", "--port-name", "PS Nowhere"}, status), "");
    EXPECT_EQ(status, 4);
    // An unknown model gives status 2 even with no MIDI system present, so the model error is the
    // one reported.
    RunCli({"synth", "--model", "no such model at all"}, status);
    EXPECT_EQ(status, 2);
}

struct StripCase {
    const char* listed;
    const char* stripped;
};

TEST(NoMidiSystem, AlsaPortNumbersAreStripped) {
    // Only a trailing " digits:digits" is cut, space included. For example, "Synth 130:12" becomes
    // "Synth". Nothing is cut when either side of the colon is missing or there is no space before
    // the numbers, as in "Port 14:", "Port :0", "Port14:0" and "14:0".
    const StripCase cases[] = {
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"UM-ONE:UM-ONE MIDI 1 24:0", "UM-ONE:UM-ONE MIDI 1"},
        {"Patchscribe Synth In:midi 128:0", "Patchscribe Synth In:midi"},
        {"Synth 130:12", "Synth"},
        {"a2j:Midi Through [14] (capture): Midi Through Port-0",
         "a2j:Midi Through [14] (capture): Midi Through Port-0"},
        {"Patchscribe Synth In:midi", "Patchscribe Synth In:midi"},
        {"Port 14:", "Port 14:"},
        {"Port :0", "Port :0"},
        {"Port14:0", "Port14:0"},
        {"14:0", "14:0"},
        {"", ""},
    };
    for (const StripCase& c : cases)
        EXPECT_EQ(StripAlsaPortNumbers(c.listed), c.stripped) << c.listed;
}

}  // namespace
