#pragma once
// The links between track strips: a stereo pair's link (the TRACKLINK button and the track's
// mixer flag 0x1) and the link groups the GROUP and UNGROUP buttons make. Linked controls move
// together through the skinned controls' link groups; the pair's pan moves mirrored.
// thread: ui. Not real-time safe. Missing tracks, strips or controls are skipped.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

namespace mixer {

struct SctrlControl;

// The link slot of a strip element and column; 0 for an element that takes no link.
int32_t TrackLinkSlot(int32_t elementId, int32_t column);

// Track a's linkable controls (and track b's when b >= 0) get link id (group << 6) + slot with
// the relative flag; b's pan knob is inverted too. group -1: track a's number.
void LinkTrackControls(ProjektInfo* pi, int32_t a, int32_t b, int32_t group);
void UnlinkTrackControls(ProjektInfo* pi, int32_t a, int32_t b);

// TRACKLINK_BUTTON from the track's flag 0x1; a changed state links or unlinks the pair, so the
// strips built for a loaded project link again.
void MixerUpdateTrackLinkButton(ProjektInfo* pi, SampleInfo* track);
// TRACKLINK_BUTTON's change: the flag of the track and its partner, the pair linked or not.
void OnTrackLinkButton(SctrlControl* c, ProjektInfo* pi, int32_t track, int32_t column, float value);

// GROUP (on) and UNGROUP (off): with a TRACKINFO_BUTTON in focus, the tracks whose TRACKINFO is
// selected are linked under the focus button's track (or unlinked); otherwise the selected
// controls get a free link group (or lose theirs). The links are kept with the tracks.
void MixerGroupSelectedTracks(ProjektInfo* pi, int32_t on);
// The root's GROUP_BUTTON and UNGROUP_BUTTON.
void MixerBindGroupButtons(SctrlControl* root);

}  // namespace mixer
