// SPDX-License-Identifier: GPL-3.0-or-later
// What patchscribe-cli harvest leaves in its output after the run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/OutputFile.h"
#include "export/Export.h"

// A run that finished or was cancelled (its list was copied) gets the whole
// file in the chosen format.  A run that failed changes no file: standard
// output gets the lines gathered so far in the text format (nothing in the
// others), a file target is left as it was.  Notices (stand-in names, an
// output left alone) and errors go to message.  False when the run's names
// could not be written (a format that cannot hold them, a failed write).
// stop: asked while the output cannot take the bytes (see OutputFile).
bool WriteHarvestOutput(OutputFile& output, TExportFormat format, bool produced,
                        const TExportInput& input,
                        const std::function<void(const std::string&)>& message,
                        const std::function<bool()>& stop = {});
// The same for several banks of one synth: one file holding all of them,
// or their lists one after the other.
bool WriteHarvestOutput(OutputFile& output, TExportFormat format, bool produced,
                        const std::vector<TExportInput>& banks,
                        const std::function<void(const std::string&)>& message,
                        const std::function<bool()>& stop = {});

// The files of one harvest: --output (none, or "-": standard output),
// --record and --replay as given.
struct HarvestFiles {
    std::optional<std::string> output;
    std::optional<std::string> record;
    std::optional<std::string> replay;
};

// --output "-" means standard output.  Throws UsageError for an empty file
// name, and for --record or --replay naming the file that --output names
// (the same file on disk, or the same place, however spelled): the list
// would replace the recorded replies.
HarvestFiles CheckHarvestFiles(HarvestFiles files);
