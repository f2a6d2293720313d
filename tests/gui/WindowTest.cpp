// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven like a musician drives it: clicks, keys, the model
// list, the clipboard.  The ports are loopback devices with a virtual
// instrument behind each, so every message the window sends is seen.
#include <gtest/gtest.h>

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

namespace {

// The default model's request as hex text, parsed by StrToSysExStream; DefaultInstrument answers
// it.
const char* const kDefaultRequest = "F0 41 10 00 00  25 11 1F 00 00 00 00 00 00 0D 45 F7";
const char* const kDefaultName = "SC User Patch 1 to 128";

// Turns hex text into its bytes through a memory stream.
std::vector<uint8_t> Bytes(const std::string& hex) {
    TMemoryStream stream;
    StrToSysExStream(hex, stream);
    return stream.Bytes();
}

// Two upper-case hex digits per byte with one space between, so {0xB0, 0x00, 0x57} gives "B0 00
// 57", the form in which every expectation below is written.
std::string Hex(const std::vector<uint8_t>& message) {
    std::string s;
    // Two digits and the terminating zero fit in four bytes.
    char buf[4];
    for (uint8_t b : message) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        if (!s.empty()) s += ' ';
        s += buf;
    }
    return s;
}

// An instrument that answers the default request; every other field keeps its default.
InstrumentModel DefaultInstrument() {
    InstrumentModel m;
    m.request = Bytes(kDefaultRequest);
    return m;
}

// A demo name as it stands in the reply: cut or blank-padded to 12 bytes.
std::string Field(int program) {
    // The program number wraps round the demo name list, so every program number has a name.
    std::string name = DemoPatchNames()[static_cast<size_t>(program) % DemoPatchNames().size()];
    name.resize(12, ' ');
    return name;
}

// A settings file whose one model is the default one with the given keys on top.
std::string OneModel(const std::string& keys, const std::string& more = "") {
    // SleepTime=0 comes first and the given keys follow it; more goes after the model, e.g. a
    // [LastSelected] section. With no Name key the model shows as kDefaultName, as the header
    // expected in WholeBankGoesToTheClipboard shows.
    return "[Synths]\r\nTotal=1\r\n[Synths0]\r\nSleepTime=0\r\n" + keys + more;
}

// Every line, the last one included, ends in CR LF; an empty list gives an empty string.
std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// A message box the window opened, together with the moment it was recorded.
struct Shown {
    TMessageKind kind;
    std::string caption;
    std::string text;
    // Stamped when the presenter records the box; TimeOutNeverFiresBeforeItsInterval takes it as
    // the moment the notice opened.
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
};

