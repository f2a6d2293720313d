// SPDX-License-Identifier: GPL-3.0-or-later
// A harvest wired to a virtual instrument over the loopback service: one port
// pair, the run's subscription on the reply router, both ports open.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/DumpModel.h"
#include "catalogue/IntConv.h"
#include "catalogue/ModelApply.h"
#include "catalogue/Synth.h"
#include "harvest/Run.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Midi.h"
#include "midi/ReplyRouter.h"
#include "midi/loopback/LoopbackService.h"
#include "tests/harvest/TestFrontEnd.h"

using Message = std::vector<uint8_t>;

// "Name 000" ... one name per program.
inline std::vector<std::string> NumberedNames(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "Name %03d", i);
        names.emplace_back(buf);
    }
    return names;
}

// The name as the default model cuts it: blank-padded to 12.
inline std::string Padded(const std::string& name, size_t size = 12) {
    std::string s = name.substr(0, size);
    s.resize(size, ' ');
    return s;
}

// The names of NumberedNames(n) as the default model cuts them.
inline std::vector<std::string> PaddedNames(int n) {
    std::vector<std::string> names = NumberedNames(n);
    for (std::string& name : names) name = Padded(name);
    return names;
}

// The default model without pauses, over numOfNames patches.
inline TSynth FastModel(const std::string& numOfNames = "128") {
    TSynth m = DefaultSynth();
    m.SleepTime = 0;
    m.NumOfNames = numOfNames;
    return m;
}

inline std::vector<uint8_t> HexBytes(const std::string& text) {
    TMemoryStream s;
    StrToSysExStream(text, s);
    return s.Bytes();
}

// The instrument that answers the way model describes.
inline InstrumentModel InstrumentFor(const TSynth& model, std::vector<std::string> names) {
    InstrumentModel im;
    im.request = HexBytes(model.RequestBytes);
    im.nameStartPos = model.NameStartPos;
    im.nameSize = model.NameSize;
    im.catPos = model.CatPos;
    im.numSysexBlocks = model.NumSysexBlocks;
    im.nameSyxBlk = model.NameSyxBlk;
    im.names = std::move(names);
    return im;
}

// The instrument that sends the bank as a dump model describes it, its
// blocks framed by the model's ReplyPrefix (F0 7D without one).
inline InstrumentModel DumpInstrument(const TSynth& model, std::vector<std::string> names) {
    InstrumentModel im = InstrumentFor(model, std::move(names));
    im.dump = DumpLayoutOf(model);
    im.dumpHeader = HexBytes(model.ReplyPrefix.empty() ? "F0 7D" : model.ReplyPrefix);
    return im;
}

// Polls (generously) until pred holds: for state outside the front end.
inline bool Eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// How a harvest over ports ended, and the errors it reported.
struct PortHarvest {
    TRunResult result;
    std::vector<std::string> errors;
};

// Harvests model (Sonar option off) over the MIDI layer's ports in and out,
// the run fed by the input set's SysEx handler: for rigs that own the ports
// (tests/midi/ServiceRig.h).  stopRig ends the rig's use of the layer once
// the run has ended (or after a generous wait).
inline PortHarvest HarvestOverPorts(const TSynth& model, int in, int out,
                                    const std::function<void()>& stopRig) {
    TestFrontEnd fe;
    fe.sonar = false;
    auto run = std::make_unique<TRun>();
    run->Subscribe(&fe);
    TRun* r = run.get();
    MidiInput().OnSysExData = [r](int32_t, TMemoryStream& s) {
        r->OfferBlock(s.Memory(), s.Size());
    };
    MidiInput().OnMidiInput = [](int32_t, uint8_t, uint8_t, uint8_t) {};
    MidiInput().Open(in);
    MidiOutput().Open(out);
    TRunSetup setup;
    setup.model = model;
    setup.channelIndex = StrToIntDef(model.Channel, 1) - 1;
    setup.outDevice = out;
    setup.options = fe.Options();
    run->Start(setup);
    fe.WaitForEnd();
    run->EndForShutdown();
    stopRig();
    run.reset();
    const std::vector<TRunResult> ended = fe.Ended();
    return PortHarvest{ended.empty() ? TRunResult{} : ended.front(), fe.Errors()};
}

class RunRig {
public:
    RunRig(const TSynth& model, const InstrumentModel& instrument) {
        state.current = model;
        state.channelIndex = StrToIntDef(model.Channel, 1) - 1;
        service = std::make_shared<LoopbackService>();
        synth = std::make_shared<VirtualInstrument>(instrument);
        service->AddDevicePair("Virtual Synth", synth);
        SetPortService(service);
        run = std::make_unique<TRun>();
        run->Subscribe(&fe);
        router = std::make_unique<TReplyRouter>();
        TRun* r = run.get();
        router->Subscribe([r](const uint8_t* d, size_t n) { return r->OfferBlock(d, n); },
                          [r](const std::string& m) { r->MidiFailed(m); });
        MidiInput().Open(0);
        MidiOutput().Open(0);
    }

    ~RunRig() { Shutdown(); }

    // The lines hold the names alone (Sonar and Number options off).
    void NamesOnly() {
        fe.sonar = false;
        fe.number = false;
    }

    // What the window's request button does: cancels a run in progress,
    // else starts one with the model and the recorder's options.
    bool Click() {
        if (run->InProgress()) {
            run->Cancel();
            return true;
        }
        return run->Start(Setup());
    }
    TRunSetup Setup() const {
        TRunSetup setup;
        setup.model = state.current;
        setup.channelIndex = state.channelIndex;
        setup.categoryNames = state.categoryNames;
        setup.outDevice = 0;
        setup.options = fe.Options();
        return setup;
    }

    // What the window's destroy step does: end the run, close both ports,
    // then let the run go.
    void Shutdown() {
        if (!run) return;
        run->EndForShutdown();
        MidiOutput().Close(0);
        MidiInput().Close(0);
        router.reset();
        run.reset();
        FreeMidiDevices();
        SetPortService(nullptr);
    }

    // Messages the instrument received whose status is in the range given.
    std::vector<Message> ReceivedWithStatus(uint8_t high) const {
        std::vector<Message> out;
        for (const Message& m : synth->Received()) {
            if (!m.empty() && (m[0] & 0xF0) == high) out.push_back(m);
        }
        return out;
    }
    std::vector<int> ProgramChanges() const {
        std::vector<int> out;
        for (const Message& m : ReceivedWithStatus(0xC0)) out.push_back(m.size() > 1 ? m[1] : -1);
        return out;
    }
    bool WaitForRequests(int n) {
        return Eventually([&] { return synth->RequestsSeen() >= n; });
    }
    // Delivers a message to the input port as the instrument would.
    void Inject(const Message& m) { service->Inject(0, m); }

    TModelState state;
    TestFrontEnd fe;
    std::shared_ptr<LoopbackService> service;
    std::shared_ptr<VirtualInstrument> synth;
    std::unique_ptr<TRun> run;
    std::unique_ptr<TReplyRouter> router;
};
