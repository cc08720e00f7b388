#pragma once
// Single words of the records the render reads, written by the ui thread: one relaxed 32-bit
// store each, so a buffer sees the old or the new value, never a torn one.
#include <cstdint>
#include <cstring>

namespace mixer {

template <typename T>
inline void StoreWord(T* at, T value) {
    static_assert(sizeof(T) == 4);
    __atomic_store_n(at, value, __ATOMIC_RELAXED);
}
inline void StoreWord(float* at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    __atomic_store_n(reinterpret_cast<uint32_t*>(at), bits, __ATOMIC_RELAXED);
}
// The bits of mask from `from`, the others as they are (also bits another thread sets meanwhile).
inline void StoreBits(uint32_t* at, uint32_t mask, uint32_t from) {
    uint32_t old = __atomic_load_n(at, __ATOMIC_RELAXED);
    while (!__atomic_compare_exchange_n(at, &old, (old & ~mask) | (from & mask), true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED)) {
    }
}

}  // namespace mixer
