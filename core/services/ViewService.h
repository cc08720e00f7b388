#pragma once
// Service: View. The track view of the window tier: cursor, range and ruler drawing, redraws, pane
// views, meters and the view's input state.
// Provider: track view
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct PlayUnit;
struct ScrubInput;
struct MarkedRange;

struct ViewService {
    // The project's window wants a full redraw. none: nothing.
    void (*RedrawProject)(ProjektInfo* pi) = nullptr;
    // One track wants a redraw. none: nothing.
    void (*RedrawTrack)(ProjektInfo* vip, SampleInfo* track) = nullptr;
    // The visible track count of the focused pane; -1 unknown. none: -1, every track.
    int32_t (*VisibleTrackEnd)(ProjektInfo* vip) = nullptr;
    // The object draw mode. none: pi_DrawMode takes the value.
    void (*SetDrawMode)(ProjektInfo* pi, int32_t mode) = nullptr;
    // One display and the view state of a new project. none: nothing.
    void (*InitProjectView)(ProjektInfo* pi) = nullptr;
    // Resets the project's view. none: nothing.
    void (*ResetView)(ProjektInfo* pi) = nullptr;
    // The vertical-scale values of one pane view of a track, shifted by `shift` bits, left when
    // `grow`. none: nothing.
    void (*ScalePaneView)(SampleInfo* si, int32_t pane, int32_t shift, int32_t grow) = nullptr;
    // The VIP's edit track, 0-based. none: 0.
    int32_t (*GetEditTrack)(ProjektInfo* vip) = nullptr;
    // Window to the top, pane centred on an inserted object. none: nothing.
    void (*ShowInsertedObject)(ProjektInfo* vip, int32_t position) = nullptr;
    // CD markers renumbered, view ranges clamped, window redrawn, brought to the top. none:
    // nothing.
    void (*ShowLoadedVip)(ProjektInfo* vip) = nullptr;
    // Mute and solo applied, mixer refreshed, view reset and redrawn. none: nothing.
    void (*FinishEdlView)(ProjektInfo* vip) = nullptr;
    // After a mixer setup load: view ranges clamped and window redrawn. none: nothing.
    void (*AfterMixerSetupLoad)(ProjektInfo* pi) = nullptr;
    // Switches on one of the project window's two control records. none: nothing.
    void (*EnableWindowControl)(ProjektInfo* pi, int32_t which) = nullptr;
    // Keeps the object's stretch at drag start in its extension. none: not kept.
    void (*StoreDragStretch)(PlayListEntry* ple, float stretch) = nullptr;
    // 1 and the kept stretch, or 0 when the object has no extension. none: 0.
    int32_t (*GetDragStretch)(PlayListEntry* ple, float* stretch) = nullptr;
    // The effective mouse mode. none: 0.
    uint32_t (*EffectiveMouseMode)() = nullptr;
    // Samples covered by `pixels` in the track pane of the object, or -1 without pane. none: -1.
    int32_t (*PixelsToSamplesForObject)(ProjektInfo* vip, PlayListEntry* ple, int32_t pixels) = nullptr;
    // The VIP view that shows a wave project. none: null.
    ProjektInfo* (*FindVIPOfWaveProjekt)(ProjektInfo* wave) = nullptr;
    // The VIP that shows a wave project takes over the project's markers, ranges, texts and marked
    // range. none: nothing.
    void (*UpdateVipFromWaveProjekt)(ProjektInfo* vip, ProjektInfo* wave) = nullptr;
    // The marked range was replaced. none: nothing drawn.
    void (*RangeChanged)(ProjektInfo* pi, int32_t displayFlag) = nullptr;
    // The object last shown in a source. none: nothing.
    void (*SetShownObject)(ProjektInfo* pi, PlayListEntry* ple) = nullptr;
    // The current object of a VIP. none: nothing.
    void (*SetCurrentObject)(ProjektInfo* pi, PlayListEntry* ple) = nullptr;
    // The object shown in the object (0) or MIDI (1) editor. none: none, 0.
    int32_t (*GetEditorObjectId)(int32_t editor) = nullptr;
    // Points the object (0) or MIDI (1) editor at an object again. none: nothing.
    void (*SetEditorObject)(int32_t editor, PlayListEntry* ple) = nullptr;
    // First and last track of the current drag; left as they are without one. none: every track.
    void (*GetDraggedTracks)(ProjektInfo* vip, int32_t* first, int32_t* last) = nullptr;
    // Draws one track in a pane with the VIP's waveform colour. none: nothing.
    void (*DrawTrack)(ProjektInfo* vip, SampleInfo* track, int32_t pane, int32_t firstVisible) = nullptr;
    // The track-header button of an envelope follows the track. none: nothing.
    // (not DrawTrackButton: the header's draws one header element it is given)
    void (*DrawTrackButton)(ProjektInfo* vip, SampleInfo* track, int32_t index) = nullptr;
    // The track's envelopes changed and want a redraw. none: nothing.
    void (*RedrawTrackEnvelopes)(ProjektInfo* vip, SampleInfo* si) = nullptr;
    // The selection markers follow the selection. none: nothing.
    void (*UpdatePointSelectionDisplay)(ProjektInfo* vip) = nullptr;
    // Colour of a parameter envelope 2..18 without its own. none: grey.
    uint32_t (*GetParameterEnvelopeColour)(int32_t index) = nullptr;
    // A track's points changed: its change mark. none: nothing.
    void (*MarkTrackChanged)(ProjektInfo* vip, SampleInfo* si) = nullptr;
    // XOR-erases (0) or draws (1) the segments around the moving points. none: nothing.
    void (*DrawMovingSegments)(ProjektInfo* vip, SampleInfo* si, int32_t index, int32_t draw) = nullptr;
    // Draws the play cursor of a main unit at pu_PlayPos and updates the position displays. none:
    // nothing.
    void (*DrawPlayCursor)(PlayUnit* unit, int32_t position, int32_t oldPosition) = nullptr;
    // Scrubbing is on for the project's view. thread: any. none: false.
    int32_t (*IsScrubbing)(ProjektInfo* pi) = nullptr;
    // The view's facts for the scrub speed law of the main unit: mouse, pixels of the play and fill
    // positions, desktop width, zoom. thread: audio. none: 0, no law runs.
    int32_t (*GetScrubInput)(PlayUnit* unit, ScrubInput* in) = nullptr;
    // Moves an empty marked range (the edit cursor) to pos; kind 9 toward the start, 7 toward the
    // end. none: the range bounds are set directly.
    void (*MoveRange)(ProjektInfo* pi, int32_t pos, int32_t kind) = nullptr;
    // The marked range goes into the range history. none: nothing.
    void (*PushRangeHistory)(ProjektInfo* pi) = nullptr;
    // The old range is erased and the new one drawn. none: nothing.
    void (*DrawMarkedRange)(ProjektInfo* pi, const MarkedRange* oldRange, const MarkedRange* newRange) = nullptr;
    // The range displays follow the marked range. none: nothing.
    void (*UpdateRangeDisplays)(ProjektInfo* pi, int32_t all, int32_t flags) = nullptr;
    // The time rulers are drawn again. none: nothing.
    void (*DrawTimeRulers)(ProjektInfo* pi) = nullptr;
    // The position listeners hear of a new play cursor. none: nothing.
    void (*NotifyPositionChange)(ProjektInfo* pi, int32_t position, int32_t restart) = nullptr;
    // The left button is down in the view. none: 0, the left button is up.
    int32_t (*LeftButtonInView)(ProjektInfo* pi) = nullptr;
    // Tick of the user's last scroll of the view by wheel or scroll bar, 0 never. none: 0, never
    // scrolled by hand.
    uint32_t (*LastUserScrollTick)(ProjektInfo* pi) = nullptr;
    // Level meters from the meter list, on the main thread's timer. none: nothing.
    void (*UpdateTrackMeters)(ProjektInfo* pi, int32_t code, int32_t peakLeft, int32_t peakRight, double energyLeft,
                              double energyRight, int32_t frames) = nullptr;
    // Draws the level meters. none: nothing.
    void (*DrawLevelMeters)(ProjektInfo* pi, int32_t flags) = nullptr;
    // Follower: the rulers' position marks. none: nothing.
    void (*RedrawPositionMarks)(ProjektInfo* pi) = nullptr;
    // Follower: the time displays. none: nothing.
    void (*UpdatePositionDisplays)(ProjektInfo* pi, int32_t position) = nullptr;
    // Object-wise stop: selects the next object after `after` (refresh: the object manager first).
    // none: nothing.
    void (*SelectNextObject)(ProjektInfo* pi, int32_t after, int32_t refresh) = nullptr;
    // Follower: drags in the view go on with the play position. none: nothing.
    void (*ContinueDrag)(ProjektInfo* pi, int32_t position) = nullptr;
    // The track's objects take their crossfade values from their overlaps anew. none: nothing.
    void (*UpdateTrackCrossfades)(ProjektInfo* vip, SampleInfo* track) = nullptr;
    // The selection display follows the objects' selection. none: nothing.
    void (*UpdateObjectSelectionDisplay)(ProjektInfo* vip) = nullptr;
    // The project's view kind draws the objects' source markers. none: not drawn, 0.
    int32_t (*DrawsSourceMarkers)(ProjektInfo* pi) = nullptr;
};
KOR_SERVICE(ViewService, view)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::view {
void RedrawProject(ProjektInfo* pi);
void RedrawTrack(ProjektInfo* vip, SampleInfo* track);
int32_t VisibleTrackEnd(ProjektInfo* vip);
void SetDrawMode(ProjektInfo* pi, int32_t mode);
void InitProjectView(ProjektInfo* pi);
void ResetView(ProjektInfo* pi);
void ScalePaneView(SampleInfo* si, int32_t pane, int32_t shift, int32_t grow);
int32_t GetEditTrack(ProjektInfo* vip);
void ShowInsertedObject(ProjektInfo* vip, int32_t position);
void ShowLoadedVip(ProjektInfo* vip);
void FinishEdlView(ProjektInfo* vip);
void AfterMixerSetupLoad(ProjektInfo* pi);
void EnableWindowControl(ProjektInfo* pi, int32_t which);
void StoreDragStretch(PlayListEntry* ple, float stretch);
int32_t GetDragStretch(PlayListEntry* ple, float* stretch);
uint32_t EffectiveMouseMode();
int32_t PixelsToSamplesForObject(ProjektInfo* vip, PlayListEntry* ple, int32_t pixels);
ProjektInfo* FindVIPOfWaveProjekt(ProjektInfo* wave);
void UpdateVipFromWaveProjekt(ProjektInfo* vip, ProjektInfo* wave);
void RangeChanged(ProjektInfo* pi, int32_t displayFlag);
void SetShownObject(ProjektInfo* pi, PlayListEntry* ple);
void SetCurrentObject(ProjektInfo* pi, PlayListEntry* ple);
int32_t GetEditorObjectId(int32_t editor);
void SetEditorObject(int32_t editor, PlayListEntry* ple);
void GetDraggedTracks(ProjektInfo* vip, int32_t* first, int32_t* last);
void DrawTrack(ProjektInfo* vip, SampleInfo* track, int32_t pane, int32_t firstVisible);
void DrawTrackButton(ProjektInfo* vip, SampleInfo* track, int32_t index);
void RedrawTrackEnvelopes(ProjektInfo* vip, SampleInfo* si);
void UpdatePointSelectionDisplay(ProjektInfo* vip);
uint32_t GetParameterEnvelopeColour(int32_t index);
void MarkTrackChanged(ProjektInfo* vip, SampleInfo* si);
void DrawMovingSegments(ProjektInfo* vip, SampleInfo* si, int32_t index, int32_t draw);
void DrawPlayCursor(PlayUnit* unit, int32_t position, int32_t oldPosition);
int32_t IsScrubbing(ProjektInfo* pi);
int32_t GetScrubInput(PlayUnit* unit, ScrubInput* in);
void MoveRange(ProjektInfo* pi, int32_t pos, int32_t kind);
void PushRangeHistory(ProjektInfo* pi);
void DrawMarkedRange(ProjektInfo* pi, const MarkedRange* oldRange, const MarkedRange* newRange);
void UpdateRangeDisplays(ProjektInfo* pi, int32_t all, int32_t flags);
void DrawTimeRulers(ProjektInfo* pi);
void NotifyPositionChange(ProjektInfo* pi, int32_t position, int32_t restart);
int32_t LeftButtonInView(ProjektInfo* pi);
uint32_t LastUserScrollTick(ProjektInfo* pi);
void UpdateTrackMeters(ProjektInfo* pi, int32_t code, int32_t peakLeft, int32_t peakRight, double energyLeft, double energyRight, int32_t frames);
void DrawLevelMeters(ProjektInfo* pi, int32_t flags);
void RedrawPositionMarks(ProjektInfo* pi);
void UpdatePositionDisplays(ProjektInfo* pi, int32_t position);
void SelectNextObject(ProjektInfo* pi, int32_t after, int32_t refresh);
void ContinueDrag(ProjektInfo* pi, int32_t position);
void UpdateTrackCrossfades(ProjektInfo* vip, SampleInfo* track);
void UpdateObjectSelectionDisplay(ProjektInfo* vip);
int32_t DrawsSourceMarkers(ProjektInfo* pi);
}  // namespace svc::view
