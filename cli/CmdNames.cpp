// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli names: the patch names in dump files on disk, with no
// instrument attached.  Folders are read recursively; each file gives its
// own list (text: headed by the file's name when there are several) or, in a
// DAW format, its own bank.  A file with no names is named on stderr with the
// reason.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue/IniFile.h"
#include "cli/CliCommon.h"
#include "cli/Command.h"
#include "cli/ExitStatus.h"
#include "cli/HarvestOutput.h"
#include "cli/Messages.h"
#include "files/OutputFile.h"
#include "export/Export.h"
#include "export/ExportStamp.h"
#include "harvest/FileNames.h"
#include "harvest/NameLine.h"

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "names FILE|FOLDER... [--ini FILE] [--model NAME] "
    "[--format text|sonar|ins|midnam|reabank|idf|rgd] [--output FILE]";

const char* const kHelp =
    "Lists the patch names in dump files (.syx and the like) without an instrument.  A\n"
    "folder is read with all its subfolders.  Without --model the dump forms known without\n"
    "a model are looked for: a Yamaha DX7 32-voice bank (F0 43 0n 09 20 00) wherever it\n"
    "starts in the file, the same 4,096 bytes without header, and DX7 single voices\n"
    "(F0 43 0n 00 01 1B).  With --model the model's layout is applied to each file's SysEx\n"
    "messages.  Each file gives one list (text: headed by its name when there are several)\n"
    "or, in a DAW format, one bank.\n\n"
    "  --ini FILE             the settings file (default: PATCHSCRIBE_INI, else\n"
    "                         patchscribe.INI beside the program)\n"
    "  --model NAME           the model whose layout the files hold (letter case ignored)\n"
    "  --format FORMAT        text (default), sonar, ins, midnam, reabank, idf or rgd\n"
    "  --output FILE          write the names into FILE instead of standard output\n\n"
    "A file with no names is named on standard error with the reason; a wrong check\n"
    "byte lists the names with a warning.  Status 0 when every file gave its names\n"
    "cleanly, 1 otherwise.\n";

