// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli harvest over several banks of one synth: which models
// (--model given more than once, or --device), the demo instrument for each
// bank, and how the banks' runs become one output.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliCommon.h"
#include "files/OutputFile.h"
#include "export/Export.h"

// Every value of --model NAME / --model=NAME in the order given (options
// before "--").  valueOptions: the command's other options that take a
// value, whose values are skipped.
std::vector<std::string> ModelOptionValues(const std::vector<std::string>& args,
                                           const std::vector<std::string>& valueOptions);

// The table indices of the banks to harvest: each --model as FindModel finds
// it, or with --device every model of that device (DeviceName, letter case
// ignored) in settings-file order.  Throws CommandError (kExitUsage) for a
// model or device that is not there, and for --device beside --model.
// Neither given, or --model once: an empty list (the command picks its one model).
std::vector<int> BanksToHarvest(const LoadedModels& models, const std::vector<std::string>& names,
                                const std::optional<std::string>& device);

// Makes the MIDI layer's ports in-process instruments for the banks, before
// the first use of MidiInput()/MidiOutput(): with a replay, one pair that
// plays the recording for every bank in turn; otherwise one pair per bank,
// each with its model's demo instrument (names of its own), named
// portName, portName 2, ...  Returns the port index of each bank.
std::vector<int> UseDemoBanks(const std::vector<const TSynth*>& banks, const std::string& portName,
                              const std::optional<std::string>& replay);

// One bank's run: its list and records, whether it produced its list, and how it ended.
struct BankRun {
    TExportInput input;
    bool produced = false;
    bool stoppedByUser = false;  // Ctrl-C or SIGTERM
    int status = 0;
    std::string endMessage;  // the last line on stderr, after the output is written
};

// The output of the banks run so far, the last one the one that ended the
// command: when every bank produced its list, all of them in one file.
// Otherwise as for a single bank that did not finish (the banks done so far
// written only where one bank's partial list would be: the text on standard
// output, or a run the user stopped with Ctrl-C or SIGTERM).  False when the
// names could not be written.
// stop: as OutputFile::Commit takes it.
bool WriteBankRuns(OutputFile& output, TExportFormat format, const std::vector<BankRun>& runs,
                   const std::function<void(const std::string&)>& message,
                   const std::function<bool()>& stop = {});
