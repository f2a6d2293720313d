// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI layer on the real service over a real JACK server (the suite's
// fixture starts one with the dummy driver): the instrument on real virtual
// ports, in this process or as `patchscribe-cli synth`.  JACK is driven by
// our own client (midi/jack/), one for the whole program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "instrument/VirtualInstrument.h"
#include "midi/Backends.h"
#include "midi/Midi.h"
#include "midi/PortWatch.h"
#include "midi/rtmidi/RtMidiService.h"
#include "midi/rtmidi/RtMidiVirtualPorts.h"
#include "midi/jack/Client.h"
#include "midi/jack/JackService.h"
#include "tests/jack/ChildProcess.h"
#include "tests/midi/Inbox.h"
#include "tests/midi/PortedInstrument.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

const std::string kRequestText = "F0 43 20 7A 01 F7";
const Bytes kRequest = {0xF0, 0x43, 0x20, 0x7A, 0x01, 0xF7};

InstrumentModel TestModel(int blocks) {
    InstrumentModel m;
    m.request = kRequest;
    m.nameStartPos = 9;
    m.nameSize = 10;
    m.catPos = 6;
    m.numSysexBlocks = blocks;
    m.nameSyxBlk = blocks;
    return m;
}

std::string ErrorText(MidiResultCode code) {
    std::string text;
    StandardMidiErrorText(code, text);
    return text;
}

// A reply that the instrument's ports refuse fails the test.
void FailOnRefusedReply(const std::string& why) {
    ADD_FAILURE() << "instrument reply refused: " << why;
}

// Declared after the state that the handlers use: closes the devices and
// waits for a handler still running, before that state goes.
struct EndOfTest {
    EndOfTest() = default;
    EndOfTest(const EndOfTest&) = delete;
    EndOfTest& operator=(const EndOfTest&) = delete;
    ~EndOfTest() {
        try {
            MidiInput().CloseAll();
            MidiOutput().CloseAll();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "closing: " << e.what();
        }
        FreeMidiDevices();
    }
};

class JackPortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DetectMidiSystem(), "jack") << "the suite's JACK server is not running";
        FreeMidiDevices();
        SetMidiCallbackErrorSink([this](const std::string& message) {
            std::lock_guard<std::mutex> g(errorsMutex_);
            callbackErrors_.push_back(message);
        });
    }
    void TearDown() override {
        FreeMidiDevices();
        SetMidiCallbackErrorSink(nullptr);
    }
    std::vector<std::string> CallbackErrors() {
        std::lock_guard<std::mutex> g(errorsMutex_);
        return callbackErrors_;
    }
    // Opens the layer's devices on the instrument's ports.  The sets must have
    // been made (by their first use) after the instrument's ports appeared.
    void OpenOn(const std::string& sendTo, const std::string& receiveFrom, int& in, int& out) {
        in = MidiInput().Devices.IndexOf(receiveFrom);
        out = MidiOutput().Devices.IndexOf(sendTo);
        ASSERT_GE(in, 0) << receiveFrom << " is not in the input list";
        ASSERT_GE(out, 0) << sendTo << " is not in the output list";
        MidiInput().Open(in);
        MidiOutput().Open(out);
    }

    // A connection made a moment ago may miss the message of the cycle in
    // which it is made on a busy server: sends Program Change 0 until the
    // instrument hears one, then forgets what it heard.
    void WaitUntilHeard(PortedInstrument& synth, int out) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (synth.instrument->Received().empty() && std::chrono::steady_clock::now() < deadline) {
            MidiOutput().Send(out, 0xC0, 0, 0);
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_FALSE(synth.instrument->Received().empty()) << "the instrument never heard us";
        synth.instrument->ClearReceived();
    }

private:
    std::mutex errorsMutex_;
    std::vector<std::string> callbackErrors_;
};

// Starts `patchscribe-cli synth` and reads the two names it prints.
struct CliSynth {
    explicit CliSynth(std::vector<std::string> args) {
        args.insert(args.begin(), {CliPath(), "synth"});
        process = std::make_unique<ChildProcess>(args);
        std::string line;
        if (process->ReadLine(line, 20s) && line.rfind("send-to\t", 0) == 0)
            sendTo = line.substr(8);
        if (process->ReadLine(line, 20s) && line.rfind("receive-from\t", 0) == 0)
            receiveFrom = line.substr(13);
    }
    int Stop() { return process->Stop(SIGTERM, 10s); }
    std::unique_ptr<ChildProcess> process;
    std::string sendTo;
    std::string receiveFrom;
};

