// SPDX-License-Identifier: GPL-3.0-or-later
// Adding a run as a bank to a file written before: every other bank stays
// byte for byte, a bank with the same Bank Select is replaced, and a file
// that Patchscribe did not write is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/BankFile.h"
#include "export/ExportParts.h"
#include "harvest/NameLine.h"

namespace {

TExportInput Bank(const std::string& name, const std::string& msb, const std::string& lsb,
                  std::vector<std::string> names, const std::string& stamp) {
    TExportInput in;
    in.model = DefaultSynth();
    in.model.Name = name;
    in.model.Device = "Roland <JV-1080>";
    in.model.BankMSB = msb;
    in.model.BankLSB = lsb;
    in.model.Channel = "3";
    in.model.StartNum = 1;
    in.stamp = stamp;
    for (size_t i = 0; i < names.size(); ++i) {
        in.records.push_back({static_cast<int32_t>(i), names[i], std::nullopt});
        in.lines.push_back(ComposeLine(in.records.back(), in.model, false, true));
    }
    return in;
}

// .rgd files compared after expansion (the compressed bytes of the whole differ).
std::string Plain(TExportFormat format, const std::string& bytes) {
    return format == TExportFormat::Rgd ? exportparts::Gunzip(bytes) : bytes;
}

const std::vector<TExportFormat> kBankFormats = {TExportFormat::Midnam, TExportFormat::Ins,
                                                 TExportFormat::Reabank, TExportFormat::Idf,
                                                 TExportFormat::Rgd};

TEST(BankFile, AddsABankAndReplacesTheOneWithTheSameBankSelect) {
    const TExportInput user = Bank("User & Co", "80", "0", {"Warm Pad ", "", "Tom & \"Jerry\""},
                                   "2026-12-12 16:40:28");
    const TExportInput presetA = Bank("Preset A", "81", "0", {"Piano", "Organ"}, "2026-12-13 09:00:00");
    const TExportInput presetB = Bank("Preset B", "81", "1", {"Strings"}, "2026-12-13 10:00:00");
    const TExportInput newUser = Bank("User & Co", "80", "0", {"Cold Pad"}, "2026-12-14 11:00:00");
    for (TExportFormat f : kBankFormats) {
        const char* key = ExportFormatInfo(f).key;
        const std::string two = ExportBanks(f, {user, presetA}).bytes;
        // Added: as if the three had been written together.
        const TExportResult three = AddBankToFile(f, "bank file", two, presetB);
        EXPECT_EQ(Plain(f, three.bytes), Plain(f, ExportBanks(f, {user, presetA, presetB}).bytes))
            << key;
        // Replaced in its place; the other banks stay as they were.
        const TExportResult replaced = AddBankToFile(f, "bank file", three.bytes, newUser);
        EXPECT_EQ(Plain(f, replaced.bytes),
                  Plain(f, ExportBanks(f, {newUser, presetA, presetB}).bytes))
            << key;
        // A run with a blank name counts its stand-in as a single export does.
        EXPECT_EQ(AddBankToFile(f, "bank file", two, user).standIns, 1) << key;
    }
}

TEST(BankFile, AFileThatPatchscribeDidNotWriteIsRefused) {
    const TExportInput run = Bank("User", "80", "0", {"Pad"}, "");
    struct Case {
        TExportFormat format;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {TExportFormat::Midnam,
         "<?xml version=\"1.0\"?><MIDINameDocument><Author>Someone</Author></MIDINameDocument>"},
        {TExportFormat::Midnam, "not xml at all <"},
        {TExportFormat::Ins, "; My synth\r\n.Patch Names\r\n[A]\r\n0=x\r\n"},
        {TExportFormat::Reabank, "Bank 0 0 Mine\n0 Piano\n"},
        {TExportFormat::Idf, "<?xml version=\"1.0\"?><muse><MidiInstrument name=\"x\"/></muse>"},
        {TExportFormat::Rgd, "<?xml version=\"1.0\"?><rosegarden-data/>"},
        {TExportFormat::Rgd, ""},
        // Another format of ours.
        {TExportFormat::Midnam, ExportNames(TExportFormat::Ins, run).bytes},
    };
    for (const Case& c : cases) {
        try {
            AddBankToFile(c.format, "/home/u/synth.file", c.bytes, run);
            ADD_FAILURE() << c.bytes << ": accepted";
        } catch (const EExportError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("/home/u/synth.file was not written by Patchscribe"), std::string::npos)
                << m;
            EXPECT_NE(m.find("Choose another file name"), std::string::npos) << m;
        }
    }
}

}  // namespace
