// SPDX-License-Identifier: GPL-3.0-or-later
// In-process MIDI devices.  Each pair is an input and an output of one name;
// the output feeds a virtual instrument and the instrument's messages arrive
// at the input.  The input side is the port layer's receive-buffer cycle
// (InputCycle), as in every backend: what arrives is framed as the real
// service frames it (MidiFramer) and handed to the open input's cycle.
#include "midi/loopback/LoopbackService.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "midi/InputCycle.h"
#include "midi/MidiFramer.h"

namespace {

struct InDevice {
    std::mutex mutex;                    // the two below and the framer
    std::shared_ptr<InputCycle> cycle;   // null while closed
    std::weak_ptr<InputCycle> last;      // the latest open, while it may still run a callback
    MidiFramer framer;
};

struct Pair {
    std::string name;
    std::shared_ptr<LoopbackInstrument> instrument;
    InDevice in;
    std::atomic<bool> outputOpen{false};
};

// The open output of a pair: what is sent reaches the pair's instrument,
// which takes its own copy before Send returns.
struct OutDevice final : OpenOutput {
    explicit OutDevice(Pair& p) : pair(p) {}
    Pair& pair;

    size_t MaxMessageBytes() const override { return SIZE_MAX; }
    MidiResultCode Send(const uint8_t* bytes, size_t n, bool) override {
        if (pair.instrument) pair.instrument->Receive(bytes, n);
        return kMidiOk;
    }
    void Close() override { pair.outputOpen.store(false); }
};

}  // namespace

struct LoopbackService::Impl {
    std::mutex mutex;  // pairs, handles, failures
    std::deque<std::unique_ptr<Pair>> pairs;
    std::map<uintptr_t, int> handles;  // open inputs' devices
    uintptr_t nextHandle = 0x1000;
    std::map<std::string, MidiResultCode> failures;

    MidiResultCode Failure(const char* operation) {
        std::lock_guard<std::mutex> g(mutex);
        auto it = failures.find(operation);
        return it == failures.end() ? kMidiOk : it->second;
    }

    Pair* Device(uint32_t device) {
        std::lock_guard<std::mutex> g(mutex);
        return device < pairs.size() ? pairs[device].get() : nullptr;
    }

    // The name of `device` for the service call `operation`.
    MidiResultCode DeviceName(const char* operation, uint32_t device, std::string& name) {
        if (auto c = Failure(operation)) return c;
        Pair* p = Device(device);
        if (p == nullptr) return kMidiBadDevice;
        name = p->name;
        return kMidiOk;
    }

    Pair* InputByHandle(MidiHandle handle) {
        std::lock_guard<std::mutex> g(mutex);
        auto it = handles.find(reinterpret_cast<uintptr_t>(handle));
        if (it == handles.end()) return nullptr;
        return pairs[static_cast<size_t>(it->second)].get();
    }

    // A new handle; an input's is entered with its device.
    MidiHandle NewHandle(int inputDevice = -1) {
        std::lock_guard<std::mutex> g(mutex);
        const uintptr_t h = nextHandle;
        nextHandle += 0x10;
        if (inputDevice >= 0) handles[h] = inputDevice;
        return reinterpret_cast<MidiHandle>(h);
    }

    void DropHandle(MidiHandle handle) {
        std::lock_guard<std::mutex> g(mutex);
        handles.erase(reinterpret_cast<uintptr_t>(handle));
    }

    void Inject(int device, std::vector<uint8_t> message) {
        if (message.empty() || device < 0) return;
        Pair* p = Device(static_cast<uint32_t>(device));
        if (p == nullptr) return;
        InDevice& d = p->in;
        std::lock_guard<std::mutex> g(d.mutex);
        if (!d.cycle || !d.cycle->Receiving()) return;  // nothing listens
        InputCycle& cycle = *d.cycle;
        d.framer.Feed(message.data(), message.size(),
                      [&](const uint8_t* m, size_t n, bool sysex) { cycle.Arrived(m, n, sysex); });
    }

    RetiredCycles retired;  // closed inputs whose dispatcher was busy
};

LoopbackService::LoopbackService() : impl_(std::make_unique<Impl>()) {}

LoopbackService::~LoopbackService() {
    std::vector<Pair*> all;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        for (auto& p : impl_->pairs) all.push_back(p.get());
    }
    // No instrument may send into this service once it is gone.
    for (Pair* p : all)
        if (p->instrument) p->instrument->SetSender({});
    std::vector<std::shared_ptr<InputCycle>> open;
    for (Pair* p : all) {
        std::lock_guard<std::mutex> g(p->in.mutex);
        if (p->in.cycle) open.push_back(std::move(p->in.cycle));
    }
    // Every dispatcher ends before the devices go (but its own, which is
    // left to end by itself).
    const auto never = std::chrono::steady_clock::time_point::max();
    for (auto& c : open) {
        c->End();
        c->JoinWithin(never);
    }
    impl_->retired.JoinWithin(never);
}