TEST_F(JackPortsTest, CliSynthPortsKeepTheirNamesAcrossRestarts) {
    std::vector<std::string> printed;
    for (int start = 0; start < 2; ++start) {
        CliSynth synth({"--port-name", "PS Restart"});
        EXPECT_EQ(synth.sendTo, "PS Restart In:midi");
        EXPECT_EQ(synth.receiveFrom, "PS Restart Out:midi");
        printed.push_back(synth.sendTo + "|" + synth.receiveFrom);

        FreeMidiDevices();
        const int in = MidiInput().Devices.IndexOf(synth.receiveFrom);
        const int out = MidiOutput().Devices.IndexOf(synth.sendTo);
        EXPECT_GE(in, 0);
        EXPECT_GE(out, 0);
        // `ports` in another process lists them the same way.
        int status = -1;
        const std::string lines = RunCli({"ports"}, status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(lines.find("in\t" + std::to_string(in) + "\t" + synth.receiveFrom + "\n"),
                  std::string::npos)
            << lines;
        EXPECT_NE(lines.find("out\t" + std::to_string(out) + "\t" + synth.sendTo + "\n"),
                  std::string::npos)
            << lines;

        EXPECT_EQ(synth.Stop(), 0);
        FreeMidiDevices();
        EXPECT_EQ(MidiInput().Devices.IndexOf("PS Restart Out:midi"), -1);
        EXPECT_EQ(MidiOutput().Devices.IndexOf("PS Restart In:midi"), -1);
    }
    EXPECT_EQ(printed[0], printed[1]);
}

TEST_F(JackPortsTest, OwnConnectionPortsAreLeftOutOfTheLists) {
    PortedInstrument synth("PS Own", TestModel(1), FailOnRefusedReply);
    int in = -1, out = -1;
    OpenOn(synth.ports->SendToName(), synth.ports->ReceiveFromName(), in, out);

    // Another process, and this one listing afresh, see the instrument but not
    // the ports through which this process is connected to it.
    int status = -1;
    const std::string lines = RunCli({"ports"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines.find("patchscribe-"), std::string::npos) << lines;
    EXPECT_NE(lines.find("PS Own In:midi"), std::string::npos) << lines;
    PortService& service = CurrentPortService();
    EXPECT_EQ(service.SystemName(), "jack");
    for (uint32_t d = 0, n = service.InGetNumDevs(); d < n; ++d) {
        std::string name;
        ASSERT_EQ(service.InGetDevCaps(d, name), kMidiOk);
        EXPECT_EQ(name.rfind("patchscribe-", 0), std::string::npos) << name;
    }
    for (uint32_t d = 0, n = service.OutGetNumDevs(); d < n; ++d) {
        std::string name;
        ASSERT_EQ(service.OutGetDevCaps(d, name), kMidiOk);
        EXPECT_EQ(name.rfind("patchscribe-", 0), std::string::npos) << name;
    }
}

TEST_F(JackPortsTest, RequestGoesOutAndTheReplyReturnsThroughTheReceiveBuffer) {
    PortedInstrument synth("PS Cycle", TestModel(2), FailOnRefusedReply);
    std::atomic<int> shortMessages{0};
    Inbox got;
    const EndOfTest end;
    MidiInput().OnSysExData = [&](int device, TMemoryStream& s) { got.AddSysEx(device, s); };
    MidiInput().OnMidiInput = [&](int, uint8_t, uint8_t, uint8_t) { ++shortMessages; };
    int in = -1, out = -1;
    OpenOn(synth.ports->SendToName(), synth.ports->ReceiveFromName(), in, out);
    WaitUntilHeard(synth, out);

    MidiOutput().Send(out, 0xC0, 5, 0);
    MidiOutput().SendSysEx(out, kRequestText);
    ASSERT_TRUE(got.WaitSysEx(2, 10s))
        << "the instrument received " << synth.instrument->Received().size() << " messages";
    const std::vector<Bytes> expected = synth.instrument->ReplyFor(5);
    ASSERT_EQ(expected.size(), 2u);
    std::lock_guard<std::mutex> g(got.mutex);
    EXPECT_EQ(got.sysex, expected);
    EXPECT_EQ(got.devices, (std::vector<int>{in, in}));
    EXPECT_EQ(got.positions, (std::vector<size_t>{0, 0}));
    // The instrument saw the Program Change and the request, byte for byte.
    const std::vector<Bytes> received = synth.instrument->Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (Bytes{0xC0, 5}));
    EXPECT_EQ(received[1], kRequest);
    EXPECT_EQ(synth.instrument->CurrentProgram(), 5);
    EXPECT_EQ(shortMessages.load(), 0);
    EXPECT_TRUE(CallbackErrors().empty());
}

TEST_F(JackPortsTest, CliSynthAnswersWithTheModelOfTheSettingsFile) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ps-jack-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string ini = (dir / "synth.INI").string();
    const std::string names = (dir / "names.txt").string();
    {
        std::ofstream f(ini, std::ios::binary);
        f << "[Synths]\r\nTotal=2\r\n"
             "[Synths0]\r\nName=Other Model\r\n"
             "[Synths1]\r\nName=Jack Test Model\r\nRequestBytes=F0 43 20 7A 01 F7\r\n"
             "NameStartPos=9\r\nNameSize=10\r\nCatPos=6\r\nNumSysexBlocks=2\r\n"
             "NameSyxBlk=2\r\n";
        std::ofstream n(names, std::ios::binary);
        n << "Alpha\r\nBeta Pad\nGamma\n";
    }
    CliSynth synth(
        {"--ini", ini, "--model", "jack test MODEL", "--names", names, "--port-name", "PS Cli"});
    ASSERT_EQ(synth.sendTo, "PS Cli In:midi");
    Inbox got;
    const EndOfTest end;
    MidiInput().OnSysExData = [&](int device, TMemoryStream& s) { got.AddSysEx(device, s); };
    int in = -1, out = -1;
    OpenOn(synth.sendTo, synth.receiveFrom, in, out);

    MidiOutput().Send(out, 0xC0, 1, 0);
    MidiOutput().SendSysEx(out, kRequestText);
    ASSERT_TRUE(got.WaitSysEx(2, 10s));
    InstrumentModel model = TestModel(2);
    model.names = {"Alpha", "Beta Pad", "Gamma"};
    const std::vector<Bytes> expected = VirtualInstrument(model).ReplyFor(1);
    {
        std::lock_guard<std::mutex> g(got.mutex);
        EXPECT_EQ(got.sysex, expected);
        ASSERT_EQ(got.sysex.size(), 2u);
        ASSERT_GE(got.sysex[1].size(), 19u);
        EXPECT_EQ(std::string(got.sysex[1].begin() + 9, got.sysex[1].begin() + 19),
                  "Beta Pad  ");
    }
    EXPECT_EQ(synth.Stop(), 0);
    std::filesystem::remove_all(dir);
}

