// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: name lines from arbitrary models and reply windows.  The
// reply sits in a heap block of exactly the window's size, so AddressSanitizer
// reports any read outside it.
#include "harvest/NameLine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "midi/Midi.h"

namespace {

// The input read as a model, the options and a reply.
class Input : public fuzzfile::Input {
public:
    using fuzzfile::Input::Input;
    // Mostly small positions near the window, now and then anything.
    int32_t Int() { return Number({{2100, 50}, {1040, 20}}); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    TSynth model;
    model.NameStartPos = in.Int();
    model.NameSize = in.Int();
    model.CatPos = in.Flag() ? -1 : in.Int();
    model.Category = in.Text(4);
    model.StartNum = in.Int();
    model.StartPatch = in.Int();
    model.PatchNumFormat = in.Byte() % 3;
    const int32_t patch = in.Int();
    const bool sonar = in.Flag(), number = in.Flag(), category = in.Flag();
    std::vector<std::string> names(in.Byte() % 8);
    for (std::string& n : names) n = in.Text(6);

    auto reply = std::make_unique<TReplyWindow>();
    reply->fill(0);
    std::memcpy(reply->data(), in.Rest(), std::min(in.Remaining(), reply->size()));

    // With every option off the line is the name alone: printable bytes
    // only, no more of them than the part of the field inside the window.
    const std::string name = ComposeNameLine(*reply, model, patch, false, false, false, names);
    const int64_t first = std::max<int64_t>(model.NameStartPos, 0);
    const int64_t end =
        std::min<int64_t>(int64_t{model.NameStartPos} + model.NameSize, kReplyWindowSize);
    if (static_cast<int64_t>(name.size()) > std::max<int64_t>(end - first, 0)) __builtin_trap();
    for (unsigned char c : name) {
        if (c < 0x20 || c > 0x7D) __builtin_trap();
    }
    try {
        const std::string line =
            ComposeNameLine(*reply, model, patch, sonar, number, category, names);
        // Whatever the options put in front, the name ends the line.
        if (line.size() < name.size() ||
            line.compare(line.size() - name.size(), name.size(), name) != 0)
            __builtin_trap();
    } catch (const EListError&) {
        // The category index was outside the list: the one failure there is.
    }
    return 0;
}
