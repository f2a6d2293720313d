// SPDX-License-Identifier: GPL-3.0-or-later
// When an export was made, as its files show it.
#pragma once

#include <string>

// The local time now, "2026-12-12 16:40:28".
std::string ExportStampNow();
