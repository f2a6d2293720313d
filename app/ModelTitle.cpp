// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ModelTitle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace {
constexpr int kSmallest = 1;
constexpr int kLargest = 72;
constexpr int kUsual = 12;
}  // namespace

// Sizes outside 1..72 fall back to the usual 12: a FontSize of 0 or 96 shows at 12, while 1 and 72
// pass unchanged.
int ModelTitlePointSize(int fontSize) {
    return fontSize < kSmallest || fontSize > kLargest ? kUsual : fontSize;
}

TModelTitleLabel::TModelTitleLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // An ignored horizontal policy lets the layout make the label narrower than its text; the
    // fixed vertical policy keeps it one line high.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize TModelTitleLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    // The hint is eight average characters plus the side margins wide, and one font line plus the
    // top and bottom margins high.
    return {fontMetrics().averageCharWidth() * 8 + m.left() + m.right(),
            fontMetrics().height() + m.top() + m.bottom()};
}

QSize TModelTitleLabel::minimumSizeHint() const {
    return sizeHint();
}

void TModelTitleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    // Text that does not fit the contents width is cut at the right with an ellipsis, then drawn
    // through the style with the label's alignment, palette and enabled state.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          shown, foregroundRole());
}
