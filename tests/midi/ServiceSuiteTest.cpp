// SPDX-License-Identifier: GPL-3.0-or-later
// One suite, run on both port services (see ServiceRig.h): the loopback
// service in-process, and the RtMidi service over the JACK server of the
// suite's fixture.  What the MIDI layer and the harvest rely on must hold on
// both: one handler call per device across a re-open, a close that always
// closes, input framed as MIDI frames it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi/ShortMessage.h"
#include "tests/harvest/RunRig.h"
#include "tests/harvest/TestFrontEnd.h"
#include "tests/midi/Inbox.h"
#include "tests/midi/ServiceRig.h"

namespace {

using namespace std::chrono_literals;

const std::string kRequestText = "F0 43 20 7A 01 F7";
const Bytes kRequest = {0xF0, 0x43, 0x20, 0x7A, 0x01, 0xF7};
const Bytes kMarker = {0xF0, 0x7D, 0x7F, 0xF7};  // ends each framing case

InstrumentModel Model() {
    InstrumentModel m;
    m.request = kRequest;
    m.nameStartPos = 9;
    m.nameSize = 10;
    return m;
}

// What the input set delivers, to the end of the test.
struct SetInbox : Inbox {
    void Attach() { Inbox::Attach(MidiInput()); }
    bool WaitFor(const std::function<bool()>& done) { return Inbox::WaitFor(done, 20s); }
};

class ServiceSuite : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        SetMidiCallbackErrorSink([this](const std::string& message) {
            std::lock_guard<std::mutex> g(errorsMutex_);
            errors_.push_back(message);
        });
    }
    void TearDown() override { SetMidiCallbackErrorSink(nullptr); }

    std::unique_ptr<ServiceRig> Rig(const std::string& what, InstrumentModel model = Model()) {
        auto rig =
            MakeRig(GetParam(), "PS " + what + " " + std::to_string(getpid()), std::move(model));
        EXPECT_GE(rig->in, 0);
        EXPECT_GE(rig->out, 0);
        return rig;
    }
    void Request(const ServiceRig& rig, int program) {
        MidiOutput().Send(rig.out, 0xC0, static_cast<uint8_t>(program), 0);
        MidiOutput().SendSysEx(rig.out, kRequestText);
    }
    void ExpectNoCallbackErrors() {
        const std::vector<std::string> errors = Errors();
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    std::vector<std::string> Errors() {
        std::lock_guard<std::mutex> g(errorsMutex_);
        return errors_;
    }

private:
    std::mutex errorsMutex_;
    std::vector<std::string> errors_;
};

// The port step on the port in use closes and re-opens it while the handler
// of a reply still runs: the reply that arrives at the re-opened port waits
// until that handler has returned, and the first handler's stream stays whole.
TEST_P(ServiceSuite, ReopenWhileTheHandlerRunsKeepsOneHandlerCallPerDevice) {
    auto rig = Rig("Reopen");
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::vector<Bytes> got;
    std::vector<Bytes> seenAfterWait;
    MidiInput().OnSysExData = [&](int32_t, TMemoryStream& s) {
        std::unique_lock<std::mutex> lk(mutex);
        got.emplace_back(s.Memory(), s.Memory() + s.Size());
        changed.notify_all();
        if (got.size() == 1) changed.wait(lk, [&] { return release; });
        seenAfterWait.emplace_back(s.Memory(), s.Memory() + s.Size());
    };
    MidiInput().Open(rig->in);
    MidiOutput().Open(rig->out);
    Request(*rig, 1);
    {
        std::unique_lock<std::mutex> lk(mutex);
        ASSERT_TRUE(changed.wait_for(lk, 20s, [&] { return got.size() == 1; }));
    }
    MidiInput().Close(rig->in);
    MidiInput().Open(rig->in);
    Request(*rig, 2);
    // The second reply reaches the re-opened port while the first handler waits.
    ASSERT_TRUE(Eventually([&] { return rig->instrument->RequestsSeen() == 2; }, 20s));
    std::this_thread::sleep_for(200ms);
    {
        std::lock_guard<std::mutex> g(mutex);
        release = true;
        changed.notify_all();
    }
    {
        std::unique_lock<std::mutex> lk(mutex);
        ASSERT_TRUE(changed.wait_for(lk, 20s, [&] { return got.size() == 2; }));
    }
    const int callsAtOnce = rig->holding->MostCallsAtOnce();
    rig->Stop();
    EXPECT_EQ(callsAtOnce, 1);
    std::lock_guard<std::mutex> g(mutex);
    EXPECT_EQ(got, (std::vector<Bytes>{rig->instrument->ReplyFor(1)[0],
                                       rig->instrument->ReplyFor(2)[0]}));
    EXPECT_EQ(seenAfterWait, got);
    ExpectNoCallbackErrors();
}

