// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/ReplyRouter.h"

#include <algorithm>
#include <cstdio>

#include "midi/Midi.h"

TReplyRouter::TReplyRouter() {
    TMidiInput& input = MidiInput();
    input.OnMidiInput = [](int32_t, uint8_t, uint8_t, uint8_t) {};  // no part in any reply
    input.OnSysExData = [this](int32_t, TMemoryStream& stream) {
        DeliverBlock(stream.Memory(), stream.Size());
    };
    SetMidiCallbackErrorSink([this](const std::string& message) { DeliverError(message); });
}

TReplyRouter::~TReplyRouter() {
    SetMidiCallbackErrorSink(nullptr);
    TMidiInput& input = MidiInput();
    input.OnSysExData = nullptr;
    input.OnMidiInput = nullptr;
    std::lock_guard<std::mutex> held(m_);  // a call in progress ends first
    subs_.clear();
}

int TReplyRouter::Subscribe(BlockHandler blocks, ErrorHandler errors, int rank) {
    std::lock_guard<std::mutex> held(m_);
    const int id = nextId_++;
    // Comparing with r < s.rank puts the new entry after every entry of equal rank, so subscribers
    // of one rank keep their order. Example: with ranks {0,0,5}, a new rank-0 entry goes at index
    // 2.
    const auto at = std::upper_bound(subs_.begin(), subs_.end(), rank,
                                     [](int r, const Subscription& s) { return r < s.rank; });
    subs_.insert(at, Subscription{id, rank, std::move(blocks), std::move(errors)});
    return id;
}

void TReplyRouter::Unsubscribe(int id) {
    std::lock_guard<std::mutex> held(m_);
    // Holding m_ makes this wait for any delivery in progress, which is how Unsubscribe returns
    // only once no handler of that id runs. An unknown id removes nothing.
    subs_.erase(std::remove_if(subs_.begin(), subs_.end(),
                               [id](const Subscription& s) { return s.id == id; }),
                subs_.end());
}

void TReplyRouter::DeliverBlock(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> held(m_);
    for (const Subscription& s : subs_) {
        // The first handler that returns true ends the offer. A subscription without a block
        // handler is passed over.
        if (s.blocks && s.blocks(data, size)) return;
    }
}

void TReplyRouter::DeliverError(const std::string& message) {
    std::lock_guard<std::mutex> held(m_);
    bool told = false;
    // Unlike blocks, which stop at the first taker, every error handler hears every error.
    for (const Subscription& s : subs_) {
        if (!s.errors) continue;
        s.errors(message);
        told = true;
    }
    // Nobody to tell: as the MIDI layer does without a sink.
    if (!told) std::fprintf(stderr, "%s\n", message.c_str());
}
