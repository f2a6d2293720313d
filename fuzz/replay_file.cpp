// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the reader of recorded SysEx dumps (.syx files given to
// `--replay`).  The input is the file.  The reader either refuses it with an
// error, or splits it into messages that are exactly the file's bytes, each
// one F0, data bytes, F7; a file of that shape is never refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "instrument/VirtualInstrument.h"

namespace {

bool WellFormed(const uint8_t* data, size_t size) {
    bool inMessage = false;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (!inMessage) {
            if (b != 0xF0) return false;
            inMessage = true;
        } else if (b == 0xF7) {
            inMessage = false;
        } else if (b >= 0x80) {
            return false;
        }
    }
    return !inMessage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    const bool wellFormed = WellFormed(data, size);
    std::vector<std::vector<uint8_t>> messages;
    try {
        messages = SplitSysExMessages(file);
    } catch (const std::runtime_error&) {
        if (wellFormed) std::abort();
        return 0;
    }
    if (!wellFormed) std::abort();
    std::vector<uint8_t> joined;
    for (const std::vector<uint8_t>& m : messages) {
        if (m.size() < 2 || m.front() != 0xF0 || m.back() != 0xF7) std::abort();
        for (size_t i = 1; i + 1 < m.size(); ++i)
            if (m[i] >= 0x80) std::abort();
        joined.insert(joined.end(), m.begin(), m.end());
    }
    if (joined != file) std::abort();
    return 0;
}
