#pragma once
// Peaks (largest magnitude of a range) of tracks, project ranges and VIP objects, measured
// from the overview data for long ranges, and normalising: VIP objects through their volume,
// a wave range destructively.
//
// Peaks are in the track's native scale (float tracks x 2^23, comparable with 24-bit); object
// peaks are fractions of the source track's maximum (0..1). Channel mode: 0 both channels,
// 2 (even) left, 1 (odd) right; it matters only for two-channel tracks.
//
// thread: ui. Not real-time safe. Failures (no cursor) give a peak of 0.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

// Ranges of this many frames or more read the overview between their partial blocks.
constexpr int64_t kPeakOverviewFrames = 32001;
// Object volume: 65535 unity, at most 0x7FFF0000.
constexpr int64_t kMaxObjectVolume = 2147418112;

float TrackPeak(ProjektInfo* pi, SampleInfo* si, int64_t start, int64_t end, int32_t channelMode);
// The largest TrackPeak; end limited to the project; 0 for an empty range.
float ProjectRangePeak(ProjektInfo* pi, int64_t start, int64_t end, int32_t channelMode);
float ObjectPeak(ProjektInfo* vip, PlayListEntry* object, int32_t withVolume, int32_t channelMode);
// The largest positive ObjectPeak of the selected objects of every track, 0 when none.
float SelectedObjectsPeak(ProjektInfo* vip, int32_t withVolume, int32_t channelMode);
// Volumes so that the peak becomes target (1.0 full scale): of the given object, or of every
// selected one (together, or each on its own when separately); one VIP undo step. 0.
int32_t NormalizeObjects(ProjektInfo* vip, PlayListEntry* object, int32_t channelMode, double target,
                         int32_t separately);

// Destructive normalising of [start, end) frames of a wave project: gain = target x the first
// track's maximum / the peak, one wave undo step (type 1). 0 when the range holds zeros only
// (message 265) or the user aborted the undo copy; 1 done.
int32_t NormalizeWaveRange(ProjektInfo* pi, int64_t start, int64_t end, double target, int32_t channelMode);
// The full-scale value normalising aims at: the first track's maximum (float tracks 2^23).
double FullScaleOf(ProjektInfo* pi);
// Message 265.
void ShowZeroValuesOnly();
