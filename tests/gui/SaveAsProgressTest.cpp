// SPDX-License-Identifier: GPL-3.0-or-later
// The window's Save As and its run progress, driven through the real window
// on the in-process instrument: the file dialog is answered the way a user
// answers it, the files written are held to the export formats.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QMessageBox>
#include <iostream>

#include "app/Controls.h"
#include "app/Main.h"
#include "tests/files/SmallDisk.h"
#include "export/Export.h"
#include "instrument/VirtualInstrument.h"
#include "tests/gui/WindowFixture.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackService.h"
#include "tests/gui/TestApplication.h"
#include "tests/export/WithoutRunTimes.h"

namespace {

using namespace window_test;

// What a user does in the open file dialog.
struct DialogAnswer {
    QString filter;  // the file type chosen from the list (empty: keep)
    QString file;    // the file name typed (empty: cancel)
};

// What the dialog showed when it opened and after each file type chosen.
struct DialogSeen {
    QString filter;
    QString folder;
    QString file;
    std::vector<QString> foldersAfterFilter;
};

class SaveAsProgressTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        config_ = dir_.filePath("config");
        synth_ = AddSynth("Synth A");
    }

    void Start(const std::string& keys) {
        WriteIni("[Synths]\r\nTotal=1\r\n[Synths0]\r\nSleepTime=0\r\n" + keys +
                 "[LastSelected]\r\nCheckSonar=0\r\n");
        WindowFixture::Start();
    }

    QPushButton* Request() { return Button(); }
    QPushButton* SaveAs() { return Get<QPushButton>("btnSaveAs"); }
    QString BarText() { return Get<QProgressBar>("pbRun")->text(); }
    QString PatchText() { return Get<QLabel>("lRunPatch")->text(); }

    // Opens Save As (by button or Ctrl+S) and answers its dialog.
    DialogSeen SaveAsWith(const DialogAnswer& answer, bool byKey = false) {
        DialogSeen seen;
        bool answered = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || answered) return;
            answered = true;
            seen.filter = dialog->selectedNameFilter();
            seen.folder = dialog->directory().absolutePath();
            seen.file = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            // Each file type as a user picks it from the dialog's list.
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            const QStringList picks =
                answer.filter.isEmpty() ? QStringList{} : QStringList{"MusE (*.idf)", answer.filter};
            for (const QString& pick : picks) {
                const int i = types ? types->findText(pick) : -1;
                EXPECT_GE(i, 0) << pick.toStdString();
                if (i < 0) continue;
                types->setCurrentIndex(i);
                emit types->activated(i);
                emit types->textActivated(pick);
                seen.foldersAfterFilter.push_back(dialog->directory().absolutePath());
            }
            if (answer.file.isEmpty()) {
                dialog->reject();
            } else {
                // Typed into the name box (selectFile leaves a box that has focus alone).
                auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                EXPECT_NE(name, nullptr);
                if (name) name->setText(answer.file);
                static_cast<QDialog*>(dialog)->accept();  // as the Save button does
            }
        });
        poll.start();
        if (byKey) {
            // A shortcut of the window acts while the window is the active one.
            window_->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
            QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
        }
        else {
            QTest::mouseClick(SaveAs(), Qt::LeftButton);
        }
        EXPECT_TRUE(answered);
        return seen;
    }

    TExportInput DemoInput(int patches) {
        TExportInput in;
        in.model = window_->ModelState().current;
        for (int p = 0; p < patches; ++p) in.records.push_back({p, Field(p), std::nullopt});
        return in;
    }

    QString config_;  // the user's configuration folder
    std::shared_ptr<VirtualInstrument> synth_;
};

