// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument definition fragment around a bank's names, as a user reads
// it in the list, on the clipboard and in a saved file: written out here once
// for the suites that compare a run's lines with it.
#pragma once

#include <string>
#include <vector>

namespace sonartext {

// The comment line with the maker's web address.
inline const std::string kWebLine = "; https://patchscribe.org";

// The lines before the names of model `name`.
inline std::vector<std::string> Header(const std::string& name) {
    return {";" + name,     " ", "; Created by Patchscribes",
            kWebLine,       " ", " ",
            ".Patch Names", " ", "[" + name + "]"};
}

// The lines after the names of model `name` with the default model's bank
// select (method 1, MSB 87, LSB 00: patch 87 * 128 + 0).
inline std::vector<std::string> Trailer(const std::string& name) {
    return {" ", ".Instrument Definitions", " ", "BankSelMethod=1",
            " ", "Patch[11136]=" + name,    " "};
}

// The header, the lines between, then the trailer.
inline std::vector<std::string> Around(const std::string& name,
                                       const std::vector<std::string>& between) {
    std::vector<std::string> all = Header(name);
    all.insert(all.end(), between.begin(), between.end());
    const std::vector<std::string> trailer = Trailer(name);
    all.insert(all.end(), trailer.begin(), trailer.end());
    return all;
}

}  // namespace sonartext