// Each test gets a temporary folder for its settings file, a loopback service whose device pairs
// each have a virtual instrument, and a presenter that records message boxes in shown_ instead of
// showing them.
class WindowTest : public ::testing::Test {
protected:
    // One QApplication serves every suite in the process.
    static void SetUpTestSuite() { EnsureApplication(); }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        iniPath_ = dir_.filePath("patchscribe.INI").toStdString();
        service_ = std::make_shared<LoopbackService>();
        // Boxes are recorded instead of shown, so no modal dialog can stop a test.
        TfPatchscribe::SetMessagePresenter(
            [this](TMessageKind kind, const QString& caption, const QString& text) {
                shown_.push_back({kind, caption.toStdString(), text.toStdString()});
            });
        // A known clipboard text lets a test tell that a run left the clipboard alone.
        QGuiApplication::clipboard()->setText("clipboard before");
    }

    // The window goes first, because its destroy step writes the ports in use; the devices and the
    // port service follow. Tests that loop call TearDown and SetUp themselves to begin each case
    // afresh.
    void TearDown() override {
        window_.reset();
        FreeMidiDevices();
        SetPortService(nullptr);
        TfPatchscribe::SetMessagePresenter(nullptr);
        instruments_.clear();
        service_.reset();
    }

    std::shared_ptr<VirtualInstrument> AddSynth(const std::string& port,
                                                InstrumentModel model = DefaultInstrument()) {
        auto synth = std::make_shared<VirtualInstrument>(std::move(model));
        service_->AddDevicePair(port, synth);
        instruments_.push_back(synth);
        return synth;
    }

    // Written in binary, so CR LF line ends go to the file as given.
    void WriteIni(const std::string& text) { std::ofstream(iniPath_, std::ios::binary) << text; }
    std::string ReadIni() const {
        std::ifstream in(iniPath_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool IniExists() const { return std::ifstream(iniPath_).good(); }

    // The port service is set before the window is made, so the window finds its ports when it
    // starts.
    void Start() {
        SetPortService(service_);
        window_ = std::make_unique<TfPatchscribe>(iniPath_);
        window_->show();
        // Runs the events queued during the start before a test looks at the window.
        QCoreApplication::processEvents();
    }
    // Unlike TearDown, this keeps the devices and the port service; a caller that wants new ports
    // frees them itself, as RunEndSaysHowManyRetriesTheRunNeeded does.
    void Stop() {
        window_.reset();
        QCoreApplication::processEvents();
    }

    template <typename T>
    T* Get(const char* name) {
        return ControlOf<T>(*window_, name);
    }
    QPushButton* Button() { return Get<QPushButton>("btnSendSysEx"); }
    QComboBox* Models() { return Get<QComboBox>("cbModel"); }
    QCheckBox* Box(const char* name) { return Get<QCheckBox>(name); }
    // Uses isHidden, not isVisible: a control counts as shown when it is not hidden itself, even
    // on a page that is not current.
    bool Shows(const char* name) { return !Get<QWidget>(name)->isHidden(); }

    // Generous: sanitizer builds on a busy machine are slow.  A passing wait
    // returns as soon as the condition holds.
    static bool WaitFor(const std::function<bool()>& condition) {
        // Returns false if 60 s pass without the condition holding.
        return QTest::qWaitFor(condition, 60000);
    }

    std::vector<std::string> Lines() {
        const QString text = Get<QPlainTextEdit>("NameList")->toPlainText();
        std::vector<std::string> lines;
        // An empty text gives no lines, where split would give one empty line.
        if (text.isEmpty()) return lines;
        for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
        return lines;
    }
    static std::string Clipboard() { return QGuiApplication::clipboard()->text().toStdString(); }

    void ClickRequest() { QTest::mouseClick(Button(), Qt::LeftButton); }
    // Starts a run and waits until it has ended.
    void Harvest() {
        ClickRequest();
        // The button reads "Request" once a run has ended, whether it finished or was cancelled.
        ASSERT_TRUE(WaitFor([&] { return Button()->text() == "Request"; }));
        // Lets the run's last updates reach the controls.
        QCoreApplication::processEvents();
    }

    void ClickRow(const char* list, int row) {
        auto* lb = Get<QListWidget>(list);
        // Clicks the centre of the row in viewport coordinates, as a user would, so the list's own
        // selection handling runs.
        const QRect r = lb->visualItemRect(lb->item(row));
        QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, r.center());
    }

    static std::vector<std::string> Messages(const VirtualInstrument& synth) {
        std::vector<std::string> out;
        for (const auto& m : synth.Received()) out.push_back(Hex(m));
        return out;
    }
    static std::vector<std::string> ProgramChanges(const VirtualInstrument& synth) {
        std::vector<std::string> out;
        // A status byte with high nibble C is a program change; its first five characters are the
        // status and the program, e.g. "C0 05".
        for (const auto& m : synth.Received())
            if (!m.empty() && (m[0] & 0xF0) == 0xC0) out.push_back(Hex(m).substr(0, 5));
        return out;
    }
    static int Count(const std::vector<std::string>& messages, const std::string& what) {
        int n = 0;
        // rfind at position 0 matches only at the start, so this counts the messages that begin
        // with what.
        for (const auto& m : messages) n += m.rfind(what, 0) == 0 ? 1 : 0;
        return n;
    }
    // The texts of the recorded boxes, in the order they opened.
    std::vector<std::string> ShownTexts() const {
        std::vector<std::string> texts;
        for (const auto& s : shown_) texts.push_back(s.text);
        return texts;
    }

    QTemporaryDir dir_;
    std::string iniPath_;
    std::shared_ptr<LoopbackService> service_;
    std::vector<std::shared_ptr<VirtualInstrument>> instruments_;
    std::unique_ptr<TfPatchscribe> window_;
    std::vector<Shown> shown_;
};

// --------------------------------------------------------------------------
// Start-up

TEST_F(WindowTest, FirstStartWithoutSettingsFile) {
    // Two port pairs, of which only the first, Synth A, is chosen.
    auto synth = AddSynth("Synth A");
    AddSynth("Synth B");
    Start();

    EXPECT_EQ(window_->windowTitle(), "Patchscribe");
    auto* pages = Get<QTabWidget>("pcMain");
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->tabText(0), "Midi I/O");
    EXPECT_EQ(pages->tabText(1), "Get Names");
    EXPECT_EQ(pages->currentWidget()->objectName(), "tsGetName");

    ASSERT_EQ(Models()->count(), 1);
    EXPECT_EQ(Models()->currentText(), kDefaultName);
    EXPECT_EQ(Get<QLabel>("lSynthType")->text(), kDefaultName);
    // With no settings, all three option boxes start ticked.
    for (const char* box : {"cbSonar", "cbIncludeNumber", "cbCat"})
        EXPECT_TRUE(Box(box)->isChecked()) << box;
    EXPECT_FALSE(Shows("cbCat"));  // the default model has no categories
    EXPECT_FALSE(Shows("lNotes"));
    EXPECT_FALSE(Shows("lFullClipboard"));
    EXPECT_TRUE(Shows("cbModel"));
    EXPECT_TRUE(Shows("lSynthBank"));
    EXPECT_EQ(Button()->text(), "Get Names");
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(window_->Run().TimeOutRunning());
    EXPECT_EQ(Get<QListWidget>("lbMidiIn")->currentRow(), 0);
    EXPECT_EQ(Get<QListWidget>("lbMidiOut")->currentRow(), 0);

    // The apply of the first model: Bank Select 87/0 and program 0 on channel 1.
    ASSERT_TRUE(WaitFor([&] { return synth->Received().size() >= 3; }));
    // B0 and C0 put all three messages on channel 1; the wait above covers an apply that arrives
    // after Start returns.
    EXPECT_EQ(Messages(*synth), (std::vector<std::string>{"B0 00 57", "B0 20 00", "C0 00"}));
    EXPECT_TRUE(shown_.empty());
    EXPECT_FALSE(IniExists());  // nothing to remember yet

    Stop();
    // The destroy step remembers the ports in use.
    IniFile ini(iniPath_);
    // Synth A, the port in use, is written for both directions, although the file did not exist
    // before.
    EXPECT_EQ(ini.ReadString("MidiDevices", "Input", "?"), "Synth A");
    EXPECT_EQ(ini.ReadString("MidiDevices", "Output", "?"), "Synth A");
}

