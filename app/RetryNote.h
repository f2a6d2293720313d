// SPDX-License-Identifier: GPL-3.0-or-later
// How many retries a run needed (RetrySummary), shown on the "Get Names"
// page beside " Now in clipboard ! " from the run's end until the next run
// starts; hidden for a model that does not ask again.
#pragma once

#include <QLabel>

#include "harvest/RunEvents.h"

class TRetryNote : public QLabel {
    Q_OBJECT
public:
    explicit TRetryNote(QWidget* parent = nullptr);
    void ShowEnd(const TRunResult& result);
    void Clear();
};
