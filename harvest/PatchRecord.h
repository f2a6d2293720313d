// SPDX-License-Identifier: GPL-3.0-or-later
// What a run keeps of one harvested patch besides its line: the pieces the
// line was made of, so that name files for other programs can be written
// without reading the lines back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TPatchRecord {
    int32_t patch = 0;                    // the patch number the run asked for
    std::string name;                     // as cut from the reply, before any prefix
    std::optional<std::string> category;  // the category name, when one applied to the line

    bool operator==(const TPatchRecord&) const = default;
};
