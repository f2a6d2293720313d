// SPDX-License-Identifier: GPL-3.0-or-later
// (d) Window ready: from process start to the first shown window, with a
// 1000-model settings file, on Qt's offscreen platform, against an empty Qt
// window of the same size started the same way in the same run (goal: the
// ratio <= 1.5).
//
// The parent writes the settings file, takes the time, and starts this same
// program as a child, which does what the program's entry does (the start-up
// reads, application object, title, the main window on that settings file,
// show) and prints the monotonic time (and its processor time) once the
// window's first frame is painted.  The difference is the start-up a user waits for: exec, loading
// Qt and its platform plugin, the create step (settings load, port lists,
// model apply) and the first show.  What the window does after its first
// frame (building the pages behind) is not in the figure.  The ports are one
// in-process instrument, so the figure does not depend on the machine's
// MIDI system.
//   bench_window_ready [runs]
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Main.h"
#include "app/StartUpReads.h"
#include "instrument/VirtualInstrument.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackService.h"

namespace {

double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double MonotonicSeconds() {
    return Seconds(CLOCK_MONOTONIC);
}

std::string ThousandModels() {
    std::string t = "[LastSelected]\r\nSynthBank=Bank 0500\r\n[Synths]\r\nTotal=1000\r\n";
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Bank %04d", (i * 7919) % 1000);
        t += "[Synths" + std::to_string(i) + "]\r\nName=" + name + "\r\n";
        t += "Notes=Select the user bank on the instrument first\r\n";
        t += "RequestMode=\r\nRequestBytes=F0 41 10 00 00  25 11 1F 00 00 00 00 00 00 0D 45 F7\r\n";
        t += "BankMSB=87\r\nBankLSB=00\r\nChannel=1\r\nNumOfNames=128\r\nNameStartPos=11\r\n";
        t += "NameSize=12\r\nCategory=Kinds\r\nCatPos=23\r\nStartNum=1\r\nStartPatch=0\r\n";
        t += "PatchNumFormat=0\r\nSleepTime=120\r\nNumSysexBlocks=1\r\nNameSyxBlk=1\r\n";
        t += "FontSize=12\r\nSonarBankMethod=1\r\n";
    }
    t += "[Kinds]\r\nTotal=4\r\nCat0=Piano\r\nCat1=Bass\r\nCat2=Pad\r\nCat3=Lead\r\n";
    return t;
}

// The time of a window's first frame: Qt paints the widgets into the
// backing store and flushes it while it handles the window's first expose
// event, so the time is taken right after that event, whatever the event
// loop goes on to do (a window may build its hidden pages then).
class FirstFrame : public QObject {
public:
    double at = 0;
    double cpu = 0;  // the process's processor time then

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (at != 0 || inside_ || event->type() != QEvent::Expose) return false;
        auto* window = static_cast<QWindow*>(watched);
        inside_ = true;
        QCoreApplication::sendEvent(window, event);  // the paint and the flush
        inside_ = false;
        if (window->isExposed()) {
            at = MonotonicSeconds();
            cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        }
        return true;
    }

private:
    bool inside_ = false;
};

struct Ready {
    double at = 0;   // monotonic time of the first frame
    double cpu = 0;  // processor time the process had used by then
};

