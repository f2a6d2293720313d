// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual instrument answering a dump model: a DX7 32-voice bank from
// its names that the DX7 reader reads back, other layouts read back through
// their own layout, and the dump sent from the panel without a request.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "dump/KnownDumps.h"
#include "instrument/VirtualInstrument.h"
#include "tests/dump/DumpBuilder.h"

namespace {

using namespace std::chrono_literals;

using dumptest::Dx7Instrument;
using dumptest::NameField;

TEST(InstrumentDump, ADx7BankOfItsNamesThatTheDx7ReaderReadsBack) {
    const VirtualInstrument synth(Dx7Instrument());
    const auto blocks = synth.ReplyFor(5);  // the program plays no part in a dump
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].size(), 4104u);
    const TKnownDumpScan scan = FindKnownDumps(blocks[0]);
    ASSERT_EQ(scan.dumps.size(), 1u) << scan.reason;
    EXPECT_TRUE(scan.dumps[0].names.check.Right());
    for (size_t k = 0; k < 32; ++k)
        EXPECT_EQ(scan.dumps[0].names.names[k].name, NameField(DemoPatchNames()[k], 10));
}

TEST(InstrumentDump, SeveralBlocksInAnyPackingAndCharset) {
    InstrumentModel m;
    m.request = {0xF0, 0x41, 0x10, 0xF7};
    m.numSysexBlocks = 3;
    const TDumpLayout l{.namesPerBlock = 4,
                        .nameStride = 20,
                        .dataStart = 9,
                        .packing = TPacking::SevenInEight,
                        .charset = TNameCharset::RolandD50,
                        .nameStartPos = 2,
                        .nameSize = 8};
    m.dump = l;
    m.dumpHeader = {0xF0, 0x41, 0x10, 0x14, 0x12, 0x00, 0x00, 0x00};  // a Roland data set
    m.names = {"Alpha", "Beta", "Gamma 1", "Delta-2", "Eps", "Zeta", "Eta", "Theta",
               "Iota", "Kappa", "Lambda", "My"};
    const VirtualInstrument synth(m);
    const auto blocks = synth.ReplyFor(0);
    ASSERT_EQ(blocks.size(), 3u);
    for (size_t b = 0; b < 3; ++b) {
        const TBlockNames cut = CutBlockNames(blocks[b], l);
        EXPECT_TRUE(cut.check.Right()) << DescribeCheckByte(cut.check);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(cut.names[k].name, NameField(m.names[b * 4 + k], 8));
    }
}

// Collects what the instrument sends.
struct Listener {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::vector<uint8_t>> got;
    VirtualInstrument::Sender Sender() {
        return [this](const std::vector<uint8_t>& message) {
            std::lock_guard<std::mutex> g(m);
            got.push_back(message);
            cv.notify_all();
        };
    }
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, 5s, [&] { return got.size() >= n; });
    }
};

TEST(InstrumentDump, ThePanelSendsTheBankUnasked) {
    InstrumentModel m = Dx7Instrument();
    m.request.clear();  // an instrument that cannot be asked
    m.dumpAfterProgramChange = 20ms;
    VirtualInstrument synth(m);
    Listener listener;
    synth.SetSender(listener.Sender());
    synth.PressDumpButton();
    ASSERT_TRUE(listener.WaitFor(1));
    const uint8_t programChange[] = {0xC0, 0x00};
    synth.Receive(programChange, sizeof programChange);
    ASSERT_TRUE(listener.WaitFor(2));
    EXPECT_EQ(listener.got[0], listener.got[1]);
    EXPECT_EQ(listener.got[0].size(), 4104u);
}

}  // namespace