TEST_F(SaveAsProgressTest, SaveAsWritesTheChosenFormatFromTheProgramsFolderAndRemembersIt) {
    for (const char* folder : {"ardour6/patchfiles", "ardour8/patchfiles", "MusE/MusE/instruments"})
        ASSERT_TRUE(QDir().mkpath(config_ + "/" + folder));
    const QString out = dir_.filePath("banks");
    ASSERT_TRUE(QDir().mkpath(out));
    Start("NumOfNames=4\r\n");
    EXPECT_FALSE(SaveAs()->isEnabled());  // nothing harvested yet
    Harvest();
    ASSERT_TRUE(SaveAs()->isEnabled());

    // First time: .midnam in the newest Ardour's patchfiles; MusE's type
    // moves to MusE's instruments folder.
    DialogSeen seen = SaveAsWith({"Reaper (*.reabank)", out + "/bank.reabank"});
    EXPECT_EQ(seen.filter, "Ardour, Qtractor (*.midnam)");
    EXPECT_EQ(seen.folder, config_ + "/ardour8/patchfiles");
    EXPECT_EQ(seen.file, "SC User Patch 1 to 128.midnam");
    ASSERT_EQ(seen.foldersAfterFilter.size(), 2u);
    EXPECT_EQ(seen.foldersAfterFilter[0], config_ + "/MusE/MusE/instruments");
    EXPECT_EQ(ReadFile((out + "/bank.reabank").toStdString()),
              ExportNames(TExportFormat::Reabank, DemoInput(4)).bytes);
    const std::string ini = ReadFile(iniPath_);
    EXPECT_NE(ini.find("SaveFolder=" + out.toStdString() + "\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SaveFormat=reabank\r\n"), std::string::npos) << ini;

    // Next time (Ctrl+S): the format and folder used last.
    seen = SaveAsWith({"Ardour, Qtractor (*.midnam)", out + "/bank.midnam"}, true);
    EXPECT_EQ(seen.filter, "Reaper (*.reabank)");
    EXPECT_EQ(seen.folder, out);
    EXPECT_EQ(WithoutRunTimes(ReadFile((out + "/bank.midnam").toStdString())),
              ExportNames(TExportFormat::Midnam, DemoInput(4)).bytes);

    // Cancelled: nothing written, nothing remembered anew.
    SaveAsWith({"MusE (*.idf)", ""});
    EXPECT_FALSE(QFileInfo::exists(out + "/SC User Patch 1 to 128.idf"));
    EXPECT_NE(ReadFile(iniPath_).find("SaveFormat=midnam\r\n"), std::string::npos);
    EXPECT_TRUE(shown_.empty());
}

// Banks of one synth; the third has the first one's Bank Select.
const char* const kBanks =
    "[Synths]\r\nTotal=3\r\n"
    "[Synths0]\r\nName=JV User\r\nDevice=Roland JV-1080\r\nBankMSB=80\r\nBankLSB=0\r\n"
    "SleepTime=0\r\nNumOfNames=3\r\n"
    "[Synths1]\r\nName=JV Preset\r\nDevice=Roland JV-1080\r\nBankMSB=81\r\nBankLSB=0\r\n"
    "SleepTime=0\r\nNumOfNames=3\r\n"
    "[Synths2]\r\nName=JV User Edit\r\nDevice=Roland JV-1080\r\nBankMSB=80\r\nBankLSB=0\r\n"
    "SleepTime=0\r\nNumOfNames=2\r\n"
    "[LastSelected]\r\nCheckSonar=0\r\nSynthBank=JV User\r\n";

// The text of the PatchBank element with this Bank Select MSB.
std::string BankElement(const std::string& midnam, int msb) {
    const size_t select = midnam.find("Control=\"0\" Value=\"" + std::to_string(msb) + "\"");
    if (select == std::string::npos) return "";
    const size_t begin = midnam.rfind("      <PatchBank", select);
    const std::string end = "</PatchBank>\n";
    return midnam.substr(begin, midnam.find(end, select) + end.size() - begin);
}

TEST_F(SaveAsProgressTest, SaveAsAddsTheListAsABankAndReplacesTheBankWithTheSameBankSelect) {
    std::ofstream(iniPath_, std::ios::binary) << kBanks;
    SetPortService(service_);
    window_ = std::make_unique<TfPatchscribe>(iniPath_);
    window_->show();
    QCoreApplication::processEvents();
    const auto choose = [&](const QString& model) {
        auto* list = Get<TModelComboBox>("cbModel");
        list->setCurrentIndex(list->findText(model));
        emit list->userChanged();
        emit list->closedUp();
        QCoreApplication::processEvents();
    };
    const QString file = dir_.filePath("jv.midnam");
    const std::string path = file.toStdString();

    Harvest();  // JV User, bank 80
    SaveAsWith({"Ardour, Qtractor (*.midnam)", file});
    choose("JV Preset");
    Harvest();  // bank 81, added
    SaveAsWith({"", file});
    const std::string two = ReadFile(path);
    const std::string preset = BankElement(two, 81);
    EXPECT_NE(BankElement(two, 80).find("<PatchBank Name=\"JV User\">"), std::string::npos) << two;
    EXPECT_NE(preset.find("<PatchBank Name=\"JV Preset\">"), std::string::npos) << two;
    EXPECT_NE(two.find("<Model>Roland JV-1080</Model>"), std::string::npos) << two;

    // Bank 80 again: replaced in its place, the other bank kept byte for byte.
    choose("JV User Edit");
    Harvest();
    SaveAsWith({"", file});
    const std::string replaced = ReadFile(path);
    EXPECT_EQ(BankElement(replaced, 81), preset);
    const std::string user = BankElement(replaced, 80);
    EXPECT_NE(user.find("<PatchBank Name=\"JV User Edit\">"), std::string::npos) << replaced;
    EXPECT_EQ(user.find("ProgramChange=\"2\""), std::string::npos) << user;  // two patches now
    EXPECT_LT(replaced.find("JV User Edit"), replaced.find("JV Preset"));
    EXPECT_EQ(replaced.find("\"JV User\""), std::string::npos);
    EXPECT_TRUE(shown_.empty()) << shown_.front();
}

