#pragma once
// Overview data: the peak values waveforms are drawn from. A track's level 1 (its
// si_SubSample) holds one value per 128 samples (stereo: a left and a right value per 128
// frames), level 2 (level 1's si_SubSample) one per 128 values of level 1. A value has the
// track's sample type and is the peak magnitude of its run; 8-bit and 16-bit peaks are at
// most si_MaxValue (-128 and -32768 give 127 and 32767). Level 1 of a file-backed track is
// its overview file: the values without a header, 8-bit ones stored unsigned like all
// sample files.
//
// thread: ui (with progress and Escape, through the cursors) or the graphic-data thread.
// Not real-time safe: cursors page file data in and out. Every build loop ends at its next
// run when ContinueDisplay is 0 or StopGraphicData is set.
//
// Results: 1 when the range is built (or there is nothing to build), 0 when the build was
// stopped or a cursor could not be made (reported); what was written stays. Ranges are
// widened to whole runs so that no value is made from part of its run, and values beyond
// the end of the level below are never written.
#include <cstdint>

#include "core/PeakScan.h"

struct SampleInfo;
struct ProjektInfo;
struct VPointer;
struct ProgressRecord;

// The overview of `si` into its si_SubSample over [start, start + count) values (stereo:
// both channels counted). Nothing for a sample under 128 values. With `progress` and
// 2,000,000 values or more: the progress record `owner` follows the build, or without one
// the main frame's bar. A complete build clears si_State 0x20.
int32_t BuildPeaks(SampleInfo* si, int64_t start, int64_t count, int32_t progress, ProgressRecord* owner);

// The format builders BuildPeaks picks by si_SampleBytes; a mono builder given a stereo
// sample hands it to the stereo one.
int32_t BuildPeaks8(SampleInfo* si, int64_t start, int64_t count, int32_t progress, ProgressRecord* owner);
int32_t BuildPeaksStereo8(SampleInfo* si, int64_t start, int64_t count, int32_t progress, ProgressRecord* owner);
int32_t BuildPeaks16(SampleInfo* si, int64_t start, int64_t count, int32_t progress, ProgressRecord* owner);
int32_t BuildPeaksStereo16(SampleInfo* si, int64_t start, int64_t count, int32_t progress, ProgressRecord* owner);
int32_t BuildPeaksFloat(SampleInfo* si, int64_t start, int64_t count, int32_t progress, ProgressRecord* owner);
int32_t BuildPeaksStereoFloat(SampleInfo* si, int64_t start, int64_t count, int32_t progress,
                              ProgressRecord* owner);

// 1 when `level` holds, at `probes` whole runs spread from the first to the last, the values
// a build of `si` gives: an overview file of the right length can still be from other samples.
int32_t OverviewMatchesSample(SampleInfo* si, SampleInfo* level, int32_t probes);

// The peak of the next count 16-bit values of a 16-bit cursor, which moves past them:
// max(maximum, |minimum|) with both starting at 0 and -32768 taken as -32767.
int32_t PeakOf16BitRun(VPointer* vp, int32_t count);

// Both levels of every track over [start, start + count) frames, cancellable with Escape
// (ContinueDisplay). Cancelled or incomplete: 0 and the project keeps pi_State 0x20000000
// and pi_Flags 0x20; else both are cleared. The cancel words are reset either way.
int32_t BuildProjektPeaks(ProjektInfo* pi, int64_t start, int64_t count);

// Level 2 of a track from its level 1 for the track range [start, start + count) values
// (count 0: all of level 1). 0 also for a track without level 1.
int32_t BuildSubPeaks(SampleInfo* si, int64_t start, int64_t count, int32_t progress);
// BuildSubPeaks for every track, start and count in frames; clears pi_State 0x20000000
// unless the build was stopped (then 0).
int32_t BuildProjektSubPeaks(ProjektInfo* pi, int64_t start, int64_t count, int32_t progress);
