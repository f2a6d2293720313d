// SPDX-License-Identifier: GPL-3.0-or-later
// The line-based formats: the list itself, the Sonar fragment, a whole .ins
// file and a Reaper .reabank file.
#include <algorithm>

#include "export/ExportParts.h"
#include "harvest/NameLine.h"
#include "harvest/SonarDoc.h"

namespace exportparts {

namespace {

// A name on one line: line breaks and other control characters become blanks.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

}  // namespace

std::string TextFile(const TExportInput& input) {
    return LinesWithCrLf(input.lines);
}

std::string SonarFragment(const TExportInput& input) {
    std::vector<std::string> lines = SonarHeaderLines(input.model);
    for (const TPatchRecord& r : input.records) {
        lines.push_back(ComposeLine(r, input.model, true, input.number));
    }
    for (std::string& line : SonarTrailerLines(input.model)) lines.push_back(std::move(line));
    return LinesWithCrLf(lines);
}

std::string InsTitle(const std::string& text) {
    std::string title = OneLine(text);
    for (char& c : title) {
        if (c == '[') c = '(';
        if (c == ']') c = ')';
    }
    // The readers take a title without its outer blanks, and none that is empty.
    const size_t first = title.find_first_not_of(' ');
    if (first == std::string::npos) return "Patchscribe";
    return title.substr(first, title.find_last_not_of(' ') - first + 1);
}

std::string InsFile(const TDevice& device, std::vector<std::string>& notes) {
    const auto title = [&notes](const std::string& text) {
        const std::string t = InsTitle(text);
        if (t != text) {
            const std::string note = "The .ins title '" + OneLine(text) + "' is written as '" + t +
                                     "': Cakewalk and Qtractor read no '[', ']', line break or "
                                     "outer blank in a title";
            if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
        }
        return "[" + t + "]";
    };
    std::vector<std::string> lines = {"; " + OneLine(device.name),
                                      std::string("; Created by Patchscribe, ") + kMakerWebAddress,
                                      " ", ".Patch Names"};
    for (const TBank& bank : device.banks) {
        lines.push_back(" ");
        lines.push_back(title(bank.list));
        for (const TProgram& p : bank.programs)
            lines.push_back(std::to_string(p.program) + "=" + OneLine(p.name));
    }
    // Method 0 sends both Bank Select controllers: the number in Patch[] is
    // MSB * 128 + LSB.
    lines.insert(lines.end(), {" ", ".Instrument Definitions", " ", title(device.name),
                               "BankSelMethod=0"});
    for (const TBank& bank : device.banks) {
        lines.push_back("Patch[" + std::to_string(bank.msb * 128 + bank.lsb) + "]=" +
                        InsTitle(bank.list));
    }
    // The file says so itself, after its first two lines.
    std::vector<std::string> said;
    for (const std::string& note : notes) said.push_back("; " + note);
    lines.insert(lines.begin() + 2, said.begin(), said.end());
    return LinesWithCrLf(lines);
}

std::string ReabankFile(const TDevice& device) {
    std::string text = "// " + OneLine(device.name) + ": read by Patchscribe, " +
                       kMakerWebAddress + "\n";
    for (const TBank& bank : device.banks) {
        text += "Bank " + std::to_string(bank.msb) + " " + std::to_string(bank.lsb) + " " +
                OneLine(bank.name) + "\n";
        for (const TProgram& p : bank.programs)
            text += std::to_string(p.program) + " " + OneLine(p.name) + "\n";
    }
    return text;
}

}  // namespace exportparts
