/*
 * Forwards the windows' editing calls to the functions in g_table, looking each pointer up at the
 * moment of the call. Where an entry is null, the caller gets a neutral answer: 0 for flags and
 * for input not taken, -1 for positions and tracks, null for objects and projects. DeleteObject,
 * SetProjectLength and FadeGain go further and do a small piece of the work themselves. The
 * wrappers keep no state of their own.
 */
#include "controls/services/EditUiService.h"

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"

KOR_SERVICE_STORAGE(EditUiService, editui)

namespace svc::editui {

// Removes ple from the track, through the provider if there is one and otherwise by hand in three
// steps: unlink, release the source track, free. Afterwards ple is a dangling pointer, so a caller
// walking the object list must fetch the next node before calling.
void DeleteObject(ProjektInfo* pi, SampleInfo* track, PlayListEntry* ple) {
    // Returning the void call ends the function here; without the return, the fallback below would
    // unlink and free the object a second time.
    if (g_table.DeleteObject) return g_table.DeleteObject(pi, track, ple);
    // Only the fallback checks for null; a provider gets the pointers as they came.
    if (!track || !ple) return;
    // The node must leave the list before it is freed, or si_Objects would still lead to released
    // memory. The track passed has to be the one whose list holds ple.
    ListUnlink(AsNode(ple), &track->si_Objects);
    // The object held its source track; without letting go its wave project stays in use.
    if (ple->ple_SI && IsTrackOfOpenWaveProjekt(ple->ple_SI)) UnLockSample(ple->ple_SI);
    // Comes last because the lock release above still reads ple_SI from the object.
    FreePlayListEntry(ple);
}

int32_t GetLastObjectEnd(ProjektInfo* pi) {
    if (g_table.GetLastObjectEnd) return g_table.GetLastObjectEnd(pi);
    // -1 keeps "no object" apart from a real end position, so test for it before using the result
    // as a length.
    return -1;
}

int32_t IsTrimView(ProjektInfo* pi, SampleInfo* track) {
    if (g_table.IsTrimView) return g_table.IsTrimView(pi, track);
    return 0;
}

void RebuildFadeEnvelope(PlayListEntry* ple, int32_t side) {
    if (g_table.RebuildFadeEnvelope) g_table.RebuildFadeEnvelope(ple, side);
}

// Gives the gain at a distance from the silent end of a fade. The linear fallback uses neither ple
// nor side: distance 250 in a length of 1000 gives 0.25.
double FadeGain(const PlayListEntry* ple, int32_t side, double distance, int32_t length) {
    if (g_table.FadeGain) return g_table.FadeGain(ple, side, distance, length);
    // A zero or negative length means no fade, hence full gain and no division by zero. The
    // quotient is not clamped: distance 1500 over length 1000 gives 1.5, so callers keep distance
    // within 0 to length.
    return length > 0 ? distance / length : 1.0;
}

COLORREF GroupColour(int32_t group) {
    if (g_table.GroupColour) return g_table.GroupColour(group);
    // COLORREF is unsigned, so this is 0xFFFFFFFF. RGB() leaves the top byte zero and can never
    // produce it; compare with COLORREF(-1) before drawing.
    return COLORREF(-1);
}

const PlayListEntry*ObjectInEditor() {
    if (g_table.ObjectInEditor) return g_table.ObjectInEditor();
    return nullptr;
}

int32_t VerticalAutoZoom(ProjektInfo* pi) {
    if (g_table.VerticalAutoZoom) return g_table.VerticalAutoZoom(pi);
    return 0;
}

PlayListEntry*DraggedObject(ProjektInfo* pi, int32_t* firstTrack, int32_t* endTrack) {
    if (g_table.DraggedObject) return g_table.DraggedObject(pi, firstTrack, endTrack);
    // firstTrack and endTrack are not written on this path, so read them only when the result is
    // non-null.
    return nullptr;
}

void CheckVipConsistency(ProjektInfo* pi, int32_t flags) {
    if (g_table.CheckVipConsistency) g_table.CheckVipConsistency(pi, flags);
}

void FillTip(ProjektInfo* pi, int32_t kind, const void* item, int32_t value, char* text, int32_t size) {
    // Without a provider the buffer stays as the caller filled it, so it needs a valid string
    // before the call.
    if (g_table.FillTip) g_table.FillTip(pi, kind, item, value, text, size);
}

int32_t GetLockGroup(SampleInfo* si) {
    if (g_table.GetLockGroup) return g_table.GetLockGroup(si);
    return 0;
}

int32_t ProcessOnlyLeft() {
    if (g_table.ProcessOnlyLeft) return g_table.ProcessOnlyLeft();
    return 0;
}

int32_t ProcessOnlyRight() {
    if (g_table.ProcessOnlyRight) return g_table.ProcessOnlyRight();
    return 0;
}

int32_t IsProjektLocked(ProjektInfo* pi) {
    if (g_table.IsProjektLocked) return g_table.IsProjektLocked(pi);
    return 0;
}

int32_t ObjectHandleDragKind() {
    if (g_table.ObjectHandleDragKind) return g_table.ObjectHandleDragKind();
    return 0;
}

void DragObjects(ProjektInfo* pi, int32_t x, int32_t y) {
    if (g_table.DragObjects) g_table.DragObjects(pi, x, y);
}

// Sets a project's length. The fallback stores the field only: redraw is ignored, and length is
// taken as it is, with no range check.
void SetProjectLength(ProjektInfo* pi, int32_t length, int32_t redraw) {
    // The return keeps the provider's result from being overwritten by the plain assignment below.
    if (g_table.SetProjectLength) return g_table.SetProjectLength(pi, length, redraw);
    if (pi) pi->pi_Length = length;
}

void InsertProjectAsObject(ProjektInfo* project, ProjektInfo* vip, int32_t code) {
    if (g_table.InsertProjectAsObject) g_table.InsertProjectAsObject(project, vip, code);
}

int32_t ReadObjectFileInto(ProjektInfo* vip, const char* path, int32_t track, int32_t position) {
    if (g_table.ReadObjectFileInto) return g_table.ReadObjectFileInto(vip, path, track, position);
    return 0;
}

int32_t ObjectEndAt(ProjektInfo* vip, int32_t track, int32_t position) {
    if (g_table.ObjectEndAt) return g_table.ObjectEndAt(vip, track, position);
    return -1;
}

int32_t GetDraggedTrack(ProjektInfo* pi) {
    if (g_table.GetDraggedTrack) return g_table.GetDraggedTrack(pi);
    // Track indices can be 0, so -1 has to mark "no drag"; a plain truth test would misread both
    // values.
    return -1;
}

int32_t GetTrackDropTarget(ProjektInfo* pi) {
    if (g_table.GetTrackDropTarget) return g_table.GetTrackDropTarget(pi);
    return -1;
}

int32_t OnTrackViewButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    if (g_table.OnTrackViewButtonDown) return g_table.OnTrackViewButtonDown(pi, x, y, flags);
    // 0 tells the view that the press was not taken, so it goes on with its own handling; the
    // move, release and double-click calls below follow the same rule.
    return 0;
}

