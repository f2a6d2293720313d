// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/ListedDevices.h"

std::vector<std::string> ListedDevices::Keep(bool input, std::vector<std::string> names) {
    std::lock_guard<std::mutex> g(mutex_);
    // The list is stored by copy, so the returned vector is the caller's own.
    names_[input] = names;
    listed_[input] = true;
    return names;
}

bool ListedDevices::Listed(bool input) const {
    std::lock_guard<std::mutex> g(mutex_);
    return listed_[input];
}

MidiResultCode ListedDevices::Name(bool input, uint32_t device, std::string& name,
                                   size_t* rank) const {
    std::lock_guard<std::mutex> g(mutex_);
    const std::vector<std::string>& names = names_[input];
    if (!listed_[input] || device >= names.size()) return kMidiBadDevice;
    name = names[device];
    // Rank counts earlier entries with the same name: in the list {A, B, A}, device 2 has rank 1.
    if (rank) {
        *rank = 0;
        for (uint32_t i = 0; i < device; ++i)
            if (names[i] == name) ++*rank;
    }
    return kMidiOk;
}

uint32_t ListingService::List(bool input) {
    // listMutex_ lets only one ListNames run at a time; each count replaces the side's list, so
    // device numbers refer to the newest list.
    std::lock_guard<std::mutex> one(listMutex_);
    return static_cast<uint32_t>(listed_.Keep(input, ListNames(input)).size());
}

MidiResultCode ListingService::DeviceName(bool input, uint32_t device, std::string& name) {
    // A side is listed here only if it has never been listed; after that, names come from the last
    // list even if the ports have changed.
    if (!listed_.Listed(input)) List(input);
    return listed_.Name(input, device, name);
}

uint32_t ListingService::InGetNumDevs() { return List(true); }

MidiResultCode ListingService::InGetDevCaps(uint32_t device, std::string& name) {
    return DeviceName(true, device, name);
}

uint32_t ListingService::OutGetNumDevs() { return List(false); }

MidiResultCode ListingService::OutGetDevCaps(uint32_t device, std::string& name) {
    return DeviceName(false, device, name);
}
