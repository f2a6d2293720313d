// SPDX-License-Identifier: GPL-3.0-or-later
// The window's "Recipe" page driven like a musician drives it, with the
// virtual instrument behind loopback ports: Identify, Send, a selection in
// the reply, Save as model…, and how the page and a run keep out of each
// other's way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Main.h"
#include "app/ReplyHexView.h"
#include "instrument/VirtualInstrument.h"
#include "tests/gui/WindowFixture.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackService.h"
#include "tests/dump/DumpBuilder.h"
#include "tests/gui/TestApplication.h"

namespace {

using namespace window_test;

// A hand-written settings file: the default model with no pause, one that
// names the virtual instrument's Identity, comments and a category table.
const char* const kSettings =
    "; my synths\r\n"
    "[Synths]\r\n"
    "Total=2\r\n"
    "\r\n"
    "[Synths0]\r\n"
    "SleepTime=0\r\n"
    "[Synths1]\r\n"
    "Name=Workshop Synth\r\n"
    "SleepTime=0\r\n"
    "Identity=7D 50 53 01 00\r\n"
    "[LastSelected]\r\n"
    "SynthBank=SC User Patch 1 to 128\r\n"
    "[Kinds]\r\n"
    "Total=1\r\n"
    "Cat0=Piano\r\n";

// Each test starts from kSettings with one virtual instrument named "Synth A" on loopback ports; a
// test may swap service_ and synth_ before Start, and the window picks up whatever is set at that
// moment.
class RecipePageTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // Written before Start, because the window reads its settings when it opens.
        WriteIni(kSettings);
        synth_ = AddSynth("Synth A");
    }

    // The window opens on the "Recipe" page.
    void Start() {
        WindowFixture::Start();
        // The window opens on another page; the events are processed after the switch so the
        // Recipe page's widgets are shown before any click or cursor geometry is used.
        Get<QTabWidget>("pcMain")->setCurrentWidget(Get<QWidget>("tsRecipe"));
        QCoreApplication::processEvents();
    }

    int Value(const char* spinBox) { return Get<QSpinBox>(spinBox)->value(); }
    std::string Text(const char* label) { return Get<QLabel>(label)->text().toStdString(); }


    // Sends the request for program and waits until the reply is shown.
    void Send(int program) {
        Get<QSpinBox>("sbProgram")->setValue(program);
        QTest::mouseClick(Get<QPushButton>("btnSend"), Qt::LeftButton);
        // An ASSERT inside this helper ends only the helper, not the calling test. The progress
        // bar hides when the wait is over, and the reply text may fill in after that, so both are
        // waited for.
        ASSERT_TRUE(WaitFor([&] { return Get<QProgressBar>("pbWait")->isHidden(); }));
        ASSERT_TRUE(
            WaitFor([&] { return !Get<QPlainTextEdit>("hexReply")->toPlainText().isEmpty(); }));
    }

    // Selects bytes [first, last] of block 1 the way a mouse does: a click
    // on the first, a Shift+click on the last.
    void SelectBytes(size_t first, size_t last, bool ascii) {
        auto* view = Get<TReplyHexView>("hexReply");
        // The screen point one pixel to the right of the centre of the cursor at a text position.
        auto at = [&](int position) {
            QTextCursor c(view->document());
            c.setPosition(position);
            return view->cursorRect(c).center() + QPoint(1, 0);
        };
        const int from = view->PositionOf(1, first, ascii);
        // For hex bytes +1 lands between the two digits of the last byte, and for ASCII it lands
        // just after its character. For example, bytes 13 to 16 in hex: a click just before byte
        // 13, then a Shift+click between byte 16's digits, and the page expects start 13 and size
        // 4.
        const int to = view->PositionOf(1, last, ascii) + 1;  // inside the last byte, or after it
        ASSERT_GE(from, 0);
        // Two pixels to the left, so the first click lands before the first byte's first
        // character, not inside it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(from) - QPoint(2, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(to));
    }

    // Answers the next modal dialog with answer (run once it is open).
    void AnswerNextDialog(std::function<void(QWidget*)> answer) {
        // A modal dialog runs its own event loop and the click that opens it does not return until
        // it closes, so the answer must be armed beforehand. This timer, parented to the window,
        // keeps firing inside that loop until a modal widget is active.
        auto* poll = new QTimer(window_.get());
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr) return;
            // Stopped and released before answer runs, so a dialog that the answer itself opens is
            // left to a newly armed poll.
            poll->stop();
            poll->deleteLater();
            answer(dialog);
        });
        poll->start();
    }
    // Arms the answer, then clicks Save. The name dialog gets name; with replace set, a second
    // answer is armed before accept, because the replace box opens as a result of accepting.
    void SaveAs(const QString& name, std::optional<QMessageBox::StandardButton> replace = {}) {
        AnswerNextDialog([this, name, replace](QWidget* dialog) {
            auto* ask = qobject_cast<QInputDialog*>(dialog);
            ASSERT_NE(ask, nullptr);
            EXPECT_EQ(ask->objectName(), "ModelNameDialog");
            ask->setTextValue(name);
            if (replace)
                AnswerNextDialog([replace](QWidget* box) {
                    auto* question = qobject_cast<QMessageBox*>(box);
                    ASSERT_NE(question, nullptr);
                    EXPECT_EQ(question->objectName(), "ReplaceModelBox");
                    question->button(*replace)->click();
                });
            ask->accept();
        });
        QTest::mouseClick(Get<QPushButton>("btnSaveModel"), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // Runs the command-line program with args, allows it 60 s, expects exit code 0 and returns its
    // stdout.
    std::string Cli(const std::vector<QString>& args) {
        QProcess cli;
        QStringList list;
        for (const QString& a : args) list << a;
        cli.start(PATCHSCRIBE_BIN_DIR "/patchscribe-cli", list);
        EXPECT_TRUE(cli.waitForFinished(60000));
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        return cli.readAllStandardOutput().toStdString();
    }

    // The instrument behind the "Synth A" ports, or the instrument that a test put in its place.
    std::shared_ptr<VirtualInstrument> synth_;
};

TEST_F(RecipePageTest, IsTheThirdPageAndStartsFromTheAppliedModel) {
    Start();
    auto* pages = Get<QTabWidget>("pcMain");
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->tabText(2), "Recipe");
    EXPECT_EQ(Get<QLineEdit>("edRequest")->text().toStdString(), kDefaultRequest);
    // The applied model's name field: block 1, bytes 11 to 22.
    EXPECT_EQ(Value("sbNameStart"), 11);
    EXPECT_EQ(Value("sbNameSize"), 12);
    EXPECT_EQ(Value("sbNameBlock"), 1);
}

