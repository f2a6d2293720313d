// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the settings file: the INI syntax, defaults, the parsed copy and
// where the file lives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "TestFiles.h"
#include "catalogue/IniFile.h"

namespace {

// A hand-written file exercising the syntax: mixed line endings, comments,
// blanks, quotes, duplicates, case.
const std::string kHandWritten =
    "Orphan=before any section\r\n"
    "; a comment line\r\n"
    "   ; an indented comment=1\n"
    "\n"
    "[Synths0]\r\n"
    "Name=Alpha\r\n"
    "NUMOFNAMES = 64 \r\n"
    "Empty=\r\n"
    "Blanks=   \r\n"
    "  Padded  =   two words  \r"
    "Equals=a=b=c\n"
    ";Commented=yes\n"
    "no equals sign here\n"
    "Double=\"quoted value\"\n"
    "Single='single'\n"
    "Mixed=\"mixed'\n"
    "Inner=\"a\" b \"c\"\n"
    "Spaced=\"  kept  \"\n"
    "OneQuote=\"\n"
    "EmptyQuotes=\"\"\n"
    "Dup=first\n"
    "dup=second\n"
    "Hex=0x0B\n"
    "Dollar=$10\n"
    "Bad=12abc\n"
    "Neg=-7\n"
    "Zero=0\n"
    "Two=2\n"
    "Word=yes\n"
    "  [  Spaced Section  ]  text after the bracket\n"
    "k=v\n"
    "[Broken\n"
    "Broken=belongs to the spaced section\n"
    "[synths0]\n"
    "Name=Second section of the same name\n"
    "Late=only in the repeated section\n"
    "[Last]\r"
    "Tail=no final line break";

// One lookup in the table: the section and key to read, and the value expected back.
struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;  // nullptr: missing, the default is returned
};

// Traced against kHandWritten. "SYNTHS0"/"name" still finds Alpha, so sections and keys match in
// any letter case. Dup gives "first", so the later "dup=second" loses. Late is missing, so the
// repeated "[synths0]" header is never searched. "[Broken" has no closing bracket and is not a
// header, so Broken stays in the spaced section. Mixed and Inner keep their quotes: only a
// matching outer pair is removed.
const ReadCase kReads[] = {
    {"Synths0", "Name", "Alpha"},
    {"SYNTHS0", "name", "Alpha"},
    {"Synths0", "NumOfNames", "64"},
    {"Synths0", "Empty", ""},
    {"Synths0", "Blanks", ""},
    {"Synths0", "Padded", "two words"},
    {"Synths0", "Equals", "a=b=c"},
    {"Synths0", "Commented", nullptr},
    {"Synths0", "no equals sign here", nullptr},
    {"Synths0", ";Commented", nullptr},
    {"Synths0", "Double", "quoted value"},
    {"Synths0", "Single", "single"},
    {"Synths0", "Mixed", "\"mixed'"},
    {"Synths0", "Inner", "a\" b \"c"},
    {"Synths0", "Spaced", "  kept  "},
    {"Synths0", "OneQuote", "\""},
    {"Synths0", "EmptyQuotes", ""},
    {"Synths0", "Dup", "first"},
    {"Synths0", "Late", nullptr},
    {"Synths0", "Orphan", nullptr},
    {"Spaced Section", "k", "v"},
    {"spaced section", "Broken", "belongs to the spaced section"},
    {"Broken", "Broken", nullptr},
    {"Last", "Tail", "no final line break"},
    {"Missing", "Name", nullptr},
    {"", "Orphan", nullptr},
};

// Each row is checked against the same parsed file, and SCOPED_TRACE tags a failure with
// "[section] key". For a nullptr row, the expected text is the "<default>" handed to ReadString,
// so a missing key shows up as the default coming back.
TEST(IniFileRead, HandWrittenFileTable) {
    TempDir dir;
    WriteFile(dir.File("s.INI"), kHandWritten);
    IniFile ini(dir.File("s.INI"));
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(std::string("[") + c.section + "] " + c.key);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"),
                  c.expected ? c.expected : "<default>");
    }
}

struct IntCase {
    const char* key;
    int32_t def;
    int32_t expected;
};