// The callback thread is held inside the re-queue of its buffer while the
// port closes: Close waits for the re-queue to end, then takes the buffer
// back, so the device ends closed and the service holds no buffer.
TEST_P(ServiceSuite, CloseRacingTheRequeueAlwaysCloses) {
    auto rig = Rig("Requeue");
    SetInbox inbox;
    inbox.Attach();
    MidiInput().Open(rig->in);
    MidiOutput().Open(rig->out);
    HoldingService& service = *rig->holding;
    service.HoldNext("InAddBuffer", std::this_thread::get_id());
    Request(*rig, 3);
    ASSERT_TRUE(service.WaitHeld("InAddBuffer", 20s)) << "no reply came";

    service.HoldNext("InUnprepareHeader", std::thread::id());
    std::string closeError;
    std::thread closer([&] {
        try {
            MidiInput().Close(rig->in);
        } catch (const std::exception& e) {
            closeError = e.what();
        }
    });
    // Were the close not ordered against the re-queue, it would reach its
    // unprepare step now, with the buffer about to be queued again.
    const bool closeRanAhead = service.WaitHeld("InUnprepareHeader", 500ms);
    service.Release("InAddBuffer");
    EXPECT_TRUE(service.WaitDone("InAddBuffer", 20s));
    if (!closeRanAhead) {
        EXPECT_TRUE(service.WaitHeld("InUnprepareHeader", 20s));
    }
    service.Release("InUnprepareHeader");
    closer.join();

    EXPECT_EQ(closeError, "");
    EXPECT_EQ(MidiInput().GetHandle(rig->in), nullptr);
    const uint32_t flags = MidiInput().SysExBuffers[static_cast<size_t>(rig->in)]->Header.dwFlags;
    EXPECT_EQ(flags & (kMhdrInQueue | kMhdrPrepared), 0u);
    // The port opens again and receives.  (Asked again should a reply be
    // lost: a JACK server on a busy machine may drop a late cycle's MIDI.)
    MidiInput().Open(rig->in);
    bool received = false;
    for (int attempt = 0; attempt < 5 && !received; ++attempt) {
        Request(*rig, 4);
        std::unique_lock<std::mutex> lk(inbox.mutex);
        received = inbox.changed.wait_for(lk, 4s, [&] { return inbox.sysex.size() >= 2; });
    }
    EXPECT_TRUE(received) << "the instrument saw " << rig->instrument->RequestsSeen()
                          << " requests";
    rig->Stop();
    std::lock_guard<std::mutex> g(inbox.mutex);
    EXPECT_EQ(inbox.sysex.back(), rig->instrument->ReplyFor(4)[0]);
    ExpectNoCallbackErrors();
}

// A step sends on the callback thread while the user picks the same output
// port: the port is opened once (one client of the MIDI system), and both
// threads then use that one open.
TEST_P(ServiceSuite, TwoThreadsOpeningOneOutputOpenItOnce) {
    auto rig = Rig("TwoOpens");
    HoldingService& service = *rig->holding;
    service.HoldNext("OutOpen", std::this_thread::get_id());
    std::string sendError;
    std::thread step([&] {
        try {
            MidiOutput().Send(rig->out, 0xC0, 7, 0);  // opens the closed port first
        } catch (const std::exception& e) {
            sendError = e.what();
        }
    });
    ASSERT_TRUE(service.WaitHeld("OutOpen", 20s));
    std::string openError;
    std::thread user([&] {
        try {
            MidiOutput().Open(rig->out);
        } catch (const std::exception& e) {
            openError = e.what();
        }
    });
    // Room for the second open to reach the service, were it not ordered.
    std::this_thread::sleep_for(300ms);
    service.Release("OutOpen");
    step.join();
    user.join();
    EXPECT_EQ(service.Calls("OutOpen"), 1);
    EXPECT_EQ(sendError, "");
    EXPECT_EQ(openError, "");
    EXPECT_NE(MidiOutput().GetHandle(rig->out), nullptr);
    EXPECT_TRUE(Eventually([&] { return rig->instrument->CurrentProgram() == 7; }, 20s));
    rig->Stop();
    ExpectNoCallbackErrors();
}

