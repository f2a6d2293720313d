// SPDX-License-Identifier: GPL-3.0-or-later
// What Save As writes into the file chosen: the run's file, or, when the
// chosen file exists and its format holds banks, that file with the run
// added as a bank of its device (a bank with the same Bank Select replaced).
#pragma once

#include <QString>

#include "export/Export.h"

// Throws EExportError (the file was not written by Patchscribe; the run does
// not fit the format), EConvertError, or std::runtime_error ("Unable to read
// <path>: <reason>").
TExportResult BytesToSave(TExportFormat format, const QString& path, const TExportInput& input);
