// SPDX-License-Identifier: GPL-3.0-or-later
// The port service on our JACK client: the table of open devices and the
// service's operations on them.  Inputs feed the port layer's receive-buffer
// cycle from a ring filled in the process cycle (midi/jack/Input.h);
// outputs write into their port's ring.
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "midi/CycleInputService.h"
#include "midi/HeaderFlags.h"
#include "midi/InputCycle.h"
#include "midi/ListedDevices.h"
#include "midi/PortsChanged.h"
#include "midi/SendOutputService.h"
#include "midi/jack/Client.h"
#include "midi/jack/Input.h"
#include "midi/jack/JackService.h"
#include "midi/rtmidi/Enumeration.h"

namespace {

using namespace std::chrono_literals;

std::mutex currentMutex;
std::weak_ptr<JackClient> currentClient;

void PortsChanged() { NotifyPortsChanged(); }

struct JackIn {
    std::shared_ptr<JackClient> client;
    int slot = -1;
    std::shared_ptr<JackInput> feed;
    std::shared_ptr<InputCycle> cycle;
};

// An open output: what is sent goes into its port's ring, and out in the
// next process cycles.
struct JackOut final : OpenOutput {
    std::shared_ptr<JackClient> client;
    int slot = -1;
    // Told the name of the port that went away (on the sending thread).
    std::function<void(const std::string&)> noteGone;

    size_t MaxMessageBytes() const override { return JackClient::kMaxMessageBytes; }
    MidiResultCode Send(const uint8_t* bytes, size_t n, bool) override {
        const MidiResultCode rc = client->Write(slot, bytes, n);
        if (rc == kMidiPortGone) noteGone(client->PeerName(slot));
        if (rc != kMidiOk && rc != kMidiJackGone && rc != kMidiTooLong && rc != kMidiPortGone &&
            client->CheckGone())
            return kMidiJackGone;
        return rc;
    }
    // After a send in progress on another thread; what was sent goes out
    // before the port is disconnected.
    void Close() override {
        client->Drain(slot);
        client->Release(slot);
    }
};

class JackService final : public CycleInputService,
                                public SendOutputService,
                                public ListingService {
public:
    ~JackService() override;

    std::string SystemName() override { return "jack"; }
    // While our client is on a server: its port registration callback and
    // its shutdown tell.
    bool TellsOfPortChanges() override {
        std::lock_guard<std::mutex> g(clientMutex_);
        return client_ && !client_->Gone();
    }
    MidiResultCode SystemGone() override {
        std::lock_guard<std::mutex> g(clientMutex_);
        return client_ && client_->Gone() ? kMidiJackGone : kMidiOk;
    }
    // The current client's, and those of the clients before it.
    uint64_t LateCycles() override {
        std::lock_guard<std::mutex> g(clientMutex_);
        return lateCyclesBefore_ + (client_ ? client_->LateCycles() : 0);
    }
    MidiResultCode InOpen(MidiHandle* handle, uint32_t device, MidiInCallback callback,
                          uintptr_t instance) override;
    MidiResultCode InClose(MidiHandle handle) override;
    MidiResultCode GetErrorText(MidiResultCode code, std::string& text) override;
    MidiResultCode OutOpen(MidiHandle* handle, uint32_t device) override;

private:
    // The client to use now: the current one, or a new one when there is
    // none or the server has gone (and maybe come back).  Null: no server.
    std::shared_ptr<JackClient> Client(MidiResultCode& code);
    std::vector<std::string> ListNames(bool input) override;
    std::shared_ptr<JackIn> FindIn(MidiHandle handle);
    MidiHandle NewHandle() { return reinterpret_cast<MidiHandle>(nextHandle_++); }
    void NotePortGone(const std::string& name);
    std::shared_ptr<InputCycle> FindCycle(MidiHandle handle) override;

    std::mutex clientMutex_;  // client_
    std::shared_ptr<JackClient> client_;
    uint64_t lateCyclesBefore_ = 0;  // under clientMutex_: of the clients before client_
    std::mutex mutex_;  // everything below
    std::string goneName_;  // the last port that went away while in use
    std::atomic<uintptr_t> nextHandle_{0x2000};
    std::map<MidiHandle, std::shared_ptr<JackIn>> ins_;
    // The latest open of each input device, while it may still run a callback.
    std::map<uint32_t, std::weak_ptr<InputCycle>> lastIn_;
    RetiredCycles retired_;
};

JackService::~JackService() {
    std::vector<std::shared_ptr<JackIn>> ins;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto& [h, i] : ins_) ins.push_back(i);
        ins_.clear();
    }
    // What is still unsent goes with the ports.
    for (auto& port : TakeOutputs()) {
        std::lock_guard<std::mutex> g(port->sendMutex);
        if (port->closed) continue;
        port->closed = true;
        auto& o = static_cast<JackOut&>(*port);
        o.client->Release(o.slot);
    }
    for (auto& i : ins) {
        i->cycle->End();
        i->client->SetSink(i->slot, nullptr);
        i->client->Release(i->slot);
    }
    // A dispatcher still inside a handler gets a moment to come out; one that
    // does not is left to end with the process (it holds its cycle).
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    for (auto& i : ins) i->cycle->JoinWithin(deadline);
    retired_.JoinWithin(deadline);
}

