// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SysExRecorder.h"

#include <string_view>
#include <utility>

SysExRecorder::SysExRecorder(const std::string& path) : file_(path) {}

void SysExRecorder::Tap(TOnSysExData& handler) {
    handler = [this, inner = std::move(handler)](int32_t device, TMemoryStream& stream) {
        Add(stream);
        if (inner) inner(device, stream);
    };
}

void SysExRecorder::Add(const TMemoryStream& block) {
    std::lock_guard<std::mutex> held(mutex_);
    bytes_.insert(bytes_.end(), block.Memory(), block.Memory() + block.Size());
    ++blocks_;
}

size_t SysExRecorder::Blocks() const {
    std::lock_guard<std::mutex> held(mutex_);
    return blocks_;
}

void SysExRecorder::Commit() {
    std::lock_guard<std::mutex> held(mutex_);
    file_.Write(std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()));
    file_.Commit();
}
