// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up with a per-user settings file that cannot be read: the installed
// file's models are still offered, and the user is told that choices made
// in the window are not remembered.
#pragma once

#include <functional>
#include <optional>
#include <string>

class IniFile;

// Runs load().  When it fails while `ini` reads a per-user layer over an
// installed file, the layer is left out, forget() undoes what the failed
// load showed, and load() runs again on the installed file alone; its error,
// if any, is thrown.  Returns the message to show when the layer was left
// out ("Unable to read …" and what follows from it), nothing otherwise.
std::optional<std::string> LoadSkippingBrokenUserLayer(IniFile& ini,
                                                       const std::function<void()>& load,
                                                       const std::function<void()>& forget);
