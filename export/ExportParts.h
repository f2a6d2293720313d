// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the export module: what the formats share.
#pragma once

#include <string>
#include <vector>

#include "export/Export.h"

namespace exportparts {

// A patch as a DAW's file holds it: its program number (0 to 127), the
// number as the list shows it, and its name without the blanks that pad it
// at the end, never blank.
struct TProgram {
    int program = 0;
    std::string number;
    std::string name;
};

// The model's bank select values, checked for 0 to 127.
struct TBank {
    int msb = 0;
    int lsb = 0;
};

// Every record as a program; throws EExportError naming the first patch
// outside the Program Change range, and that the format cannot hold it.
// Counts the stand-in names given to blank ones.
std::vector<TProgram> Programs(const TExportInput& input, const char* formatName, int& standIns);
TBank Bank(const TSynth& model, const char* formatName);
// The model's MIDI channel, 1 to 16.
int Channel(const TSynth& model, const char* formatName);

std::string TextFile(const TExportInput& input);
std::string SonarFragment(const TExportInput& input);
std::string InsFile(const TExportInput& input, const std::vector<TProgram>& programs, TBank bank);
std::string ReabankFile(const TExportInput& input, const std::vector<TProgram>& programs,
                        TBank bank);
std::string MidnamFile(const TExportInput& input, const std::vector<TProgram>& programs,
                       TBank bank, int channel);
std::string IdfFile(const TExportInput& input, const std::vector<TProgram>& programs, TBank bank);
std::string RgdXml(const TExportInput& input, const std::vector<TProgram>& programs, TBank bank);

// A gzip stream of the bytes (no file name, no time stamp in its header).
std::string Gzip(const std::string& bytes);

}  // namespace exportparts
