// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecipeReplies.h"

// Clearing and raising the flag under one lock means an Offer that gets the lock afterwards only
// adds to the new, empty list.
void TRecipeReplies::Open() {
    std::lock_guard<std::mutex> guard(mutex_);
    blocks_.clear();
    waiting_.store(true);
}

void TRecipeReplies::Close() {
    std::lock_guard<std::mutex> guard(mutex_);
    waiting_.store(false);
}

// The unlocked check spares the MIDI thread the mutex while nobody waits; the second check, under
// the guard, drops a block whose Close ran in between.
bool TRecipeReplies::Offer(const uint8_t* data, size_t size) {
    if (!waiting_.load()) return false;
    std::lock_guard<std::mutex> guard(mutex_);
    if (!waiting_.load()) return false;  // closed while this block waited for the guard
    blocks_.emplace_back(data, data + size);
    return true;
}

std::vector<std::vector<uint8_t>> TRecipeReplies::Blocks() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return blocks_;
}

size_t TRecipeReplies::Count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return blocks_.size();
}
