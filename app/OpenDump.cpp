// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/OpenDump.h"

#include <QFileDialog>
#include <QObject>
#include <stdexcept>

#include "app/QtText.h"
#include "catalogue/DumpModel.h"
#include "export/ExportStamp.h"
#include "harvest/FileNames.h"
#include "harvest/NameLine.h"
#include "harvest/SonarDoc.h"

QString AskForDumpFile(QWidget* parent) {
    QFileDialog dialog(parent, QObject::tr("Open dump file"));
    dialog.setObjectName("openDumpDialog");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QObject::tr("SysEx dumps (*.syx *.SYX *.mid *.bin)"),
                           QObject::tr("All files (*)")});
    // Qt's own file dialog is used instead of the platform's.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A cancelled dialog, or one with no file selected, gives an empty string, which the caller
    // takes as nothing chosen.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

TOpenedDump ReadOpenedDump(const std::string& path, const TModelState& model,
                           const TRunOptions& options) {
    // Only a dump model's layout is handed to NamesInFile; for any other model the pointer is null
    // and the file is read without one.
    const bool withModel = IsDumpModel(model.current);
    TFileNames found = NamesInFile(ReadDumpFile(path), withModel ? &model.current : nullptr,
                                   options.category, model.categoryNames);
    // No records at all is the failure: the message is the path, the reason or "no names in it"
    // when the reason is empty, then each error on a line of its own.
    if (found.records.empty()) {
        std::string message = path + ": " + (found.reason.empty() ? "no names in it" : found.reason);
        for (const std::string& e : found.errors) message += "\n" + e;
        throw std::runtime_error(message);
    }
    TOpenedDump opened;
    TExportInput& in = opened.names;
    in.model = found.model;
    in.number = options.number;
    in.stamp = ExportStampNow();
    in.records = found.records;
    // With Sonar on, the lines are the header lines, then one line per record in file order, then
    // the trailer lines.
    if (options.sonar) in.lines = SonarHeaderLines(in.model);
    for (const TPatchRecord& r : found.records)
        in.lines.push_back(ComposeLine(r, in.model, options.sonar, options.number));
    if (options.sonar)
        for (std::string& line : SonarTrailerLines(in.model)) in.lines.push_back(std::move(line));
    opened.warnings = std::move(found.warnings);
    // Once names were found, the reader's errors only join the warnings, after its own warnings.
    for (std::string& e : found.errors) opened.warnings.push_back(std::move(e));
    return opened;
}
