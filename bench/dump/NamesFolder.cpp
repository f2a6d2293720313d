// SPDX-License-Identifier: GPL-3.0-or-later
// `patchscribe-cli names` on a folder of 10,000 generated DX7 32-voice banks
// (41 MB in 10 subfolders), against `cat` of the same files to /dev/null,
// measured in the same run with a warm page cache.  Prints files per second,
// MB/s and the ratio of the two times (median of several runs each; the goal
// is names at most 2x cat).
//
//   bench_names_folder [FILES]   (default 10000)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Timing.h"
#include "sysex/CheckByte.h"

namespace {

namespace fs = std::filesystem;

// A DX7 32-voice bank whose voices are named after the file and the voice.
std::vector<uint8_t> Bank(int file) {
    std::vector<uint8_t> b = {0xF0, 0x43, 0x00, 0x09, 0x20, 0x00};
    for (int v = 0; v < 32; ++v) {
        for (int i = 0; i < 118; ++i) b.push_back(static_cast<uint8_t>((i * 7 + v + file) % 100));
        char name[16];
        std::snprintf(name, sizeof name, "F%05d V%02d", file % 100000, v + 1);
        for (int i = 0; i < 10; ++i) b.push_back(static_cast<uint8_t>(name[i]));
    }
    b.push_back(CheckByteFor(b.data() + 6, b.data() + b.size()));
    b.push_back(0xF7);
    return b;
}

void Run(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status != 0) {
        std::fprintf(stderr, "bench_names_folder: '%s' failed (%d)\n", command.c_str(), status);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    char pattern[] = "/tmp/patchscribe-bench-names-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    size_t bytes = 0;
    for (int f = 0; f < files; ++f) {
        const std::string sub = dir + "/bank" + std::to_string(f % 10);
        fs::create_directories(sub);
        const std::vector<uint8_t> bank = Bank(f);
        std::ofstream(sub + "/v" + std::to_string(f) + ".syx", std::ios::binary)
            .write(reinterpret_cast<const char*>(bank.data()),
                   static_cast<std::streamsize>(bank.size()));
        bytes += bank.size();
    }
    const std::string cli = std::string(PATCHSCRIBE_BIN_DIR) + "/patchscribe-cli";
    const std::string ini = dir + ".INI";  // an empty settings file beside the folder
    std::ofstream(ini).flush();
    const std::string names = cli + " names --ini " + ini + " " + dir + " > /dev/null";
    const std::string cat = "find " + dir + " -type f -print0 | xargs -0 cat > /dev/null";
    Run(cat);  // warms the page cache
    const TwoMedians t = InterleavedMedians(5, [&] { Run(cat); }, [&] { Run(names); });
    fs::remove_all(dir);
    fs::remove(ini);
    const double c = t.first, n = t.second;
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("names: %d files, %.1f MB in %.3f s: %.0f files/s, %.1f MB/s\n", files, mb, n,
                files / n, mb / n);
    std::printf("cat:   %d files, %.1f MB in %.3f s: %.0f files/s, %.1f MB/s\n", files, mb, c,
                files / c, mb / c);
    std::printf("ratio names/cat: %.2f (goal: at most 2)\n", n / c);
    return 0;
}
