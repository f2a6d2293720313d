// SPDX-License-Identifier: GPL-3.0-or-later
// Names of the MIDI manufacturer SysEx IDs.  The table is the program's own
// data (data/midi-manufacturers.tsv: hex ID bytes, a tab, the company),
// built into the program and installed beside it under share/patchscribe/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The company of a manufacturer ID (1 byte, or 3 bytes beginning 00); the
// reserved IDs 7D (non-commercial), 7E and 7F (universal) by their use;
// empty when unknown.
std::string ManufacturerName(const std::vector<uint8_t>& id);

// The entries of a table in the tsv form: lines "ID<TAB>Name", the ID as
// hex bytes separated by blanks; "#" lines and blank lines are skipped, and
// so is a line whose ID does not read as hex bytes.
struct ManufacturerEntry {
    std::vector<uint8_t> id;
    std::string name;
};
std::vector<ManufacturerEntry> ParseManufacturerTable(const std::string& tsv);