int32_t OnTrackViewMouseMove(ProjektInfo* pi, int32_t x, int32_t y, uint32_t shiftSeen, uint32_t flags, int32_t timedOut, int32_t moved) {
    if (g_table.OnTrackViewMouseMove) return g_table.OnTrackViewMouseMove(pi, x, y, shiftSeen, flags, timedOut, moved);
    return 0;
}

int32_t OnTrackViewButtonUp(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    if (g_table.OnTrackViewButtonUp) return g_table.OnTrackViewButtonUp(pi, x, y, flags);
    return 0;
}

int32_t OnTrackViewDoubleClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    if (g_table.OnTrackViewDoubleClick) return g_table.OnTrackViewDoubleClick(pi, x, y, flags);
    return 0;
}

void OnTrackViewRightButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    if (g_table.OnTrackViewRightButtonDown) g_table.OnTrackViewRightButtonDown(pi, x, y, flags);
}

void EndObjectDrag(ProjektInfo* pi, int32_t x, int32_t y) {
    if (g_table.EndObjectDrag) g_table.EndObjectDrag(pi, x, y);
}

void EndTrackDrag(ProjektInfo* pi) {
    if (g_table.EndTrackDrag) g_table.EndTrackDrag(pi);
}

void ClearDragState() {
    if (g_table.ClearDragState) g_table.ClearDragState();
}