TEST_F(RecipePageTest, IdentifyShowsTheInstrumentAndSelectsItsModel) {
    Start();
    // The virtual instrument's identity, manufacturer 7D, family 50 53 and member 01 00, matches
    // the Identity of [Synths1] in kSettings, so that model is the only one offered.
    QTest::mouseClick(Get<QPushButton>("btnIdentify"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Text("lIdentity").find("Family") != std::string::npos; }));

    const std::string identity = Text("lIdentity");
    for (const char* part :
         {"(7D)", "Family 50 53", "member 01 00", "version 00 01 00 00", "device ID 10"})
        EXPECT_NE(identity.find(part), std::string::npos) << part << " in " << identity;
    auto* models = Get<QComboBox>("cbIdentityModels");
    ASSERT_EQ(models->count(), 1);
    EXPECT_EQ(models->itemText(0), "Workshop Synth");

    QTest::mouseClick(Get<QPushButton>("btnUseModel"), Qt::LeftButton);
    EXPECT_EQ(window_->ModelListText(), "Workshop Synth");
    EXPECT_EQ(window_->ModelState().current.Name, "Workshop Synth");
    // Using the model also stores it as SynthBank in the settings file.
    EXPECT_NE(ReadIni().find("SynthBank=Workshop Synth"), std::string::npos);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(RecipePageTest, SendShowsTheReplyWithTheNameFieldHighlighted) {
    Start();
    // Cleared so that only what Send causes is counted below.
    synth_->ClearReceived();
    Send(5);

    // The Program Change on the model's channel, then the request.
    const auto received = synth_->Received();
    ASSERT_EQ(received.size(), 2u);
    // C0 is a Program Change on MIDI channel 1, and 5 is the program.
    EXPECT_EQ(received[0], (std::vector<uint8_t>{0xC0, 5}));
    EXPECT_EQ(received[1], Bytes(kDefaultRequest));

    const std::string dump = Get<QPlainTextEdit>("hexReply")->toPlainText().toStdString();
    EXPECT_NE(dump.find("Block 1 of 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Roland check byte"), std::string::npos) << dump;
    EXPECT_NE(dump.find(", right"), std::string::npos) << dump;
    EXPECT_NE(dump.find(Field(5).substr(0, 5)), std::string::npos) << dump;

    // Bytes 11 to 22 carry the highlight of the name field, in both columns.
    auto* view = Get<TReplyHexView>("hexReply");
    // True when an extra selection starts at position with the highlight's yellow background.
    auto highlighted = [&](int position) {
        for (const QTextEdit::ExtraSelection& s : view->extraSelections())
            if (s.cursor.selectionStart() == position &&
                s.format.background().color() == QColor(255, 230, 0))
                return true;
        return false;
    };
    for (size_t k = 0; k < 30; ++k) {
        // Start 11 and size 12 cover bytes 11 to 22, so the highlight stops before 23.
        const bool name = k >= 11 && k < 23;
        EXPECT_EQ(highlighted(view->PositionOf(1, k, false)), name) << "hex of byte " << k;
        EXPECT_EQ(highlighted(view->PositionOf(1, k, true)), name) << "ASCII of byte " << k;
    }
    EXPECT_EQ(Text("lPreview"), "5=5 - " + Field(5));
    EXPECT_EQ(Value("sbBlocks"), 1);
    // The run's handler never saw the reply.
    EXPECT_TRUE(Get<QPlainTextEdit>("NameList")->toPlainText().isEmpty());
    EXPECT_TRUE(shown_.empty());
}

