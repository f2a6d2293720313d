// SPDX-License-Identifier: GPL-3.0-or-later
// Applying a model: the working copy, the view's labels and the set-up
// messages the instrument receives, in order, and what a failure leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "catalogue/IniFile.h"
#include "catalogue/IntConv.h"
#include "catalogue/ModelApply.h"
#include "tests/harvest/RunRig.h"

namespace {

// What the window would show of the apply, in the order it shows it.
std::vector<std::string> ShownOf(const TModelLook& look) {
    std::vector<std::string> calls;
    // Labels appear only when the apply got as far as setting them. The caption comes separately
    // and later, so a failed apply can show labels without a caption.
    if (look.labelsSet) {
        calls.push_back(look.categoryBoxVisible ? "cat shown" : "cat hidden");
        calls.push_back("font " + std::to_string(look.fontSize));
        calls.push_back("notes " + look.notes);
    }
    if (look.caption) calls.push_back("caption " + *look.caption);
    return calls;
}

class ApplyModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed and test name make a directory of its own for each test.
        dir_ = std::filesystem::temp_directory_path() /
               ("patchscribe-apply-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // Strings has Total=3 but no Cat1, so its missing entry becomes "" in categoryNames.
        std::ofstream(dir_ / "apply.INI") << "[Strings]\nTotal=3\nCat0=Violin\nCat2=Cello\n"
                                             "[Leads]\nTotal=1\nCat0=Saw\n";
        ini_ = std::make_unique<IniFile>((dir_ / "apply.INI").string());
        service_ = std::make_shared<LoopbackService>();
        synth_ = std::make_shared<VirtualInstrument>(InstrumentModel{});
        service_->AddDevicePair("Virtual Synth", synth_);
        SetPortService(service_);
        // Port 0 is the only device pair, so everything the apply sends reaches synth_.
        MidiOutput().Open(0);
    }
    void TearDown() override {
        MidiOutput().Close(0);
        FreeMidiDevices();
        SetPortService(nullptr);
        // The INI object is released before its directory is removed.
        ini_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Puts models into the table (the rest stay empty entries) and applies text.
    void Apply(const std::string& text) {
        struct Shown {
            ApplyModelTest& t;
            // The destructor runs even when ApplyModel throws, so failure cases still see what was
            // shown before the error.
            ~Shown() { t.view_.calls = ShownOf(t.state_.look); }
        } shown{*this};
        ApplyModel(text, synths_, count_, *ini_, 0, state_);
    }
    // The model goes into slot count_, and then count_ is raised by one.
    void Add(const TSynth& m) { synths_[static_cast<size_t>(count_++)] = m; }
    std::vector<Message> Received(size_t atLeast) {
        // If fewer than atLeast messages arrive in time, whatever did arrive is returned, so the
        // comparison that follows reports the shortfall.
        Eventually([&] { return synth_->Received().size() >= atLeast; });
        return synth_->Received();
    }

    std::filesystem::path dir_;
    std::unique_ptr<IniFile> ini_;
    std::shared_ptr<LoopbackService> service_;
    std::shared_ptr<VirtualInstrument> synth_;
    TSynthTable synths_{};
    int32_t count_ = 0;
    TModelState state_;
    struct {
        std::vector<std::string> calls;
    } view_;
};

TSynth Model(const std::string& name) {
    TSynth m = DefaultSynth();
    m.Name = name;
    return m;
}

TEST_F(ApplyModelTest, DefaultModelSendsBankSelectThenProgramZero) {
    Add(Model("SC User Patch 1 to 128"));
    Apply("SC User Patch 1 to 128");
    EXPECT_EQ(Received(3),
              (std::vector<Message>{{0xB0, 0x00, 0x57}, {0xB0, 0x20, 0x00}, {0xC0, 0x00}}));
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"cat hidden", "font 12", "notes ",
                                                     "caption SC User Patch 1 to 128"}));
    EXPECT_EQ(state_.current, synths_[0]);
    EXPECT_EQ(state_.currentIndex, 0);
    EXPECT_EQ(state_.channelIndex, 0);
    EXPECT_TRUE(state_.categoryNames.empty());
}

