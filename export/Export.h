// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a run's names as a file for another program.  Pure functions: the
// run's lines and records and the model in, the bytes of a whole file out.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/Synth.h"
#include "export/ExportFormat.h"
#include "harvest/PatchRecord.h"

// A run that a format cannot hold (a program number outside 0 to 127, a bank
// select value outside 0 to 127, ...).  The message says what and why.
class EExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TExportInput {
    std::vector<std::string> lines;     // the list as it shows them (text)
    std::vector<TPatchRecord> records;  // one per name line
    TSynth model;                       // Name, BankMSB, BankLSB, Channel, number form
    bool number = true;                 // the Number option, for the fragment's lines
    std::string stamp;                  // when it was read; a comment in a .midnam file
};

struct TExportResult {
    std::string bytes;
    int standIns = 0;  // patches without a name, written as "Program <number>"
    // What the file holds otherwise than the run has it (a title that the
    // format cannot hold, and what it became), one sentence each.
    std::vector<std::string> notes;
};

// The whole file.  The DAW formats (all but text and sonar) write names
// without trailing blanks.  Throws EExportError, or EConvertError for a bank select
// text that is no integer, and then there is nothing to write.
TExportResult ExportNames(TExportFormat format, const TExportInput& input);

// Several banks of one synth in one file: the device is the first bank's
// (DeviceName), each run one bank of it with its own Bank Select and name
// list, in the given order (a later bank with the same Bank Select replaces
// an earlier one).  Text and sonar: each bank's list or fragment, one after
// the other.  Same errors as ExportNames; at least one bank.
TExportResult ExportBanks(TExportFormat format, const std::vector<TExportInput>& banks);

// The instrument a model is a bank of: its Device, else its Name.
std::string DeviceName(const TSynth& model);

// The formats that hold a device with banks (all but text and sonar).
bool HoldsBanks(TExportFormat format);

// The name a format that refuses empty names gets for a patch whose name
// holds nothing but blanks: "Program " and the number as the list numbers it.
std::string StandInName(const TSynth& model, int32_t patch);
