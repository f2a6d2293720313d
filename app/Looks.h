// SPDX-License-Identifier: GPL-3.0-or-later
// The few looks the window's pages give their controls: bold and point
// size, text and background colours, a place kept while hidden.
#pragma once

class QColor;
class QWidget;

// Bold or not; points > 0 sets the point size too.
void SetLook(QWidget* w, bool bold, int points = 0);
// The text colour; a valid background fills the control's background.
void SetColours(QWidget* w, const QColor& text, const QColor& background);
// The layout keeps the control's place while it is hidden.
void KeepPlaceWhenHidden(QWidget* w);
