// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the window program exactly as `patchscribe` does, and reports on
// stdout each message box as it opens ("box: CAPTION: TEXT"), so a test
// knows when to send its signal.  PROBE_PORTS=1 puts one in-process
// instrument on the ports (no start-up error); PROBE_OPEN=error or
// PROBE_OPEN=about opens an error box or the About box once the window runs.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "app/Application.h"
#include "app/Main.h"
#include "instrument/VirtualInstrument.h"
#include "midi/PortService.h"
#include "midi/loopback/LoopbackService.h"

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void Watch() {
    auto* timer = new QTimer(QCoreApplication::instance());
    static std::set<QDialog*> reported;
    auto opened = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [opened] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || !box->isVisible() || reported.count(box) != 0) continue;
            reported.insert(box);
            std::printf("box: %s: %s\n", box->windowTitle().toLocal8Bit().constData(),
                        box->text().toLocal8Bit().constData());
            std::fflush(stdout);
        }
        // The window is up and idle: open what the test asked for.
        if (*opened || fPatchscribe == nullptr || !fPatchscribe->isVisible()) return;
        *opened = true;
        const std::string what = Env("PROBE_OPEN");
        if (what == "error") {
            QTimer::singleShot(0, [] {
                TfPatchscribe::PresentMessage(TMessageKind::Error, "probe error");
            });
        } else if (what == "about") {
            if (auto* about = fPatchscribe->findChild<QAction*>("actAbout"))
                QTimer::singleShot(0, about, &QAction::trigger);
        }
    });
    timer->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Watch)

int main(int argc, char** argv) {
    if (Env("PROBE_PORTS") == "1") {
        auto service = std::make_shared<LoopbackService>();
        service->AddDevicePair("Probe Synth", std::make_shared<VirtualInstrument>(InstrumentModel{}));
        SetPortService(service);
    }
    const int status = RunPatchscribe(argc, argv);
    SetPortService(nullptr);
    return status;
}
