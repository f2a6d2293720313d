// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {
// Removes the tree depth first. lstat does not follow symbolic links, so a link is only unlinked
// and nothing outside the tree is touched. A path that is already gone is skipped.
void RemoveTree(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        // Gives the owner full rights before listing, so a directory a test made unreadable or
        // unwritable can still be listed and emptied.
        chmod(path.c_str(), 0700);
        for (const std::string& name : ListDir(path)) RemoveTree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}
}  // namespace

TempDir::TempDir() {
    char tmpl[] = "/tmp/patchscribe-test-XXXXXX";
    // mkdtemp replaces the trailing X characters in place, so tmpl then holds the path of the
    // folder it created.
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    // Reachable by the unprivileged user of RunUnprivileged.
    chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    RemoveTree(path_);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed as well, so this one check covers both opening and
    // writing.
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    // Copies the whole file; an empty file yields an empty string.
    s << f.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a dangling symbolic link counts as absent.
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    // A directory that cannot be opened yields an empty list rather than an error. The sort makes
    // the order independent of readdir.
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string RunUnprivileged(const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        std::string result;
        // Supplementary groups and the gid are dropped before the uid, because once the uid is no
        // longer root the process may not change them. A process not running as root runs fn
        // unchanged.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            result = "cannot drop to user nobody";
        } else {
            try {
                result = fn();
            } catch (const std::exception& e) {
                result = std::string("exception: ") + e.what();
            } catch (...) {
                result = "unknown exception";
            }
        }
        // An empty result writes nothing. A failed write exits with 3, which the parent reports as
        // abnormal. _exit skips the atexit handlers, static destructors and stdio buffers copied
        // from the parent.
        if (!result.empty() && write(fds[1], result.data(), result.size()) < 0) _exit(3);
        _exit(0);
    }
    // The parent must close its copy of the write end, or read would never see end of file.
    close(fds[1]);
    // Reads to end of file before waitpid, so a result larger than the pipe buffer cannot block
    // the child's write while the parent waits.
    std::string result;
    char buf[4096];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result += " (child ended abnormally, status " + std::to_string(status) + ")";
    return result;
}

RunResult RunProgram(const std::vector<std::string>& argv) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // After the redirection, all four original pipe ends are closed. The child's descriptors 1
        // and 2 are then the only write ends left, so the parent's reads end when the program
        // exits.
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv takes args[0] as the file path and does no PATH search. If it returns, the child
        // exits with 127, and that becomes r.status.
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    RunResult r;
    // Polling both pipes together keeps a program that fills one pipe from stalling while the
    // other is being read.
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(p, 2, 10000) <= 0) break;  // a hang ends the test instead of blocking it
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too, because a closed writer may report only a hang-up. The read then
            // returns 0, and the descriptor is closed and set to -1, which poll ignores.
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t got = read(p[i].fd, buf, sizeof buf);
            if (got <= 0) {
                close(p[i].fd);
                p[i].fd = -1;
                --open;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
            }
        }
    }
    for (pollfd& q : p)
        if (q.fd >= 0) close(q.fd);
    int status = 0;
    // open is still above zero only if poll timed out or failed. Killing the program keeps waitpid
    // from blocking.
    if (open > 0) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    // For example, a program ended by SIGKILL (signal 9) gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}
