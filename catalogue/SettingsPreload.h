// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up's read of the settings file, made on a thread other than the
// taker's: the file parsed and the model table loaded (LoadSettings) while
// the program builds its window, handed over where the window lists the
// models.
#pragma once

#include <functional>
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
    // The read of the settings file at path, not begun.
    explicit TSettingsPreload(std::string path);
    TSettingsPreload(const TSettingsPreload&) = delete;
    TSettingsPreload& operator=(const TSettingsPreload&) = delete;

    // The read, for the thread that is to make it (call it once).  It may
    // run after this object has gone; its result is then dropped.
    std::function<void()> Reader() const;
    // Waits for the read and hands it over; throws what the read threw.
    // Once only.
    TSettingsRead Take();

private:
    std::shared_ptr<std::packaged_task<TSettingsRead()>> task_;
    std::future<TSettingsRead> read_;
};
