#pragma once
// The effect meter window the real-time equalizer, dynamics and distortion stages report to.
// The stages only measure into its meters; the window's own timer draws them.
#include <atomic>
#include <cstdint>

#include "DSP/EffectMeters.h"

struct EffectMeterWindowState {
    std::atomic<int32_t> open{0};  // set by the window while it shows
    EffectMeter input;
    EffectMeter output;
    EffectMeter reduction;         // gain reduction of the dynamics
};

// thread: any. The program's one window state.
EffectMeterWindowState& EffectMeterWindow();
inline bool EffectMeterWindowOpen() { return EffectMeterWindow().open.load(std::memory_order_relaxed) != 0; }