TEST_F(WindowTest, RememberedPortsAreFoundByNameIgnoringCase) {
    struct Case {
        const char* input;
        const char* output;
        int in;
        int out;
    };
    // The ports are Synth A, synth b, Synth B and Other, at 0 to 3. "SYNTH b" matches 1 and 2
    // ignoring case and takes 1; "other" takes 3; "synth B" also takes 1, the first equal name.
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
        // Only the instrument on the output port receives the apply; every other one stays silent.
        ASSERT_TRUE(
            WaitFor([&] { return synths[static_cast<size_t>(c.out)]->Received().size() >= 3; }));
        for (size_t i = 0; i < synths.size(); ++i) {
            if (static_cast<int>(i) == c.out) continue;
            EXPECT_TRUE(synths[i]->Received().empty()) << i;
        }
        // A fresh service and presenter for the next case; the settings file is rewritten at the
        // same path.
        TearDown();
        SetUp();
    }
}

TEST_F(WindowTest, RememberedModelIsSelectedAndApplied) {
    auto synth = AddSynth("Synth A");
    // The models are written unsorted, and the remembered choice is in upper case as BETA.
    WriteIni(
        "[LastSelected]\r\nSynthBank=BETA\r\n[Synths]\r\nTotal=3\r\n"
        "[Synths0]\r\nName=Gamma\r\n[Synths1]\r\nName=alpha\r\n"
        "[Synths2]\r\nName=Beta\r\nChannel=3\r\nNotes=Bank A only\r\nFontSize=8\r\n");
    const std::string before = ReadIni();
    Start();
    // Sorted without regard to case: alpha, Beta, Gamma.
    ASSERT_EQ(Models()->count(), 3);
    EXPECT_EQ(Models()->itemText(0), "alpha");
    EXPECT_EQ(Models()->itemText(1), "Beta");
    EXPECT_EQ(Models()->itemText(2), "Gamma");
    EXPECT_EQ(Models()->currentText(), "Beta");
    EXPECT_EQ(Get<QLabel>("lSynthType")->text(), "Beta");
    EXPECT_EQ(Get<QLabel>("lSynthType")->font().pointSize(), 8);
    EXPECT_TRUE(Shows("lNotes"));
    EXPECT_EQ(Get<QLabel>("lNotes")->text(), "Bank A only");
    ASSERT_TRUE(WaitFor([&] { return synth->Received().size() >= 3; }));
    // Channel=3 shows as 2 in the low nibble of the status byte.
    EXPECT_EQ(Messages(*synth), (std::vector<std::string>{"B2 00 57", "B2 20 00", "C2 00"}));
    EXPECT_EQ(ReadIni(), before);  // start-up writes no model choice
}

TEST_F(WindowTest, RememberedOptionsTickTheBoxesAndFalseIsWrittenBack) {
    AddSynth("Synth A");
    // The value 00 reads as false, while 2 and x both leave their boxes ticked.
    WriteIni("[LastSelected]\r\nCheckSonar=00\r\nCheckNumber=2\r\nCheckCategory=x\r\n");
    Start();
    EXPECT_FALSE(Box("cbSonar")->isChecked());
    EXPECT_TRUE(Box("cbIncludeNumber")->isChecked());
    EXPECT_TRUE(Box("cbCat")->isChecked());
    const std::string text = ReadIni();
    // Only the box that changed wrote its value back.
    EXPECT_NE(text.find("CheckSonar=0\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CheckNumber=2\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CheckCategory=x\r\n"), std::string::npos) << text;
    // The old spelling 00 is gone: the value was rewritten as 0.
    EXPECT_EQ(text.find("CheckSonar=00"), std::string::npos) << text;

    // A click writes at once.
    QTest::mouseClick(Box("cbIncludeNumber"), Qt::LeftButton);
    // The default passed is true, so false can only come from the value the click wrote.
    EXPECT_FALSE(IniFile(iniPath_).ReadBool("LastSelected", "CheckNumber", true));
}

TEST_F(WindowTest, NoPortAtAllOpensTheWindowWithoutAnError) {
    Start();  // no ports at all
    // front() is streamed only when the expectation fails, so it is never read from an empty
    // vector.
    EXPECT_TRUE(shown_.empty()) << shown_.front().text;
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(Models()->currentText(), kDefaultName);  // filled, selected and applied
    EXPECT_EQ(Get<QLabel>("lSynthType")->text(), kDefaultName);
    Stop();
    EXPECT_TRUE(shown_.empty()) << shown_.front().text;
}

// --------------------------------------------------------------------------
// Harvest runs

// With no output port to send to, "Get Names" starts no run and says what
// to do (the MIDI layer's bounds error first).
TEST_F(WindowTest, GetNamesWithoutAnOutputPortSaysToChooseOne) {
    Start();  // no ports at all
    ClickRequest();
    QCoreApplication::processEvents();
    // One box: the MIDI layer's bounds error, then, on a new line, what the user should do.
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{
                                "TMidiOutput: Device index out of bounds! (0)\nNo MIDI output "
                                "port is chosen: choose one under \"Midi Output Devices:\" on "
                                "the \"Midi I/O\" page, then try again."});
    EXPECT_EQ(Button()->text(), "Get Names");  // no run started, no time-out to wait for
    EXPECT_TRUE(Shows("cbModel"));
}

