// SPDX-License-Identifier: GPL-3.0-or-later
// Settings texts, port names and reply bytes are 8-bit text: shown as UTF-8
// when they are UTF-8, else as Latin-1, so that no byte is lost on the way.
#pragma once

#include <QString>
#include <string>

inline QString ToQt(const std::string& s) {
    QString utf8 = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    if (!utf8.contains(QChar::ReplacementCharacter)) return utf8;
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
