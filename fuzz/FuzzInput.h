// SPDX-License-Identifier: GPL-3.0-or-later
// A fuzz target's input read as the values it builds its case from, front
// to back; once the bytes are used up every read gives 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace fuzzfile {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool Flag() { return Byte() & 1; }
    // Four bytes, the first the highest.
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        return v;
    }
    // A number: four bytes, then a byte that says how they are taken: one
    // time in four as the whole 32 bits, else v % span - below, the first
    // range for 1, the second for 2 and so on, the last range for the rest.
    struct Range {
        uint32_t span;
        int32_t below;
    };
    int32_t Number(std::initializer_list<Range> ranges) {
        const uint32_t v = Word();
        const size_t pick = Byte() % 4;
        if (pick == 0 || ranges.size() == 0) return static_cast<int32_t>(v);
        const Range& r = *(ranges.begin() + std::min(pick, ranges.size()) - 1);
        return static_cast<int32_t>(v % r.span) - r.below;
    }
    // Up to max bytes of any value (the count is read first).
    std::string Text(size_t max) {
        const size_t n = Byte() % (max + 1);
        std::string s;
        for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(Byte()));
        return s;
    }
    size_t Remaining() const { return size_ - pos_; }
    const uint8_t* Rest() const { return data_ + pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace fuzzfile
