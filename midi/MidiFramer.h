// SPDX-License-Identifier: GPL-3.0-or-later
// Frames a stream of received MIDI bytes into messages, as a receiver on a
// MIDI cable does.  Both port services pass their input through it, so what
// reaches the MIDI layer is the same whatever the system delivered in one
// event:
//   - a SysEx message begins with F0 and ends with F7; any other status byte
//     except a real-time one cuts it short, and a message cut short is
//     dropped;
//   - a real-time byte (F8 to FF) is a message of its own wherever it stands,
//     inside a SysEx message too;
//   - channel messages keep their running status;
//   - bytes that belong to no message (a data byte without a status, an F7
//     without an F0) are dropped.
// Used by one thread at a time; not real-time safe (a SysEx message grows a
// buffer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/ShortMessage.h"

class MidiFramer {
public:
    // A SysEx message longer than this is dropped, so a sender that never
    // ends one cannot eat the memory.
    static constexpr size_t kMaxSysExBytes = 64u << 20;

    // Feeds bytes; calls sink(data, size, isSysEx) for each complete message
    // (a short message of 1 to 3 bytes, or a SysEx message from F0 to F7).
    // data is valid only during the call.
    template <class Sink>
    void Feed(const uint8_t* bytes, size_t size, Sink&& sink);

    // Forgets a message in progress (input was lost, or the port was reset).
    void Reset();
    // Bytes dropped so far because they belonged to no complete message.
    uint64_t DroppedBytes() const { return dropped_; }

private:
    void CutShort();

    std::vector<uint8_t> sysex_;
    bool inSysEx_ = false;
    uint8_t running_ = 0;  // running status of channel messages; 0: none
    uint8_t message_[3] = {};
    size_t have_ = 0;  // bytes of the short message being collected
    size_t need_ = 0;
    uint64_t dropped_ = 0;
};

template <class Sink>
void MidiFramer::Feed(const uint8_t* bytes, size_t size, Sink&& sink) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        if (b >= 0xF8) {
            sink(&bytes[i], size_t{1}, false);
            continue;
        }
        if (b == 0xF7) {
            if (inSysEx_) {
                sysex_.push_back(b);
                inSysEx_ = false;
                sink(static_cast<const uint8_t*>(sysex_.data()), sysex_.size(), true);
                sysex_.clear();
            } else {
                CutShort();
                ++dropped_;
            }
            running_ = 0;
            continue;
        }
        if (b >= 0x80) {
            CutShort();
            if (b == 0xF0) {
                inSysEx_ = true;
                sysex_.push_back(b);
                running_ = 0;
                continue;
            }
            running_ = b < 0xF0 ? b : 0;
            message_[0] = b;
            have_ = 1;
            need_ = ShortMessageLength(b);
            if (have_ == need_) {
                sink(static_cast<const uint8_t*>(message_), have_, false);
                have_ = 0;
            }
            continue;
        }
        if (inSysEx_) {
            if (sysex_.size() >= kMaxSysExBytes) {
                CutShort();
                ++dropped_;
            } else {
                sysex_.push_back(b);
            }
            continue;
        }
        if (have_ == 0) {
            if (running_ == 0) {
                ++dropped_;
                continue;
            }
            message_[0] = running_;
            have_ = 1;
            need_ = ShortMessageLength(running_);
        }
        message_[have_++] = b;
        if (have_ == need_) {
            sink(static_cast<const uint8_t*>(message_), have_, false);
            have_ = 0;
        }
    }
}