TEST_F(RecipePageTest, MouseSelectionSetsStartSizeAndPreview) {
    Start();
    Send(2);
    struct Case {
        const char* what;
        size_t first, last;
        bool ascii;
    };
    // The third case ends on a different line of the dump from where it starts, so the selection
    // has to wrap.
    for (const Case& c : {Case{"hex digits", 13, 16, false}, Case{"ASCII column", 12, 20, true},
                          Case{"across a line end", 11, 17, false}}) {
        SCOPED_TRACE(c.what);
        SelectBytes(c.first, c.last, c.ascii);
        EXPECT_EQ(Value("sbNameStart"), static_cast<int>(c.first));
        EXPECT_EQ(Value("sbNameSize"), static_cast<int>(c.last - c.first + 1));
        EXPECT_EQ(Value("sbNameBlock"), 1);
        // The name field starts at byte 11, so the preview shows the part of it that is selected.
        // For bytes 12 to 20 that is 9 characters starting at offset 1.
        const std::string name = Field(2).substr(c.first - 11, c.last - c.first + 1);
        EXPECT_EQ(Text("lPreview"), "2=2 - " + name);
    }
}

TEST_F(RecipePageTest, SaveAsModelWritesASectionTheCliReadsBack) {
    Start();
    Get<QLineEdit>("edRequest")->setText(kDefaultRequest);
    Send(3);
    SelectBytes(12, 19, true);
    // Bytes 12 to 19 give NameStartPos 12 and NameSize 8.
    SaveAs("Bench Synth");

    // Every other byte of the file stays; the section comes at the end.
    std::string expected = kSettings;
    // 7 is the length of "Total=2".
    expected.replace(expected.find("Total=2"), 7, "Total=3");
    // The section holds only these keys, yet the CLI below also reports NameSyxBlk, NumSysexBlocks
    // and RequestBytes.
    expected += "[Synths2]\r\nName=Bench Synth\r\nNameStartPos=12\r\nNameSize=8\r\nSleepTime=0\r\n";
    EXPECT_EQ(ReadIni(), expected);
    const std::string shown =
        Cli({"model", "Bench Synth", "--ini", QString::fromStdString(iniPath_)});
    for (const char* line : {"Name=Bench Synth\n", "NameStartPos=12\n", "NameSize=8\n",
                             "NameSyxBlk=1\n", "NumSysexBlocks=1\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << " in " << shown;
    EXPECT_NE(shown.find(std::string("RequestBytes=") + kDefaultRequest + "\n"), std::string::npos);

    // The model list has it at once, sorted, and it applies when chosen.
    auto* list = Get<QComboBox>("cbModel");
    // The two models of kSettings and the new one; "Bench Synth" sorts first.
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0), "Bench Synth");
    EXPECT_TRUE(shown_.empty()) << shown_.front();

    // The same name again: the user is asked; No writes nothing, Yes replaces.
    const std::string before = ReadIni();
    // Names are compared ignoring case, so the user is asked; No leaves the file unchanged, byte
    // for byte.
    SaveAs("bench synth", QMessageBox::No);
    EXPECT_EQ(ReadIni(), before);
    // A new selection, bytes 11 to 22, so the replacement has start 11 and size 12.
    SelectBytes(11, 22, true);
    SaveAs("BENCH SYNTH", QMessageBox::Yes);  // keeps the spelling the list knows
    const std::string replaced =
        Cli({"model", "Bench Synth", "--ini", QString::fromStdString(iniPath_)});
    EXPECT_NE(replaced.find("NameStartPos=11\n"), std::string::npos) << replaced;
    EXPECT_NE(replaced.find("NameSize=12\n"), std::string::npos) << replaced;
    // Replacing changes the section in place, so the count stays at 3.
    EXPECT_NE(ReadIni().find("Total=3\r\n"), std::string::npos);
    EXPECT_EQ(list->count(), 3);

    // Chosen in the model list, it is applied with the values saved last.
    list->setFocus();
    // Home chooses item 0, "Bench Synth", the way a user would, so the choice is applied.
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(window_->ModelState().current.Name, "Bench Synth");
    EXPECT_EQ(window_->ModelState().current.NameStartPos, 11);
    EXPECT_EQ(window_->ModelState().current.NameSize, 12);
}

