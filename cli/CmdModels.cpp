// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli models / model NAME: the model table as the window loads it.
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/IniFile.h"
#include "cli/CliCommon.h"
#include "cli/Command.h"
#include "cli/ExitStatus.h"

namespace {

const char* const kModelsHelp =
    "The names of the settings file's models, one a line, in the order of the window's\n"
    "model list.\n\n"
    "  --ini FILE   the settings file (default: PATCHSCRIBE_INI, else patchscribe.INI\n"
    "               beside the program)\n";

const char* const kModelHelp =
    "The model that NAME selects (letter case ignored), as loaded: a Key=Value line for\n"
    "each of its settings, then its categories.\n\n"
    "  --ini FILE   the settings file (default: PATCHSCRIBE_INI, else patchscribe.INI\n"
    "               beside the program)\n";

// The name is written as raw bytes with fwrite, never used as a format string; write errors are
// caught by the fflush check at the end of each command.
void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// Which settings files the list comes from, on stderr (stdout keeps one
// model name per line).
void PrintFilesInUse(const IniFile& ini) {
    // The per-user file is marked as read first; an installed file gets a note only when more than
    // one file is in use; a lone missing file is marked as using built-in defaults.
    for (const IniFile::FileInUse& f : ini.FilesInUse()) {
        std::string note;
        if (f.perUser)
            note = f.exists ? " (yours, read first)" : " (yours, not written yet)";
        else if (ini.FilesInUse().size() > 1)
            note = f.exists ? " (installed)" : " (installed, missing: built-in defaults)";
        else if (!f.exists)
            note = " (missing: built-in defaults)";
        std::fprintf(stderr, "patchscribe-cli: settings file %s%s\n", f.path.c_str(), note.c_str());
    }
}

// Takes no positional argument; the notes about settings files go to stderr, so stdout holds only
// the model names, one per line.
int RunModels(const std::vector<std::string>& args) {
    const ParsedOptions options = ParseOptions(args, {"--ini"});
    RequirePositional(options, 0, "");
    IniFile ini(IniPathFrom(options));
    PrintFilesInUse(ini);
    for (const std::string& name : LoadModels(ini).names) PrintLine(name);
    // A failed flush of stdout, such as one into a closed pipe, turns into the error status.
    return std::fflush(stdout) == 0 ? kExitOk : kExitError;
}

// Exactly one positional NAME; a name that FindModel does not find ends with the usage status.
int RunModel(const std::vector<std::string>& args) {
    const ParsedOptions options = ParseOptions(args, {"--ini"});
    RequirePositional(options, 1, "model NAME");
    const std::string& name = options.positional[0];
    IniFile ini(IniPathFrom(options));
    const LoadedModels models = LoadModels(ini);
    const int index = FindModel(models, name);
    if (index < 0) throw CommandError{kExitUsage, "no model named '" + name + "'"};
    const TSynth& synth = (*models.synths)[static_cast<size_t>(index)];
    for (const std::string& line : SynthKeyValueLines(synth)) PrintLine(line);
    // Categories are printed only when the model names a Category section, as Cat0=, Cat1=, …
    // numbered from 0 in the order they are read.
    if (!synth.Category.empty()) {
        const std::vector<std::string> cats = ReadCategoryNames(ini, synth.Category);
        for (size_t k = 0; k < cats.size(); ++k)
            PrintLine("Cat" + std::to_string(k) + "=" + cats[k]);
    }
    return std::fflush(stdout) == 0 ? kExitOk : kExitError;
}

const CommandRegistrar kModels{"models", "models [--ini FILE]", &RunModels,
                               "list the models of the settings file", kModelsHelp};
const CommandRegistrar kModel{"model", "model NAME [--ini FILE]", &RunModel,
                              "show the settings of one model", kModelHelp};

}  // namespace
