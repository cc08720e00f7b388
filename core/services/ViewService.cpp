/*
 * Gives lower layers a way to reach the track view without depending on the window tier. Drawing
 * and notification calls vanish while their entry is null, and queries return a neutral value that
 * the caller must be ready for. Two calls differ: SetDrawMode and MoveRange change project state,
 * so their fallbacks write the project's fields directly, which is why the full project headers
 * are included here. All wrappers read one shared table, and each entry falls back independently
 * of the others.
 */
#include "core/services/ViewService.h"

#include "core/ProjektInfo.h"
#include "core/RecordParts.h"

// After Reset every entry is null again, and the same calls go back to their fallbacks.
KOR_SERVICE_STORAGE(ViewService, view)

namespace svc::view {

void RedrawProject(ProjektInfo* pi) {
    if (auto* f = Provider().RedrawProject) f(pi);
}

void RedrawTrack(ProjektInfo* vip, SampleInfo* track) {
    if (auto* f = Provider().RedrawTrack) f(vip, track);
}

// Test for -1 before using the result as a loop bound: a loop on i < -1 would visit no track,
// while the value stands for all of them.
int32_t VisibleTrackEnd(ProjektInfo* vip) {
    if (auto* f = Provider().VisibleTrackEnd) return f(vip);
    return -1;
}

// When the entry is filled, the provider alone is responsible for storing the mode.
void SetDrawMode(ProjektInfo* pi, int32_t mode) {
    if (auto* f = Provider().SetDrawMode) {
        f(pi, mode);
        // Leaves before the fallback, which would otherwise overwrite whatever mode the provider
        // chose to store.
        return;
    }
    // The null test covers only this fallback; a provider receives pi as it was passed.
    if (pi) pi->pi_DrawMode = mode;
}

void InitProjectView(ProjektInfo* pi) {
    if (auto* f = Provider().InitProjectView) f(pi);
}

void ResetView(ProjektInfo* pi) {
    if (auto* f = Provider().ResetView) f(pi);
}

void ScalePaneView(SampleInfo* si, int32_t pane, int32_t shift, int32_t grow) {
    if (auto* f = Provider().ScalePaneView) f(si, pane, shift, grow);
}

// 0 is also the index of the first track, so callers can't tell a missing view from a view editing
// that track.
int32_t GetEditTrack(ProjektInfo* vip) {
    if (auto* f = Provider().GetEditTrack) return f(vip);
    return 0;
}

void ShowInsertedObject(ProjektInfo* vip, int32_t position) {
    if (auto* f = Provider().ShowInsertedObject) f(vip, position);
}

void ShowLoadedVip(ProjektInfo* vip) {
    if (auto* f = Provider().ShowLoadedVip) f(vip);
}

void FinishEdlView(ProjektInfo* vip) {
    if (auto* f = Provider().FinishEdlView) f(vip);
}

void AfterMixerSetupLoad(ProjektInfo* pi) {
    if (auto* f = Provider().AfterMixerSetupLoad) f(pi);
}

void EnableWindowControl(ProjektInfo* pi, int32_t which) {
    if (auto* f = Provider().EnableWindowControl) f(pi, which);
}

// Pairs with GetDragStretch. If both entries are empty, the value is dropped here and the later
// query reports 0, so the two stay consistent; a test that patches one usually needs the other.
void StoreDragStretch(PlayListEntry* ple, float stretch) {
    if (auto* f = Provider().StoreDragStretch) f(ple, stretch);
}

// The fallback leaves *stretch unwritten, so the value may be read only after a nonzero result.
int32_t GetDragStretch(PlayListEntry* ple, float* stretch) {
    if (auto* f = Provider().GetDragStretch) return f(ple, stretch);
    return 0;
}

uint32_t EffectiveMouseMode() {
    if (auto* f = Provider().EffectiveMouseMode) return f();
    return 0;
}

// Check for -1 before using the result as a length; 0 can't serve as the marker because zero
// pixels cover zero samples.
int32_t PixelsToSamplesForObject(ProjektInfo* vip, PlayListEntry* ple, int32_t pixels) {
    if (auto* f = Provider().PixelsToSamplesForObject) return f(vip, ple, pixels);
    return -1;
}

// Check for null before handing the result to UpdateVipFromWaveProjekt, which forwards its vip
// argument untested.
ProjektInfo* FindVIPOfWaveProjekt(ProjektInfo* wave) {
    if (auto* f = Provider().FindVIPOfWaveProjekt) return f(wave);
    return nullptr;
}

void UpdateVipFromWaveProjekt(ProjektInfo* vip, ProjektInfo* wave) {
    if (auto* f = Provider().UpdateVipFromWaveProjekt) f(vip, wave);
}

void RangeChanged(ProjektInfo* pi, int32_t displayFlag) {
    if (auto* f = Provider().RangeChanged) f(pi, displayFlag);
}

void SetShownObject(ProjektInfo* pi, PlayListEntry* ple) {
    if (auto* f = Provider().SetShownObject) f(pi, ple);
}

void SetCurrentObject(ProjektInfo* pi, PlayListEntry* ple) {
    if (auto* f = Provider().SetCurrentObject) f(pi, ple);
}

int32_t GetEditorObjectId(int32_t editor) {
    if (auto* f = Provider().GetEditorObjectId) return f(editor);
    return 0;
}

void SetEditorObject(int32_t editor, PlayListEntry* ple) {
    if (auto* f = Provider().SetEditorObject) f(editor, ple);
}

// Both outputs keep their old values in the fallback, so set them to the full track range before
// calling; uninitialised variables would stay that way.
void GetDraggedTracks(ProjektInfo* vip, int32_t* first, int32_t* last) {
    if (auto* f = Provider().GetDraggedTracks) f(vip, first, last);
}

void DrawTrack(ProjektInfo* vip, SampleInfo* track, int32_t pane, int32_t firstVisible) {
    if (auto* f = Provider().DrawTrack) f(vip, track, pane, firstVisible);
}

void DrawTrackButton(ProjektInfo* vip, SampleInfo* track, int32_t index) {
    if (auto* f = Provider().DrawTrackButton) f(vip, track, index);
}

void RedrawTrackEnvelopes(ProjektInfo* vip, SampleInfo* si) {
    if (auto* f = Provider().RedrawTrackEnvelopes) f(vip, si);
}

void UpdatePointSelectionDisplay(ProjektInfo* vip) {
    if (auto* f = Provider().UpdatePointSelectionDisplay) f(vip);
}

uint32_t GetParameterEnvelopeColour(int32_t index) {
    if (auto* f = Provider().GetParameterEnvelopeColour) return f(index);
    // All three colour bytes are 0x80 (128), so the grey is the same in RGB and BGR order.
    return 0x808080;
}

void MarkTrackChanged(ProjektInfo* vip, SampleInfo* si) {
    if (auto* f = Provider().MarkTrackChanged) f(vip, si);
}

// XOR drawing is undone by repeating it over the same pixels, so erase with draw 0 before the
// points move; erasing afterwards would leave the old segments on screen.
void DrawMovingSegments(ProjektInfo* vip, SampleInfo* si, int32_t index, int32_t draw) {
    if (auto* f = Provider().DrawMovingSegments) f(vip, si, index, draw);
}

void DrawPlayCursor(PlayUnit* unit, int32_t position, int32_t oldPosition) {
    if (auto* f = Provider().DrawPlayCursor) f(unit, position, oldPosition);
}

int32_t IsScrubbing(ProjektInfo* pi) {
    if (auto* f = Provider().IsScrubbing) return f(pi);
    return 0;
}

// A 0 from the fallback means *in was not filled, so its fields must not be used.
int32_t GetScrubInput(PlayUnit* unit, ScrubInput* in) {
    if (auto* f = Provider().GetScrubInput) return f(unit, in);
    return 0;
}

// The fallback only sets the bounds: it draws nothing, adds nothing to the range history and
// ignores kind.
void MoveRange(ProjektInfo* pi, int32_t pos, int32_t kind) {
    if (auto* f = Provider().MoveRange) {
        f(pi, pos, kind);
        return;
    }
    // Both bounds get the same value, so the range ends up empty even if it was not before: a
    // range of 200 to 500 moved to 300 becomes 300 to 300.
    if (pi) pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = pos;
}

void PushRangeHistory(ProjektInfo* pi) {
    if (auto* f = Provider().PushRangeHistory) f(pi);
}

void DrawMarkedRange(ProjektInfo* pi, const MarkedRange* oldRange, const MarkedRange* newRange) {
    if (auto* f = Provider().DrawMarkedRange) f(pi, oldRange, newRange);
}

void UpdateRangeDisplays(ProjektInfo* pi, int32_t all, int32_t flags) {
    if (auto* f = Provider().UpdateRangeDisplays) f(pi, all, flags);
}

void DrawTimeRulers(ProjektInfo* pi) {
    if (auto* f = Provider().DrawTimeRulers) f(pi);
}

void NotifyPositionChange(ProjektInfo* pi, int32_t position, int32_t restart) {
    if (auto* f = Provider().NotifyPositionChange) f(pi, position, restart);
}

int32_t LeftButtonInView(ProjektInfo* pi) {
    if (auto* f = Provider().LeftButtonInView) return f(pi);
    return 0;
}

// Treat 0 as never before subtracting it from a current tick, or the difference is the entire tick
// count.
uint32_t LastUserScrollTick(ProjektInfo* pi) {
    if (auto* f = Provider().LastUserScrollTick) return f(pi);
    return 0;
}

void UpdateTrackMeters(ProjektInfo* pi, int32_t code, int32_t peakLeft, int32_t peakRight, double energyLeft, double energyRight, int32_t frames) {
    if (auto* f = Provider().UpdateTrackMeters) f(pi, code, peakLeft, peakRight, energyLeft, energyRight, frames);
}

void DrawLevelMeters(ProjektInfo* pi, int32_t flags) {
    if (auto* f = Provider().DrawLevelMeters) f(pi, flags);
}

void RedrawPositionMarks(ProjektInfo* pi) {
    if (auto* f = Provider().RedrawPositionMarks) f(pi);
}

void UpdatePositionDisplays(ProjektInfo* pi, int32_t position) {
    if (auto* f = Provider().UpdatePositionDisplays) f(pi, position);
}

void SelectNextObject(ProjektInfo* pi, int32_t after, int32_t refresh) {
    if (auto* f = Provider().SelectNextObject) f(pi, after, refresh);
}

void ContinueDrag(ProjektInfo* pi, int32_t position) {
    if (auto* f = Provider().ContinueDrag) f(pi, position);
}

void UpdateTrackCrossfades(ProjektInfo* vip, SampleInfo* track) {
    if (auto* f = Provider().UpdateTrackCrossfades) f(vip, track);
}

void UpdateObjectSelectionDisplay(ProjektInfo* vip) {
    if (auto* f = Provider().UpdateObjectSelectionDisplay) f(vip);
}

// The answer 0 lets callers skip source marker work when there is no view to draw them.
int32_t DrawsSourceMarkers(ProjektInfo* pi) {
    if (auto* f = Provider().DrawsSourceMarkers) return f(pi);
    return 0;
}

}  // namespace svc::view
