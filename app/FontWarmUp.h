// SPDX-License-Identifier: GPL-3.0-or-later
// The font database filled on a thread of its own while the window builds
// its pages.  Qt reads the system's font configuration the first time a
// widget measures text, and that read is the largest single wait before the
// window's first frame; started early, it runs beside the window's other
// start-up work.  Qt's font database locks itself, so a widget that needs a
// font meanwhile waits for the read instead of doing it twice.
#pragma once

#include <thread>

class TFontWarmUp {
public:
    // Starts the read; the application object must exist.
    TFontWarmUp();
    // Waits for the read (Join).
    ~TFontWarmUp();
    TFontWarmUp(const TFontWarmUp&) = delete;
    TFontWarmUp& operator=(const TFontWarmUp&) = delete;

    // Waits until the read is done; later calls return at once.
    void Join();

private:
    std::thread thread_;
};
