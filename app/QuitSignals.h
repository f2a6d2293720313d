// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT and SIGTERM end the program promptly, whatever it is doing on the
// GUI thread: an open message box is closed, the message loop ends, and the
// destroy step still closes the ports and remembers them.
#pragma once

class QApplication;

// Installs the handlers (once, after the application object exists).  A
// second signal, or a GUI thread that has not got out twenty seconds after
// the first, ends the process at once.
void QuitOnSignals(QApplication& app);

// True once SIGINT or SIGTERM has arrived.  From then on the program shows
// no message box: what it would say goes to stderr.
bool QuitRequested();
