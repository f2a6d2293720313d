// SPDX-License-Identifier: GPL-3.0-or-later
// The name-file formats a run can be written in, and what each is for.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class TExportFormat { Text, Sonar, Ins, Midnam, Reabank, Idf, Rgd };

struct TExportFormatInfo {
    TExportFormat format;
    const char* key;        // the name --format takes, "midnam"
    const char* extension;  // with its dot, ".midnam"
    const char* programs;   // the programs that read it, "Ardour, Qtractor"
    bool binary;            // compressed: never written to a terminal
    // Where its programs look for user files, relative to the user's
    // configuration folder ($XDG_CONFIG_HOME, else ~/.config), newest first;
    // "*" stands for a version number.  Empty when there is no such place.
    std::vector<std::string> userFolders;
    // The same relative to the user's data folder ($XDG_DATA_HOME, else
    // ~/.local/share).
    std::vector<std::string> dataFolders = {};
    // The programs' executables, by which an installed one is known ("*" a
    // version number: "ardour*" is ardour7, ardour7-lua, ...).  The first
    // user folder (with that version) is where that program looks.
    std::vector<std::string> executables = {};
};

// Every format, in the order the CLI's usage and the file dialog list them.
const std::vector<TExportFormatInfo>& ExportFormats();
const TExportFormatInfo& ExportFormatInfo(TExportFormat format);
// The format a --format word names (exact, lower case); nothing if none.
std::optional<TExportFormat> ExportFormatByKey(const std::string& key);
// "text|sonar|ins|midnam|reabank|idf|rgd"
std::string ExportFormatKeys();