// A model that asks again says, at the run's end, how many retries it needed.
TEST_F(WindowTest, RunEndSaysHowManyRetriesTheRunNeeded) {
    // Without retry keys the run shows no retry note; with Retries=2 and RetryWait=100 the run
    // gets past the dropped answer and says one retry was needed.
    const struct {
        std::string keys;
        std::string shown;  // "": no note
    } cases[] = {{"", ""},
                 {"Retries=2\r\nRetryWait=100\r\n", "Retries: 1 (1 patch asked again)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        auto synth = AddSynth("Synth A");
        // A dropped answer, which in the retry case costs exactly one retry.
        synth->SetAnswerFault(2, VirtualInstrument::AnswerFault::kDropped);
        WriteIni(OneModel("NumOfNames=3\r\n" + c.keys));
        Start();
        Harvest();
        auto* note = Get<QLabel>("lRetries");
        EXPECT_EQ(!note->isHidden(), !c.shown.empty());
        if (!c.shown.empty()) {
            EXPECT_EQ(note->text().toStdString(), c.shown);
            // Sonar is on by default: 3 names between the 9-line header and the 7-line trailer
            // make 19 lines.
            EXPECT_EQ(Lines().size(), 3u + 9u + 7u);  // the names between header and trailer
        }
        // Stop keeps the devices, so they are freed here and a new service is made; the next
        // case's Synth A is then the only port.
        Stop();
        FreeMidiDevices();
        instruments_.clear();
        service_ = std::make_shared<LoopbackService>();
    }
}

TEST_F(WindowTest, WholeBankGoesToTheClipboard) {
    for (bool sonar : {false, true}) {
        SCOPED_TRACE(sonar ? "Sonar" : "plain");
        auto synth = AddSynth("Synth A");
        WriteIni(
            OneModel(std::string("[LastSelected]\r\nCheckSonar=") + (sonar ? "1" : "0") + "\r\n"));
        Start();
        Harvest();

        std::vector<std::string> expected;
        // The Sonar header is 9 lines.
        if (sonar)
            expected = {";SC User Patch 1 to 128",
                        " ",
                        "; Created by Patchscribes",
                        std::string("; ") + kMakerWebAddress,
                        " ",
                        " ",
                        ".Patch Names",
                        " ",
                        "[SC User Patch 1 to 128]"};
        // Each line is the number, " - " and the 12-byte field; the Sonar form puts "p=" in front,
        // as in "5=5 - " followed by Field(5).
        for (int p = 0; p < 128; ++p)
            expected.push_back((sonar ? std::to_string(p) + "=" : "") + std::to_string(p) + " - " +
                               Field(p));
        if (sonar) {
            // The 7-line trailer. 11136 equals 87 × 128 + 0, the Bank Select MSB and LSB that the
            // apply sent.
            for (const char* line : {" ", ".Instrument Definitions", " ", "BankSelMethod=1", " ",
                                     "Patch[11136]=SC User Patch 1 to 128", " "})
                expected.push_back(line);
        }

        EXPECT_EQ(Lines(), expected);
        // The clipboard holds the same lines, each ended by CR LF.
        EXPECT_EQ(Clipboard(), CrLf(expected));
        EXPECT_TRUE(Shows("lFullClipboard"));
        EXPECT_TRUE(Shows("cbModel"));
        EXPECT_TRUE(Shows("lSynthBank"));
        EXPECT_FALSE(window_->Run().TimeOutRunning());
        const auto pcs = ProgramChanges(*synth);
        // One program change from the apply, 128 for the patches and one for the end number: 130
        // in all.
        ASSERT_EQ(pcs.size(), 1u + 129u);  // the apply's, then 0..127 and the end number
        // The end number 80 hex, that is 128, one past the last program.
        EXPECT_EQ(pcs.back(), "C0 80");
        // One request per patch, 128 in all.
        EXPECT_EQ(synth->RequestsSeen(), 128);
        EXPECT_TRUE(shown_.empty());
        // A clean window, service and presenter for the Sonar case.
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
    // An instrument that sends two blocks and puts the names in the second one.
    InstrumentModel twoBlocks = DefaultInstrument();
    twoBlocks.numSysexBlocks = 2;
    twoBlocks.nameSyxBlk = 2;
    InstrumentModel oneBlock = DefaultInstrument();  // with an unrelated SysEx before it
    std::vector<std::string> four;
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
        // Only this case makes the instrument send an unrelated SysEx, which must count as the
        // first of the two blocks.
        if (std::string(c.name) == "unrelated SysEx counts") synth->SetSendUnrelatedSysEx(true);
        // Sonar and numbers are off, so each line is the bare 12-byte field.
        WriteIni(OneModel(c.keys, "[LastSelected]\r\nCheckSonar=0\r\nCheckNumber=0\r\n"));
        Start();
        Harvest();
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_EQ(Clipboard(), CrLf(c.lines));
        EXPECT_TRUE(Shows("lFullClipboard"));
        EXPECT_TRUE(Shows("cbModel"));
        EXPECT_TRUE(shown_.empty());
        // An empty bank sends program 5, from StartPatch=5, and asks for no names.
        if (c.lines.empty()) {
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
    // The header and trailer for DefaultSynth, with nothing between them.
    std::vector<std::string> expected = SonarHeaderLines(DefaultSynth());
    for (const std::string& line : SonarTrailerLines(DefaultSynth())) expected.push_back(line);
    EXPECT_EQ(Clipboard(), CrLf(expected));
}

TEST_F(WindowTest, CancelEndsAfterTheCurrentPatch) {
    auto synth = AddSynth("Synth A");
    // 30 ms per answer, so the run is still going when Cancel is clicked.
    synth->SetLatency(std::chrono::milliseconds(30));
    WriteIni(OneModel("", "[LastSelected]\r\nCheckSonar=0\r\n"));
    Start();
    ClickRequest();
    // During a run the button cancels and the model choice is hidden.
    EXPECT_EQ(Button()->text(), "Cancel");
    EXPECT_FALSE(Shows("cbModel"));
    EXPECT_FALSE(Shows("lSynthBank"));
    // At least three names come in before the cancel.
    ASSERT_TRUE(WaitFor([&] { return Lines().size() >= 3; }));
    ClickRequest();  // "Cancel"
    ClickRequest();  // again: still only a cancel
    ASSERT_TRUE(WaitFor([&] { return Button()->text() == "Request"; }));
    QCoreApplication::processEvents();

    const auto lines = Lines();
    // Fewer than 128 names: the run ended early.
    ASSERT_LT(lines.size(), 128u);
    // Every line is in order with no gap, so the patch in progress was finished and kept.
    for (size_t p = 0; p < lines.size(); ++p)
        EXPECT_EQ(lines[p], std::to_string(p) + " - " + Field(static_cast<int>(p)));
    // A cancelled run still copies what it read.
    EXPECT_EQ(Clipboard(), CrLf(lines));
    EXPECT_TRUE(Shows("lFullClipboard"));
    EXPECT_EQ(ProgramChanges(*synth).back(), "C0 80");  // the end number
    // One request per line: nothing was asked after the patch in progress.
    EXPECT_EQ(synth->RequestsSeen(), static_cast<int>(lines.size()));
}

TEST_F(WindowTest, SilentInstrumentTimesOut) {
    auto synth = AddSynth("Synth A");
    // The instrument answers patches 0 and 1, then falls silent.
    synth->SetSilentFrom(2);
    WriteIni(OneModel("NumOfNames=8\r\n", "[LastSelected]\r\nCheckSonar=0\r\n"));
    Start();
    ClickRequest();
    ASSERT_TRUE(WaitFor([&] { return !shown_.empty(); }));
    // A notice, not an error, with the program's name as the caption.
    EXPECT_EQ(shown_[0].kind, TMessageKind::Notice);
    EXPECT_EQ(shown_[0].caption, "Patchscribe");
    EXPECT_EQ(shown_[0].text, "Time Out - no Midi received");
    QCoreApplication::processEvents();
    EXPECT_EQ(Button()->text(), "Request");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"0 - " + Field(0), "1 - " + Field(1)}));
    // A timed-out run leaves the clipboard as it was, unlike a cancelled one.
    EXPECT_EQ(Clipboard(), "clipboard before");
    EXPECT_FALSE(Shows("lFullClipboard"));
    EXPECT_TRUE(Shows("cbModel"));
    EXPECT_TRUE(Shows("lSynthBank"));
    EXPECT_FALSE(window_->Run().TimeOutRunning());
    EXPECT_EQ(shown_.size(), 1u);
}

