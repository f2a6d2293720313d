// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DawFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "app/SaveAs.h"

namespace {

// An empty path counts as no folder.
bool IsFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// The newest installed version of an executable pattern ("ardour*"): the
// highest number after the prefix among pathDirs' files; 0 for a name
// without "*" that is there; -1 when none is there.
int InstalledVersion(const QString& pattern, const QStringList& pathDirs) {
    // Without "*", only an executable file with exactly the pattern's name counts, as version 0.
    // With "*", the name must have digits right after the prefix, optionally followed by "-" and
    // anything. For example, "ardour*" finds 8 in "ardour8" and in "ardour8-lv2", and skips
    // "ardour" and "ardourx". The highest number over all folders wins.
    const qsizetype star = pattern.indexOf('*');
    int best = -1;
    for (const QString& dir : pathDirs) {
        if (star < 0) {
            const QFileInfo f(dir + "/" + pattern);
            if (f.isFile() && f.isExecutable()) best = std::max(best, 0);
            continue;
        }
        const QString prefix = pattern.left(star);
        const QRegularExpression versioned("^" + QRegularExpression::escape(prefix) + "(\\d+)(-.*)?$");
        // The glob narrows the folder's files before the regular expression checks each one.
        for (const QFileInfo& f : QDir(dir).entryInfoList({prefix + "*"}, QDir::Files)) {
            const QRegularExpressionMatch m = versioned.match(f.fileName());
            if (m.hasMatch() && f.isExecutable()) best = std::max(best, m.captured(1).toInt());
        }
    }
    return best;
}

}  // namespace

QString UserDataHome() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + "/.local/share";
}

QStringList ExecutableSearchPath() {
    // Empty entries are dropped, so "/usr/bin::/bin" gives two folders.
    return qEnvironmentVariable("PATH").split(':', Qt::SkipEmptyParts);
}

QString ProposedFolder(const TExportFormatInfo& format, const QString& configHome,
                       const QString& dataHome, const QStringList& pathDirs) {
    const QString existing = ProgramFolder(format, configHome);
    if (!existing.isEmpty()) return existing;
    // Data folders are tried in their listed order, and the first that exists wins.
    for (const std::string& folder : format.dataFolders) {
        const QString path = dataHome + "/" + QString::fromStdString(folder);
        if (IsFolder(path)) return path;
    }
    // The first executable with an installed version decides. With userFolders {"ardour*"} and
    // ardour8 on the path, the result is configHome + "/ardour8", which may not exist yet.
    for (const std::string& executable : format.executables) {
        const int version = InstalledVersion(QString::fromStdString(executable), pathDirs);
        if (version < 0) continue;
        if (!format.userFolders.empty()) {
            QString folder = QString::fromStdString(format.userFolders.front());
            folder.replace('*', QString::number(version));
            return configHome + "/" + folder;
        }
        if (!format.dataFolders.empty())
            return dataHome + "/" + QString::fromStdString(format.dataFolders.front());
    }
    return {};
}

// Folders are removed in reverse of making, so children go before parents. rmdir fails on a folder
// that still holds anything, which keeps a saved file and its folders.
MadeFolders::~MadeFolders() {
    // Innermost first; a folder that holds anything stays.
    for (auto it = made_.crbegin(); it != made_.crend(); ++it) QDir().rmdir(*it);
}

bool MadeFolders::Make(const QString& folder) {
    QStringList missing;
    // The loop walks up from the cleaned path, collecting each missing folder in front of the
    // others, until one exists. The break at the root, whose parent is itself, ends the walk.
    for (QString f = QDir::cleanPath(folder); !QFileInfo::exists(f); f = QFileInfo(f).path()) {
        missing.prepend(f);
        if (QFileInfo(f).path() == f) break;
    }
    for (const QString& f : missing) {
        // Folders made before a failed mkdir stay in made_, so the destructor removes them again.
        if (!QDir().mkdir(f)) return false;
        made_.append(f);
    }
    // When a file already stands at the path, nothing is made and the result is false.
    return IsFolder(folder);
}

void MadeFolders::Keep(const QString& path) {
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The trailing "/" keeps "/x/ab/file" from matching the made folder "/x/a".
    made_.erase(std::remove_if(made_.begin(), made_.end(),
                               [&](const QString& f) { return file.startsWith(f + "/"); }),
                made_.end());
}
