// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/Export.h"

#include <algorithm>

#include "catalogue/IntConv.h"
#include "export/ExportParts.h"
#include "harvest/NameLine.h"

using namespace exportparts;

namespace {

// Also true for an empty name: find_first_not_of on "" finds nothing, so an empty name counts as
// blank as well.
bool IsBlank(const std::string& name) {
    return name.find_first_not_of(' ') == std::string::npos;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

const char* FormatName(TExportFormat format) {
    return ExportFormatInfo(format).extension;
}

}  // namespace

std::string StandInName(const TSynth& model, int32_t patch) {
    return "Program " + PatchNumberText(model, patch);
}

std::string DeviceName(const TSynth& model) {
    return model.Device.empty() ? model.Name : model.Device;
}

bool HoldsBanks(TExportFormat format) {
    return format != TExportFormat::Text && format != TExportFormat::Sonar;
}

namespace exportparts {

// Records are checked in order, and the first patch outside 0 to 127 throws before anything is
// returned. standIns is added to and never reset, so across the runs of ExportBanks it sums over
// all of them.
std::vector<TProgram> Programs(const TExportInput& input, const char* formatName, int& standIns) {
    std::vector<TProgram> programs;
    programs.reserve(input.records.size());
    for (const TPatchRecord& r : input.records) {
        if (r.patch < 0 || r.patch > 127) {
            throw EExportError("Patch " + std::to_string(r.patch) +
                               " has no Program Change number (0 to 127), and a " + formatName +
                               " file finds patches by that number: nothing written");
        }
        // An instrument pads its names with blanks to a fixed size; a DAW's
        // menu shows the name without them.
        TProgram p{r.patch, PatchNumberText(input.model, r.patch),
                   r.name.substr(0, r.name.find_last_not_of(' ') + 1)};
        if (IsBlank(r.name)) {
            p.name = StandInName(input.model, r.patch);
            ++standIns;
        }
        programs.push_back(std::move(p));
    }
    return programs;
}

void BankSelect(const TSynth& model, const char* formatName, TBank& bank) {
    // A BankMSB or BankLSB text that is no integer throws from StrToInt (EConvertError, as
    // Export.h says) before any range check.
    const int32_t msb = StrToInt(model.BankMSB);
    const int32_t lsb = StrToInt(model.BankLSB);
    // Both values are checked before either is stored, so a throw leaves bank as it was.
    for (const auto& [what, value] : {std::pair{"BankMSB", msb}, std::pair{"BankLSB", lsb}}) {
        if (value < 0 || value > 127) {
            throw EExportError(std::string("The model's ") + what + " " + std::to_string(value) +
                               " lies outside the Bank Select values 0 to 127 that a " +
                               formatName + " file holds: nothing written");
        }
    }
    bank.msb = msb;
    bank.lsb = lsb;
}

int Channel(const TSynth& model, const char* formatName) {
    int32_t channel = 0;
    // A text that is no integer and a number outside 1 to 16 take the same path: "0" and "17"
    // throw, and "10" gives 10.
    if (!TryStrToInt(model.Channel, channel) || channel < 1 || channel > 16) {
        throw EExportError("The model's Channel " + Quoted(model.Channel) +
                           " is no MIDI channel 1 to 16, which a " + formatName +
                           " file needs: nothing written");
    }
    return channel;
}

// Programs runs before BankSelect, so a bad patch number is reported before a bad Bank Select. For
// formats other than .midnam, a channel text that is no integer becomes 1 and is not
// range-checked.
TBank BankOfRun(const TExportInput& input, const char* formatName, int& standIns) {
    TBank bank;
    bank.name = input.model.Name;
    bank.programs = Programs(input, formatName, standIns);
    BankSelect(input.model, formatName, bank);
    // Only a .midnam file says on which channel a bank is found.
    bank.channel = std::string(formatName) == ".midnam" ? Channel(input.model, formatName)
                                                        : StrToIntDef(input.model.Channel, 1);
    bank.stamp = input.stamp;
    return bank;
}

void AddBank(TDevice& device, TBank bank) {
    const auto same = std::find_if(device.banks.begin(), device.banks.end(), [&](const TBank& b) {
        return b.msb == bank.msb && b.lsb == bank.lsb;
    });
    // The bank being replaced is left out of the taken test, so a replacing bank can keep the list
    // name the old one had.
    const TBank* replaced = same != device.banks.end() ? &*same : nullptr;
    // Taken also when a .ins title would be the same: "[A]" and "(A)" both
    // become "(A)" there.
    const auto taken = [&](const std::string& list) {
        return std::any_of(device.banks.begin(), device.banks.end(), [&](const TBank& b) {
            return &b != replaced && (b.list == list || InsTitle(b.list) == InsTitle(list));
        });
    };
    // The device's name first: a DAW that has loaded the lists of several
    // synths tells them apart.
    std::string list = bank.name == device.name || bank.name.empty()
                           ? device.name
                           : device.name + ": " + bank.name;
    // Example: device "X" and bank name "Y" with MSB 81 and LSB 0 give "X: Y", and "X: Y (Bank
    // 81/0)" when another bank already has that list name.
    if (taken(list)) {
        list += " (Bank " + std::to_string(bank.msb) + "/" + std::to_string(bank.lsb) + ")";
    }
    bank.list = list;
    // Replacing in place keeps the earlier bank's position in the file's bank order.
    if (same != device.banks.end()) {
        *same = std::move(bank);
    } else {
        device.banks.push_back(std::move(bank));
    }
}

}  // namespace exportparts

// An empty vector gives empty bytes and no error. The device takes its name from the first run's
// model only.
TExportResult ExportBanks(TExportFormat format, const std::vector<TExportInput>& banks) {
    TExportResult result;
    if (banks.empty()) return result;
    if (!HoldsBanks(format)) {
        for (const TExportInput& input : banks)
            result.bytes += format == TExportFormat::Text ? TextFile(input) : SonarFragment(input);
        return result;
    }
    TDevice device;
    device.name = DeviceName(banks.front().model);
    // Each run becomes a bank in input order, so a later run with the same Bank Select overwrites
    // an earlier one. Any throw ends the whole export with nothing returned.
    for (const TExportInput& input : banks)
        AddBank(device, BankOfRun(input, FormatName(format), result.standIns));
    switch (format) {
        case TExportFormat::Ins:
            result.bytes = InsFile(device, result.notes);
            break;
        case TExportFormat::Midnam:
            result.bytes = MidnamFile(device);
            break;
        case TExportFormat::Reabank:
            result.bytes = ReabankFile(device);
            break;
        case TExportFormat::Idf:
            result.bytes = IdfFile(device);
            break;
        case TExportFormat::Rgd:
            result.bytes = Gzip(RgdXml(device));
            break;
        // Never reached, since both returned above; listed so that the switch names every format.
        case TExportFormat::Text:
        case TExportFormat::Sonar:
            break;
    }
    return result;
}

TExportResult ExportNames(TExportFormat format, const TExportInput& input) {
    return ExportBanks(format, {input});
}
