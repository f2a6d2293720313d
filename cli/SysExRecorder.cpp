// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SysExRecorder.h"

#include <string_view>
#include <utility>

SysExRecorder::SysExRecorder(const std::string& path) : file_(path) {}

void SysExRecorder::Listen(TReplyRouter& router) {
    router.Subscribe(
        [this](const uint8_t* data, size_t size) {
            // Runs on the MIDI callback thread, hence the mutex in Add.
            Add(data, size);
            return false;  // the run gets it too
        },
        {}, -1);
}

void SysExRecorder::Add(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> held(mutex_);
    // Blocks are concatenated and only counted. The F0 ... F7 framing lets --replay split them
    // again.
    bytes_.insert(bytes_.end(), data, data + size);
    ++blocks_;
}

size_t SysExRecorder::Blocks() const {
    std::lock_guard<std::mutex> held(mutex_);
    return blocks_;
}

void SysExRecorder::Commit(const std::function<bool()>& stop) {
    std::lock_guard<std::mutex> held(mutex_);
    // Held under the lock, so a block arriving during the write waits for it.
    file_.Write(std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()));
    file_.Commit(stop);
}