TEST_F(SaveAsProgressTest, AFileThatPatchscribeDidNotWriteIsRefusedAndKept) {
    Start("NumOfNames=2\r\n");
    Harvest();
    const QString file = dir_.filePath("theirs.midnam");
    const std::string theirs =
        "<?xml version=\"1.0\"?>\n<MIDINameDocument><Author>Someone</Author></MIDINameDocument>\n";
    std::ofstream(file.toStdString(), std::ios::binary) << theirs;
    SaveAsWith({"Ardour, Qtractor (*.midnam)", file});
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].find(file.toStdString() + " was not written by Patchscribe"),
              std::string::npos)
        << shown_[0];
    EXPECT_EQ(ReadFile(file.toStdString()), theirs);
}

TEST_F(SaveAsProgressTest, TheInstalledDawsFolderIsProposedAndMadeOnlyWhenSavedThere) {
    // Ardour 7 and Rosegarden installed, never started: no folders of theirs yet.
    const QString bin = dir_.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    for (const char* program : {"ardour7-lua", "rosegarden"}) {
        QFile exe(bin + "/" + program);
        ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
        exe.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8());
    const QString data = dir_.filePath("data");
    qputenv("XDG_DATA_HOME", data.toUtf8());
    Start("NumOfNames=2\r\n");
    Harvest();

    // Not saved there: the folders made for the dialog go again.
    DialogSeen seen = SaveAsWith({"Rosegarden (*.rgd)", ""});
    EXPECT_EQ(seen.folder, config_ + "/ardour7/patchfiles");
    ASSERT_EQ(seen.foldersAfterFilter.size(), 2u);
    EXPECT_EQ(seen.foldersAfterFilter[1], data + "/rosegarden/library");
    EXPECT_FALSE(QFileInfo::exists(config_ + "/ardour7"));
    EXPECT_FALSE(QFileInfo::exists(data + "/rosegarden"));

    // Saved there: the folder stays, with the file.
    seen = SaveAsWith({"", "bank.midnam"});
    EXPECT_TRUE(QFileInfo::exists(config_ + "/ardour7/patchfiles/bank.midnam"));
    qputenv("PATH", path);
    qunsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(shown_.empty()) << shown_.front();
}

TEST_F(SaveAsProgressTest, AFormatThatCannotHoldTheRunSaysWhyInTheErrorBox) {
    Start("NumOfNames=2\r\nStartPatch=127\r\n");
    Harvest();
    const QString file = dir_.filePath("far.idf");
    SaveAsWith({"MusE (*.idf)", file});
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].find("Patch 128 has no Program Change number"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(SaveAsProgressTest, ProgressCountsThePatchesAndGoesAtEveryEnd) {
    enum class End { Finish, Cancel, TimeOut };
    for (End end : {End::Finish, End::Cancel, End::TimeOut}) {
        SCOPED_TRACE(static_cast<int>(end));
        synth_->SetSilentFrom(3);  // the fourth request waits for us
        Start("NumOfNames=8\r\nStartNum=1\r\n");
        EXPECT_FALSE(Shows("RunProgress"));
        QTest::mouseClick(Request(), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return BarText() == "4 / 8"; })) << BarText().toStdString();
        EXPECT_EQ(PatchText(), "Asking for patch 4");  // as the list numbers it
        EXPECT_TRUE(Shows("RunProgress"));
        EXPECT_FALSE(Shows("cbModel"));
        EXPECT_FALSE(SaveAs()->isEnabled());

        if (end == End::TimeOut) {
            ASSERT_TRUE(WaitFor([&] { return !shown_.empty(); }));
            EXPECT_EQ(shown_.front(), "Time Out - no Midi received");
        } else {
            if (end == End::Cancel) QTest::mouseClick(Request(), Qt::LeftButton);
            synth_->SetSilentFrom(-1);
            service_->Inject(0, synth_->ReplyFor(3).front());
            if (end == End::Finish) {
                ASSERT_TRUE(WaitFor([&] { return BarText() == "8 / 8"; }));
                EXPECT_EQ(PatchText(), "Asking for patch 8");
            }
        }
        ASSERT_TRUE(WaitFor([&] { return Request()->text() == "Request"; }));
        ASSERT_TRUE(WaitFor([&] { return Shows("cbModel"); }));
        EXPECT_FALSE(Shows("RunProgress"));
        EXPECT_TRUE(Shows("lSynthBank"));
        // Save As after a run that finished or was cancelled with names in it.
        EXPECT_EQ(SaveAs()->isEnabled(), end != End::TimeOut);
        TearDown();
        SetUp();
    }
}

