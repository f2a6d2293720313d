// SPDX-License-Identifier: GPL-3.0-or-later
// The line-based formats: the list itself, the Sonar fragment, a whole .ins
// file and a Reaper .reabank file.
#include "export/ExportParts.h"
#include "harvest/NameLine.h"
#include "harvest/SonarDoc.h"

namespace exportparts {

namespace {

std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

}  // namespace

std::string TextFile(const TExportInput& input) {
    return CrLf(input.lines);
}

std::string SonarFragment(const TExportInput& input) {
    std::vector<std::string> lines = SonarHeaderLines(input.model);
    for (const TPatchRecord& r : input.records) {
        lines.push_back(ComposeLine(r, input.model, true, input.number));
    }
    for (std::string& line : SonarTrailerLines(input.model)) lines.push_back(std::move(line));
    return CrLf(lines);
}

std::string InsFile(const TExportInput& input, const std::vector<TProgram>& programs, TBank bank) {
    const std::string& name = input.model.Name;
    std::vector<std::string> lines = {"; " + name,
                                      std::string("; Created by Patchscribe, ") + kMakerWebAddress,
                                      " ",
                                      ".Patch Names",
                                      " ",
                                      "[" + name + "]"};
    for (const TProgram& p : programs) lines.push_back(std::to_string(p.program) + "=" + p.name);
    lines.insert(lines.end(),
                 {" ", ".Instrument Definitions", " ", "[" + name + "]",
                  "BankSelMethod=" + std::to_string(input.model.SonarBankMethod),
                  "Patch[" + std::to_string(bank.msb * 128 + bank.lsb) + "]=" + name});
    return CrLf(lines);
}

std::string ReabankFile(const TExportInput& input, const std::vector<TProgram>& programs,
                        TBank bank) {
    std::string text = "// " + input.model.Name + ": read by Patchscribe, " + kMakerWebAddress +
                       "\n";
    text += "Bank " + std::to_string(bank.msb) + " " + std::to_string(bank.lsb) + " " +
            input.model.Name + "\n";
    for (const TProgram& p : programs) text += std::to_string(p.program) + " " + p.name + "\n";
    return text;
}

}  // namespace exportparts
