// SPDX-License-Identifier: GPL-3.0-or-later
// The real-time input path under load: SysEx replies of 1 KiB arrive through
// the real service's input (our JACK client) on a dummy JACK server with a 64-frame period
// (started here, under a name of this process, and stopped at the end).
// Prints the time spent in our code inside JACK's process cycle (longest and
// 99.9th percentile per cycle), and the server's xruns as an idle client
// sees them: first with no MIDI for as long as the run takes, then during
// the run.
//   bench_jack_input [MESSAGES]     (default 10000)
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/midi/MidiBench.h"
#include "midi/Midi.h"
#include "midi/rtmidi/RtMidiService.h"
#include "midi/rtmidi/RtMidiVirtualPorts.h"
#include "midi/jack/JackService.h"

extern char** environ;

namespace {

constexpr unsigned kPeriodFrames = 64;
constexpr unsigned kRate = 48000;
constexpr size_t kMessageBytes = 1024;

// One entry per call of a measured callback: the cycle it ran in and the time
// it took.  Filled on the callback's thread, into memory allocated up front.
struct Sample {
    jack_nframes_t cycle;
    uint32_t nanoseconds;     // wall-clock time
    uint32_t cpuNanoseconds;  // time on the processor (without preemption)
};
struct Samples {
    std::vector<Sample> entries;
    std::atomic<size_t> count{0};
    size_t Taken() const { return std::min(count.load(), entries.size()); }
};
Samples ours;   // our code in our client's process cycle
Samples empty;  // an empty process callback of another client, measured the same way
Samples waking; // a third client's callback that only wakes a sleeping thread (an eventfd write)
std::atomic<bool> measuringEmpty{false};
std::atomic<jack_client_t*> clock_{nullptr};
thread_local timespec entered;
thread_local timespec enteredCpu;

uint64_t Ns(const timespec& t) {
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

void Enter() {
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &enteredCpu);
    clock_gettime(CLOCK_MONOTONIC, &entered);
}

void LeaveInto(Samples& into) {
    timespec now, nowCpu;
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &nowCpu);
    const size_t i = into.count.fetch_add(1, std::memory_order_relaxed);
    if (i >= into.entries.size()) return;
    jack_client_t* c = clock_.load(std::memory_order_relaxed);
    into.entries[i] = {c ? jack_frame_time(c) / kPeriodFrames : 0,
                       static_cast<uint32_t>(Ns(now) - Ns(entered)),
                       static_cast<uint32_t>(Ns(nowCpu) - Ns(enteredCpu))};
}

void Leave() {
    LeaveInto(ours);
}

struct Figures {
    double longest = 0;
    double p999 = 0;
};

// Longest and 99.9th percentile, in microseconds, of the per-cycle sums.
Figures PerCycle(const Samples& from, uint32_t Sample::*field) {
    std::map<jack_nframes_t, uint64_t> perCycle;
    for (size_t i = 0; i < from.Taken(); ++i) perCycle[from.entries[i].cycle] += from.entries[i].*field;
    std::vector<uint64_t> times;
    for (const auto& entry : perCycle) times.push_back(entry.second);
    std::sort(times.begin(), times.end());
    if (times.empty()) return {};
    return {times.back() / 1e3, times[std::min(times.size() - 1, times.size() * 999 / 1000)] / 1e3};
}

std::atomic<int> xruns{0};
int OnXrun(void*) {
    xruns.fetch_add(1);
    return 0;
}
// The idle client's process callback: nothing, measured as our code is
// while the run lasts (what the machine alone adds to a callback).
int Idle(jack_nframes_t, void*) {
    if (!measuringEmpty.load(std::memory_order_relaxed)) return 0;
    Enter();
    LeaveInto(empty);
    return 0;
}

// The waking client's process callback: the wake-up of a thread that sleeps
// on an eventfd (what our input does once per cycle with events), alone.
int wakeFd = -1;
int Wake(jack_nframes_t, void*) {
    if (!measuringEmpty.load(std::memory_order_relaxed)) return 0;
    Enter();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
    LeaveInto(waking);
    return 0;
}