// Each IntCase gives a key, the default passed to ReadInteger and the result expected; later rows
// show when the default wins.
TEST(IniFileRead, IntegersAndFlags) {
    TempDir dir;
    WriteFile(dir.File("s.INI"), kHandWritten);
    IniFile ini(dir.File("s.INI"));
    // Hex=0x0B gives 11 and Dollar=$10 gives 16, so both "0x" and "$" mark hexadecimal. Empty,
    // Blanks, the word "yes" and the quoted text all return their default, so a value that is not
    // a number counts as missing.
    const IntCase ints[] = {
        {"NumOfNames", 1, 64}, {"Hex", 1, 11},   {"Dollar", 1, 16}, {"Bad", 12, 12},
        {"Neg", 0, -7},        {"Empty", 5, 5},  {"Blanks", 5, 5},  {"Word", -1, -1},
        {"Missing", 9, 9},     {"Double", 3, 3},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.ReadInteger("Synths0", c.key, c.def), c.expected);
    }
    // Flags: 0 is false, any other number true, anything else the default.
    EXPECT_FALSE(ini.ReadBool("Synths0", "Zero", true));
    EXPECT_TRUE(ini.ReadBool("Synths0", "Two", false));
    // Neg=-7 is nonzero, so it reads true; only the exact number 0 reads false.
    EXPECT_TRUE(ini.ReadBool("Synths0", "Neg", false));
    // Word=yes is not a number, so ReadBool returns whichever default is passed, as the next line
    // shows with the opposite default.
    EXPECT_TRUE(ini.ReadBool("Synths0", "Word", true));
    EXPECT_FALSE(ini.ReadBool("Synths0", "Word", false));
    EXPECT_TRUE(ini.ReadBool("Synths0", "Empty", true));
    EXPECT_TRUE(ini.ReadBool("Synths0", "Missing", true));
    EXPECT_FALSE(ini.ReadBool("Synths0", "Missing", false));
}

// Long holds 3000 'x' and comes back as 2047, while Exact (2047 'y') is untouched. Quoted holds
// 2048 'z' between quotes and still comes back as 2047 'z' with no quote left in it.
TEST(IniFileRead, ValuesAreCutAt2047Characters) {
    TempDir dir;
    const std::string longValue(3000, 'x');
    const std::string exact(2047, 'y');
    WriteFile(dir.File("s.INI"), "[S]\nLong=" + longValue + "\nExact=" + exact + "\nQuoted=\"" +
                                     std::string(2048, 'z') + "\"\nNum=" + std::string(2100, '0') +
                                     "5\nAfter=ok\n");
    IniFile ini(dir.File("s.INI"));
    EXPECT_EQ(ini.ReadString("S", "Long", ""), std::string(2047, 'x'));
    EXPECT_EQ(ini.ReadString("S", "Exact", ""), exact);
    EXPECT_EQ(ini.ReadString("S", "Quoted", ""), std::string(2047, 'z'));
    // The digits that count lie beyond the cut: only zeros remain.
    EXPECT_EQ(ini.ReadInteger("S", "Num", 3), 0);
    // A key after the over-long lines still reads normally, so the cut does not disturb the lines
    // that follow.
    EXPECT_EQ(ini.ReadString("S", "After", ""), "ok");
}

// The same layout is written with each line break style, including a blank line and a comment
// line.
TEST(IniFileRead, LineEndingsOfEveryKind) {
    TempDir dir;
    for (const std::string eol : {"\r\n", "\n", "\r"}) {
        WriteFile(dir.File("s.INI"),
                  "[A]" + eol + "x=1" + eol + eol + ";c" + eol + "[B]" + eol + "y=2" + eol);
        IniFile ini(dir.File("s.INI"));
        EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
        EXPECT_EQ(ini.ReadString("B", "y", ""), "2");
        // y is only under [B], so the [B] header ends section A even when lines end in a lone CR.
        EXPECT_EQ(ini.ReadString("A", "y", "none"), "none");
    }
}

TEST(IniFileRead, MissingFileGivesDefaults) {
    TempDir dir;
    IniFile ini(dir.File("none.INI"));
    EXPECT_EQ(ini.ReadString("Synths0", "Name", "def"), "def");
    EXPECT_EQ(ini.ReadInteger("Synths", "Total", 1), 1);
    EXPECT_TRUE(ini.ReadBool("LastSelected", "CheckSonar", true));
    EXPECT_FALSE(FileExists(dir.File("none.INI")));  // reading never creates it
}

