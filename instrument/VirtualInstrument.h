// SPDX-License-Identifier: GPL-3.0-or-later
// A virtual synthesizer that answers patch-name requests the way a model
// describes them.  It knows nothing of settings files: its caller fills the
// plain description below.  Used by the loopback service (tests, benchmarks,
// the demo) and by `patchscribe-cli synth` on real MIDI ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <optional>

#include "dump/DumpLayout.h"
#include "midi/loopback/LoopbackInstrument.h"

struct InstrumentModel {
    std::vector<uint8_t> request;   // the request SysEx, byte for byte
    int32_t nameStartPos = 11;      // name field offset in the name block
    int32_t nameSize = 12;          // name field length (names blank-padded to it)
    int32_t catPos = -1;            // category byte offset; -1: none
    int32_t numSysexBlocks = 1;     // reply blocks per request (at least one, at most 1024)
    int32_t nameSyxBlk = 1;         // which block (from 1) carries the name
    std::vector<std::string> names;    // per program; empty: the built-in demo list
    std::vector<uint8_t> categories;   // per program; empty: program % 8
    // A bank dump instead: each of the numSysexBlocks blocks of an answer
    // holds layout.namesPerBlock names (block b names b * n to b * n + n - 1,
    // whatever the program), laid out, packed and framed as the layout says:
    // dumpHeader (cut or padded with zeros to layout.dataStart bytes), the
    // packed data, a check byte that the Yamaha or Roland rule finds right, F7.
    std::optional<TDumpLayout> dump;
    std::vector<uint8_t> dumpHeader;
    // Presses the dump button (see PressDumpButton) this long after each
    // Program Change it receives; negative: never.  A stand-in for the user
    // at the panel when a run listens for the dump.
    std::chrono::milliseconds dumpAfterProgramChange{-1};
};

// 128 plausible patch names.
const std::vector<std::string>& DemoPatchNames();

// What the instrument answers to an Identity Request (F0 7E 7F 06 01 F7, or
// its own device ID 10 in place of 7F): manufacturer 7D (non-commercial),
// family 50 53, member 01 00, version 00 01 00 00, device ID 10.
const std::vector<uint8_t>& VirtualInstrumentIdentityReply();

// Reads a .syx file's bytes into its F0 ... F7 messages; throws
// std::runtime_error on bytes outside a message or an unterminated message.
std::vector<std::vector<uint8_t>> SplitSysExMessages(const std::vector<uint8_t>& bytes);

class VirtualInstrument : public LoopbackInstrument {
public:
    explicit VirtualInstrument(InstrumentModel model);
    ~VirtualInstrument() override;  // stops the reply thread; pending replies are dropped
    VirtualInstrument(const VirtualInstrument&) = delete;
    VirtualInstrument& operator=(const VirtualInstrument&) = delete;

    // Where replies go (set before the first message arrives).
    void SetSender(Sender sender) override;
    // Time from a request to its first reply block (default 0).
    void SetLatency(std::chrono::microseconds latency);
    // Replay mode: the k-th request is answered with the k-th group of
    // numSysexBlocks (at least one) messages; silent once they are used up.
    void SetReplay(std::vector<std::vector<uint8_t>> messages);

    // Fault switches.
    void SetSilentFrom(int requestNumber);     // 0-based request count; -1: never
    void SetAnswerTwice(bool on);              // every answer is sent twice
    void SetSendUnrelatedSysEx(bool on);       // an unrelated SysEx before each answer
    void SetBlockLength(int bytes);            // every reply block this long (0: natural)
    // The answer to one request (0-based request count, as SetSilentFrom
    // counts): dropped (never sent), late (sent `delay` after it was due),
    // repeated late (sent when due and once more `delay` later), or held
    // back until the next request is answered and sent right after that
    // answer (however long the asker took to ask again).
    enum class AnswerFault { kDropped, kLate, kRepeatedLate, kHeldForTheNext };
    void SetAnswerFault(int requestNumber, AnswerFault fault,
                        std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Answers from that request on (0-based count) wait until ReleaseAnswers,
    // then go out in order, each after the latency.  -1: none wait.
    void HoldAnswersFrom(int requestNumber);
    void ReleaseAnswers();
    // The Program Change of that number (0-based count of those received)
    // is lost on the line: the instrument stays on its program.
    void LoseProgramChange(int number);
    // Block `block` (from 0) of the answer to that request (0-based count)
    // is lost on the line; the blocks after it go out.
    void LoseBlock(int requestNumber, int block);
    // Bytes a sloppy instrument puts on the line with its answers.
    enum class LineNoise {
        kNone,
        kStrayBytes,      // an event of four data bytes without a status before each answer
        kRealTimeInside,  // a Timing Clock byte (F8) inside every reply block, before the name
        kUnterminated,    // the first half of the first block, without its F7, before each answer
    };
    void SetLineNoise(LineNoise noise);

    // An instrument that is not asked but sends its bank when a button on
    // its panel is pressed: the answer to a request, sent now as if asked.
    void PressDumpButton();

    // One complete incoming message (short message or F0 ... F7).  Thread-safe.
    void Receive(const uint8_t* data, size_t size) override;

    // Every message received, in arrival order.
    std::vector<std::vector<uint8_t>> Received() const;
    void ClearReceived();
    int CurrentProgram() const;
    int RequestsSeen() const;

    // The blocks this instrument sends for one request while on program p
    // (no latency, no faults).  Exposed so tests can state expected bytes.
    std::vector<std::vector<uint8_t>> ReplyFor(int program) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
