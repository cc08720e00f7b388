#pragma once
// Single words of a record the main thread stores one at a time (relaxed atomic 32-bit stores)
// as the render reads them: one relaxed atomic load each, the old or the new value whole.
#include <cstdint>
#include <cstring>

// thread: any, real-time safe.
template <typename T>
inline T RtLoad(const T* at) {
    static_assert(sizeof(T) == 4);
    const uint32_t bits = __atomic_load_n(reinterpret_cast<const uint32_t*>(at), __ATOMIC_RELAXED);
    T value;
    std::memcpy(&value, &bits, 4);
    return value;
}