TEST_F(SaveAsProgressTest, AFinishedListIsSeenFromItsTop) {
    Start("NumOfNames=128\r\n");
    Harvest();
    auto* list = Get<QPlainTextEdit>("NameList");
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);  // the list is longer than the box
    EXPECT_EQ(list->textCursor().selectedText().size(), list->toPlainText().size());
}

// Save As writes as the command line's --output does: onto a full disk
// the old file stays whole, a FIFO, a device node or a link to one is
// never replaced, and the error box names the file and the reason.
TEST_F(SaveAsProgressTest, SaveAsOntoAwkwardTargetsNeverReplacesThemAndSaysWhy) {
    Start("NumOfNames=2\r\n");
    Harvest();
    const std::string d = dir_.path().toStdString();
    SmallDisk disk(d + "/disk");
    const std::string onFullDisk = disk.Folder() + "/bank.midnam";
    std::string oldBank;
    if (disk.Mounted()) {
        // A file saved before; the disk fills up afterwards.
        SaveAsWith({"", QString::fromStdString(onFullDisk)});
        oldBank = ReadFile(onFullDisk);
        disk.Fill();
    }
    const std::string fifo = d + "/names.midnam";
    const std::string device = d + "/full.midnam";
    const std::string toDevice = d + "/to-full.midnam";
    const std::string null = d + "/null.midnam";
    const std::string toNull = d + "/to-null.midnam";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    ASSERT_EQ(::symlink(device.c_str(), toDevice.c_str()), 0);
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(::symlink(null.c_str(), toNull.c_str()), 0);
    struct Case {
        std::string file;
        std::string reason;  // empty: written without error
    };
    std::vector<Case> cases = {
        {fifo, "no reader"},
        {device, "it is a device (1:7), which is never written"},
        {toDevice, "it is a device (1:7), which is never written"},
        {toNull, ""},
    };
    if (disk.Mounted()) cases.push_back({onFullDisk, "No space left on device"});
    // The dialog asks before it replaces an existing file: the user says yes.
    QTimer confirm;
    confirm.setInterval(10);
    QObject::connect(&confirm, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
    });
    confirm.start();
    for (const Case& c : cases) {
        ClearShown();
        SaveAsWith({"", QString::fromStdString(c.file)});
        if (c.reason.empty()) {
            EXPECT_TRUE(shown_.empty()) << c.file << ": " << (shown_.empty() ? "" : shown_[0]);
            continue;
        }
        ASSERT_EQ(shown_.size(), 1u) << c.file;
        EXPECT_NE(shown_[0].find("Unable to write to " + c.file + ": " + c.reason),
                  std::string::npos)
            << shown_[0];
    }
    struct stat st {};
    EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(::lstat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode));
    EXPECT_TRUE(::lstat(null.c_str(), &st) == 0 && S_ISCHR(st.st_mode));
    EXPECT_TRUE(::lstat(toDevice.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_TRUE(::lstat(toNull.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    if (disk.Mounted()) {
        EXPECT_FALSE(oldBank.empty());
        EXPECT_EQ(ReadFile(onFullDisk), oldBank);
    } else {
        std::cout << "[ SKIPPED  ] full disk: cannot mount a file system of the test's own\n";
    }
}

}  // namespace
