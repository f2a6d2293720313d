// SPDX-License-Identifier: GPL-3.0-or-later
// In-process MIDI devices.  Each pair is an input and an output of one name;
// the output feeds a virtual instrument and the instrument's messages arrive
// at the input.  The input side is the port layer's receive-buffer cycle
// (InputCycle), as in every backend: what arrives is framed as the real
// service frames it (MidiFramer) and handed to the open input's cycle.
#include "midi/loopback/LoopbackService.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "midi/InputCycle.h"
#include "midi/MidiFramer.h"
#include "midi/ShortMessage.h"

namespace {

struct InDevice {
    std::mutex mutex;                    // the two below and the framer
    std::shared_ptr<InputCycle> cycle;   // null while closed
    std::weak_ptr<InputCycle> last;      // the latest open, while it may still run a callback
    MidiFramer framer;
};

struct OutDevice {
    std::mutex mutex;  // serialises sends
    MidiHandle handle = nullptr;
};

struct Pair {
    std::string name;
    std::shared_ptr<LoopbackInstrument> instrument;
    InDevice in;
    OutDevice out;
};

}  // namespace

struct LoopbackService::Impl {
    std::mutex mutex;  // pairs, handles, failures
    std::deque<std::unique_ptr<Pair>> pairs;
    struct HandleInfo {
        bool input;
        int device;
    };
    std::map<uintptr_t, HandleInfo> handles;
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

    Pair* ByHandle(MidiHandle handle, bool input) {
        std::lock_guard<std::mutex> g(mutex);
        auto it = handles.find(reinterpret_cast<uintptr_t>(handle));
        if (it == handles.end() || it->second.input != input) return nullptr;
        return pairs[static_cast<size_t>(it->second.device)].get();
    }

    MidiHandle NewHandle(bool input, int device) {
        std::lock_guard<std::mutex> g(mutex);
        const uintptr_t h = nextHandle;
        nextHandle += 0x10;
        handles[h] = {input, device};
        return reinterpret_cast<MidiHandle>(h);
    }

    void DropHandle(MidiHandle handle) {
        std::lock_guard<std::mutex> g(mutex);
        handles.erase(reinterpret_cast<uintptr_t>(handle));
    }

    // An operation on the open output `handle`: the failure a test asked
    // for, else call(its pair).
    template <class Call>
    MidiResultCode OnOutput(const char* operation, MidiHandle handle, Call call) {
        if (auto c = Failure(operation)) return c;
        Pair* p = ByHandle(handle, false);
        return p ? call(*p) : kMidiInvalidHandle;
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
    if (auto c = impl_->Failure("InGetDevCaps")) return c;
    Pair* p = impl_->Device(device);
    if (p == nullptr) return kMidiBadDevice;
    name = p->name;
    return kMidiOk;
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
    auto cycle = std::make_shared<InputCycle>(impl_->NewHandle(true, static_cast<int>(device)),
                                              callback, instance, nullptr, d.last.lock());
    InputCycle::Run(cycle);
    d.framer.Reset();
    d.cycle = cycle;
    d.last = cycle;
    *handle = cycle->Handle();
    return kMidiOk;
}

std::shared_ptr<InputCycle> LoopbackService::FindCycle(MidiHandle handle) {
    Pair* p = impl_->ByHandle(handle, true);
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
    Pair* p = impl_->ByHandle(handle, true);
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
    if (auto c = impl_->Failure("OutGetDevCaps")) return c;
    Pair* p = impl_->Device(device);
    if (p == nullptr) return kMidiBadDevice;
    name = p->name;
    return kMidiOk;
}

MidiResultCode LoopbackService::OutOpen(MidiHandle* handle, uint32_t device) {
    if (auto c = impl_->Failure("OutOpen")) return c;
    if (handle == nullptr) return kMidiInvalidParam;
    Pair* p = impl_->Device(device);
    if (p == nullptr) return kMidiBadDevice;
    std::lock_guard<std::mutex> g(p->out.mutex);
    if (p->out.handle != nullptr) return kMidiAllocated;
    p->out.handle = impl_->NewHandle(false, static_cast<int>(device));
    *handle = p->out.handle;
    return kMidiOk;
}

MidiResultCode LoopbackService::OutShortMsg(MidiHandle handle, uint32_t message) {
    return impl_->OnOutput("OutShortMsg", handle, [&](Pair& p) -> MidiResultCode {
        uint8_t bytes[3] = {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                            static_cast<uint8_t>(message >> 16)};
        const size_t n = ShortMessageLength(bytes[0]);
        if (n == 0) return kMidiInvalidParam;  // as the real service: no short message
        std::lock_guard<std::mutex> g(p.out.mutex);
        if (p.instrument) p.instrument->Receive(bytes, n);
        return kMidiOk;
    });
}

MidiResultCode LoopbackService::OutClose(MidiHandle handle) {
    return impl_->OnOutput("OutClose", handle, [&](Pair& p) -> MidiResultCode {
        {
            std::lock_guard<std::mutex> g(p.out.mutex);
            p.out.handle = nullptr;
        }
        impl_->DropHandle(handle);
        return kMidiOk;
    });
}

MidiResultCode LoopbackService::OutPrepareHeader(MidiHandle handle, MidiHdr* header) {
    return impl_->OnOutput("OutPrepareHeader", handle, [&](Pair&) -> MidiResultCode {
        if (header == nullptr) return kMidiInvalidParam;
        header->dwFlags |= kMhdrPrepared;
        return kMidiOk;
    });
}

MidiResultCode LoopbackService::OutLongMsg(MidiHandle handle, MidiHdr* header) {
    return impl_->OnOutput("OutLongMsg", handle, [&](Pair& p) -> MidiResultCode {
        if (header == nullptr) return kMidiInvalidParam;
        if (!(header->dwFlags & kMhdrPrepared)) return kMidiUnprepared;
        // A message of 0 bytes is accepted and sends nothing.  Otherwise the
        // instrument takes its own copy before this returns, so the caller
        // may unprepare and free the header right away.
        if (header->dwBufferLength > 0 && header->lpData != nullptr) {
            std::lock_guard<std::mutex> g(p.out.mutex);
            if (p.instrument) p.instrument->Receive(header->lpData, header->dwBufferLength);
        }
        header->dwFlags |= kMhdrDone;
        return kMidiOk;
    });
}

MidiResultCode LoopbackService::OutUnprepareHeader(MidiHandle handle, MidiHdr* header) {
    return impl_->OnOutput("OutUnprepareHeader", handle, [&](Pair&) -> MidiResultCode {
        if (header == nullptr) return kMidiInvalidParam;
        header->dwFlags &= ~kMhdrPrepared;
        return kMidiOk;
    });
}
