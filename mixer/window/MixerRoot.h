#pragma once
// The mixer of a virtual project: the root of skinned controls it owns from creation to
// deletion, with its sections and one strip per track; detaching and rebuilding the strips
// around track changes, the project shown in the mixer window, the link groups kept with the
// project, the refresh of the buttons, and the accessors the rest of the program reaches tracks
// by. thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct StripState;

namespace mixer {

struct SctrlControl;

// The project's mixer root; none for a project without one.
SctrlControl* MixerRootOf(ProjektInfo* pi);
// The project of a mixer root; none.
ProjektInfo* MixerRootProject(const SctrlControl* root);

// A VIP's root with its sections and strips; 1 when made (or already there).
int32_t MixerCreateRoot(ProjektInfo* pi);
void MixerFreeRoot(ProjektInfo* pi, int32_t clearMixerProject);
void MixerApplyLayout(ProjektInfo* pi);
void MixerDetachStrips(ProjektInfo* pi);
void MixerRebuildStrips(ProjektInfo* pi);
// Every open project's mixer made anew after a skin change.
void MixerReloadSkin();
// Makes a VIP the mixer project; the open window then shows it.
void MixerShowProject(ProjektInfo* pi);
// After a project file was read: strips for its tracks, its stored links and window state.
void MixerProjectLoaded(ProjektInfo* pi);

void MixerUpdateButtonStates(ProjektInfo* pi);

// The master, surround and tail groups follow the surround and output modes.
void MixerUpdateMasterStrip(ProjektInfo* pi);
// Refused while playback runs: then 1 only when the project already is in that state.
int32_t SetSurroundState(ProjektInfo* pi, int32_t on);
void SetMultiCardMode(ProjektInfo* pi, int32_t on);
void SetProjectSurround(ProjektInfo* pi, int32_t on);
void SetMasterOutputMode(ProjektInfo* pi, int32_t multi);
// The master strip hidden (hide 1) or shown again, in a stereo VIP only; hiding it hides the
// surround master too. The groups to its right close up.
void MixerShowMaster(ProjektInfo* pi, int32_t hide);
// Every strip and button from the project's records.
void MixerRefresh(ProjektInfo* pi);

// Link groups of a track's strip (100 entries in the track) and of the master, surround, head and
// tail groups (300 in the project's mixer records).
void MixerSaveTrackControls(ProjektInfo* pi, SampleInfo* track);
void MixerRestoreTrackControls(ProjektInfo* pi, SampleInfo* track);
void MixerSaveMasterControls(ProjektInfo* pi);
void MixerRestoreMasterControls(ProjektInfo* pi);

int32_t IsMasterGroupVisible(ProjektInfo* pi);
int32_t IsSurroundGroupVisible(ProjektInfo* pi);
int32_t IsTrackStripVisible(ProjektInfo* pi, int32_t track);

// Track n of a VIP; none for 0xFFFF, outside the list, a missing project or a wave project.
SampleInfo* GetVipTrack(ProjektInfo* pi, int32_t n);
int32_t TrackIndexOf(ProjektInfo* pi, const SampleInfo* track);
// The other track of the strip pair (none with one track).
SampleInfo* GetStripPartnerTrack(ProjektInfo* pi, SampleInfo* track);
void MarkProjectModified(ProjektInfo* pi, int32_t ignored);

// The strip of track i of a root's strip container (the container's lookup).
SctrlControl* MixerStripAt(SctrlControl* container, int32_t i);

}  // namespace mixer
