// SPDX-License-Identifier: GPL-3.0-or-later
// The program's message boxes.  The default presenter opens a modal box over
// the main window; tests replace it to record the texts instead.
#pragma once

#include <QString>
#include <functional>

class QWidget;

enum class TMessageKind { Error, Notice };
using TMessagePresenter =
    std::function<void(TMessageKind kind, const QString& caption, const QString& text)>;

// Replaces how every message box of the program is shown (null restores the
// modal boxes).  Process-wide; set it before creating the window.
void SetMessagePresenter(TMessagePresenter presenter);
// The window the modal boxes open over (null: none).
void SetMessageParent(QWidget* parent);
// Shows a box through the current presenter ("Patchscribe" caption).  Once
// SIGINT or SIGTERM has arrived, the text goes to stderr instead.
void PresentMessage(TMessageKind kind, const QString& text);
