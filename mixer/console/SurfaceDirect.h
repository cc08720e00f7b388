#pragma once
// The direct surface controls (surface mode 15, and every code 215 a partner sends): a control
// number and a value (pressed: value >= 1) onto the mixer project's strips, a bank of eight
// from the mixer's first visible strip, the pots' knob row, markers, scrubbing and the
// transport; and the value and LED feedback of that mode, each number sent only when its value
// changed (a fader's number also after the surface's fader moved).
// thread: ui; not real-time safe. Without a mixer root a control does nothing.
#include <cstdint>

namespace mixer {

struct SctrlControl;

struct SurfaceDirectState {
    bool touched[8] = {};
    int32_t raw[8] = {};         // the last raw fader values
    int32_t potElement = 201;    // PAN_KNOB, AUX_KNOB (202) or EQ_KNOB (203)
    int32_t potColumn = 0;
    bool rangeMode = false;      // 94 held
    bool markerMode = false;     // 95 held
    bool touchWrite = false;     // 98 held
    bool scrub = false;          // 97 held
    double savedSpeed = 1.0;
    int32_t rangeFrom = -1;      // the cursor range mode keeps
    int32_t sent[256];           // the last value sent per feedback number, -1 none
    SurfaceDirectState() { for (int32_t& s : sent) s = -1; }
};
extern SurfaceDirectState SurfaceDirect;
void ResetSurfaceDirect();

void DispatchSurfaceControl(SctrlControl* root, int32_t control, int32_t value);
// The relative pot step: 1..63 adds value / 31, 64..127 and 0 subtract (128 - value) / 31;
// 0.49..0.51 snaps to 0.5; kept within 0..1.
double SurfaceDirectPotStep(double position, int32_t value);

// Mode 15's feedback of a mixer control (the surface host's ButtonFeedback15/ValueFeedback15):
// mute, solo and auto LEDs of strips 1-8 (34/50/42 + strip), faders (16 + strip unless touched,
// 25 the master), the pots' rings (66 + strip, 16 at the centre) and the master EQ rings.
void SurfaceDirectButtonFeedback(int32_t elementId, int32_t track, int32_t column, int32_t on);
void SurfaceDirectValueFeedback(int32_t elementId, int32_t track, int32_t column, double position);

}  // namespace mixer
