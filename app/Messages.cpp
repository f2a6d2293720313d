// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Messages.h"

#include <QMessageBox>
#include <QPointer>
#include <cstdio>

#include "app/QuitSignals.h"

namespace {
const char* const kTitle = "Patchscribe";

// Function-local statics are made on first use and are shared across the process.
TMessagePresenter& Presenter() {
    static TMessagePresenter presenter;
    return presenter;
}

QPointer<QWidget>& Parent() {
    // A QPointer turns null once its widget is destroyed, so a later box opens with no parent
    // rather than over a deleted window.
    static QPointer<QWidget> parent;
    return parent;
}
}  // namespace

void SetMessagePresenter(TMessagePresenter presenter) {
    Presenter() = std::move(presenter);
}

void SetMessageParent(QWidget* parent) {
    Parent() = parent;
}

void PresentMessage(TMessageKind kind, const QString& text) {
    if (QuitRequested()) {  // ending on a signal: no box may hold it up
        std::fprintf(stderr, "patchscribe: %s\n", text.toLocal8Bit().constData());
        return;
    }
    if (Presenter()) {
        // A set presenter replaces the box entirely; no QMessageBox is made.
        Presenter()(kind, kTitle, text);
        return;
    }
    QMessageBox box(kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    kTitle, text, QMessageBox::Ok, Parent().data());
    // exec runs a nested event loop until Ok, so the caller waits here.
    box.exec();
}
