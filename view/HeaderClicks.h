#pragma once
// Presses on the controls of a virtual project's track headers, project buttons and pane
// buttons, and the track states they switch (arming, mute, solo, locks, curves, busses).
// Until the mixer exists, mute and solo set the track bits and the mixer blocks the mix reads.
// A button whose subsystem is not there (its service entry empty) takes the press and does
// nothing. thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;
struct SampleInfo;

// 1 when a header or project control took the press (the mouse editing asks it first).
// keyFlags: MK_SHIFT 4, MK_CONTROL 8.
int32_t ClickHeaderControls(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keyFlags);
// 1 when a header control took the double click.
int32_t DoubleClickHeaderControls(ProjektInfo* pi, int32_t x, int32_t y);
// flags: bit 0 a left press (else a right press: the snapshot popup), bit 2 store even when the
// slot is stored (Shift). 1 when a button took it; the lock-markers button never does.
int32_t ClickProjectButtons(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);
// The zoom buttons of the panes; keyFlags MK_SHIFT reaches the horizontal zoom.
int32_t ClickPaneButtons(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keyFlags = 0);
// The popup and slot a right press on a store button opened (kind 19 state, 20 zoom; -1 none).
void GetSnapshotPopupSlot(int32_t* kind, int32_t* slot);

// Right-button hit tests for the view's popups: the pane-0 track under the point, or -1.
// kind: 1 mute, 2 solo, 4 output device.
int32_t FindMuteSoloOutputButtonAt(ProjektInfo* pi, int32_t x, int32_t y, int32_t* pane, int32_t* kind);
// The record, input device or monitoring button.
int32_t FindRecordButtonAt(ProjektInfo* pi, int32_t x, int32_t y);
// A right press on the track-type button (the track popup) or the effects button (the effect
// insert menu); 1 when one was hit.
int32_t RightClickTrackTypeOrEffects(ProjektInfo* pi, int32_t x, int32_t y);
// A right press on the properties button: the track popup; 1 when hit.
int32_t RightClickTrackProperties(ProjektInfo* pi, int32_t x, int32_t y);
// A right release over a plug-in slot: its effect insert menu; 1 when over one.
int32_t RightReleasePluginControls(ProjektInfo* pi, int32_t x, int32_t y);
// The pan-curve button or the pan fader.
int32_t FindPanControlAt(ProjektInfo* pi, int32_t x, int32_t y);
// The time display under the point: 1 with its row (pane) and index.
int32_t FindTimeEditAt(ProjektInfo* pi, int32_t x, int32_t y, int32_t* row, int32_t* index);
// The plug-in slot of the track under the point (-1 none); flags bit 0: on its menu part.
int32_t FindPluginSlotAt(ProjektInfo* pi, int32_t track, int32_t x, int32_t y, RECT* rect, uint32_t* flags);

// Track states. Indexes beyond the tracks change nothing.
// mode 1 arm, 0 disarm, -1 toggle; nothing while recording runs. 1 when the track became armed.
int32_t SetTrackRecordArm(ProjektInfo* pi, int32_t track, int32_t mode);
// all: every other track first takes the state this one is about to get.
void ToggleTrackRecordArm(ProjektInfo* pi, int32_t track, int32_t all);
// Switch a track between audio and MIDI (the MIDI switch, si_MidiSettings[0]); the track comes
// out armed for the new kind. Nothing when it is that kind already.
void MakeMidiTrack(ProjektInfo* pi, int32_t track);
void MakeAudioTrack(ProjektInfo* pi, int32_t track);
void ToggleTrackMuteInMixer(ProjektInfo* pi, int32_t track);
// value -1 toggles; exclusive: every other track loses its solo.
void SetTrackSolo(ProjektInfo* pi, int32_t track, int32_t exclusive, int32_t value);
void SetTrackSoloRemote(ProjektInfo* pi, int32_t track, int32_t value);
// The new state is the opposite of the track's lock. mode 0 this track, 1 every track, -1 every
// other track the opposite of the first other track.
void SetTrackLock(ProjektInfo* pi, int32_t track, int32_t mode);
// mode 1 on, 0 off, -1 toggle.
void SetVolumeCurveActive(ProjektInfo* pi, int32_t track, int32_t mode);
void TogglePanCurveActive(ProjektInfo* pi, int32_t track);
// The muted-by-solo marks, the buttons and the mixer blocks from the mute and solo bits
// (fromMixer: the bits first taken from the mixer blocks).
void ApplyMuteSoloStates(ProjektInfo* pi, int32_t fromMixer);
void UpdateGlobalMuteSoloButtons(ProjektInfo* pi);
// The track's level from the header, a linked pair track following in proportion.
void SetHeaderTrackLevel(ProjektInfo* pi, int32_t track, int32_t level);

int32_t AreBussesHidden(const ProjektInfo* pi);
// A bus track folded away with the busses: not shown, not stepped to.
int32_t IsTrackHiddenInView(const ProjektInfo* pi, const SampleInfo* si);
int32_t LastNonBusTrack(ProjektInfo* pi);
void SetBussesHidden(ProjektInfo* pi, int32_t hidden);
// The lock-markers button: marker drags leave the markers where they are.
bool AreMarkersLocked(const ProjektInfo* pi);
