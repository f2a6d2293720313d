// SPDX-License-Identifier: GPL-3.0-or-later
// What the window reads from disk before its first frame, begun on a thread
// of its own at the program's entry, before the application object: first
// the system's font configuration (the largest single wait before the first
// frame: Qt reads it the first time a widget measures text), then the
// settings file with its model table, which the window needs later.  One
// thread for both, so that the font configuration, which the GUI thread
// waits for first, does not share the processor with the settings read.
// The window takes them where it needs them, while the rest of its
// start-up runs beside the reads.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class TSettingsPreload;
class TThreadBeside;

class TStartUpReads {
public:
    // settingsPath: the settings file; empty means the one beside the
    // executable, or the installed one (LocateSettings()).
    explicit TStartUpReads(std::string settingsPath);
    // Waits for what is still being read.
    ~TStartUpReads();
    TStartUpReads(const TStartUpReads&) = delete;
    TStartUpReads& operator=(const TStartUpReads&) = delete;

    const std::string& SettingsPath() const { return settingsPath_; }
    // Waits until the font configuration is read.  Call it before the first
    // widget that measures text, so that Qt does not start the same read
    // a second time meanwhile.
    void WaitForFonts();
    // The settings read (once; null afterwards).  Its Take waits for it.
    std::unique_ptr<TSettingsPreload> TakeSettings();

private:
    std::string settingsPath_;
    std::unique_ptr<TSettingsPreload> settings_;
    std::mutex mutex_;
    std::condition_variable fontsRead_;
    bool configRead_ = false;  // under mutex_
    std::unique_ptr<TThreadBeside> reader_;  // last: it ends before the rest goes
};
