// SPDX-License-Identifier: GPL-3.0-or-later
// The window's start-up reader thread: started away from its maker's
// processor, it may go anywhere its maker may once it runs.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>

#include "app/ThreadBeside.h"

namespace {

#if defined(__linux__)
TEST(ThreadBeside, RunsItsWorkAndMayThenUseEveryProcessorItsMakerMay) {
    cpu_set_t maker;
    ASSERT_EQ(sched_getaffinity(0, sizeof maker, &maker), 0);
    std::atomic<bool> ran{false};
    cpu_set_t seen;
    CPU_ZERO(&seen);
    {
        TThreadBeside thread([&] {
            (void)sched_getaffinity(0, sizeof seen, &seen);
            ran = true;
        });
    }  // joined here
    EXPECT_TRUE(ran);
    EXPECT_TRUE(CPU_EQUAL(&seen, &maker));
}
#endif

}  // namespace
