// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliCommon.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "catalogue/IniFile.h"
#include "cli/Command.h"
#include "cli/ExitStatus.h"

// The file name is fixed as patchscribe.INI, whatever the executable is called;
// "/usr/bin/patchscribe-cli" gives "/usr/bin/patchscribe.INI", a bare name gives
// "./patchscribe.INI", and LocateSettings may then choose the installed copy instead.
std::string DefaultIniPath() {
    const std::string exe = ExecutablePath();
    const size_t slash = exe.rfind('/');
    return LocateSettings((slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) +
                          "/patchscribe.INI");
}

bool ParsedOptions::Has(const std::string& name) const {
    return values.count(name) != 0 || std::find(flags.begin(), flags.end(), name) != flags.end();
}

std::optional<std::string> ParsedOptions::Value(const std::string& name) const {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

// A lone "-" and any argument not starting with "-" are positional. Names match exactly up to any
// "=", so "--ini=a.INI" and "--ini a.INI" both set --ini, while a flag written as "--flag=x" is an
// unknown option.
ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::vector<std::string>& valueOptions,
                           const std::vector<std::string>& flagOptions) {
    const auto known = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    ParsedOptions out;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        if (known(valueOptions, name)) {
            if (eq != std::string::npos) {
                out.values[name] = a.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like, so "--ini --other" sets --ini
                // to "--other".
                out.values[name] = args[++i];
            } else {
                throw UsageError{"option " + name + " needs a value"};
            }
        } else if (known(flagOptions, name) && eq == std::string::npos) {
            // A repeated flag is recorded each time it appears.
            out.flags.push_back(name);
        } else {
            throw UsageError{"unknown option '" + a + "'"};
        }
    }
    return out;
}

// With count 0 and an empty what, only extra arguments can fail.
void RequirePositional(const ParsedOptions& options, size_t count, const char* what) {
    if (options.positional.size() < count) throw UsageError{std::string("missing ") + what};
    if (options.positional.size() > count)
        throw UsageError{"unexpected argument '" + options.positional[count] + "'"};
}

std::string IniPathFrom(const ParsedOptions& options) {
    if (const std::optional<std::string> path = options.Value("--ini")) {
        // A typo would otherwise harvest quietly with the built-in model.
        struct stat info {};
        // Only ENOENT is refused here; a path that stat cannot reach for another reason is passed
        // on for IniFile to deal with.
        if (stat(path->c_str(), &info) != 0 && errno == ENOENT)
            throw CommandError{kExitUsage,
                               "the settings file " + *path + " given with --ini does not exist"};
        return *path;
    }
    const char* fromEnvironment = std::getenv("PATCHSCRIBE_INI");
    // An empty PATCHSCRIBE_INI counts as unset.
    if (fromEnvironment && *fromEnvironment) return fromEnvironment;
    return DefaultIniPath();
}

// LoadSettings fills the base part, names included, in reading order; only names is then sorted,
// so list positions and table indexes no longer line up.
LoadedModels LoadModels(IniFile& ini) {
    LoadedModels m;
    m.synths = std::make_unique<TSynthTable>();
    static_cast<TLoadedSettings&>(m) = LoadSettings(ini, *m.synths);
    SortModelNames(m.names);
    return m;
}

// Two steps, because the sorted list does not match table indexes: "jv-1080" finds the list item
// "JV-1080", and that item's exact name then gives the lowest table index with that Name.
int FindModel(const LoadedModels& models, const std::string& name) {
    const int item = FindModelNameIgnoreCase(models.names, name);
    if (item < 0) return -1;
    return FindSynthByName(*models.synths, models.synthCount,
                           models.names[static_cast<size_t>(item)]);
}
