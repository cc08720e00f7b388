#pragma once
// The mixer's tail group: the row-hiding buttons on the root's hide flags, and the buttons that
// load and save the project's mixer as a mixer setup file.
// Window tier, ui thread.
#include <cstdint>

struct ProjektInfo;

namespace mixer {

// Beside the hidden-row flags of the root (kHide*, mixer/window/SctrlStrips.h): the second aux or
// effect row was hidden on its own.
enum : uint32_t { kHideAux2Own = 0x8, kHideFx2Own = 0x20000 };
enum : int32_t {
    kHideAuxButton = 421, kHideAux2Button = 438, kHideFxButton = 422, kHideFx2Button = 439,
    kHideEqButton = 429, kHideInputButton = 434, kLoadSetupButton = 407, kSaveSetupButton = 408,
};

uint32_t MixerHideFlags(ProjektInfo* pi);
void SetMixerHideFlags(ProjektInfo* pi, uint32_t flags);
// The buttons' steps (on: a non-zero value).
void MixerHideAux(ProjektInfo* pi, bool on, bool second);
void MixerHideFx(ProjektInfo* pi, bool on, bool second);
void MixerHideEq(ProjektInfo* pi, bool on);
void MixerHideInput(ProjektInfo* pi, bool on);
// The file dialog of the mixer setup files (title and filter by string id): path holds the
// proposal (folder and name; a bare name starts in the project's folder) and gets the choice, at
// most kMaxPath bytes; a saved name without extension gets ".MIX". 1 chosen, 0 cancelled.
int32_t AskMixerSetupFileName(ProjektInfo* pi, char* path, int32_t titleId, int32_t filterId, int32_t save);
// Binds the buttons of the project's mixer root.
void MixerBindTailGroup(ProjektInfo* pi);

}  // namespace mixer
