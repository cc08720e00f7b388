#pragma once
// Handing a set of values from the main thread to the audio thread whole: the main thread
// writes the set into a slot of its own and marks it ready; the audio thread takes it at its
// next buffer, or a buffer later when the main thread is still writing. The audio thread
// never waits; the main thread waits only while the audio thread copies a set.
#include <cstdint>

#include "core/RenderWords.h"

enum : int32_t { kHandoffIdle = 0, kHandoffWriting = 1, kHandoffReady = 2, kHandoffTaking = 3 };

// thread: main. Then write the slot and call HandoffPublish.
inline void HandoffBeginWrite(int32_t* state) {
    for (;;) {
        int32_t s = RenderTake(*state);
        if (s == kHandoffTaking) continue;  // a copy of a few words
        if (__atomic_compare_exchange_n(state, &s, kHandoffWriting, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return;
    }
}
inline void HandoffPublish(int32_t* state) { RenderPublish(*state, kHandoffReady); }
// thread: main. A set not yet taken is dropped (it is replaced or no longer wanted).
inline void HandoffCancel(int32_t* state) {
    HandoffBeginWrite(state);
    RenderPublish(*state, kHandoffIdle);
}

// thread: audio. True when a ready set may now be copied; then call HandoffTaken.
inline bool HandoffBeginTake(int32_t* state) {
    int32_t s = kHandoffReady;
    return __atomic_compare_exchange_n(state, &s, kHandoffTaking, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
}
inline void HandoffTaken(int32_t* state) { RenderPublish(*state, kHandoffIdle); }
