// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RunProgress.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TRunProgress::TRunProgress(QWidget* parent) : QWidget(parent) {
    setObjectName("RunProgress");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    patch_ = new QLabel;
    patch_->setObjectName("lRunPatch");
    QFont bold = patch_->font();
    bold.setBold(true);
    patch_->setFont(bold);
    bar_ = new QProgressBar;
    bar_->setObjectName("pbRun");
    bar_->setTextVisible(true);
    bar_->setAlignment(Qt::AlignCenter);
    layout->addWidget(patch_);
    layout->addWidget(bar_);
    // The constructor and each new run start from the same empty state.
    Restart();
}

void TRunProgress::Restart() {
    patch_->clear();
    // A range of 0 to 1 with value 0 gives an empty bar with no text, whereas a range of 0 to 0
    // would make QProgressBar show a busy indicator.
    bar_->setRange(0, 1);
    bar_->setValue(0);
    bar_->setFormat(QString());
}

void TRunProgress::ShowPatch(int position, int total, const QString& patch) {
    patch_->setText(tr("Asking for patch %1").arg(patch));
    // The upper bound is at least 1, so the range is never empty. For example, position 5 of total
    // 0 gives the range 0 to 1, the value clamped to 1 and the text "5 / 0".
    bar_->setRange(0, std::max(total, 1));
    bar_->setValue(std::clamp(position, 0, std::max(total, 1)));
    bar_->setFormat(tr("%1 / %2").arg(position).arg(total));
}
