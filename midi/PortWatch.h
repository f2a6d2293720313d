// SPDX-License-Identifier: GPL-3.0-or-later
// Ports that come and go.  A watch lists the MIDI system's ports through a
// service of its own (so the device sets' lists, which open devices are
// addressed by, never change under them) and tells which ports appeared and
// which went away since it last looked.  Under JACK the server tells us at
// once (its port registration and rename callbacks) and WaitForChange returns early;
// other systems are looked at again when the wait runs out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/PortService.h"

struct TPortChange {
    bool input = false;     // an input port of ours (a port we read from)
    bool appeared = false;  // else: went away
    std::string name;

    bool operator==(const TPortChange&) const = default;
};

// What changed from `before` to `after` (lists of names, which may repeat):
// the ports gone in the order of `before`, then those that appeared in the
// order of `after`.
std::vector<TPortChange> PortChanges(bool input, const std::vector<std::string>& before,
                                     const std::vector<std::string>& after);

// The MIDI system's word that its ports changed: under JACK the server's
// port registration and rename callbacks (and its shutdown); other systems say nothing,
// and are to be looked at again from time to time.  One at a time per
// process (the JACK listener is one).
class TPortsChangedHint {
public:
    TPortsChangedHint();
    ~TPortsChangedHint();
    TPortsChangedHint(const TPortsChangedHint&) = delete;
    TPortsChangedHint& operator=(const TPortsChangedHint&) = delete;

    // True when the system has said so since the last Take (or Wait).
    bool Take();
    // Returns when the system says so, or after `limit`.
    void Wait(std::chrono::milliseconds limit);

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        uint64_t count = 0;
    };
    std::shared_ptr<Shared> shared_;
    uint64_t seen_ = 0;
};

class TPortWatch {
public:
    // Lists the ports now through `lister` (null: a service of its own on
    // the MIDI system chosen now; none when no system runs).
    explicit TPortWatch(std::shared_ptr<PortService> lister = nullptr);
    TPortWatch(const TPortWatch&) = delete;
    TPortWatch& operator=(const TPortWatch&) = delete;

    // Lists again; the changes since the last look.  One thread at a time.
    // Once the MIDI system has gone it looks no more (nothing changes).
    std::vector<TPortChange> Poll();
    // The code that says the MIDI system the watch looks at has gone since
    // it began (kMidiJackGone, kMidiAlsaGone); kMidiOk while it is there.
    MidiResultCode SystemGone();
    // The text of `code` as the watch's service words it (the system's
    // message).
    std::string ErrorText(MidiResultCode code);
    // Returns when the MIDI system says its ports changed, or after `limit`.
    void WaitForChange(std::chrono::milliseconds limit) { hint_.Wait(limit); }

    const std::vector<std::string>& Inputs() const { return inputs_; }
    const std::vector<std::string>& Outputs() const { return outputs_; }

private:
    static std::vector<std::string> List(PortService& service, bool input);

    std::shared_ptr<PortService> lister_;
    std::vector<std::string> inputs_;
    std::vector<std::string> outputs_;
    TPortsChangedHint hint_;
};
