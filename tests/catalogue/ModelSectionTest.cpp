// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a model into the settings file: the new or replaced section holds
// the keys that differ from the defaults, Total counts it, every other byte
// of the file stays, and the loader reads back what was written.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "catalogue/IniFile.h"
#include "catalogue/ModelSection.h"
#include "catalogue/Synth.h"

namespace {

// A model as the Recipe page makes one: the default with a request and a
// name field of its own.
TSynth NewModel(const std::string& name) {
    TSynth m = DefaultSynth();
    m.Name = name;
    m.RequestBytes = "F0 43 20 7E F7";
    m.NameStartPos = 9;
    m.NameSize = 10;
    m.NumSysexBlocks = 2;
    m.NameSyxBlk = 2;
    m.Identity = "43 00 19";
    return m;
}

const char* const kHandWritten =
    "; my synths\r\n"
    "[Synths]\r\n"
    "Total=2\r\n"
    "\r\n"
    "[Synths0]\r\n"
    "Name=Old One ; keep\r\n"
    "SleepTime=5\r\n"
    "[Synths1]\r\n"
    "Name=JV Bank\r\n"
    "SleepTime=7\r\n"
    "NameSize=8\r\n"
    "Identity=41 6A 00\r\n"
    "[Kinds]\r\n"
    "Total=1\r\n"
    "Cat0=Piano\r\n";

TEST(ModelSection, NewModelIsAppendedAndCountedAndTheRestStays) {
    TempDir dir;
    const std::string path = dir.File("patchscribe.INI");
    WriteFile(path, kHandWritten);
    IniFile ini(path);

    const TSavedModel saved = WriteModelSection(ini, NewModel("TX Voices"));
    EXPECT_EQ(saved.index, 2);
    EXPECT_TRUE(saved.added);

    std::string expected = kHandWritten;
    expected.replace(expected.find("Total=2"), 7, "Total=3");
    expected +=
        "[Synths2]\r\n"
        "Name=TX Voices\r\n"
        "RequestBytes=F0 43 20 7E F7\r\n"
        "NameStartPos=9\r\n"
        "NameSize=10\r\n"
        "NumSysexBlocks=2\r\n"
        "NameSyxBlk=2\r\n"
        "Identity=43 00 19\r\n";
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(ReadSynth(ini, 2), NewModel("TX Voices"));
}

TEST(ModelSection, ReplacingWritesBackDefaultsOverOldValuesAndKeepsTotal) {
    TempDir dir;
    const std::string path = dir.File("patchscribe.INI");
    WriteFile(path, kHandWritten);
    IniFile ini(path);

    const int found = FindModelSection(ini, "jv BANK");
    ASSERT_EQ(found, 1);
    TSynth model = NewModel("JV Bank");
    model.Identity.clear();
    const TSavedModel saved = WriteModelSection(ini, model, found);
    EXPECT_EQ(saved.index, 1);
    EXPECT_FALSE(saved.added);

    // SleepTime and Identity were set in the old section: their new values
    // (the default, empty) are written where they stand.
    EXPECT_EQ(ReadSynth(ini, 1), model);
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("[Synths1]\r\nName=JV Bank\r\nSleepTime=120\r\nNameSize=10\r\n"
                        "Identity=\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Total=2\r\n"), std::string::npos);
    EXPECT_NE(text.find("[Synths0]\r\nName=Old One ; keep\r\nSleepTime=5\r\n[Synths1]"),
              std::string::npos);
}

TEST(ModelSection, FileWithoutTotalHasTheDefaultModelFirst) {
    TempDir dir;
    const std::string path = dir.File("patchscribe.INI");
    WriteFile(path, "[LastSelected]\nCheckSonar=0\n");
    IniFile ini(path);

    EXPECT_EQ(FindModelSection(ini, "SC User Patch 1 to 128"), 0);  // the model of defaults
    EXPECT_EQ(FindModelSection(ini, "TX Voices"), -1);
    const TSavedModel saved = WriteModelSection(ini, NewModel("TX Voices"));
    EXPECT_EQ(saved.index, 1);
    EXPECT_EQ(ini.ReadInteger("Synths", "Total", 0), 2);
    EXPECT_EQ(ReadSynth(ini, 1).Name, "TX Voices");
    EXPECT_EQ(ReadFile(path).rfind("[LastSelected]\nCheckSonar=0\n", 0), 0u);
}

TEST(ModelSection, RefusedModelsLeaveTheFileAlone) {
    struct Case {
        const char* what;
        const char* file;
        TSynth model;
        const char* message;
    };
    TSynth lineBreak = NewModel("TX Voices");
    lineBreak.Notes = "first\nsecond";
    const Case cases[] = {
        {"empty name", "[Synths]\r\nTotal=1\r\n", NewModel(""), "needs a name"},
        {"line break in a value", "[Synths]\r\nTotal=1\r\n", lineBreak, "line break"},
        {"full table", "[Synths]\r\nTotal=1000\r\n", NewModel("TX Voices"), "1000"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.File("patchscribe.INI");
        WriteFile(path, c.file);
        IniFile ini(path);
        try {
            WriteModelSection(ini, c.model);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EModelSectionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
        EXPECT_EQ(ReadFile(path), c.file) << c.what;
    }
}

}  // namespace
