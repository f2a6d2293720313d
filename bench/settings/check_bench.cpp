// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli check on a settings file of 100,000 sections, against one
// parse of the same file (a fresh IniFile's first read).  The check reads
// every section once and looks each one up once, so its time grows with the
// file, not with its square.  Prints the ratio (median of several runs).

#include <cstdio>
#include <string>

#include "catalogue/IniFile.h"
#include "catalogue/SettingsCheck.h"
#include "bench/settings/TempSettings.h"
#include "bench/Timing.h"

namespace {

constexpr int kSections = 100000;

// Sections as a script writes them by the thousand: model sections (the
// table holds the first 1000, the rest lie past its end), or sections of
// the user's own (category tables).
std::string GeneratedFile(bool models) {
    std::string t = "[Synths]\nTotal=" + std::to_string(models ? kSections : 1) + "\n";
    if (!models) t += "[Synths0]\nName=One\n";
    for (int i = 0; i < kSections; ++i)
        t += (models ? "[Synths" : "[Kinds") + std::to_string(i) + "]\nTotal=1\n";
    return t;
}

}  // namespace

int main() {
    const TempSettingsFile file;
    const std::string& path = file.Path();
    size_t sink = 0;
    int status = 0;
    for (bool models : {false, true}) {
        const std::string text = GeneratedFile(models);
        file.Write(text);
        const auto parseOnce = [&] {
            IniFile ini(path);
            sink += ini.ReadString("Synths", "Total", "").size();
        };
        size_t findings = 0;
        const auto checkOnce = [&] {
            IniFile ini(path);
            findings = CheckSettings(ini).size();
            sink += findings + 1;
        };
        parseOnce();  // the page cache
        constexpr int kRuns = 9;
        const TwoMedians t = InterleavedMedians(kRuns, parseOnce, checkOnce);
        const double parse = t.first;
        const double check = t.second;
        std::printf("%s: %zu bytes, %d sections, %zu findings, %d runs each (median)\n",
                    models ? "model sections" : "sections of the user's own", text.size(),
                    kSections, findings, kRuns);
        std::printf("  one parse: %.1f ms, check: %.1f ms\n", parse * 1e3, check * 1e3);
        std::printf("  check ratio: %.2f (goal <= 3.0)\n", check / parse);
    }
    return sink == 0 ? 1 : status;
}