std::shared_ptr<JackClient> JackService::Client(MidiResultCode& code) {
    code = kMidiOk;
    std::lock_guard<std::mutex> g(clientMutex_);
    if (client_ && !client_->Gone()) return client_;
    if (client_) lateCyclesBefore_ += client_->LateCycles();  // the count only grows
    // One client for the program: every service of the process (the device
    // sets', a port watch's) shares the one that is open.
    std::lock_guard<std::mutex> c(currentMutex);
    if (std::shared_ptr<JackClient> shared = currentClient.lock(); shared && !shared->Gone()) {
        client_ = std::move(shared);
        return client_;
    }
    std::unique_ptr<JackClient> fresh;
    const std::string name = "patchscribe-" + std::to_string(getpid()) + "-midi";
    code = JackClient::Open(name, fresh);
    if (code == kMidiAllocated) {
        // The gone client of an earlier server still holds the name in this
        // process: a new one under a numbered name.
        code = JackClient::Open(OwnClientName("midi"), fresh);
    }
    if (code != kMidiOk) {
        if (client_) code = kMidiJackGone;  // it was there, and has gone
        return nullptr;
    }
    fresh->SetChangeListener(&PortsChanged);
    fresh->SetProbed(true);
    client_ = std::shared_ptr<JackClient>(std::move(fresh));
    currentClient = client_;
    return client_;
}

std::vector<std::string> JackService::ListNames(bool input) {
    MidiResultCode code = kMidiOk;
    std::vector<std::string> names;
    if (std::shared_ptr<JackClient> c = Client(code)) {
        // Our inputs read from the server's outputs, and the other way round.
        for (std::string& n : c->MidiPorts(input ? JackPortIsOutput : JackPortIsInput))
            if (!IsConnectionPortOfPatchscribe(n)) names.push_back(std::move(n));
    }
    return names;
}

std::shared_ptr<JackIn> JackService::FindIn(MidiHandle handle) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = ins_.find(handle);
    return it == ins_.end() ? nullptr : it->second;
}

void JackService::NotePortGone(const std::string& name) {
    std::lock_guard<std::mutex> g(mutex_);
    goneName_ = name;
}

MidiResultCode JackService::GetErrorText(MidiResultCode code, std::string& text) {
    if (code == kMidiPortGone) {
        std::lock_guard<std::mutex> g(mutex_);
        if (!goneName_.empty()) {
            text = PortGoneText(goneName_);
            return kMidiOk;
        }
    }
    return StandardMidiErrorText(code, text) ? kMidiOk : kMidiInvalidParam;
}

// ---- inputs ----------------------------------------------------------------------

std::shared_ptr<InputCycle> JackService::FindCycle(MidiHandle handle) {
    std::shared_ptr<JackIn> in = FindIn(handle);
    return in ? in->cycle : nullptr;
}

