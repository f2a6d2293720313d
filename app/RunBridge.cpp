// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RunBridge.h"

#include "app/QtText.h"

TRunBridge::TRunBridge(QObject* parent) : QObject(parent) {
    // The queued signal copies its arguments into an event for the receiving thread. Registering
    // TRunResult here lets ended carry it that way from the run's thread.
    qRegisterMetaType<TRunResult>();
}

void TRunBridge::RunStateChanged(TRunState state) {
    emit stateChanged(static_cast<int>(state));
}

void TRunBridge::PatchAsked(int32_t position, int32_t total, int32_t patch) {
    emit patchAsked(position, total, patch);
}

// Only the text reaches the GUI. The record pointer is dropped, so no slot touches it.
void TRunBridge::LineAdded(const std::string& line, const TPatchRecord*) {
    emit lineAdded(ToQt(line));
}

void TRunBridge::RunEnded(const TRunResult& result) {
    emit ended(result);
}

void TRunBridge::RunError(const std::string& message) {
    emit error(ToQt(message));
}
