// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI layer over one of the two port services, with a virtual
// instrument behind one input and one output, for suites that run the same
// tests on both:
//   loopback  the in-process service, the instrument wired to a device pair;
//   jack      the RtMidi service on the JACK server that the suite's fixture
//             runs, the instrument on virtual ports of its own.
// The service is wrapped in a HoldingService, which counts the handler calls
// running per device and can hold a thread at a call boundary, so that races
// between the callback thread and a closing thread are played out in a fixed
// order.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instrument/VirtualInstrument.h"
#include "midi/Backends.h"
#include "midi/Midi.h"
#include "midi/PortService.h"
#include "midi/loopback/LoopbackService.h"
#ifdef PATCHSCRIBE_HAVE_RTMIDI
#include "midi/rtmidi/RtMidiService.h"
#include "midi/rtmidi/RtMidiVirtualPorts.h"
#include "tests/midi/PortedInstrument.h"
#endif

using Bytes = std::vector<uint8_t>;

class HoldingService : public PortService {
public:
    explicit HoldingService(std::shared_ptr<PortService> inner) : inner_(std::move(inner)) {
        active_ = this;
    }
    ~HoldingService() override {
        ReleaseAll();
        // A service that goes with this one ends its dispatchers here, while
        // the counters they use still exist.
        inner_.reset();
        if (active_ == this) active_ = nullptr;
    }

    // The next call of `operation` made on another thread than `notOn` waits
    // at its start until Release(operation).
    void HoldNext(const std::string& operation, std::thread::id notOn) {
        std::lock_guard<std::mutex> g(mutex_);
        holds_[operation] = Hold{true, false, false, notOn, false};
    }
    // Waits (bounded) until a call is held at `operation`.
    bool WaitHeld(const std::string& operation, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lk(mutex_);
        return changed_.wait_for(lk, limit, [&] { return holds_[operation].held; });
    }
    void Release(const std::string& operation) {
        std::lock_guard<std::mutex> g(mutex_);
        holds_[operation].released = true;
        changed_.notify_all();
    }
    // Waits (bounded) until the held call of `operation` has returned.
    bool WaitDone(const std::string& operation, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lk(mutex_);
        return changed_.wait_for(lk, limit, [&] { return holds_[operation].done; });
    }
    void ReleaseAll() {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto& [op, h] : holds_) h.released = true;
        changed_.notify_all();
    }
    // The most handler calls that ever ran at once for one device.
    int MostCallsAtOnce() const { return most_.load(); }
    // Calls of `operation` so far (those with a boundary).
    int Calls(const std::string& operation) {
        std::lock_guard<std::mutex> g(mutex_);
        return calls_[operation];
    }

    std::string SystemName() override { return inner_->SystemName(); }
    MidiResultCode SystemGone() override { return inner_->SystemGone(); }
    uint32_t InGetNumDevs() override { return inner_->InGetNumDevs(); }
    MidiResultCode InGetDevCaps(uint32_t d, std::string& name) override {
        return inner_->InGetDevCaps(d, name);
    }
    MidiResultCode InOpen(MidiHandle* h, uint32_t d, MidiInCallback cb, uintptr_t i) override {
        Boundary("InOpen");
        layerCallback_ = cb;
        return inner_->InOpen(h, d, &Trampoline, i);
    }
    MidiResultCode InPrepareHeader(MidiHandle h, MidiHdr* hdr) override {
        Boundary("InPrepareHeader");
        return inner_->InPrepareHeader(h, hdr);
    }
    MidiResultCode InAddBuffer(MidiHandle h, MidiHdr* hdr) override {
        const bool held = Boundary("InAddBuffer");
        const MidiResultCode rc = inner_->InAddBuffer(h, hdr);
        if (held) Done("InAddBuffer");
        return rc;
    }
    MidiResultCode InStart(MidiHandle h) override { return inner_->InStart(h); }
    MidiResultCode InStop(MidiHandle h) override {
        Boundary("InStop");
        return inner_->InStop(h);
    }
    MidiResultCode InReset(MidiHandle h) override {
        Boundary("InReset");
        return inner_->InReset(h);
    }
    MidiResultCode InUnprepareHeader(MidiHandle h, MidiHdr* hdr) override {
        Boundary("InUnprepareHeader");
        return inner_->InUnprepareHeader(h, hdr);
    }
    MidiResultCode InClose(MidiHandle h) override { return inner_->InClose(h); }
    MidiResultCode GetErrorText(MidiResultCode c, std::string& t) override {
        return inner_->GetErrorText(c, t);
    }
    uint32_t OutGetNumDevs() override { return inner_->OutGetNumDevs(); }
    MidiResultCode OutGetDevCaps(uint32_t d, std::string& name) override {
        return inner_->OutGetDevCaps(d, name);
    }
    MidiResultCode OutOpen(MidiHandle* h, uint32_t d) override {
        Boundary("OutOpen");
        return inner_->OutOpen(h, d);
    }
    MidiResultCode OutShortMsg(MidiHandle h, uint32_t m) override {
        return inner_->OutShortMsg(h, m);
    }
    MidiResultCode OutClose(MidiHandle h) override { return inner_->OutClose(h); }
    MidiResultCode OutPrepareHeader(MidiHandle h, MidiHdr* hdr) override {
        return inner_->OutPrepareHeader(h, hdr);
    }
    MidiResultCode OutLongMsg(MidiHandle h, MidiHdr* hdr) override {
        const int sent = ++sysExSent_;
        if (sent == lateAtSysEx_.load() || (lateFromSysEx_.load() > 0 && sent >= lateFromSysEx_.load()))
            lateCycles_.fetch_add(1);
        return inner_->OutLongMsg(h, hdr);
    }
    // The suites decide when the MIDI system runs late: the inner service's
    // own count (which a loaded machine makes grow under JACK) is not passed
    // on.  RunLateAtSysEx(n): the cycle of the n-th SysEx sent (from 1) is late.
    uint64_t LateCycles() override { return lateCycles_.load(); }
    void RunLateAtSysEx(int n) { lateAtSysEx_.store(n); }
    // The cycle of every SysEx from the n-th on is late.
    void RunLateFromSysEx(int n) { lateFromSysEx_.store(n); }
    MidiResultCode OutUnprepareHeader(MidiHandle h, MidiHdr* hdr) override {
        return inner_->OutUnprepareHeader(h, hdr);
    }

