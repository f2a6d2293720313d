// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli as a Linux user meets it: help and version, and every
// error one line on stderr with its exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CommandRun.h"
#include "Version.h"

namespace {

// The fixture runs the program built with this test. It also gives each test a fresh temporary
// folder. The file named by ini_ exists only once a test writes it.
class CliManners : public ::testing::Test {
protected:
    // Run puts kCliPath in front of the arguments because RunCommand execs argv[0] itself. Entries
    // of env replace the same-named variables of the test's own environment, and the run has
    // RunCommand's default timeout of 60 s.
    CommandResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), kCliPath);
        return RunCommand({args, env});
    }
    // No ALSA sequencer (JACK chosen) and no JACK server of this name.
    const std::vector<std::string> noMidiSystem_ = {
        "PATCHSCRIBE_MIDI_SYSTEM=jack",
        "JACK_DEFAULT_SERVER=patchscribe-absent-" + std::to_string(getpid())};

    // Members are initialized in declaration order, so folder_ must stay above dir_, and dir_
    // above ini_. Otherwise a path would be built from a folder not yet made.
    TempFolder folder_;
    const std::string dir_ = folder_.Path();
    const std::string ini_ = dir_ + "/settings.INI";
};

// The command names of the top-level usage's list.
std::vector<std::string> ListedCommands(const std::string& usage) {
    std::vector<std::string> names;
    // If the usage has no "commands:" heading, the list comes back empty, and the check for the
    // five known names below then fails.
    const size_t from = usage.find("commands:\n");
    if (from == std::string::npos) return names;
    // "commands:\n" is 10 characters long, so at starts on the first line after the heading.
    size_t at = from + 10;
    // Each listed command is indented by two spaces. The loop stops at the first line without
    // them, such as an empty line or the next heading. For example, "commands:\n  harvest  read
    // names\n\n" yields "harvest", and then at lands on the empty line and the loop ends.
    while (at + 2 < usage.size() && usage.compare(at, 2, "  ") == 0) {
        const size_t end = usage.find_first_of(" \n", at + 2);
        // end - at - 2 is the length of the name up to the first space or line end after the
        // indent.
        names.push_back(usage.substr(at + 2, end - at - 2));
        at = usage.find('\n', at) + 1;
    }
    return names;
}

// Checks three spellings of help. Each must exit 0 with stderr empty and a usage that begins with
// the expected line. The usage must also name the manual page, exit statuses 130 and 143, and the
// MIDI-system variable.
TEST_F(CliManners, HelpForTheProgramAndEveryCommand) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        const CommandResult r = Run(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.err, "");
        // rfind(x, 0) only looks at position 0, so comparing its result with 0 is a starts-with
        // check.
        EXPECT_EQ(r.out.rfind("usage: patchscribe-cli COMMAND", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("man patchscribe-cli"), std::string::npos);
        EXPECT_NE(r.out.find("130  harvest cancelled with Ctrl-C"), std::string::npos);
        EXPECT_NE(r.out.find("143  harvest ended by SIGTERM or a second Ctrl-C"),
                  std::string::npos);
        EXPECT_NE(r.out.find("PATCHSCRIBE_MIDI_SYSTEM"), std::string::npos);
    }
    // The commands come from the program's own usage, so a newly listed command is checked too.
    // The five known names guard against the parser finding none.
    const std::vector<std::string> commands = ListedCommands(Run({"--help"}).out);
    for (const char* known : {"harvest", "models", "model", "ports", "synth"})
        EXPECT_NE(std::find(commands.begin(), commands.end(), known), commands.end()) << known;
    // Every listed command answers --help, -h (also after other options) and help COMMAND.
    for (const std::string& command : commands) {
        const std::string usage = "usage: patchscribe-cli " + command;
        // ini_ is never written in this test. The fourth form therefore shows that --help is
        // answered before the --ini file is checked, while a missing --ini file is otherwise an
        // exit-2 error.
        for (const std::vector<std::string>& args : {std::vector<std::string>{command, "--help"},
                                                     {command, "-h"},
                                                     {"help", command},
                                                     {command, "--ini", ini_, "--help"}}) {
            const CommandResult r = Run(args);
            EXPECT_EQ(r.status, 0) << command;
            EXPECT_EQ(r.err, "") << command;
            EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
        }
    }
}

