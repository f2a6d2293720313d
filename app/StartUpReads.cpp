// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StartUpReads.h"

#include <fontconfig/fontconfig.h>

#include <functional>
#include <utility>

#include "app/ThreadBeside.h"
#include "catalogue/SettingsLocation.h"
#include "catalogue/SettingsPreload.h"

TStartUpReads::TStartUpReads(std::string settingsPath)
    : settingsPath_(settingsPath.empty() ? LocateSettings(SettingsPathFor(ExecutablePath()))
                                         : std::move(settingsPath)),
      settings_(std::make_unique<TSettingsPreload>(settingsPath_)) {
    // Beside the GUI thread from the start: the window waits for the font
    // configuration soon.
    reader_ = std::make_unique<TThreadBeside>([this, readSettings = settings_->Reader()] {
        // The configuration that Qt's font database is filled from (Qt's
        // own first call finds it loaded).  A configuration that cannot be
        // read is Qt's to report, when it reads it again.
        (void)FcInit();
        {
            std::lock_guard<std::mutex> g(mutex_);
            configRead_ = true;
        }
        fontsRead_.notify_all();
        readSettings();  // an error of the read goes to its taker
    });
}

TStartUpReads::~TStartUpReads() {
    reader_.reset();  // waits for the reads
}

void TStartUpReads::WaitForFonts() {
    std::unique_lock<std::mutex> lock(mutex_);
    fontsRead_.wait(lock, [this] { return configRead_; });
}

std::unique_ptr<TSettingsPreload> TStartUpReads::TakeSettings() {
    return std::move(settings_);
}