private:
    struct Hold {
        bool armed = false;
        bool held = false;
        bool released = false;
        std::thread::id notOn;
        bool done = false;
    };

    // True when this call was held.
    bool Boundary(const std::string& operation) {
        std::unique_lock<std::mutex> lk(mutex_);
        ++calls_[operation];
        auto it = holds_.find(operation);
        if (it == holds_.end() || !it->second.armed ||
            it->second.notOn == std::this_thread::get_id())
            return false;
        it->second.armed = false;
        it->second.held = true;
        changed_.notify_all();
        changed_.wait(lk, [&] { return holds_[operation].released; });
        return true;
    }
    void Done(const std::string& operation) {
        std::lock_guard<std::mutex> g(mutex_);
        holds_[operation].done = true;
        changed_.notify_all();
    }

    static void Trampoline(MidiHandle h, uint32_t m, uintptr_t i, uintptr_t p1, uintptr_t p2) {
        HoldingService* self = active_;
        if (self == nullptr) return;
        std::atomic<int>& running = self->running_[i % kDevices];
        const int now = running.fetch_add(1) + 1;
        int most = self->most_.load();
        while (now > most && !self->most_.compare_exchange_weak(most, now)) {
        }
        self->layerCallback_(h, m, i, p1, p2);
        running.fetch_sub(1);
    }

    static constexpr size_t kDevices = 64;
    static inline std::atomic<HoldingService*> active_{nullptr};
    std::shared_ptr<PortService> inner_;
    std::atomic<MidiInCallback> layerCallback_{nullptr};
    std::atomic<int> running_[kDevices] = {};
    std::atomic<int> most_{0};
    std::atomic<int> sysExSent_{0};
    std::atomic<int> lateAtSysEx_{0};
    std::atomic<int> lateFromSysEx_{0};
    std::atomic<uint64_t> lateCycles_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Hold> holds_;
    std::map<std::string, int> calls_;
};

