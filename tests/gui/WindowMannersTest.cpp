// SPDX-License-Identifier: GPL-3.0-or-later
// What a Linux user expects of the window beyond its pages: a model's
// FontSize never resizes it, the model list drops down 20 rows, Ctrl+Q and
// the menu, port lists that say why they are empty.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/Controls.h"
#include "app/Main.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackService.h"
#include "tests/gui/TestApplication.h"
#include "tests/gui/WindowFixture.h"

namespace {

using namespace window_test;

// Starts the window several times in one test, each time on settings written just before and on a
// new loopback service, so a port pair added for an earlier start is not listed again.
class WindowManners : public WindowFixture {
protected:
    // The window on settings, with one port pair or none.
    void Start(const std::string& settings, bool withPorts = true) {
        // The settings are written before the window exists, because the window reads them as it
        // starts.
        WriteIni(settings);
        service_ = std::make_shared<LoopbackService>();
        // A default-constructed model, not DefaultInstrument(); with withPorts false both port
        // lists start empty.
        if (withPorts) AddSynth("Synth", InstrumentModel{});
        // Qualified because this Start, which takes arguments, hides the fixture's Start that
        // takes none.
        WindowFixture::Start();
    }
};

// One model with a name and a FontSize, in LF lines: ModelWith("Model", "12") gives
// "[Synths]\nTotal=1\n[Synths0]\nName=Model\nFontSize=12\n".
std::string ModelWith(const std::string& name, const std::string& fontSize) {
    return "[Synths]\nTotal=1\n[Synths0]\nName=" + name + "\nFontSize=" + fontSize + "\n";
}

TEST_F(WindowManners, FontSizeNeverResizesTheWindow) {
    Start(ModelWith("Model", "12"));
    // The size with a short name at 12 points is the yardstick that every later start must match
    // exactly.
    const QSize usual = window_->size();
    Stop();

    // 300 of a wide letter, far wider than the window could show.
    const std::string longName(300, 'W');
    // FontSize from 1 to 72 is shown as given; 0, negative values and anything above 72 show at 12
    // points, with 73 and 3000 on the upper side.
    const struct {
        const char* fontSize;
        int shownPoints;
    } cases[] = {{"3000", 12}, {"73", 12}, {"0", 12}, {"-4", 12}, {"1", 1}, {"8", 8}, {"72", 72}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fontSize);
        Start(ModelWith(longName, c.fontSize));
        auto* title = Get<QLabel>("lSynthType");
        EXPECT_EQ(title->font().pointSize(), c.shownPoints);
        EXPECT_EQ(title->text().toStdString(), longName);  // elided only when drawn
        EXPECT_EQ(window_->size(), usual);
        // The minimum size hint also stays within the usual size, so the layout never asks for
        // more room than it has.
        EXPECT_LE(window_->minimumSizeHint().width(), usual.width());
        EXPECT_LE(window_->minimumSizeHint().height(), usual.height());
        // The streamed shown_.front() is only evaluated when the expectation fails, that is when
        // shown_ holds at least one text.
        EXPECT_TRUE(shown_.empty()) << shown_.front();
        Stop();
    }
}

TEST_F(WindowManners, ModelListDropsDownTwentyRows) {
    // 50 models are more than 20 rows, so the list must scroll; 5 fit, and all five show.
    for (const int models : {50, 5}) {
        SCOPED_TRACE(models);
        std::string settings = "[Synths]\nTotal=" + std::to_string(models) + "\n";
        for (int i = 0; i < models; ++i) {
            char name[32];
            // Two-digit numbers give the distinct names Model 00 to Model 49.
            std::snprintf(name, sizeof name, "Model %02d", i);
            settings += "[Synths" + std::to_string(i) + "]\nName=" + name + "\n";
        }
        Start(settings);
        auto* list = Get<QComboBox>("cbModel");
        list->showPopup();
        // Lets the popup lay out its rows before they are measured.
        QCoreApplication::processEvents();
        QAbstractItemView* view = list->view();
        ASSERT_TRUE(view->isVisible());
        // Counts only rows that lie wholly inside the viewport; a row cut off at the bottom edge
        // is not counted.
        int whole = 0;
        for (int row = 0; row < list->count(); ++row) {
            const QRect r = view->visualRect(view->model()->index(row, 0));
            if (!r.isEmpty() && r.top() >= 0 && r.bottom() <= view->viewport()->rect().bottom())
                ++whole;
        }
        // min(50, 20) is 20 and min(5, 20) is 5.
        EXPECT_EQ(whole, std::min(models, 20));
        list->hidePopup();
        Stop();
    }
}

