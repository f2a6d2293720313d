// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: a settings file as the program takes it in at start-up and as
// `patchscribe-cli check` reads it.  The input is the file.  The model table
// loads (at most its 1000 models, each with its category names), and every
// finding of the check names a line of the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "catalogue/IniFile.h"
#include "catalogue/SettingsCheck.h"
#include "catalogue/Synth.h"
#include "fuzz/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzzfile::SettingsPath("check");
    fuzzfile::WriteWhole(path, data, size);

    IniFile ini(path);
    auto synths = std::make_unique<TSynthTable>();
    const TLoadedSettings settings = LoadSettings(ini, *synths);
    const int32_t loaded = std::clamp<int32_t>(settings.synthCount, 0, kMaxSynths);
    if (static_cast<int32_t>(settings.names.size()) != loaded) std::abort();
    for (int32_t i = 0; i < loaded; ++i) {
        const std::string& category = (*synths)[static_cast<size_t>(i)].Category;
        if (!category.empty() &&
            ReadCategoryNames(ini, category).size() > static_cast<size_t>(kMaxCategories))
            std::abort();
    }

    // A line number lies in the file: after its last line break at most.
    const size_t lines = 1 + static_cast<size_t>(std::count(data, data + size, '\n')) +
                         static_cast<size_t>(std::count(data, data + size, '\r'));
    for (const SettingsFinding& finding : CheckSettings(ini)) {
        if (finding.line < 0 || static_cast<size_t>(finding.line) > lines) std::abort();
        if (finding.message.empty() || FormatFinding(finding).empty()) std::abort();
    }
    return 0;
}
