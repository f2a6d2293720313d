// SPDX-License-Identifier: GPL-3.0-or-later
// The process entry: the application object, its title, the one main window
// and the message loop.  The MIDI device sets are freed after the window.
//
// SIGINT and SIGTERM end the message loop like closing the window, so the
// destroy step still closes the ports and remembers them (QuitSignals).
//
// PATCHSCRIBE_INI, when set, names the settings file to use instead of
// patchscribe.INI beside the executable (for test set-ups and trying out a
// settings file without copying the program).
#include "app/Application.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/Main.h"
#include "app/QuitSignals.h"
#include "app/StartUpReads.h"
#include "midi/Midi.h"

namespace {

const char* const kUsage =
    "Usage: patchscribe [--help] [--version] [Qt options]\n"
    "Reads the names of the patches stored in a MIDI synthesizer into a list.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Environment:\n"
    "  PATCHSCRIBE_INI          the settings file to use instead of the usual one\n"
    "  PATCHSCRIBE_MIDI_SYSTEM  alsa, jack or none: the only MIDI system to try\n"
    "\n"
    "Settings: patchscribe.INI beside the program, or the installed one in\n"
    "share/patchscribe with your own choices in ~/.config/patchscribe/patchscribe.INI.\n"
    "See patchscribe(1) and patchscribe-cli(1).\n";

std::string SettingsOverride() {
    const char* path = std::getenv("PATCHSCRIBE_INI");
    return path ? std::string(path) : std::string();
}

// --help and --version print and end the program (status 0); null otherwise.
const char* InformationAsked(int argc, char** argv) {
    static std::string version = std::string("patchscribe ") + PATCHSCRIBE_VERSION + "\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return kUsage;
        if (std::strcmp(argv[i], "--version") == 0) return version.c_str();
    }
    return nullptr;
}

}  // namespace

int RunPatchscribe(int argc, char** argv) {
    if (const char* text = InformationAsked(argc, argv)) {
        std::fputs(text, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    try {
        // The reads the window waits for run beside the start of Qt.
        auto reads = std::make_unique<TStartUpReads>(SettingsOverride());
        QApplication app(argc, argv);
        QApplication::setApplicationName("patchscribe");
        QApplication::setApplicationDisplayName("Patchscribe");
        QApplication::setApplicationVersion(PATCHSCRIBE_VERSION);
        QuitOnSignals(app);
        try {
            auto window = std::make_unique<TfPatchscribe>(std::move(reads));
            if (!QuitRequested()) {
                window->show();
                QApplication::exec();
            }
            window.reset();  // the destroy step closes the ports
        } catch (const std::exception& e) {
            TfPatchscribe::PresentMessage(TMessageKind::Error, QString::fromLocal8Bit(e.what()));
        }
        FreeMidiDevices();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "patchscribe: %s\n", e.what());
    }
    return 0;
}
