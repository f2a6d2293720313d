// SPDX-License-Identifier: GPL-3.0-or-later
// The port service on RtMidi 5, on one MIDI system (ALSA sequencer or JACK).  Enumeration,
// input, output and the watch on the MIDI system live in files of their own
// beside this one; this file keeps the table of open devices and maps the
// service's operations onto them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/CycleInputService.h"
#include "midi/InputCycle.h"
#include "midi/ListedDevices.h"
#include "midi/rtmidi/Calls.h"
#include "midi/rtmidi/Enumeration.h"
#include "midi/rtmidi/Input.h"
#include "midi/rtmidi/Output.h"
#include "midi/SendOutputService.h"
#include "midi/rtmidi/RtMidiService.h"
#include "midi/rtmidi/Service.h"
#include "midi/rtmidi/SystemWatch.h"

namespace {

class RtMidiService final : public CycleInputService,
                                public SendOutputService,
                                public ListingService {
public:
    explicit RtMidiService(MidiSystem system) : system_(system) {}
    ~RtMidiService() override;

    std::string SystemName() override { return ::SystemName(system_); }
    MidiResultCode SystemGone() override {
        std::lock_guard<std::mutex> g(mutex_);
        return watch_ && watch_->Gone() ? watch_->Code() : kMidiOk;
    }

    MidiResultCode InOpen(MidiHandle* handle, uint32_t device, MidiInCallback callback,
                          uintptr_t instance) override;
    MidiResultCode InClose(MidiHandle handle) override;
    MidiResultCode GetErrorText(MidiResultCode code, std::string& text) override {
        return StandardMidiErrorText(code, text) ? kMidiOk : kMidiInvalidParam;
    }
    MidiResultCode OutOpen(MidiHandle* handle, uint32_t device) override;

private:
    std::vector<std::string> ListNames(bool input) override;
    // The system to open a device on, with its watch; a gone system's code.
    MidiResultCode SystemForOpen(uint32_t device, bool input, MidiSystem& system,
                                 std::shared_ptr<SystemWatch>& watch);
    // RtMidi's index of listed device `device`, resolved now.
    MidiResultCode Resolve(bool input, uint32_t device, MidiSystem system, RtMidi& rt,
                           ErrorTrap& trap, unsigned& index);
    struct OpenInput {
        std::shared_ptr<InDevice> device;
        std::shared_ptr<InputCycle> cycle;
    };
    std::shared_ptr<InputCycle> FindCycle(MidiHandle handle) override;
    void CloseOutput(std::shared_ptr<OpenOutput> port) override;
    MidiHandle NewHandle() { return reinterpret_cast<MidiHandle>(nextHandle_++); }

    const MidiSystem system_;
    std::mutex mutex_;           // everything below
    std::shared_ptr<SystemWatch> watch_;  // made at the first open
    std::atomic<uintptr_t> nextHandle_{0x1000};
    std::map<MidiHandle, OpenInput> ins_;
    // The latest open of each input device, while it may still run a callback.
    std::map<uint32_t, std::weak_ptr<InputCycle>> lastIn_;
    RetiredCycles retired_;
    // Outputs of a MIDI system that has gone, closed on threads of their own.
    std::vector<std::thread> lateClosers_;
};

RtMidiService::~RtMidiService() {
    std::vector<OpenInput> ins;
    std::vector<std::thread> closers;
    {
        std::lock_guard<std::mutex> g(mutex_);
        closers.swap(lateClosers_);
        for (auto& [h, in] : ins_) ins.push_back(in);
        ins_.clear();
    }
    for (auto& t : closers) t.join();
    for (auto& port : TakeOutputs()) CloseNow(*port);
    for (auto& in : ins) {
        in.cycle->End();
        if (in.device->watch) in.device->watch->Unsubscribe(&in.cycle->Wake());
        Guarded(in.device->trap, [&] { in.device->rt.reset(); });
    }
    // A dispatcher still inside a handler gets a moment to come out; one that
    // does not is left to end with the process (it holds its cycle).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (auto& in : ins) in.cycle->JoinWithin(deadline);
    retired_.JoinWithin(deadline);
}

std::vector<std::string> RtMidiService::ListNames(bool input) {
    // Listing makes a client of the MIDI system (tens of milliseconds under
    // JACK): done outside mutex_, so sends and callbacks never wait for it.
    // (Which system to use is chosen above this service: midi/Backends.h.)
    const MidiSystem system = system_;
    std::vector<std::string> names;
    {
        ErrorTrap trap;
        std::vector<std::pair<std::string, unsigned>> ports;
        if (input) {
            std::unique_ptr<RtMidiIn> rt;
            if (MakeRt(system, OwnClientName("list"), trap, rt) == kMidiOk)
                ListPorts(system, *rt, trap, ports);
        } else {
            std::unique_ptr<RtMidiOut> rt;
            if (MakeRt(system, OwnClientName("list"), trap, rt) == kMidiOk)
                ListPorts(system, *rt, trap, ports);
        }
        for (auto& p : ports) names.push_back(p.first);
    }
    return names;
}

MidiResultCode RtMidiService::SystemForOpen(uint32_t device, bool input, MidiSystem& system,
                                            std::shared_ptr<SystemWatch>& watch) {
    std::string name;
    if (const MidiResultCode rc = Listed().Name(input, device, name)) return rc;
    {
        std::lock_guard<std::mutex> g(mutex_);
        system = system_;
        watch = watch_;
    }
    if (system == MidiSystem::kNone) return kMidiNoSystem;
    if (watch && !watch->Gone()) return kMidiOk;
    // The first open, or the first after the system went away: a new watch.
    // A server that has come back is used again; one that has not fails here.
    auto fresh = std::make_shared<SystemWatch>(system);
    if (fresh->Gone()) return fresh->Code();
    std::lock_guard<std::mutex> g(mutex_);
    if (!watch_ || watch_->Gone()) watch_ = fresh;
    watch = watch_;
    return kMidiOk;
}

MidiResultCode RtMidiService::Resolve(bool input, uint32_t device, MidiSystem system, RtMidi& rt,
                                      ErrorTrap& trap, unsigned& index) {
    std::string name;
    size_t rank = 0;  // which of the equally named ports
    if (const MidiResultCode rc = Listed().Name(input, device, name, &rank)) return rc;
    std::vector<std::pair<std::string, unsigned>> ports;
    if (const MidiResultCode rc = ListPorts(system, rt, trap, ports)) return rc;
    for (const auto& p : ports) {
        if (p.first != name) continue;
        if (rank-- == 0) {
            index = p.second;
            return kMidiOk;
        }
    }
    return kMidiBadDevice;  // the port has gone away since the list was made
}

std::shared_ptr<InputCycle> RtMidiService::FindCycle(MidiHandle handle) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = ins_.find(handle);
    return it == ins_.end() ? nullptr : it->second.cycle;
}

