// SPDX-License-Identifier: GPL-3.0-or-later
// The Midi module against a recording fake service: call sequences, the
// result rule, index errors, the receive-buffer drain and the hex text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "midi/Midi.h"
#include "tests/midi/FakePortService.h"

namespace {

using Log = std::vector<std::string>;

constexpr MidiResultCode kNoTextCode = 4242;  // a code the fake has no text for

// Runs f and returns the message of the std::exception it throws, or "(no exception)", so that
// comparing against an expected text fails visibly when nothing was raised. An exception not
// derived from std::exception is not caught here and fails the test.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

// Each test gets a fresh fake with two inputs and two outputs, so indexes 0 and 1 are valid and 2
// is the first index out of range.
class LayerTest : public ::testing::Test {
protected:
    FakePortService fake;
    void SetUp() override {
        fake.inNames = {"In A", "In B"};
        fake.outNames = {"Out A", "Out B"};
    }
};

// ---- index errors --------------------------------------------------------------

TEST(MidiBounds, NoDevicesEveryIndexFailsWithTheClassName) {
    // A fake with no ports makes every index out of bounds, 0 included. The message carries the
    // class name and the index as given, and the empty log shows that the check runs before any
    // service call.
    FakePortService none;
    TMidiInput in(none);
    TMidiOutput out(none);
    EXPECT_EQ(in.Devices.Count(), 0);
    EXPECT_EQ(MessageOf([&] { in.Open(0); }), "TMidiInput: Device index out of bounds! (0)");
    EXPECT_EQ(MessageOf([&] { in.Open(-1); }), "TMidiInput: Device index out of bounds! (-1)");
    EXPECT_EQ(MessageOf([&] { out.Open(0); }), "TMidiOutput: Device index out of bounds! (0)");
    EXPECT_EQ(MessageOf([&] { out.Open(-1); }), "TMidiOutput: Device index out of bounds! (-1)");
    EXPECT_EQ(MessageOf([&] { in.Close(0); }), "TMidiInput: Device index out of bounds! (0)");
    EXPECT_TRUE(none.log.empty());
}

TEST_F(LayerTest, SendChecksThroughTheListAndSysExThroughGetHandle) {
    // Send's error is the generic list one ("List index out of bounds"), while SendSysEx uses the
    // class-named message. The SysEx text is checked before the index, so "" and the comma form
    // (refused, see the text table below) return quietly even for index 5.
    TMidiOutput out(fake);
    EXPECT_THROW(out.Send(2, 0xC0, 0, 0), EListError);
    EXPECT_EQ(MessageOf([&] { out.Send(2, 0xC0, 0, 0); }), "List index out of bounds (2)");
    EXPECT_EQ(MessageOf([&] { out.Send(-1, 0xC0, 0, 0); }), "List index out of bounds (-1)");
    EXPECT_EQ(MessageOf([&] { out.SendSysEx(5, "F0 F7"); }),
              "TMidiOutput: Device index out of bounds! (5)");
    // A refused or empty text never reaches the index check.
    EXPECT_NO_THROW(out.SendSysEx(5, ""));
    EXPECT_NO_THROW(out.SendSysEx(5, "F0,F7"));
    EXPECT_TRUE(fake.log.empty());
}

// ---- creating the sets -----------------------------------------------------------

// Listing again: devices keep their numbers, new ports come at the end, a
// port gone stays marked absent, and opens reach the service's current
// number of the port (its list order changes under the set).
TEST_F(LayerTest, RelistKeepsNumbersAddsAtTheEndAndMarksGonePorts) {
    // The duplicate "B" gives the set two entries with the same name. A Relist straight after
    // construction returns false because nothing has changed.
    fake.inNames = {"A", "B", "B"};
    fake.outNames = {"Out A", "Out B"};
    TMidiInput in(fake);
    TMidiOutput out(fake);
    EXPECT_FALSE(in.Relist());

    // The set keeps its order and appends "C", giving A, B, B, C. Only one "B" remains at the
    // service, so set entry 2 is marked absent, and "Out A" disappearing marks output 0 absent.
    // SysExBuffers grows to match the four devices.
    fake.inNames = {"C", "B", "A"};  // one "B" gone, "C" new, order changed
    fake.outNames = {"Out B"};
    EXPECT_TRUE(in.Relist());
    EXPECT_TRUE(out.Relist());
    EXPECT_EQ(in.Devices.Names(), (std::vector<std::string>{"A", "B", "B", "C"}));
    EXPECT_EQ(in.SysExBuffers.size(), 4u);
    const bool present[] = {true, true, false, true};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(in.Devices.Present(i), present[i]) << i;
    EXPECT_FALSE(out.Devices.Present(0));
    EXPECT_FALSE(in.Relist());  // nothing changed since

    fake.log.clear();
    // The service order is now C, B, A. Set entry 0 ("A") therefore opens service number 2 with
    // instance 0, the set index, and entry 3 ("C") opens service number 0 with instance 3.
    in.Open(0);  // "A" is the service's device 2 now
    in.Open(3);  // "C" its device 0
    out.Open(1);
    EXPECT_EQ(fake.log[0], "InOpen 2 instance 0");
    // std::count is used because opening entry 3 appends the prepare, add and start lines after
    // its InOpen. Output entry 1 ("Out B") is the service's number 0 now.
    EXPECT_EQ(std::count(fake.log.begin(), fake.log.end(), "InOpen 0 instance 3"), 1);
    EXPECT_EQ(fake.log.back(), "OutOpen 0");
    fake.log.clear();
    // An absent entry raises the gone-away text and makes no service call.
    EXPECT_EQ(MessageOf([&] { in.Open(2); }),
              "The MIDI port 'B' has gone away. Check the instrument and its connection, then "
              "choose the ports again.");
    EXPECT_TRUE(fake.log.empty());

    // With two "B" names again, Relist reports a change and entry 2 becomes present again. No
    // fifth entry is added.
    fake.inNames = {"B", "B", "A", "C"};  // the second "B" is back
    EXPECT_TRUE(in.Relist());
    EXPECT_TRUE(in.Devices.Present(2));
    EXPECT_EQ(in.Devices.Count(), 4);
}


TEST_F(LayerTest, InputSetHasOneReceiveBufferPerDevice) {
    // Duplicate names are kept. The embedded NUL cuts the third name to "Cut", and the long name
    // is kept whole, not cut at any length.
    fake.inNames = {"Synth In", "Synth In", std::string("Cut\0here", 8),
                    "A name longer than thirty-one characters"};
    TMidiInput in(fake);
    ASSERT_EQ(in.Devices.Count(), 4);
    EXPECT_EQ(in.Devices.Strings(0), "Synth In");
    EXPECT_EQ(in.Devices.Strings(1), "Synth In");  // duplicates stay
    EXPECT_EQ(in.Devices.Strings(2), "Cut");
    EXPECT_EQ(in.Devices.Strings(3), "A name longer than thirty-one characters");
    ASSERT_EQ(in.SysExBuffers.size(), 4u);
    // Every device has its own 65536-byte receive buffer, and its header points at that buffer
    // with zero recorded bytes and zero flags before any open.
    for (auto& b : in.SysExBuffers) {
        EXPECT_EQ(b->Header.lpData, b->Buffer->data());
        EXPECT_EQ(b->Header.dwBufferLength, 65536u);
        EXPECT_EQ(b->Header.dwBytesRecorded, 0u);
        EXPECT_EQ(b->Header.dwFlags, 0u);
        EXPECT_EQ(in.Devices.Objects(0), nullptr);
    }
    // Both handlers start empty.
    EXPECT_FALSE(in.OnMidiInput);
    EXPECT_FALSE(in.OnSysExData);
}

TEST_F(LayerTest, FailingEnumerationStoresNoSetAndTheNextCallRetries) {
    // Both GetDevCaps calls fail, so building either global set raises the standard text for
    // kMidiError, and no set is kept. After the failures are cleared, the next call builds the
    // set, and later calls return the same object. FreeMidiDevices on both sides keeps other
    // tests' global sets out of this one.
    auto shared = std::make_shared<FakePortService>();
    shared->inNames = {"In A"};
    shared->outNames = {"Out A"};
    shared->results["InGetDevCaps"] = kMidiError;
    shared->results["OutGetDevCaps"] = kMidiError;
    SetPortService(shared);
    FreeMidiDevices();
    std::string text;
    StandardMidiErrorText(kMidiError, text);
    EXPECT_EQ(MessageOf([] { MidiInput(); }), text);
    EXPECT_EQ(MessageOf([] { MidiOutput(); }), text);
    shared->results.clear();
    TMidiInput& in = MidiInput();
    EXPECT_EQ(in.Devices.Count(), 1);
    EXPECT_EQ(&MidiInput(), &in);
    EXPECT_EQ(MidiOutput().Devices.Strings(0), "Out A");
    FreeMidiDevices();
    SetPortService(nullptr);
}

// Destroying the set runs the same four-step close as Close for each device still open.
TEST_F(LayerTest, DestroyingTheInputSetClosesWhatIsStillOpen) {
    {
        TMidiInput in(fake);
        in.Open(1);
        fake.TakeLog();
    }
    EXPECT_EQ(fake.log, (Log{"InStop h1", "InReset h1", "InUnprepareHeader h1", "InClose h1"}));
}

TEST(MidiSets, TheSetsKeepTheirServiceUntilFreed) {
    // The global sets hold their own shared_ptr to the service. The fake outlives both
    // SetPortService(nullptr) and the test's reset, and it is only released when FreeMidiDevices
    // drops the sets.
    auto shared = std::make_shared<FakePortService>();
    std::weak_ptr<FakePortService> watch = shared;
    SetPortService(shared);
    FreeMidiDevices();
    MidiInput();
    MidiOutput();
    SetPortService(nullptr);
    shared.reset();
    EXPECT_FALSE(watch.expired());
    FreeMidiDevices();
    EXPECT_TRUE(watch.expired());
}

// ---- opening and closing inputs -----------------------------------------------------

TEST_F(LayerTest, InputOpenSequenceAndSecondOpenDoesNothing) {
    TMidiInput in(fake);
    // Dirty flags prove that Open clears the header before preparing it (snapshot 0 has flags 0).
    // Prepare and add both receive the device's own header, and the callback registered is
    // MidiInCallbackProc.
    in.SysExBuffers[1]->Header.dwFlags = 0xFF;
    in.Open(1);
    EXPECT_EQ(fake.log,
              (Log{"InOpen 1 instance 1", "InPrepareHeader h1", "InAddBuffer h1", "InStart h1"}));
    EXPECT_EQ(fake.callback, &MidiInCallbackProc);
    ASSERT_EQ(fake.headers.size(), 2u);
    EXPECT_EQ(fake.headers[0], &in.SysExBuffers[1]->Header);
    EXPECT_EQ(fake.headers[1], &in.SysExBuffers[1]->Header);
    EXPECT_EQ(fake.headerSnapshots[0].dwFlags, 0u);  // flags cleared before the prepare
    EXPECT_NE(in.GetHandle(1), nullptr);
    EXPECT_EQ(in.GetHandle(0), nullptr);
    fake.TakeLog();
    // Opening an open device makes no service calls.
    in.Open(1);
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(LayerTest, InputCloseSequenceAndClosingAClosedDeviceDoesNothing) {
    // Closing a closed device makes no calls. Closing an open one runs stop, reset, unprepare and
    // close on that device's header, then clears its handle.
    TMidiInput in(fake);
    in.Close(0);
    EXPECT_TRUE(fake.log.empty());
    in.Open(0);
    fake.TakeLog();
    in.Close(0);
    EXPECT_EQ(fake.log, (Log{"InStop h1", "InReset h1", "InUnprepareHeader h1", "InClose h1"}));
    EXPECT_EQ(fake.headers[0], &in.SysExBuffers[0]->Header);
    EXPECT_EQ(in.GetHandle(0), nullptr);
}

// A failing step (with a text) ends the operation; the steps before it stay done.
TEST_F(LayerTest, InputOpenStopsAtTheFailingStep) {
    // Each case names the failing op, the number of log lines by the time it fails, and whether a
    // handle stays recorded. A failing InOpen leaves no handle. Any later failure leaves the
    // handle, so the device still counts as open. kMidiAllocated has a text in the fake, so every
    // failure raises.
    struct Case {
        const char* op;
        size_t callsMade;
        bool recordedOpen;
    } cases[] = {{"InOpen", 1, false},
                 {"InPrepareHeader", 2, true},
                 {"InAddBuffer", 3, true},
                 {"InStart", 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        FakePortService f;
        f.inNames = {"In"};
        f.results[c.op] = kMidiAllocated;
        TMidiInput in(f);
        EXPECT_EQ(MessageOf([&] { in.Open(0); }), f.texts[kMidiAllocated]);
        EXPECT_EQ(in.MidiResult, kMidiAllocated);
        EXPECT_EQ(f.log.size(), c.callsMade);
        EXPECT_EQ(in.GetHandle(0) != nullptr, c.recordedOpen);
    }
}

// For each step of `steps` in turn: device 0 of a new `Set` on a new fake,
// opened, its log cleared, and that step failing with `code`; then
// act(fake, set, k), k the failing step's place.
template <class Set, class Act>
void WithEachStepFailing(const std::vector<const char*>& steps, MidiResultCode code, Act act) {
    // A new fake and set for each step keeps one step's failure from carrying into the next. Names
    // are filled for both directions so either set type works, and clearing the log after Open
    // makes k + 1 the count of the operation's own calls.
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(steps[k]);
        FakePortService f;
        f.inNames = {"In"};
        f.outNames = {"Out"};
        Set set(f);
        set.Open(0);
        f.TakeLog();
        f.results[steps[k]] = code;
        act(f, set, k);
    }
}

TEST_F(LayerTest, InputCloseStopsAtTheFailingStepAndKeepsTheHandle) {
    // A close failing at step k raises with the text, stops after k + 1 calls, and keeps the
    // handle, so a later Close can try again.
    const std::vector<const char*> ops = {"InStop", "InReset", "InUnprepareHeader", "InClose"};
    WithEachStepFailing<TMidiInput>(
        ops, kMidiStillPlaying, [&](FakePortService& f, TMidiInput& in, size_t k) {
            EXPECT_EQ(MessageOf([&] { in.Close(0); }), f.texts[kMidiStillPlaying]);
            EXPECT_EQ(f.log.size(), k + 1);
            EXPECT_EQ(f.log.back().substr(0, f.log.back().find(' ')), ops[k]);
            EXPECT_NE(in.GetHandle(0), nullptr);
            f.results.clear();  // the set's destruction closes it
        });
}

// ---- the result rule -----------------------------------------------------------------

TEST_F(LayerTest, ResultRuleRaisesTheTextOrOnlyRecordsTheCode) {
    // The rule: code 0 only records. A code with text records and then raises that text cut to 127
    // characters (200 'x' give 127). A code with no text only records.
    TMidiOutput out(fake);
    out.SetMidiResult(0);
    EXPECT_EQ(out.MidiResult, 0u);
    fake.texts[77] = std::string(200, 'x');
    EXPECT_EQ(MessageOf([&] { out.SetMidiResult(77); }), std::string(127, 'x'));
    EXPECT_EQ(out.MidiResult, 77u);
    EXPECT_NO_THROW(out.SetMidiResult(kNoTextCode));
    EXPECT_EQ(out.MidiResult, kNoTextCode);
}

TEST_F(LayerTest, FailureWithoutTextLetsTheOperationGoOn) {
    TMidiInput in(fake);
    // A failure without text does not end Open, and InStart still runs. MidiResult ends at 0
    // because each step overwrites it with its own result.
    fake.results["InAddBuffer"] = kNoTextCode;
    EXPECT_NO_THROW(in.Open(0));
    EXPECT_EQ(fake.log,
              (Log{"InOpen 0 instance 0", "InPrepareHeader h1", "InAddBuffer h1", "InStart h1"}));
    EXPECT_EQ(in.MidiResult, 0u);  // the start succeeded after it
    fake.TakeLog();
    // Close likewise runs all four steps past a failing reset and clears the handle.
    fake.results["InReset"] = kNoTextCode;
    EXPECT_NO_THROW(in.Close(0));
    EXPECT_EQ(fake.log.size(), 4u);
    EXPECT_EQ(in.GetHandle(0), nullptr);
}

TEST_F(LayerTest, OpenFailingWithoutTextAndNoHandleLeavesTheDeviceClosed) {
    TMidiInput in(fake);
    TMidiOutput out(fake);
    // InOpen failing without text yields no handle, so nothing is prepared on a null handle, and
    // the code stays in MidiResult. The device remains closed, so the next Open calls InOpen
    // again.
    fake.results["InOpen"] = kNoTextCode;
    fake.results["OutOpen"] = kNoTextCode;
    EXPECT_NO_THROW(in.Open(0));
    EXPECT_EQ(fake.log, (Log{"InOpen 0 instance 0"}));  // nothing prepared on a null handle
    EXPECT_EQ(in.GetHandle(0), nullptr);
    EXPECT_EQ(in.MidiResult, kNoTextCode);
    EXPECT_NO_THROW(out.Open(0));
    EXPECT_EQ(out.GetHandle(0), nullptr);
    fake.results.clear();
    fake.TakeLog();
    in.Open(0);  // still closed, so the next open tries again
    EXPECT_EQ(fake.log.front(), "InOpen 0 instance 0");
    EXPECT_NE(in.GetHandle(0), nullptr);
}

// ---- outputs -----------------------------------------------------------------------------

TEST_F(LayerTest, OutputOpenCloseSequences) {
    // The repeated Open and Close each make only one service call.
    TMidiOutput out(fake);
    out.Open(1);
    out.Open(1);
    out.Close(1);
    out.Close(1);
    EXPECT_EQ(fake.log, (Log{"OutOpen 1", "OutClose h1"}));
    fake.TakeLog();
    out.Open(0);
    // A failed OutClose raises EMidiError and keeps the handle.
    fake.results["OutClose"] = kMidiError;
    EXPECT_THROW(out.Close(0), EMidiError);
    EXPECT_NE(out.GetHandle(0), nullptr);  // a failed close leaves the handle
}

TEST_F(LayerTest, SendOpensAClosedDeviceAndPacksTheMessage) {
    // Send opens a closed device first, then packs status into the low byte, data1 above it and
    // data2 above that. For example, 0xB0, 32 (0x20), 1 gives 000120B0, and 0x80 and 0xFF pass
    // unmasked.
    TMidiOutput out(fake);
    out.Send(0, 0xC0, 5, 0);
    out.Send(0, 0xB0, 32, 1);
    out.Send(0, 0xC9, 0x80, 0xFF);  // nothing is masked
    EXPECT_EQ(fake.log, (Log{"OutOpen 0", "OutShortMsg h1 000005C0", "OutShortMsg h1 000120B0",
                             "OutShortMsg h1 00FF80C9"}));
    fake.TakeLog();
    // A failing OutShortMsg raises and leaves its code in MidiResult.
    fake.results["OutShortMsg"] = kMidiError;
    EXPECT_THROW(out.Send(0, 0x90, 60, 100), EMidiError);
    EXPECT_EQ(out.MidiResult, kMidiError);
}

TEST_F(LayerTest, SendSysExStreamPreparesSendsAndUnpreparesWithAZeroedHeader) {
    // The header sent points straight at the stream's memory with length 6, the whole stream size,
    // even though the write left the position at the end. Flags and recorded count are zero, the
    // same header goes to all three calls, and the position is back at 0 afterwards.
    TMidiOutput out(fake);
    out.Open(0);
    fake.TakeLog();
    TMemoryStream s;
    const uint8_t bytes[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    s.Write(bytes, sizeof bytes);  // position at the end: it does not bound the send
    out.SendSysEx(0, s);
    EXPECT_EQ(fake.log, (Log{"OutPrepareHeader h1", "OutLongMsg h1", "OutUnprepareHeader h1"}));
    EXPECT_EQ(fake.longMessages, (Log{"F0 7E 7F 06 01 F7"}));
    const MidiHdr& h = fake.headerSnapshots[0];
    EXPECT_EQ(h.lpData, s.Memory());
    EXPECT_EQ(h.dwBufferLength, 6u);
    EXPECT_EQ(h.dwFlags, 0u);
    EXPECT_EQ(h.dwBytesRecorded, 0u);
    EXPECT_EQ(fake.headers[0], fake.headers[1]);
    EXPECT_EQ(fake.headers[1], fake.headers[2]);
    EXPECT_EQ(s.Position(), 0u);
}

TEST_F(LayerTest, SendSysExStreamStopsAtTheFailingStep) {
    // Prepare, send and unprepare each stop the sequence when they fail, so only k + 1 calls
    // happen.
    WithEachStepFailing<TMidiOutput>(
        {"OutPrepareHeader", "OutLongMsg", "OutUnprepareHeader"}, kMidiError,
        [](FakePortService& f, TMidiOutput& out, size_t k) {
            TMemoryStream s;
            StrToSysExStream("F0 F7", s);
            EXPECT_THROW(out.SendSysEx(0, s), EMidiError);
            EXPECT_EQ(f.log.size(), k + 1);
        });
}

TEST_F(LayerTest, SendSysExOnAClosedDeviceRaisesTheInvalidHandleErrorAndDoesNotOpen) {
    // SendSysEx does not open a closed device. The prepare goes out with a null handle, and the
    // fake's invalid-handle text is raised.
    TMidiOutput out(fake);
    EXPECT_EQ(MessageOf([&] { out.SendSysEx(0, "F0 F7"); }), fake.texts[kMidiInvalidHandle]);
    EXPECT_EQ(fake.log, (Log{"OutPrepareHeader null"}));
}

TEST_F(LayerTest, SendSysExTextChecksThenConvertsTheOriginalText) {
    // Only hex digits and spaces pass the check: tab, comma, dash, 'x', 'G' and newline are
    // refused silently with no call. Accepted text is then converted by StrToSysExStream's rule,
    // so "F0 1 F7" pairs into F0 1F and the odd trailing 7 is dropped. Blanks alone still send a
    // 0-byte long message, while "" sends nothing.
    struct Case {
        const char* text;
        const char* sent;  // nullptr: nothing sent
    } cases[] = {
        {"F0 41 10 00 00  25 11 1F 00 00 00 00 00 00 0D 45 F7",
         "F0 41 10 00 00 25 11 1F 00 00 00 00 00 00 0D 45 F7"},
        {"f0 7e 7f 06 01 f7", "F0 7E 7F 06 01 F7"},
        {"F 0 4 1 F 7", "F0 41 F7"},
        {"F0 1 F7", "F0 1F"},
        {"F0 41 F", "F0 41"},
        {"   ", ""},  // blanks only: a long message of 0 bytes
        {"", nullptr},
        {"F0\t41 F7", nullptr},
        {"F0,41,F7", nullptr},
        {"F0-41", nullptr},
        {"0xF0", nullptr},
        {"F0 G1 F7", nullptr},
        {"F0 41\nF7", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakePortService f;
        f.outNames = {"Out"};
        TMidiOutput out(f);
        out.Open(0);
        f.TakeLog();
        EXPECT_NO_THROW(out.SendSysEx(0, c.text));
        if (c.sent == nullptr) {
            EXPECT_TRUE(f.log.empty());
        } else {
            EXPECT_EQ(f.log,
                      (Log{"OutPrepareHeader h1", "OutLongMsg h1", "OutUnprepareHeader h1"}));
            EXPECT_EQ(f.longMessages, (Log{c.sent}));
        }
    }
}

TEST_F(LayerTest, CloseAllClosesInOrderAndStopsAtAFailure) {
    // CloseAll closes in index order. The fake numbers handles h1, h2, h3, and h4 after the
    // reopen.
    fake.outNames = {"A", "B", "C"};
    TMidiOutput out(fake);
    out.Open(0);
    out.Open(1);
    out.Open(2);
    fake.TakeLog();
    out.CloseAll();
    EXPECT_EQ(fake.log, (Log{"OutClose h1", "OutClose h2", "OutClose h3"}));
    out.Open(0);
    out.Open(1);
    out.Open(2);
    fake.TakeLog();
    // CloseAll raises at the first failing close and tries no further device, so only h4 appears.
    fake.results["OutClose"] = kMidiError;
    EXPECT_THROW(out.CloseAll(), EMidiError);
    EXPECT_EQ(fake.log, (Log{"OutClose h4"}));
}

// ---- draining a returned buffer --------------------------------------------------------

class DrainTest : public LayerTest {
protected:
    // The fixture opens input 0 and clears the log. Its handler records the stream position it is
    // given and a copy of the bytes.
    std::unique_ptr<TMidiInput> in;
    std::vector<std::vector<uint8_t>> delivered;
    std::vector<size_t> positions;

    void SetUp() override {
        LayerTest::SetUp();
        in = std::make_unique<TMidiInput>(fake);
        in->Open(0);
        fake.TakeLog();
        in->OnSysExData = [this](int32_t device, TMemoryStream& s) {
            EXPECT_EQ(device, 0);
            positions.push_back(s.Position());
            delivered.emplace_back(s.Memory(), s.Memory() + s.Size());
        };
    }
    // The service hands the buffer back holding `bytes`.
    void Return(const std::vector<uint8_t>& bytes, bool done) {
        // Stands in for the service handing the buffer back: copies the bytes into the buffer,
        // sets the recorded count and the done flag, then drains. The memcpy is skipped for an
        // empty vector, whose data() may be null.
        TSysExData& d = *in->SysExBuffers[0];
        if (!bytes.empty()) std::memcpy(d.Buffer->data(), bytes.data(), bytes.size());
        d.Header.dwBytesRecorded = static_cast<uint32_t>(bytes.size());
        d.Header.dwFlags = done ? kMhdrDone : 0;
        in->DoSysExData(0);
    }
};

TEST_F(DrainTest, DoneBufferIsDeliveredClearedAndQueuedAgain) {
    // A done buffer reaches the handler as a stream at position 0. The header is then prepared and
    // added again with its count reset, and the stream is emptied.
    Return({0xF0, 0x41, 0xF7}, true);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], (std::vector<uint8_t>{0xF0, 0x41, 0xF7}));
    EXPECT_EQ(positions[0], 0u);
    EXPECT_EQ(fake.log, (Log{"InPrepareHeader h1", "InAddBuffer h1"}));
    EXPECT_EQ(in->SysExBuffers[0]->Header.dwBytesRecorded, 0u);
    EXPECT_EQ(in->SysExBuffers[0]->Stream.Size(), 0u);
    EXPECT_EQ(in->SysExBuffers[0]->Stream.Position(), 0u);
}

TEST_F(DrainTest, EmptyReturnRaisesNothingAndIsNotQueuedAgain) {
    // A buffer returned with no bytes delivers nothing and is not queued again.
    Return({}, true);
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(fake.log.empty());
}

TEST_F(DrainTest, BufferNotMarkedDoneIsHeldForTheNextDoneBuffer) {
    // A buffer that is not done has its bytes kept and is queued again. The next done buffer
    // appends to them, so the handler gets all five bytes at once.
    Return({0xF0, 0x01, 0x02}, false);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(fake.log, (Log{"InPrepareHeader h1", "InAddBuffer h1"}));
    Return({0x03, 0xF7}, true);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], (std::vector<uint8_t>{0xF0, 0x01, 0x02, 0x03, 0xF7}));
    EXPECT_EQ(positions[0], 0u);
}

