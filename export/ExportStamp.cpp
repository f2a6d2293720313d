// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/ExportStamp.h"

#include <ctime>

std::string ExportStampNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r writes into the caller's struct; 32 bytes hold the 19-character stamp.
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}
