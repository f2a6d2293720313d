// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/FileTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

// Links followed before a path counts as a loop (as the kernel does).
constexpr int kMaxLinks = 40;

// The absolute, resolved form of where path would be: its folder resolved,
// its own name kept.
std::optional<std::string> PlaceOf(const std::string& path) {
    // Only the folder goes through realpath, so the file itself need not exist; a folder that is
    // missing gives nothing.
    char* folder = realpath(FolderOf(path).c_str(), nullptr);
    if (folder == nullptr) return std::nullopt;
    std::string place = folder;
    std::free(folder);
    const std::string name = BaseNameOf(path);
    // A last part of "." or ".." is not a name that can be kept once joined to the folder, so the
    // whole path is resolved instead.
    if (name == "." || name == "..") {
        char* whole = realpath(path.c_str(), nullptr);
        if (whole == nullptr) return std::nullopt;
        place = whole;
        std::free(whole);
        return place;
    }
    // This avoids a double slash under the root: "/x" gives "/x", not "//x".
    return (place == "/" ? place : place + "/") + name;
}

}  // namespace

std::string FolderOf(const std::string& path) {
    // "a/b/c" gives "a/b", "/a" gives "/", "a" gives "."; "a/" gives "a", and BaseNameOf then
    // gives "".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> FollowLinks(const std::string& path) {
    std::string current = path;
    // kMaxLinks+1 checks are allowed; a chain that still ends on a link after them gives nothing.
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        // A missing path ends the chain, so a dangling link yields the missing file it names.
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        // The buffer is one byte larger than the reported size (255 when that size is zero), so a
        // full buffer shows the link grew meanwhile.
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(current.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return current;  // changed: let it fail
        const std::string link(buf.data(), static_cast<size_t>(n));
        // A relative link is resolved against the link's own folder, not the working directory.
        current = link[0] == '/' ? link : FolderOf(current) + "/" + link;
    }
    return std::nullopt;
}

bool SameFile(const std::string& a, const std::string& b) {
    const std::optional<std::string> fa = FollowLinks(a);
    const std::optional<std::string> fb = FollowLinks(b);
    if (!fa || !fb) return false;
    struct stat sa {}, sb {};
    const bool ea = stat(fa->c_str(), &sa) == 0;
    const bool eb = stat(fb->c_str(), &sb) == 0;
    // When both paths exist, device and inode are compared, so hard links count as the same file.
    if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (ea != eb) return false;
    // Neither path exists: the resolved places are compared as strings.
    const std::optional<std::string> pa = PlaceOf(*fa);
    const std::optional<std::string> pb = PlaceOf(*fb);
    return pa && pb && *pa == *pb;
}
