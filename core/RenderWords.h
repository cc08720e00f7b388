#pragma once
// The one protocol for a field one thread writes while another reads it without a lock: the ui
// thread's levels, flags, indexes and tables the render reads, and the render's positions and
// counters the ui thread reads.
//
//   RenderLoad / RenderStore        a single word: relaxed. The reader gets the old or the new
//                                   value whole, and nothing about other fields.
//   RenderTake / RenderPublish      a hand-over: a pointer to a block the writer filled, or a word
//                                   saying other words were written. Release on the writer,
//                                   acquire on the reader: the reader sees what came before.
//   RenderFetchOr / RenderFetchAnd  a word both sides change bits of, neither losing the other's.
//   RenderFetchAdd                  a counter several threads add to, no count lost.
//
// The orders are stated here once. thread: any, real-time safe; no lock, no allocation. Fields
// are naturally aligned words of a record (std::atomic_ref's condition).
#include <atomic>
#include <type_traits>

constexpr std::memory_order kRenderWordOrder = std::memory_order_relaxed;
constexpr std::memory_order kRenderPublishOrder = std::memory_order_release;
constexpr std::memory_order kRenderTakeOrder = std::memory_order_acquire;

template <class T>
inline T RenderLoad(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(kRenderWordOrder);
}
template <class T>
inline void RenderStore(T& field, std::type_identity_t<T> value) {
    std::atomic_ref<T>(field).store(value, kRenderWordOrder);
}
template <class T>
inline T RenderTake(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(kRenderTakeOrder);
}
template <class T>
inline void RenderPublish(T& field, std::type_identity_t<T> value) {
    std::atomic_ref<T>(field).store(value, kRenderPublishOrder);
}
template <class T>
inline T RenderFetchOr(T& field, std::type_identity_t<T> bits) {
    return std::atomic_ref<T>(field).fetch_or(bits, kRenderWordOrder);
}
template <class T>
inline T RenderFetchAnd(T& field, std::type_identity_t<T> bits) {
    return std::atomic_ref<T>(field).fetch_and(bits, kRenderWordOrder);
}
template <class T>
inline T RenderFetchAdd(T& field, std::type_identity_t<T> amount) {
    return std::atomic_ref<T>(field).fetch_add(amount, kRenderWordOrder);
}