TEST_F(WindowTest, OptionsChangedDuringARunApplyToTheLinesThatFollow) {
    auto synth = AddSynth("Synth A");
    // 40 ms per answer leaves time for both clicks while the run goes on.
    synth->SetLatency(std::chrono::milliseconds(40));
    WriteIni(OneModel("NumOfNames=12\r\n"));
    Start();
    ClickRequest();
    // Waits for the 9 header lines and two names before the clicks.
    ASSERT_TRUE(WaitFor([&] { return Lines().size() >= 9 + 2; }));
    // Both boxes are clicked off mid-run.
    QTest::mouseClick(Box("cbSonar"), Qt::LeftButton);
    QTest::mouseClick(Box("cbIncludeNumber"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Button()->text() == "Request"; }));
    QCoreApplication::processEvents();

    const auto lines = Lines();
    // Sonar was off when the run ended, so no trailer was added.
    ASSERT_EQ(lines.size(), 9u + 12u);  // the header, no trailer
    EXPECT_EQ(lines[0], std::string(";") + kDefaultName);
    // Each line follows the boxes as they stood when it was made: both on, then
    // (for a line made between the two clicks) Sonar off only, then both off.
    int stage = 0;
    for (int p = 0; p < 12; ++p) {
        const std::string& line = lines[static_cast<size_t>(9 + p)];
        const std::string forms[] = {std::to_string(p) + "=" + std::to_string(p) + " - " + Field(p),
                                     std::to_string(p) + " - " + Field(p), Field(p)};
        // Form 0 is Sonar with the number, 1 is the number only, 2 is the bare field; a line that
        // matches none fails.
        int form = 0;
        while (form < 3 && line != forms[form]) ++form;
        ASSERT_LT(form, 3) << line;
        // Forms may only move forward, since each click applies from the next line on.
        EXPECT_GE(form, stage) << "an older form after a newer one: " << line;
        stage = form;
    }
    // The last lines are in the bare form, so both clicks took effect before the run ended.
    const bool changed = stage == 2;
    EXPECT_TRUE(changed);
    EXPECT_EQ(lines.back(), Field(11));
    IniFile ini(iniPath_);
    // Both clicks were also written to the settings.
    EXPECT_FALSE(ini.ReadBool("LastSelected", "CheckSonar", true));
    EXPECT_FALSE(ini.ReadBool("LastSelected", "CheckNumber", true));
}

