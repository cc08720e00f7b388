#pragma once
// Crossfade presets applied at edit points of a virtual project: where an edit leaves two
// objects touching, the left object's fade-out and the right object's fade-in grow by a
// preset length centred on the point and take the preset's curve. Nothing here acts while the
// project's automatic crossfades (pi_AutoFades) are off.
//
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct CrossfadePreset;

// Preset 0..2 from the settings, else the built-in one. 0 for an index out of range.
int32_t GetCrossfadePresetFor(int32_t index, CrossfadePreset* preset);

// The preset's shape (0 when plain) and curve into the object's fade-in (fade-out) curve.
void ApplyFadeInPreset(PlayListEntry* object, int32_t preset, int32_t plain);
void ApplyFadeOutPreset(PlayListEntry* object, int32_t preset, int32_t plain);

// preset -1: preset 0 applied plain; 3 or more: nothing.
void SetFadeInForCrossfade(ProjektInfo* pi, PlayListEntry* object, int32_t length, int32_t preset);
void SetFadeOutForCrossfade(ProjektInfo* pi, PlayListEntry* object, int32_t length, int32_t preset);

void ApplyAutoCrossfadeAt(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t alternative);
// Every track of the marked range (nothing when ri_StartChannel is negative).
void ApplyAutoCrossfadesInRange(ProjektInfo* pi, int32_t position, int32_t alternative);
