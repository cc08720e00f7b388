#pragma once
// The twenty envelopes of every VIP track: breakpoint curves over the project timeline for
// volume (0), pan (1), seventeen parameters (2..18) and surround depth (19). Points lie in
// ascending position, at most two share one (a vertical step); before the first point an
// envelope has the first point's value, after the last the last point's, with no points its
// empty value.
//
// thread: ui for every change. GetEnvelopeValue and its variants may be called from any
// thread (playback, mixer, plug-ins): the point walk runs under ListAccess and allocates
// nothing. Operations taking a project do nothing (0) for a wave project.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct RubberBand;
struct RubberListEntry;
struct ObjectCurve;
struct PaneView;

constexpr int32_t kEnvelopeCount = 20;
constexpr int32_t kEnvelopeNoEmptyValue = -65536;
// Track flags that switch envelopes 0, 1 and 19 on; 0x8000 links a stereo pair.
enum : uint32_t {
    kTfVolumeEnvelope = 0x4000,
    kTfPanEnvelope = 0x40000,
    kTfSurroundEnvelope = 0x40000000,
    kTfStereoLinked = 0x8000,
};
// rle_Flags.
enum : uint32_t { kRleSelected = 0x1, kRleMarkerDrawn = 0x2, kRleFollowsLinkedEdit = 0x400000 };

// One breakpoint of the interpolation (position, value).
struct EnvelopeBreak {
    int32_t eb_Position;
    int32_t eb_Value;
};

// Program-wide envelope colours (0x00BBGGRR) of volume and pan.
extern uint32_t VolumeEnvelopeColour;
extern uint32_t PanEnvelopeColour;

RubberBand* GetTrackEnvelope(SampleInfo* si, int32_t index);
int32_t IsEnvelopeVisible(const SampleInfo* si, uint32_t trackFlags, int32_t index);
int32_t IsEnvelopeActive(const SampleInfo* si, uint32_t trackFlags, int32_t index);
uint32_t GetEnvelopeColour(const SampleInfo* si, int32_t index);
int32_t DefaultEnvelopeValue(const SampleInfo* si, int32_t index);
int32_t FirstEnvelopeValue(SampleInfo* si, int32_t index);
int32_t LastEnvelopeValue(SampleInfo* si, int32_t index);

// thread: any, real-time safe. The value at `position`; prev/next (may be null) get the
// surrounding breakpoints.
int32_t InterpolateEnvelope(RubberBand* band, int32_t position, int32_t projectLength, int32_t firstValue,
                            int32_t lastValue, EnvelopeBreak* prev, EnvelopeBreak* next);
// thread: any, real-time safe. Every index but 0 clamped to -32768..32767; 0 for a null VIP
// or track (the Ex form then writes -1 as the previous position).
int32_t GetEnvelopeValue(ProjektInfo* vip, SampleInfo* si, int32_t position, int32_t index);
int32_t GetEnvelopeValueEx(ProjektInfo* vip, SampleInfo* si, int32_t position, int32_t index, EnvelopeBreak* prev,
                           EnvelopeBreak* next);
int32_t GetVolumeEnvelopeValue(ProjektInfo* vip, SampleInfo* si, int32_t position);
int32_t GetPanEnvelopeValue(ProjektInfo* vip, SampleInfo* si, int32_t position);

// The new point in order with its normalised value; null for an index above 19, an envelope
// that is not active (unless forced) or when no record could be taken.
RubberListEntry* AddEnvelopePoint(SampleInfo* si, int32_t position, int32_t value, uint32_t flags, int32_t index,
                                  int32_t force);
RubberListEntry* AddEnvelopePointUnsorted(SampleInfo* si, int32_t position, int32_t value, uint32_t flags,
                                          int32_t index, int32_t force);
// A third point at a position that holds two already overwrites the second of them.
RubberListEntry* InsertEnvelopePointSorted(RubberBand* band, int32_t position, int32_t value, uint32_t flags,
                                           double norm);
// The same for one of the four curves of an object.
RubberListEntry* InsertCurvePointSorted(ObjectCurve* curve, int32_t position, int32_t value, uint32_t flags,
                                        double norm);