TEST_F(WindowTest, CategoriesAreShownOnlyForModelsThatHaveThem) {
    InstrumentModel m = DefaultInstrument();
    // The instrument puts the category at position 23, matching the model's CatPos=23.
    m.catPos = 23;
    // The patch categories 1, 0 and 2 index the [Kinds] list, giving Lead, Bass and Pad.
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
    // The category name and a dash come before the field, as in "0 - Lead-" for category 1.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"0 - Lead-" + Field(0), "1 - Bass-" + Field(1),
                                                 "2 - Pad-" + Field(2)}));
    // The category box off: plain lines.
    QTest::mouseClick(Box("cbCat"), Qt::LeftButton);
    Harvest();
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"0 - " + Field(0), "1 - " + Field(1), "2 - " + Field(2)}));
    // A model without categories hides the box and empties the list.
    Models()->setFocus();
    // B plain sorts after A cats, so Down selects it.
    QTest::keyClick(Models(), Qt::Key_Down);
    EXPECT_EQ(Models()->currentText(), "B plain");
    EXPECT_FALSE(Shows("cbCat"));
    EXPECT_TRUE(window_->ModelState().categoryNames.empty());
    // Back on A cats, the box and its three names return.
    QTest::keyClick(Models(), Qt::Key_Up);
    EXPECT_TRUE(Shows("cbCat"));
    EXPECT_EQ(window_->ModelState().categoryNames.size(), 3u);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(WindowTest, CategoryErrorCostsThePatchItsLine) {
    InstrumentModel m = DefaultInstrument();
    m.catPos = 23;
    // Category 5 for patch 1 lies outside the two-name list.
    m.categories = {0, 5, 1};
    AddSynth("Synth A", m);
    WriteIni(OneModel("NumOfNames=3\r\nCategory=Kinds\r\nCatPos=23\r\n",
                      "[LastSelected]\r\nCheckSonar=0\r\n[Kinds]\r\nTotal=2\r\nCat0=Bass\r\n"
                      "Cat1=Lead\r\n"));
    Start();
    Harvest();
    ASSERT_TRUE(WaitFor([&] { return !shown_.empty(); }));
    // The single error box names the index that failed.
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{"List index out of bounds (5)"});
    // Patch 1 loses its line, while patches 0 and 2 keep theirs.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"0 - Bass-" + Field(0), "2 - Lead-" + Field(2)}));
    // The run still ended normally and copied its lines.
    EXPECT_TRUE(Shows("lFullClipboard"));
}

TEST_F(WindowTest, OutputErrorOnTheMidiThreadEndsTheRunWithItsMessage) {
    auto synth = AddSynth("Synth A");
    // Slow answers, so the failure comes mid-run.
    synth->SetLatency(std::chrono::milliseconds(30));
    WriteIni(OneModel("", "[LastSelected]\r\nCheckSonar=0\r\n"));
    Start();
    ClickRequest();
    ASSERT_TRUE(WaitFor([&] { return Lines().size() >= 2; }));
    // The next short message sent out fails with kMidiSystemRefused.
    service_->FailNext("OutShortMsg", kMidiSystemRefused);
    ASSERT_TRUE(WaitFor([&] { return !shown_.empty(); }));
    QCoreApplication::processEvents();
    std::string refused;
    // The expected text is the MIDI layer's own text for that error.
    StandardMidiErrorText(kMidiSystemRefused, refused);
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{refused});  // no time-out notice
    EXPECT_EQ(shown_[0].kind, TMessageKind::Error);
    EXPECT_EQ(Button()->text(), "Request");
    EXPECT_TRUE(Shows("cbModel"));
    EXPECT_FALSE(Shows("lFullClipboard"));
    // The clipboard is left alone.
    EXPECT_EQ(Clipboard(), "clipboard before");
    EXPECT_FALSE(window_->Run().TimeOutRunning());
}

TEST_F(WindowTest, InputErrorOnTheMidiThreadIsShown) {
    AddSynth("Synth A");
    Start();
    // The next InAddBuffer call fails with kMidiSystemRefused, and a message is injected on port 0
    // so that the input is used.
    service_->FailNext("InAddBuffer", kMidiSystemRefused);
    service_->Inject(0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});  // ignored: no run
    ASSERT_TRUE(WaitFor([&] { return !shown_.empty(); }));
    std::string refused;
    StandardMidiErrorText(kMidiSystemRefused, refused);
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{refused});
    EXPECT_EQ(shown_[0].kind, TMessageKind::Error);
    // No run was going, so there are no lines.
    EXPECT_TRUE(Lines().empty());
}

// --------------------------------------------------------------------------
// Models

