// SPDX-License-Identifier: GPL-3.0-or-later
// The value checks of one model section, for CheckSettings.
#pragma once

#include <vector>

#include "catalogue/IniLines.h"
#include "catalogue/SettingsCheck.h"

class IniFile;

// Findings about the values of one model section as the program reads them
// (through ini).  parts: the section in each file that holds it, in the
// order reads consult the files (at least one).  A finding stands at the
// line the value is read from, or at the first part's header for a key
// that is not written.
void CheckModelValues(IniFile& ini, const std::vector<const IniSectionLines*>& parts,
                      std::vector<SettingsFinding>& out);

// The problems of a SysEx hex text that is sent as one message: characters
// that stop it being sent, an odd digit count, a missing F0 or F7, status
// bytes inside.  Empty when the text is one whole message.
std::vector<std::string> SysExTextProblems(const std::string& text);
