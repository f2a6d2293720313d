// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>
#include <atomic>
#include <csignal>
#include <thread>

namespace {

// How long the orderly way out may take before the process just ends.
constexpr int kGraceSeconds = 20;

int signalPipe[2] = {-1, -1};
int watchdogPipe[2] = {-1, -1};
volatile std::sig_atomic_t firstSignal = 0;
std::atomic<bool> quitRequested{false};
std::atomic<bool> applicationGone{false};

void OnQuitSignal(int sig) {
    if (firstSignal != 0) {
        // Asked twice: no more waiting.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    firstSignal = sig;
    const char c = 1;
    [[maybe_unused]] ssize_t n = write(signalPipe[1], &c, 1);
    n = write(watchdogPipe[1], &c, 1);
}

// Ends the process should the GUI thread not get out in time (for example
// while it waits inside a system call).
void StartWatchdog() {
    std::thread([] {
        char c = 0;
        while (read(watchdogPipe[0], &c, 1) < 0) {
        }
        // Once the application object is gone the program is on its way
        // out (a sanitizer's checks at exit may take a while).
        for (int tenths = 0; tenths < kGraceSeconds * 10; ++tenths) {
            if (applicationGone) return;
            usleep(100000);
        }
        if (!applicationGone) _exit(128 + static_cast<int>(firstSignal));
    }).detach();
}

// Runs on the GUI thread, also inside the event loop of an open box.
void Quit() {
    char c = 0;
    [[maybe_unused]] const ssize_t n = read(signalPipe[0], &c, 1);
    quitRequested = true;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog != nullptr && dialog->isVisible())
            dialog->reject();
    }
    // Ends every running event loop, the main one too; before the main loop
    // has started, main() sees QuitRequested() instead.
    QCoreApplication::exit(0);
}

}  // namespace

void QuitOnSignals(QApplication& app) {
    if (pipe2(signalPipe, O_CLOEXEC) != 0 || pipe2(watchdogPipe, O_CLOEXEC) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &Quit);
    QObject::connect(&app, &QObject::destroyed, [] { applicationGone = true; });
    StartWatchdog();
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool QuitRequested() {
    return quitRequested.load();
}