TEST_F(WindowManners, CtrlQAndTheMenuQuit) {
    Start(ModelWith("Model", "12"));
    // The menu in the tab bar's corner and the window's context menu hold
    // About and Quit.
    auto* button = Get<QToolButton>("btnMenu");
    ASSERT_NE(button->menu(), nullptr);
    QStringList names;
    for (QAction* a : button->menu()->actions()) names << a->objectName();
    // The order is checked too: About first, then Quit.
    EXPECT_EQ(names, (QStringList{"actAbout", "actQuit"}));
    EXPECT_EQ(window_->contextMenuPolicy(), Qt::ActionsContextMenu);
    // Both menus use the same QAction objects, so the context menu offers exactly the entries of
    // the corner menu.
    EXPECT_EQ(window_->actions(), button->menu()->actions());

    // The shortcut reaches only an active window, so the window is activated and the test waits
    // for it before the key click.
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_Q, Qt::ControlModifier);
    // This only hides the window; TearDown's Stop destroys it.
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(WindowManners, EmptyPortListsSayWhy) {
    // No port at all is a normal state: no error at start or at exit, and
    // the remembered port names stay for the next start.
    const std::string remembered = "[MidiDevices]\nInput=Synth\nOutput=Synth\n";
    // No port pairs at all, but port names remembered from an earlier session.
    Start(ModelWith("Model", "12") + remembered, false);
    EXPECT_TRUE(shown_.empty()) << shown_.front();
    const struct {
        const char* list;
        const char* text;
    } lists[] = {{"lbMidiIn", "No MIDI input ports"}, {"lbMidiOut", "No MIDI output ports"}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.list);
        auto* box = Get<TPortListBox>(l.list);
        EXPECT_EQ(box->count(), 0);
        // The empty text must begin with the message, and it may go on past it.
        EXPECT_EQ(box->EmptyText().left(static_cast<int>(std::strlen(l.text))), l.text);
        // The text is really drawn.
        box->resize(300, 120);
        // The list is first given room so the text fits. It is then grabbed once with the text and
        // once without; if the two images were equal, the text was never painted.
        const QImage with = box->grab().toImage();
        const QString text = box->EmptyText();
        box->SetEmptyText(QString());
        EXPECT_NE(box->grab().toImage(), with);
        // The text is restored, so the list is left as the window set it.
        box->SetEmptyText(text);
    }
    Stop();
    EXPECT_TRUE(shown_.empty()) << shown_.front();
    // After Stop, the remembered section must still be in the file word for word, even though no
    // port was used.
    std::ifstream in(iniPath_, std::ios::binary);
    const std::string after(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(after.find(remembered), std::string::npos) << after;

    // With a port, the lists are not empty and carry no empty text.
    Start(ModelWith("Model", "12"));
    EXPECT_TRUE(Get<TPortListBox>("lbMidiIn")->EmptyText().isEmpty());
    EXPECT_TRUE(shown_.empty()) << shown_.front();
}

// A long model name is cut short wherever it is shown: on every page, in the
// model list and in the Recipe page's list of models for an identified
// instrument.  The window keeps its size, and its buttons stay in reach.
TEST_F(WindowManners, LongModelNamesNeverWidenTheWindow) {
    // The model gets an Identity key, so that btnIdentify below lists this model in
    // cbIdentityModels.
    const std::string identity = "Identity=7D 50 53 01 00\n";
    Start(ModelWith("Model", "12") + identity);
    // The yardstick size, taken with a short name and otherwise the same settings.
    const QSize usual = window_->size();
    Stop();
    // A long name and a far longer one; neither may widen the window.
    for (const size_t length : {300u, 3000u}) {
        SCOPED_TRACE(length);
        Start(ModelWith(std::string(length, 'W'), "12") + identity);
        auto* pages = Get<QTabWidget>("pcMain");
        // Each page is made current and checked on its own, so a layout that grows only while its
        // page shows is caught.
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            QCoreApplication::processEvents();
            EXPECT_EQ(window_->size(), usual) << page;
            EXPECT_LE(window_->minimumSizeHint().width(), usual.width()) << page;
        }
        EXPECT_LE(Get<QComboBox>("cbModel")->width(), usual.width());
        auto* saveAs = Get<QPushButton>("btnSaveAs");
        // The right edge of Save As, mapped into window coordinates, must lie within the usual
        // width, so the button is not pushed out of the window.
        EXPECT_LE(saveAs->mapTo(window_.get(), QPoint(saveAs->width(), 0)).x(), usual.width());

        pages->setCurrentWidget(Get<QWidget>("tsRecipe"));
        QTest::mouseClick(Get<QPushButton>("btnIdentify"), Qt::LeftButton);
        auto* models = Get<QComboBox>("cbIdentityModels");
        // Allows up to 60 s for the identify step to show the list.
        ASSERT_TRUE(QTest::qWaitFor([&] { return models->isVisible(); }, 60000));
        QCoreApplication::processEvents();
        // The item holds the whole name, the same text as in the main model list; only drawing
        // shortens it.
        EXPECT_EQ(models->itemText(0), Get<QComboBox>("cbModel")->itemText(0));
        EXPECT_GE(models->itemText(0).size(), 300);
        EXPECT_EQ(window_->size(), usual);
        EXPECT_LE(window_->minimumSizeHint().width(), usual.width());
        auto* use = Get<QPushButton>("btnUseModel");
        EXPECT_LE(use->mapTo(window_.get(), QPoint(use->width(), 0)).x(), usual.width());
        EXPECT_TRUE(shown_.empty()) << shown_.front();
        Stop();
    }
}

