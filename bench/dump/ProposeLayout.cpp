// SPDX-License-Identifier: GPL-3.0-or-later
// The dump-layout proposal that the Recipe page makes for every block of a
// reply, on the window's thread: the time for a DX7 32-voice bank (4 KB) and
// for blocks of 128 KB (1,024 records of 128 bytes) whose instrument data are
// filler or mostly printable, the names' letters and digits alike so that the
// search starts at the first name (the slowest case); and for 128 KB of text,
// where the search stops at its cap.  Prints the median of several runs of each; the
// goal is well under 50 ms for 128 KB.
//
//   bench_propose_layout [RUNS]   (default 9)
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/Timing.h"
#include "dump/DumpProposal.h"
#include "tests/dump/DumpBuilder.h"

namespace {

std::vector<uint8_t> Records(size_t records, bool printableData) {
    std::vector<std::string> names;
    for (size_t k = 0; k < records; ++k) {
        char name[16];  // all alike in letters and digits: the first one is the anchor
        std::snprintf(name, sizeof name, "VOICE %04zu", k + 1);
        names.push_back(name);
    }
    std::vector<uint8_t> memory = dumptest::Memory(names, 128, 100, 10);
    if (printableData)
        for (size_t i = 0; i < memory.size(); ++i)
            if (i % 128 < 100 || i % 128 >= 110) memory[i] = static_cast<uint8_t>(i * 7 % 100);
    return dumptest::YamahaBlock(0x09, memory);
}

void Report(const char* what, const std::vector<uint8_t>& block, int runs) {
    std::optional<TDumpProposal> p;
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) times.push_back(Seconds([&] { p = ProposeDumpLayout(block); }));
    std::printf("%-40s %7zu bytes  %9.2f ms  (%s)\n", what, block.size(), Median(times) * 1e3,
                p ? (std::to_string(p->layout.namesPerBlock) + " names every " +
                     std::to_string(p->layout.nameStride) + " bytes")
                        .c_str()
                  : "no proposal");
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    Report("DX7 32-voice bank", dumptest::Dx7Bank({"BRASS   1", "STRINGS 1", "E.PIANO 1"}), runs);
    Report("32 records, printable data", Records(32, true), runs);
    Report("1,024 records, filler", Records(1024, false), runs);
    Report("1,024 records, printable data", Records(1024, true), runs);
    // Text in lines of about 1,000 letters: the search stops at its cap.
    std::vector<uint8_t> text(128 * 1024);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = i % 997 == 0 ? 0x0A : static_cast<uint8_t>('a' + (i * 7919 + i / 13) % 26);
    text.front() = 0xF0;
    text.back() = 0xF7;
    Report("128 KB of text lines (the search capped)", text, runs);
    return 0;
}