// One IniFile object is kept throughout, and each read must reflect the file as it is now on disk.
TEST(IniFileRead, SeesChangesMadeByOthers) {
    TempDir dir;
    const std::string path = dir.File("s.INI");
    WriteFile(path, "[S]\nk=old\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "old");

    WriteFile(path, "[S]\nk=longer\n");  // in place, other size
    EXPECT_EQ(ini.ReadString("S", "k", ""), "longer");

    WriteFile(dir.File("other"), "[S]\nk=newer\n");  // replaced by rename, same size
    ASSERT_EQ(rename(dir.File("other").c_str(), path.c_str()), 0);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "newer");

    // In place, same size: only the modification time tells.
    WriteFile(path, "[S]\nk=again\n");
    // times[0] is the access time, left as it is by UTIME_OMIT. times[1] sets a fixed modification
    // time with nonzero nanoseconds, so the rewritten file differs from the old one only in that
    // time.
    timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "again");

    ASSERT_EQ(unlink(path.c_str()), 0);
    // With the file deleted, the earlier contents are not served and the default comes back;
    // recreating the file makes it readable again.
    EXPECT_EQ(ini.ReadString("S", "k", "gone"), "gone");
    WriteFile(path, "[S]\nk=back\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "back");
}

// Mode 0200 leaves the owner write access but no read access. The lambda returns "" only when
// ReadString throws EIniFileError rather than quietly returning the default.
TEST(IniFileRead, UnreadableFileIsAnErrorNotDefaults) {
    TempDir dir;
    const std::string path = dir.File("s.INI");
    WriteFile(path, "[S]\nk=v\n");
    chmod(path.c_str(), 0200);
    EXPECT_EQ(RunUnprivileged([&]() -> std::string {
                  IniFile ini(path);
                  try {
                      ini.ReadString("S", "k", "");
                  } catch (const EIniFileError&) {
                      return "";
                  }
                  return "no error for a file that cannot be read";
              }),
              "");
}

// Only the part after the last dot of the file name is replaced: "x.tar.gz" becomes "x.tar.INI". A
// dot in a folder name such as "v1.2" is ignored, and a name with no dot gets ".INI" appended.
// "/opt/.hidden" becomes "/opt/.INI", so a leading dot also starts the replaced part.
TEST(SettingsPath, ExtensionOfTheFileNameReplaced) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/patchscribe", "/usr/bin/patchscribe.INI"},
        {"/opt/X.exe", "/opt/X.INI"},
        {"/opt/x.tar.gz", "/opt/x.tar.INI"},
        {"/opt/v1.2/patchscribe", "/opt/v1.2/patchscribe.INI"},
        {"/opt/.hidden", "/opt/.INI"},
        {"patchscribe", "patchscribe.INI"},
        {"a.b", "a.INI"},
    };
    for (const auto& [exe, ini] : cases) EXPECT_EQ(SettingsPathFor(exe), ini) << exe;
}

// The result must be an absolute path naming this test binary.
TEST(SettingsPath, ExecutablePathIsThisProgram) {
    const std::string exe = ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe[0], '/');
    EXPECT_NE(exe.find("catalogue_tests"), std::string::npos) << exe;
}

// XDG_CONFIG_HOME is used only when it is absolute; "/cfg/" yields "/cfg/patchscribe/…" with no
// doubled slash. A relative or unset value falls back to HOME plus "/.config".
TEST(SettingsPath, UserCopyInTheConfigurationFolder) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const std::string savedHome = oldHome ? oldHome : "";

    setenv("HOME", "/home/someone", 1);
    setenv("XDG_CONFIG_HOME", "/cfg/", 1);
    EXPECT_EQ(UserSettingsPath(), "/cfg/patchscribe/patchscribe.INI");
    setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(UserSettingsPath(), "/home/someone/.config/patchscribe/patchscribe.INI");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserSettingsPath(), "/home/someone/.config/patchscribe/patchscribe.INI");

    // Both variables go back to their earlier values, or are removed if they were unset, so later
    // tests see the environment they started with.
    oldXdg ? setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
