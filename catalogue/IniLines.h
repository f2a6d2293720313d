// SPDX-License-Identifier: GPL-3.0-or-later
// Where things stand in a settings file: its sections and key lines with
// their line numbers, found by the same rules IniFile reads by (";"
// comments, "[name]" headers, "name=value" lines, blanks around names and
// values dropped, one pair of quotes around a value dropped).  For reports
// that point at a line; the values a program uses come from IniFile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct IniKeyLine {
    int line = 0;  // from 1
    std::string name;
    std::string value;
};

struct IniSectionLines {
    std::string_view file;  // the file it stands in (the name given to ScanIniLines)
    int line = 0;      // of the header
    std::string name;
    bool repeated = false;         // an earlier section has this name: its keys are never read
    std::vector<IniKeyLine> keys;  // in file order, repeated names included
};

// Every section header of the text of file, in file order (repeated ones
// too).  The sections name the file by a view of `file`: keep it while they live.
std::vector<IniSectionLines> ScanIniLines(const std::string& text, std::string_view file = {});

// ASCII letter case ignored.
bool SameNameIgnoreCase(std::string_view a, std::string_view b);