class DummyServer {
public:
    explicit DummyServer(const std::string& name) {
        const std::string period = std::to_string(kPeriodFrames);
        const std::string rate = std::to_string(kRate);
        std::vector<std::string> args = {"jackd", "-r", "-n", name,     "-d", "dummy",
                                         "-r",    rate, "-p", period};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "jackd", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~DummyServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

jack_client_t* OpenWhenUp(const char* name) {
    for (int i = 0; i < 100; ++i) {
        jack_status_t status{};
        if (jack_client_t* c = jack_client_open(name, JackNoStartServer, &status)) return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const long messages = argc > 1 ? std::max(1L, std::atol(argv[1])) : 10000;
    const std::string server = "patchscribe-bench-input-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv("PATCHSCRIBE_MIDI_SYSTEM", "jack", 1);
    DummyServer jackd(server);
    jack_client_t* idle = jackd.Started() ? OpenWhenUp("patchscribe-bench-idle") : nullptr;
    if (idle == nullptr) {
        std::printf("bench_jack_input: skipped (jackd with the dummy driver did not start)\n");
        return 0;
    }
    jack_set_process_callback(idle, &Idle, nullptr);
    jack_set_xrun_callback(idle, &OnXrun, nullptr);
    jack_activate(idle);
    clock_ = idle;
    wakeFd = eventfd(0, EFD_CLOEXEC);
    std::atomic<bool> sleeperEnds{false};
    std::thread sleeper([&] {
        uint64_t count = 0;
        while (!sleeperEnds.load() && read(wakeFd, &count, sizeof count) == sizeof count) {
        }
    });
    jack_client_t* waker = OpenWhenUp("patchscribe-bench-wake");
    if (waker) {
        jack_set_process_callback(waker, &Wake, nullptr);
        jack_activate(waker);
    }
    std::printf("bench_jack_input: %ld SysEx messages of %zu bytes; dummy JACK server, %u frames "
                "at %u Hz (period %.3f ms)\n",
                messages, kMessageBytes, jack_get_buffer_size(idle), jack_get_sample_rate(idle),
                1e3 * jack_get_buffer_size(idle) / jack_get_sample_rate(idle));

    RtMidiVirtualPorts ports("PS Input Bench", nullptr);
    std::atomic<long> delivered{0};
    MidiInput().OnSysExData = [&](int, TMemoryStream&) { delivered.fetch_add(1); };
    const int in = MidiInput().Devices.IndexOf(ports.ReceiveFromName());
    if (in < 0) {
        std::printf("bench_jack_input: FAILED (the sending port is not listed)\n");
        return 1;
    }
    MidiInput().Open(in);
    ours.entries.resize(static_cast<size_t>(messages) * 2 + 1024);
    empty.entries.resize(ours.entries.size());
    waking.entries.resize(ours.entries.size());
    std::vector<uint8_t> message(kMessageBytes, 0x22);
    message.front() = 0xF0;
    message.back() = 0xF7;

    // The connection to the sending port is made within a cycle or two:
    // one message, again until it has arrived.
    for (int i = 0; i < 100 && delivered.load() == 0; ++i) {
        ports.Send(message);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const long warmUp = delivered.load();
    if (warmUp == 0) {
        std::printf("bench_jack_input: FAILED (nothing arrives from the sending port)\n");
        return 1;
    }

    // The run: batches of eight, each sent once the one before has arrived.
    // A server without synchronous mode drops the MIDI of a cycle it runs
    // late: a batch not complete within 2 s is given up (and counted), and
    // messages that arrive only with a later batch are counted apart: those
    // would mean a wake-up of the dispatcher was lost.
    const auto t0 = std::chrono::steady_clock::now();
    const int xrunsBefore = xruns.load();
    SetJackProcessProbe(&Enter, &Leave);
    measuringEmpty = true;
    long expected = delivered.load();
    long givenUp = 0;
    long lateAfterGivingUp = 0;
    bool behind = false;
    for (long sent = 0; sent < messages;) {
        const long batch = std::min<long>(8, messages - sent);
        const long before = delivered.load();
        if (behind && before > expected) lateAfterGivingUp += before - expected;
        expected = before + batch;
        for (long i = 0; i < batch; ++i) ports.Send(message);
        sent += batch;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (delivered.load() < expected && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        behind = delivered.load() < expected;
        if (behind) ++givenUp;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (behind && delivered.load() > expected) lateAfterGivingUp += delivered.load() - expected;
    SetJackProcessProbe(nullptr, nullptr);
    measuringEmpty = false;
    const bool stalled = false;
    const double runSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int runXruns = xruns.load() - xrunsBefore;
    MidiInput().Close(in);

    // The idle client alone for as long again.
    const int idleBefore = xruns.load();
    std::this_thread::sleep_for(std::chrono::duration<double>(runSeconds));
    const int idleXruns = xruns.load() - idleBefore;
    clock_ = nullptr;
    if (waker) jack_client_close(waker);
    sleeperEnds = true;
    const uint64_t last = 1;
    [[maybe_unused]] const ssize_t w = write(wakeFd, &last, sizeof last);
    sleeper.join();
    close(wakeFd);
    jack_client_close(idle);

    const size_t n = ours.Taken();
    std::map<jack_nframes_t, int> cycles;
    for (size_t i = 0; i < n; ++i) ++cycles[ours.entries[i].cycle];
    const Figures wall = PerCycle(ours, &Sample::nanoseconds);
    const Figures cpu = PerCycle(ours, &Sample::cpuNanoseconds);
    const Figures emptyWall = PerCycle(empty, &Sample::nanoseconds);
    const Figures emptyCpu = PerCycle(empty, &Sample::cpuNanoseconds);
    const Figures wakeWall = PerCycle(waking, &Sample::nanoseconds);
    const Figures wakeCpu = PerCycle(waking, &Sample::cpuNanoseconds);
    std::printf("  delivered %ld of %ld in %.2f s (%zu callbacks in %zu process cycles); "
                "%ld batches lost in xruns, %ld messages late (lost wake-ups)\n",
                delivered.load() - warmUp, messages, runSeconds, n, cycles.size(), givenUp,
                lateAfterGivingUp);
    std::printf("  our code per process cycle, on the processor: longest %.1f us, 99.9th "
                "percentile %.1f us (goal: longest under 20 us)\n",
                cpu.longest, cpu.p999);
    std::printf("  an empty process callback (another client, same run, %zu cycles), on the "
                "processor: longest %.1f us, 99.9th percentile %.1f us\n",
                empty.Taken(), emptyCpu.longest, emptyCpu.p999);
    std::vector<uint32_t> each;
    for (size_t i = 0; i < n; ++i) each.push_back(ours.entries[i].cpuNanoseconds);
    std::sort(each.begin(), each.end());
    std::printf("  per message, on the processor: median %.2f us, 99th percentile %.2f us; the "
                "busiest cycle took %d messages\n",
                each.empty() ? 0.0 : each[each.size() / 2] / 1e3,
                each.empty() ? 0.0 : each[each.size() * 99 / 100] / 1e3,
                cycles.empty() ? 0
                               : std::max_element(cycles.begin(), cycles.end(),
                                                  [](const auto& a, const auto& b) {
                                                      return a.second < b.second;
                                                  })->second);
    std::printf("  the same in wall-clock time (preemption on a busy machine included): "
                "longest %.1f us, 99.9th percentile %.1f us; the empty callback: longest "
                "%.1f us, 99.9th percentile %.1f us\n",
                wall.longest, wall.p999, emptyWall.longest, emptyWall.p999);
    std::printf("  a callback that only wakes a sleeping thread (eventfd write; %zu cycles): "
                "on the processor longest %.1f us, 99.9th percentile %.1f us; wall-clock "
                "longest %.1f us, 99.9th percentile %.1f us\n",
                waking.Taken(), wakeCpu.longest, wakeCpu.p999, wakeWall.longest, wakeWall.p999);
    std::printf("  server xruns seen by an idle client: %d during the run, %d idle for as long "
                "(goal: no more than idle)\n",
                runXruns, idleXruns);
    FreeMidiDevices();
    return stalled || lateAfterGivingUp > 0 ? 1 : 0;
}
