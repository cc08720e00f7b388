#pragma once
// Atomic updates of plain integer fields of records (the records stay plain data).
#include <atomic>
#include <cstdint>

namespace plat {

inline int32_t AtomicAdd(int32_t& v, int32_t d) { return std::atomic_ref<int32_t>(v).fetch_add(d) + d; }
inline int32_t AtomicLoad(const int32_t& v) { return std::atomic_ref<int32_t>(const_cast<int32_t&>(v)).load(); }
inline void AtomicStore(int32_t& v, int32_t x) { std::atomic_ref<int32_t>(v).store(x); }
inline uint32_t AtomicLoad(const uint32_t& v) { return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(v)).load(); }
inline void AtomicStore(uint32_t& v, uint32_t x) { std::atomic_ref<uint32_t>(v).store(x); }

} // namespace plat
