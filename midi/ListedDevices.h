// SPDX-License-Identifier: GPL-3.0-or-later
// The port names a service listed last, one list per side: what its device
// numbers mean until it lists again.  Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "midi/PortService.h"

class ListedDevices {
public:
    // Keeps `names` as the list of inputs (input) or outputs; returns them.
    std::vector<std::string> Keep(bool input, std::vector<std::string> names);
    // Whether the side has been listed.
    bool Listed(bool input) const;
    // The name of device `device` of the side's list, and how many devices
    // before it bear the same name (rank); kMidiBadDevice when the side has
    // not been listed or has no such device.
    MidiResultCode Name(bool input, uint32_t device, std::string& name,
                        size_t* rank = nullptr) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_[2];  // [input]
    bool listed_[2] = {false, false};
};

// A port service whose device numbers are places in the lists it made last:
// counting a side's devices lists its ports again; a name is read from the
// list (made first when the side has never been listed).
class ListingService : public virtual PortService {
public:
    uint32_t InGetNumDevs() final;
    MidiResultCode InGetDevCaps(uint32_t device, std::string& name) final;
    uint32_t OutGetNumDevs() final;
    MidiResultCode OutGetDevCaps(uint32_t device, std::string& name) final;

protected:
    // The names of the MIDI system's ports now: those we read from (input)
    // or those we write to.  One listing at a time.
    virtual std::vector<std::string> ListNames(bool input) = 0;
    const ListedDevices& Listed() const { return listed_; }

private:
    uint32_t List(bool input);
    MidiResultCode DeviceName(bool input, uint32_t device, std::string& name);

    std::mutex listMutex_;  // one listing at a time
    ListedDevices listed_;
};
