// SPDX-License-Identifier: GPL-3.0-or-later
// Header and trailer lines of the instrument definition fragment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/IntConv.h"
#include "catalogue/Synth.h"
#include "harvest/SonarDoc.h"
#include "tests/harvest/SonarText.h"

namespace {

using Lines = std::vector<std::string>;

// Builds a model with only the name, the bank texts and the Sonar bank method set; every other
// field keeps its default.
TSynth Named(const std::string& name, const std::string& msb, const std::string& lsb,
             int32_t method) {
    TSynth m;
    m.Name = name;
    m.BankMSB = msb;
    m.BankLSB = lsb;
    m.SonarBankMethod = method;
    return m;
}

const std::string kWeb = sonartext::kWebLine;

TEST(SonarDoc, HeaderOpensThePatchNamesSection) {
    // The header is the model name as a comment, the web comment, then the ".Patch Names" section
    // opened with the name in brackets; blank separators are a single space.
    EXPECT_EQ(SonarHeaderLines(Named("SC User Patch 1 to 128", "87", "00", 1)),
              (Lines{";SC User Patch 1 to 128", " ", "; Created by Patchscribes", kWeb, " ", " ",
                     ".Patch Names", " ", "[SC User Patch 1 to 128]"}));
    // rfind at position 0 succeeds only when kWeb begins with "; http".
    EXPECT_EQ(kWeb.rfind("; http", 0), 0u);
}

struct TrailerCase {
    std::string msb, lsb;
    int32_t method;
    // For method 1 this is the single Patch line; for method 0 a comment line comes before it.
    Lines middle;  // the lines between "BankSelMethod=..." + " " and the closing " "
    std::string methodText;
};

class SonarTrailer : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(SonarTrailer, GivesTheBankEntry) {
    const TrailerCase& c = GetParam();
    // Every expected trailer is these five fixed lines, then the case's middle, then a closing "
    // ".
    Lines expected = {" ", ".Instrument Definitions", " ", "BankSelMethod=" + c.methodText, " "};
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    expected.push_back(" ");
    EXPECT_EQ(SonarTrailerLines(Named("Synth", c.msb, c.lsb, c.method)), expected);
}

// The bank number is MSB * 128 + LSB: 87 * 128 + 0 = 11136, 1 * 128 + 2 = 130, -1 * 128 + 0 =
// -128. "$10" and "x2" are read as hex, giving 16 * 128 + 2 = 2050. With both at 2147483647 the
// sum is 2147483647 * 129 = 277025390463, beyond 32 bits, so the test shows no wrap.
INSTANTIATE_TEST_SUITE_P(
    Cases, SonarTrailer,
    ::testing::Values(TrailerCase{"87", "00", 1, {"Patch[11136]=Synth"}, "1"},
                      TrailerCase{"1", "2", 1, {"Patch[130]=Synth"}, "1"},
                      TrailerCase{"0", "0", 1, {"Patch[0]=Synth"}, "1"},
                      TrailerCase{"87", "00", -1, {"Patch[11136]=Synth"}, "-1"},
                      TrailerCase{"$10", "x2", 7, {"Patch[2050]=Synth"}, "7"},
                      TrailerCase{"-1", "0", 2, {"Patch[-128]=Synth"}, "2"},
                      // Any integer values: the bank number does not overflow.
                      TrailerCase{
                          "2147483647", "2147483647", 1, {"Patch[277025390463]=Synth"}, "1"},
                      // Method 0: the comment form; the bank texts are not even converted.
                      TrailerCase{"bad",
                                  "worse",
                                  0,
                                  {";Don't know the Bank select method - next line needs fixing",
                                   "Patch[0]=Synth"},
                                  "0"}));

// Conversion errors surface as EConvertError from SonarTrailerLines, and the message quotes
// whichever bank text failed first.
TEST(SonarDoc, BadBankTextFailsQuotingMsbFirst) {
    struct Case {
        std::string msb, lsb, quoted;
    };
    // "a"/"b" quotes "a", so the MSB is converted first. "87"/"" quotes the empty LSB, so an empty
    // text is not read as zero.
    for (const Case& c : {Case{"8 7", "00", "8 7"}, Case{"87", "", ""}, Case{"a", "b", "a"}}) {
        try {
            SonarTrailerLines(Named("Synth", c.msb, c.lsb, 1));
            ADD_FAILURE() << "no error for " << c.msb << "/" << c.lsb;
        } catch (const EConvertError& e) {
            // The exact message form is part of what the test fixes.
            EXPECT_EQ(std::string(e.what()), "'" + c.quoted + "' is not a valid integer value");
        }
    }
}

// Names are written unescaped: an empty name gives ";" and "[]", and brackets or "=" pass through.
// Index 5 of the method-1 trailer is the Patch line.
TEST(SonarDoc, NamesAreWrittenUnchanged) {
    const TSynth empty = Named("", "87", "00", 1);
    EXPECT_EQ(SonarHeaderLines(empty).front(), ";");
    EXPECT_EQ(SonarHeaderLines(empty).back(), "[]");
    EXPECT_EQ(SonarTrailerLines(empty)[5], "Patch[11136]=");
    const TSynth odd = Named("A]=B", "87", "00", 1);
    EXPECT_EQ(SonarHeaderLines(odd).back(), "[A]=B]");
    EXPECT_EQ(SonarTrailerLines(odd)[5], "Patch[11136]=A]=B");
}

// Both method 0 and method 1 are checked with an empty name, where a header or Patch line would be
// shortest.
TEST(SonarDoc, NoLineIsEmpty) {
    for (int32_t method : {0, 1}) {
        Lines all = SonarHeaderLines(Named("", "1", "1", method));
        const Lines t = SonarTrailerLines(Named("", "1", "1", method));
        all.insert(all.end(), t.begin(), t.end());
        for (const std::string& line : all) EXPECT_FALSE(line.empty());
    }
}

}  // namespace
