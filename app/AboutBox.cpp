// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AboutBox.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

#include "midi/PortService.h"

namespace {
// The path's bytes are read in the local 8-bit encoding, and the size is passed so the whole
// string is taken.
QString FromPath(const std::string& path) {
    return QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
}
}  // namespace

// Maps the port service's system name to words. Any name other than "loopback", "alsa" or "jack"
// gets the sentence that neither ALSA nor JACK is available.
QString MidiSystemInUse() {
    const std::string system = CurrentPortService().SystemName();
    if (system == "loopback") return QObject::tr("in-process instruments (no MIDI system)");
    if (system == "alsa") return QObject::tr("ALSA sequencer");
    if (system == "jack") return QObject::tr("JACK");
    return QObject::tr("none: the ALSA sequencer cannot be opened and no JACK server is running");
}

// Under "none" the text explains that there is no system at all. Otherwise it names the system and
// asks for an instrument and a restart. For example, input under "alsa" gives "No MIDI input ports
// in the MIDI system (ALSA sequencer). Connect or start an instrument, …".
QString NoPortsText(bool input) {
    const QString what = input ? QObject::tr("No MIDI input ports") : QObject::tr("No MIDI output ports");
    if (CurrentPortService().SystemName() == "none")
        return what + QObject::tr(": no MIDI system (the ALSA sequencer cannot be opened and "
                                  "no JACK server is running).");
    return what + QObject::tr(" in the MIDI system (%1). Connect or start an instrument, then "
                              "start Patchscribe again.")
                      .arg(MidiSystemInUse());
}

QString AboutText(const std::vector<IniFile::FileInUse>& files, const QString& midiSystem) {
    QString text = QObject::tr("Patchscribe %1\nReads the names of the patches stored in a MIDI "
                               "synthesizer.\n\n")
                       .arg(QStringLiteral(PATCHSCRIBE_VERSION));
    // The plural heading is used only when more than one file is listed.
    text += files.size() > 1 ? QObject::tr("Settings files:") : QObject::tr("Settings file:");
    for (const IniFile::FileInUse& f : files) {
        QString note;
        // With two files, an installed one that is missing and a per-user one that exists, the
        // lines end in " (installed) (missing: built-in defaults)" and " (your choices, read
        // first)". "(installed)" is added only when there is another file to tell it apart from.
        if (f.perUser)
            note = f.exists ? QObject::tr(" (your choices, read first)")
                            : QObject::tr(" (your choices, not written yet)");
        else if (files.size() > 1)
            note = QObject::tr(" (installed)");
        if (!f.exists && !f.perUser) note += QObject::tr(" (missing: built-in defaults)");
        text += QStringLiteral("\n  ") + FromPath(f.path) + note;
    }
    text += QObject::tr("\n\nMIDI system: %1").arg(midiSystem);
    return text;
}

// Both actions are children of the window and are shared by its context menu and the corner
// button's menu, so each path triggers the same action.
void AddWindowMenu(QWidget* window, QTabWidget* tabs,
                   std::function<std::vector<IniFile::FileInUse>()> filesInUse) {
    auto* about = new QAction(QObject::tr("&About Patchscribe"), window);
    about->setObjectName("actAbout");
    auto* quit = new QAction(QObject::tr("&Quit"), window);
    quit->setObjectName("actQuit");
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // With a window context, Ctrl+Q works while any widget of the window has the focus.
    quit->setShortcutContext(Qt::WindowShortcut);
    // filesInUse is called each time the box opens, so a per-user file written since start-up
    // shows as existing. The box lives on the stack and is modal through exec().
    QObject::connect(about, &QAction::triggered, window, [window, filesInUse] {
        QMessageBox box(QMessageBox::Information, QObject::tr("About Patchscribe"),
                        AboutText(filesInUse(), MidiSystemInUse()), QMessageBox::Ok, window);
        box.setObjectName("aboutBox");
        box.exec();
    });
    // Quit closes the window; the message loop then ends and the window's destroy step runs.
    QObject::connect(quit, &QAction::triggered, window, &QWidget::close);

    window->addAction(about);
    window->addAction(quit);
    window->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* menuButton = new QToolButton(tabs);
    menuButton->setObjectName("btnMenu");
    menuButton->setText(QObject::tr("Menu"));
    // InstantPopup opens the menu on the press itself; the button has no action of its own.
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(menuButton);
    menu->addAction(about);
    menu->addAction(quit);
    menuButton->setMenu(menu);
    tabs->setCornerWidget(menuButton, Qt::TopRightCorner);
}