class ModelEventsTest : public WindowTest {
protected:
    // Starts every test on two models, Alpha on channel 1 and Beta on channel 2. It waits for
    // Alpha's start-up apply and then clears it, so each test sees only its own messages.
    void SetUp() override {
        WindowTest::SetUp();
        synth_ = AddSynth("Synth A");
        WriteIni(
            "[Synths]\r\nTotal=2\r\n[Synths0]\r\nName=Alpha\r\n"
            "[Synths1]\r\nName=Beta\r\nChannel=2\r\n");
        Start();
        ASSERT_TRUE(WaitFor([&] { return synth_->Received().size() >= 3; }));
        synth_->ClearReceived();
        // The settings as they stand after the start, so a test can show it wrote nothing.
        before_ = ReadIni();
    }
    // Waits until the posted close-up has run.
    void Settle() {
        QTest::qWait(50);
        QCoreApplication::processEvents();
    }
    void OpenList() {
        Models()->showPopup();
        ASSERT_TRUE(WaitFor([&] { return Models()->view()->isVisible(); }));
    }
    std::shared_ptr<VirtualInstrument> synth_;
    std::string before_;
};

TEST_F(ModelEventsTest, MouseChoiceAppliesTwiceAndRemembersOnce) {
    OpenList();
    // Qt ignores a release that follows the opening too closely.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QAbstractItemView* view = Models()->view();
    const QRect r = view->visualRect(view->model()->index(1, 0));
    // Clicks the centre of row 1, Beta.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    Settle();
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(Models()->currentText(), "Beta");
    // Beta, on channel 2 (B1, C1), is applied twice: once for the change and once when the list
    // closes.
    EXPECT_EQ(Messages(*synth_), (std::vector<std::string>{"B1 00 57", "B1 20 00", "C1 00",
                                                           "B1 00 57", "B1 20 00", "C1 00"}));
    EXPECT_EQ(IniFile(iniPath_).ReadString("LastSelected", "SynthBank", ""), "Beta");
    EXPECT_EQ(window_->LastSynthBank(), "Beta");
}

TEST_F(ModelEventsTest, KeyboardChangeInTheOpenListAppliesTwice) {
    OpenList();
    QTest::keyClick(Models()->view(), Qt::Key_Down);
    QTest::keyClick(Models()->view(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(Models()->currentText(), "Beta");
    EXPECT_EQ(Count(Messages(*synth_), "C1 00"), 2);
    EXPECT_EQ(IniFile(iniPath_).ReadString("LastSelected", "SynthBank", ""), "Beta");
}

TEST_F(ModelEventsTest, KeyboardChangeWhileClosedAppliesOnce) {
    Models()->setFocus();
    QTest::keyClick(Models(), Qt::Key_Down);
    Settle();
    EXPECT_EQ(Models()->currentText(), "Beta");
    EXPECT_EQ(Messages(*synth_), (std::vector<std::string>{"B1 00 57", "B1 20 00", "C1 00"}));
    EXPECT_EQ(IniFile(iniPath_).ReadString("LastSelected", "SynthBank", ""), "Beta");
}

TEST_F(ModelEventsTest, OpenAndCloseWithoutChangeAppliesOnceAndWritesNothing) {
    OpenList();
    QTest::keyClick(Models()->view(), Qt::Key_Escape);
    Settle();
    EXPECT_EQ(Models()->currentText(), "Alpha");
    EXPECT_EQ(Messages(*synth_), (std::vector<std::string>{"B0 00 57", "B0 20 00", "C0 00"}));
    // Escape closes the list without a change, so Alpha is applied once and nothing is written.
    EXPECT_EQ(ReadIni(), before_);
}

TEST_F(WindowTest, ChannelTenAndModeSysExGoOutInOrder) {
    auto synth = AddSynth("Synth A");
    WriteIni(OneModel("Channel=10\r\nRequestMode=F0 41 10 42 12 40 00 7F 00 41 F7\r\n"));
    Start();
    ASSERT_TRUE(WaitFor([&] { return synth->Received().size() >= 4; }));
    // The RequestMode SysEx goes out first, then bank and program on channel 10, which is 9 in the
    // low nibble.
    EXPECT_EQ(Messages(*synth), (std::vector<std::string>{"F0 41 10 42 12 40 00 7F 00 41 F7",
                                                          "B9 00 57", "B9 20 00", "C9 00"}));
    // channelIndex counts from 0, so channel 10 is 9.
    EXPECT_EQ(window_->ModelState().channelIndex, 9);
}

TEST_F(WindowTest, BadBankMsbStopsTheApplyAndTheWindowGoesOn) {
    auto synth = AddSynth("Synth A");
    WriteIni(
        "[Synths]\r\nTotal=2\r\n[Synths0]\r\nName=Bad\r\nBankMSB=8x7\r\n"
        "RequestMode=F0 7E 7F 06 01 F7\r\n[Synths1]\r\nName=Good\r\n");
    Start();
    // Bad sorts before Good, so Bad is the model applied at start.
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].kind, TMessageKind::Error);
    EXPECT_EQ(shown_[0].text, "'8x7' is not a valid integer value");
    ASSERT_TRUE(WaitFor([&] { return !synth->Received().empty(); }));
    // Only the RequestMode message went out before the error; no bank or program followed it.
    EXPECT_EQ(Messages(*synth), std::vector<std::string>{"F0 7E 7F 06 01 F7"});
    EXPECT_EQ(Get<QLabel>("lSynthType")->text(), "Bad");

    // The window stays usable: the next model applies.
    synth->ClearReceived();
    Models()->setFocus();
    // Down moves to Good, which is on channel 1.
    QTest::keyClick(Models(), Qt::Key_Down);
    ASSERT_TRUE(WaitFor([&] { return synth->Received().size() >= 3; }));
    EXPECT_EQ(Messages(*synth), (std::vector<std::string>{"B0 00 57", "B0 20 00", "C0 00"}));
    EXPECT_EQ(IniFile(iniPath_).ReadString("LastSelected", "SynthBank", ""), "Good");
}

