// SPDX-License-Identifier: GPL-3.0-or-later
// The real service: the backend that ChooseMidiBackend() names, chosen again
// at each enumeration while none of the devices is open.  Every other call
// goes straight to the backend's service; handles are the backend's own.
#include <mutex>

#include "midi/Backends.h"
#include "midi/NoDeviceService.h"

namespace {

class MidiSystemService final : public PortService {
public:
    std::string SystemName() override {
        ChooseWhileIdle();
        return Use()->SystemName();
    }
    // The backend in use now (the next enumeration may choose another).
    bool TellsOfPortChanges() override { return Use()->TellsOfPortChanges(); }
    uint64_t LateCycles() override { return Use()->LateCycles(); }
    uint32_t InGetNumDevs() override {
        ChooseWhileIdle();
        return Use()->InGetNumDevs();
    }
    MidiResultCode InGetDevCaps(uint32_t device, std::string& name) override {
        return Use()->InGetDevCaps(device, name);
    }
    MidiResultCode InOpen(MidiHandle* handle, uint32_t device, MidiInCallback callback,
                          uintptr_t instance) override {
        return Counted(Use()->InOpen(handle, device, callback, instance), +1);
    }
    MidiResultCode InPrepareHeader(MidiHandle h, MidiHdr* header) override {
        return Use()->InPrepareHeader(h, header);
    }
    MidiResultCode InAddBuffer(MidiHandle h, MidiHdr* header) override {
        return Use()->InAddBuffer(h, header);
    }
    MidiResultCode InStart(MidiHandle h) override { return Use()->InStart(h); }
    MidiResultCode InStop(MidiHandle h) override { return Use()->InStop(h); }
    MidiResultCode InReset(MidiHandle h) override { return Use()->InReset(h); }
    MidiResultCode InUnprepareHeader(MidiHandle h, MidiHdr* header) override {
        return Use()->InUnprepareHeader(h, header);
    }
    MidiResultCode InClose(MidiHandle h) override { return Counted(Use()->InClose(h), -1); }
    MidiResultCode GetErrorText(MidiResultCode code, std::string& text) override {
        return Use()->GetErrorText(code, text);
    }
    uint32_t OutGetNumDevs() override {
        ChooseWhileIdle();
        return Use()->OutGetNumDevs();
    }
    MidiResultCode OutGetDevCaps(uint32_t device, std::string& name) override {
        return Use()->OutGetDevCaps(device, name);
    }
    MidiResultCode OutOpen(MidiHandle* handle, uint32_t device) override {
        return Counted(Use()->OutOpen(handle, device), +1);
    }
    MidiResultCode OutShortMsg(MidiHandle h, uint32_t message) override {
        return Use()->OutShortMsg(h, message);
    }
    MidiResultCode OutClose(MidiHandle h) override { return Counted(Use()->OutClose(h), -1); }
    MidiResultCode OutPrepareHeader(MidiHandle h, MidiHdr* header) override {
        return Use()->OutPrepareHeader(h, header);
    }
    MidiResultCode OutLongMsg(MidiHandle h, MidiHdr* header) override {
        return Use()->OutLongMsg(h, header);
    }
    MidiResultCode OutUnprepareHeader(MidiHandle h, MidiHdr* header) override {
        return Use()->OutUnprepareHeader(h, header);
    }

private:
    std::shared_ptr<PortService> Use() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (service_) return service_;
        }
        Choose();  // the first call
        std::lock_guard<std::mutex> g(mutex_);
        return service_;
    }
    MidiResultCode Counted(MidiResultCode rc, int change) {
        if (rc == kMidiOk) {
            std::lock_guard<std::mutex> g(mutex_);
            open_ += change;
        }
        return rc;
    }
    void ChooseWhileIdle() {
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (open_ > 0) return;
        }
        Choose();
    }
    // Probes the systems outside mutex_ (it can take tens of milliseconds);
    // a new backend's service replaces the old one only while nothing is open.
    void Choose() {
        const MidiBackend* backend = ChooseMidiBackend();
        std::shared_ptr<PortService> old;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (service_ && (backend == backend_ || open_ > 0)) return;
        }
        std::shared_ptr<PortService> fresh = backend ? backend->open() : nullptr;
        if (!fresh) fresh = std::make_shared<NoDeviceService>();
        std::lock_guard<std::mutex> g(mutex_);
        if (service_ && open_ > 0) return;
        old = std::move(service_);  // freed after the lock, outside it
        service_ = std::move(fresh);
        backend_ = backend;
    }

    std::mutex mutex_;  // guards the three below
    std::shared_ptr<PortService> service_;
    const MidiBackend* backend_ = nullptr;
    int open_ = 0;  // devices open now
};

}  // namespace

std::shared_ptr<PortService> MakeMidiSystemService() {
    return std::make_shared<MidiSystemService>();
}
