// SPDX-License-Identifier: GPL-3.0-or-later
// How the window's event handlers meet errors: an exception that escapes a
// handler is shown in the error box, as the GUI framework shows it.  While
// the program itself runs a handler (a check box ticked during start-up),
// the error is kept and given back to the program instead.
#pragma once

#include <exception>
#include <functional>

class THandlerGuard {
public:
    // Runs a handler of a control; an error that escapes it is shown (or
    // kept, inside RunAsStartUp).
    void Run(const std::function<void()>& handler);
    // Runs a step of the program's own that may raise control events (ticking
    // a box): an error of a handler it raised is rethrown after the step.
    void RunAsStartUp(const std::function<void()>& step);

private:
    int deferErrors_ = 0;
    std::exception_ptr deferred_;
};

// Runs the steps of a shutdown one after another: an error of one is kept
// (the last one counts) and the steps after it still run.
class TStepErrors {
public:
    void Attempt(const std::function<void()>& step);
    std::exception_ptr Last() const { return last_; }

private:
    std::exception_ptr last_;
};
