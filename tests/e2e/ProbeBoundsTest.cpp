// SPDX-License-Identifier: GPL-3.0-or-later
// probe's bounds: the whole wait ends even when the instrument keeps
// talking, and only a name field that a model can read is proposed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/ProbeProposal.h"
#include "cli/ReplyCollector.h"
#include "midi/Midi.h"
#include "midi/loopback/LoopbackInstrument.h"
#include "midi/loopback/LoopbackService.h"

namespace {

using namespace std::chrono_literals;

// Once asked anything, sends a SysEx every 50 ms until it goes away.
class ChattyInstrument : public LoopbackInstrument {
public:
    // Setting stop_ before the join lets the worker leave its loop within one 50 ms sleep; the
    // join only happens if a Receive started a thread.
    ~ChattyInstrument() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The worker reads sender_ on every tick under the same mutex, so the swap here cannot happen
    // in the middle of a send.
    void SetSender(Sender sender) override {
        std::lock_guard<std::mutex> held(mutex_);
        sender_ = std::move(sender);
    }
    void Receive(const uint8_t*, size_t) override {
        // Only the first message starts the worker; later ones are ignored, so a running
        // std::thread is never assigned over, which would call std::terminate.
        if (thread_.joinable()) return;
        thread_ = std::thread([this] {
            while (!stop_) {
                {
                    std::lock_guard<std::mutex> held(mutex_);
                    // With no sender set nothing goes out, but the loop keeps ticking until stop_.
                    if (sender_) sender_({0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0xF7});
                }
                std::this_thread::sleep_for(50ms);
            }
        });
    }

private:
    std::mutex mutex_;
    Sender sender_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(ProbeBounds, AnInstrumentThatKeepsTalkingDoesNotKeepTheWaitGoing) {
    auto service = std::make_shared<LoopbackService>();
    auto chatty = std::make_shared<ChattyInstrument>();
    service->AddDevicePair("Chatty", chatty);
    SetPortService(service);
    {
        ReplyCollector collector(0, 0);
        MidiOutput().SendSysEx(0, "F0 41 10 00 00 25 11 F7");
        bool capped = false;
        const auto start = std::chrono::steady_clock::now();
        // A block arrives every 50 ms, so the instrument is never quiet long enough to end the
        // wait; only the cap can end it, and capped must say so.
        const std::vector<ReplyCollector::Block> blocks = collector.WaitQuiet(2000ms, 1500ms, capped);
        const auto took = std::chrono::steady_clock::now() - start;
        collector.Close();
        EXPECT_TRUE(capped);
        // At one block per 50 ms, even 150 ms of waiting yields three blocks; blocks gathered
        // before the cap are returned, not dropped.
        EXPECT_GE(blocks.size(), 3u);  // what came is kept
        // This bound is far above both durations given to WaitQuiet, so it only catches a wait
        // that does not end.
        EXPECT_LT(took, 30s);          // (a wait without a cap never ends)
    }
    // The collector's scope has already closed, so it is gone before the devices are freed and the
    // port service is cleared.
    FreeMidiDevices();
    SetPortService(nullptr);
}

TEST(ProbeBounds, OnlyANameFieldInsideTheReplyWindowIsProposed) {
    struct Case {
        int32_t start, size;
        bool proposed;
    };
    // Worked bounds: start 11 with size 12 ends at 22; 988 ends at 999 and is proposed; 989 ends
    // at 1000 and is refused; 1501 lies past the end altogether.
    for (const Case& c : {Case{11, 12, true}, Case{988, 12, true}, Case{989, 12, false},
                          Case{1501, 10, false}}) {
        NameFieldProposal p;
        p.found = true;
        p.nameStartPos = c.start;
        p.nameSize = c.size;
        p.numSysexBlocks = 1;
        p.nameSyxBlk = 1;
        p.run.text = "Grand Piano";
        TSynth model = DefaultSynth();
        const std::string line = ApplyProposal(p, model);
        // A proposed field is written into the model; a refused one leaves NameStartPos alone.
        EXPECT_EQ(model.NameStartPos == c.start, c.proposed) << c.start;
        EXPECT_EQ(line.find("no per-patch model can reach it") == std::string::npos, c.proposed)
            << line;
        if (!c.proposed) {
            EXPECT_EQ(model.NameStartPos, DefaultSynth().NameStartPos);
            // The refusal quotes the field as an inclusive range, start..start+size-1, for example
            // 989..1000.
            EXPECT_NE(line.find("lies at " + std::to_string(c.start) + ".." +
                                std::to_string(c.start + c.size - 1)),
                      std::string::npos)
                << line;
        }
    }
}

}  // namespace
