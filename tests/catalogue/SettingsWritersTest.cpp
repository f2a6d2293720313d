// SPDX-License-Identifier: GPL-3.0-or-later
// Two writers of one settings file at once (two windows, a window and a
// command): every change is one locked step, so neither loses the other's
// keys or models, and a writer that cannot get its turn says so.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <set>
#include <string>

#include "TestFiles.h"
#include "catalogue/IniFile.h"
#include "catalogue/ModelSection.h"
#include "catalogue/SettingsCheck.h"
#include "catalogue/SettingsLock.h"
#include "catalogue/Synth.h"

namespace {

// 200 keys per writer and a model at every tenth key (kKeys / kModels = 10). Keys 0, 10, ..., 190
// give models 0 to 19.
constexpr int kKeys = 200;
constexpr int kModels = 20;

TSynth ModelOf(const std::string& writer, int n) {
    TSynth m = DefaultSynth();
    m.Name = writer + " model " + std::to_string(n);
    // Notes and NumOfNames depend on the writer and the number, so a section that mixed the keys
    // of two models is caught in the final check.
    m.NumOfNames = std::to_string(1 + n);
    m.Notes = "saved by " + writer;
    return m;
}

// One writer: its own keys, and a model after every tenth key.
void Write(const std::string& path, const std::string& writer) {
    IniFile ini(path);
    for (int k = 0; k < kKeys; ++k) {
        ini.WriteString(writer, "Key" + std::to_string(k), std::to_string(k * 7));
        if (k % (kKeys / kModels) == 0) WriteModelSection(ini, ModelOf(writer, k / (kKeys / kModels)));
    }
}

TEST(SettingsWriters, TwoProcessesWritingAtOnceLoseNothing) {
    TempDir dir;
    const std::string path = dir.File("patchscribe.INI");
    WriteFile(path, "; hand-written\r\n[Synths]\r\nTotal=1\r\n[Synths0]\r\nName=Mine\r\n");
    // Both children are started before either is waited for, so the two writers run at the same
    // time.
    pid_t children[2];
    const char* writers[2] = {"WriterA", "WriterB"};
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            try {
                Write(path, writers[i]);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", writers[i], e.what());
                // _exit ends the child without running the exit handlers copied from the parent. A
                // nonzero status marks a writer that threw.
                _exit(1);
            }
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    IniFile ini(path);
    for (const char* writer : writers)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(ini.ReadString(writer, "Key" + std::to_string(k), "missing"),
                      std::to_string(k * 7))
                << writer << " Key" << k;
    // One hand-written model plus 20 from each writer gives 41 sections, numbered without gaps.
    EXPECT_EQ(ini.ReadInteger("Synths", "Total", 0), 1 + 2 * kModels);
    std::set<std::string> names;
    for (int i = 0; i < 1 + 2 * kModels; ++i) {
        const std::string section = "Synths" + std::to_string(i);
        const std::string name = ini.ReadString(section, "Name", "");
        names.insert(name);
        // A whole model in each section: its keys belong to its name.
        if (name != "Mine") {
            // Names are "<writer> model <n>": the first word is the writer and the last word is
            // the number.
            const std::string writer = name.substr(0, name.find(' '));
            const int n = std::stoi(name.substr(name.rfind(' ') + 1));
            EXPECT_EQ(ini.ReadString(section, "Notes", ""), "saved by " + writer) << section;
            EXPECT_EQ(ini.ReadString(section, "NumOfNames", ""), std::to_string(1 + n)) << section;
        }
    }
    for (const char* writer : writers)
        for (int n = 0; n < kModels; ++n)
            EXPECT_EQ(names.count(std::string(writer) + " model " + std::to_string(n)), 1u);
    // The hand-written comment and header stay at the top of the file.
    EXPECT_EQ(ReadFile(path).rfind("; hand-written\r\n[Synths]\r\nTotal=", 0), 0u);
    // Every finding in the merged file fails the test, e.g. a name saved twice or a missing
    // section.
    const std::vector<SettingsFinding> findings = CheckSettings(ini);
    for (const SettingsFinding& f : findings) ADD_FAILURE() << FormatFinding(f);
}

TEST(SettingsWriters, AWriterThatCannotGetItsTurnSaysSoAndWritesNothing) {
    TempDir dir;
    const std::string path = dir.File("patchscribe.INI");
    WriteFile(path, "[LastSelected]\r\nCheckSonar=1\r\n");
    // Another program holds the lock (an open file of its own).
    const int other = open(SettingsLock::LockPathOf(path).c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    IniFile ini(path);
    try {
        // The write waits for the lock and gives up after the 5 seconds named in the message,
        // leaving the file untouched.
        ini.WriteBool("LastSelected", "CheckSonar", false);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + path +
                      ": another program has been changing it for 5 seconds (it holds the lock "
                      "file " + SettingsLock::LockPathOf(path) +
                      "); close the other window or command, or try again");
    }
    EXPECT_EQ(ReadFile(path), "[LastSelected]\r\nCheckSonar=1\r\n");
    // Once it lets go, the write goes through.
    close(other);
    ini.WriteBool("LastSelected", "CheckSonar", false);
    EXPECT_EQ(ReadFile(path), "[LastSelected]\r\nCheckSonar=0\r\n");
}

// The limit is 2047 characters, the length at which the loader cuts a value (see
// RequestBytesCutAt2047Characters), so no saved value loads back shorter.
TEST(SettingsWriters, ModelValuesThatWouldBeReadBackCutAreRefused) {
    TempDir dir;
    const std::string path = dir.File("patchscribe.INI");
    // The file does not exist yet. Its missing Total reads as one default model at index 0, so the
    // model lands in [Synths1] and Total becomes 2.
    IniFile ini(path);
    TSynth m = DefaultSynth();
    m.Name = std::string(2048, 'N');
    EXPECT_THROW(WriteModelSection(ini, m), EModelSectionError);
    m.Name = std::string(2047, 'N');
    EXPECT_NO_THROW(WriteModelSection(ini, m));
    EXPECT_EQ(ini.ReadString("Synths1", "Name", ""), m.Name);
    EXPECT_EQ(ini.ReadInteger("Synths", "Total", 0), 2);
}

}  // namespace
