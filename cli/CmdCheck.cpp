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

int RunCheck(const std::vector<std::string>& args) {
    const ParsedOptions options = ParseOptions(args, {"--ini"});
    RequirePositional(options, 0, "");
    IniFile ini(IniPathFrom(options));
    const std::vector<SettingsFinding> findings = CheckSettings(ini);
    for (const SettingsFinding& f : findings) std::printf("%s\n", FormatFinding(f).c_str());
    if (std::fflush(stdout) != 0) return kExitError;
    if (findings.empty()) {
        for (const IniFile::FileInUse& f : ini.FilesInUse())
            if (f.exists)
                std::fprintf(stderr, "patchscribe-cli check: %s: no findings\n", f.path.c_str());
        return kExitOk;
    }
    std::fprintf(stderr, "patchscribe-cli check: %zu finding%s\n", findings.size(),
                 findings.size() == 1 ? "" : "s");
    return kExitFindings;
}

const CommandRegistrar kCheck{"check", "check [--ini FILE]", &RunCheck};

}  // namespace