TEST_F(DrainTest, WithoutAHandlerTheBufferIsStillDrainedAndQueued) {
    // With no handler set, the buffer is still emptied and queued again.
    in->OnSysExData = nullptr;
    Return({0xF0, 0x41, 0xF7}, true);
    EXPECT_EQ(in->SysExBuffers[0]->Stream.Size(), 0u);
    EXPECT_EQ(fake.log, (Log{"InPrepareHeader h1", "InAddBuffer h1"}));
}

TEST_F(DrainTest, KeptStreamIsEmptyAfterTheHandler) {
    // The handler receives the set's own stream, which is emptied after the call, so a pointer
    // kept past the handler sees size 0.
    TMemoryStream* kept = nullptr;
    in->OnSysExData = [&](int32_t, TMemoryStream& s) { kept = &s; };
    Return({0xF0, 0x41, 0xF7}, true);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Size(), 0u);
}

TEST_F(DrainTest, HandlerErrorIsPassedOnAfterTheBufferIsQueuedAgain) {
    // The handler's exception reaches the caller only after the stream is emptied and the buffer
    // queued again.
    in->OnSysExData = [](int32_t, TMemoryStream&) { throw std::runtime_error("handler failed"); };
    EXPECT_EQ(MessageOf([&] { Return({0xF0, 0x41, 0xF7}, true); }), "handler failed");
    EXPECT_EQ(in->SysExBuffers[0]->Stream.Size(), 0u);
    EXPECT_EQ(fake.log, (Log{"InPrepareHeader h1", "InAddBuffer h1"}));
}

