// SPDX-License-Identifier: GPL-3.0-or-later
// The port service on RtMidi 5, on one MIDI system (ALSA sequencer or JACK).  Enumeration,
// input, output and the watch on the MIDI system live in files of their own
// beside this one; this file keeps the table of open devices and maps the
// service's operations onto them.
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/CycleInputService.h"
#include "midi/HeaderFlags.h"
#include "midi/InputCycle.h"
#include "midi/rtmidi/Calls.h"
#include "midi/rtmidi/Enumeration.h"
#include "midi/rtmidi/Input.h"
#include "midi/rtmidi/Output.h"
#include "midi/rtmidi/RtMidiService.h"
#include "midi/rtmidi/Service.h"
#include "midi/rtmidi/SystemWatch.h"

namespace {

class RtMidiService final : public CycleInputService {
public:
    explicit RtMidiService(MidiSystem system) : system_(system) {}
    ~RtMidiService() override;

    std::string SystemName() override { return ::SystemName(system_); }

    uint32_t InGetNumDevs() override { return static_cast<uint32_t>(Enumerate(true).size()); }
    MidiResultCode InGetDevCaps(uint32_t device, std::string& name) override {
        return DeviceName(true, device, name);
    }
    MidiResultCode InOpen(MidiHandle* handle, uint32_t device, MidiInCallback callback,
                          uintptr_t instance) override;
    MidiResultCode InClose(MidiHandle handle) override;
    MidiResultCode GetErrorText(MidiResultCode code, std::string& text) override {
        return StandardMidiErrorText(code, text) ? kMidiOk : kMidiInvalidParam;
    }
    uint32_t OutGetNumDevs() override { return static_cast<uint32_t>(Enumerate(false).size()); }
    MidiResultCode OutGetDevCaps(uint32_t device, std::string& name) override {
        return DeviceName(false, device, name);
    }
    MidiResultCode OutOpen(MidiHandle* handle, uint32_t device) override;
    MidiResultCode OutShortMsg(MidiHandle handle, uint32_t message) override;
    MidiResultCode OutClose(MidiHandle handle) override;
    MidiResultCode OutPrepareHeader(MidiHandle handle, MidiHdr* header) override;
    MidiResultCode OutLongMsg(MidiHandle handle, MidiHdr* header) override;
    MidiResultCode OutUnprepareHeader(MidiHandle handle, MidiHdr* header) override;

private:
    std::vector<std::string> Enumerate(bool input);
    MidiResultCode DeviceName(bool input, uint32_t device, std::string& name);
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
    std::shared_ptr<OutDevice> FindOut(MidiHandle handle);
    MidiHandle NewHandle() { return reinterpret_cast<MidiHandle>(nextHandle_++); }

    std::mutex enumerateMutex_;  // one enumeration at a time
    const MidiSystem system_;
    std::mutex mutex_;           // everything below
    std::shared_ptr<SystemWatch> watch_;  // made at the first open
    std::vector<std::string> inNames_;
    std::vector<std::string> outNames_;
    bool inListed_ = false;
    bool outListed_ = false;
    uintptr_t nextHandle_ = 0x1000;
    std::map<MidiHandle, OpenInput> ins_;
    std::map<MidiHandle, std::shared_ptr<OutDevice>> outs_;
    // The latest open of each input device, while it may still run a callback.
    std::map<uint32_t, std::weak_ptr<InputCycle>> lastIn_;
    RetiredCycles retired_;
    // Outputs of a MIDI system that has gone, closed on threads of their own.
    std::vector<std::thread> lateClosers_;
};

RtMidiService::~RtMidiService() {
    std::vector<OpenInput> ins;
    std::vector<std::shared_ptr<OutDevice>> outs;
    std::vector<std::thread> closers;
    {
        std::lock_guard<std::mutex> g(mutex_);
        closers.swap(lateClosers_);
        for (auto& [h, in] : ins_) ins.push_back(in);
        for (auto& [h, d] : outs_) outs.push_back(d);
        ins_.clear();
        outs_.clear();
    }
    for (auto& t : closers) t.join();
    for (auto& d : outs) d->Close();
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

std::vector<std::string> RtMidiService::Enumerate(bool input) {
    // Listing makes a client of the MIDI system (tens of milliseconds under
    // JACK): done outside mutex_, so sends and callbacks never wait for it.
    // (Which system to use is chosen above this service: midi/Backends.h.)
    std::lock_guard<std::mutex> one(enumerateMutex_);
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
    std::lock_guard<std::mutex> g(mutex_);
    (input ? inNames_ : outNames_) = names;
    (input ? inListed_ : outListed_) = true;
    return names;
}

MidiResultCode RtMidiService::DeviceName(bool input, uint32_t device, std::string& name) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        const bool listed = input ? inListed_ : outListed_;
        if (listed) {
            const auto& names = input ? inNames_ : outNames_;
            if (device >= names.size()) return kMidiBadDevice;
            name = names[device];
            return kMidiOk;
        }
    }
    const std::vector<std::string> names = Enumerate(input);
    if (device >= names.size()) return kMidiBadDevice;
    name = names[device];
    return kMidiOk;
}

