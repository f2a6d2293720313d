// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/HarvestOutput.h"

#include <exception>

#include "cli/Command.h"
#include "files/FileTarget.h"

// Wraps the single bank in a one-element vector, so both overloads share one path.
bool WriteHarvestOutput(OutputFile& output, TExportFormat format, bool produced,
                        const TExportInput& input,
                        const std::function<void(const std::string&)>& message,
                        const std::function<bool()>& stop) {
    return WriteHarvestOutput(output, format, produced, std::vector<TExportInput>{input}, message,
                              stop);
}

bool WriteHarvestOutput(OutputFile& output, TExportFormat format, bool produced,
                        const std::vector<TExportInput>& banks,
                        const std::function<void(const std::string&)>& message,
                        const std::function<bool()>& stop) {
    TExportResult result;
    // Only a produced list goes through the export that may throw. A format that cannot hold the
    // names is reported and yields false.
    if (produced) {
        try {
            result = ExportBanks(format, banks);
        } catch (const std::exception& e) {
            message(e.what());
            return false;
        }
    } else if (output.IsStandardOutput() && format == TExportFormat::Text) {
        result.bytes = ExportBanks(TExportFormat::Text, banks).bytes;
    } else {
        // Any other unfinished run writes nothing and still returns true, because leaving the
        // output alone is not a failure.
        message(output.IsStandardOutput()
                    ? std::string("No ") + ExportFormatInfo(format).key +
                          " file written: the run did not finish"
                    : output.Name() + " left unchanged: the run did not finish");
        return true;
    }
    // With 1 the text reads "1 patch has no name and is written ..."; with 3 it reads "3 patches
    // have ... are ...".
    if (result.standIns > 0) {
        message(std::to_string(result.standIns) +
                (result.standIns == 1 ? " patch has" : " patches have") +
                " no name and " + (result.standIns == 1 ? "is" : "are") +
                " written as \"Program <number>\"");
    }
    for (const std::string& note : result.notes) message(note);
    // Write only gathers the bytes. Commit puts them in place and throws on failure, which becomes
    // a message and false.
    try {
        output.Write(result.bytes);
        output.Commit(stop);
    } catch (const std::exception& e) {
        message(e.what());
        return false;
    }
    return true;
}

HarvestFiles CheckHarvestFiles(HarvestFiles files) {
    // Pointers to the members let the loop read and reset the real fields. An empty name is
    // rejected before "-" is turned into standard output.
    for (auto [option, path] : {std::pair{"--output", &files.output},
                                std::pair{"--record", &files.record},
                                std::pair{"--replay", &files.replay}}) {
        if (*path && (*path)->empty()) throw UsageError{std::string(option) + " needs a file name"};
    }
    if (files.output == "-") files.output.reset();
    // Only a file output is compared, so --record and --replay never clash with standard output.
    if (files.output) {
        if (files.record && SameFile(*files.record, *files.output))
            throw UsageError{"--record and --output name the same file"};
        if (files.replay && SameFile(*files.replay, *files.output))
            throw UsageError{"--replay and --output name the same file"};
    }
    return files;
}