int LoopbackService::AddDevicePair(const std::string& name,
                                   std::shared_ptr<LoopbackInstrument> instrument) {
    int index = 0;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        auto p = std::make_unique<Pair>();
        p->name = name;
        p->instrument = instrument;
        impl_->pairs.push_back(std::move(p));
        index = static_cast<int>(impl_->pairs.size()) - 1;
    }
    if (instrument) {
        Impl* impl = impl_.get();
        instrument->SetSender(
            [impl, index](const std::vector<uint8_t>& message) { impl->Inject(index, message); });
    }
    return index;
}

void LoopbackService::Inject(int device, std::vector<uint8_t> message) {
    impl_->Inject(device, std::move(message));
}

void LoopbackService::FailNext(const std::string& operation, MidiResultCode code) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    if (code == kMidiOk)
        impl_->failures.erase(operation);
    else
        impl_->failures[operation] = code;
}

uint32_t LoopbackService::InGetNumDevs() {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return static_cast<uint32_t>(impl_->pairs.size());
}

MidiResultCode LoopbackService::InGetDevCaps(uint32_t device, std::string& name) {
    return impl_->DeviceName("InGetDevCaps", device, name);
}

MidiResultCode LoopbackService::InOpen(MidiHandle* handle, uint32_t device, MidiInCallback callback,
                                       uintptr_t instance) {
    if (auto c = impl_->Failure("InOpen")) return c;
    if (handle == nullptr || callback == nullptr) return kMidiInvalidParam;
    Pair* p = impl_->Device(device);
    if (p == nullptr) return kMidiBadDevice;
    impl_->retired.Reap();
    InDevice& d = p->in;
    std::lock_guard<std::mutex> g(d.mutex);
    if (d.cycle) return kMidiAllocated;
    auto cycle = std::make_shared<InputCycle>(impl_->NewHandle(static_cast<int>(device)),
                                              callback, instance, nullptr, d.last.lock());
    InputCycle::Run(cycle);
    d.framer.Reset();
    d.cycle = cycle;
    d.last = cycle;
    *handle = cycle->Handle();
    return kMidiOk;
}

std::shared_ptr<InputCycle> LoopbackService::FindCycle(MidiHandle handle) {
    Pair* p = impl_->InputByHandle(handle);
    if (p == nullptr) return nullptr;
    std::lock_guard<std::mutex> g(p->in.mutex);
    return p->in.cycle;
}

MidiResultCode LoopbackService::OnCycle(const char* operation, MidiHandle handle,
                                        const CycleCall& call) {
    if (auto code = impl_->Failure(operation)) return code;
    return CycleInputService::OnCycle(operation, handle, call);
}

MidiResultCode LoopbackService::InClose(MidiHandle handle) {
    if (auto c = impl_->Failure("InClose")) return c;
    Pair* p = impl_->InputByHandle(handle);
    if (p == nullptr) return kMidiInvalidHandle;
    InDevice& d = p->in;
    std::shared_ptr<InputCycle> cycle;
    bool dispatcherIdle = false;
    {
        std::lock_guard<std::mutex> g(d.mutex);
        if (!d.cycle) return kMidiInvalidHandle;
        if (const MidiResultCode rc = d.cycle->Close(dispatcherIdle)) return rc;
        cycle = std::move(d.cycle);
    }
    impl_->DropHandle(handle);
    // The dispatcher is joined here only when it is not running a callback:
    // that callback may be waiting for a lock the closing thread holds.
    // Otherwise it is joined at the next open or when the service goes.
    if (dispatcherIdle)
        cycle->Join();
    else
        impl_->retired.Keep(std::move(cycle));
    return kMidiOk;
}

MidiResultCode LoopbackService::GetErrorText(MidiResultCode code, std::string& text) {
    return StandardMidiErrorText(code, text) ? kMidiOk : kMidiInvalidParam;
}

uint32_t LoopbackService::OutGetNumDevs() {
    return InGetNumDevs();
}

MidiResultCode LoopbackService::OutGetDevCaps(uint32_t device, std::string& name) {
    return impl_->DeviceName("OutGetDevCaps", device, name);
}

MidiResultCode LoopbackService::OutOpen(MidiHandle* handle, uint32_t device) {
    if (auto c = impl_->Failure("OutOpen")) return c;
    if (handle == nullptr) return kMidiInvalidParam;
    Pair* p = impl_->Device(device);
    if (p == nullptr) return kMidiBadDevice;
    if (p->outputOpen.exchange(true)) return kMidiAllocated;
    std::shared_ptr<OutDevice> out;
    try {
        out = std::make_shared<OutDevice>(*p);
    } catch (...) {
        p->outputOpen.store(false);
        return kMidiNoMemory;
    }
    const MidiHandle opened = impl_->NewHandle();
    if (const MidiResultCode rc = AddOutput(out, opened)) return rc;
    *handle = opened;
    return kMidiOk;
}

MidiResultCode LoopbackService::OnOutput(const char* operation, MidiHandle handle,
                                         const OutputCall& call) {
    if (auto code = impl_->Failure(operation)) return code;
    return SendOutputService::OnOutput(operation, handle, call);
}
