// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: a settings file as the program takes it in at start-up and as
// `patchscribe-cli check` reads it.  The input is the file.  The model table
// loads (at most its 1000 models, each with its category names), and every
// finding of the check names a line of the file.
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

std::string TempPath() {
    struct stat st {};
    const std::string dir = stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp";
    return dir + "/patchscribe-fuzz-check-" + std::to_string(getpid()) + ".INI";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = TempPath();
    static const bool removeAtExit = [] {
        std::atexit([] { unlink(path.c_str()); });
        return true;
    }();
    (void)removeAtExit;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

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
