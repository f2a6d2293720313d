// SPDX-License-Identifier: GPL-3.0-or-later
// The folder that Save As proposes for a format: where the format's program
// looks for user files, also when that program is installed but has never
// run (the folder does not exist yet, and is made for the dialog).
#pragma once

#include <QString>
#include <QStringList>

#include "export/ExportFormat.h"

// The user's data folder ($XDG_DATA_HOME, else ~/.local/share).
QString UserDataHome();

// The folder for a format: the newest of its program's user folders that
// exists (configuration folder, then data folder); else the user folder of
// the newest installed version of its program (an executable in one of
// pathDirs); empty when neither.  The folder returned may not exist.
QString ProposedFolder(const TExportFormatInfo& format, const QString& configHome,
                       const QString& dataHome, const QStringList& pathDirs);

// The folders of PATH.
QStringList ExecutableSearchPath();

// Folders made for the dialog, removed again unless a file was saved in them.
class MadeFolders {
public:
    MadeFolders() = default;
    ~MadeFolders();
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

    // Makes the folder and the parents it lacks; true when it exists then.
    bool Make(const QString& folder);
    // Keeps the made folders that hold path (a file saved there).
    void Keep(const QString& path);

private:
    QStringList made_;  // each folder made, parents first
};
