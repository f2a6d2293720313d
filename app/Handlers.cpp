// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Handlers.h"

#include "app/Messages.h"
#include "app/QtText.h"
#include "harvest/ErrorText.h"

// Inside RunAsStartUp (deferErrors_ above zero) the error is stored instead of shown, and each new
// one overwrites the last, so the start-up step's caller gets only the latest.
void THandlerGuard::Run(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        if (deferErrors_ > 0) {
            deferred_ = std::current_exception();
            return;
        }
        PresentMessage(TMessageKind::Error, ToQt(MessageOf(std::current_exception())));
    }
}

void THandlerGuard::RunAsStartUp(const std::function<void()>& step) {
    // The counter nests, so a start-up step inside another one still defers.
    ++deferErrors_;
    try {
        step();
    } catch (...) {
        // An error of the step itself propagates as it is, after the count is restored.
        --deferErrors_;
        throw;
    }
    --deferErrors_;
    if (!deferred_) return;
    std::exception_ptr error = deferred_;
    // Cleared before the rethrow, so the next start-up step begins with no kept error.
    deferred_ = nullptr;
    std::rethrow_exception(error);
}

// Every step runs, whatever the one before it threw. Only the latest error is kept in last_.
void TStepErrors::Attempt(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
        last_ = std::current_exception();
    }
}
