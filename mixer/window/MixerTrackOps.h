#pragma once
// What the mixer does to a track that the strips, the track view and the main frame call: the
// volume stored and shown, mute and solo (with the track view's saved bits and undo), and the
// new bus for an aux send. The strips are not built yet: their controls are found through the
// mixer root's control tree when one exists; until then only the records change.
// thread: ui.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

namespace mixer {

// Stores a new volume level (levels near unity snap to it) and refreshes what shows it.
void SetTrackVolume(ProjektInfo* pi, SampleInfo* track, int32_t index, int32_t level);
// The strip's volume fader moved to x: stored, or (automation on) the take of the automation.
void VolumeFaderChanged(ProjektInfo* pi, SampleInfo* track, int32_t index, float x);
// The level only (the track view's own header path draws the rest).
void StoreTrackLevel(ProjektInfo* pi, SampleInfo* track, int32_t level);

// which 2 mute, 4 solo, 0x100 automation (no global toggle, no view or undo step); state 0/1; the linked partner (or null) follows; no track: the global
// toggle of that switch (released into the project's memory, or brought back from it).
// Returns 1 (0 for a bad which).
int32_t SetTrackMuteSolo(ProjektInfo* pi, SampleInfo* track, SampleInfo* partner, int32_t state, int32_t which,
                         int32_t exclusive);
// state < 0 toggles from the saved solo bit; always exclusive.
void SetTrackSolo(ProjektInfo* pi, int32_t index, int32_t state);
// The saved mute and solo bits into the live switches (after a load).
void ApplyTrackMuteSoloFlags(ProjektInfo* pi);
// The strip's controls follow the track (when the project's mixer shows): the volume fader placed
// for the stored level (flags masked with 0x32 to the set-value call), the aux knobs and
// destinations (returns the sends processed), the mute button (returns 1 when muted).
void MixerUpdateVolumeFader(ProjektInfo* pi, SampleInfo* track, uint32_t flags);
int32_t MixerUpdateAuxSends(ProjektInfo* pi, SampleInfo* track);
int32_t MixerUpdateMuteButton(ProjektInfo* pi, SampleInfo* track);
// While set (a strip being built, a new project's mixer set up) a switch pushes no undo copy.
void SetMixerBuildingFlag(int32_t on);

// The root whose controls show this project's tracks (the shown mixer's, or the project's own).
struct SctrlControl;
SctrlControl* MixerControlRoot(ProjektInfo* pi);

// The main frame's mixer messages (kMsgNewAuxBus: a bus for an unassigned send).
void MixerFrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace mixer
