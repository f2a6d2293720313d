// SPDX-License-Identifier: GPL-3.0-or-later
// The process entry of the window program, as a function so that test
// helpers run exactly what `patchscribe` runs.
#pragma once

// Handles --help and --version, then runs the application object, the one
// main window and the message loop.  Returns the process's exit status.
int RunPatchscribe(int argc, char** argv);
