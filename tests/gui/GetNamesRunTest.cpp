// SPDX-License-Identifier: GPL-3.0-or-later
// Runs on the "Get Names" page: no output port, the whole bank onto the
// clipboard, the retries a run needed, block counts and bank sizes, cancel,
// the time-out, options changed during a run, categories, and errors met on
// the MIDI thread.
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Controls.h"
#include "app/Main.h"
#include "catalogue/IniFile.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackService.h"
#include "tests/gui/TestApplication.h"
#include "tests/gui/WindowFixture.h"
#include "tests/harvest/SonarText.h"

namespace {

using namespace window_test;
using WindowTest = WindowFixture;

// With no output port to send to, "Get Names" starts no run, and the
// Recipe page's Identify and Send send nothing; each says what to do (the
// MIDI layer's bounds error first).
TEST_F(WindowTest, WithoutAnOutputPortEachButtonThatSendsSaysToChooseOne) {
    // Drives whole Get Names runs against a virtual instrument on the loopback MIDI service and
    // checks what a run leaves: the name list, the clipboard, which controls show, the program
    // changes and requests the instrument saw, and the message boxes collected in shown_ and
    // boxes_. Tests follow one order, AddSynth, WriteIni, Start, then Harvest or ClickRequest; a
    // test looping over cases tears window and service down between rounds, by Stop,
    // FreeMidiDevices and a new LoopbackService, or by TearDown then SetUp. The instrument's fault
    // switches (dropped, delayed, held or missing answers) make retry, cancel, time-out and
    // mid-run cases repeatable. expected is one box text: the MIDI layer's bounds error, then the
    // advice.
    const std::string expected =
        "TMidiOutput: Device index out of bounds! (0)\nNo MIDI output port is chosen: choose one "
        "under \"Midi Output Devices:\" on the \"Midi I/O\" page, then try again.";
    Start();  // no ports at all
    // Each pair names the tab holding the button; that tab is made current so the button is on a
    // shown page when clicked.
    for (const auto& [page, button] : {std::pair{"tsGetName", "btnSendSysEx"},
                                       std::pair{"tsRecipe", "btnIdentify"},
                                       std::pair{"tsRecipe", "btnSend"}}) {
        SCOPED_TRACE(button);
        // Cleared for each button, so each check sees only that button's messages.
        shown_.clear();
        Get<QTabWidget>("pcMain")->setCurrentWidget(Get<QWidget>(page));
        QCoreApplication::processEvents();
        QTest::mouseClick(Get<QPushButton>(button), Qt::LeftButton);
        QCoreApplication::processEvents();
        // Exactly one box, with the same text for all three buttons.
        EXPECT_EQ(shown_, std::vector<std::string>{expected});
    }
    EXPECT_EQ(Button()->text(), "Get Names");  // no run started, no time-out to wait for
    EXPECT_TRUE(Shows("cbModel"));
    EXPECT_TRUE(Get<QPushButton>("btnSend")->isEnabled());  // the page waits for nothing
}

// A model that asks again says, at the run's end, how many retries it needed.
TEST_F(WindowTest, RunEndSaysHowManyRetriesTheRunNeeded) {
    // Both cases run a three-patch model with the same dropped-answer fault; only the keys differ.
    const struct {
        std::string keys;
        std::string shown;  // "": no note
    } cases[] = {{"", ""},
                 {"Retries=2\r\nRetryWait=100\r\n", "Retries: 1 (1 patch asked again)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        auto synth = AddSynth("Synth A");
        synth->SetAnswerFault(2, VirtualInstrument::AnswerFault::kDropped);
        WriteIni(OneModel("NumOfNames=3\r\n" + c.keys));
        Start();
        Harvest();
        auto* note = Get<QLabel>("lRetries");
        EXPECT_EQ(!note->isHidden(), !c.shown.empty());
        if (!c.shown.empty()) {
            EXPECT_EQ(note->text().toStdString(), c.shown);
            // 3 name lines plus 9 header and 7 trailer lines; Sonar form is on because this ini
            // does not set CheckSonar=0.
            EXPECT_EQ(Lines().size(), 3u + 9u + 7u);  // the names between header and trailer
        }
        // Stops the window, frees the MIDI devices, drops the instruments and replaces the
        // service, so the next case starts with one fresh synth.
        Stop();
        FreeMidiDevices();
        instruments_.clear();
        service_ = std::make_shared<LoopbackService>();
    }
}

TEST_F(WindowTest, WholeBankGoesToTheClipboard) {
    // The whole 128-patch bank, once as plain lines and once in Sonar form.
    for (bool sonar : {false, true}) {
        SCOPED_TRACE(sonar ? "Sonar" : "plain");
        auto synth = AddSynth("Synth A");
        WriteIni(
            OneModel(std::string("[LastSelected]\r\nCheckSonar=") + (sonar ? "1" : "0") + "\r\n"));
        Start();
        Harvest();

        std::vector<std::string> expected;
        // Sonar lines take the form p=p - name; Around then adds the header and trailer for the
        // bank title.
        for (int p = 0; p < 128; ++p)
            expected.push_back((sonar ? std::to_string(p) + "=" : "") + std::to_string(p) + " - " +
                               Field(p));
        if (sonar) expected = sonartext::Around("SC User Patch 1 to 128", expected);

        EXPECT_EQ(Lines(), expected);
        // The clipboard holds the same lines joined with CRLF.
        EXPECT_EQ(Clipboard(), CrLf(expected));
        EXPECT_TRUE(Shows("lFullClipboard"));
        EXPECT_TRUE(Shows("cbModel"));
        EXPECT_TRUE(Shows("lSynthBank"));
        EXPECT_FALSE(window_->Run().TimeOutRunning());
        const auto pcs = ProgramChanges(*synth);
        ASSERT_EQ(pcs.size(), 1u + 129u);  // the apply's, then 0..127 and the end number
        // 0x80 is 128, one past the last patch, 127.
        EXPECT_EQ(pcs.back(), "C0 80");
        // One request per patch: 128.
        EXPECT_EQ(synth->RequestsSeen(), 128);
        EXPECT_TRUE(shown_.empty());
        // TearDown and SetUp inside the loop give the second round a new window, ini and service.
        TearDown();
        SetUp();
    }
}

TEST_F(WindowTest, BlockCountsAndBankSizes) {
    struct Case {
        const char* name;
        const char* keys;
        InstrumentModel synth;
        std::vector<std::string> lines;
    };
    // This instrument sends its names in the second of two SysEx blocks, matching NumSysexBlocks=2
    // and NameSyxBlk=2 in the ini.
    InstrumentModel twoBlocks = DefaultInstrument();
    twoBlocks.numSysexBlocks = 2;
    twoBlocks.nameSyxBlk = 2;
    InstrumentModel oneBlock = DefaultInstrument();  // with an unrelated SysEx before it
    std::vector<std::string> four;
    // Bare names: CheckNumber=0 below drops the number prefix.
    for (int p = 0; p < 4; ++p) four.push_back(Field(p));
    const Case cases[] = {
        {"second of two blocks", "NumOfNames=4\r\nNumSysexBlocks=2\r\nNameSyxBlk=2\r\n", twoBlocks,
         four},
        {"unrelated SysEx counts", "NumOfNames=4\r\nNumSysexBlocks=2\r\nNameSyxBlk=2\r\n", oneBlock,
         four},
        {"empty bank", "NumOfNames=0\r\nStartPatch=5\r\n", oneBlock, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto synth = AddSynth("Synth A", c.synth);
        // Only in this case does the one-block instrument also send an unrelated SysEx; the run
        // still finds four names.
        if (std::string(c.name) == "unrelated SysEx counts") synth->SetSendUnrelatedSysEx(true);
        WriteIni(OneModel(c.keys, "[LastSelected]\r\nCheckSonar=0\r\nCheckNumber=0\r\n"));
        Start();
        Harvest();
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_EQ(Clipboard(), CrLf(c.lines));
        EXPECT_TRUE(Shows("lFullClipboard"));
        EXPECT_TRUE(Shows("cbModel"));
        EXPECT_TRUE(shown_.empty());
        if (c.lines.empty()) {
            // The last program change carries StartPatch, 5, since no patch was asked for.
            EXPECT_EQ(ProgramChanges(*synth).back(), "C0 05");
            EXPECT_EQ(synth->RequestsSeen(), 0);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(WindowTest, EmptyBankWithSonarGivesHeaderAndTrailer) {
    AddSynth("Synth A");
    WriteIni(OneModel("NumOfNames=0\r\n"));
    Start();
    Harvest();
    // Even an empty bank copies the Sonar header and trailer, with no names between them.
    EXPECT_EQ(Clipboard(), CrLf(sonartext::Around(kDefaultName, {})));
}

TEST_F(WindowTest, CancelEndsAfterTheCurrentPatch) {
    auto synth = AddSynth("Synth A");
    // 30 ms per answer keeps the run slow enough to cancel part way.
    synth->SetLatency(std::chrono::milliseconds(30));
    WriteIni(OneModel("", "[LastSelected]\r\nCheckSonar=0\r\n"));
    Start();
    ClickRequest();
    // While running, the button reads Cancel and the model box and bank label are hidden.
    EXPECT_EQ(Button()->text(), "Cancel");
    EXPECT_FALSE(Shows("cbModel"));
    EXPECT_FALSE(Shows("lSynthBank"));
    // The failure message tells a stalled run apart from one stopped by an error.
    ASSERT_TRUE(WaitFor([&] { return Lines().size() >= 3; }))
        << Lines().size() << " lines; " << (shown_.empty() ? "no message" : shown_.front())
        << "; requests seen " << synth->RequestsSeen();
    ClickRequest();  // "Cancel"
    ClickRequest();  // again: still only a cancel
    ASSERT_TRUE(WaitFor([&] { return Button()->text() == "Request"; }));
    QCoreApplication::processEvents();

    const auto lines = Lines();
    // Fewer than 128 lines, each in order from patch 0: the run stopped after the patch in
    // progress.
    ASSERT_LT(lines.size(), 128u);
    for (size_t p = 0; p < lines.size(); ++p)
        EXPECT_EQ(lines[p], std::to_string(p) + " - " + Field(static_cast<int>(p)));
    EXPECT_EQ(Clipboard(), CrLf(lines));
    EXPECT_TRUE(Shows("lFullClipboard"));
    EXPECT_EQ(ProgramChanges(*synth).back(), "C0 80");  // the end number
    // Every request sent got its line, so no asked patch was dropped.
    EXPECT_EQ(synth->RequestsSeen(), static_cast<int>(lines.size()));
}

TEST_F(WindowTest, SilentInstrumentTimesOut) {
    auto synth = AddSynth("Synth A");
    synth->SetSilentFrom(2);
    WriteIni(OneModel("NumOfNames=8\r\n", "[LastSelected]\r\nCheckSonar=0\r\n"));
    Start();
    ClickRequest();
    ASSERT_TRUE(WaitFor([&] { return !shown_.empty(); }));
    // A time-out is a Notice under the app's caption, not an Error.
    EXPECT_EQ(boxes_[0].kind, TMessageKind::Notice);
    EXPECT_EQ(boxes_[0].caption, "Patchscribe");
    EXPECT_EQ(shown_[0], "Time Out - no Midi received");
    QCoreApplication::processEvents();
    EXPECT_EQ(Button()->text(), "Request");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"0 - " + Field(0), "1 - " + Field(1)}));
    // The clipboard keeps the text it held before the run, and the full-clipboard label stays
    // hidden.
    EXPECT_EQ(Clipboard(), "clipboard before");
    EXPECT_FALSE(Shows("lFullClipboard"));
    EXPECT_TRUE(Shows("cbModel"));
    EXPECT_TRUE(Shows("lSynthBank"));
    EXPECT_FALSE(window_->Run().TimeOutRunning());
    EXPECT_EQ(shown_.size(), 1u);
}

// A started time-out lasts its whole interval: measured from just before the
// click that starts it to its notice, it never fires in less than 2000 ms.
TEST_F(WindowTest, TimeOutNeverFiresBeforeItsInterval) {
    // Silent from 0: no patch is answered, so each round ends by the time-out.
    AddSynth("Synth A")->SetSilentFrom(0);
    WriteIni(OneModel("NumOfNames=8\r\n", "[LastSelected]\r\nCheckSonar=0\r\n"));
    Start();
    // Three rounds, so a time-out started after an earlier one has fired is measured too.
    for (int round = 0; round < 3; ++round) {
        ClearShown();
        const auto before = std::chrono::steady_clock::now();
        ClickRequest();
        ASSERT_TRUE(WaitFor([&] { return !shown_.empty(); }));
        // The time the notice opened, so time spent on checks afterwards is not counted.
        const std::chrono::steady_clock::time_point fired = boxes_[0].at;  // the notice opened
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(fired - before).count();
        std::printf("[ time-out ] fired %lld ms after its start\n", ms);
        EXPECT_GE(ms, 2000);
        EXPECT_EQ(shown_, std::vector<std::string>{"Time Out - no Midi received"});
    }
}

TEST_F(WindowTest, OptionsChangedDuringARunApplyToTheLinesThatFollow) {
    auto synth = AddSynth("Synth A");
    synth->SetLatency(std::chrono::milliseconds(40));
    synth->HoldAnswersFrom(2);  // the run waits for patch 2 while the boxes change
    WriteIni(OneModel("NumOfNames=12\r\n"));
    Start();
    ClickRequest();
    // 9 header lines plus patches 0 and 1; the run is now held at patch 2.
    ASSERT_TRUE(WaitFor([&] { return Lines().size() >= 9 + 2; }));
    // Sonar goes off first, then the number, so a line made between the two clicks has the middle
    // form.
    QTest::mouseClick(Box("cbSonar"), Qt::LeftButton);
    QTest::mouseClick(Box("cbIncludeNumber"), Qt::LeftButton);
    // Released answers let patches 2 to 11 arrive after both changes.
    synth->ReleaseAnswers();
    ASSERT_TRUE(WaitFor([&] { return Button()->text() == "Request"; }));
    QCoreApplication::processEvents();

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 9u + 12u);  // the header, no trailer
    EXPECT_EQ(lines[0], std::string(";") + kDefaultName);
    // Each line follows the boxes as they stood when it was made: both on, then
    // (for a line made between the two clicks) Sonar off only, then both off.
    int stage = 0;
    for (int p = 0; p < 12; ++p) {
        const std::string& line = lines[static_cast<size_t>(9 + p)];
        // forms runs from oldest to newest; a line's index in it is its stage, which must never go
        // down from one line to the next.
        const std::string forms[] = {std::to_string(p) + "=" + std::to_string(p) + " - " + Field(p),
                                     std::to_string(p) + " - " + Field(p), Field(p)};
        int form = 0;
        while (form < 3 && line != forms[form]) ++form;
        ASSERT_LT(form, 3) << line;
        EXPECT_GE(form, stage) << "an older form after a newer one: " << line;
        stage = form;
    }
    // Stage 2 on the last line means the changes reached the running harvest.
    const bool changed = stage == 2;
    EXPECT_TRUE(changed);
    EXPECT_EQ(lines.back(), Field(11));
    IniFile ini(iniPath_);
    // Read back with true as default, so a key that was never written fails the check.
    EXPECT_FALSE(ini.ReadBool("LastSelected", "CheckSonar", true));
    EXPECT_FALSE(ini.ReadBool("LastSelected", "CheckNumber", true));
}

TEST_F(WindowTest, CategoriesAreShownOnlyForModelsThatHaveThem) {
    InstrumentModel m = DefaultInstrument();
    // CatPos=23 in the ini matches catPos here; categories gives each patch's index into the Kinds
    // list.
    m.catPos = 23;
    m.categories = {1, 0, 2};
    auto synth = AddSynth("Synth A", m);
    WriteIni(
        "[LastSelected]\r\nCheckSonar=0\r\n[Synths]\r\nTotal=2\r\n"
        "[Synths0]\r\nName=A cats\r\nSleepTime=0\r\nNumOfNames=3\r\nCategory=Kinds\r\n"
        "CatPos=23\r\n[Synths1]\r\nName=B plain\r\nSleepTime=0\r\n"
        "[Kinds]\r\nTotal=3\r\nCat0=Bass\r\nCat1=Lead\r\nCat2=Pad\r\n");
    Start();
    EXPECT_TRUE(Shows("cbCat"));
    EXPECT_EQ(window_->ModelState().categoryNames,
              (std::vector<std::string>{"Bass", "Lead", "Pad"}));
    Harvest();
    // Patch 0 has index 1, giving Cat1=Lead; patch 1 has 0, Bass; patch 2 has 2, Pad; each is put
    // before the name with a dash.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"0 - Lead-" + Field(0), "1 - Bass-" + Field(1),
                                                 "2 - Pad-" + Field(2)}));
    // The category box off: plain lines.
    QTest::mouseClick(Box("cbCat"), Qt::LeftButton);
    Harvest();
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"0 - " + Field(0), "1 - " + Field(1), "2 - " + Field(2)}));
    // A model without categories hides the box and empties the list.
    Models()->setFocus();
    // B plain has no Category key, so the box hides and the names empty; Up back to A cats reloads
    // its three names.
    QTest::keyClick(Models(), Qt::Key_Down);
    EXPECT_EQ(Models()->currentText(), "B plain");
    EXPECT_FALSE(Shows("cbCat"));
    EXPECT_TRUE(window_->ModelState().categoryNames.empty());
    QTest::keyClick(Models(), Qt::Key_Up);
    EXPECT_TRUE(Shows("cbCat"));
    EXPECT_EQ(window_->ModelState().categoryNames.size(), 3u);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(WindowTest, CategoryErrorCostsThePatchItsLine) {
    InstrumentModel m = DefaultInstrument();
    m.catPos = 23;
    // Patch 1's index 5 is past the two Kinds entries, so its line is lost with a bounds message
    // while patches 0 and 2 keep theirs.
    m.categories = {0, 5, 1};
    AddSynth("Synth A", m);
    WriteIni(OneModel("NumOfNames=3\r\nCategory=Kinds\r\nCatPos=23\r\n",
                      "[LastSelected]\r\nCheckSonar=0\r\n[Kinds]\r\nTotal=2\r\nCat0=Bass\r\n"
                      "Cat1=Lead\r\n"));
    Start();
    Harvest();
    ASSERT_TRUE(WaitFor([&] { return !shown_.empty(); }));
    EXPECT_EQ(shown_, std::vector<std::string>{"List index out of bounds (5)"});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"0 - Bass-" + Field(0), "2 - Lead-" + Field(2)}));
    // The run still ends normally and copies the list.
    EXPECT_TRUE(Shows("lFullClipboard"));
}

