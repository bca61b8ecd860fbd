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
// Both indices and a truncation tag share one atomic word; the consumer claims a slot by copying
// it out and then advancing the read index with a compare-and-swap, which fails (and the copy is
// discarded) when the producer truncated meanwhile. No call allocates or locks after
// construction.
template <typename T>
class SpscRingBuffer {
public:
    // `capacity` is rounded up to a power of two, at most 2^23 slots.
    explicit SpscRingBuffer(size_t capacity) {
        size_t size = 1;
        while (size < capacity)
            size <<= 1;
        m_mask = size - 1;
        m_slots = std::make_unique<T[]>(size);
    }

    size_t capacity() const noexcept { return m_mask + 1; }

    // Slots written and not yet claimed. Any thread; a snapshot.
    size_t size() const noexcept {
        const uint64_t word = m_state.load(std::memory_order_acquire);
        return (writeIndex(word) - readIndex(word)) & kIndexMask;
    }

    // --- producer ---

    // The slot the next push() publishes; valid only while size() < capacity().
    T& nextSlot() noexcept {
        return m_slots[writeIndex(m_state.load(std::memory_order_acquire)) & m_mask];
    }

    // Publishes the slot returned by nextSlot(). False when the ring is full.
    bool push() noexcept {
        uint64_t word = m_state.load(std::memory_order_acquire);
        for (;;) {
            const uint64_t r = readIndex(word);
            const uint64_t w = writeIndex(word);
            if (((w - r) & kIndexMask) > m_mask)
                return false;
            const uint64_t next = pack(r, (w + 1) & kIndexMask, tag(word));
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
            const uint64_t next = pack(r, newW, tag(word) + 1);
            if (m_state.compare_exchange_weak(word, next, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
                first = newW;
                return static_cast<size_t>(queued - keep);
            }
        }
    }

    // A slot by ring position, for the producer's own reading of slots it took back.
    const T& slotAt(uint64_t position) const noexcept { return m_slots[position & m_mask]; }

    // --- consumer ---

    // Copies the oldest slot into `out` and releases it. False when empty.
    bool pop(T& out) noexcept {
        uint64_t word = m_state.load(std::memory_order_acquire);
        for (;;) {
            const uint64_t r = readIndex(word);
            const uint64_t w = writeIndex(word);
            if (r == w)
                return false;
            out = m_slots[r & m_mask];
            const uint64_t next = pack((r + 1) & kIndexMask, w, tag(word));
            if (m_state.compare_exchange_weak(word, next, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
                return true;
        }
    }

private:
    static constexpr uint64_t kIndexBits = 24;
    static constexpr uint64_t kIndexMask = (uint64_t{1} << kIndexBits) - 1;

    static uint64_t readIndex(uint64_t word) noexcept { return word & kIndexMask; }
    static uint64_t writeIndex(uint64_t word) noexcept { return (word >> kIndexBits) & kIndexMask; }
    static uint64_t tag(uint64_t word) noexcept { return word >> (2 * kIndexBits); }
    static uint64_t pack(uint64_t r, uint64_t w, uint64_t t) noexcept {
        return r | (w << kIndexBits) | (t << (2 * kIndexBits));
    }

    std::unique_ptr<T[]> m_slots;
    size_t m_mask = 0;
    std::atomic<uint64_t> m_state{0};
};

} // namespace lentara
