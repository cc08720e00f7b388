#pragma once
// Presses on the controls of a virtual project's track headers, project buttons and pane
// buttons, and the track states they switch (arming, mute, solo, locks, curves, busses).
// thread: ui.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

// 1 when a header or project control took the press (the mouse editing asks it first).
// keyFlags: MK_SHIFT 4, MK_CONTROL 8.
int32_t ClickHeaderControls(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keyFlags);
// 1 when a header control took the double click.
int32_t DoubleClickHeaderControls(ProjektInfo* pi, int32_t x, int32_t y);