int32_t ZoomToolPress(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags, int32_t doubleClick) {
    if (g_table.ZoomToolPress) return g_table.ZoomToolPress(pi, x, y, flags, doubleClick);
    return 0;
}

int32_t ObjectToolDoubleClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    if (g_table.ObjectToolDoubleClick) return g_table.ObjectToolDoubleClick(pi, x, y, flags);
    return 0;
}

int32_t IsHelpMode() {
    if (g_table.IsHelpMode) return g_table.IsHelpMode();
    return 0;
}

ProjektInfo*DragSourceProjekt() {
    if (g_table.DragSourceProjekt) return g_table.DragSourceProjekt();
    return nullptr;
}

ProjektInfo*ProjektUnderCursor(POINT* clientPoint) {
    if (g_table.ProjektUnderCursor) return g_table.ProjektUnderCursor(clientPoint);
    // clientPoint is left unwritten here; use it only with a non-null project.
    return nullptr;
}

int32_t RangeDragDropRunning() {
    if (g_table.RangeDragDropRunning) return g_table.RangeDragDropRunning();
    return 0;
}

void DragRangeOver(int32_t x, int32_t y) {
    if (g_table.DragRangeOver) g_table.DragRangeOver(x, y);
}

void ActivateProjekt(ProjektInfo* pi) {
    if (g_table.ActivateProjekt) g_table.ActivateProjekt(pi);
}

int32_t FocusBlocked() {
    if (g_table.FocusBlocked) return g_table.FocusBlocked();
    return 0;
}

void ProjectFocused(ProjektInfo* pi, int32_t changed, HWND view) {
    if (g_table.ProjectFocused) g_table.ProjectFocused(pi, changed, view);
}

int32_t RunArmedFocusOperation(ProjektInfo* pi, HWND view) {
    if (g_table.RunArmedFocusOperation) return g_table.RunArmedFocusOperation(pi, view);
    return 0;
}

void FadeRange(ProjektInfo* pi) {
    if (g_table.FadeRange) g_table.FadeRange(pi);
}

void FilterRange(ProjektInfo* pi) {
    if (g_table.FilterRange) g_table.FilterRange(pi);
}

void RunRangeEditor(ProjektInfo* pi) {
    if (g_table.RunRangeEditor) g_table.RunRangeEditor(pi);
}

int32_t AskTimeValue(ProjektInfo* pi, int64_t* value, int32_t promptId, int64_t maximum) {
    if (g_table.AskTimeValue) return g_table.AskTimeValue(pi, value, promptId, maximum);
    // *value keeps what the caller put in, and no clamping to maximum takes place.
    return 0;
}

void RunRangeManager(ProjektInfo* pi) {
    if (g_table.RunRangeManager) g_table.RunRangeManager(pi);
}

void RunMarkerManager(ProjektInfo* pi, ProjektInfo* view, PlayListEntry* object, int32_t mode) {
    if (g_table.RunMarkerManager) g_table.RunMarkerManager(pi, view, object, mode);
}

void RunCrossfadeEditor(ProjektInfo* pi) {
    if (g_table.RunCrossfadeEditor) g_table.RunCrossfadeEditor(pi);
}

void RunMarkersOnSilence(ProjektInfo* pi, int32_t cdMode) {
    if (g_table.RunMarkersOnSilence) g_table.RunMarkersOnSilence(pi, cdMode);
}

void StripSilence(ProjektInfo* pi) {
    if (g_table.StripSilence) g_table.StripSilence(pi);
}

void RemoveSilence(ProjektInfo* pi) {
    if (g_table.RemoveSilence) g_table.RemoveSilence(pi);
}

void OpenObjectEditor(ProjektInfo* pi, PlayListEntry* ple) {
    if (g_table.OpenObjectEditor) g_table.OpenObjectEditor(pi, ple);
}
}  // namespace svc::editui