TEST_F(CliManners, VersionIsTheProjectVersion) {
    const CommandResult r = Run({"--version"});
    EXPECT_EQ(r.status, 0);
    // Standard output must be exactly one line: the program name and the build's
    // PATCHSCRIBE_VERSION.
    EXPECT_EQ(r.out, std::string("patchscribe-cli ") + PATCHSCRIBE_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliManners, BadInvocationsSayWhatIsWrongOnOneLine) {
    // A minimal settings file: one synth with no pause between requests.
    WriteFile(ini_, "[Synths]\r\nTotal=1\r\n[Synths0]\r\nSleepTime=0\r\n");
    const std::string missing = dir_ + "/typo.INI";
    const std::string empty = dir_ + "/empty.syx";
    WriteFile(empty, "");
    const std::string text = dir_ + "/notes.syx";
    WriteFile(text, "these are no replies\n");
    const std::string syx = dir_ + "/one.syx";
    // A file of three bytes. In the --demo/--replay case it is rejected before its content
    // matters.
    WriteFile(syx, std::string("\xF0\x41\xF7", 3));
    const std::string noSystem = noMidiSystem_[1];

    // One invocation: arguments, extra environment, expected exit status and the exact error text.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string message;  // the whole of stderr after "patchscribe-cli: "
    };
    // ports, harvest and synth must all give this same text when JACK is forced and no JACK server
    // of that name runs.
    const std::string forced =
        "no MIDI system: no JACK server is running "
        "(PATCHSCRIBE_MIDI_SYSTEM=jack leaves the ALSA sequencer out)";
    // Exit statuses in this table: 2 for a wrong invocation, a missing --ini file, an unknown
    // model or a bad PATCHSCRIBE_MIDI_SYSTEM value; 4 when no MIDI system can be used; 1 when a
    // replay file is unusable.
    const std::vector<Case> cases = {
        {{}, {}, 2, "no command given (see 'patchscribe-cli --help')"},
        {{"frobnicate"}, {}, 2, "unknown command 'frobnicate' (see 'patchscribe-cli --help')"},
        {{"--frobnicate"}, {}, 2, "unknown option '--frobnicate' (see 'patchscribe-cli --help')"},
        {{"help", "frobnicate"},
         {},
         2,
         "unknown command 'frobnicate' (see 'patchscribe-cli --help')"},
        {{"models", "--bogus"},
         {},
         2,
         "unknown option '--bogus' (see 'patchscribe-cli models --help')"},
        {{"harvest", "--model"},
         {},
         2,
         "option --model needs a value (see 'patchscribe-cli harvest --help')"},
        {{"harvest", "--ini", ini_, "--demo", "--replay", syx},
         {},
         2,
         "--demo and --replay exclude each other (see 'patchscribe-cli harvest --help')"},
        // A settings file named with --ini must exist.
        {{"models", "--ini", missing},
         {},
         2,
         "the settings file " + missing + " given with --ini does not exist"},
        {{"model", "x", "--ini", missing},
         {},
         2,
         "the settings file " + missing + " given with --ini does not exist"},
        {{"harvest", "--demo", "--ini", missing},
         {},
         2,
         "the settings file " + missing + " given with --ini does not exist"},
        {{"model", "Nord", "--ini", ini_}, {}, 2, "no model named 'Nord'"},
        // The MIDI system.
        {{"ports"},
         {"PATCHSCRIBE_MIDI_SYSTEM=ALSA"},
         2,
         "PATCHSCRIBE_MIDI_SYSTEM is 'ALSA': use alsa, jack or none, or leave it unset for "
         "either system"},
        {{"ports"}, noMidiSystem_, 4, forced},
        {{"harvest", "--ini", ini_}, noMidiSystem_, 4, forced},
        {{"synth", "--ini", ini_}, noMidiSystem_, 4, forced},
        {{"ports"},
         {"PATCHSCRIBE_MIDI_SYSTEM=none"},
         4,
         "no MIDI system: PATCHSCRIBE_MIDI_SYSTEM=none uses none"},
        // Recorded replies that are none.
        {{"harvest", "--ini", ini_, "--replay", dir_},
         {},
         1,
         "cannot replay " + dir_ + ": it is a folder; give a .syx file of recorded replies"},
        {{"harvest", "--ini", ini_, "--replay", empty},
         {},
         1,
         "cannot replay " + empty + ": the file is empty"},
        {{"harvest", "--ini", ini_, "--replay", text},
         {},
         1,
         "cannot replay " + text +
             ": no SysEx message in it (a .syx file holds F0 ... F7 messages one after the other)"},
        {{"harvest", "--ini", ini_, "--replay", missing},
         {},
         1,
         "cannot replay " + missing + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        const CommandResult r = Run(c.args, c.env);
        // Labels a failure with the first and last argument. The empty case is "(nothing)" because
        // back() must not be called on an empty vector.
        const std::string what = c.args.empty() ? "(nothing)" : c.args[0] + " " + c.args.back();
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        // Stderr must be exactly one line: the program's prefix, the message and a newline.
        EXPECT_EQ(r.err, "patchscribe-cli: " + c.message + "\n") << what;
        // An error writes nothing to standard output.
        EXPECT_EQ(r.out, "") << what;
    }
}

// Without --ini, PATCHSCRIBE_INI may name a missing file. The command then uses the defaults,
// whose model list is one line, and must not create that file.
TEST_F(CliManners, WithoutIniAMissingSettingsFileMeansTheDefaults) {
    const CommandResult r = Run({"models"}, {"PATCHSCRIBE_INI=" + dir_ + "/none.INI"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SC User Patch 1 to 128\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/none.INI"));
}

}  // namespace
