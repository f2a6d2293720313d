// SPDX-License-Identifier: GPL-3.0-or-later
// The ring between RtMidi's callback and the dispatcher: records come out as
// they went in, across the wrap of the ring; a record that does not fit is
// lost whole, and the consumer learns how many bytes were lost, and where.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "midi/InputRing.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Filled(size_t n, uint8_t value) {
    return Bytes(n, value);
}

TEST(InputRing, RecordsComeOutWholeAndInOrderAcrossTheWrap) {
    InputRing ring(64);
    Bytes out;
    uint64_t lost = 0;
    for (int round = 0; round < 50; ++round) {  // 50 * 20 bytes: the ring wraps many times
        const Bytes a = Filled(7, static_cast<uint8_t>(round));
        const Bytes b = Filled(9, static_cast<uint8_t>(round + 100));
        ASSERT_TRUE(ring.Push(a.data(), a.size()));
        ASSERT_TRUE(ring.Push(b.data(), b.size()));
        ASSERT_TRUE(ring.Pop(out, lost));
        EXPECT_EQ(out, a);
        EXPECT_EQ(lost, 0u);
        ASSERT_TRUE(ring.Pop(out, lost));
        EXPECT_EQ(out, b);
    }
    EXPECT_FALSE(ring.Pop(out, lost));
    EXPECT_TRUE(ring.Empty());
}

TEST(InputRing, WhatDoesNotFitIsCountedAndReportedBeforeTheNextRecord) {
    InputRing ring(64);
    const Bytes first = Filled(40, 1);
    const Bytes tooMuch = Filled(30, 2);  // 4 + 40 + 4 + 30 > 64
    const Bytes alsoLost = Filled(25, 3);
    const Bytes next = Filled(10, 4);
    ASSERT_TRUE(ring.Push(first.data(), first.size()));
    EXPECT_FALSE(ring.Push(tooMuch.data(), tooMuch.size()));
    EXPECT_FALSE(ring.Push(alsoLost.data(), alsoLost.size()));
    EXPECT_EQ(ring.UnreportedLoss(), 55u);

    Bytes out;
    uint64_t lost = 0;
    ASSERT_TRUE(ring.Pop(out, lost));
    EXPECT_EQ(out, first);
    EXPECT_EQ(lost, 0u);
    // Room again: the gap goes in first, then the record.
    ASSERT_TRUE(ring.Push(next.data(), next.size()));
    EXPECT_EQ(ring.UnreportedLoss(), 0u);
    ASSERT_TRUE(ring.Pop(out, lost));
    EXPECT_EQ(lost, 55u);
    EXPECT_EQ(out, next);
    EXPECT_FALSE(ring.Pop(out, lost));
}

// A record larger than the whole ring never fits, however fast it is taken:
// told apart with its size, not counted as input that came too fast.
TEST(InputRing, ARecordLargerThanTheRingIsToldApartWithItsSize) {
    InputRing ring(64);
    const Bytes huge = Filled(61, 5);  // 4 + 61 > 64
    const Bytes fits = Filled(60, 6);  // 4 + 60 = 64
    EXPECT_FALSE(ring.Push(huge.data(), huge.size()));
    EXPECT_EQ(ring.UnreportedLoss(), 0u);
    EXPECT_FALSE(ring.Empty());  // the consumer has something to hear
    EXPECT_EQ(ring.TakeTooLarge(), 61u);
    EXPECT_EQ(ring.TakeTooLarge(), 0u);
    EXPECT_TRUE(ring.Empty());
    ASSERT_TRUE(ring.Push(fits.data(), fits.size()));
    Bytes out;
    uint64_t lost = 0;
    ASSERT_TRUE(ring.Pop(out, lost));
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(out, fits);
}

TEST(InputRing, ClearDropsWhatWasWritten) {
    InputRing ring(64);
    const Bytes m = Filled(5, 9);
    ASSERT_TRUE(ring.Push(m.data(), m.size()));
    ring.Clear();
    Bytes out;
    uint64_t lost = 0;
    EXPECT_FALSE(ring.Pop(out, lost));
    ASSERT_TRUE(ring.Push(m.data(), m.size()));
    ASSERT_TRUE(ring.Pop(out, lost));
    EXPECT_EQ(out, m);
}

}  // namespace