MidiResultCode RtMidiService::InOpen(MidiHandle* handle, uint32_t device, MidiInCallback callback,
                                     uintptr_t instance) {
    if (!handle || !callback) return kMidiInvalidParam;
    *handle = nullptr;
    retired_.Reap();
    MidiSystem system = MidiSystem::kNone;
    std::shared_ptr<SystemWatch> watch;
    if (const MidiResultCode rc = SystemForOpen(device, true, system, watch)) return rc;

    OpenInput in;
    try {
        in.device = std::make_shared<InDevice>();  // the ring is allocated here, once
        std::lock_guard<std::mutex> g(mutex_);
        in.cycle = std::make_shared<InputCycle>(NewHandle(), callback, instance, in.device,
                                                lastIn_[device].lock());
    } catch (...) {
        return kMidiNoMemory;
    }
    InDevice& d = *in.device;
    d.cycle = in.cycle.get();
    d.watch = watch;
    if (const MidiResultCode rc = MakeRt(system, OwnClientName("in"), d.trap, d.rt)) return rc;
    unsigned index = 0;
    if (const MidiResultCode rc = Resolve(true, device, system, *d.rt, d.trap, index)) return rc;
    const MidiResultCode rc = Guarded(d.trap, [&] {
        d.rt->ignoreTypes(false, false, false);  // SysEx, clock and sensing all pass
        d.rt->setCallback(&OnRtMidiInput, &d);
        d.rt->openPort(index, "in");
    });
    if (rc != kMidiOk) return watch->CheckAfterFailure() ? watch->Code() : rc;
    if (!d.rt->isPortOpen()) return kMidiSystemRefused;
    try {
        InputCycle::Run(in.cycle);
        std::lock_guard<std::mutex> g(mutex_);
        lastIn_[device] = in.cycle;
        ins_[in.cycle->Handle()] = in;
    } catch (...) {
        Guarded(d.trap, [&] { d.rt.reset(); });
        in.cycle->End();
        in.cycle->Join();
        return kMidiNoMemory;
    }
    watch->Subscribe(&in.cycle->Wake());
    *handle = in.cycle->Handle();
    return kMidiOk;
}