TEST_F(DrainTest, RequeueFailureIsRaisedThroughTheResultRule) {
    // The bytes are delivered first. The failing InAddBuffer then raises through the result rule.
    fake.results["InAddBuffer"] = kMidiError;
    EXPECT_THROW(Return({0xF0, 0xF7}, true), EMidiError);
    EXPECT_EQ(delivered.size(), 1u);  // delivered before the queueing failed
}

TEST_F(DrainTest, ClosedDeviceGetsNoBufferQueuedAgain) {
    // A handler that closes the device leaves only the close sequence in the log: no prepare or
    // add follows.
    in->OnSysExData = [this](int32_t, TMemoryStream&) { in->Close(0); };
    Return({0xF0, 0xF7}, true);
    EXPECT_EQ(fake.log, (Log{"InStop h1", "InReset h1", "InUnprepareHeader h1", "InClose h1"}));
}

// ---- the input callback ------------------------------------------------------------------

TEST(MidiCallback, DispatchesShortAndLongDataAndIgnoresTheRest) {
    // The callback is driven through the global set from MidiInput(). The third argument selects
    // device 1.
    auto fake = std::make_shared<FakePortService>();
    fake->inNames = {"In A", "In B"};
    SetPortService(fake);
    FreeMidiDevices();
    TMidiInput& in = MidiInput();
    in.Open(1);
    fake->TakeLog();
    std::vector<std::string> events;
    in.OnMidiInput = [&](int32_t d, uint8_t s, uint8_t d1, uint8_t d2) {
        events.push_back("data " + std::to_string(d) + " " + std::to_string(s) + " " +
                         std::to_string(d1) + " " + std::to_string(d2));
    };
    in.OnSysExData = [&](int32_t d, TMemoryStream& s) {
        events.push_back("sysex " + std::to_string(d) + " " + std::to_string(s.Size()));
    };
    // The low three bytes are unpacked as status 0x90 (144), data1 0x7F (127) and data2 0x64
    // (100). The bits above them and the last argument do not reach the handler.
    MidiInCallbackProc(nullptr, kMimData, 1, 0x12647F90u | (0xABull << 24), 99);
    MidiInCallbackProc(nullptr, kMimData, 1, 0x0000F8, 0);  // real-time too
    // Device 1's own buffer is filled with F0 F7 and marked done, so the long-data message
    // delivers 2 bytes and queues the buffer again.
    TSysExData& d = *in.SysExBuffers[1];
    d.Buffer->at(0) = 0xF0;
    d.Buffer->at(1) = 0xF7;
    d.Header.dwBytesRecorded = 2;
    d.Header.dwFlags = kMhdrDone;
    MidiInCallbackProc(nullptr, kMimLongData, 1, 0, 0);
    // Open, close, error, long error and an unknown kind produce no event.
    for (uint32_t m : {kMimOpen, kMimClose, kMimError, kMimLongError, 0u})
        MidiInCallbackProc(nullptr, m, 1, 0x90, 0);
    EXPECT_EQ(events, (Log{"data 1 144 127 100", "data 1 248 0 0", "sysex 1 2"}));
    EXPECT_EQ(fake->log, (Log{"InPrepareHeader h1", "InAddBuffer h1"}));

    // No exception leaves the callback: the sink gets its message.
    std::vector<std::string> errors;
    // Inside the callback every exception goes to the sink as its message: here the handler's
    // "boom" and the result rule's text for the failing InPrepareHeader while the buffer is queued
    // again.
    SetMidiCallbackErrorSink([&](const std::string& m) { errors.push_back(m); });
    in.OnMidiInput = [](int32_t, uint8_t, uint8_t, uint8_t) { throw std::runtime_error("boom"); };
    fake->results["InPrepareHeader"] = kMidiError;
    EXPECT_NO_THROW(MidiInCallbackProc(nullptr, kMimData, 1, 0x90, 0));
    d.Header.dwBytesRecorded = 2;
    d.Header.dwFlags = kMhdrDone;
    EXPECT_NO_THROW(MidiInCallbackProc(nullptr, kMimLongData, 1, 0, 0));
    EXPECT_EQ(errors, (Log{"boom", fake->texts[kMidiError]}));
    in.OnMidiInput = nullptr;
    EXPECT_NO_THROW(MidiInCallbackProc(nullptr, kMimData, 1, 0x90, 0));  // unset: dropped

    // The service's reports on the callback thread: input it had to drop, and
    // the MIDI system gone, which the layer remembers.
    errors.clear();
    // The fake is given the standard text for kMidiJackGone so the expected message matches. The
    // lost-input and too-large reports carry their byte counts in the first parameter, and a
    // kMimError carrying kMidiJackGone sets MidiSystemHasGone.
    StandardMidiErrorText(kMidiJackGone, fake->texts[kMidiJackGone]);
    EXPECT_FALSE(MidiSystemHasGone());
    MidiInCallbackProc(nullptr, kMimInputLost, 1, 1234, 0);
    MidiInCallbackProc(nullptr, kMimInputTooLarge, 1, 2000000, 0);
    MidiInCallbackProc(nullptr, kMimError, 1, kMidiJackGone, 0);
    EXPECT_EQ(errors, (Log{"1234 bytes of MIDI input were lost: they arrived faster than the "
                           "program could take them.",
                           "A SysEx message of 2000000 bytes was dropped: it is larger than "
                           "the 1048572 bytes that the program takes in one message.",
                           fake->texts[kMidiJackGone]}));
    EXPECT_TRUE(MidiSystemHasGone());
    // The global sink, service and sets are reset so later tests start clean.
    SetMidiCallbackErrorSink(nullptr);
    fake->results.clear();
    FreeMidiDevices();
    SetPortService(nullptr);
}

