// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StartUpReads.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QStringList>
#include <utility>

#include "catalogue/SettingsLocation.h"
#include "catalogue/SettingsPreload.h"

TStartUpReads::TStartUpReads(std::string settingsPath)
    : settingsPath_(settingsPath.empty() ? LocateSettings(SettingsPathFor(ExecutablePath()))
                                         : std::move(settingsPath)),
      settings_(std::make_unique<TSettingsPreload>(settingsPath_)),
      fontThread_([this] { ReadFonts(); }) {}

TStartUpReads::~TStartUpReads() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    fontThread_.join();
}

void TStartUpReads::ReadFonts() {
    // The configuration that Qt's font database is filled from (Qt's own
    // first call finds it loaded).  A configuration that cannot be read is
    // Qt's to report, when it reads it again.
    (void)FcInit();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        configRead_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return applicationMade_ || stop_; });
        if (!applicationMade_) return;
    }
    // Qt's list of the system's font families is shared by all threads (and
    // guarded by Qt): filled here, it is ready when the GUI thread first
    // measures text.
    (void)QFontDatabase::families();
}

void TStartUpReads::ApplicationMade() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        applicationMade_ = true;
    }
    changed_.notify_all();
}

void TStartUpReads::WaitForFonts() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return configRead_; });
}

std::unique_ptr<TSettingsPreload> TStartUpReads::TakeSettings() {
    return std::move(settings_);
}
