#pragma once
// Crossfades between overlapping objects of a virtual project as the crossfade editor edits
// them: finding the crossfade (edge selection), applying length, shapes and offsets, removing
// it, the popup toggles, and the fade-gain formulas that playback, the track painter and the
// editor's graphic share.
//
// Edge selection lives in bits the files never keep; it marks the crossfade only while the
// editor runs (0x1 the fade-out edge, 0x2 the fade-in edge, 0x4 the object was selected).
//
// thread: ui. Not real-time safe (the gain formulas are, and allocate nothing).
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

enum : uint32_t { kEdgeFadeOut = 0x1, kEdgeFadeIn = 0x2, kEdgeWasSelected = 0x4 };
// ple_Flags bits of a crossfade.
enum : uint32_t {
    kXfActive = 0x100,
    kXfInCosine = 0x2000000,
    kXfOutCosine = 0x4000000,
    kXfAsymmetric = 0x80000000,
};

uint32_t CrossfadeEdges(const PlayListEntry* object);
void SetCrossfadeEdges(PlayListEntry* object, uint32_t edges);

// ---- fade gains (0..1, offsets in frames from the object start) ----
double ExpRatio(double a, double b);
double BendFadeValue(double a, double x, double b);
double ShapeFadeValue(double linear, double target, int32_t shape);
double FadeInGain(const PlayListEntry* object, double offset);
double FadeOutGain(const PlayListEntry* object, double offset);
// The gain at `distance` frames from the silent end of a fade of `length` frames (side 0
// fade-in, 1 fade-out): the track painter's question.
double FadeGainAtDistance(const PlayListEntry* object, int32_t side, double distance, int32_t length);

// ---- the editor's state ----
struct CrossfadeShapes {
    int32_t cs_InShape, cs_OutShape;    // -100..100
    int32_t cs_InCosine, cs_OutCosine;  // sine/cosine family
};

// The edges of the crossfade in the marked range, else the active pane's view; flags 0x1 after
// a "previous" step, 0x2 only the selected objects count (a step to a neighbour). currentTrack picks the reference among agreeing candidates (-1 none). The
// number of selected edges; the references (either may be null) through the out-arguments.
int32_t SelectCrossfadeEdges(ProjektInfo* pi, PlayListEntry** fadeIn, PlayListEntry** fadeOut, int32_t flags,
                             int32_t currentTrack = -1);
// Selects one edge (kEdgeFadeIn or kEdgeFadeOut); false when the object's other edge is selected.
bool SelectObjectEdge(PlayListEntry* object, uint32_t edge);
// Every object with a selected fade-out edge can reach the fade-in object's start (or loops).
bool CrossfadeMaterialAvailable(ProjektInfo* pi, const PlayListEntry* fadeIn);
// Shapes (and factors >= 0) into the selected edges, then the length changed by
// newLength - oldLength; the frames moved. final 0: a step while the editor runs, redrawn by its
// timer; final: the project is redrawn when something moved.
int32_t ApplyCrossfadeEdges(ProjektInfo* pi, const CrossfadeShapes& shapes, int32_t newLength, int32_t oldLength,
                            int32_t final, double fadeInFactor = -1, double fadeOutFactor = -1);
// Moves the selected crossfade by delta frames; the frames moved.
int32_t MoveCrossfade(ProjektInfo* pi, int32_t delta);
// Clears the edge selection and gives back the selection parked in kEdgeWasSelected.
void ResetCrossfadeEdges(ProjektInfo* pi);
// "Crossfade off": the fade-in objects start at start + foundLength / 2 without a fade-in, the
// fade-out objects lose their fade-out and end there too.
void RemoveCrossfade(ProjektInfo* pi, int32_t crossfadeStart, int32_t foundLength);
// The asymmetric switch of the editor for the fade-in object.
void SetCrossfadeAsymmetric(ProjektInfo* pi, PlayListEntry* fadeIn, bool on);
// The offsets in percent (< 0: that side unchanged).
void ApplyCrossfadeOffsets(ProjektInfo* pi, const CrossfadeShapes& shapes, int32_t length, PlayListEntry* fadeIn,
                           PlayListEntry* fadeOut, double inPercent, double outPercent, int32_t final = 1);

// Two guard copies before the editor runs (they bypass the undo switch); the drop reverts to
// the first of them on request and removes both.
int32_t PushCrossfadeUndo(ProjektInfo* pi);
void DropCrossfadeUndo(ProjektInfo* pi, int32_t revert);

// ---- the popup commands: the selected objects starting at the clicked object's start ----
void ResetCrossfadeShape(ProjektInfo* pi, PlayListEntry* object);
void ToggleAsymmetricCrossfade(ProjektInfo* pi, PlayListEntry* object);
void ToggleCrossfadeActive(ProjektInfo* pi, PlayListEntry* object);

// ---- object operations ----
void RestoreFadeInFromAlternative(PlayListEntry* object);
void RestoreEndFromAlternative(PlayListEntry* object);
void AlignPredecessorToCrossfade(PlayListEntry* object);
void MarkAsymmetric(PlayListEntry* object);

PlayListEntry* PreviousObject(PlayListEntry* object);
PlayListEntry* NextObjectOf(PlayListEntry* object);
SampleInfo* TrackOfObject(ProjektInfo* pi, const PlayListEntry* object);
