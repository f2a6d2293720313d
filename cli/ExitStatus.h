// SPDX-License-Identifier: GPL-3.0-or-later
// The exit statuses of patchscribe-cli, one table for every command.  The
// usage text and the man page list them; scripts may rely on them.
#pragma once

constexpr int kExitOk = 0;
constexpr int kExitError = 1;           // an error, said on stderr
constexpr int kExitUsage = 2;           // bad command line, unknown port or model, missing --ini file
constexpr int kExitTimeOut = 3;         // the instrument stopped answering ("Time Out - no Midi received")
constexpr int kExitNoMidiSystem = 4;    // no ALSA sequencer and no JACK server
constexpr int kExitMidiSystemGone = 5;  // the MIDI system (JACK server, ALSA sequencer) went away
constexpr int kExitFindings = 1;        // check: the settings file has findings
constexpr int kExitCancelled = 130;     // Ctrl-C: the run was cancelled, the partial list written
constexpr int kExitTerminated = 143;    // SIGTERM or a second Ctrl-C: ended at once, partial list written
