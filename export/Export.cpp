// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/Export.h"

#include "catalogue/IntConv.h"
#include "export/ExportParts.h"
#include "harvest/NameLine.h"

using namespace exportparts;

namespace {

bool IsBlank(const std::string& name) {
    return name.find_first_not_of(' ') == std::string::npos;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

std::string StandInName(const TSynth& model, int32_t patch) {
    return "Program " + PatchNumberText(model, patch);
}

namespace exportparts {

std::vector<TProgram> Programs(const TExportInput& input, const char* formatName, int& standIns) {
    std::vector<TProgram> programs;
    programs.reserve(input.records.size());
    standIns = 0;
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

TBank Bank(const TSynth& model, const char* formatName) {
    const int32_t msb = StrToInt(model.BankMSB);
    const int32_t lsb = StrToInt(model.BankLSB);
    for (const auto& [what, value] : {std::pair{"BankMSB", msb}, std::pair{"BankLSB", lsb}}) {
        if (value < 0 || value > 127) {
            throw EExportError(std::string("The model's ") + what + " " + std::to_string(value) +
                               " lies outside the Bank Select values 0 to 127 that a " +
                               formatName + " file holds: nothing written");
        }
    }
    return {msb, lsb};
}

int Channel(const TSynth& model, const char* formatName) {
    int32_t channel = 0;
    if (!TryStrToInt(model.Channel, channel) || channel < 1 || channel > 16) {
        throw EExportError("The model's Channel " + Quoted(model.Channel) +
                           " is no MIDI channel 1 to 16, which a " + formatName +
                           " file needs: nothing written");
    }
    return channel;
}

}  // namespace exportparts

TExportResult ExportNames(TExportFormat format, const TExportInput& input) {
    TExportResult result;
    switch (format) {
        case TExportFormat::Text:
            result.bytes = TextFile(input);
            break;
        case TExportFormat::Sonar:
            result.bytes = SonarFragment(input);
            break;
        case TExportFormat::Ins: {
            const auto programs = Programs(input, ".ins", result.standIns);
            result.bytes = InsFile(input, programs, Bank(input.model, ".ins"));
            break;
        }
        case TExportFormat::Midnam: {
            const auto programs = Programs(input, ".midnam", result.standIns);
            const TBank bank = Bank(input.model, ".midnam");
            result.bytes = MidnamFile(input, programs, bank, Channel(input.model, ".midnam"));
            break;
        }
        case TExportFormat::Reabank: {
            const auto programs = Programs(input, ".reabank", result.standIns);
            result.bytes = ReabankFile(input, programs, Bank(input.model, ".reabank"));
            break;
        }
        case TExportFormat::Idf: {
            const auto programs = Programs(input, ".idf", result.standIns);
            result.bytes = IdfFile(input, programs, Bank(input.model, ".idf"));
            break;
        }
        case TExportFormat::Rgd: {
            const auto programs = Programs(input, ".rgd", result.standIns);
            result.bytes = Gzip(RgdXml(input, programs, Bank(input.model, ".rgd")));
            break;
        }
    }
    return result;
}
