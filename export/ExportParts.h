// SPDX-License-Identifier: GPL-3.0-or-later
// Inside the export module: a device with its banks, as the DAW formats hold
// it, and the writers that turn it into the bytes of a file.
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

    bool operator==(const TProgram&) const = default;
};

// One bank of a device: its name (the model's Name), the name of its patch
// list (unique per device and bank: DAWs key lists by name across files),
// its Bank Select values (0 to 127), the MIDI channel (1 to 16) its model
// uses, when it was read, and its programs.
struct TBank {
    std::string name;
    std::string list;
    int msb = 0;
    int lsb = 0;
    int channel = 1;
    std::string stamp;
    std::vector<TProgram> programs;

    bool operator==(const TBank&) const = default;
};

// The instrument: its name and its banks, in file order.
struct TDevice {
    std::string name;
    std::vector<TBank> banks;

    bool operator==(const TDevice&) const = default;
};

// Every record as a program; throws EExportError naming the first patch
// outside the Program Change range, and that the format cannot hold it.
// Counts the stand-in names given to blank ones.
std::vector<TProgram> Programs(const TExportInput& input, const char* formatName, int& standIns);
// The model's Bank Select values, checked for 0 to 127 (into msb, lsb).
void BankSelect(const TSynth& model, const char* formatName, TBank& bank);
// The model's MIDI channel, 1 to 16.
int Channel(const TSynth& model, const char* formatName);
// The bank a run makes (name, Bank Select, channel, stamp, programs); its
// list name is set by AddBank.  The channel is checked for a .midnam file only.
TBank BankOfRun(const TExportInput& input, const char* formatName, int& standIns);
// Adds the bank to the device, or replaces the bank with the same Bank
// Select in place; gives it a list name no other bank of the device has.
void AddBank(TDevice& device, TBank bank);

std::string TextFile(const TExportInput& input);
std::string SonarFragment(const TExportInput& input);
// The .ins file; titles that Cakewalk and Qtractor cannot read are changed,
// and what was changed is added to notes.
std::string InsFile(const TDevice& device, std::vector<std::string>& notes);
std::string ReabankFile(const TDevice& device);
std::string MidnamFile(const TDevice& device);
std::string IdfFile(const TDevice& device);
std::string RgdXml(const TDevice& device);

// A .ins section title as Cakewalk and Qtractor read it: no "[" or "]"
// (read as the title's end), no line break or other control character, not
// blank.
std::string InsTitle(const std::string& text);

// The lines of a text file without their line ends (LF or CR LF).
std::vector<std::string> TextLines(const std::string& text);

// A gzip stream of the bytes (no file name, no time stamp in its header).
std::string Gzip(const std::string& bytes);
std::string Gunzip(const std::string& bytes);

}  // namespace exportparts
