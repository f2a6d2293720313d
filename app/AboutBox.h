// SPDX-License-Identifier: GPL-3.0-or-later
// The window's small menu (a button in the tab bar's corner, and the
// window's context menu): About and Quit; Ctrl+Q quits.  The About box names
// the version, the settings file(s) in use and the MIDI system in use.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "catalogue/IniFile.h"

class QTabWidget;
class QWidget;

// The MIDI system the ports come from, in words.
QString MidiSystemInUse();

// What an empty port list says about why it is empty.  input: the input list.
QString NoPortsText(bool input);

// The About box's text.
QString AboutText(const std::vector<IniFile::FileInUse>& files, const QString& midiSystem);

// Adds the menu to `window` (the corner of `tabs` and the context menu) and
// the Ctrl+Q shortcut, which closes the window.  filesInUse is asked each
// time the box opens.
void AddWindowMenu(QWidget* window, QTabWidget* tabs,
                   std::function<std::vector<IniFile::FileInUse>()> filesInUse);
