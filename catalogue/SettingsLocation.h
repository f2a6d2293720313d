// SPDX-License-Identifier: GPL-3.0-or-later
// Where the settings file and the program's other data files are found.
#pragma once

#include <string>

// The executable's full path with the extension of its file name replaced by
// ".INI" (".INI" appended when the file name has no dot).
std::string SettingsPathFor(const std::string& executablePath);
// The full path of the running executable.
std::string ExecutablePath();
// $XDG_CONFIG_HOME (or ~/.config) + "/patchscribe/patchscribe.INI".
std::string UserSettingsPath();

// The folder of installed data relative to the programs' folder, as the
// install rules lay it out: <prefix>/bin and <prefix>/share/patchscribe.
constexpr const char* kSharedDataFolder = "share/patchscribe";

// A data file of the program: `name` beside the executable when it is there
// (the build folder), otherwise the installed one in <prefix>/share/patchscribe
// when that exists, otherwise the path beside the executable.
// programFolder: the folder of the executable.
std::string LocateProgramFile(const std::string& programFolder, const std::string& name);

// The settings file the programs use when none is named: `besideProgram`
// (the settings path beside the executable) when something is there, else
// the installed patchscribe.INI in <prefix>/share/patchscribe when it exists,
// else `besideProgram`.
std::string LocateSettings(const std::string& besideProgram);

// True for a file in an installed data folder (…/share/patchscribe/): the
// shipped settings file, which a user's choices never change.
bool IsSharedDataPath(const std::string& path);