// Bytes as an instrument puts them on the line, one event each, and the
// messages the input set delivers for them.
struct FramingCase {
    const char* name;
    std::vector<Bytes> events;
    std::vector<Bytes> sysex;
    std::vector<Bytes> shorts;
};

TEST_P(ServiceSuite, InputIsFramedAsMidiFramesIt) {
    const std::vector<FramingCase> cases = {
        {"real-time bytes inside a SysEx message",
         {{0xF0, 0x41, 0x10, 0xF8, 0x42, 0xFE, 0xF7}},
         {{0xF0, 0x41, 0x10, 0x42, 0xF7}},
         {{0xF8}, {0xFE}}},
        {"an event of data bytes only", {{0x12, 0x34, 0x56, 0x78}}, {}, {}},
        {"an F0 without F7, then a whole message",
         {{0xF0, 0x41, 0x42}, {0xF0, 0x43, 0x44, 0xF7}},
         {{0xF0, 0x43, 0x44, 0xF7}},
         {}},
        {"a status byte cuts a SysEx message short",
         {{0xF0, 0x41, 0x42, 0xC0, 0x05}},
         {},
         {{0xC0, 0x05}}},
        {"running status",
         {{0x90, 0x40, 0x7F, 0x41, 0x00}},
         {},
         {{0x90, 0x40, 0x7F}, {0x90, 0x41, 0x00}}},
        {"an F7 of its own", {{0xF7}}, {}, {}},
    };
    auto rig = Rig("Framing");
    SetInbox inbox;
    inbox.Attach();
    MidiInput().Open(rig->in);
    for (const FramingCase& c : cases) {
        {
            std::lock_guard<std::mutex> g(inbox.mutex);
            inbox.sysex.clear();
            inbox.shorts.clear();
        }
        for (const Bytes& e : c.events) rig->SendRaw(e);
        rig->SendRaw(kMarker);
        ASSERT_TRUE(inbox.WaitFor([&] {
            return !inbox.sysex.empty() && inbox.sysex.back() == kMarker;
        })) << c.name;
        std::lock_guard<std::mutex> g(inbox.mutex);
        inbox.sysex.pop_back();
        EXPECT_EQ(inbox.sysex, c.sysex) << c.name;
        EXPECT_EQ(inbox.shorts, c.shorts) << c.name;
    }
    rig->Stop();
    ExpectNoCallbackErrors();
}

// A harvest from an instrument that puts noise on the line gets every name
// right: the noise never shifts a name, never counts as a reply.
TEST_P(ServiceSuite, HarvestThroughLineNoiseGetsEveryNameRight) {
    using Noise = VirtualInstrument::LineNoise;
    const struct {
        const char* name;
        Noise noise;
    } cases[] = {{"stray data bytes", Noise::kStrayBytes},
                 {"real-time bytes inside the replies", Noise::kRealTimeInside},
                 {"an unterminated reply before each", Noise::kUnterminated}};
    TSynth model = DefaultSynth();
    model.SleepTime = 1;
    model.NumOfNames = "16";
    const std::vector<std::string> names = NumberedNames(16);
    std::vector<std::string> expected;
    for (int p = 0; p < 16; ++p) expected.push_back(std::to_string(p) + " - " + Padded(names[p]));

    for (const auto& c : cases) {
        auto rig = Rig("Noise", InstrumentFor(model, names));
        rig->instrument->SetLineNoise(c.noise);
        const PortHarvest h = HarvestOverPorts(model, rig->in, rig->out, [&] { rig->Stop(); });
        EXPECT_EQ(h.result.lines, expected) << c.name;
        EXPECT_TRUE(h.errors.empty()) << c.name;
        EXPECT_TRUE(h.result.notice.empty()) << c.name;
    }
    ExpectNoCallbackErrors();
}

#ifdef PATCHSCRIBE_HAVE_RTMIDI
INSTANTIATE_TEST_SUITE_P(Services, ServiceSuite, ::testing::Values("Loopback", "Jack"),
                         [](const auto& info) { return info.param; });
#else
INSTANTIATE_TEST_SUITE_P(Services, ServiceSuite, ::testing::Values("Loopback"),
                         [](const auto& info) { return info.param; });
#endif

}  // namespace
