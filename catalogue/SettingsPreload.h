// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up's read of the settings file on a thread of its own: the file
// parsed and the model table loaded (LoadSettings) while the program builds
// its window, handed over where the window lists the models.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/IniFile.h"
#include "catalogue/Synth.h"

// What LoadSettings read, with the file object and the table it read into.
struct TSettingsRead {
    std::unique_ptr<IniFile> ini;
    std::unique_ptr<TSynthTable> synths;
    TLoadedSettings loaded;
    std::vector<std::string> sortedNames;  // loaded.names in the model list's order
};

class TSettingsPreload {
public:
    // Starts reading the settings file at path.
    explicit TSettingsPreload(std::string path);
    // Waits for the read if it was not taken.
    ~TSettingsPreload();
    TSettingsPreload(const TSettingsPreload&) = delete;
    TSettingsPreload& operator=(const TSettingsPreload&) = delete;

    // Waits for the read and hands it over; throws what the read threw.
    // Once only.
    TSettingsRead Take();

private:
    std::future<TSettingsRead> read_;
};