// --------------------------------------------------------------------------
// Ports and shutdown

TEST_F(WindowTest, PortChangesDuringAndBetweenRuns) {
    InstrumentModel named = DefaultInstrument();
    // B's instrument answers with its own names.
    named.names = {"B one", "B two", "B three", "B four"};
    auto a = AddSynth("Synth A");
    auto b = AddSynth("Synth B", named);
    // 200 ms answers on A leave time to switch ports mid-run.
    a->SetLatency(std::chrono::milliseconds(200));
    WriteIni(OneModel("NumOfNames=4\r\n", "[LastSelected]\r\nCheckSonar=0\r\nCheckNumber=0\r\n"));
    Start();

    // During a run: the output changes at once, so the next request goes to B,
    // whose answer comes in on a port that is not open: the run times out.
    ClickRequest();
    // One name has been read from A.
    ASSERT_TRUE(WaitFor([&] { return Lines().size() == 1; }));
    ClickRow("lbMidiOut", 1);
    EXPECT_EQ(window_->OutDeviceIndex(), 1);
    ASSERT_TRUE(WaitFor([&] { return !shown_.empty(); }));
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Time Out - no Midi received"});
    EXPECT_EQ(b->RequestsSeen(), 1);
    // B received exactly one request and one program change, for program 2.
    EXPECT_EQ(ProgramChanges(*b), std::vector<std::string>{"C0 02"});

    // Between runs: the input follows; the next run reads B's names.
    ClickRow("lbMidiIn", 1);
    EXPECT_EQ(window_->InDeviceIndex(), 1);
    shown_.clear();
    Harvest();
    // B's names, padded to 12 bytes.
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

TEST_F(WindowTest, QuitDuringARunEndsPromptly) {
    auto synth = AddSynth("Synth A");
    // 100000 names with SleepTime 1 make a run that cannot end by itself.
    WriteIni(OneModel("NumOfNames=100000\r\nSleepTime=1\r\n"));
    Start();
    ClickRequest();
    ASSERT_TRUE(WaitFor([&] { return Lines().size() >= 9 + 20; }));

    std::atomic<bool> done{false};
    // Aborts the process if closing takes more than about 10 s, so a hang fails loudly instead of
    // blocking.
    std::thread watchdog([&] {
        for (int i = 0; i < 1000 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done.load()) {
            std::fprintf(stderr, "the window did not close within 10 s\n");
            std::abort();
        }
    });
    const auto t0 = std::chrono::steady_clock::now();
    window_.reset();
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    done = true;
    watchdog.join();
    std::printf("[ closing ] the window closed %lld ms after the quit, mid-run\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    const int requests = synth->RequestsSeen();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(synth->RequestsSeen(), requests);  // nothing is sent after the window is gone
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(IniFile(iniPath_).ReadString("MidiDevices", "Input", ""), "Synth A");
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
        // Invokes the toggle action on row 1, as assistive technology would.
        entry->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCoreApplication::processEvents();
        // The current row follows the action.
        EXPECT_EQ(lb->currentRow(), 1) << name;
    }
    // The window uses the ports chosen this way.
    EXPECT_EQ(window_->InDeviceIndex(), 1);
    EXPECT_EQ(window_->OutDeviceIndex(), 1);
    Harvest();
    EXPECT_EQ(Lines(), std::vector<std::string>{"B one       "});
    EXPECT_EQ(b->RequestsSeen(), 1);
    EXPECT_EQ(a->RequestsSeen(), 0);
    EXPECT_TRUE(shown_.empty());

    // A selection set by the program: the list shows row 0, but the output stays at 1.
    static_cast<TPortListBox*>(Get<QListWidget>("lbMidiOut"))->SetSelectedSilently(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window_->OutDeviceIndex(), 1);
}

// A started time-out lasts its whole interval: measured from just before the
// click that starts it to its notice, it never fires in less than 2000 ms.
TEST_F(WindowTest, TimeOutNeverFiresBeforeItsInterval) {
    // An instrument that never answers.
    AddSynth("Synth A")->SetSilentFrom(0);
    WriteIni(OneModel("NumOfNames=8\r\n", "[LastSelected]\r\nCheckSonar=0\r\n"));
    Start();
    // Three rounds, each with a fresh time-out.
    for (int round = 0; round < 3; ++round) {
        // Cleared, so shown_[0] is this round's notice.
        shown_.clear();
        // Taken before the click, so the measured span is never shorter than the time-out's own
        // interval.
        const auto before = std::chrono::steady_clock::now();
        ClickRequest();
        ASSERT_TRUE(WaitFor([&] { return !shown_.empty(); }));
        const std::chrono::steady_clock::time_point fired = shown_[0].at;  // the notice opened
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(fired - before).count();
        std::printf("[ time-out ] fired %lld ms after its start\n", ms);
        EXPECT_GE(ms, 2000);
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Time Out - no Midi received"});
    }
}

}  // namespace
