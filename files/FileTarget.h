// SPDX-License-Identifier: GPL-3.0-or-later
// Where a write to a path lands.  A write goes through symbolic links as
// the shell's ">" does: the file at the end of the chain is written (and
// created when it does not exist yet); the links stay links.
#pragma once

#include <optional>
#include <string>

// The file a write to path reaches: path itself, or where its chain of
// symbolic links ends, also when that file does not exist.  Nothing when the
// links form a loop (or are more than the kernel follows).
std::optional<std::string> FollowLinks(const std::string& path);

// Whether two paths name the same file: the same file on disk when both
// exist (hard links and links count), else the same name in the same
// folder once links and "." or ".." are resolved.  Paths that cannot be
// resolved compare false.
bool SameFile(const std::string& a, const std::string& b);

// The folder part of a path ("." when there is none, "/" for the root).
std::string FolderOf(const std::string& path);
// The last part of a path.
std::string BaseNameOf(const std::string& path);
