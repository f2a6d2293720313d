// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/HarvestBanks.h"

#include <algorithm>
#include <memory>

#include "catalogue/LetterCase.h"
#include "catalogue/Synth.h"
#include "cli/Command.h"
#include "cli/DemoInstrument.h"
#include "cli/ExitStatus.h"
#include "cli/HarvestOutput.h"
#include "cli/ReplayDump.h"
#include "midi/loopback/LoopbackService.h"
#include "midi/Midi.h"
#include "instrument/VirtualInstrument.h"

// Stops at "--", so operands after it are never read as options, and a trailing "--model" with no
// value is ignored. Example: {"--port","P","--model","A","--model=B"} with valueOptions {"--port"}
// gives {"A","B"}. Skipping P also keeps a value spelled "--model" from being taken as the option.
std::vector<std::string> ModelOptionValues(const std::vector<std::string>& args,
                                           const std::vector<std::string>& valueOptions) {
    std::vector<std::string> names;
    const std::string model = "--model";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") break;
        if (a == model && i + 1 < args.size()) {
            names.push_back(args[++i]);
        } else if (a.rfind(model + "=", 0) == 0) {
            names.push_back(a.substr(model.size() + 1));
        } else if (std::find(valueOptions.begin(), valueOptions.end(), a) != valueOptions.end()) {
            ++i;
        }
    }
    return names;
}

std::vector<int> BanksToHarvest(const LoadedModels& models, const std::vector<std::string>& names,
                                const std::optional<std::string>& device) {
    std::vector<int> banks;
    // Checked first, so --device beside --model is a usage error even when the device exists.
    if (device && !names.empty())
        throw UsageError{"--device harvests every model of the device: give it without --model"};
    if (device) {
        // Bounded by kMaxSynths as well as synthCount, so no index beyond that table limit is
        // returned.
        for (int i = 0; i < models.synthCount && i < kMaxSynths; ++i) {
            if (EqualIgnoreCase(DeviceName((*models.synths)[static_cast<size_t>(i)]), *device))
                banks.push_back(i);
        }
        if (banks.empty())
            throw CommandError{kExitUsage, "no model of the device '" + *device +
                                               "' (a model's Device, else its Name)"};
        return banks;
    }
    // With fewer than two names the command picks its one model, so a single unknown name is not
    // reported here.
    if (names.size() < 2) return banks;
    for (const std::string& name : names) {
        const int index = FindModel(models, name);
        if (index < 0) throw CommandError{kExitUsage, "no model named '" + name + "'"};
        banks.push_back(index);
    }
    return banks;
}

std::vector<int> UseDemoBanks(const std::vector<const TSynth*>& banks, const std::string& portName,
                              const std::optional<std::string>& replay) {
    auto service = std::make_shared<LoopbackService>();
    std::vector<int> ports;
    // A replay holds one recording, so a single pair built from the first bank's model serves
    // every bank, and each bank gets port 0.
    if (replay) {
        auto instrument = std::make_shared<VirtualInstrument>(InstrumentFor(*banks.front()));
        instrument->SetReplay(ReadReplayDump(*replay));
        service->AddDevicePair(portName, instrument);
        ports.assign(banks.size(), 0);
    } else {
        const std::vector<std::string>& demo = DemoPatchNames();
        for (size_t i = 0; i < banks.size(); ++i) {
            InstrumentModel im = InstrumentFor(*banks[i]);
            // Each later bank its own names: the demo list from a later place.
            if (i > 0) {
                im.names = demo;
                // The rotation starts at (i * 37) modulo the list size. With 100 demo names, the
                // second bank (i = 1) begins at index 37 and the third at index 74, so
                // neighbouring banks show different names.
                std::rotate(im.names.begin(),
                            im.names.begin() + static_cast<long>((i * 37) % demo.size()),
                            im.names.end());
            }
            // The first bank keeps portName; later ones get "portName 2", "portName 3", and so on,
            // from i + 1.
            service->AddDevicePair(i == 0 ? portName : portName + " " + std::to_string(i + 1),
                                   std::make_shared<VirtualInstrument>(im));
            ports.push_back(static_cast<int>(i));
        }
    }
    // Every pair is added before the service is handed to the MIDI layer.
    SetPortService(service);
    return ports;
}

bool WriteBankRuns(OutputFile& output, TExportFormat format, const std::vector<BankRun>& runs,
                   const std::function<void(const std::string&)>& message,
                   const std::function<bool()>& stop) {
    std::vector<TExportInput> inputs;
    for (const BankRun& run : runs) inputs.push_back(run.input);
    // runs must not be empty: the last run alone decides how the whole output is written.
    const BankRun& last = runs.back();
    // Only a user stop with earlier banks drops the last run and writes the rest as finished. For
    // example, with three runs whose third was stopped before its list, banks one and two are
    // written as a complete file.
    if (!last.produced && last.stoppedByUser && runs.size() > 1) {
        // Stopped before the bank had a name: the banks done before it.
        inputs.pop_back();
        return WriteHarvestOutput(output, format, true, inputs, message, stop);
    }
    // Otherwise every input, the last included, is written complete when the last run produced its
    // list, and handled as an unfinished run when it did not.
    return WriteHarvestOutput(output, format, last.produced, inputs, message, stop);
}