TEST_F(ApplyModelTest, ChannelTenGoesIntoEveryStatusByte) {
    TSynth m = Model("Drums");
    m.Channel = "10";
    Add(m);
    Apply("Drums");
    // Channel text is counted from 1, so "10" becomes index 9, the low nibble of 0xB9 and 0xC9.
    EXPECT_EQ(state_.channelIndex, 9);
    EXPECT_EQ(Received(3),
              (std::vector<Message>{{0xB9, 0x00, 0x57}, {0xB9, 0x20, 0x00}, {0xC9, 0x00}}));
}

TEST_F(ApplyModelTest, ValuesAreTakenInEightBits) {
    TSynth m = Model("Wide");
    // "$10" is read as hex: 16, which is index 15, giving status 0xBF and 0xCF.
    m.Channel = "$10";  // channel 16
    m.BankMSB = "300";  // 0x12C: data byte 0x2C
    m.BankLSB = "-1";   // 0xFFFFFFFF: data byte 0xFF
    Add(m);
    Apply("Wide");
    EXPECT_EQ(Received(3),
              (std::vector<Message>{{0xBF, 0x00, 0x2C}, {0xBF, 0x20, 0xFF}, {0xCF, 0x00}}));
}

TEST_F(ApplyModelTest, ModeSysExGoesFirst) {
    TSynth m = Model("Mode");
    m.RequestMode = "F0 43 10 4C 00 00 7E 00 F7";
    m.Notes = "Set the synth to multi mode";
    m.FontSize = 8;
    Add(m);
    Apply("Mode");
    // The mode SysEx is sent before the bank select.
    EXPECT_EQ(Received(4),
              (std::vector<Message>{{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
                                    {0xB0, 0x00, 0x57},
                                    {0xB0, 0x20, 0x00},
                                    {0xC0, 0x00}}));
    EXPECT_EQ(view_.calls,
              (std::vector<std::string>{"cat hidden", "font 8", "notes Set the synth to multi mode",
                                        "caption Mode"}));
}

TEST_F(ApplyModelTest, CategoriesComeFromTheirSection) {
    TSynth strings = Model("Strings Bank");
    strings.Category = "strings";  // section names ignore letter case
    TSynth missing = Model("Nowhere");
    missing.Category = "NoSuchSection";
    Add(strings);
    Add(missing);
    Add(Model("Plain"));

    Apply("Strings Bank");
    // The section is found regardless of letter case, and each CatN fills slot N.
    EXPECT_EQ(state_.categoryNames, (std::vector<std::string>{"Violin", "", "Cello"}));
    EXPECT_EQ(view_.calls.front(), "cat shown");
    view_.calls.clear();
    Apply("Nowhere");
    EXPECT_TRUE(state_.categoryNames.empty());
    // A missing section gives no names, but the box is shown because Category is set.
    EXPECT_EQ(view_.calls.front(), "cat shown");
    // Strings Bank is applied again so that categoryNames is filled before Plain, which proves
    // Plain clears it.
    Apply("Strings Bank");
    view_.calls.clear();
    Apply("Plain");
    EXPECT_TRUE(state_.categoryNames.empty());
    EXPECT_EQ(view_.calls.front(), "cat hidden");
}

TEST_F(ApplyModelTest, TheLowestEntryOfAnExactNameIsApplied) {
    TSynth a = Model("Same");
    a.Channel = "2";
    TSynth b = Model("Same");
    b.Channel = "3";
    Add(Model("same"));  // differs in case only: not equal
    Add(a);
    Add(b);
    Apply("Same");
    // Index 0 holds "same", which does not match because the comparison is case-sensitive. The
    // first exact match, a at index 1, wins over b.
    EXPECT_EQ(state_.currentIndex, 1);
    // a's channel "2" is index 1.
    EXPECT_EQ(state_.channelIndex, 1);
}

TEST_F(ApplyModelTest, NoMatchingModelChangesNothingAndSendsNothing) {
    Add(Model("Only"));
    Apply("Only");
    const TModelState before = state_;
    const size_t received = Received(3).size();
    view_.calls.clear();
    Apply("");  // an empty model list has no selection
    Apply("Other");
    // With count_ at 0, the table entry for "Only" is outside the loaded models.
    count_ = 0;
    Apply("Only");  // not among the loaded models
    EXPECT_TRUE(view_.calls.empty());
    EXPECT_EQ(state_.current, before.current);
    EXPECT_EQ(state_.currentIndex, before.currentIndex);
    EXPECT_EQ(state_.channelIndex, before.channelIndex);
    EXPECT_EQ(synth_->Received().size(), received);
}

TEST_F(ApplyModelTest, ACountAboveTheTableSearchesOnlyTheTable) {
    Add(Model("First"));
    // The search stops at the table's own size, so "Missing" is not found and nothing is applied.
    count_ = 5000;
    Apply("Missing");
    EXPECT_TRUE(view_.calls.empty());
    Apply("First");
    EXPECT_EQ(state_.currentIndex, 0);
}

struct FailureCase {
    std::string channel, msb, lsb;
    std::string message;
    // These are the messages that reach the instrument before the bad value stops the apply.
    std::vector<Message> sent;
    // This is true when the channel parsed, so the channel index, categories and caption were set
    // before the failure.
    bool channelUpdated;
};

class ApplyModelFailure : public ApplyModelTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ApplyModelFailure, StepsBeforeTheBadValueStayDone) {
    const FailureCase& c = GetParam();
    TSynth good = Model("Good");
    // The good model leaves channel index 3 and categories {"Saw"} behind. These show which steps
    // the failing apply never reached.
    good.Category = "Leads";
    good.Channel = "4";
    TSynth bad = Model("Bad");
    bad.RequestMode = "F0 7E 7F 09 01 F7";
    bad.Channel = c.channel;
    bad.BankMSB = c.msb;
    bad.BankLSB = c.lsb;
    bad.Notes = "bad one";
    Add(good);
    Add(bad);
    Apply("Good");
    Received(3);
    // Only the bad apply's messages are counted from here on.
    synth_->ClearReceived();
    view_.calls.clear();

