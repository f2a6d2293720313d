// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the settings file: one value changes, every other byte stays, the
// file is replaced atomically, and an installed copy gets a per-user layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "TestFiles.h"
#include "catalogue/IniFile.h"

namespace {

// One write scenario. before holds the file's bytes beforehand, and after holds the exact bytes
// expected once the single WriteString has run.
struct WriteCase {
    const char* what;
    std::optional<std::string> before;  // nullopt: no file
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// From the first row: the key keeps its "synthBANK" spelling and the blanks around '=' and after
// the value stay put. "  Old Model  " becomes "  New  " because only the value's own text is
// swapped. A new key goes after the section's last key line, so a blank line or comment before the
// next header stays with that next section. The file's own line break style is reused. A key
// before any section never matches, so "[S]" is appended.
const WriteCase kWrites[] = {
    {"value replaced where it stands, key spelling and blanks kept",
     "; top\r\n[LastSelected]\r\n  synthBANK =  Old Model  \r\n;c\r\nOther=1\r\n", "LastSelected",
     "SynthBank", "New", "; top\r\n[LastSelected]\r\n  synthBANK =  New  \r\n;c\r\nOther=1\r\n"},
    {"empty value filled", "[S]\nK=\nL=2\n", "S", "K", "v", "[S]\nK=v\nL=2\n"},
    {"quoted value replaced with its quotes", "[S]\nK=\"a b\"\n", "S", "K", "c", "[S]\nK=c\n"},
    {"section found in another letter case", "[midiDEVICES]\nInput=x\n", "MidiDevices", "Output",
     "y", "[midiDEVICES]\nInput=x\nOutput=y\n"},
    {"new key after the section's last key line, before its trailing comments",
     "[A]\nx=1\n\n; about B\n[B]\ny=2\n", "A", "z", "3", "[A]\nx=1\nz=3\n\n; about B\n[B]\ny=2\n"},
    {"new key in a section without keys goes right after its header", "[A]\n; nothing yet\n[B]\n",
     "A", "k", "v", "[A]\nk=v\n; nothing yet\n[B]\n"},
    {"lines without '=' are not key lines", "[A]\nx=1\njunk line\n", "A", "k", "v",
     "[A]\nx=1\nk=v\njunk line\n"},
    {"new section at the end", "[A]\nx=1\n", "N", "k", "v", "[A]\nx=1\n[N]\nk=v\n"},
    {"line break added before appending a section", "[A]\nx=1", "N", "k", "v",
     "[A]\nx=1\n[N]\nk=v\n"},
    {"line break added before appending a key", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
    {"key after a last header without line break", "[A]\nx=1\n[B]", "B", "k", "v",
     "[A]\nx=1\n[B]\nk=v\n"},
    {"the file's CR LF line breaks are used", "[A]\r\nx=1\r\n", "A", "y", "2",
     "[A]\r\nx=1\r\ny=2\r\n"},
    {"the file's CR line breaks are used", "[A]\rx=1\r", "B", "y", "2", "[A]\rx=1\r[B]\ry=2\r"},
    {"only the first of repeated sections and keys is written", "[A]\nx=1\nX=2\n[a]\nx=3\n", "A",
     "x", "9", "[A]\nx=9\nX=2\n[a]\nx=3\n"},
    {"a new key goes into the first of repeated sections", "[A]\nx=1\n[a]\ny=3\n", "A", "z", "9",
     "[A]\nx=1\nz=9\n[a]\ny=3\n"},
    {"missing file created", std::nullopt, "LastSelected", "CheckSonar", "0",
     "[LastSelected]\nCheckSonar=0\n"},
    {"empty file", "", "S", "k", "v", "[S]\nk=v\n"},
    {"comment-only file without final break", "; only a comment", "S", "k", "v",
     "; only a comment\n[S]\nk=v\n"},
    {"blanks at the ends are kept by quoting", "[S]\nk=1\n", "S", "k", " padded ",
     "[S]\nk=\" padded \"\n"},
    {"a value in quotes keeps them by quoting", "[S]\nk=1\n", "S", "k", "'q'", "[S]\nk=\"'q'\"\n"},
    {"empty value written as nothing after '='", "[S]\nk=1\n", "S", "k", "", "[S]\nk=\n"},
    {"keys before any section are left alone", "x=1\n", "S", "x", "2", "x=1\n[S]\nx=2\n"},
};

// Every case gets its own temporary folder. Each checks the exact bytes, a read through the same
// object, a read through a new object, and that only the file and its lock file are left.
TEST(IniFileWrite, KeepsEveryOtherByte) {
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("s.INI");
        if (c.before) WriteFile(path, *c.before);
        IniFile ini(path);
        ini.WriteString(c.section, c.key, c.value);
        EXPECT_EQ(ReadFile(path), c.after);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<missing>"), c.value);
        // A fresh reader agrees, and nothing else is left in the folder.
        IniFile again(path);
        EXPECT_EQ(again.ReadString(c.section, c.key, "<missing>"), c.value);
        // Beside it only its lock file, which writers share.
        EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{".s.INI.lock", "s.INI"}));
    }
}

