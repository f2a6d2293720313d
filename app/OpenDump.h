// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a dump file in the window (the open button, Ctrl+O, a file dropped
// on the window): the names it holds, as a finished run shows them.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "catalogue/ModelApply.h"
#include "export/Export.h"
#include "harvest/RunEvents.h"

class QWidget;

// The file the user picks; empty when the dialog is cancelled.
QString AskForDumpFile(QWidget* parent);

struct TOpenedDump {
    TExportInput names;                 // the list's lines and records, the model they belong to
    std::vector<std::string> warnings;  // said to the user, the names shown all the same
};

// The names in the file at path: the applied model's layout when it is a
// dump model, else the dump forms known without a model.  The lines are
// made with the options as a run makes them (the Sonar header and trailer
// around them when that option is on).  Throws std::runtime_error with the
// message for the user when the file cannot be read or holds no names.
TOpenedDump ReadOpenedDump(const std::string& path, const TModelState& model,
                           const TRunOptions& options);
