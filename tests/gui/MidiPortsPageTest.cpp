// SPDX-License-Identifier: GPL-3.0-or-later
// The "Midi I/O" page: remembered ports found by name, no port at all, port
// changes between and during runs, a port chosen through the accessibility
// interface.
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
#include "harvest/SonarDoc.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackService.h"
#include "tests/gui/TestApplication.h"
#include "tests/gui/WindowFixture.h"

namespace {

using namespace window_test;
using WindowTest = WindowFixture;

TEST_F(WindowTest, RememberedPortsAreFoundByNameIgnoringCase) {
    struct Case {
        const char* input;
        const char* output;
        int in;
        int out;
    };
    const Case cases[] = {
        {"SYNTH b", "other", 1, 3},    // case ignored, first of two equal names
        {"Missing", "Synth A", 0, 0},  // not installed: the first port
        {"", "synth B", 0, 1},         // empty: the first port
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + c.output);
        std::vector<std::shared_ptr<VirtualInstrument>> synths;
        for (const char* name : {"Synth A", "synth b", "Synth B", "Other"})
            synths.push_back(AddSynth(name));
        WriteIni(std::string("[MidiDevices]\r\nInput=") + c.input + "\r\nOutput=" + c.output +
                 "\r\n");
        Start();
        EXPECT_EQ(window_->InDeviceIndex(), c.in);
        EXPECT_EQ(window_->OutDeviceIndex(), c.out);
        EXPECT_EQ(Get<QListWidget>("lbMidiIn")->currentRow(), c.in);
        EXPECT_EQ(Get<QListWidget>("lbMidiOut")->currentRow(), c.out);
        ASSERT_TRUE(
            WaitFor([&] { return synths[static_cast<size_t>(c.out)]->Received().size() >= 3; }));
        for (size_t i = 0; i < synths.size(); ++i) {
            if (static_cast<int>(i) == c.out) continue;
            EXPECT_TRUE(synths[i]->Received().empty()) << i;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(WindowTest, NoPortAtAllOpensTheWindowWithoutAnError) {
    Start();  // no ports at all
    EXPECT_TRUE(shown_.empty()) << shown_.front();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(Models()->currentText(), kDefaultName);  // filled, selected and applied
    EXPECT_EQ(Get<QLabel>("lSynthType")->text(), kDefaultName);
    Stop();
    EXPECT_TRUE(shown_.empty()) << shown_.front();
}

TEST_F(WindowTest, PortChangesDuringAndBetweenRuns) {
    InstrumentModel named = DefaultInstrument();
    named.names = {"B one", "B two", "B three", "B four"};
    auto a = AddSynth("Synth A");
    auto b = AddSynth("Synth B", named);
    a->HoldAnswersFrom(1);  // patch 1's answer waits while the output changes
    WriteIni(OneModel("NumOfNames=4\r\n", "[LastSelected]\r\nCheckSonar=0\r\nCheckNumber=0\r\n"));
    Start();

    // During a run: the output changes at once, so the next request goes to B,
    // whose answer comes in on a port that is not open: the run times out.
    // A answers the request it already has (its whole step: Program Change
    // and request).
    ClickRequest();
    ASSERT_TRUE(WaitFor([&] { return Lines().size() == 1 && a->RequestsSeen() == 2; }));
    ClickRow("lbMidiOut", 1);
    EXPECT_EQ(window_->OutDeviceIndex(), 1);
    a->ReleaseAnswers();
    ASSERT_TRUE(WaitFor([&] { return !shown_.empty(); }));
    EXPECT_EQ(shown_, std::vector<std::string>{"Time Out - no Midi received"});
    EXPECT_EQ(Lines().size(), 2u);
    EXPECT_EQ(b->RequestsSeen(), 1);
    EXPECT_EQ(ProgramChanges(*b), std::vector<std::string>{"C0 02"});

    // Between runs: the input follows; the next run reads B's names.
    ClickRow("lbMidiIn", 1);
    EXPECT_EQ(window_->InDeviceIndex(), 1);
    ClearShown();
    Harvest();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"B one       ", "B two       ", "B three     ",
                                                 "B four      "}));
    // Choosing the port in use again closes and reopens it; it still works.
    ClickRow("lbMidiIn", 1);
    Harvest();
    EXPECT_EQ(Lines().size(), 4u);
    EXPECT_TRUE(shown_.empty());

    Stop();
    IniFile ini(iniPath_);
    EXPECT_EQ(ini.ReadString("MidiDevices", "Input", ""), "Synth B");
    EXPECT_EQ(ini.ReadString("MidiDevices", "Output", ""), "Synth B");
}

// Assistive technology selects a port through the accessibility interface
// (AT-SPI's select or toggle on a list entry): the port shown is the port in
// use.  A selection set by the program runs no port step.
TEST_F(WindowTest, PortChosenThroughTheAccessibilityInterfaceIsThePortInUse) {
    InstrumentModel named = DefaultInstrument();
    named.names = {"B one"};
    auto a = AddSynth("Synth A");
    auto b = AddSynth("Synth B", named);
    WriteIni(OneModel("NumOfNames=1\r\n", "[LastSelected]\r\nCheckSonar=0\r\nCheckNumber=0\r\n"));
    Start();
    for (const char* name : {"lbMidiIn", "lbMidiOut"}) {
        auto* lb = Get<QListWidget>(name);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(lb);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list->tableInterface(), nullptr);
        QAccessibleInterface* entry = list->tableInterface()->cellAt(1, 0);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->actionInterface(), nullptr);
        entry->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCoreApplication::processEvents();
        EXPECT_EQ(lb->currentRow(), 1) << name;
    }
    EXPECT_EQ(window_->InDeviceIndex(), 1);
    EXPECT_EQ(window_->OutDeviceIndex(), 1);
    Harvest();
    EXPECT_EQ(Lines(), std::vector<std::string>{"B one       "});
    EXPECT_EQ(b->RequestsSeen(), 1);
    EXPECT_EQ(a->RequestsSeen(), 0);
    EXPECT_TRUE(shown_.empty());

    static_cast<TPortListBox*>(Get<QListWidget>("lbMidiOut"))->SetSelectedSilently(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window_->OutDeviceIndex(), 1);
}

}  // namespace
