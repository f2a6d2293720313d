// SPDX-License-Identifier: GPL-3.0-or-later
// The checks of `patchscribe-cli check`: what in a settings file will not do
// what its writer meant.  Each finding names the section, the key and the
// line, so that a person (or grep) finds it at once.
//
// Found: key names that a section does not have (with the nearest real
// one), keys and sections written twice, values that silently read as
// their default, values that fail when used, SysEx texts that are never
// sent or are not one whole message, name fields and block numbers that
// cannot work, [Synths] Total against the model sections present, and
// models with equal names.
#pragma once

#include <string>
#include <vector>

class IniFile;

struct SettingsFinding {
    std::string file;     // the settings file the line is in
    int line = 0;         // from 1; 0 when the file has no line for it
    std::string section;  // "Synths0"; empty for the file as a whole
    std::string key;      // empty for a whole section
    std::string message;

    bool operator==(const SettingsFinding&) const = default;
};

// Checks the files that ini reads (the per-user layer and the installed
// file, where both are in use); values are read through ini, as the program
// reads them.  Files that do not exist have no findings (the program runs
// on its defaults).  In the order the files are read, then by line.
std::vector<SettingsFinding> CheckSettings(IniFile& ini);

// "FILE:LINE: [Section] Key: message" (the parts that are empty left out).
std::string FormatFinding(const SettingsFinding& finding);

// The name among candidates nearest to name (letter case ignored), or ""
// when none is near enough to be a likely slip.
std::string NearestName(const std::string& name, const std::vector<std::string>& candidates);