// The files the arguments name, a folder's files sorted by path.
std::vector<std::string> ExpandArguments(const std::vector<std::string>& args, bool& failed) {
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        std::error_code ec;
        // An argument that does not exist, or cannot be checked, gives false here and goes on as a
        // file, so reading it decides what is reported.
        if (!fs::is_directory(arg, ec)) {
            files.push_back(arg);
            continue;
        }
        std::vector<std::string> found;
        // Subfolders that cannot be opened for lack of permission are skipped instead of ending
        // the walk; the error_code overloads report other failures in `ec` rather than throwing.
        fs::recursive_directory_iterator it(arg, fs::directory_options::skip_permission_denied, ec);
        // The walk stops at the first error, whether from increment() or from is_regular_file()
        // below, since both share `ec`. The files found before it are still sorted and added after
        // the message.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec)) found.push_back(it->path().string());
        if (ec) {
            PrintMessage("Unable to read the folder " + arg + ": " + ec.message());
            failed = true;
        }
        // Only each folder's own files are sorted among themselves; plain file arguments keep
        // their command-line order. Bank numbers in ExportInputs follow this order.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// Pairs a file with its names, so ExportInputs can head the text list with the path and name a DAW
// bank after the file.
struct FileBank {
    std::string path;
    TFileNames names;
};

// Without --format the output is text; a word ExportFormatByKey does not know ends the run as a
// usage error listing the known keys.
TExportFormat FormatOption(const ParsedOptions& options) {
    const std::optional<std::string> word = options.Value("--format");
    if (!word) return TExportFormat::Text;
    const std::optional<TExportFormat> known = ExportFormatByKey(*word);
    if (!known) throw UsageError{"--format takes " + ExportFormatKeys() + ", not '" + *word + "'"};
    return *known;
}

// The model --model names and the category names it refers to; no model
// without --model.
struct FileModel {
    std::optional<TSynth> model;
    std::vector<std::string> categoryNames;
};

// An unknown --model name exits with kExitUsage before any file is read. Category names are read
// only for a model whose Category is set; otherwise the list stays empty.
FileModel ModelOption(const ParsedOptions& options, IniFile& ini, const LoadedModels& models) {
    FileModel m;
    if (const std::optional<std::string> name = options.Value("--model")) {
        const int index = FindModel(models, *name);
        if (index < 0) throw CommandError{kExitUsage, "no model named '" + *name + "'"};
        m.model = (*models.synths)[static_cast<size_t>(index)];
        if (!m.model->Category.empty()) m.categoryNames = ReadCategoryNames(ini, m.model->Category);
    }
    return m;
}

// The names of each file; a file that gives none, or gives them with a
// warning or an error, is named on stderr and sets `failed`.
std::vector<FileBank> ReadBanks(const std::vector<std::string>& files, const FileModel& m,
                                const LoadedModels& models, bool& failed) {
    std::vector<FileBank> banks;
    for (const std::string& path : files) {
        FileBank bank{path, {}};
        try {
            // The model pointer points into `m`, which outlives this call; it is null without
            // --model.
            bank.names = NamesInFile(ReadDumpFile(path), m.model ? &*m.model : nullptr,
                                     models.checkCategory, m.categoryNames);
        } catch (const std::exception& e) {
            PrintMessage(e.what());
            failed = true;
            continue;
        }
        for (const std::string& w : bank.names.warnings) PrintMessage(path + ": " + w);
        for (const std::string& e : bank.names.errors) PrintMessage(path + ": " + e);
        // Warnings and errors set `failed` but keep the names. Such a file is still written, and
        // the exit status becomes 1.
        if (!bank.names.warnings.empty() || !bank.names.errors.empty()) failed = true;
        // A file with no records is dropped whether or not it gave a reason; the reason is printed
        // only when non-empty.
        if (bank.names.records.empty()) {
            if (!bank.names.reason.empty()) PrintMessage(path + ": " + bank.names.reason);
            failed = true;
            continue;
        }
        banks.push_back(std::move(bank));
    }
    return banks;
}

// One bank per file: text lists headed by the file's name when there are
// several files, a DAW file with a bank for each (Bank Select counting up).
std::vector<TExportInput> ExportInputs(const std::vector<FileBank>& banks, bool headed,
                                       const LoadedModels& models) {
    // One stamp is taken for the whole run, so every bank carries the same time.
    const std::string stamp = ExportStampNow();
    std::vector<TExportInput> inputs;
    for (size_t i = 0; i < banks.size(); ++i) {
        const FileBank& b = banks[i];
        TExportInput input{{}, b.names.records, b.names.model, models.checkNumber, stamp};
        // Only with several banks is each renamed after its file and given its own Bank Select,
        // split into MSB and LSB. For example, the bank at index 130 gets MSB "1" and LSB "2", and
        // index 0 gets "0" and "0". A single bank keeps the model as read.
        if (banks.size() > 1) {
            input.model.Device = DeviceName(b.names.model);
            input.model.Name = fs::path(b.path).filename().string();
            const int32_t bank = static_cast<int32_t>(i);
            input.model.BankMSB = std::to_string(bank / 128);
            input.model.BankLSB = std::to_string(bank % 128);
        }
        // `headed` follows the number of files, not banks. A folder of two files where one gave no
        // names still heads the one list, while that bank is not renamed.
        if (headed) {
            // A blank line separates each list from the one before it; the first list gets none.
            if (i > 0) input.lines.push_back("");
            input.lines.push_back(b.path);
        }
        for (const TPatchRecord& r : b.names.records)
            input.lines.push_back(ComposeLine(r, b.names.model, false, models.checkNumber));
        inputs.push_back(std::move(input));
    }
    return inputs;
}

int RunNames(const std::vector<std::string>& args) {
    const ParsedOptions options = ParseOptions(args, {"--ini", "--model", "--format", "--output"});
    // At least one file or folder is required.
    if (options.positional.empty()) throw UsageError{"names needs a FILE or FOLDER"};
    // The format is checked before the settings file is loaded, so a wrong --format fails first.
    const TExportFormat format = FormatOption(options);
    IniFile ini(IniPathFrom(options));
    const LoadedModels models = LoadModels(ini);
    const FileModel model = ModelOption(options, ini, models);

    OutputFile output(options.Value("--output"));
    // A binary format is refused on a terminal before any file is read.
    if (ExportFormatInfo(format).binary && output.IsTerminal())
        throw UsageError{std::string("--format ") + ExportFormatInfo(format).key +
                         " writes compressed bytes: give --output FILE or redirect standard output"};

    bool failed = false;
    // `failed` is shared by both steps, so a folder that could not be read and a file that gave no
    // names both lead to status 1.
    const std::vector<std::string> files = ExpandArguments(options.positional, failed);
    const std::vector<FileBank> banks = ReadBanks(files, model, models, failed);
    // Each file's failure has already been printed. Only when the arguments expanded to no files
    // at all is a message added, and it names just the first argument.
    if (banks.empty()) {
        if (files.empty()) PrintMessage("no files in " + options.positional.front());
        return kExitError;
    }
    // The callback routes WriteHarvestOutput's messages to stderr through PrintMessage; a false
    // return means nothing usable was written.
    if (!WriteHarvestOutput(output, format, true, ExportInputs(banks, files.size() > 1, models),
                            [](const std::string& text) { PrintMessage(text); }))
        return kExitError;
    // Names may be written and the status still be 1, when any file failed or warned.
    return failed ? kExitError : kExitOk;
}

// Registers the command when the program starts, so main finds its usage, summary and help.
const CommandRegistrar kNames{"names", kUsage, &RunNames,
                              "list the patch names in dump files, no instrument needed", kHelp};
}  // namespace
