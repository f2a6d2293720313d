// SPDX-License-Identifier: GPL-3.0-or-later
// Dumps in the window: a dump run with the in-process instrument, and a dump
// file opened by the button (its dialog answered as a user answers it), by
// Ctrl+O and by dropping it on the window, shown as a finished run shows
// its names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Main.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackService.h"
#include "tests/dump/DumpBuilder.h"
#include "tests/gui/TestApplication.h"
#include "tests/gui/WindowFixture.h"

namespace {

using namespace window_test;

// Drives the main window through three ways of getting patch names from a dump: a live run against
// the in-process DX7 instrument, and a dump file written to the test's temporary folder, then
// opened by the Open button, by Ctrl+O or by a drop on the window. One helper checks every path
// against what a finished run leaves: the numbered list, the full-clipboard label, an enabled Save
// As and the first name on the clipboard. kBankModel is a one-model ini whose only bank model is
// also the LastSelected one, so Request starts a 32-name run numbered from StartNum=1.
const char* const kBankModel =
    "[Synths]\r\nTotal=1\r\n[Synths0]\r\nName=DX7 bank\r\nRequestBytes=F0 43 20 09 F7\r\n"
    "BankMSB=0\r\nBankLSB=0\r\nNumOfNames=32\r\nStartNum=1\r\nNamesPerBlock=32\r\n"
    "NameStride=128\r\nDataStart=6\r\nDataSize=4096\r\nNameStartPos=118\r\nNameSize=10\r\n"
    "ReplyPrefix=F0 43 00 09 20 00\r\n"
    "[LastSelected]\r\nCheckSonar=0\r\nSynthBank=DX7 bank\r\n";

// Formats a name through dumptest::NameField at width 10, the NameSize of kBankModel, so an
// expected line can be compared with a list line as plain text.
std::string Field(const std::string& name) { return dumptest::NameField(name, 10); }

class DumpWindowTest : public WindowFixture {
protected:
    // The ini is written and the DX7 instrument added before WindowFixture::Start, so the window
    // starts with this model list and this synth present.
    void Start(const std::string& ini) {
        WriteIni(ini);
        AddSynth("DX7", dumptest::Dx7Instrument());
        WindowFixture::Start();
    }
    // The whole NameList text, lines split by \n; the checks in ExpectShownAsAFinishedRun rely on
    // that separator.
    std::string List() { return Get<QPlainTextEdit>("NameList")->toPlainText().toStdString(); }
    // The ofstream is a temporary, so the file is written and closed at the end of the statement,
    // before the returned path is handed to the window.
    std::string WriteDump(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Answers the open dialog with path once it shows.
    void AnswerOpenDialog(const std::string& path) {
        // Parented to the window so it goes with the window if no dialog ever shows; it has to be
        // running before the click, because a modal dialog runs its own event loop, and only a
        // timer already started gets serviced inside it.
        auto* poll = new QTimer(window_.get());
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, path] {
            // Ticks every 10 ms; each tick does nothing until a QFileDialog is the active modal
            // widget.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            poll->stop();
            // If no field by that name is found, the dialog is accepted with whatever it already
            // holds.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (name) name->setText(QString::fromStdString(path));
            static_cast<QDialog*>(dialog)->accept();
            // deleteLater, not delete: the timer is still inside its own timeout handler here.
            poll->deleteLater();
        });
        poll->start();
    }
    // rfind(x, 0) == 0 is a prefix test: the list must begin with first and a newline, last must
    // follow some newline, and the clipboard must begin with first.
    void ExpectShownAsAFinishedRun(const std::string& first, const std::string& last) {
        const std::string list = List();
        EXPECT_EQ(list.rfind(first + "\n", 0), 0u) << list;
        EXPECT_NE(list.find("\n" + last), std::string::npos) << list;
        EXPECT_FALSE(Get<QLabel>("lFullClipboard")->isHidden());
        EXPECT_TRUE(Get<QPushButton>("btnSaveAs")->isEnabled());
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString().substr(0, first.size()),
                  first);
    }

};

TEST_F(DumpWindowTest, ADumpRunWithTheInstrument) {
    Start(kBankModel);
    auto* request = Get<QPushButton>("btnSendSysEx");
    QTest::mouseClick(request, Qt::LeftButton);
    // The button text going back to Request marks the run's end; up to 30 s is allowed for all 32
    // names.
    ASSERT_TRUE(QTest::qWaitFor([&] { return request->text() == "Request"; }, 30000));
    ExpectShownAsAFinishedRun("1 - " + Field(DemoPatchNames()[0]),
                              "32 - " + Field(DemoPatchNames()[31]));
    EXPECT_TRUE(shown_.empty()) << shown_.front();
}

TEST_F(DumpWindowTest, OpenByButtonAndByCtrlO) {
    Start("[LastSelected]\r\nCheckSonar=0\r\n");  // the default model: a per-patch one
    // Only two names are given; the list's last line, INIT VOICE, shows what the remaining voices
    // of the bank hold.
    const std::string bank = WriteDump("bank.syx", dumptest::Dx7Bank({"BRASS   1", "STRINGS 1"}));
    AnswerOpenDialog(bank);
    QTest::mouseClick(Get<QPushButton>("btnOpenDump"), Qt::LeftButton);
    // The trailing space comes from padding the 9-character name to the 10-character field.
    ExpectShownAsAFinishedRun("1 - BRASS   1 ", "32 - INIT VOICE");
    EXPECT_TRUE(shown_.empty());

    const std::string voice = WriteDump("voice.syx", dumptest::Dx7Voice("TUB BELLS"));
    // Armed before the key press for the same reason as before the button click.
    AnswerOpenDialog(voice);
    // A shortcut of the window acts while the window is the active one.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    // A single-voice dump replaces the whole list with one line.
    EXPECT_EQ(List(), "1 - TUB BELLS ");
}

TEST_F(DumpWindowTest, DroppingAFileOnTheWindowOpensIt) {
    Start("[LastSelected]\r\nCheckSonar=0\r\n");
    // A bank of one name whose check byte is wrong, as the message checked below shows.
    const std::string bank = WriteDump("bad.syx", dumptest::Dx7Bank({"E.PIANO 1"}, 0, false));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(bank))});
    // The enter event has to be accepted, or a widget is not offered the drop; the test checks
    // that first.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    ExpectShownAsAFinishedRun("1 - E.PIANO 1 ", "32 - INIT VOICE");
    // The wrong check byte is said; the names are shown all the same.
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].find("check byte"), std::string::npos) << shown_[0];

    // A file that holds no dump: said with the reason, the list left alone.
    const std::string text = WriteDump("notes.txt", {'h', 'i'});
    // The same QMimeData is reused with the text file's URL for a second enter and drop.
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(text))});
    QDragEnterEvent enterAgain(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                               Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enterAgain);
    QDropEvent again(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &again);
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_NE(shown_[1].find("no known dump in it"), std::string::npos) << shown_[1];
    // The earlier bank still leads the list, so a failed open leaves it untouched.
    EXPECT_EQ(List().rfind("1 - E.PIANO 1 ", 0), 0u);
}

}  // namespace
