// SPDX-License-Identifier: GPL-3.0-or-later
// The path from a backend's real-time input callback (RtMidi's, JACK's
// process cycle) to the device's dispatcher thread: a ring of byte records
// with one producer (the callback) and one consumer (the dispatcher, through
// InputCycle::Source).  Its memory is allocated once, when the device opens.
//
// Push is wait-free and allocates nothing: under JACK it runs inside the
// server's real-time process cycle.  A record that does not fit is not
// written; its bytes are counted, and the next record that fits is preceded
// by a gap record that tells the consumer how many bytes were lost there.
// A record larger than the whole ring never fits: it is dropped and its size
// told apart (TakeTooLarge), since waiting longer would not have saved it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class InputRing {
public:
    // capacity: bytes of the ring, rounded up to a power of two.
    explicit InputRing(size_t capacity);
    InputRing(const InputRing&) = delete;
    InputRing& operator=(const InputRing&) = delete;

    // Producer.  False when the record did not fit (its bytes are lost).
    bool Push(const uint8_t* data, size_t size) noexcept;

    // Consumer.  The next record into `record`; `lostBefore` is set to the
    // bytes lost just before it (0 when none).  A gap at the end of what was
    // written is returned as an empty record with lostBefore > 0.  False when
    // there is nothing to read.
    bool Pop(std::vector<uint8_t>& record, uint64_t& lostBefore);
    // Consumer: drops everything written so far.
    void Clear();

    // Bytes lost that no gap record tells of yet.  Read it once the producer
    // has stopped.
    uint64_t UnreportedLoss() const { return pendingLoss_.load(std::memory_order_relaxed); }
    size_t Capacity() const { return capacity_; }
    // Consumer: the size of the last record dropped for being larger than
    // the ring, once (0 when none).
    uint64_t TakeTooLarge() { return tooLarge_.exchange(0, std::memory_order_relaxed); }
    // Consumer: nothing written that Pop has not taken, no record too large untold.
    bool Empty() const {
        return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_acquire) &&
               tooLarge_.load(std::memory_order_relaxed) == 0;
    }

private:
    static constexpr uint32_t kGapFlag = 0x80000000u;
    static constexpr size_t kHeaderBytes = sizeof(uint32_t);

    size_t FreeBytes() const noexcept;
    void WriteAt(uint64_t position, const uint8_t* data, size_t size) noexcept;
    void ReadAt(uint64_t position, uint8_t* data, size_t size) const noexcept;
    bool WriteGap() noexcept;

    size_t capacity_;
    size_t mask_;
    std::unique_ptr<uint8_t[]> bytes_;
    std::atomic<uint64_t> head_{0};  // consumer's read position
    std::atomic<uint64_t> tail_{0};  // producer's write position
    std::atomic<uint64_t> pendingLoss_{0};
    std::atomic<uint64_t> tooLarge_{0};
};