class ServiceRig {
public:
    virtual ~ServiceRig() = default;
    // Sends bytes from the instrument's side as one event of the MIDI system.
    virtual void SendRaw(const Bytes& bytes) = 0;

    // Ends the test's use of the layer: closes the devices, frees the sets
    // and the service (which joins its dispatchers).  Call it before state
    // that the handlers use goes away.
    void Stop() {
        if (stopped_) return;
        stopped_ = true;
        instrument->SetSender(nullptr);
        try {
            MidiInput().CloseAll();
            MidiOutput().CloseAll();
        } catch (...) {
        }
        FreeMidiDevices();
        SetPortService(nullptr);
        // The rig's own reference to the inner service goes first, so that
        // the wrapper, last, ends it: its dispatchers are joined while the
        // wrapper they call through still exists.
        StopInstrument();
        holding.reset();
    }

    std::shared_ptr<VirtualInstrument> instrument;
    std::shared_ptr<HoldingService> holding;
    int in = -1;   // the instrument's output, in the input set
    int out = -1;  // the instrument's input, in the output set

protected:
    virtual void StopInstrument() = 0;
    // Installs the service and makes the sets, which list the instrument.
    void Install(std::shared_ptr<PortService> service, const std::string& inName,
                 const std::string& outName) {
        holding = std::make_shared<HoldingService>(std::move(service));
        FreeMidiDevices();
        SetPortService(holding);
        in = MidiInput().Devices.IndexOf(inName);
        out = MidiOutput().Devices.IndexOf(outName);
    }

private:
    bool stopped_ = false;
};

class LoopbackRig : public ServiceRig {
public:
    LoopbackRig(const std::string& name, InstrumentModel model) {
        instrument = std::make_shared<VirtualInstrument>(std::move(model));
        loopback_ = std::make_shared<LoopbackService>();
        device_ = loopback_->AddDevicePair(name, instrument);
        Install(loopback_, name, name);
    }
    ~LoopbackRig() override { Stop(); }
    void SendRaw(const Bytes& bytes) override { loopback_->Inject(device_, bytes); }

private:
    void StopInstrument() override { loopback_.reset(); }
    std::shared_ptr<LoopbackService> loopback_;
    int device_ = 0;
};

#ifdef PATCHSCRIBE_HAVE_RTMIDI
class JackRig : public ServiceRig {
public:
    JackRig(const std::string& name, InstrumentModel model)
        : ported_(std::make_unique<PortedInstrument>(name, std::move(model))) {
        instrument = ported_->instrument;
        Install(MakeMidiSystemService(), ported_->ports->ReceiveFromName(),
                ported_->ports->SendToName());
    }
    ~JackRig() override { Stop(); }
    void SendRaw(const Bytes& bytes) override { ported_->ports->Send(bytes); }

private:
    void StopInstrument() override { ported_.reset(); }
    // A reply its ports refuse is seen by the test as one that does not come.
    std::unique_ptr<PortedInstrument> ported_;
};
#endif

inline std::unique_ptr<ServiceRig> MakeRig(const std::string& service, const std::string& name,
                                           InstrumentModel model) {
#ifdef PATCHSCRIBE_HAVE_RTMIDI
    if (service == "Jack") return std::make_unique<JackRig>(name, std::move(model));
#endif
    return std::make_unique<LoopbackRig>(name, std::move(model));
}

// The services MakeRig can make a rig on, for a suite's instantiation:
// INSTANTIATE_TEST_SUITE_P(Services, Suite, ::testing::ValuesIn(RigServices()), ServiceTestName).
inline std::vector<std::string> RigServices() {
#ifdef PATCHSCRIBE_HAVE_RTMIDI
    return {"Loopback", "Jack"};
#else
    return {"Loopback"};
#endif
}

// A test's name part: the service.
inline std::string ServiceTestName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}
