// SPDX-License-Identifier: GPL-3.0-or-later
// patchscribe-cli names: the names in dump files on disk, as a user runs
// it: the DX7 forms without a model, a model's layout, folders, a wrong
// check byte, files that nothing fits, and a DAW format.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "CommandRun.h"
#include "tests/dump/DumpBuilder.h"

namespace {

using namespace std::chrono_literals;
using dumptest::Dx7Bank;
using dumptest::Dx7Voice;

// The source tree, for the recorded banks shipped under data/replies.
const std::string kSource = PATCHSCRIBE_SOURCE_DIR;

// Copies every byte into the string, zeros included, so WriteFile writes the dump unchanged.
std::string Bytes(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class CliNames : public ::testing::Test {
protected:
    // No remembered options: numbers on, as the window starts.
    void SetUp() override { WriteFile(dir_ + "/empty.INI", ""); }

    // Every run passes --ini with an empty file, so no option stored in a user's settings changes
    // the output. The runs have a 60 s timeout.
    CommandResult Names(std::vector<std::string> args) {
        args.insert(args.begin(), {kCliPath, "names", "--ini", dir_ + "/empty.INI"});
        return RunCommand(CommandSpec{args, {}}, 60s);
    }

    TempFolder folder_;
    const std::string dir_ = folder_.Path();
};

TEST_F(CliNames, TheDx7FormsWithoutAModel) {
    const std::vector<uint8_t> bank = Dx7Bank({"BRASS   1", "STRINGS 1"});
    // An eight-byte SysEx message placed before the bank in dx7ii.syx. The names must still come
    // from the bank that follows it.
    const std::vector<uint8_t> other = {0xF0, 0x43, 0x00, 0x06, 0x08, 0x60, 0x01, 0xF7};
    // One file form: its bytes, the expected first and last lines and the line count. The expected
    // last line shows unnamed voices listed as INIT VOICE, with names padded to 10 characters.
    struct Case {
        std::string file;
        std::string bytes;
        std::string first, last;
        size_t lines;
    } cases[] = {
        {"bank.syx", Bytes(bank), "1 - BRASS   1 ", "32 - INIT VOICE", 32},
        {"dx7ii.syx", Bytes(other) + Bytes(bank), "1 - BRASS   1 ", "32 - INIT VOICE", 32},
        {"bare.bin", Bytes({bank.begin() + 6, bank.begin() + 6 + 4096}), "1 - BRASS   1 ",
         "32 - INIT VOICE", 32},
        {"voices.syx", Bytes(Dx7Voice("TUB BELLS")) + Bytes(Dx7Voice("MARIMBA")),
         "1 - TUB BELLS ", "2 - MARIMBA   ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(dir_ + "/" + c.file, c.bytes);
        const CommandResult r = Names({dir_ + "/" + c.file});
        ASSERT_FALSE(r.hung);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Lines end with CRLF, so the first line is c.first followed by "\r\n".
        EXPECT_EQ(r.out.substr(0, c.first.size() + 2), c.first + "\r\n") << r.out;
        // The last line either follows a CRLF or is the very first line of the output.
        EXPECT_TRUE(Has(r.out, "\r\n" + c.last + "\r\n") || r.out.rfind(c.last, 0) == 0) << r.out;
        size_t lines = 0;
        // Counts '\n' characters: 32 for a bank, 2 for two single voices.
        for (char ch : r.out) lines += ch == '\n';
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(CliNames, AWrongCheckByteListsTheNamesWarnsAndExitsOne) {
    // Dx7Bank's third argument false builds a bank whose check byte is wrong.
    WriteFile(dir_ + "/bad.syx", Bytes(Dx7Bank({"BRASS 1"}, 0, false)));
    const CommandResult r = Names({dir_ + "/bad.syx"});
    EXPECT_EQ(r.status, 1);
    // 16 bytes: the 14-character line "1 - BRASS 1   " plus CRLF.
    EXPECT_EQ(r.out.substr(0, 16), "1 - BRASS 1   \r\n");
    // 4102 lies just past 6 header bytes and 4,096 data bytes, the same split that bare.bin's
    // slice uses.
    EXPECT_TRUE(Has(r.err, dir_ + "/bad.syx: block 1: Yamaha bulk dump check byte at 4102"))
        << r.err;
    EXPECT_TRUE(Has(r.err, "the names are listed")) << r.err;
}

TEST_F(CliNames, AFolderRecursivelyOneHeadedListPerFileAndTheMisfitsNamed) {
    std::filesystem::create_directories(dir_ + "/banks/sub");
    WriteFile(dir_ + "/banks/a.syx", Bytes(Dx7Bank({"ALPHA"})));
    WriteFile(dir_ + "/banks/sub/b.syx", Bytes(Dx7Bank({"BETA"})));
    WriteFile(dir_ + "/banks/notes.txt", "not a dump");
    // Opening a FIFO to read blocks while it has no writer, so r.hung would show that it was read.
    ASSERT_EQ(mkfifo((dir_ + "/banks/pipe").c_str(), 0600), 0);  // no regular file: not read
    const CommandResult r = Names({dir_ + "/banks"});
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.status, 1);  // a file had no names
    // Each file's list is headed by its path, and lists are separated by an empty line, so the
    // second appears after "\r\n\r\n".
    EXPECT_EQ(r.out.rfind(dir_ + "/banks/a.syx\r\n1 - ALPHA     \r\n", 0), 0u) << r.out;
    EXPECT_TRUE(Has(r.out, "\r\n\r\n" + dir_ + "/banks/sub/b.syx\r\n1 - BETA      \r\n")) << r.out;
    // Stderr must be exactly this one line. The FIFO gets no message, and notes.txt gets the
    // single error that sets the exit status 1.
    EXPECT_EQ(r.err, "patchscribe-cli: " + dir_ +
                         "/banks/notes.txt: no known dump in it (a DX7 32-voice bank F0 43 0n 09 "
                         "20 00, a single voice F0 43 0n 00 01 1B, or 4,096 bytes of a bank "
                         "without header); name its model with --model\n");

    // A path that does not exist also exits 1, with the system's error text.
    const CommandResult missing = Names({dir_ + "/nothing.syx"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Has(missing.err, "Unable to read " + dir_ + "/nothing.syx: No such file"))
        << missing.err;
}

TEST_F(CliNames, AModelsLayoutAndItsNumbering) {
    // A dump model of two blocks of three nibble-packed names, patches from 5.
    WriteFile(dir_ + "/m.INI",
              "[Synths]\nTotal=1\n[Synths0]\nName=Nibbles\nNamesPerBlock=3\nNameStride=8\n"
              "DataStart=6\nNameStartPos=1\nNameSize=6\nPacking=nibble-lo\nStartPatch=5\n"
              "ReplyPrefix=F0 43 00 7E\n");
    const auto block = [](const std::vector<std::string>& names) {
        return Bytes(dumptest::YamahaBlock(
            0x7E, Pack(TPacking::NibbleLo, dumptest::Memory(names, 8, 1, 6))));
    };
    // The short message between the two blocks is not one of the model's replies and must be
    // skipped.
    WriteFile(dir_ + "/two.syx", block({"Piano", "Organ", "Harp"}) +
                                     Bytes({0xF0, 0x7E, 0x00, 0xF7}) +
                                     block({"Bass", "Lead", "Pad"}));
    const CommandResult r = RunCommand(CommandSpec{{kCliPath, "names", "--ini", dir_ + "/m.INI",
                                                    "--model", "nibbles", dir_ + "/two.syx"},
                                                   {}},
                                       60s);
    EXPECT_EQ(r.status, 0) << r.err;
    // Numbering runs on across the blocks: with 3 names per block starting at 5, the second
    // block's first name is 8. Each name is padded to its 6-character size.
    EXPECT_EQ(r.out, "5 - Piano \r\n6 - Organ \r\n7 - Harp  \r\n8 - Bass  \r\n9 - Lead  \r\n"
                     "10 - Pad   \r\n");
    const CommandResult unknown = RunCommand(
        CommandSpec{{kCliPath, "names", "--ini", dir_ + "/m.INI", "--model", "none such", dir_},
                    {}},
        60s);
    // An unknown --model is a usage error, exit 2.
    EXPECT_EQ(unknown.status, 2);
}

TEST_F(CliNames, ADawFormatGivesTheFilesBank) {
    WriteFile(dir_ + "/bank.syx", Bytes(Dx7Bank({"BRASS 1"})));
    // The reabank form numbers programs from 0 and ends lines with "\n", not CRLF.
    const CommandResult r = Names({"--format", "reabank", dir_ + "/bank.syx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\n0 BRASS 1\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\n31 INIT VOICE\n")) << r.out;

    // Two files: one bank each, told apart by their Bank Select.
    WriteFile(dir_ + "/second.syx", Bytes(Dx7Bank({"STRINGS 1"})));
    const CommandResult two =
        Names({"--format", "reabank", dir_ + "/bank.syx", dir_ + "/second.syx"});
    EXPECT_EQ(two.status, 0) << two.err;
    // Each file becomes a bank named after the file. The second number of its Bank line counts up
    // per file: 0, then 1.
    EXPECT_TRUE(Has(two.out, "Bank 0 0 bank.syx\n0 BRASS 1\n")) << two.out;
    EXPECT_TRUE(Has(two.out, "Bank 0 1 second.syx\n0 STRINGS 1\n")) << two.out;
}

TEST_F(CliNames, TheShippedRecordedBanks) {
    for (const char* file : {"yamaha-dx7ii-bank.syx", "yamaha-dx7-bank.syx"}) {
        const CommandResult r = Names({kSource + "/data/replies/" + file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, 16), "1 - Brass 1   \r\n");
    }
}

}  // namespace
