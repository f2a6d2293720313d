// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/ExportFormat.h"

const std::vector<TExportFormatInfo>& ExportFormats() {
    // Built once, on the first call. Text and Sonar share ".txt", so messages that name a format
    // by its extension cannot tell them apart. Only rgd is marked binary.
    static const std::vector<TExportFormatInfo> formats = {
        {TExportFormat::Text, "text", ".txt", "Plain text", false, {}},
        {TExportFormat::Sonar, "sonar", ".txt", "Sonar instrument fragment", false, {}},
        {TExportFormat::Ins, "ins", ".ins", "Qtractor, Cakewalk", false, {}},
        {TExportFormat::Midnam, "midnam", ".midnam", "Ardour, Qtractor", false,
         {"ardour*/patchfiles"}, {}, {"ardour*"}},
        {TExportFormat::Reabank, "reabank", ".reabank", "Reaper", false, {"REAPER/Data"}, {},
         {"reaper"}},
        {TExportFormat::Idf, "idf", ".idf", "MusE", false, {"MusE/MusE/instruments"}, {},
         {"muse4", "muse"}},
        {TExportFormat::Rgd, "rgd", ".rgd", "Rosegarden", true, {}, {"rosegarden/library"},
         {"rosegarden"}},
    };
    return formats;
}

const TExportFormatInfo& ExportFormatInfo(TExportFormat format) {
    for (const TExportFormatInfo& info : ExportFormats()) {
        if (info.format == format) return info;
    }
    // A value missing from the table falls back to the first entry, Text.
    return ExportFormats().front();
}

std::optional<TExportFormat> ExportFormatByKey(const std::string& key) {
    for (const TExportFormatInfo& info : ExportFormats()) {
        // The comparison is exact and case-sensitive: "MIDNAM" gives nothing.
        if (key == info.key) return info.format;
    }
    return std::nullopt;
}

std::string ExportFormatKeys() {
    std::string keys;
    for (const TExportFormatInfo& info : ExportFormats()) {
        // The separator goes only between keys, so there is no leading or trailing "|".
        if (!keys.empty()) keys += "|";
        keys += info.key;
    }
    return keys;
}
