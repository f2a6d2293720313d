// SPDX-License-Identifier: GPL-3.0-or-later
// How far a run has come, shown in the band where the model list sits while
// the run hides it: a bar "37 / 128" and the patch being asked for.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

class TRunProgress : public QWidget {
    Q_OBJECT
public:
    explicit TRunProgress(QWidget* parent = nullptr);

    // A run starts: an empty bar, no patch yet.
    void Restart();
    // The position-th of total patches is being asked for; patch is its
    // number as the list writes it.
    void ShowPatch(int position, int total, const QString& patch);

private:
    QLabel* patch_ = nullptr;
    QProgressBar* bar_ = nullptr;
};