// The per-user settings file over an installed one cannot be read: the
// window says so, offers the installed file's models, and writes nothing.
TEST_F(WindowManners, BrokenUserSettingsStillOfferTheInstalledModels) {
    // The window is given a settings path in an installed-style folder, while the per-user file is
    // looked for under XDG_CONFIG_HOME, in patchscribe/patchscribe.INI.
    const QString installedFolder = dir_.filePath("usr/share/patchscribe");
    ASSERT_TRUE(QDir().mkpath(installedFolder));
    iniPath_ = (installedFolder + "/patchscribe.INI").toStdString();
    const QString config = dir_.filePath("config");
    ASSERT_TRUE(QDir().mkpath(config + "/patchscribe"));
    const std::string user = (config + "/patchscribe/patchscribe.INI").toStdString();
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    // Unsets the variable whenever the test returns, also through a failed ASSERT.
    struct Unset {
        ~Unset() { qunsetenv("XDG_CONFIG_HOME"); }
    } unset;
    // Two models, with Beta remembered and Sonar off, so the checks below can tell this file was
    // read.
    const std::string installed =
        "[Synths]\nTotal=2\n[Synths0]\nName=Alpha\n[Synths1]\nName=Beta\n"
        "[LastSelected]\nSynthBank=Beta\nCheckSonar=0\n";

    // Three things at the user path that exist but cannot be read as a settings file: a folder, a
    // symbolic link to itself and a named pipe.
    const struct {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        {"a folder", [&] { return mkdir(user.c_str(), 0700) == 0; }},
        {"a link loop", [&] { return symlink(user.c_str(), user.c_str()) == 0; }},
        {"a FIFO", [&] { return mkfifo(user.c_str(), 0600) == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        // Drops the boxes of the previous case.
        ClearShown();
        Start(installed);
        // Exactly one box at start: the read failure.
        ASSERT_EQ(shown_.size(), 1u);
        // rfind at position 0 checks that the text starts with the message and the full user path.
        EXPECT_EQ(shown_[0].rfind("Unable to read " + user, 0), 0u) << shown_[0];
        EXPECT_NE(shown_[0].find("will not be remembered"), std::string::npos) << shown_[0];
        auto* list = Get<QComboBox>("cbModel");
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->itemText(0), "Alpha");
        // Beta is the installed file's remembered model, read in spite of the broken user file.
        EXPECT_EQ(window_->ModelListText(), "Beta");
        EXPECT_FALSE(Get<QCheckBox>("cbSonar")->isChecked());

        // Choices are taken in the window, and not written anywhere.
        Get<QCheckBox>("cbSonar")->setChecked(true);
        list->setCurrentIndex(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(window_->ModelListText(), "Alpha");
        Stop();
        EXPECT_EQ(shown_.size(), 1u) << shown_.back();
        std::ifstream in(iniPath_, std::ios::binary);
        // The installed file is unchanged byte for byte: neither the ticked box nor the new model
        // choice went into it.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), installed);
        // On POSIX, std::remove also deletes an empty folder, and it deletes a link rather than
        // its target, so each case leaves the path free for the next.
        ASSERT_EQ(std::remove(user.c_str()), 0);
    }
}

}  // namespace
