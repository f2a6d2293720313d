// SPDX-License-Identifier: GPL-3.0-or-later
#include "midi/InputRing.h"

#include <algorithm>
#include <cstring>

namespace {
// Starts at 64 and doubles until it reaches n, so a request of 100 gives 128 and a request of 0
// gives 64; a power of two lets mask_ stand in for a modulo.
size_t PowerOfTwoAtLeast(size_t n) {
    size_t p = 64;
    while (p < n) p <<= 1;
    return p;
}
}  // namespace

InputRing::InputRing(size_t capacity)
    : capacity_(PowerOfTwoAtLeast(capacity)),
      mask_(capacity_ - 1),
      bytes_(std::make_unique<uint8_t[]>(capacity_)) {}

// Head and tail only ever grow and are reduced to array offsets only when used, so their
// difference is the number of bytes in use: with capacity 64, tail 70 and head 10 give 4 free.
size_t InputRing::FreeBytes() const noexcept {
    const uint64_t head = head_.load(std::memory_order_acquire);
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    return capacity_ - static_cast<size_t>(tail - head);
}

// A write that runs past the end of the array continues at its start: with capacity 64, position
// 62 and size 4 give two bytes at offsets 62–63 and two at 0–1.
void InputRing::WriteAt(uint64_t position, const uint8_t* data, size_t size) noexcept {
    const size_t at = static_cast<size_t>(position) & mask_;
    const size_t first = std::min(size, capacity_ - at);
    std::memcpy(bytes_.get() + at, data, first);
    if (first < size) std::memcpy(bytes_.get(), data + first, size - first);
}

void InputRing::ReadAt(uint64_t position, uint8_t* data, size_t size) const noexcept {
    const size_t at = static_cast<size_t>(position) & mask_;
    const size_t first = std::min(size, capacity_ - at);
    std::memcpy(data, bytes_.get() + at, first);
    if (first < size) std::memcpy(data + first, bytes_.get(), size - first);
}

bool InputRing::WriteGap() noexcept {
    const uint64_t lost = pendingLoss_.load(std::memory_order_relaxed);
    if (FreeBytes() < kHeaderBytes) return false;
    const uint32_t header = kGapFlag | static_cast<uint32_t>(std::min<uint64_t>(lost, ~kGapFlag));
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    WriteAt(tail, reinterpret_cast<const uint8_t*>(&header), kHeaderBytes);
    tail_.store(tail + kHeaderBytes, std::memory_order_release);
    pendingLoss_.store(lost - (header & ~kGapFlag), std::memory_order_relaxed);
    return true;
}

bool InputRing::Push(const uint8_t* data, size_t size) noexcept {
    // Even an empty ring cannot hold this record with its header, so waiting would never help;
    // only its size is kept for TakeTooLarge.
    if (size > capacity_ - kHeaderBytes) {
        tooLarge_.store(size, std::memory_order_relaxed);
        return false;
    }
    // Pending loss must be reported before the next record, so room is needed for a gap header
    // too: with 10 bytes free, a 4-byte record needs 4+4+4=12 and is counted as lost as well.
    const size_t gap = pendingLoss_.load(std::memory_order_relaxed) > 0 ? kHeaderBytes : 0;
    if (size >= kGapFlag || FreeBytes() < gap + kHeaderBytes + size ||
        (gap > 0 && !WriteGap())) {
        pendingLoss_.fetch_add(size, std::memory_order_relaxed);
        return false;
    }
    const uint32_t header = static_cast<uint32_t>(size);
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    WriteAt(tail, reinterpret_cast<const uint8_t*>(&header), kHeaderBytes);
    WriteAt(tail + kHeaderBytes, data, size);
    // The release store makes the header and bytes visible before Pop's acquire load can see the
    // new tail.
    tail_.store(tail + kHeaderBytes + size, std::memory_order_release);
    return true;
}

bool InputRing::Pop(std::vector<uint8_t>& record, uint64_t& lostBefore) {
    lostBefore = 0;
    record.clear();
    uint64_t head = head_.load(std::memory_order_relaxed);
    // Gap records are skipped while their counts add up, so a run of gaps followed by a record is
    // reported as one total with that record.
    for (;;) {
        const uint64_t tail = tail_.load(std::memory_order_acquire);
        if (head == tail) {
            head_.store(head, std::memory_order_release);
            return lostBefore > 0;
        }
        uint32_t header = 0;
        ReadAt(head, reinterpret_cast<uint8_t*>(&header), kHeaderBytes);
        head += kHeaderBytes;
        if (header & kGapFlag) {
            lostBefore += header & ~kGapFlag;
            continue;
        }
        record.resize(header);
        ReadAt(head, record.data(), header);
        head += header;
        head_.store(head, std::memory_order_release);
        return true;
    }
}

void InputRing::Clear() {
    // Only the consumer moves head_, so this drops what is written without touching pendingLoss_
    // or tooLarge_.
    head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release);
}
