#pragma once
// Handing a set of values from the main thread to the audio thread whole: the main thread
// writes the set into a slot of its own and marks it ready; the audio thread takes it at its
// next buffer, or a buffer later when the main thread is still writing. The audio thread
// never waits; the main thread waits only while the audio thread copies a set.
#include <cstdint>

enum : int32_t { kHandoffIdle = 0, kHandoffWriting = 1, kHandoffReady = 2, kHandoffTaking = 3 };

// thread: main. Then write the slot and call HandoffPublish.
inline void HandoffBeginWrite(int32_t* state) {
    for (;;) {
        int32_t s = __atomic_load_n(state, __ATOMIC_ACQUIRE);
        if (s == kHandoffTaking) continue;  // a copy of a few words
        if (__atomic_compare_exchange_n(state, &s, kHandoffWriting, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return;
    }
}
inline void HandoffPublish(int32_t* state) { __atomic_store_n(state, kHandoffReady, __ATOMIC_RELEASE); }
// thread: main. A set not yet taken is dropped (it is replaced or no longer wanted).
inline void HandoffCancel(int32_t* state) {
    HandoffBeginWrite(state);
    __atomic_store_n(state, kHandoffIdle, __ATOMIC_RELEASE);
}

// thread: audio. True when a ready set may now be copied; then call HandoffTaken.
inline bool HandoffBeginTake(int32_t* state) {
    int32_t s = kHandoffReady;
    return __atomic_compare_exchange_n(state, &s, kHandoffTaking, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
}
inline void HandoffTaken(int32_t* state) { __atomic_store_n(state, kHandoffIdle, __ATOMIC_RELEASE); }
