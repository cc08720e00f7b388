#pragma once
// Mouse tracking of the skinned controls: the window procedure hands every mouse message of a
// skinned window (client coordinates) to SctrlMouse with the root; it answers whether a control
// took it, and turns it into hover, press, drags with fine and precision modes, step clicks
// with auto-repeat (RepeatState, mixer/window/SctrlWindow.h), value-box gestures, double clicks to
// the default, context calls, link-group assignment and layout editing.
// thread: ui. Not real-time safe.
#include <cstdint>

#include "platform/ui/Types.h"

namespace mixer {

struct SctrlControl;

// 1 when the message was taken. message: WM_MOUSEMOVE .. WM_RBUTTONDBLCLK or the repeat codes
// 0x210-0x212; keys: MK_SHIFT 0x4, MK_CONTROL 0x8.
int32_t SctrlMouse(SctrlControl* c, int32_t x, int32_t y, UINT message, uint32_t keys);
// The knob value of a pointer offset from the knob's centre (results beyond 0..1 are the
// caller's): 300 degrees from the lower left through the top, or a full turn when endless.
double SctrlKnobAngleToValue(double dx, double dy, int32_t endless);
// Puts the screen pointer on the knob's mark.
void SctrlKnobPlaceCursor(SctrlControl* knob);
// 1 while the setting "Treat knobs like faders" is off.
int32_t KnobsFollowAngle();
extern int32_t TreatKnobsLikeFaders;

}  // namespace mixer
