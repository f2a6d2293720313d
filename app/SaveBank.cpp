// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SaveBank.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "export/BankFile.h"

TExportResult BytesToSave(TExportFormat format, const QString& path, const TExportInput& input) {
    // A format without banks, or a path that is not an existing regular file, gets the run's own
    // file.
    if (!HoldsBanks(format) || !QFileInfo(path).isFile()) return ExportNames(format, input);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Unable to read " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    // The whole existing file goes to AddBankToFile, which returns the new contents with the run
    // added as a bank.
    const QByteArray bytes = file.readAll();
    return AddBankToFile(format, path.toStdString(), bytes.toStdString(), input);
}
