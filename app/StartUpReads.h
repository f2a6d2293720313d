// SPDX-License-Identifier: GPL-3.0-or-later
// What the window reads from disk before its first frame, begun on threads
// of their own at the program's entry, before the application object: the
// system's font configuration (the largest single wait before the first
// frame: Qt reads it the first time a widget measures text) and the
// settings file with its model table.  The window takes them where it
// needs them, while the rest of its start-up runs beside the reads.
//
// Once the application object exists, the font thread goes on to fill
// Qt's list of the system's font families, which all threads share, so
// that the GUI thread finds it made when it first measures text.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TSettingsPreload;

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
    // Call once the application object exists: the font thread then fills
    // Qt's font database after its read.  Without this call it does not
    // touch Qt.
    void ApplicationMade();
    // Waits until the font configuration is read.  Call it before the first
    // widget that measures text, so that Qt does not start the same read
    // a second time meanwhile.
    void WaitForFonts();
    // The settings read (once; null afterwards).
    std::unique_ptr<TSettingsPreload> TakeSettings();

private:
    void ReadFonts();

    std::string settingsPath_;
    std::unique_ptr<TSettingsPreload> settings_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool configRead_ = false;         // under mutex_
    bool applicationMade_ = false;    // under mutex_
    bool stop_ = false;               // under mutex_: the destructor runs
    std::thread fontThread_;
};
