// SPDX-License-Identifier: GPL-3.0-or-later
// "Save As...": asks where and in which format, then writes the run's names
// there as one whole file.
#pragma once

#include <QString>
#include <optional>

#include "export/Export.h"

class IniFile;
class QWidget;

// The folder where the format's programs look for user files, when it
// exists (the newest version's for Ardour); empty otherwise.  configHome: the
// user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
QString ProgramFolder(const TExportFormatInfo& format, const QString& configHome);
QString UserConfigHome();

// Shows the file dialog: filters that name the programs, the format and the
// folder used last (from [LastSelected] SaveFormat and SaveFolder), else the
// program's own folder.  Writes the chosen file, then remembers its folder
// and format, one key at a time.  Returns the file written, or nothing when
// the user cancelled.  Throws EExportError, EConvertError or
// std::runtime_error ("Unable to write to ...") and then writes nothing.
std::optional<QString> SaveNamesAs(QWidget* parent, IniFile* ini, const TExportInput& input);