TEST_F(WindowTest, OutputErrorOnTheMidiThreadEndsTheRunWithItsMessage) {
    auto synth = AddSynth("Synth A");
    synth->SetLatency(std::chrono::milliseconds(30));
    WriteIni(OneModel("", "[LastSelected]\r\nCheckSonar=0\r\n"));
    Start();
    ClickRequest();
    ASSERT_TRUE(WaitFor([&] { return Lines().size() >= 2; }));
    // After two lines the next OutShortMsg call fails; the run must end with that error and not
    // wait for a time-out.
    service_->FailNext("OutShortMsg", kMidiSystemRefused);
    ASSERT_TRUE(WaitFor([&] { return !shown_.empty(); }));
    QCoreApplication::processEvents();
    std::string refused;
    // The expected text for the same code, from the same MIDI error function.
    StandardMidiErrorText(kMidiSystemRefused, refused);
    EXPECT_EQ(shown_, std::vector<std::string>{refused});  // no time-out notice
    EXPECT_EQ(boxes_[0].kind, TMessageKind::Error);
    EXPECT_EQ(Button()->text(), "Request");
    EXPECT_TRUE(Shows("cbModel"));
    EXPECT_FALSE(Shows("lFullClipboard"));
    // The failed run leaves the clipboard as it was.
    EXPECT_EQ(Clipboard(), "clipboard before");
    EXPECT_FALSE(window_->Run().TimeOutRunning());
}

TEST_F(WindowTest, InputErrorOnTheMidiThreadIsShown) {
    AddSynth("Synth A");
    Start();
    // The injected SysEx drives the input path into the armed failure; with no run going, the
    // message itself is ignored, so only the error shows and no line is added.
    service_->FailNext("InAddBuffer", kMidiSystemRefused);
    service_->Inject(0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});  // ignored: no run
    ASSERT_TRUE(WaitFor([&] { return !shown_.empty(); }));
    std::string refused;
    StandardMidiErrorText(kMidiSystemRefused, refused);
    EXPECT_EQ(shown_, std::vector<std::string>{refused});
    EXPECT_EQ(boxes_[0].kind, TMessageKind::Error);
    EXPECT_TRUE(Lines().empty());
}

}  // namespace