// ---- hex text ------------------------------------------------------------------------------

std::string Hex(const TMemoryStream& s) {
    // Each byte becomes two uppercase hex digits, with a space before every byte but the first.
    // Four chars fit " XX" and the NUL.
    std::string out;
    char b[4];
    for (size_t i = 0; i < s.Size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", s.Memory()[i]);
        out += b;
    }
    return out;
}

TEST(SysExText, TextToBytesTable) {
    // The rule traced: spaces are skipped, and every other character is read as a hex digit in
    // pairs, a non-hex one counting as 0. So "G1" gives 01, the tab in "F0\t1" gives 01, and
    // "0xF0" gives 00 F0. A trailing odd digit is dropped, so "7" gives nothing. The position ends
    // at 0.
    struct Case {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"F0 41 10 00 00  25 11 1F 00 00 00 00 00 00 0D 45 F7",
         "F0 41 10 00 00 25 11 1F 00 00 00 00 00 00 0D 45 F7"},
        {"f0 7e 7f 06 01 f7", "F0 7E 7F 06 01 F7"},
        {"F 0 4 1 F 7", "F0 41 F7"},
        {"F0 1 F7", "F0 1F"},
        {"F0 41 F", "F0 41"},
        {"G1", "01"},
        {"F0,41", "F0 04"},  // the comma counts as 0: F0 ,4 1 -> F0 04, the 1 dropped
        {"0xF0", "00 F0"},
        {"F0\t1", "F0 01"},
        {"", ""},
        {"   ", ""},
        {"7", ""},
        {"ff 80 7f", "FF 80 7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TMemoryStream s;
        StrToSysExStream(c.text, s);
        EXPECT_EQ(Hex(s), c.bytes);
        EXPECT_EQ(s.Position(), 0u);
    }
}

