// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SaveAs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

#include "app/DawFolders.h"
#include "app/SaveBank.h"
#include "catalogue/IniFile.h"
#include "catalogue/Preferences.h"
#include "export/ExportStamp.h"
#include "files/OutputFile.h"

namespace {

const char* const kSection = prefs::kLastSelected;
const char* const kFolderKey = "SaveFolder";
const char* const kFormatKey = "SaveFormat";
const char* const kDefaultFormat = "midnam";

QString FilterOf(const TExportFormatInfo& f) {
    return QObject::tr("%1 (*%2)").arg(QString::fromUtf8(f.programs), QString::fromUtf8(f.extension));
}

const TExportFormatInfo* FormatOfFilter(const QString& filter) {
    for (const TExportFormatInfo& f : ExportFormats()) {
        if (FilterOf(f) == filter) return &f;
    }
    return nullptr;
}

// A file name from the model's name: no folder separators in it.
QString DefaultFileName(const std::string& modelName, const TExportFormatInfo& f) {
    QString base = QString::fromUtf8(modelName.data(), static_cast<qsizetype>(modelName.size()));
    base.replace(QRegularExpression("[/\\\\]"), "-");
    base = base.trimmed();
    if (base.isEmpty()) base = "patches";
    return base + QString::fromUtf8(f.extension);
}

bool IsFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// The one writer of the command line's --output: a file replaced whole or
// left as it was; a FIFO, device or link to one never replaced.
void WriteWhole(const QString& path, const std::string& bytes) {
    OutputFile file(std::optional<std::string>(path.toStdString()));
    file.Write(bytes);
    file.Commit();
}

}  // namespace

QString UserConfigHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + "/.config";
}

QString ProgramFolder(const TExportFormatInfo& format, const QString& configHome) {
    for (const std::string& pattern : format.userFolders) {
        const QString p = QString::fromStdString(pattern);
        const qsizetype star = p.indexOf('*');
        if (star < 0) {
            if (IsFolder(configHome + "/" + p)) return configHome + "/" + p;
            continue;
        }
        // "ardour*/patchfiles": the highest version that has the folder.
        const QString prefix = p.left(star);
        const QString rest = p.mid(star + 1);
        int best = -1;
        QString found;
        for (const QString& entry : QDir(configHome).entryList({prefix + "*"}, QDir::Dirs)) {
            bool number = false;
            const int version = entry.mid(prefix.size()).toInt(&number);
            if (number && version > best && IsFolder(configHome + "/" + entry + rest)) {
                best = version;
                found = configHome + "/" + entry + rest;
            }
        }
        if (!found.isEmpty()) return found;
    }
    return {};
}

std::optional<QString> SaveNamesAs(QWidget* parent, IniFile* ini, const TExportInput& input) {
    const std::string lastKey = ini ? ini->ReadString(kSection, kFormatKey, kDefaultFormat)
                                    : std::string(kDefaultFormat);
    const QString lastFolder =
        ini ? QString::fromStdString(ini->ReadString(kSection, kFolderKey, "")) : QString();
    const TExportFormatInfo& last =
        ExportFormatInfo(ExportFormatByKey(lastKey).value_or(TExportFormat::Midnam));
    const QString configHome = UserConfigHome();
    const QString dataHome = UserDataHome();
    const QStringList pathDirs = ExecutableSearchPath();
    // The program's folder, made for the dialog when its program is
    // installed but has not made it yet (removed again if nothing is saved there).
    MadeFolders made;
    const auto programFolder = [&](const TExportFormatInfo& f) {
        const QString proposed = ProposedFolder(f, configHome, dataHome, pathDirs);
        return !proposed.isEmpty() && made.Make(proposed) ? proposed : QString();
    };

    // The folder used last (with the format used last); else the program's
    // own folder; else home.
    QString folder = IsFolder(lastFolder) ? lastFolder : programFolder(last);
    if (folder.isEmpty()) folder = QDir::homePath();

    QFileDialog dialog(parent, QObject::tr("Save As"));
    dialog.setObjectName("SaveAsDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const TExportFormatInfo& f : ExportFormats()) filters << FilterOf(f);
    dialog.setNameFilters(filters);
    // A file of a format that holds banks gets the list as one more bank:
    // nothing is replaced but a bank with the same Bank Select.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, HoldsBanks(last.format));
    dialog.selectNameFilter(FilterOf(last));
    dialog.setDefaultSuffix(QString::fromUtf8(last.extension + 1));
    dialog.setDirectory(folder);
    dialog.selectFile(DefaultFileName(input.model.Name, last));
    // Another format: its program's folder when there is one, its extension.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &input, &programFolder](const QString& filter) {
                         const TExportFormatInfo* f = FormatOfFilter(filter);
                         if (!f) return;
                         dialog.setDefaultSuffix(QString::fromUtf8(f->extension + 1));
                         dialog.setOption(QFileDialog::DontConfirmOverwrite, HoldsBanks(f->format));
                         const QString folderOfProgram = programFolder(*f);
                         if (!folderOfProgram.isEmpty()) dialog.setDirectory(folderOfProgram);
                         dialog.selectFile(DefaultFileName(input.model.Name, *f));
                     });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;

    const QString path = dialog.selectedFiles().front();
    const TExportFormatInfo* chosen = FormatOfFilter(dialog.selectedNameFilter());
    if (!chosen) chosen = &last;
    TExportInput withStamp = input;
    withStamp.stamp = ExportStampNow();
    WriteWhole(path, BytesToSave(chosen->format, path, withStamp).bytes);
    made.Keep(path);

    if (ini) {
        ini->WriteString(kSection, kFolderKey, QFileInfo(path).absolutePath().toStdString());
        ini->WriteString(kSection, kFormatKey, chosen->key);
    }
    return path;
}