RubberListEntry* AppendEnvelopePoint(RubberBand* band, int32_t position, int32_t value, uint32_t flags);
void RemoveEnvelopePoint(RubberBand* band, RubberListEntry* point);
// With `pair` on a stereo-linked track, the partner's equal points go too.
void DeleteEnvelopePoint(SampleInfo* si, RubberListEntry* point, int32_t index, int32_t pair);
// Every point from x (included) towards y (excluded), when the envelope is active.
void DeleteEnvelopePoints(ProjektInfo* vip, SampleInfo* si, int32_t x, int32_t y, int32_t index);
int32_t DeleteSelectedEnvelopePoints(ProjektInfo* vip, int32_t index);
// [start, end) of all twenty envelopes; `close` moves later points left by end - start.
void CutEnvelopePoints(SampleInfo* si, int32_t start, int32_t end, int32_t close);
// kind 1 removal of [a, b], 2 insertion of b - a at a; ShiftAll also 3, keep only [a, b].
void ShiftEnvelopePoints(SampleInfo* si, int32_t a, int32_t b, int32_t kind);
void ShiftAllEnvelopePoints(ProjektInfo* vip, int32_t a, int32_t b, int32_t kind);
void HalveEnvelopePositions(ProjektInfo* vip);
// Values follow a new track level (volume) or pan.
void RescaleEnvelope(SampleInfo* si, int32_t oldLevel, int32_t newLevel, int32_t index);
void RescalePanEnvelope(SampleInfo* si, int32_t oldPan, int32_t newPan, int32_t index);
// Flags, name and all points appended. 1, or 0 when a point could not be taken.
int32_t CopyEnvelope(RubberBand* target, RubberBand* source);
void CopyEnvelopeRange(ProjektInfo* from, ProjektInfo* to, int32_t start, int32_t end, int32_t firstSource,
                       int32_t firstTarget, int32_t tracks, int32_t append, int32_t targetPosition);
void CopyAllEnvelopes(ProjektInfo* from, ProjektInfo* to, int32_t offset);
// Points of a list (RubberListEntry nodes) at offset + their position.
void PasteEnvelopePoints(SampleInfo* si, int32_t offset, RubberBand* points, int32_t index);
// Of three equal values in a row ending at `point`, the middle one goes.
void RemoveRedundantPoint(SampleInfo* si, RubberListEntry* point, int32_t index);
void SelectEnvelopePointsInRange(SampleInfo* si, int32_t a, int32_t b);
void DeselectAllEnvelopePoints(ProjektInfo* vip);

// The mixer's automation write at the play position c (previous b): e is the play unit's
// buffer length, speed the playback speed and [loopStart, loopEnd] the playback loop.
void WriteEnvelopeAutomation(ProjektInfo* vip, SampleInfo* si, int32_t value, int32_t previous, int32_t position,
                             int32_t index, int32_t bufferLength, double speed, int32_t loopStart, int32_t loopEnd);

// --- in a pane of the track view (pane 0..2 of the track's si_Panes) ---
// Marker size per view kind (pi_DrawMode 0..7); the track view sets them.
extern int32_t EnvelopeMarkerWidth[8];
extern int32_t EnvelopeMarkerHeight[8];
// Value scale: envelopes 1 and 19 over the pane height from 32767 to -32768, the others in
// the pane's own value range.
int32_t EnvelopeValueToPixel(const PaneView* pane, int32_t value, int32_t index);
int32_t PixelToEnvelopeValue(const PaneView* pane, int32_t y, int32_t index);
// The point under the mouse in any visible envelope (its index to *index), or null.
RubberListEntry* FindEnvelopePointAt(ProjektInfo* vip, SampleInfo* si, int32_t pane, int32_t x, int32_t y,
                                     int32_t* index);
// Selects the point under the mouse by the click rules of the key flags (0x8000 press that
// starts a drag, 0x4000 release without drag, 4 Shift) and returns it.
RubberListEntry* SelectEnvelopePointAt(ProjektInfo* vip, SampleInfo* si, int32_t pane, int32_t x, int32_t y,
                                       uint32_t keyFlags);
// Removes the point within 4 pixels of the click or adds one at the click (partner too).
void ToggleEnvelopePointAt(ProjektInfo* vip, SampleInfo* si, int32_t pane, int32_t x, int32_t y, int32_t index);
// 1 when (x, y) lies within 4 pixels of the segment; unless testOnly a point is added there.
int32_t HitEnvelopeSegment(ProjektInfo* vip, SampleInfo* si, int32_t pane, EnvelopeBreak a, EnvelopeBreak b,
                           int32_t x, int32_t y, int32_t index, int32_t testOnly);
int32_t ClickEnvelopeLine(ProjektInfo* vip, SampleInfo* si, int32_t pane, int32_t x, int32_t y, int32_t testOnly);
// The visible envelope whose value at x lies nearest to y, or -1.
int32_t FindNearestEnvelope(ProjektInfo* vip, SampleInfo* si, int32_t pane, int32_t x, int32_t y);
// Moves the selected (and linked) points by -positionDelta and -valueDelta. With a grabbed
// point the delta stops at the unselected neighbours; without one the unselected points
// swept over go. The delta applied.
int32_t MoveSelectedEnvelopePoints(ProjektInfo* vip, int32_t positionDelta, int32_t valueDelta,
                                   RubberListEntry* grabbed, int32_t redraw, int32_t keepLeft);

// The last clicked envelope, its position and track; -1 when none.
struct EnvelopeClickState {
    int32_t ec_Envelope;
    int32_t ec_Position;
    int32_t ec_Track;
    int32_t ec_Dragged;
};
extern EnvelopeClickState EnvelopeClick;