TEST(SysExText, ConversionReplacesWhatTheStreamHeld) {
    // The old 100 bytes and position 50 are replaced: size 3, position 0.
    TMemoryStream s;
    s.SetSize(100);
    s.SetPosition(50);
    StrToSysExStream("F0 41 F7", s);
    EXPECT_EQ(s.Size(), 3u);
    EXPECT_EQ(s.Position(), 0u);
    EXPECT_EQ(Hex(s), "F0 41 F7");
}

TEST(SysExText, BytesToTextAndBack) {
    // Each byte becomes two uppercase digits plus a space, the last one included: 6 bytes give 18
    // characters. An empty stream gives "", and the position is reset to 0.
    TMemoryStream s;
    EXPECT_EQ(SysExStreamToStr(s), "");
    const uint8_t bytes[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    s.Write(bytes, sizeof bytes);
    const std::string text = SysExStreamToStr(s);
    EXPECT_EQ(text, "F0 7E 7F 06 01 F7 ");
    EXPECT_EQ(text.size(), 18u);
    EXPECT_EQ(s.Position(), 0u);
    // Every byte value survives the round trip.
    TMemoryStream all;
    // All 256 byte values go out as text and back through StrToSysExStream unchanged.
    for (int v = 0; v < 256; ++v) {
        const uint8_t b = static_cast<uint8_t>(v);
        all.Write(&b, 1);
    }
    TMemoryStream back;
    StrToSysExStream(SysExStreamToStr(all), back);
    EXPECT_EQ(back.Bytes(), all.Bytes());
}

}  // namespace