MidiResultCode JackService::InOpen(MidiHandle* handle, uint32_t device, MidiInCallback callback,
                                   uintptr_t instance) {
    if (!handle || !callback) return kMidiInvalidParam;
    *handle = nullptr;
    retired_.Reap();
    std::string peer;
    if (const MidiResultCode rc = Listed().Name(true, device, peer)) return rc;
    MidiResultCode rc = kMidiOk;
    std::shared_ptr<JackClient> client = Client(rc);
    if (!client) return rc;

    auto in = std::make_shared<JackIn>();
    try {
        in->feed = std::make_shared<JackInput>();  // the ring is allocated here, once
        std::lock_guard<std::mutex> g(mutex_);
        in->cycle = std::make_shared<InputCycle>(NewHandle(), callback, instance, in->feed,
                                                 lastIn_[device].lock());
    } catch (...) {
        return kMidiNoMemory;
    }
    in->client = client;
    in->feed->cycle = in->cycle.get();
    in->feed->noteGone = [this](const std::string& port) { NotePortGone(port); };
    in->slot = client->Acquire(true, "", rc);
    if (in->slot < 0) return rc;
    client->SetSink(in->slot, in->feed.get());
    rc = client->Connect(in->slot, peer);
    if (rc == kMidiOk) {
        try {
            InputCycle::Run(in->cycle);
            std::lock_guard<std::mutex> g(mutex_);
            lastIn_[device] = in->cycle;
            ins_[in->cycle->Handle()] = in;
        } catch (...) {
            in->cycle->End();
            in->cycle->Join();
            rc = kMidiNoMemory;
        }
    }
    if (rc != kMidiOk) {
        client->SetSink(in->slot, nullptr);
        client->Release(in->slot);
        return rc;
    }
    if (client->Gone()) in->feed->Report(kMidiJackGone, std::string());
    *handle = in->cycle->Handle();
    return kMidiOk;
}

MidiResultCode JackService::InClose(MidiHandle handle) {
    std::shared_ptr<JackIn> in = FindIn(handle);
    if (!in) return kMidiInvalidHandle;
    bool dispatcherIdle = false;
    if (const MidiResultCode rc = in->cycle->Close(dispatcherIdle)) return rc;
    {
        std::lock_guard<std::mutex> g(mutex_);
        ins_.erase(handle);
    }
    // No process cycle uses the feed once SetSink returns; then the port is
    // disconnected and kept for the next open.
    in->client->SetSink(in->slot, nullptr);
    in->client->Release(in->slot);
    in->feed->TellUnreportedLoss();
    // A dispatcher inside a handler may be waiting for a lock that our
    // caller holds: it is joined later.
    if (dispatcherIdle)
        in->cycle->Join();
    else
        retired_.Keep(in->cycle);
    return kMidiOk;
}

// ---- outputs ----------------------------------------------------------------------

MidiResultCode JackService::OutOpen(MidiHandle* handle, uint32_t device) {
    if (!handle) return kMidiInvalidParam;
    *handle = nullptr;
    std::string peer;
    if (const MidiResultCode rc = Listed().Name(false, device, peer)) return rc;
    MidiResultCode rc = kMidiOk;
    std::shared_ptr<JackClient> client = Client(rc);
    if (!client) return rc;
    std::shared_ptr<JackOut> out;
    try {
        out = std::make_shared<JackOut>();
    } catch (...) {
        return kMidiNoMemory;
    }
    out->client = client;
    out->noteGone = [this](const std::string& port) { NotePortGone(port); };
    out->slot = client->Acquire(false, "", rc);
    if (out->slot < 0) return rc;
    rc = client->Connect(out->slot, peer);
    if (rc != kMidiOk) {
        client->Release(out->slot);
        return rc;
    }
    const MidiHandle opened = NewHandle();
    if (const MidiResultCode added = AddOutput(out, opened)) return added;
    *handle = opened;
    return kMidiOk;
}

}  // namespace

std::shared_ptr<PortService> MakeJackService() {
    return std::make_shared<JackService>();
}

std::string JackClientName() {
    std::lock_guard<std::mutex> g(currentMutex);
    std::shared_ptr<JackClient> c = currentClient.lock();
    return c ? c->Name() : std::string();
}

unsigned long long JackXruns() {
    std::lock_guard<std::mutex> g(currentMutex);
    std::shared_ptr<JackClient> c = currentClient.lock();
    return c ? c->Xruns() : 0;
}