TEST_F(RecipePageTest, InvalidHexIsShownAndNotSent) {
    Start();
    synth_->ClearReceived();
    auto* request = Get<QLineEdit>("edRequest");
    // A non-hex digit, an odd number of digits, a separator that is not allowed, and nothing at
    // all.
    for (const char* text : {"F0 41 1G F7", "F0 41 1", "F0;41 F7", ""}) {
        SCOPED_TRACE(text);
        request->setText(text);
        EXPECT_TRUE(request->property("invalid").toBool());
        EXPECT_FALSE(Get<QPushButton>("btnSend")->isEnabled());
        QTest::keyClick(request, Qt::Key_Return);
        // Gives any request that was sent a chance to reach the instrument before the check.
        QTest::qWait(50);
        EXPECT_TRUE(synth_->Received().empty());
    }
    request->setText(kDefaultRequest);
    EXPECT_FALSE(request->property("invalid").toBool());
    EXPECT_TRUE(Get<QPushButton>("btnSend")->isEnabled());
}

TEST_F(RecipePageTest, PageAndRunKeepOutOfEachOthersWay) {
    // A short delay on each answer keeps the run going long enough to see it in progress.
    synth_->SetLatency(std::chrono::milliseconds(5));
    Start();
    auto* page = Get<QWidget>("tsRecipe");
    auto* run = Get<QPushButton>("btnSendSysEx");
    EXPECT_TRUE(page->isEnabled());

    // During a run the page rests.
    QTest::mouseClick(run, Qt::LeftButton);
    // The button reads Cancel while a run is going and goes back to Request when it ends.
    ASSERT_TRUE(WaitFor([&] { return run->text() == "Cancel"; }));
    EXPECT_FALSE(page->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return run->text() == "Request"; }));
    EXPECT_TRUE(page->isEnabled());

    // While the page waits for a reply, a run does not start.
    synth_->SetSilentFrom(0);
    const int requests = synth_->RequestsSeen();
    QTest::mouseClick(Get<QPushButton>("btnSend"), Qt::LeftButton);
    EXPECT_FALSE(run->isEnabled());
    // Calls the handler directly, so that the handler itself, and not only the disabled button,
    // refuses to start a run.
    window_->btnSendSysExClick();  // as a press that got through would
    EXPECT_EQ(run->text(), "Request");
    ASSERT_TRUE(WaitFor([&] { return run->isEnabled(); }));
    EXPECT_NE(Text("lStatus").find("No reply"), std::string::npos) << Text("lStatus");
    QTest::qWait(100);
    EXPECT_EQ(synth_->RequestsSeen(), requests + 1);  // the page's request only
    EXPECT_TRUE(shown_.empty());
}

TEST_F(RecipePageTest, ABankDumpIsProposedWithItsStrideAndSavedWithItsKeys) {
    // A DX7 that answers its bank request with the 32-voice bank.
    service_ = std::make_shared<LoopbackService>();
    synth_ = std::make_shared<VirtualInstrument>(dumptest::Dx7Instrument());
    service_->AddDevicePair("Synth A", synth_);
    Start();
    Get<QLineEdit>("edRequest")->setText("F0 43 20 09 F7");
    Send(-1);
    // 32 names 128 bytes apart make the 4096 bytes of data saved below. The first name sits at
    // byte 118 of the data, 10 bytes long.
    EXPECT_NE(Text("lProposal").find("A bank dump: 32 names every 128 bytes, the first at 118 of "
                                     "the data (which begin at byte 6), 10 bytes each"),
              std::string::npos)
        << Text("lProposal");
    const std::string first = dumptest::NameField(DemoPatchNames()[0], 10);
    EXPECT_NE(Text("lPreview").find(first), std::string::npos) << Text("lPreview");

    SaveAs("DX7 Bank");
    const std::string shown = Cli({"model", "DX7 Bank", "--ini", QString::fromStdString(iniPath_)});
    for (const char* line : {"NamesPerBlock=32\n", "NameStride=128\n", "DataStart=6\n",
                             "DataSize=4096\n", "NameStartPos=118\n", "NameSize=10\n",
                             "NumOfNames=32\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << " in " << shown;
}

}  // namespace
