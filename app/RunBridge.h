// SPDX-License-Identifier: GPL-3.0-or-later
// The run's events as Qt signals.  The bridge lives on the GUI thread: an
// event the run makes there (the start, on a click) reaches the connected
// slots at once; one made on the run's own thread is queued to the GUI
// thread, in the order the run made it.  No event waits for the GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include "harvest/RunEvents.h"

Q_DECLARE_METATYPE(TRunResult)

class TRunBridge : public QObject, public IRunObserver {
    Q_OBJECT
public:
    explicit TRunBridge(QObject* parent = nullptr);

    void RunStateChanged(TRunState state) override;
    void PatchAsked(int32_t position, int32_t total, int32_t patch) override;
    void LineAdded(const std::string& line, const TPatchRecord* record) override;
    void RunEnded(const TRunResult& result) override;
    void RunError(const std::string& message) override;

signals:
    void stateChanged(int state);  // a TRunState
    void patchAsked(int position, int total, int patch);
    void lineAdded(const QString& line);
    void ended(const TRunResult& result);
    void error(const QString& message);
};
