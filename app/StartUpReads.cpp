// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StartUpReads.h"

#include <fontconfig/fontconfig.h>

#include <utility>

#include "catalogue/SettingsLocation.h"
#include "catalogue/SettingsPreload.h"

TStartUpReads::TStartUpReads(std::string settingsPath)
    : settingsPath_(settingsPath.empty() ? LocateSettings(SettingsPathFor(ExecutablePath()))
                                         : std::move(settingsPath)),
      settings_(std::make_unique<TSettingsPreload>(settingsPath_)),
      // The configuration that Qt's font database is filled from (Qt's
      // own first call finds it loaded).  A configuration that cannot be
      // read is Qt's to report, when it reads it again.
      fonts_([] { (void)FcInit(); }) {}

TStartUpReads::~TStartUpReads() {
    WaitForFonts();
}

void TStartUpReads::WaitForFonts() {
    if (fonts_.joinable()) fonts_.join();
}

std::unique_ptr<TSettingsPreload> TStartUpReads::TakeSettings() {
    return std::move(settings_);
}
