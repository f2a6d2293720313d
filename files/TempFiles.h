// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary files of a writer that replaces a file by renaming a new
// one over it.  They lie beside the file, named ".NAME.tmpPID.N" (NAME the
// file's name, PID the writer's process id), so that a writer that was
// killed (SIGKILL, a crash, a power cut) leaves a file whose owner can be
// told gone: the next write to the same file removes it.
#pragma once

#include <string>

// Creates a new temporary file for `file` (mode 0666 less the umask, never
// through a link) and returns its descriptor, with its path in `name`; -1
// with errno set when it cannot be created.
int CreateTemporaryBeside(const std::string& file, std::string& name);

// Removes the temporary files for `file` whose writer's process is gone;
// returns how many.
int RemoveStaleTemporaries(const std::string& file);