// Shows the window and runs the event loop until its first frame is out.
Ready ShowAndPaint(QWidget& window) {
    FirstFrame frame;
    window.winId();  // the window's QWindow, to watch it from its first event
    window.windowHandle()->installEventFilter(&frame);
    window.show();
    while (frame.at == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    window.windowHandle()->removeEventFilter(&frame);
    return {frame.at, frame.cpu};
}

// The baseline: the same process start, an empty window of the main
// window's size, shown and painted once.
// A child's start: from main, through the application object (named as the
// program names it), to the window made by makeWindow, shown and painted
// once.  Prints the times the parent reads.
template <typename MakeWindow>
void StartAndShow(int argc, char** argv, MakeWindow makeWindow) {
    const double entered = MonotonicSeconds();
    QApplication app(argc, argv);
    const double appMade = MonotonicSeconds();
    QApplication::setApplicationName("patchscribe");
    QApplication::setApplicationDisplayName("Patchscribe");
    Ready ready;
    double created = 0;
    {
        std::unique_ptr<QWidget> window = makeWindow();
        created = MonotonicSeconds();
        ready = ShowAndPaint(*window);
    }
    std::printf("%.9f %.9f %.9f %.9f %.9f\n", ready.at, entered, appMade, created, ready.cpu);
}

int EmptyChild(int argc, char** argv) {
    StartAndShow(argc, argv, [] {
        auto window = std::make_unique<QWidget>();
        window->resize(400, 560);
        return window;
    });
    return 0;
}

int Child(int argc, char** argv, const char* settings) {
    int shown = 0;
    // As the program's entry: the reads begin before the application object.
    auto reads = std::make_unique<TStartUpReads>(settings);
    StartAndShow(argc, argv, [&] {
        auto service = std::make_shared<LoopbackService>();
        service->AddDevicePair("Bench Synth",
                               std::make_shared<VirtualInstrument>(InstrumentModel{}));
        SetPortService(service);
        TfPatchscribe::SetMessagePresenter([&shown](TMessageKind, const QString&, const QString& t) {
            std::fprintf(stderr, "window message: %s\n", t.toLocal8Bit().constData());
            ++shown;
        });
        return std::make_unique<TfPatchscribe>(std::move(reads));
    });
    FreeMidiDevices();
    return shown == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child") return Child(argc, argv, argv[2]);
    if (argc == 2 && std::string(argv[1]) == "--child-empty") return EmptyChild(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    char dir[] = "/tmp/patchscribe-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string settings = std::string(dir) + "/patchscribe.INI";
    std::ofstream(settings, std::ios::binary) << ThousandModels();
    const std::string errors = std::string(dir) + "/child-stderr.txt";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::vector<double> ms, emptyMs, toMain, toApp, toCreated, cpuMs, emptyCpuMs;
    for (int i = 0; i < 2 * (runs + 1); ++i) {  // the first pair warms the file cache
        const bool empty = i % 2 == 1;          // the window and the empty one in turn
        int out[2];
        if (pipe(out) != 0) return 1;
        const double start = MonotonicSeconds();
        const pid_t pid = fork();
        if (pid == 0) {
            // Qt's notes about the offscreen platform would drown the figure.
            const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) dup2(err, 2);
            dup2(out[1], 1);
            close(out[0]);
            if (empty)
                execl("/proc/self/exe", argv[0], "--child-empty", nullptr);
            else
                execl("/proc/self/exe", argv[0], "--child", settings.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char buf[256];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
            std::ifstream log(errors);
            std::printf("(d) window ready: FAILED (child status %d)\n%s\n", status,
                        std::string(std::istreambuf_iterator<char>(log), {}).c_str());
            return 1;
        }
        double t[5] = {0, 0, 0, 0, 0};
        std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf", &t[0], &t[1], &t[2], &t[3], &t[4]);
        if (i >= 2) (empty ? emptyCpuMs : cpuMs).push_back(t[4] * 1e3);
        if (i >= 2 && empty) emptyMs.push_back((t[0] - start) * 1e3);
        if (i >= 2 && !empty) {
            ms.push_back((t[0] - start) * 1e3);
            toMain.push_back((t[1] - start) * 1e3);
            toApp.push_back((t[2] - t[1]) * 1e3);
            toCreated.push_back((t[3] - t[2]) * 1e3);
        }
    }
    std::remove(settings.c_str());
    std::remove(errors.c_str());
    rmdir(dir);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::sort(ms.begin(), ms.end());
    std::sort(emptyMs.begin(), emptyMs.end());
    const double window = ms[ms.size() / 2];
    const double baseline = emptyMs[emptyMs.size() / 2];
    std::printf(
        "(d) window ready, 1000 models, offscreen: %.1f ms from process start to the first"
        " shown window (median of %d; min %.1f, max %.1f)\n",
        window, runs, ms.front(), ms.back());
    std::printf(
        "    an empty Qt window of the same size, started the same way: %.1f ms (min %.1f, max"
        " %.1f)\n",
        baseline, emptyMs.front(), emptyMs.back());
    std::printf("    ratio %.2f  (goal <= 1.5)\n", window / baseline);
    // Processor time is what a busy machine disturbs least.
    std::printf(
        "    processor time of the process until its first frame (medians): %.1f ms against"
        " %.1f ms, ratio %.2f\n",
        median(cpuMs), median(emptyCpuMs), median(cpuMs) / median(emptyCpuMs));
    std::printf(
        "    of which (medians): exec and libraries to main %.1f ms, application object"
        " %.1f ms, create step (settings, ports, apply) %.1f ms; the rest is show and"
        " first paint\n",
        median(toMain), median(toApp), median(toCreated));
    return 0;
}
