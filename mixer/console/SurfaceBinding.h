#pragma once
// The mixer's side of a control surface: the per-key state, the bank of eight strips, value
// and button feedback to the surface, the surface fader with its pick-up and automation-touch
// rules, encoder steps, strip-button toggles, reset-to-default, and the complete command
// handlers of surface modes 12 and 14. The host (svc::surfacehost) owns the surface settings;
// without a surface every operation does nothing.
// thread: ui for everything; not real-time safe.
#include <cstdint>

struct ProjektInfo;

namespace mixer {

struct SctrlControl;

struct SurfaceKeySlot {
    int32_t held;      // 127 while held (or a toggle key is on), else 0
    int32_t lastSent;  // the last value sent for the code, -1 none
    double pressedAt;  // ms
};
struct SurfaceKeyState {
    SurfaceKeySlot slots[256];
    double startTime;
};
extern SurfaceKeyState SurfaceKeys;
// Every slot {0, -1, 0}; the start time is now.
void ResetSurfaceKeys();

// Test seam: the surface clock in ms (the platform tick count while empty).
struct SurfaceClockSeam {
    uint32_t (*Now)() = nullptr;
};
extern SurfaceClockSeam g_SurfaceClock;

// Slider state bits of the surface.
enum : uint32_t { kSurfaceHeld = 0x10, kSurfacePickedUp = 0x20, kSurfaceWriting = 0x40 };

bool SurfaceHasFeedback();
bool SurfaceOnTracksPage();
// track - first visible track + 1; 0 left of the bank.
int32_t SurfaceStripOfControl(SctrlControl* c);
int32_t SurfaceBankFirstTrack(ProjektInfo* pi);
int32_t SurfaceMeterCode(ProjektInfo* pi, int32_t track);
double SurfaceUserValue(SctrlControl* c);

// Feedback: called by the control layer on every value and button change it does not mute.
void SctrlValueToSurface(SctrlControl* c, double position);
void SctrlButtonToSurface(SctrlControl* c, int32_t on);

void SurfaceResetToDefault(SctrlControl* c);
void SurfaceFaderMove(SctrlControl* c, int32_t raw, int32_t code);
void SurfaceFaderMoveMode12(SctrlControl* c, int32_t raw, int32_t code);
// Relative encoder values: bit 0x40 turns down, the low bits are the magnitude.
void SurfaceEncoderStep(SctrlControl* c, int32_t value);
void SurfaceEncoderStepFine(SctrlControl* c, int32_t value);
void SurfacePanEncoderStep(SctrlControl* c, int32_t value);
void SurfacePanEncoderStepFine(SctrlControl* c, int32_t value);

int32_t SurfaceBankMode();
int32_t SurfaceBankModeMode14();
void SurfaceChannelButton(SctrlControl* root, int32_t code, int32_t value);
void SurfaceChannelButtonMode14(SctrlControl* root, int32_t code, int32_t value);

void SurfaceSoloToggle(SctrlControl* root, int32_t code, int32_t value);
void SurfaceMuteToggleRange(SctrlControl* root, int32_t code, int32_t value);
void SurfaceSoloToggleRange(SctrlControl* root, int32_t code, int32_t value);
void SurfaceRecordArmToggle(SctrlControl* root, int32_t code, int32_t value);
void SurfaceAutoToggle(SctrlControl* root, int32_t code, int32_t value);
void SurfaceLinkToggle(SctrlControl* root, int32_t code, int32_t value);
void SurfaceSendAutoState(SctrlControl* root, int32_t track);
void SurfaceReleaseHeldFaders(SctrlControl* root);

void SurfaceCommandMode14(SctrlControl* root, int32_t code, int32_t value);
void SurfaceCommandMode12(SctrlControl* root, int32_t code, int32_t value);

}  // namespace mixer