MidiResultCode RtMidiService::SystemForOpen(uint32_t device, bool input, MidiSystem& system,
                                            std::shared_ptr<SystemWatch>& watch) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        const bool listed = input ? inListed_ : outListed_;
        const auto& names = input ? inNames_ : outNames_;
        if (!listed || device >= names.size()) return kMidiBadDevice;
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
    {
        std::lock_guard<std::mutex> g(mutex_);
        const auto& names = input ? inNames_ : outNames_;
        if (device >= names.size()) return kMidiBadDevice;
        name = names[device];
        for (uint32_t i = 0; i < device; ++i)
            if (names[i] == name) ++rank;
    }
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

std::shared_ptr<OutDevice> RtMidiService::FindOut(MidiHandle handle) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = outs_.find(handle);
    return it == outs_.end() ? nullptr : it->second;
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
    if (const uint64_t lost = d.ring.UnreportedLoss())
        std::fprintf(stderr,
                     "%s: %llu bytes of MIDI input were lost before the port closed: "
                     "they arrived faster than they were taken\n",
                     program_invocation_short_name, static_cast<unsigned long long>(lost));
    if (const uint64_t size = d.ring.TakeTooLarge())
        std::fprintf(stderr,
                     "%s: a SysEx message of %llu bytes was dropped: it is larger than the %zu "
                     "bytes that the program takes in one message\n",
                     program_invocation_short_name, static_cast<unsigned long long>(size),
                     kMaxInputMessage);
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
    try {
        std::lock_guard<std::mutex> g(mutex_);
        *handle = NewHandle();
        outs_[*handle] = d;
    } catch (...) {
        return kMidiNoMemory;
    }
    return kMidiOk;
}

MidiResultCode RtMidiService::OutShortMsg(MidiHandle handle, uint32_t message) {
    auto d = FindOut(handle);
    if (!d) return kMidiInvalidHandle;
    return d->SendShort(message);
}

MidiResultCode RtMidiService::OutClose(MidiHandle handle) {
    std::shared_ptr<OutDevice> d;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = outs_.find(handle);
        if (it == outs_.end()) return kMidiInvalidHandle;
        d = it->second;
        outs_.erase(it);
    }
    if (d->watch && d->watch->Gone()) {
        // RtMidi waits up to a second for JACK's process cycle to take what
        // was sent, and a stopped server runs no cycle: the port is closed
        // on a thread of its own, so the caller (a window closing) is not
        // held up.
        try {
            std::lock_guard<std::mutex> g(mutex_);
            lateClosers_.emplace_back([d] { d->Close(); });
            return kMidiOk;
        } catch (...) {
            // No thread to spare: closed here.
        }
    }
    // Waits for a send in progress on another thread; RtMidi passes on what
    // was sent before it closes the port.
    d->Close();
    return kMidiOk;
}

MidiResultCode RtMidiService::OutPrepareHeader(MidiHandle handle, MidiHdr* header) {
    auto d = FindOut(handle);
    if (!d) return kMidiInvalidHandle;
    if (!header || (!header->lpData && header->dwBufferLength > 0)) return kMidiInvalidParam;
    std::lock_guard<std::mutex> g(d->sendMutex);
    ChangeFlags(header, kMhdrPrepared, 0);
    return kMidiOk;
}

MidiResultCode RtMidiService::OutLongMsg(MidiHandle handle, MidiHdr* header) {
    auto d = FindOut(handle);
    if (!d) return kMidiInvalidHandle;
    if (!header) return kMidiInvalidParam;
    return d->SendLong(header);
}

MidiResultCode RtMidiService::OutUnprepareHeader(MidiHandle handle, MidiHdr* header) {
    auto d = FindOut(handle);
    if (!d) return kMidiInvalidHandle;
    if (!header) return kMidiInvalidParam;
    std::lock_guard<std::mutex> g(d->sendMutex);
    ChangeFlags(header, 0, kMhdrPrepared);
    return kMidiOk;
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
