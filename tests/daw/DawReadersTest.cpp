// SPDX-License-Identifier: GPL-3.0-or-later
// Name files harvested by patchscribe-cli (from its demo instrument), read
// back by the DAWs' own parsers: Ardour 7's MIDNAM reader and Qtractor's
// .ins/.midnam reader.  The formats no reader here reads get formal checks
// (the MIDNAM DTD, gzip + XML for .rgd, XML for .idf, Reaper's line format).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "export/ExportParts.h"
#include "tests/e2e/CommandRun.h"

namespace {

namespace fs = std::filesystem;

// The readers' scripts and sources are under kReaders and their builds under kReadersBuild, as
// ArdourRead and QtractorRead combine them.
const std::string kReaders = DAW_READERS;
const std::string kReadersBuild = DAW_READERS_BUILD;

struct Result {
    // Stays -1 when popen fails or the command does not exit normally.
    int status = -1;
    std::string out;
};

// Wraps s in single quotes for the shell and turns each quote inside into '\'' . For example, it's
// becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command; its standard output is the result, its standard
// error goes to the test's output.
Result Shell(const std::string& command) {
    Result r;
    // popen runs the command through the shell. Only standard output is piped back.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) r.out.append(buf.data(), n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Returns the first directory holding libmidipp.so, trying the newer one first. It returns an
// empty string if none does, which ReadersAreThere reports.
std::string ArdourLibDir() {
    for (const char* dir : {"/usr/lib/ardour8", "/usr/lib/ardour7", "/usr/lib64/ardour7"})
        if (fs::exists(std::string(dir) + "/libmidipp.so")) return dir;
    return "";
}

Result ArdourRead(const std::vector<std::string>& files) {
    // The reader script is given its source, library and build paths as environment variables in
    // front of the command. Each path is quoted because it may contain spaces.
    std::string cmd = "ARDOUR_SRC=" + Quote(kReaders + "/ardour-7.3") +
                      " ARDOUR_LIBDIR=" + Quote(ArdourLibDir()) +
                      " BUILD=" + Quote(kReadersBuild + "/ardour") + " " +
                      Quote(kReaders + "/ardour-read.sh");
    for (const std::string& f : files) cmd += " " + Quote(f);
    return Shell(cmd);
}

Result QtractorRead(const std::vector<std::string>& files) {
    std::string cmd = "QTRACTOR_SRC=" + Quote(kReaders + "/qtractor") +
                      " BUILD=" + Quote(kReadersBuild + "/qtractor") + " " +
                      Quote(kReaders + "/qtractor-read.sh");
    // The files are passed in the given order, so a test can load several lists together.
    for (const std::string& f : files) cmd += " " + Quote(f);
    return Shell(cmd);
}

// Matches whole lines only, so a line that merely contains the expected text does not count.
bool Has(const std::string& text, const std::string& line) {
    for (const std::string& l : exportparts::TextLines(text))
        if (l == line) return true;
    return false;
}

// Strips trailing blanks and newlines only, never leading ones. An all-blank string becomes empty.
std::string Trimmed(const std::string& s) {
    const size_t end = s.find_last_not_of(" \n");
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

class DawReaders : public ::testing::Test {
protected:
    // A settings file; models: "[Synths<i>]" bodies.
    void Settings(const std::vector<std::string>& models) { Settings(ini_, models); }
    static void Settings(const std::string& ini, const std::vector<std::string>& models) {
        // Writes CRLF line endings, with NumOfNames=8 in every section. With two models, for
        // example, Total=2 is followed by sections [Synths0] and [Synths1], each holding its model
        // body. Binary mode keeps the \r\n exactly as written.
        std::string text = "[Synths]\r\nTotal=" + std::to_string(models.size()) + "\r\n";
        for (size_t i = 0; i < models.size(); ++i)
            text += "[Synths" + std::to_string(i) + "]\r\nSleepTime=0\r\nNumOfNames=8\r\n" +
                    models[i];
        std::ofstream(ini, std::ios::binary) << text;
    }

    // patchscribe-cli harvest --demo with these arguments into FILE.
    void Harvest(const std::string& args, const std::string& file) { Harvest(ini_, args, file); }
    static void Harvest(const std::string& ini, const std::string& args, const std::string& file) {
        // args is not quoted, so callers pass already quoted parts such as --device 'Synth B'. An
        // ASSERT failure here returns only from this helper, not from the calling test.
        const Result r = Shell("PATCHSCRIBE_MIDI_SYSTEM=none " + Quote(kCliPath) + " harvest --ini " +
                               Quote(ini) + " --demo --quiet " + args + " --output " + Quote(file));
        ASSERT_EQ(r.status, 0) << args;
    }

    // The names of each bank as the list shows them, bank after bank.
    std::vector<std::string> Names(const std::string& args) {
        // The --no-* flags and the text format leave one bare name per line on standard output.
        const Result r = Shell("PATCHSCRIBE_MIDI_SYSTEM=none " + Quote(kCliPath) + " harvest --ini " +
                               Quote(ini_) + " --demo --quiet --no-sonar --no-number " +
                               "--no-category --format text " + args);
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> names;
        for (const std::string& l : exportparts::TextLines(r.out)) names.push_back(Trimmed(l));
        return names;
    }

    TempFolder folder_;
    // dir_ and ini_ are initialized in declaration order, so folder_ must stay declared before
    // them.
    const std::string dir_ = folder_.Path();
    const std::string ini_ = dir_ + "/settings.INI";
};

// Settings adds NumOfNames=8 to this body, which is why the test expects eight names.
const std::string kJv =
    "Name=Roland JV-1080 / JV-2080 / XP patch\r\nRequestBytes=F0 41 10 6A 11 03 00 00 00 00 00 "
    "00 0C 71 F7\r\nBankMSB=80\r\nBankLSB=0\r\nChannel=1\r\nNameStartPos=9\r\nNameSize=12\r\n"
    "StartNum=1\r\n";

TEST_F(DawReaders, ReadersAreThere) {
    EXPECT_NE(ArdourLibDir(), "") << "the ardour package (its libmidipp) is not installed";
}

TEST_F(DawReaders, JvFileSendsItsBankSelectAndOffersNamesOnEveryChannel) {
    Settings({kJv});
    const std::string ins = dir_ + "/jv.ins", midnam = dir_ + "/jv.midnam";
    Harvest("--format ins", ins);
    Harvest("--format midnam", midnam);
    // With no extra arguments, the list covers the same single bank that was harvested.
    const std::vector<std::string> names = Names("");
    ASSERT_EQ(names.size(), 8u);

    // Qtractor sends CC0 80 and CC32 0 for the bank of the .ins file.
    const Result q = QtractorRead({ins});
    std::cout << "qtractor-read jv.ins:\n" << q.out;
    ASSERT_EQ(q.status, 0);
    EXPECT_TRUE(Has(q.out, "instrument |Roland JV-1080 / JV-2080 / XP patch| bankselmethod 0"));
    // The bank number in the readers' lines is MSB × 128 + LSB: here 80 × 128 + 0 = 10240. The
    // trailing blank is part of the expected line.
    EXPECT_TRUE(Has(q.out, "bank 10240 |Roland JV-1080 / JV-2080 / XP patch| sends CC0=80 CC32=0 "));
    // Program numbers in the reader output start at 0.
    for (size_t p = 0; p < names.size(); ++p)
        EXPECT_TRUE(Has(q.out, "prog 10240 " + std::to_string(p) + " |" + names[p] + "|")) << p;

    // Ardour: the names on channel 2 (the model's is 1), the bank's Bank
    // Select, every patch.
    const Result a = ArdourRead({midnam});
    std::cout << "ardour-read jv.midnam:\n" << a.out;
    ASSERT_EQ(a.status, 0);
    EXPECT_TRUE(Has(a.out, "model |Roland JV-1080 / JV-2080 / XP patch| manufacturer |Patchscribe|"));
    // The name set must be offered on all 16 channels, not only the model's own channel.
    for (int channel = 1; channel <= 16; ++channel)
        EXPECT_TRUE(Has(a.out, "mode |Default| channel " + std::to_string(channel) +
                                   " nameset |Roland JV-1080 / JV-2080 / XP patch|"))
            << channel;
    const std::string channel2 = a.out.substr(a.out.find("channel 2 nameset"));
    // The bank line must start right after the channel 2 line: find('\n') + 1 is the start of the
    // next line.
    EXPECT_EQ(channel2.find("bank 10240 (msb 80 lsb 0)"), channel2.find('\n') + 1) << channel2;
    for (size_t p = 0; p < names.size(); ++p)
        EXPECT_TRUE(Has(a.out, "patch 10240 " + std::to_string(p) + " |" + names[p] + "|")) << p;

    // Qtractor shows the .midnam patch with its number as the list numbers it.
    const Result qm = QtractorRead({midnam});
    EXPECT_TRUE(Has(qm.out, "prog 10240 0 |1 " + names[0] + "|")) << qm.out;
    EXPECT_TRUE(Has(qm.out, "prog 10240 7 |8 " + names[7] + "|")) << qm.out;
}

TEST_F(DawReaders, ArdourKeepsTheDeviceAfterAReExport) {
    Settings({kJv});
    const std::string first = dir_ + "/first.midnam", second = dir_ + "/second.midnam";
    Harvest("--format midnam", first);
    sleep(1);  // another time of export
    Harvest("--format midnam", second);
    EXPECT_NE(ReadFile(first), ReadFile(second));
    const Result a1 = ArdourRead({first}), a2 = ArdourRead({second});
    // Matches the model line up to the last bar on that line.
    const std::regex model("model \\|[^\\n]*\\|");
    std::smatch m1, m2;
    ASSERT_TRUE(std::regex_search(a1.out, m1, model)) << a1.out;
    ASSERT_TRUE(std::regex_search(a2.out, m2, model)) << a2.out;
    std::cout << "ardour-read first.midnam: " << m1.str() << "\nardour-read second.midnam: " << m2.str()
              << "\n";
    EXPECT_EQ(m1.str(), m2.str());
    // What Ardour keeps is the same, but for the file's name.
    EXPECT_EQ(a1.out.substr(a1.out.find('\n')), a2.out.substr(a2.out.find('\n')));
}

// kUser and kPreset share one Device value, so a single --device selects both banks.
const std::string kUser =
    "Name=JV-1080 User\r\nDevice=Roland JV-1080\r\nBankMSB=80\r\nBankLSB=0\r\nChannel=1\r\n";
const std::string kPreset =
    "Name=JV-1080 Preset A\r\nDevice=Roland JV-1080\r\nBankMSB=81\r\nBankLSB=0\r\nChannel=1\r\n";

TEST_F(DawReaders, TwoBanksOfOneDeviceInEveryFormatFromOneCommand) {
    // The middle model has no Device, so it falls outside the selection. Two banks of eight give
    // the 16 names.
    Settings({kUser, "Name=Other synth\r\n", kPreset});
    const std::vector<std::string> names = Names("--device 'Roland JV-1080'");
    ASSERT_EQ(names.size(), 16u);
    // The names come bank after bank in settings order, so the first eight belong to kUser.
    const std::vector<std::string> user(names.begin(), names.begin() + 8),
        preset(names.begin() + 8, names.end());
    // The two banks must differ, or a mix-up between them would go unnoticed.
    ASSERT_NE(user, preset);
    const std::string f = dir_ + "/jv";
    for (const char* format : {"midnam", "ins", "reabank", "idf", "rgd"})
        Harvest(std::string("--device 'roland jv-1080' --format ") + format,
                f + "." + format);

    // Ardour: one model, two banks with their Bank Select and names.
    const Result a = ArdourRead({f + ".midnam"});
    std::cout << "ardour-read jv.midnam (two banks):\n" << a.out;
    ASSERT_EQ(a.status, 0);
    EXPECT_TRUE(Has(a.out, "model |Roland JV-1080| manufacturer |Patchscribe|"));
    EXPECT_TRUE(Has(a.out, "bank 10240 (msb 80 lsb 0) |JV-1080 User|"));
    // 81 × 128 + 0 = 10368.
    EXPECT_TRUE(Has(a.out, "bank 10368 (msb 81 lsb 0) |JV-1080 Preset A|"));
    for (size_t p = 0; p < 8; ++p) {
        EXPECT_TRUE(Has(a.out, "patch 10240 " + std::to_string(p) + " |" + user[p] + "|"));
        EXPECT_TRUE(Has(a.out, "patch 10368 " + std::to_string(p) + " |" + preset[p] + "|"));
    }

    // Qtractor, from the .ins file and from the .midnam file.
    const Result q = QtractorRead({f + ".ins"});
    std::cout << "qtractor-read jv.ins (two banks):\n" << q.out;
    ASSERT_EQ(q.status, 0);
    EXPECT_TRUE(Has(q.out, "instrument |Roland JV-1080| bankselmethod 0"));
    // In the .ins file each bank is named device, colon, bank name.
    EXPECT_TRUE(Has(q.out, "bank 10240 |Roland JV-1080: JV-1080 User| sends CC0=80 CC32=0 "));
    EXPECT_TRUE(Has(q.out, "bank 10368 |Roland JV-1080: JV-1080 Preset A| sends CC0=81 CC32=0 "));
    const Result qm = QtractorRead({f + ".midnam"});
    std::cout << "qtractor-read jv.midnam (two banks), first lines:\n"
              << qm.out.substr(0, qm.out.find("prog")) << "\n";
    for (size_t p = 0; p < 8; ++p) {
        EXPECT_TRUE(Has(q.out, "prog 10240 " + std::to_string(p) + " |" + user[p] + "|"));
        EXPECT_TRUE(Has(q.out, "prog 10368 " + std::to_string(p) + " |" + preset[p] + "|"));
        // The .midnam names carry the list's number counted from 0, since these models set no
        // StartNum.
        EXPECT_TRUE(Has(qm.out, "prog 10240 " + std::to_string(p) + " |" + std::to_string(p) + " " +
                                    user[p] + "|"));
        EXPECT_TRUE(Has(qm.out, "prog 10368 " + std::to_string(p) + " |" + std::to_string(p) + " " +
                                    preset[p] + "|"));
    }

    // Formal checks: the DTD, XML, gzip, and the banks each file holds.
    EXPECT_EQ(Shell("xmllint --nonet --noout --dtdvalid " + Quote(MIDNAM_DTD) + " " +
                    Quote(f + ".midnam") + " 2>/dev/null")
                  .status,
              0);
    const auto xpath = [](const std::string& file, const std::string& path) {
        // xmllint prints the XPath result, and Trimmed drops its trailing newline.
        return Trimmed(Shell("xmllint --nonet --xpath " + Quote(path) + " " + Quote(file)).out);
    };
    EXPECT_EQ(xpath(f + ".idf", "string(/muse/MidiInstrument/@name)"), "Roland JV-1080");
    EXPECT_EQ(xpath(f + ".idf", "count(//PatchGroup)"), "2");
    // XPath counts from 1, so Patch[8] of the second group is preset[7].
    EXPECT_EQ(xpath(f + ".idf", "string(//PatchGroup[2]/Patch[8]/@name)"), preset[7]);
    EXPECT_EQ(xpath(f + ".idf", "string(//PatchGroup[2]/Patch[8]/@hbank)"), "81");
    EXPECT_EQ(Shell("gzip -t " + Quote(f + ".rgd")).status, 0);
    // xmllint reads the gzip-compressed .rgd file directly.
    EXPECT_EQ(xpath(f + ".rgd", "string(//device/@name)"), "Roland JV-1080");
    EXPECT_EQ(xpath(f + ".rgd", "count(//device/bank)"), "2");
    // Program ids count from 0, so id 3 is preset[3] and user[3].
    EXPECT_EQ(xpath(f + ".rgd", "string(//bank[@msb='81']/program[@id='3']/@name)"), preset[3]);
    EXPECT_EQ(xpath(f + ".rgd", "string(//bank[@msb='80']/program[@id='3']/@name)"), user[3]);
    // The .reabank file has one heading comment line, then per bank a "Bank MSB LSB name" line
    // followed by one "number name" line per program.
    std::string expected = "// Roland JV-1080: read by Patchscribe, https://patchscribe.org\n"
                           "Bank 80 0 JV-1080 User\n";
    for (size_t p = 0; p < 8; ++p) expected += std::to_string(p) + " " + user[p] + "\n";
    expected += "Bank 81 0 JV-1080 Preset A\n";
    for (size_t p = 0; p < 8; ++p) expected += std::to_string(p) + " " + preset[p] + "\n";
    EXPECT_EQ(ReadFile(f + ".reabank"), expected);
}

TEST_F(DawReaders, HostileNamesAndListsOfTwoSynthsLoadedTogether) {
    // A ] in the device and model names, XML's own characters; two synths
    // (the settings files of two users) whose banks share a model name.
    const std::string iniB = dir_ + "/b.INI";
    // The brackets, ampersand, angle brackets and double quotes test quoting in both line-based
    // and XML formats. The second settings file gives the same bank name to another device.
    Settings({"Name=Pads ]& <Strings> \"1\"\r\nDevice=Synth [A]\r\nBankMSB=1\r\n"});
    Settings(iniB, {"Name=Pads ]& <Strings> \"1\"\r\nDevice=Synth B\r\nBankMSB=2\r\n"});
    const std::string a = dir_ + "/a", b = dir_ + "/b";
    for (const char* format : {"ins", "midnam"}) {
        Harvest(std::string("--device 'Synth [A]' --format ") + format, a + "." + format);
        Harvest(iniB, std::string("--device 'Synth B' --format ") + format, b + "." + format);
    }
    // Both banks list the same names in this test's expectations, so the list of Synth [A] serves
    // for both.
    const std::vector<std::string> names = Names("--device 'Synth [A]'");
    const Result q = QtractorRead({a + ".ins", b + ".ins"});
    std::cout << "qtractor-read a.ins b.ins:\n" << q.out;
    ASSERT_EQ(q.status, 0);
    // In what the reader takes from the .ins files, square brackets show as parentheses, while the
    // .midnam lines at 491 keep them.
    EXPECT_TRUE(Has(q.out, "instrument |Synth (A)| bankselmethod 0"));
    EXPECT_TRUE(Has(q.out, "instrument |Synth B| bankselmethod 0"));
    // MSB 1 gives bank 1 × 128 = 128, and MSB 2 gives 256.
    EXPECT_TRUE(Has(q.out, "bank 128 |Synth (A): Pads )& <Strings> \"1\"| sends CC0=1 CC32=0 "));
    EXPECT_TRUE(Has(q.out, "bank 256 |Synth B: Pads )& <Strings> \"1\"| sends CC0=2 CC32=0 "));
    for (size_t p = 0; p < names.size(); ++p) {
        EXPECT_TRUE(Has(q.out, "prog 128 " + std::to_string(p) + " |" + names[p] + "|")) << p;
        EXPECT_TRUE(Has(q.out, "prog 256 " + std::to_string(p) + " |" + names[p] + "|")) << p;
    }
    // Both .midnam files at once: each keeps its own lists.
    const Result qm = QtractorRead({a + ".midnam", b + ".midnam"});
    EXPECT_EQ(qm.status, 0);
    EXPECT_TRUE(Has(qm.out, "bank 128 |Synth [A]: Pads ]& <Strings> \"1\"| sends CC0=1 CC32=0 "))
        << qm.out;
    EXPECT_TRUE(Has(qm.out, "bank 256 |Synth B: Pads ]& <Strings> \"1\"| sends CC0=2 CC32=0 "))
        << qm.out;
    // Only the Synth [A] list is given to this reader, to check that its brackets and XML
    // characters survive.
    const Result ar = ArdourRead({a + ".midnam"});
    EXPECT_TRUE(Has(ar.out, "model |Synth [A]| manufacturer |Patchscribe|")) << ar.out;
    EXPECT_TRUE(Has(ar.out, "bank 128 (msb 1 lsb 0) |Pads ]& <Strings> \"1\"|")) << ar.out;
}

}  // namespace