MidiResultCode RtMidiService::InClose(MidiHandle handle) {
    OpenInput in;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = ins_.find(handle);
        if (it == ins_.end()) return kMidiInvalidHandle;
        in = it->second;
    }
    bool dispatcherIdle = false;
    if (const MidiResultCode rc = in.cycle->Close(dispatcherIdle)) return rc;
    {
        std::lock_guard<std::mutex> g(mutex_);
        ins_.erase(handle);
    }
    InDevice& d = *in.device;
    if (d.watch) d.watch->Unsubscribe(&in.cycle->Wake());
    // Closes the port and the client; RtMidi calls OnRtMidiInput no more.
    Guarded(d.trap, [&] { d.rt.reset(); });
    d.TellUnreportedLoss();
    // A dispatcher inside a handler may be waiting for a lock that our
    // caller holds: waiting for it here could never end.  It leaves the loop
    // when the handler returns and is joined later.
    if (dispatcherIdle)
        in.cycle->Join();
    else
        retired_.Keep(in.cycle);
    return kMidiOk;
}

MidiResultCode RtMidiService::OutOpen(MidiHandle* handle, uint32_t device) {
    if (!handle) return kMidiInvalidParam;
    *handle = nullptr;
    MidiSystem system = MidiSystem::kNone;
    std::shared_ptr<SystemWatch> watch;
    if (const MidiResultCode rc = SystemForOpen(device, false, system, watch)) return rc;
    auto d = std::make_shared<OutDevice>();
    d->system = system;
    d->watch = watch;
    if (const MidiResultCode rc = MakeRt(system, OwnClientName("out"), d->trap, d->rt)) return rc;
    unsigned index = 0;
    if (const MidiResultCode rc = Resolve(false, device, system, *d->rt, d->trap, index)) return rc;
    if (const MidiResultCode rc = Guarded(d->trap, [&] { d->rt->openPort(index, "out"); }))
        return watch->CheckAfterFailure() ? watch->Code() : rc;
    if (!d->rt->isPortOpen()) return kMidiSystemRefused;
    const MidiHandle opened = NewHandle();
    if (const MidiResultCode rc = AddOutput(d, opened)) return rc;
    *handle = opened;
    return kMidiOk;
}

void RtMidiService::CloseOutput(std::shared_ptr<OpenOutput> port) {
    const auto& d = static_cast<const OutDevice&>(*port);
    if (d.watch && d.watch->Gone()) {
        // RtMidi waits up to a second for JACK's process cycle to take what
        // was sent, and a stopped server runs no cycle: the port is closed
        // on a thread of its own, so the caller (a window closing) is not
        // held up.
        try {
            std::lock_guard<std::mutex> g(mutex_);
            lateClosers_.emplace_back([port] { CloseNow(*port); });
            return;
        } catch (...) {
            // No thread to spare: closed here.
        }
    }
    // After a send in progress on another thread.
    CloseNow(*port);
}

}  // namespace

// ---- ThreadSanitizer -------------------------------------------------------------

#if defined(__SANITIZE_THREAD__)
// RtMidi's JACK output queue is one of libjack's lock-free ring buffers, which
// synchronise through memory barriers that ThreadSanitizer cannot see in the
// uninstrumented library: its copies into and out of the ring are no races.
// Every program with this service gets the suppression (tests, the CLI).
extern "C" const char* __tsan_default_suppressions() {
    return "race:jack_ringbuffer_\n"
           "race:libjack.so.0\n";
}
#endif

std::shared_ptr<PortService> MakeRtMidiService(MidiSystem system) {
    return std::make_shared<RtMidiService>(system);
}