    try {
        Apply("Bad");
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The working copy and the first labels are the new model's already.
    EXPECT_EQ(state_.current, bad);
    EXPECT_EQ(state_.currentIndex, 1);
    if (c.channelUpdated) {
        EXPECT_EQ(state_.channelIndex, 0);
        EXPECT_TRUE(state_.categoryNames.empty());
        EXPECT_EQ(view_.calls.back(), "caption Bad");
    } else {
        // The channel failed, so the categories and caption were never reached. The labels before
        // them already show the bad model's notes.
        EXPECT_EQ(state_.channelIndex, 3);  // the previous model's
        EXPECT_EQ(state_.categoryNames, std::vector<std::string>{"Saw"});
        EXPECT_EQ(view_.calls,
                  (std::vector<std::string>{"cat hidden", "font 12", "notes bad one"}));
    }
    EXPECT_EQ(Received(c.sent.size()), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyModelFailure,
    ::testing::Values(FailureCase{"", "87", "00", "'' is not a valid integer value", {}, false},
                      FailureCase{
                          "one", "87", "00", "'one' is not a valid integer value", {}, false},
                      FailureCase{"1",
                                  "8 7",
                                  "00",
                                  "'8 7' is not a valid integer value",
                                  {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                                  true},
                      FailureCase{"1",
                                  "87",
                                  "",
                                  "'' is not a valid integer value",
                                  {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0xB0, 0x00, 0x57}},
                                  true}));

}  // namespace