TEST_F(JackPortsTest, CliSynthReplaysARecordedDumpWithTheDefaultModel) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ps-replay-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string syx = (dir / "dump.syx").string();
    const Bytes first = {0xF0, 0x41, 0x01, 0xF7};
    const Bytes second = {0xF0, 0x41, 0x02, 0x02, 0xF7};
    {
        std::ofstream f(syx, std::ios::binary);
        for (const Bytes* m : {&first, &second})
            f.write(reinterpret_cast<const char*>(m->data()),
                    static_cast<std::streamsize>(m->size()));
    }
    // An empty settings file: the default model (one block per request).
    const std::string ini = (dir / "empty.INI").string();
    std::ofstream(ini, std::ios::binary).flush();
    CliSynth synth({"--ini", ini, "--replay", syx, "--port-name", "PS Replay"});
    ASSERT_EQ(synth.sendTo, "PS Replay In:midi");
    Inbox got;
    const EndOfTest end;
    MidiInput().OnSysExData = [&](int device, TMemoryStream& s) { got.AddSysEx(device, s); };
    int in = -1, out = -1;
    OpenOn(synth.sendTo, synth.receiveFrom, in, out);
    const std::string request = "F0 41 10 00 00  25 11 1F 00 00 00 00 00 00 0D 45 F7";
    MidiOutput().SendSysEx(out, request);
    ASSERT_TRUE(got.WaitSysEx(1, 10s));
    MidiOutput().SendSysEx(out, request);
    ASSERT_TRUE(got.WaitSysEx(2, 10s));
    {
        std::lock_guard<std::mutex> g(got.mutex);
        EXPECT_EQ(got.sysex, (std::vector<Bytes>{first, second}));
    }
    EXPECT_EQ(synth.Stop(), 0);
    std::filesystem::remove_all(dir);
}

