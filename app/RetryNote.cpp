// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RetryNote.h"

#include "app/QtText.h"

// The label starts hidden; only ShowEnd can make it visible.
TRetryNote::TRetryNote(QWidget* parent) : QLabel(parent) {
    setObjectName("lRetries");
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    hide();
}

// An empty summary hides the label instead of showing it blank.
void TRetryNote::ShowEnd(const TRunResult& result) {
    const std::string text = RetrySummary(result);
    setText(ToQt(text));
    setVisible(!text.empty());
}

void TRetryNote::Clear() {
    clear();
    hide();
}
