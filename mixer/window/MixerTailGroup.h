#pragma once
// The mixer's tail group: the row-hiding buttons on the root's hide flags.
// Window tier, ui thread.
#include <cstdint>

struct ProjektInfo;

namespace mixer {

// Beside the hidden-row flags of the root (kHide*, mixer/window/SctrlStrips.h): the second aux or
// effect row was hidden on its own.
enum : uint32_t { kHideAux2Own = 0x8, kHideFx2Own = 0x20000 };
enum : int32_t {
    kHideAuxButton = 421, kHideAux2Button = 438, kHideFxButton = 422, kHideFx2Button = 439,
    kHideEqButton = 429, kHideInputButton = 434,
};

uint32_t MixerHideFlags(ProjektInfo* pi);
void SetMixerHideFlags(ProjektInfo* pi, uint32_t flags);
// The buttons' steps (on: a non-zero value).
void MixerHideAux(ProjektInfo* pi, bool on, bool second);
void MixerHideFx(ProjektInfo* pi, bool on, bool second);
void MixerHideEq(ProjektInfo* pi, bool on);
void MixerHideInput(ProjektInfo* pi, bool on);
// Binds the buttons of the project's mixer root.
void MixerBindTailGroup(ProjektInfo* pi);

}  // namespace mixer
