// SPDX-License-Identifier: GPL-3.0-or-later
#include "harvest/SonarDoc.h"

#include "catalogue/IntConv.h"

const char* const kMakerWebAddress = "https://patchscribe.org";

std::vector<std::string> SonarHeaderLines(const TSynth& model) {
    // Nine lines. The model's name appears as a comment line at the top and again, in brackets, as
    // the section name at the end.
    return {";" + model.Name,
            " ",
            "; Created by Patchscribes",
            std::string("; ") + kMakerWebAddress,
            " ",
            " ",
            ".Patch Names",
            " ",
            "[" + model.Name + "]"};
}

std::vector<std::string> SonarTrailerLines(const TSynth& model) {
    std::vector<std::string> lines = {" ", ".Instrument Definitions", " ",
                                      "BankSelMethod=" + std::to_string(model.SonarBankMethod),
                                      " "};
    // With a bank select method, the bank number is MSB × 128 + LSB. For example, BankMSB "1" and
    // BankLSB "3" give Patch[131]. StrToInt's exception leaves the function and no lines are
    // returned.
    if (model.SonarBankMethod != 0) {
        const int64_t msb = StrToInt(model.BankMSB);
        const int64_t lsb = StrToInt(model.BankLSB);
        // Computed in 64 bits: any integer values are accepted.
        lines.push_back("Patch[" + std::to_string(msb * 128 + lsb) + "]=" + model.Name);
    } else {
        // With method 0 the bank number is unknown, so a note line and Patch[0] go out instead.
        // This gives eight lines rather than seven.
        lines.push_back(";Don't know the Bank select method - next line needs fixing");
        lines.push_back("Patch[0]=" + model.Name);
    }
    lines.push_back(" ");
    return lines;
}
