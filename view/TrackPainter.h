#pragma once
// The body of one track in one pane: background, then the waveform column by column from
// the sample data or one of its overview levels (whichever keeps a column at no more than
// 128 values), or the objects and notes of virtual-project and MIDI tracks (the object
// painter, the MIDI editor's service). thread: ui; not real-time safe (cursors page sample data in).
#include <cstdint>

#include "platform/ui/Gdi.h"
#include "view/ObjectPainter.h"

struct ProjektInfo;
struct SampleInfo;
struct PaneView;
struct VPointer;
struct PlayListEntry;

// Running extremes of the peak scanners (main thread's drawing only).
extern float PeakScanMin;
extern float PeakScanMax;
// Each reads count values from the cursor (advancing it, turning pages), widening the
// running extremes. The one-channel forms read (count + 1) / 2 pairs and use the first of
// each; the full forms take them when the sample is stereo and oneChannel is set.
void ScanPeaks8(VPointer* vp, int32_t count, int32_t oneChannel);
void ScanPeaks16(VPointer* vp, int32_t count, int32_t oneChannel);
void ScanPeaksFloat(VPointer* vp, int32_t count, int32_t oneChannel);
void ScanPeaks8Channel(VPointer* vp, int32_t count);
void ScanPeaks16Channel(VPointer* vp, int32_t count);
void ScanPeaksFloatChannel(VPointer* vp, int32_t count);

// Paints one track body into dc at the pane view's rectangle; odc: an object's source is
// drawn (null: a plain track). Colours kNoColour: that part
// is not drawn. channel 0 or 1 (the halves of "Separate Stereo"); owner: the track the
// picture belongs to (null: si). Returns 0 when nothing was drawn.
int32_t DrawTrackWaveform(ProjektInfo* pi, SampleInfo* si, PaneView* pv, ui::DC* dc, uint32_t gridFlags,
                          COLORREF waveColour, COLORREF backColour, int32_t drawHandles, int32_t drawLabels,
                          double valueScale, int32_t channel, SampleInfo* owner, ObjectDrawContext* odc);

// Multiplies min and max by the gain the object's track level (or volume envelope) and its
// effective fades give at a source position. ctx may be null (project and track are then
// searched); nothing is scaled when they cannot be found.
void ScaleByObjectGain(PlayListEntry* ple, int64_t sourcePosition, int32_t loopPass, double* minimum,
                       double* maximum, const ObjectDrawContext* ctx, int32_t continued);
// Vertical auto zoom of a virtual-project track: the largest magnitude of the visible parts
// of its objects (-1: none scanned); when found, the pane's top value becomes bottom + 2 x
// max(128, peak).
int32_t AutoScaleTrackHeight(ProjektInfo* pi, SampleInfo* track, PaneView* pv);

// From the pane top down to the row of value 0x8000, in the darkened wave background.
void DarkenUpperValueArea(ProjektInfo* pi, PaneView* pv, ui::DC* dc);

// The zero-line row and the row of a value, as the columns use them.
int32_t ZeroLineRow(const PaneView* pv);
int32_t ValueRow(const PaneView* pv, double value);
