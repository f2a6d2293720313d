// SPDX-License-Identifier: GPL-3.0-or-later
// Short messages as an instrument on a cable takes them, and what the ALSA
// sequencer's encoder makes of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/ShortMessage.h"

#ifdef PATCHSCRIBE_TEST_ALSA_ENCODER
#include <alsa/asoundlib.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> CompleteMessages(const Bytes& bytes) {
    std::vector<Bytes> out;
    ForEachCompleteMessage(bytes.data(), bytes.size(), [&](const uint8_t* m, size_t n) {
        out.emplace_back(m, m + n);
    });
    return out;
}

TEST(ShortMessageTest, CompleteMessagesAreWhatAnInstrumentActsOn) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<Bytes> messages;
    };
    const std::vector<Case> cases = {
        {"program change", {0xC5, 0x7F}, {{0xC5, 0x7F}}},
        {"bank select", {0xB0, 0x00, 0x05}, {{0xB0, 0x00, 0x05}}},
        {"data byte 128 cuts the program change", {0xC0, 0x80}, {}},
        {"data byte 128 cuts the controller", {0xB0, 0x00, 0x80}, {}},
        {"a status that completes", {0xC0, 0xF6}, {{0xF6}}},
        {"real-time byte in between", {0xC0, 0xF8, 0x05}, {{0xF8}, {0xC0, 0x05}}},
        {"too few bytes", {0x90, 0x3C}, {}},
        {"stray data bytes", {0x05, 0x06}, {}},
        {"SysEx bytes are no short message", {0xF0, 0x7E, 0xF7}, {}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(CompleteMessages(c.bytes), c.messages) << c.what;
}

#ifdef PATCHSCRIBE_TEST_ALSA_ENCODER
// One coder for the whole sequence, as an output port keeps one.
class AlsaEncoder {
public:
    AlsaEncoder() { EXPECT_EQ(snd_midi_event_new(64, &coder_), 0); }
    ~AlsaEncoder() { snd_midi_event_free(coder_); }
    // Events a send of `bytes` yields; false where the encoder gives up.
    bool Encode(const Bytes& bytes, int& events) {
        events = 0;
        size_t at = 0;
        while (at < bytes.size()) {
            snd_seq_event_t ev;
            snd_seq_ev_clear(&ev);
            const long used =
                snd_midi_event_encode(coder_, bytes.data() + at, long(bytes.size() - at), &ev);
            if (used <= 0 || ev.type == SND_SEQ_EVENT_NONE) return false;
            at += size_t(used);
            ++events;
        }
        return true;
    }

private:
    snd_midi_event_t* coder_ = nullptr;
};

TEST(ShortMessageTest, TheAlsaEncoderTakesEveryCompleteMessageButNotAProgramChangeOf128) {
    AlsaEncoder coder;
    int events = 0;
    EXPECT_FALSE(coder.Encode({0xC0, 0x80}, events)) << "the raw bytes are an incomplete message";

    // The end of a bank, then the next apply, through one coder.
    const std::vector<Bytes> sends = {{0xC0, 0x7F}, {0xC0, 0x80}, {0xB0, 0x00, 0x01},
                                      {0xB0, 0x20, 0x00}, {0xC0, 0x00}, {0xC0, 0xF8, 0x05}};
    for (const Bytes& send : sends) {
        for (const Bytes& message : CompleteMessages(send)) {
            ASSERT_TRUE(coder.Encode(message, events)) << int(message[0]);
            EXPECT_EQ(events, 1) << int(message[0]);
        }
    }
}
#endif

}  // namespace