// 1,000 request/reply rounds of three blocks each; every tenth round the
// handler sends the next request and then sleeps 240 ms on the callback
// thread, so the reply arrives while no receive buffer is queued.
TEST_F(JackPortsTest, ThousandRoundsWithSleepingHandlerLoseAndReorderNothing) {
    constexpr int kRounds = 1000;
    constexpr int kBlocks = 3;
    PortedInstrument synth("PS Thousand", TestModel(kBlocks), FailOnRefusedReply);
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<Bytes> got;
    bool done = false;
    std::atomic<int> sendErrors{0};
    int in = -1, out = -1;
    auto request = [&](int round) {
        try {
            MidiOutput().Send(out, 0xC0, static_cast<uint8_t>(round % 128), 0);
            MidiOutput().SendSysEx(out, kRequestText);
        } catch (const std::exception&) {
            ++sendErrors;
        }
    };
    const EndOfTest end;
    MidiInput().OnSysExData = [&](int, TMemoryStream& s) {
        size_t n = 0;
        {
            std::lock_guard<std::mutex> g(mutex);
            got.emplace_back(s.Memory(), s.Memory() + s.Size());
            n = got.size();
        }
        if (n % kBlocks != 0) return;
        const int next = static_cast<int>(n / kBlocks);
        if (next == kRounds) {
            std::lock_guard<std::mutex> g(mutex);
            done = true;
            finished.notify_all();
            return;
        }
        request(next);
        if (next % 10 == 0) std::this_thread::sleep_for(240ms);
    };
    OpenOn(synth.ports->SendToName(), synth.ports->ReceiveFromName(), in, out);
    WaitUntilHeard(synth, out);
    request(0);
    {
        // Fails when nothing arrives for 20 s: a lost reply stalls the chain.
        std::unique_lock<std::mutex> lock(mutex);
        size_t seen = 0;
        while (!done) {
            seen = got.size();
            if (!finished.wait_for(lock, 20s, [&] { return done || got.size() != seen; })) break;
        }
        ASSERT_TRUE(done) << "stalled after " << got.size() << " blocks; the instrument saw "
                          << synth.instrument->RequestsSeen() << " requests in "
                          << synth.instrument->Received().size() << " messages";
    }
    EXPECT_EQ(sendErrors.load(), 0);
    std::vector<std::vector<Bytes>> replies(128);
    for (int p = 0; p < 128; ++p) replies[p] = synth.instrument->ReplyFor(p);
    std::lock_guard<std::mutex> g(mutex);
    ASSERT_EQ(got.size(), static_cast<size_t>(kRounds * kBlocks));
    int wrong = 0;
    for (int r = 0; r < kRounds; ++r)
        for (int b = 0; b < kBlocks; ++b)
            if (got[r * kBlocks + b] != replies[r % 128][b] && wrong++ < 5)
                ADD_FAILURE() << "round " << r << " block " << b << " differs";
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(synth.instrument->RequestsSeen(), kRounds);
    EXPECT_TRUE(CallbackErrors().empty());
}

