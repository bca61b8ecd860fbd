// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace lentara {

// A lock-free ring of fixed-size slots between one producer thread and one consumer thread. The
// producer may also take back slots it wrote that the consumer has not claimed yet (truncate),
// so that audio queued ahead can be replaced at once after a seek or a rate change.
//
// Both indices share one atomic word. The consumer first claims the oldest slot by advancing the
// read index with a compare-and-swap, and only then copies it: a claimed slot is never taken
// back, and the producer never writes it before the consumer's next claim, because one slot is
// always kept free behind the read index. So no slot is ever written while it is read. No call
// allocates or locks after construction.
template <typename T>
class SpscRingBuffer {
public:
    // `capacity` is rounded up to a power of two, at most 2^23 slots; one less can be queued.
    explicit SpscRingBuffer(size_t capacity) {
        size_t size = 2;
        while (size < capacity)
            size <<= 1;
        m_mask = size - 1;
        m_slots = std::make_unique<T[]>(size);
    }

    // Slots that can be queued at once.
    size_t capacity() const noexcept { return m_mask; }

    // Slots written and not yet claimed. Any thread; a snapshot.
    size_t size() const noexcept {
        const uint64_t word = m_state.load(std::memory_order_acquire);
        return (writeIndex(word) - readIndex(word)) & kIndexMask;
    }
    bool full() const noexcept { return size() >= capacity(); }

    // --- producer ---

    // The slot the next push() publishes; valid only while !full().
    T& nextSlot() noexcept {
        return m_slots[writeIndex(m_state.load(std::memory_order_acquire)) & m_mask];
    }

    // Publishes the slot returned by nextSlot(). False when the ring is full.
    bool push() noexcept {
        uint64_t word = m_state.load(std::memory_order_acquire);
        for (;;) {
            const uint64_t r = readIndex(word);
            const uint64_t w = writeIndex(word);
            if (((w - r) & kIndexMask) >= m_mask)
                return false;
            const uint64_t next = pack(r, (w + 1) & kIndexMask);
            if (m_state.compare_exchange_weak(word, next, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
                return true;
        }
    }

    // Takes back every unclaimed slot after the first `keep`. Returns how many slots were taken
    // back; `first` receives the ring position of the first of them, whose contents stay
    // readable by the producer through slotAt() until it pushes again.
    size_t truncate(size_t keep, uint64_t& first) noexcept {
        uint64_t word = m_state.load(std::memory_order_acquire);
        for (;;) {
            const uint64_t r = readIndex(word);
            const uint64_t w = writeIndex(word);
            const uint64_t queued = (w - r) & kIndexMask;
            if (queued <= keep) {
                first = w;
                return 0;
            }
            const uint64_t newW = (r + keep) & kIndexMask;
            if (m_state.compare_exchange_weak(word, pack(r, newW), std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
                first = newW;
                return static_cast<size_t>(queued - keep);
            }
        }
    }

    // A slot by ring position, for the producer's own reading of slots it took back.
    const T& slotAt(uint64_t position) const noexcept { return m_slots[position & m_mask]; }

    // --- consumer ---

    // Claims the oldest slot and copies it into `out`. False when empty.
    bool pop(T& out) noexcept {
        uint64_t word = m_state.load(std::memory_order_acquire);
        uint64_t r = 0;
        for (;;) {
            r = readIndex(word);
            const uint64_t w = writeIndex(word);
            if (r == w)
                return false;
            if (m_state.compare_exchange_weak(word, pack((r + 1) & kIndexMask, w),
                                              std::memory_order_acq_rel, std::memory_order_acquire))
                break;
        }
        out = m_slots[r & m_mask];
        return true;
    }

private:
    static constexpr uint64_t kIndexBits = 24;
    static constexpr uint64_t kIndexMask = (uint64_t{1} << kIndexBits) - 1;

    static uint64_t readIndex(uint64_t word) noexcept { return word & kIndexMask; }
    static uint64_t writeIndex(uint64_t word) noexcept { return (word >> kIndexBits) & kIndexMask; }
    static uint64_t pack(uint64_t r, uint64_t w) noexcept { return r | (w << kIndexBits); }

    std::unique_ptr<T[]> m_slots;
    size_t m_mask = 0;
    std::atomic<uint64_t> m_state{0};
};

} // namespace lentara
