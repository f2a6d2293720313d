// SPDX-License-Identifier: GPL-3.0-or-later
// The input path inside JACK's process cycle allocates nothing.  This binary
// puts a hook in front of the C library's allocator and counts the
// allocations made on the thread that runs our JACK process callback (found
// through the service's input probe) while 10,000 SysEx messages of 1 KiB
// arrive over the suite's JACK server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "midi/Backends.h"
#include "midi/Midi.h"
#include "midi/rtmidi/RtMidiService.h"
#include "midi/jack/JackService.h"
#include "tests/midi/ServiceRig.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PATCHSCRIBE_MALLOC_HOOK 0  // the sanitizers own the allocator
#else
#define PATCHSCRIBE_MALLOC_HOOK 1
#endif

namespace {
thread_local bool onInputCallbackThread = false;  // static TLS: no allocation to reach it
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> callbacks{0};

inline void Count() {
    if (onInputCallbackThread && counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if PATCHSCRIBE_MALLOC_HOOK
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) {
    Count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    Count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    Count();
    return __libc_realloc(p, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    Count();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    Count();
    *out = __libc_memalign(alignment, n);
    return *out ? 0 : 12;  // ENOMEM
}
}
#endif

namespace {

using namespace std::chrono_literals;

TEST(JackRealTime, NoAllocationOnTheCallbackThreadFor10000SysExMessagesOf1KiB) {
#if !PATCHSCRIBE_MALLOC_HOOK
    GTEST_SKIP() << "a sanitizer build owns the allocator; the hook runs in the plain build";
#endif
    ASSERT_EQ(DetectMidiSystem(), "jack") << "the suite's JACK server is not running";
    JackRig rig("PS Alloc " + std::to_string(getpid()), InstrumentModel{});
    std::atomic<long> delivered{0};
    std::atomic<long> wrong{0};
    Bytes message(1024, 0x11);
    message.front() = 0xF0;
    message.back() = 0xF7;
    MidiInput().OnSysExData = [&](int32_t, TMemoryStream& s) {
        if (s.Size() != message.size()) ++wrong;
        ++delivered;
    };
    MidiInput().Open(rig.in);
    SetJackProcessProbe(
        [] {
            onInputCallbackThread = true;
            callbacks.fetch_add(1, std::memory_order_relaxed);
        },
        nullptr);
    // Eight messages per batch stay well inside one period's MIDI buffer and
    // RtMidi's 16 KiB output ring.
    auto sendAndWait = [&](long count) {
        for (long sent = 0; sent < count;) {
            const long batch = std::min<long>(8, count - sent);
            const long target = delivered.load() + batch;
            for (long i = 0; i < batch; ++i) rig.SendRaw(message);
            sent += batch;
            const auto until = std::chrono::steady_clock::now() + 20s;
            while (delivered.load() < target && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(100us);
            if (delivered.load() < target) return false;
        }
        return true;
    };
    // The connection from the sending port is made within a cycle or two:
    // one message, again until it arrives.  The first messages also let
    // RtMidi's own message vector, which it reuses, grow to their size.
    for (int i = 0; i < 100 && delivered.load() == 0; ++i) {
        rig.SendRaw(message);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(sendAndWait(16));
    counting = true;
    const bool allArrived = sendAndWait(10000);
    counting = false;
    SetJackProcessProbe(nullptr, nullptr);
    rig.Stop();

    EXPECT_TRUE(allArrived) << delivered.load() << " messages arrived";
    EXPECT_GE(callbacks.load(), 1);  // once per cycle, however many messages it holds
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(allocations.load(), 0) << "allocations on JACK's process thread";
}

}  // namespace
