// SPDX-License-Identifier: GPL-3.0-or-later
// The model title above the model list (`lSynthType`): a label whose text
// is elided when it does not fit, so that neither a long model name nor a
// large `FontSize` ever widens the window.
#pragma once

#include <QLabel>

// The point size the title shows for a model's `FontSize`: sizes outside
// 1..72 points show at 12, the title's usual size.
int ModelTitlePointSize(int fontSize);

class TModelTitleLabel : public QLabel {
    Q_OBJECT
public:
    explicit TModelTitleLabel(const QString& text, QWidget* parent = nullptr);

    // As wide as the layout gives it, as high as one line of its font.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
