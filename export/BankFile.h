// SPDX-License-Identifier: GPL-3.0-or-later
// Adding a run to a name file that Patchscribe wrote before: the file is read
// back (the XML formats with an XML parser), the run becomes a bank of the
// file's device (replacing the bank with the same Bank Select), and the file
// is written again.  A file written by this version keeps every other bank
// byte for byte; a .rgd file is compared after expansion.  Pure functions.
#pragma once

#include <string>

#include "export/Export.h"

// The file's new bytes.  fileName names the file in messages.  Throws
// EExportError when the file is no name file of that format written by
// Patchscribe ("... was not written by Patchscribe ..."), and the errors of
// ExportNames for the run.  Text and sonar hold no banks: the run's file.
TExportResult AddBankToFile(TExportFormat format, const std::string& fileName,
                            const std::string& existing, const TExportInput& input);
