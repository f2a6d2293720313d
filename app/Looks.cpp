// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Looks.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

void SetLook(QWidget* w, bool bold, int points) {
    QFont f = w->font();
    f.setBold(bold);
    // Zero or negative points keep the widget's current size, so only the boldness changes.
    if (points > 0) f.setPointSize(points);
    w->setFont(f);
}

void SetColours(QWidget* w, const QColor& text, const QColor& background) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, text);
    // ButtonText is set as well, so check boxes and buttons take the text colour as labels do.
    p.setColor(QPalette::ButtonText, text);
    if (background.isValid()) {
        p.setColor(QPalette::Window, background);
        // A child widget paints its Window colour only with auto fill on; an invalid background
        // leaves both untouched.
        w->setAutoFillBackground(true);
    }
    w->setPalette(p);
}

void KeepPlaceWhenHidden(QWidget* w) {
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}
