#pragma once
// The one bounded queue of the real-time path (device callbacks, the driver callback, the
// render and the ui thread hand records over through it without a lock). Each place carries a
// sequence that says whose turn it is: equal to the claiming position, a producer may fill it;
// one more, the entry is ready to be taken. Producers claim places at the tail with a
// compare-exchange; the side that takes entries off is one thread at a time (the caller
// serialises it). One producer and one consumer is the simplest case of the same ring.
#include <atomic>
#include <cstdint>

namespace plat {

template <typename T, uint32_t N>
class CellRing {
    static_assert(N > 0 && (N & (N - 1)) == 0, "the ring's counters wrap at 2^32");

public:
    CellRing() {
        for (uint32_t i = 0; i < N; ++i) cells_[i].seq.store(i, std::memory_order_relaxed);
    }
    CellRing(const CellRing&) = delete;
    CellRing& operator=(const CellRing&) = delete;

    // thread: any, several at once; real-time safe. false when the ring is full, or when fewer
    // than `reserve` places would stay free after this one (room kept for more urgent records).
    bool Push(const T& value, uint32_t reserve = 0) {
        return PushWith([&value](T& place) { place = value; }, reserve);
    }

    // As Push, with fill(T&) writing the entry in its place (large entries are not built
    // first and copied in). fill must not touch the ring.
    template <typename F>
    bool PushWith(F fill, uint32_t reserve = 0) {
        uint32_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            if (reserve && pos - head_.load(std::memory_order_acquire) + reserve >= N) return false;
            Cell& c = cells_[pos & (N - 1)];
            const int32_t lead = int32_t(c.seq.load(std::memory_order_acquire) - pos);
            if (lead == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    fill(c.value);
                    c.seq.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (lead < 0) {
                return false;  // the place a whole ring back is not taken off yet
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // The oldest entry. One whose producer has claimed its place but not yet filled it reads
    // as empty: that producer gives its wake-up once it has. thread: the taking side only.
    bool Pop(T* value) {
        const uint32_t pos = head_.load(std::memory_order_relaxed);
        Cell& c = cells_[pos & (N - 1)];
        if (c.seq.load(std::memory_order_acquire) != pos + 1) return false;
        *value = c.value;
        c.seq.store(pos + N, std::memory_order_release);
        head_.store(pos + 1, std::memory_order_release);
        return true;
    }

    // Calls f(T&) on every entry ready to be taken, oldest first, so the taking side can change
    // them in place (a producer never touches a ready entry). thread: the taking side only.
    template <typename F>
    void ForEachReady(F f) {
        const uint32_t head = head_.load(std::memory_order_relaxed);
        const uint32_t tail = tail_.load(std::memory_order_acquire);
        for (uint32_t pos = head; pos != tail && pos - head < N; ++pos) {
            Cell& c = cells_[pos & (N - 1)];
            if (c.seq.load(std::memory_order_acquire) == pos + 1) f(c.value);
        }
    }

    // Entries claimed and not taken off; thread: any (a snapshot).
    uint32_t Count() const {
        const uint32_t head = head_.load(std::memory_order_acquire);
        const uint32_t n = tail_.load(std::memory_order_acquire) - head;
        return n < N ? n : N;
    }

private:
    struct Cell {
        std::atomic<uint32_t> seq;
        T value;
    };
    Cell cells_[N];
    alignas(64) std::atomic<uint32_t> tail_{0};
    alignas(64) std::atomic<uint32_t> head_{0};
};

} // namespace plat
