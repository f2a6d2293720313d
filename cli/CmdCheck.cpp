// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli check: reads the settings file as the program does and
// prints one finding a line ("FILE:LINE: [Section] Key: what is wrong").
// Exit status 0 when there is nothing to say, 1 with findings.
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/IniFile.h"
#include "catalogue/SettingsCheck.h"
#include "cli/CliCommon.h"
#include "cli/Command.h"
#include "cli/ExitStatus.h"

namespace {

// Accepts only --ini and no positional arguments; findings go to stdout and the summary to stderr,
// so redirecting stdout captures the findings alone.
int RunCheck(const std::vector<std::string>& args) {
    const ParsedOptions options = ParseOptions(args, {"--ini"});
    RequirePositional(options, 0, "");
    IniFile ini(IniPathFrom(options));
    const std::vector<SettingsFinding> findings = CheckSettings(ini);
    for (const SettingsFinding& f : findings) std::printf("%s\n", FormatFinding(f).c_str());
    // A failed flush, for example on a full disk or a closed pipe, returns kExitError even after
    // findings were printed.
    if (std::fflush(stdout) != 0) return kExitError;
    if (findings.empty()) {
        // With no findings, only the files in use that exist are named on stderr; a missing one,
        // read as defaults, gets no line.
        for (const IniFile::FileInUse& f : ini.FilesInUse())
            if (f.exists)
                std::fprintf(stderr, "patchscribe-cli: %s: no findings\n", f.path.c_str());
        return kExitOk;
    }
    // Prints "1 finding" or "3 findings" as the count requires.
    std::fprintf(stderr, "patchscribe-cli: %zu finding%s in the settings\n", findings.size(),
                 findings.size() == 1 ? "" : "s");
    return kExitFindings;
}

const char* const kHelp =
    "Reads the settings file as the program does and prints one finding a line,\n"
    "\"FILE:LINE: [Section] Key: what is wrong\": key names a section does not have (with\n"
    "the nearest real one), values that fall back to their default or fail when used,\n"
    "SysEx texts that are never sent or are not one whole message, name fields past the\n"
    "1000-byte reply window, block numbers that cannot work, [Synths] Total against the\n"
    "model sections present, and models with equal names.\n\n"
    "  --ini FILE             the settings file\n\n"
    "Status 0 when there is nothing to say, 1 with findings.\n";

// Registers the command under "check", with its usage line, one-line summary and help text.
const CommandRegistrar kCheck{"check", "check [--ini FILE]", &RunCheck,
                              "find the faults of the settings file, with their lines", kHelp};

}  // namespace
