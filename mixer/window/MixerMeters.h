#pragma once
// The mixer's level meters: two per track, the two master and six surround master channels of
// master section 0; their segment table, feeding from the engine's meter path, falling back,
// drawing through the peak-meter controls (zoom above 0.99) or directly as segments or pixels,
// resetting, and the remembered master peaks that Norm reads.
// thread: ui (the engine's meter path of the 30 ms timer). Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct TrackMeter;
namespace ui { class DC; }

namespace mixer {

struct SctrlControl;

enum : int32_t { kElTrackPeakMeterType = 225, kElSurroundPeakMeter = 354, kElPeakReset = 410 };

// The mixer's meter of a track channel (0, 1) and of master channel 0..5 (surround order FL, C,
// FR, RL, RR, LFE); none for a bad channel or a missing track or section.
TrackMeter* GetTrackMeter(ProjektInfo* pi, SampleInfo* track, int32_t channel);
TrackMeter* GetMasterMeter(ProjektInfo* pi, int32_t channel, int32_t master);

// The segment table: 40 segments, or 20 when the control's root is zoomed below 0.99; x -1
// keeps the stored geometry. Segments past the count are cleared.
void BuildMeterSegments(TrackMeter* meter, int32_t x, int32_t top, int32_t width, int32_t height, uint32_t flags,
                        SctrlControl* control);
// unit: a track index, or a master output unit -1, -2, -3.
void MixerFeedMeters(ProjektInfo* pi, int32_t unit, int32_t levelA, int32_t levelB);
// Falls back every meter of the strip range (and the master's unless skipped) and draws them
// (unless skipped); dc none: the meters' window.
void MixerDrawMeters(ProjektInfo* pi, ui::DC* dc, int32_t enabled, int32_t first, int32_t end, int32_t skipMaster,
                     int32_t skipDrawing);
void MixerResetMeters(ProjektInfo* pi, int32_t full);
void ResetMeterState(TrackMeter* meter, int32_t full);
void ResetPeakControl(SctrlControl* control, int32_t redraw, int32_t full);
void ResetPeakMemory(ProjektInfo* pi);
// The meter press of the track, master and surround meters, PEAKRESET and CLIP_BUTTON.
void MixerBindMeterControls(ProjektInfo* pi, SctrlControl* group);
// The meter path's step (the 30 ms timer): the automation follows the buffers played since the
// last step, then the meters of the project (none: the mixer's) fall back and are drawn.
void MixerMeterStep(ProjektInfo* pi);
// The meters of a project go with its mixer.
void MixerFreeMeters(ProjektInfo* pi);

}  // namespace mixer
