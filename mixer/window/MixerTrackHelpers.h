#pragma once
// Routines of the mixer that the strips, the master and surround strips, the panner and the
// playback fill share: a track's mixer block, redraws of a track and its neighbour, pan from
// the panner, the dynamics and distortion dialogs on a mixer dynamics block, showing the
// automation curves, the old fader law the automation follow uses, and the per-buffer hook
// of playback with the automation follow it feeds.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct TrackRtBlock;
struct DynamicsRecord;

namespace mixer {

// The mixer block of track index; none (and the failure reported) past the last track.
TrackRtBlock* GetMixTrackPtr(ProjektInfo* pi, int32_t index);
// flags bit 0: a two-channel track's previous neighbour, else its next.
void RedrawTrackAndNeighbour(ProjektInfo* pi, SampleInfo* track, uint32_t flags);
void SetTrackPanFromPanner(ProjektInfo* pi, SampleInfo* track, int32_t pan, int32_t index);
// The dialogs of a mixer dynamics block: kind and index name the host (2 object, 3 track, 4 and
// 6 master, 5 project). 1 OK, 0 cancelled (the block as it was) or no dialog.
int32_t EditDynamicsSettings(ProjektInfo* pi, DynamicsRecord* block, int32_t kind, int32_t index, void* owner);
int32_t EditDistortionSettings(ProjektInfo* pi, DynamicsRecord* block, int32_t kind, int32_t index, void* owner);
// The dialogs themselves (the effect dialogs' side); none: nothing is shown (cancelled).
struct DynamicsDialogCalls {
    int32_t (*Dynamics)(ProjektInfo* pi, DynamicsRecord* block, int32_t kind, int32_t index, void* owner) = nullptr;
    int32_t (*Distortion)(ProjektInfo* pi, DynamicsRecord* block, int32_t kind, int32_t index, void* owner) = nullptr;
};
extern DynamicsDialogCalls g_DynamicsDialogs;
// The volume and pan curves of a track with automation on (the current project).
void ShowAutomationCurves(int32_t index);

// The fader law of the automation follow: integer positions 0..110, 90 = 0 dB.
int32_t OldFaderPosToLevel(int32_t position);
int32_t OldLevelToFaderPos(int32_t level);

// thread: audio, real-time safe. The play buffer at position is about to go out: the pair is
// queued (a fixed ring; a full ring drops the newest) for the ui thread's next step.
void PlayBufferHook(ProjektInfo* pi, int32_t position);
// thread: ui (the 30 ms timer). Every queued buffer in order: the automation follow.
void MixerAutomationStep();
// Faders and pan knobs of tracks with automation on follow their curves at position, or
// record them while held.
void MixerFollowAutomation(ProjektInfo* pi, int32_t position);
// The position of the previous follow (the start of the next recorded stretch).
int32_t LastAutomationPosition();

}  // namespace mixer
