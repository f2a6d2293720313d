// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ReplayDump.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "instrument/VirtualInstrument.h"

std::vector<std::vector<uint8_t>> ReadReplayDump(const std::string& path) {
    const std::string cannot = "cannot replay " + path + ": ";
    struct stat info {};
    // stat comes first, so a missing path, a folder or a device each get their own message instead
    // of a vague read failure.
    if (stat(path.c_str(), &info) != 0) throw std::runtime_error(cannot + std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        throw std::runtime_error(cannot + "it is a folder; give a .syx file of recorded replies");
    if (!S_ISREG(info.st_mode))
        throw std::runtime_error(cannot +
                                 "not a regular file; give a .syx file of recorded replies");

    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(cannot + std::strerror(errno));
    // The whole file is read into memory at once.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error(cannot + "reading failed");
    if (bytes.empty()) throw std::runtime_error(cannot + "the file is empty");
    // A file with no F0 byte at all gets this plainer message rather than whatever the splitter
    // would say.
    if (std::find(bytes.begin(), bytes.end(), uint8_t{0xF0}) == bytes.end())
        throw std::runtime_error(cannot +
                                 "no SysEx message in it (a .syx file holds F0 ... F7 "
                                 "messages one after the other)");
    try {
        // Any other fault in the bytes comes from SplitSysExMessages. It is rethrown with the same
        // "cannot replay PATH: " prefix, so every error names the file.
        return SplitSysExMessages(bytes);
    } catch (const std::exception& e) {
        throw std::runtime_error(cannot + e.what());
    }
}
