// SPDX-License-Identifier: GPL-3.0-or-later
// Name files for other programs, from a small run: three patches, one
// without a name and one whose name holds & < ".  Each format is held to a
// golden file; the .midnam file is validated against the MIDI Name Document
// DTD, the XML formats are parsed, and the line formats are read back the way
// their programs read them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/IntConv.h"
#include "export/Export.h"
#include "export/ExportParts.h"
#include "harvest/NameLine.h"

namespace {

// EXPORT_TEST_DATA comes from the build and names the folder that holds the golden files and the
// MIDI Name Document DTD.
const std::string kData = EXPORT_TEST_DATA;

// The & in the name tests escaping; the bank numbers stay text, as the model holds them, and
// StartNum 1 makes the list count patches from 1.
TSynth Model() {
    TSynth m = DefaultSynth();
    m.Name = "Synth & Co";
    m.BankMSB = "87";
    m.BankLSB = "00";
    m.Channel = "2";
    m.StartNum = 1;
    return m;
}

std::vector<TPatchRecord> Records() {
    return {{0, "Grand Piano ", std::nullopt},
            {1, "", std::nullopt},
            {2, "Tom & <Jerry> \"Q\"", "Bass"}};
}

TExportInput Input() {
    TExportInput in;
    in.model = Model();
    in.records = Records();
    // The lines are composed once, against this model; changing in.model later does not recompose
    // them.
    for (const TPatchRecord& r : in.records) in.lines.push_back(ComposeLine(r, in.model, false, true));
    in.number = true;
    // A fixed stamp keeps the output byte for byte equal to the golden files.
    in.stamp = "2026-12-12 16:40:28";
    return in;
}

// Binary mode keeps CR LF as written; a missing file reads as an empty string, so a missing golden
// fails the comparison instead of throwing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TempFile {
public:
    TempFile(const std::string& suffix, const std::string& bytes) {
        // mkstemp reserves a unique base name; the file actually written is that name plus a
        // suffix, because xmllint and the formats go by the suffix. Both files are removed on
        // destruction.
        char name[] = "/tmp/export-test-XXXXXX";
        const int fd = mkstemp(name);
        // Only the reserved name is wanted, so the descriptor is closed at once.
        close(fd);
        base_ = name;
        path_ = base_ + suffix;
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempFile() {
        std::remove(path_.c_str());
        std::remove(base_.c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string base_, path_;
};

// Runs xmllint over a file; its messages go to the test's output.
int Xmllint(const std::string& args, const std::string& file) {
    // The path is single-quoted for the shell. --nonet keeps xmllint off the network, and --noout
    // leaves only its error messages.
    const int status = std::system(("xmllint --nonet --noout " + args + " '" + file + "'").c_str());
    // A run killed by a signal maps to -1, so it can never pass as the 0 of a valid file.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Export, EveryFormatMatchesItsGoldenFile) {
    const TExportInput in = Input();
    struct Case {
        TExportFormat format;
        std::string golden;
        int standIns;
    };
    // standIns counts blank names that got a made-up name: 1 for the formats that fill the one
    // empty record, 0 for text and sonar, which keep the list as it is.
    const std::vector<Case> cases = {
        {TExportFormat::Text, "three.txt", 0},        {TExportFormat::Sonar, "three.sonar.txt", 0},
        {TExportFormat::Ins, "three.ins", 1},         {TExportFormat::Midnam, "three.midnam", 1},
        {TExportFormat::Reabank, "three.reabank", 1}, {TExportFormat::Idf, "three.idf", 1},
        {TExportFormat::Rgd, "three.rgd.xml", 1},
    };
    for (const Case& c : cases) {
        const TExportResult r = ExportNames(c.format, in);
        // The .rgd golden is stored as plain XML, so the gzip stream is expanded before comparing.
        const std::string bytes = c.format == TExportFormat::Rgd ? exportparts::Gunzip(r.bytes) : r.bytes;
        EXPECT_EQ(bytes, ReadFile(kData + "/" + c.golden)) << c.golden;
        EXPECT_EQ(r.standIns, c.standIns) << c.golden;
    }
}

TEST(Export, TextAndSonarAreTheListAsTheRunMakesIt) {
    TExportInput in = Input();
    std::string list;
    // The text export is the run's lines, each ended by CR LF, the last one included.
    for (const std::string& line : in.lines) list += line + "\r\n";
    EXPECT_EQ(ExportNames(TExportFormat::Text, in).bytes, list);

    // The fragment's lines are the run's lines with the Sonar option on.
    const std::string sonar = ExportNames(TExportFormat::Sonar, in).bytes;
    // Worked line: record 0 keeps its trailing space ("Grand Piano "), record 1 is numbered 2 with
    // nothing after the dash, and record 2 carries its "Bass-" prefix. The & < " stay raw, since
    // this is not XML.
    EXPECT_NE(sonar.find("\r\n[Synth & Co]\r\n0=1 - Grand Piano \r\n1=2 - \r\n"
                         "2=3 - Bass-Tom & <Jerry> \"Q\"\r\n \r\n.Instrument Definitions"),
              std::string::npos)
        << sonar;
    // Without numbering the "N - " prefix goes, so the fragment follows in.number and not the
    // lines composed earlier.
    in.number = false;
    EXPECT_NE(ExportNames(TExportFormat::Sonar, in).bytes.find("\r\n0=Grand Piano \r\n"),
              std::string::npos);
}

TEST(Export, MidnamIsValidAgainstTheDtdAndXmlFormatsParse) {
    const TExportInput in = Input();
    const TempFile midnam(".midnam", ExportNames(TExportFormat::Midnam, in).bytes);
    // Only the .midnam file has a DTD to check against; the other two are checked for well-formed
    // XML.
    EXPECT_EQ(Xmllint("--dtdvalid '" + kData + "/MIDINameDocument10.dtd'", midnam.Path()), 0);
    // libxml2 reads the gzip stream of .rgd itself.
    const TempFile rgd(".rgd", ExportNames(TExportFormat::Rgd, in).bytes);
    EXPECT_EQ(Xmllint("", rgd.Path()), 0);
    const TempFile idf(".idf", ExportNames(TExportFormat::Idf, in).bytes);
    EXPECT_EQ(Xmllint("", idf.Path()), 0);
    // The first two bytes 1F 8B are the gzip magic number, so .rgd is written compressed.
    EXPECT_EQ(ExportNames(TExportFormat::Rgd, in).bytes.substr(0, 2), "\x1f\x8b");
}

// ---- Reading the line formats back as their programs do.

struct Bank {
    // -1 stands for "no Bank line seen yet".
    int msb = -1, lsb = -1;
    std::string name;
    std::map<int, std::string> programs;
};

// Reaper: "//" comments and blank lines skipped; "Bank MSB LSB name", then
// "program name" lines.  A program without a name is an error.
Bank ReadReabank(const std::string& text) {
    Bank bank;
    for (const std::string& line : exportparts::TextLines(text)) {
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        std::istringstream in(line);
        std::string first;
        in >> first;
        // After the two numbers, get() drops the single separating space, and getline takes the
        // rest, so "Bank 87 0 Synth & Co" gives the name "Synth & Co" with its inner spaces.
        if (first == "Bank") {
            in >> bank.msb >> bank.lsb;
            in.get();
            std::getline(in, bank.name);
            continue;
        }
        // std::stoi throws on a first word that is no number, which fails the test with an
        // exception.
        const int program = std::stoi(first);
        const size_t space = line.find(' ');
        EXPECT_NE(space, std::string::npos) << line;
        // The name is everything after the first space, so "11  x" reads back as " x", leading
        // space included.
        const std::string name = line.substr(space + 1);
        EXPECT_NE(name.find_first_not_of(' '), std::string::npos) << "no name: " << line;
        // emplace returns false for a program number that is already taken, which flags a
        // duplicate line.
        EXPECT_TRUE(bank.programs.emplace(program, name).second) << "twice: " << line;
    }
    return bank;
}

// Cakewalk / Qtractor: ".Patch Names" holds "[list]" and "n=name" entries;
// ".Instrument Definitions" holds "[instrument]", BankSelMethod and
// "Patch[bank]=list", which must name a list of the file.
struct Ins {
    // Each list is keyed by its bracket title, then by program number.
    std::map<std::string, std::map<int, std::string>> lists;
    std::string instrument;
    int bankSelMethod = -1;
    std::map<int, std::string> banks;
};

Ins ReadIns(const std::string& text) {
    Ins ins;
    std::string section, bracket;
    for (const std::string& line : exportparts::TextLines(text)) {
        // The whitespace-only check also skips the " " line that the Sonar fragment puts before
        // .Instrument Definitions.
        if (line.empty() || line[0] == ';' || line.find_first_not_of(' ') == std::string::npos)
            continue;
        if (line[0] == '.') {
            section = line;
            continue;
        }
        if (line[0] == '[') {
            // This cuts off the first and last characters, so it relies on the bracket line ending
            // in ']'.
            bracket = line.substr(1, line.size() - 2);
            // Under .Instrument Definitions a bracket names the instrument; under .Patch Names it
            // names the list that the following entries go into.
            if (section == ".Instrument Definitions") ins.instrument = bracket;
            continue;
        }
        const size_t eq = line.find('=');
        EXPECT_NE(eq, std::string::npos) << line;
        // Skipping here keeps a line without '=' from also being read as an entry after the
        // failure has been reported.
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (section == ".Patch Names") {
            EXPECT_FALSE(value.empty()) << "entry without a name: " << line;
            ins.lists[bracket][std::stoi(key)] = value;
        } else if (key == "BankSelMethod") {
            ins.bankSelMethod = std::stoi(value);
        } else if (key.rfind("Patch[", 0) == 0) {
            // substr(6) starts just after "Patch[", and stoi stops at the ']', so "Patch[11136]"
            // gives 11136.
            ins.banks[std::stoi(key.substr(6))] = value;
        }
    }
    return ins;
}

TEST(Export, ReabankAndInsReadBackToTheRecords) {
    const TExportInput in = Input();
    const std::map<int, std::string> expected = {
        {0, "Grand Piano"}, {1, "Program 2"}, {2, "Tom & <Jerry> \"Q\""}};

    const Bank bank = ReadReabank(ExportNames(TExportFormat::Reabank, in).bytes);
    EXPECT_EQ(bank.msb, 87);
    EXPECT_EQ(bank.lsb, 0);
    EXPECT_EQ(bank.name, "Synth & Co");
    EXPECT_EQ(bank.programs, expected);

    const Ins ins = ReadIns(ExportNames(TExportFormat::Ins, in).bytes);
    EXPECT_EQ(ins.instrument, "Synth & Co");
    // Method 0: the reader sends MSB and LSB from the number in Patch[].
    EXPECT_EQ(ins.bankSelMethod, 0);
    // 87 * 128 = 11136: the MSB times 128 plus LSB 0, the single number from which the reader
    // sends both controllers.
    EXPECT_EQ(ins.banks, (std::map<int, std::string>{{87 * 128, "Synth & Co"}}));
    ASSERT_EQ(ins.lists.count("Synth & Co"), 1u);
    EXPECT_EQ(ins.lists.at("Synth & Co"), expected);
}

TEST(Export, BlankNamesGetAStandInNumberedAsTheListNumbers) {
    TExportInput in = Input();
    in.model.PatchNumFormat = 1;  // bank:slot
    in.records = {{9, "    ", std::nullopt}, {10, "", std::nullopt}, {11, " x ", std::nullopt}};
    const TExportResult r = ExportNames(TExportFormat::Reabank, in);
    EXPECT_EQ(r.standIns, 2);
    EXPECT_EQ(ReadReabank(r.bytes).programs,
              (std::map<int, std::string>{{9, "Program 2:2"}, {10, "Program 2:3"}, {11, " x"}}));
    // The list formats keep the names as the list has them.
    EXPECT_EQ(ExportNames(TExportFormat::Sonar, in).standIns, 0);
}

TEST(Export, WhatAFormatCannotHoldIsRefusedWithItsReason) {
    struct Case {
        const char* what;
        int32_t patch;
        std::string msb, lsb, channel;
        TExportFormat format;
        std::string message;  // a part of it
    };
    const std::vector<Case> cases = {
        {"patch 128", 128, "87", "0", "1", TExportFormat::Midnam, "Patch 128 has no Program Change"},
        {"patch -1", -1, "87", "0", "1", TExportFormat::Reabank, "Patch -1 has no Program Change"},
        {"patch 200", 200, "87", "0", "1", TExportFormat::Ins, "a .ins file"},
        {"patch 128 idf", 128, "87", "0", "1", TExportFormat::Idf, "a .idf file"},
        {"patch 128 rgd", 128, "87", "0", "1", TExportFormat::Rgd, "a .rgd file"},
        {"msb 128", 5, "128", "0", "1", TExportFormat::Midnam, "BankMSB 128 lies outside"},
        {"lsb -1", 5, "0", "-1", "1", TExportFormat::Reabank, "BankLSB -1 lies outside"},
        {"channel 17", 5, "0", "0", "17", TExportFormat::Midnam, "Channel '17' is no MIDI channel"},
        {"channel x", 5, "0", "0", "x", TExportFormat::Midnam, "Channel 'x'"},
    };
    for (const Case& c : cases) {
        TExportInput in = Input();
        // Each case adds one record and sets the bank and channel, so exactly one value lies
        // outside what its format can hold.
        in.records.push_back({c.patch, "Far", std::nullopt});
        in.model.BankMSB = c.msb;
        in.model.BankLSB = c.lsb;
        in.model.Channel = c.channel;
        try {
            ExportNames(c.format, in);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EExportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
            // Every refusal also says that nothing was written.
            EXPECT_NE(std::string(e.what()).find("nothing written"), std::string::npos);
        }
    }
    // A bank select text that is no number: the conversion's own error.
    TExportInput in = Input();
    in.model.BankLSB = "lo";
    // A bank text that is no number throws the conversion's own EConvertError; it is not wrapped
    // in an EExportError.
    EXPECT_THROW(ExportNames(TExportFormat::Idf, in), EConvertError);
    // The list formats address nothing by Program Change.
    in = Input();
    // Patch 300 lies beyond any Program Change, but the list formats still export it.
    in.records.push_back({300, "Far", std::nullopt});
    EXPECT_NO_THROW(ExportNames(TExportFormat::Sonar, in));
    EXPECT_NO_THROW(ExportNames(TExportFormat::Text, in));
}

TEST(Export, FormatKeysAndTheirTable) {
    // The keys come joined by '|', in table order.
    EXPECT_EQ(ExportFormatKeys(), "text|sonar|ins|midnam|reabank|idf|rgd");
    for (const TExportFormatInfo& info : ExportFormats()) {
        // Each key and each format must map back to the same table entry.
        EXPECT_EQ(ExportFormatByKey(info.key), info.format);
        EXPECT_EQ(ExportFormatInfo(info.format).key, std::string(info.key));
    }
    // Lookup is case-sensitive, and an empty key finds no format.
    EXPECT_FALSE(ExportFormatByKey("MIDNAM"));
    EXPECT_FALSE(ExportFormatByKey(""));
}

// ---- Several banks of one synth.

TExportInput BankInput(const std::string& name, const std::string& msb, std::vector<std::string> names) {
    // Start from the shared input, then swap in this bank's name, device and bank select, and
    // clear the three sample records.
    TExportInput in = Input();
    in.model.Name = name;
    in.model.Device = "Roland JV-1080";
    in.model.BankMSB = msb;
    in.model.BankLSB = "0";
    in.records.clear();
    in.lines.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        in.records.push_back({static_cast<int32_t>(i), names[i], std::nullopt});
        // The lines are composed again, against this bank's model, so they match the new records.
        in.lines.push_back(ComposeLine(in.records.back(), in.model, false, true));
    }
    return in;
}

TEST(ExportBanks, TwoModelsOfOneDeviceAreTwoBanksInEveryFormat) {
    const std::vector<TExportInput> banks = {BankInput("JV User", "80", {"Warm Pad", "Bass"}),
                                             BankInput("JV Preset A", "81", {"Piano", "Organ"})};
    // With Device set, the device name is Device itself and not the model's Name.
    EXPECT_EQ(DeviceName(banks[0].model), "Roland JV-1080");

    const Ins ins = ReadIns(ExportBanks(TExportFormat::Ins, banks).bytes);
    EXPECT_EQ(ins.instrument, "Roland JV-1080");
    EXPECT_EQ(ins.bankSelMethod, 0);
    // Each bank is addressed by MSB * 128 and titled "device: bank name", so two banks of one
    // device get two separate lists.
    EXPECT_EQ(ins.banks, (std::map<int, std::string>{{80 * 128, "Roland JV-1080: JV User"},
                                                     {81 * 128, "Roland JV-1080: JV Preset A"}}));
    EXPECT_EQ(ins.lists.at("Roland JV-1080: JV User"),
              (std::map<int, std::string>{{0, "Warm Pad"}, {1, "Bass"}}));
    EXPECT_EQ(ins.lists.at("Roland JV-1080: JV Preset A"),
              (std::map<int, std::string>{{0, "Piano"}, {1, "Organ"}}));

    const std::string reabank = ExportBanks(TExportFormat::Reabank, banks).bytes;
    // One header comment names the device, then each bank's Bank line is followed by its program
    // lines, in input order.
    EXPECT_EQ(reabank,
              "// Roland JV-1080: read by Patchscribe, https://patchscribe.org\n"
              "Bank 80 0 JV User\n0 Warm Pad\n1 Bass\nBank 81 0 JV Preset A\n0 Piano\n1 Organ\n");

    const TempFile midnam(".midnam", ExportBanks(TExportFormat::Midnam, banks).bytes);
    EXPECT_EQ(Xmllint("--dtdvalid '" + kData + "/MIDINameDocument10.dtd'", midnam.Path()), 0);
    const std::string m = ReadFile(midnam.Path());
    EXPECT_NE(m.find("<Model>Roland JV-1080</Model>"), std::string::npos);
    EXPECT_NE(m.find("<PatchNameList Name=\"Roland JV-1080: JV Preset A\">"), std::string::npos);
    // Controller 0 carries the MSB, 81, of the second bank.
    EXPECT_NE(m.find("Control=\"0\" Value=\"81\""), std::string::npos);
    EXPECT_NE(m.find("<ChannelNameSetAssign Channel=\"16\""), std::string::npos);

    // Text and sonar: the lists one after the other.
    EXPECT_EQ(ExportBanks(TExportFormat::Text, banks).bytes,
              ExportNames(TExportFormat::Text, banks[0]).bytes +
                  ExportNames(TExportFormat::Text, banks[1]).bytes);
    EXPECT_EQ(ExportBanks(TExportFormat::Sonar, banks).bytes,
              ExportNames(TExportFormat::Sonar, banks[0]).bytes +
                  ExportNames(TExportFormat::Sonar, banks[1]).bytes);
}

TEST(ExportBanks, ListNamesAreUniquePerDeviceAndBank) {
    // Two banks that share a name, and a model without a Device: its Name.
    std::vector<TExportInput> banks = {BankInput("Same", "80", {"A"}), BankInput("Same", "81", {"B"})};
    const Ins ins = ReadIns(ExportBanks(TExportFormat::Ins, banks).bytes);
    // The second "Same" gets " (Bank 81/0)", its own MSB/LSB, so the two list titles stay
    // distinct.
    EXPECT_EQ(ins.banks, (std::map<int, std::string>{{80 * 128, "Roland JV-1080: Same"},
                                                     {81 * 128, "Roland JV-1080: Same (Bank 81/0)"}}));
    banks[0].model.Device = "";
    // With Device empty, the device name falls back to the model's Name, and the title loses its
    // "device: " part.
    EXPECT_EQ(DeviceName(banks[0].model), "Same");
    EXPECT_EQ(ReadIns(ExportNames(TExportFormat::Ins, banks[0]).bytes).banks,
              (std::map<int, std::string>{{80 * 128, "Same"}}));
    // Names that differ only where a .ins title cannot: still two lists there.
    banks = {BankInput("Pads]", "80", {"A"}), BankInput("Pads)", "81", {"B"})};
    // "Pads]" is written as "Pads)" in a .ins title, which collides with the real "Pads)", so the
    // later bank gets the bank-select suffix.
    EXPECT_EQ(ReadIns(ExportBanks(TExportFormat::Ins, banks).bytes).banks,
              (std::map<int, std::string>{{80 * 128, "Roland JV-1080: Pads)"},
                                          {81 * 128, "Roland JV-1080: Pads) (Bank 81/0)"}}));
    // A later bank with the same Bank Select replaces the earlier one.
    banks = {BankInput("Old", "80", {"A"}), BankInput("New", "80", {"B"})};
    // Both banks select 80/0, so only the later one, "New", is left.
    EXPECT_EQ(ReadReabank(ExportBanks(TExportFormat::Reabank, banks).bytes).name, "New");
}

TEST(ExportBanks, MidnamModelStaysTheSameFromOneExportToTheNext) {
    TExportInput in = Input();
    const std::string first = ExportNames(TExportFormat::Midnam, in).bytes;
    in.stamp = "2027-01-02 03:04:05";
    const std::string second = ExportNames(TExportFormat::Midnam, in).bytes;
    // The bytes differ only through the stamp: the Model element stays the same, and the time goes
    // into a comment.
    EXPECT_NE(first, second);
    EXPECT_NE(first.find("<Model>Synth &amp; Co</Model>"), std::string::npos);
    EXPECT_NE(second.find("<Model>Synth &amp; Co</Model>"), std::string::npos);
    // Inside the comment the & stays raw; only the element text is escaped.
    EXPECT_NE(second.find("<!-- Synth & Co: read on 2027-01-02 03:04:05 -->"), std::string::npos);
}

TEST(ExportBanks, InsTitlesHoldNoBracketOrLineBreakAndSaySo) {
    struct Case {
        std::string name, title;
    };
    // ']' and '[' become ')' and '(', a line break becomes a space, and a blank name becomes
    // "Patchscribe".
    const std::vector<Case> cases = {{"JV]1080", "JV)1080"},     {"[Pads]", "(Pads)"},
                                     {"two\nlines", "two lines"}, {" ", "Patchscribe"},
                                     {"plain", "plain"}};
    for (const Case& c : cases) {
        TExportInput in = Input();
        in.model.Name = c.name;
        const TExportResult r = ExportNames(TExportFormat::Ins, in);
        const Ins ins = ReadIns(r.bytes);
        EXPECT_EQ(ins.instrument, c.title) << c.name;
        EXPECT_EQ(ins.banks, (std::map<int, std::string>{{87 * 128, c.title}})) << c.name;
        EXPECT_EQ(ins.lists.count(c.title), 1u) << c.name;
        // A note is given exactly when the title had to differ from the name.
        EXPECT_EQ(r.notes.empty(), c.name == c.title) << c.name;
        if (!r.notes.empty()) {
            EXPECT_NE(r.notes[0].find("written as '" + c.title + "'"), std::string::npos);
            // The note also goes into the file as a ';' comment line.
            EXPECT_NE(r.bytes.find("\r\n; " + r.notes[0] + "\r\n"), std::string::npos);
        }
        for (const std::string& line : exportparts::TextLines(r.bytes)) {
            if (line.empty() || line[0] != '[') continue;
            // In every bracket line the only ']' is the closing one.
            EXPECT_EQ(line.find(']'), line.size() - 1) << line;
        }
    }
}

TEST(ExportBanks, NumberLabelsAreTheListsNumbersAndProgramsStay0To127) {
    TExportInput in = Input();
    in.model.StartNum = 1;
    in.model.PatchNumFormat = 1;
    in.model.StartPatch = 0;
    in.records = {{0, "A", std::nullopt}, {9, "", std::nullopt}};
    const std::string m = ExportNames(TExportFormat::Midnam, in).bytes;
    EXPECT_NE(m.find("<Patch Number=\"1:1\" Name=\"A\" ProgramChange=\"0\"/>"), std::string::npos) << m;
    EXPECT_NE(m.find("<Patch Number=\"2:2\" Name=\"Program 2:2\" ProgramChange=\"9\"/>"),
              std::string::npos)
        << m;
    in.model.PatchNumFormat = 0;
    in.model.StartNum = 1;
    // With plain numbering from 1, patch 9 is labelled 10 and named "Program 10", but it still
    // sends Program Change 9.
    const std::string plain = ExportNames(TExportFormat::Midnam, in).bytes;
    EXPECT_NE(plain.find("<Patch Number=\"10\" Name=\"Program 10\" ProgramChange=\"9\"/>"),
              std::string::npos);
}

}  // namespace
