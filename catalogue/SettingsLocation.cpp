// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/SettingsLocation.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "catalogue/SettingsFileIo.h"

namespace {

// Anything at the path counts, even a link that leads nowhere or a pipe: it
// is the file the user put there, and reading it says what is wrong with it.
bool SomethingAt(const std::string& path) {
    // lstat does not follow links, so a broken link or a pipe still counts as present.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// "a/b/c.INI" gives "c.INI"; a path with no slash is returned whole.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Only a dot in the last name counts: "tool.exe" becomes "tool.INI", while "/opt/x.d/tool" has its
// dot in a folder and becomes "/opt/x.d/tool.INI".
std::string SettingsPathFor(const std::string& executablePath) {
    const size_t slash = executablePath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = executablePath.rfind('.');
    if (dot == std::string::npos || dot < nameStart) return executablePath + ".INI";
    return executablePath.substr(0, dot) + ".INI";
}

// readlink neither ends the text with a null byte nor reports truncation, so a result that fills
// the buffer may be cut; the buffer doubles and the call is repeated.
std::string ExecutablePath() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            throw std::runtime_error(std::string("Unable to find the executable: ") +
                                     std::strerror(errno));
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

// XDG_CONFIG_HOME is used only when absolute. Otherwise HOME is used, then the home folder from
// the password entry. If all are empty, the base becomes "/.config".
std::string UserSettingsPath() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string h = home != nullptr ? home : "";
        if (h.empty()) {
            if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
                h = pw->pw_dir;
        }
        base = h + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/patchscribe/patchscribe.INI";
}

// The program's folder is tried first, then the shared data folder under its parent. When neither
// holds anything, the path beside the program is returned so that errors name it.
std::string LocateProgramFile(const std::string& programFolder, const std::string& name) {
    const std::string beside = programFolder + "/" + name;
    if (SomethingAt(beside)) return beside;
    const std::string installed =
        DirName(programFolder) + "/" + kSharedDataFolder + "/" + name;
    return SomethingAt(installed) ? installed : beside;
}

// besideProgram names the file, so two DirName steps reach the parent of its folder. The absolute
// form is used only for looking, and the path is returned as it was given.
std::string LocateSettings(const std::string& besideProgram) {
    const std::string beside = AbsolutePath(besideProgram);
    if (SomethingAt(beside)) return besideProgram;
    const std::string installed =
        DirName(DirName(beside)) + "/" + kSharedDataFolder + "/patchscribe.INI";
    return SomethingAt(installed) ? installed : besideProgram;
}

// The leading "/" means the folder must end in exactly kSharedDataFolder as whole names; a folder
// that only ends in the same letters does not match.
bool IsSharedDataPath(const std::string& path) {
    const std::string folder = "/" + std::string(kSharedDataFolder);
    const std::string dir = DirName(AbsolutePath(path));
    return dir.size() >= folder.size() &&
           dir.compare(dir.size() - folder.size(), folder.size(), folder) == 0 &&
           BaseName(path) == "patchscribe.INI";
}