// The closing thread holds a lock that the handler waits for, as the window's
// shutdown does: Close must return anyway, and no handler may begin after it.
TEST_F(JackPortsTest, CloseWhileRepliesFlowReturnsPromptly) {
    PortedInstrument synth("PS Close", TestModel(1), FailOnRefusedReply);
    std::mutex lock;  // the window's lock
    std::atomic<int> entered{0};
    std::atomic<int> passed{0};
    std::atomic<bool> closed{false};
    std::atomic<int> late{0};
    int in = -1, out = -1;
    const EndOfTest end;
    MidiInput().OnSysExData = [&](int, TMemoryStream&) {
        if (closed) ++late;
        ++entered;
        std::lock_guard<std::mutex> g(lock);
        ++passed;
        if (closed) return;
        try {
            MidiOutput().Send(out, 0xC0, static_cast<uint8_t>(passed % 128), 0);
            MidiOutput().SendSysEx(out, kRequestText);
        } catch (const std::exception&) {
        }
    };
    OpenOn(synth.ports->SendToName(), synth.ports->ReceiveFromName(), in, out);
    WaitUntilHeard(synth, out);
    MidiOutput().SendSysEx(out, kRequestText);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (passed < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(passed.load(), 20) << "replies do not flow";

    std::promise<void> closeDone;
    std::thread closer([&] {
        std::lock_guard<std::mutex> g(lock);
        // Wait (bounded) until a handler is blocked on the lock we hold.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (entered == passed && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        MidiInput().Close(in);
        closed = true;
        closeDone.set_value();
    });
    if (closeDone.get_future().wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "Close did not return within 10 s";
        std::fflush(nullptr);
        _exit(1);  // the closing thread is stuck; nothing can be cleaned up
    }
    closer.join();
    EXPECT_EQ(MidiInput().GetHandle(in), nullptr);
    std::this_thread::sleep_for(300ms);  // room for a late handler to show itself
    EXPECT_EQ(late.load(), 0);
    MidiOutput().Close(out);
}

TEST_F(JackPortsTest, LongMessagesPassUpToTheLimitAndLongerOnesAreRefused) {
    PortedInstrument synth("PS Long", TestModel(1), FailOnRefusedReply);
    Inbox got;
    const EndOfTest end;
    MidiInput().OnSysExData = [&](int device, TMemoryStream& s) { got.AddSysEx(device, s); };
    int in = -1, out = -1;
    OpenOn(synth.ports->SendToName(), synth.ports->ReceiveFromName(), in, out);

    // The longest message RtMidi's JACK output passes on (16384-byte ring, one
    // byte kept free, a 4-byte length per message) goes out whole ...
    auto sysex = [](size_t n) {
        TMemoryStream s;
        Bytes b(n, 0x55);
        b.front() = 0xF0;
        b.back() = 0xF7;
        s.Write(b.data(), b.size());
        return s;
    };
    TMemoryStream longest = sysex(16379);
    MidiOutput().SendSysEx(out, longest);
    // ... and one byte more is refused, not lost without a word.
    TMemoryStream tooLong = sysex(16380);
    try {
        MidiOutput().SendSysEx(out, tooLong);
        ADD_FAILURE() << "a 16380-byte message was accepted";
    } catch (const EMidiError& e) {
        EXPECT_EQ(std::string(e.what()), ErrorText(kMidiTooLong));
    }
    TMemoryStream far = sysex(65536);
    EXPECT_THROW(MidiOutput().SendSysEx(out, far), EMidiError);

    // A long reply comes back in one receive buffer.
    synth.instrument->SetBlockLength(16000);
    MidiOutput().SendSysEx(out, kRequestText);
    ASSERT_TRUE(got.WaitSysEx(1, 10s));
    {
        std::lock_guard<std::mutex> g(got.mutex);
        ASSERT_EQ(got.sysex[0].size(), 16000u);
        EXPECT_EQ(got.sysex[0].front(), 0xF0);
        EXPECT_EQ(got.sysex[0].back(), 0xF7);
    }
    const std::vector<Bytes> received = synth.instrument->Received();
    ASSERT_GE(received.size(), 1u);
    EXPECT_EQ(received[0].size(), 16379u);
    EXPECT_EQ(received[0], longest.Bytes());
}

// A process cycle that has looked at an output and is about to read its ring
// while the output closes (the cycle held there): the close waits for the
// cycle, which then reads a ring that still exists, and passes on what was
// sent before the close.
TEST_F(JackPortsTest, CloseWaitsForTheProcessCycleThatReadsTheOutputRing) {
    PortedInstrument synth("PS Held", TestModel(1), FailOnRefusedReply);
    const EndOfTest end;
    int in = -1, out = -1;
    OpenOn(synth.ports->SendToName(), synth.ports->ReceiveFromName(), in, out);
    for (int round = 0; round < 3; ++round) {
        synth.instrument->ClearReceived();
        MidiOutput().Open(out);
        JackClient::HoldProcessForTest(true);
        MidiOutput().Send(out, 0xC0, static_cast<uint8_t>(round + 1), 0);
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!JackClient::ProcessHeldForTest() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        if (!JackClient::ProcessHeldForTest()) {
            JackClient::HoldProcessForTest(false);
            FAIL() << "no process cycle came to the output";
        }
        std::atomic<bool> closed{false};
        std::thread closer([&] {
            MidiOutput().Close(out);
            closed = true;
        });
        std::this_thread::sleep_for(30ms);  // short: the server waits for the held cycle
        const bool closedWhileHeld = closed;
        JackClient::HoldProcessForTest(false);
        closer.join();
        EXPECT_FALSE(closedWhileHeld) << "the close did not wait for the cycle";
        const auto heard = std::chrono::steady_clock::now() + 5s;
        while (synth.instrument->Received().empty() && std::chrono::steady_clock::now() < heard)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(synth.instrument->Received(),
                  (std::vector<Bytes>{{0xC0, static_cast<uint8_t>(round + 1)}}));
    }
    EXPECT_TRUE(CallbackErrors().empty());
}

// Every open returns once its connection carries events: a message sent at
// once is never lost, and closing never loses what was sent (run it under
// AddressSanitizer to see the teardown).
// A process cycle of ours that the server had to go on without (held here
// for many periods, as a starved thread on a busy machine is) counts as a
// late cycle: what was sent or received meanwhile may have been lost.  What
// our output held in its ring still goes out.
TEST_F(JackPortsTest, ACycleTheServerWentOnWithoutCountsAsLate) {
    PortedInstrument synth("PS Late", TestModel(1), FailOnRefusedReply);
    const EndOfTest end;
    int in = -1, out = -1;
    OpenOn(synth.ports->SendToName(), synth.ports->ReceiveFromName(), in, out);
    MidiOutput().Open(out);
    const uint64_t before = MidiLateCycles();
    JackClient::HoldProcessForTest(true);
    MidiOutput().Send(out, 0xC0, 9, 0);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!JackClient::ProcessHeldForTest() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    const bool held = JackClient::ProcessHeldForTest();
    if (held) std::this_thread::sleep_for(1500ms);  // beyond the server's wait for a client
    JackClient::HoldProcessForTest(false);
    ASSERT_TRUE(held) << "no process cycle came to the output";
    const auto heard = std::chrono::steady_clock::now() + 5s;
    while (synth.instrument->Received().empty() && std::chrono::steady_clock::now() < heard)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(synth.instrument->Received(), (std::vector<Bytes>{{0xC0, 9}}));
    EXPECT_GT(MidiLateCycles(), before);
    MidiOutput().Close(out);
}

TEST_F(JackPortsTest, ThousandOpenSendCloseCyclesDeliverEveryFirstMessage) {
    PortedInstrument synth("PS Cycles", TestModel(1), FailOnRefusedReply);
    const EndOfTest end;
    FreeMidiDevices();
    const int out = MidiOutput().Devices.IndexOf(synth.ports->SendToName());
    ASSERT_GE(out, 0);
    constexpr int kCycles = 1000;
    for (int i = 0; i < kCycles; ++i) {
        MidiOutput().Open(out);
        MidiOutput().Send(out, 0xC0, static_cast<uint8_t>(i % 128), 0);
        MidiOutput().Close(out);
    }
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (synth.instrument->Received().size() < kCycles && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    const std::vector<Bytes> received = synth.instrument->Received();
    ASSERT_EQ(received.size(), static_cast<size_t>(kCycles));
    int wrong = 0;
    for (int i = 0; i < kCycles; ++i)
        if (received[i] != Bytes{0xC0, static_cast<uint8_t>(i % 128)}) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// The program is one JACK client, whatever it opens; its ports stay
// registered across closes and are used again.
TEST_F(JackPortsTest, OneJackClientForEveryDeviceOfTheProgram) {
    PortedInstrument a("PS One A", TestModel(1), FailOnRefusedReply);
    PortedInstrument b("PS One B", TestModel(1), FailOnRefusedReply);
    const EndOfTest end;
    int inA = -1, outA = -1, inB = -1, outB = -1;
    OpenOn(a.ports->SendToName(), a.ports->ReceiveFromName(), inA, outA);
    OpenOn(b.ports->SendToName(), b.ports->ReceiveFromName(), inB, outB);
    const std::string ours = "patchscribe-" + std::to_string(getpid()) + "-";
    auto clientsAndPorts = [&](std::set<std::string>& clients) {
        jack_status_t status{};
        jack_client_t* look = jack_client_open("ps-look", JackNoStartServer, &status);
        EXPECT_NE(look, nullptr);
        int ports = 0;
        if (look == nullptr) return ports;
        const char** names = jack_get_ports(look, ours.c_str(), nullptr, 0);
        for (const char** p = names; p && *p; ++p) {
            const std::string n = *p;
            clients.insert(n.substr(0, n.find(':')));
            ++ports;
        }
        if (names) jack_free(names);
        jack_client_close(look);
        return ports;
    };
    std::set<std::string> clients;
    const int ports = clientsAndPorts(clients);
    EXPECT_GE(ports, 4);
    EXPECT_EQ(clients, (std::set<std::string>{JackClientName()}));
    MidiInput().CloseAll();
    MidiOutput().CloseAll();
    MidiInput().Open(inA);
    MidiOutput().Open(outB);
    clients.clear();
    EXPECT_EQ(clientsAndPorts(clients), ports) << "closed ports are kept and used again";
    EXPECT_EQ(clients.size(), 1u);
}

// The instrument goes away while its ports are open: the input reports it
// once with the port's name, and a send to its gone input says which port.
TEST_F(JackPortsTest, APortThatGoesAwaySaysWhichPort) {
    auto synth = std::make_unique<PortedInstrument>("PS Goes", TestModel(1), FailOnRefusedReply);
    const EndOfTest end;
    int in = -1, out = -1;
    OpenOn(synth->ports->SendToName(), synth->ports->ReceiveFromName(), in, out);
    synth.reset();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (CallbackErrors().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    const std::vector<std::string> errors = CallbackErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("'PS Goes Out:midi' has gone away"), std::string::npos) << errors[0];
    try {
        MidiOutput().Send(out, 0xC0, 1, 0);
        ADD_FAILURE() << "a send to a gone port was accepted";
    } catch (const EMidiError& e) {
        EXPECT_NE(std::string(e.what()).find("'PS Goes In:midi' has gone away"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(MidiSystemHasGone());
}

// Another program renames a port we are connected to: the port lists are
// told of it, and when some other port goes away afterwards our connection
// is not taken for gone (it was looked up by its old name).
TEST_F(JackPortsTest, ARenamedPortIsToldAndItsConnectionKept) {
    TPortsChangedHint hint;
    jack_status_t status{};
    jack_client_t* other = jack_client_open("ps-rename", JackNoStartServer, &status);
    ASSERT_NE(other, nullptr);
    jack_port_t* port =
        jack_port_register(other, "before", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    ASSERT_NE(port, nullptr);
    jack_set_process_callback(other, [](jack_nframes_t, void*) { return 0; }, nullptr);
    ASSERT_EQ(jack_activate(other), 0);
    {
        const EndOfTest end;
        const int in = MidiInput().Devices.IndexOf("ps-rename:before");
        ASSERT_GE(in, 0);
        MidiInput().Open(in);
        hint.Take();
        ASSERT_EQ(jack_port_rename(other, port, "after"), 0);
        auto told = [&] {
            const auto until = std::chrono::steady_clock::now() + 5s;
            while (!hint.Take())
                if (std::chrono::steady_clock::now() > until) return false;
                else std::this_thread::sleep_for(1ms);
            return true;
        };
        EXPECT_TRUE(told()) << "no word of the rename";
        std::make_unique<PortedInstrument>("PS Passer", TestModel(1), FailOnRefusedReply).reset();
        EXPECT_TRUE(told()) << "no word of the passing instrument's ports";
        std::this_thread::sleep_for(200ms);  // a report would be on its way by now
        EXPECT_EQ(CallbackErrors(), std::vector<std::string>{});
    }
    jack_client_close(other);
}

// `ports --watch` in another process: the list, then a line for each port of
// an instrument that appears and goes away, each within a second.  (The
// instrument's two ports belong to two clients: their lines may come in
// either order.)
TEST_F(JackPortsTest, PortsWatchPrintsPortsThatAppearAndGo) {
    ChildProcess watch({CliPath(), "ports", "--watch"});
    // The lines of `expected`, in any order, each within `limit`; whatever
    // else comes meanwhile is returned too.
    auto seen = [&](std::multiset<std::string> expected, std::chrono::milliseconds limit) {
        std::vector<std::string> other;
        std::string line;
        while (!expected.empty() && watch.ReadLine(line, limit)) {
            auto it = expected.find(line);
            if (it != expected.end())
                expected.erase(it);
            else
                other.push_back(line);
        }
        for (const std::string& missing : expected) other.push_back("missing: " + missing);
        return other;
    };
    auto appeared = [](const std::string& name) {
        return std::multiset<std::string>{"in\tappeared\t" + name + " Out:midi",
                                          "out\tappeared\t" + name + " In:midi"};
    };
    auto gone = [](const std::string& name) {
        return std::multiset<std::string>{"in\tgone\t" + name + " Out:midi",
                                          "out\tgone\t" + name + " In:midi"};
    };
    // The watch takes its first look before the list is printed: a port made
    // before that look is in the list only, one made after it is reported
    // (and may be in the list too).  A marker instrument, made again until
    // the watch reports it, shows the watch has begun.
    bool watching = false;
    std::set<std::string> listed;  // "in\tNAME", "out\tNAME" of the list's lines
    auto noteListed = [&](const std::string& line) {
        const size_t tab = line.find('\t');
        const size_t second = line.find('\t', tab + 1);
        if (tab != std::string::npos && second != std::string::npos &&
            line.find_first_not_of("0123456789", tab + 1) == second)
            listed.insert(line.substr(0, tab) + "\t" + line.substr(second + 1));
    };
    for (int i = 0; i < 20 && !watching; ++i) {
        const std::string name = "PS Marker " + std::to_string(i);
        auto marker = std::make_unique<PortedInstrument>(name, TestModel(1), FailOnRefusedReply);
        std::multiset<std::string> lines = appeared(name);
        std::string line;
        const auto until = std::chrono::steady_clock::now() + 1500ms;
        while (!watching && std::chrono::steady_clock::now() < until &&
               watch.ReadLine(line, 100ms)) {
            noteListed(line);
            watching = lines.count(line) > 0;
        }
        if (watching) {
            lines.erase(line);
            // The marker's other port is reported unless it was there before
            // the watch's first look.
            if (listed.count("in\t" + name + " Out:midi") ||
                listed.count("out\t" + name + " In:midi"))
                lines.clear();
            EXPECT_EQ(seen(lines, 1s), std::vector<std::string>{});
            marker.reset();
            EXPECT_EQ(seen(gone(name), 1s), std::vector<std::string>{});
        }
    }
    ASSERT_TRUE(watching) << "ports --watch never reported a port that appeared";

    auto synth = std::make_unique<PortedInstrument>("PS Watch", TestModel(1), FailOnRefusedReply);
    EXPECT_EQ(seen(appeared("PS Watch"), 1s), std::vector<std::string>{});
    synth.reset();
    EXPECT_EQ(seen(gone("PS Watch"), 1s), std::vector<std::string>{});
    EXPECT_EQ(watch.Stop(SIGINT, 5s), 0);
}

TEST(PortChanges, GoneInTheOldOrderThenAppearedInTheNewOrder) {
    using V = std::vector<std::string>;
    struct Case {
        V before, after;
        std::vector<TPortChange> changes;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{"a", "b"}, {"a", "b"}, {}},
        {{"a"}, {"b", "a", "c"}, {{true, true, "b"}, {true, true, "c"}}},
        {{"a", "b", "c"}, {"b"}, {{true, false, "a"}, {true, false, "c"}}},
        {{"x", "x"}, {"x"}, {{true, false, "x"}}},  // one of two equally named ports
        {{"a"}, {"b"}, {{true, false, "a"}, {true, true, "b"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(PortChanges(true, c.before, c.after), c.changes);
}

}  // namespace