// Starting from no file, false is written as 0 and true as 1. The second key lands right after the
// first in the section the first write created.
TEST(IniFileWrite, FlagsAreOneAndZero) {
    TempDir dir;
    const std::string path = dir.File("s.INI");
    IniFile ini(path);
    ini.WriteBool("LastSelected", "CheckCategory", false);
    ini.WriteBool("LastSelected", "CheckNumber", true);
    EXPECT_EQ(ReadFile(path), "[LastSelected]\nCheckCategory=0\nCheckNumber=1\n");
    EXPECT_FALSE(ini.ReadBool("LastSelected", "CheckCategory", true));
    EXPECT_TRUE(ini.ReadBool("LastSelected", "CheckNumber", false));
}

// Each value would have split the line, turning "Injected=1" into a key of its own. Both are
// refused with the same message naming the file, and the file keeps its bytes.
TEST(IniFileWrite, LineBreakInAValueIsRefused) {
    TempDir dir;
    const std::string path = dir.File("s.INI");
    WriteFile(path, "[S]\nk=1\n");
    IniFile ini(path);
    for (const char* value : {"a\nInjected=1", "a\rb"}) {
        try {
            ini.WriteString("S", "k", value);
            ADD_FAILURE() << "accepted a line break";
        } catch (const EIniFileError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
    }
    EXPECT_EQ(ReadFile(path), "[S]\nk=1\n");
}

// The mode 0640 set beforehand survives the rewrite, and the inode number changes.
TEST(IniFileWrite, KeepsPermissionsAndReplacesTheFile) {
    TempDir dir;
    const std::string path = dir.File("s.INI");
    WriteFile(path, "[S]\nk=1\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    IniFile ini(path);
    ini.WriteString("S", "k", "2");
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed into place
}

// After writing through the link, s.INI is still a link and the new value lands in real.INI, so
// the replacement is made at the link's target.
TEST(IniFileWrite, SymbolicLinkStaysALink) {
    TempDir dir;
    WriteFile(dir.File("real.INI"), "[S]\nk=1\n");
    ASSERT_EQ(symlink("real.INI", dir.File("s.INI").c_str()), 0);
    IniFile ini(dir.File("s.INI"));
    ini.WriteString("S", "k", "2");
    struct stat st {};
    ASSERT_EQ(lstat(dir.File("s.INI").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(dir.File("real.INI")), "[S]\nk=2\n");
}

// FileName keeps the relative text as given, while EffectivePath and the error message use the
// path joined to the working directory. The folder "missing" does not exist, so the write must
// fail.
TEST(IniFileWrite, RelativePathReportedInFull) {
    TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    IniFile ini("missing/plain.INI");
    EXPECT_EQ(ini.FileName(), "missing/plain.INI");
    EXPECT_EQ(ini.EffectivePath(), dir.path() + "/missing/plain.INI");
    try {
        ini.WriteString("S", "k", "v");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const EIniFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir.path() + "/missing/plain.INI");
    }
    ASSERT_EQ(chdir(cwd), 0);
}

// A write refused by the system names the file in full.
TEST(IniFileWrite, ReadOnlyFileRaisesUnableToWrite) {
    // The file is 0444 but its folder is 0777, so a new file could be renamed into place. The
    // write must still be refused, the file stay unchanged, and a later read return the old 1.
    TempDir dir;
    const std::string path = dir.File("s.INI");
    WriteFile(path, "[S]\nk=1\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // the folder itself can be written
    EXPECT_EQ(RunUnprivileged([&]() -> std::string {
                  IniFile ini(path);
                  try {
                      ini.WriteString("S", "k", "2");
                      return "write to a read-only file succeeded";
                  } catch (const EIniFileError& e) {
                      if (std::string(e.what()) != "Unable to write to " + path)
                          return std::string("message: ") + e.what();
                  }
                  if (ReadFile(path) != "[S]\nk=1\n") return "file changed";
                  if (ini.ReadString("S", "k", "") != "1") return "read after refusal";
                  return "";
              }),
              "");
    // The folder goes back to 0755 once the unprivileged run is done.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
}

// The installed copy: a folder the user cannot write.
class ReadOnlyFolder : public ::testing::Test {
protected:
    // The installed file is written while its folder is 0755, and only then is the folder made
    // 0555 so the user cannot create files there. The configuration folder is 0777 so the
    // unprivileged run can create its "patchscribe" subfolder. XDG_CONFIG_HOME points the per-user
    // copy into that folder.
    void SetUp() override {
        ASSERT_EQ(mkdir(installDir().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(configHome().c_str(), 0777), 0);
        ASSERT_EQ(chmod(configHome().c_str(), 0777), 0);  // whatever the umask
        WriteFile(installed(), kInstalled);
        ASSERT_EQ(chmod(installDir().c_str(), 0555), 0);
        setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    std::string installDir() const { return dir.File("install"); }
    std::string configHome() const { return dir.File("config"); }
    std::string installed() const { return installDir() + "/patchscribe.INI"; }
    std::string userCopy() const { return configHome() + "/patchscribe/patchscribe.INI"; }

    static constexpr const char* kInstalled = "; shipped\n[Synths]\nTotal=1\n[Synths0]\nName=M\n";
    TempDir dir;
};

// The first run checks that, before any write, reads go to the installed file. After one write,
// the user copy holds only that key, EffectivePath switches to it, and installed keys are still
// visible. The run ends by adding a Synths0 key to the user copy by hand.
TEST_F(ReadOnlyFolder, PerUserFileIsALayerOverTheInstalledOne) {
    EXPECT_EQ(
        RunUnprivileged([&]() -> std::string {
            IniFile ini(installed());
            if (ini.EffectivePath() != installed()) return "reads before any write";
            if (ini.ReadString("Synths0", "Name", "") != "M") return "installed not read";

            // The write holds only the key written; the installed file stays.
            ini.WriteBool("LastSelected", "CheckSonar", false);
            if (ReadFile(installed()) != kInstalled) return "installed file changed";
            if (ReadFile(userCopy()) != "[LastSelected]\nCheckSonar=0\n")
                return "user file: " + ReadFile(userCopy());
            if (ini.EffectivePath() != userCopy()) return "not using the user file";
            if (ini.ReadBool("LastSelected", "CheckSonar", true)) return "flag not read";
            if (ini.ReadString("Synths0", "Name", "") != "M") return "installed hidden";

            // A key in both files reads from the user's; a model added to the
            // installed file later shows through.
            WriteFile(userCopy(), ReadFile(userCopy()) + "[Synths0]\nNotes=mine\n");
            return "";
        }),
        "");
    // A package update (the file itself can be written by its owner).
    WriteFile(installed(), std::string(kInstalled) +
                               "Notes=shipped\nChannel=3\n[Synths1]\nName=New\n");
    // A fresh reader after the update: Notes comes from the user copy, while Channel and the new
    // Synths1 come from the installed file.
    EXPECT_EQ(RunUnprivileged([&]() -> std::string {
                  IniFile ini(installed());
                  if (ini.ReadString("Synths0", "Notes", "") != "mine") return "user key hidden";
                  if (ini.ReadString("Synths0", "Channel", "") != "3") return "installed key";
                  if (ini.ReadString("Synths1", "Name", "") != "New") return "new model hidden";
                  std::string keys;
                  ini.ForEachKey("Synths0", [&](std::string_view k, std::string_view v) {
                      keys += std::string(k) + "=" + std::string(v) + ";";
                  });
                  // ForEachKey lists the user copy's keys first, then the installed ones, and
                  // keeps both Notes entries instead of dropping the hidden one.
                  if (keys != "Notes=mine;Name=M;Notes=shipped;Channel=3;") return "keys: " + keys;
                  // FilesInUse lists the user copy first, marked perUser, then the installed file,
                  // not marked.
                  const auto files = ini.FilesInUse();
                  if (files.size() != 2 || files[0].path != userCopy() || !files[0].perUser ||
                      files[1].path != installed() || files[1].perUser)
                      return "files in use";
                  return "";
              }),
              "");
}

// With the configuration folder at 0555, the "patchscribe" subfolder cannot be made. The error
// must name the user copy's path, not the installed file's.
TEST_F(ReadOnlyFolder, UnwritableConfigurationFolderNamesTheUserCopy) {
    ASSERT_EQ(chmod(configHome().c_str(), 0555), 0);
    EXPECT_EQ(RunUnprivileged([&]() -> std::string {
                  IniFile ini(installed());
                  try {
                      ini.WriteString("LastSelected", "SynthBank", "M");
                  } catch (const EIniFileError& e) {
                      if (std::string(e.what()) == "Unable to write to " + userCopy()) return "";
                      return std::string("message: ") + e.what();
                  }
                  return "write succeeded";
              }),
              "");
}

// The folder is opened briefly so the installed file can be deleted, then locked again. The first
// write then creates a user copy holding just that key.
TEST_F(ReadOnlyFolder, MissingInstalledFileStartsAnEmptyLayer) {
    ASSERT_EQ(chmod(installDir().c_str(), 0755), 0);
    ASSERT_EQ(unlink(installed().c_str()), 0);
    ASSERT_EQ(chmod(installDir().c_str(), 0555), 0);
    EXPECT_EQ(RunUnprivileged([&]() -> std::string {
                  IniFile ini(installed());
                  ini.WriteString("MidiDevices", "Input", "Synth In");
                  if (ReadFile(userCopy()) != "[MidiDevices]\nInput=Synth In\n")
                      return "user copy: " + ReadFile(userCopy());
                  return "";
              }),
              "");
}

// A writer killed at any moment leaves either the old or the new file.
TEST(IniFileWrite, KillDuringWritesNeverLeavesABrokenFile) {
    // The first line of each check run closes a test in which a writer is killed.
    TempDir dir;
    const std::string path = dir.File("s.INI");
    // Large enough that a write takes a while.
    std::string body = "; hand-written notes\n";
    // Four thousand comment lines make each write long enough for a kill to land inside it.
    for (int i = 0; i < 4000; ++i) body += "; line " + std::to_string(i) + " of notes\n";
    body += "[Synths]\nTotal=1\n";
    const std::string tail = "[Synths0]\nName=M\n";
    const std::string valueA = "a";
    const std::string valueB = "a much longer value than the first";
    // Builds the whole file with the given SynthBank value, so a check can compare every byte
    // against the two versions allowed.
    const auto fileWith = [&](const std::string& v) {
        return body + "[LastSelected]\nSynthBank=" + v + "\n" + tail;
    };
    WriteFile(path, fileWith(valueA));

    for (int round = 0; round < 40; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child writes forever, alternating valueB (even i) and valueA (odd i). After its
        // first write it sends one byte down the pipe and never stops by itself.
        if (pid == 0) {
            close(ready[0]);
            IniFile ini(path);
            for (int i = 0;; ++i) {
                ini.WriteString("LastSelected", "SynthBank", i % 2 ? valueA : valueB);
                if (i == 0 && write(ready[1], "x", 1) != 1) _exit(1);
            }
        }
        close(ready[1]);
        char c;
        // Blocking on the pipe means the kill can only come after at least one full write.
        ASSERT_EQ(read(ready[0], &c, 1), 1);  // at least one write done
        close(ready[0]);
        // The delay varies from round to round within 0 to 2999 microseconds. For example, round 1
        // waits 7919 % 3000 = 1919 microseconds, and round 2 waits 15838 % 3000 = 838.
        usleep(static_cast<useconds_t>((round * 7919) % 3000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        // Whatever moment the kill hit, the file must be exactly one of the two complete versions,
        // and a fresh reader must still find the key and the section after it.
        const std::string now = ReadFile(path);
        ASSERT_TRUE(now == fileWith(valueA) || now == fileWith(valueB)) << "round " << round;
        IniFile check(path);
        const std::string v = check.ReadString("LastSelected", "SynthBank", "");
        ASSERT_TRUE(v == valueA || v == valueB) << v;
        EXPECT_EQ(check.ReadString("Synths0", "Name", ""), "M");
    }
    // The killed writers' temporary files go with the next write.
    IniFile(path).WriteString("LastSelected", "SynthBank", valueA);
    // Writes left unfinished by the killed children leave no files behind once this write has run.
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{".s.INI.lock", "s.INI"}));
}

// An installed data folder (…/share/patchscribe) gets the per-user layer even
// when it can be written (root, or a prefix the user owns): the shipped file
// never takes a user's choices.
TEST(IniFileWrite, InstalledDataFolderAlwaysGetsTheUserLayer) {
    // Here the process can write both the shared data folder and the file, yet the write still
    // goes to the user copy. The configuration folder is never created beforehand, so the write
    // also creates "config" and "config/patchscribe".
    TempDir dir;
    const std::string share = dir.File("share");
    ASSERT_EQ(mkdir(share.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((share + "/patchscribe").c_str(), 0755), 0);
    const std::string installed = share + "/patchscribe/patchscribe.INI";
    WriteFile(installed, "[Synths0]\nName=M\n");
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    {
        IniFile ini(installed);
        ini.WriteString("LastSelected", "SynthBank", "M");
        EXPECT_EQ(ReadFile(installed), "[Synths0]\nName=M\n");
        EXPECT_EQ(ReadFile(dir.File("config/patchscribe/patchscribe.INI")),
                  "[LastSelected]\nSynthBank=M\n");
        // The installed key is still read through the same object after the user layer came into
        // use.
        EXPECT_EQ(ini.ReadString("Synths0", "Name", ""), "M");
    }
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
