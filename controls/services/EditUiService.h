#pragma once
// Service: Editing. Calls from the windows into the editing of virtual projects: objects, drags and
// the mouse tools.
// Provider: editing; the repair check: the application
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"
#include "platform/ui/Types.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

struct EditUiService {
    // Removes a faulty object the repair check found.
    // none: unlinked from the track, its source track let go, and freed.
    // (pending: the provider exists; wiring it changes what the user sees and wants a program test first)
    void (*DeleteObject)(ProjektInfo* pi, SampleInfo* track, PlayListEntry* ple) = nullptr;
    // The end of the last object of a virtual project, -1 when none. none: -1.
    // (pending: the provider exists; wiring it changes what the user sees and wants a program test first)
    int32_t (*GetLastObjectEnd)(ProjektInfo* pi) = nullptr;
    // The track is in trim view. none: 0.
    int32_t (*IsTrimView)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // Rebuilds a fade envelope after its effective length changed (side 0 in, 1 out).
    // none: nothing.
    void (*RebuildFadeEnvelope)(PlayListEntry* ple, int32_t side) = nullptr;
    // The gain of a fade (side 0 in, 1 out) at a distance from its silent end.
    // none: linear.
    double (*FadeGain)(const PlayListEntry* ple, int32_t side, double distance, int32_t length) = nullptr;
    // Group colour n, 1..16; -1 none. none: -1, the waveform colour stays.
    COLORREF (*GroupColour)(int32_t group) = nullptr;
    // The object open in the object editor. none: null.
    const PlayListEntry*(*ObjectInEditor)() = nullptr;
    // The vertical auto zoom of a project is on. none: 0.
    int32_t (*VerticalAutoZoom)(ProjektInfo* pi) = nullptr;
    // The object being dragged and the tracks [first, end) its outline covers.
    // none: null.
    PlayListEntry*(*DraggedObject)(ProjektInfo* pi, int32_t* firstTrack, int32_t* endTrack) = nullptr;
    // Checks a virtual project's lists before a full redraw. none: nothing.
    void (*CheckVipConsistency)(ProjektInfo* pi, int32_t flags) = nullptr;
    // Fills a tip: kind 0 envelope point, 1 object part, 2 marker, 3 cursor, 4 range borders.
    // none: the text given is shown as it is.
    void (*FillTip)(ProjektInfo* pi, int32_t kind, const void* item, int32_t value, char* text, int32_t size) = nullptr;
    // The track's lock group number. none: 0.
    int32_t (*GetLockGroup)(SampleInfo* si) = nullptr;
    // The command that processes only the left channel is on. none: 0.
    int32_t (*ProcessOnlyLeft)() = nullptr;
    // The command that processes only the right channel is on. none: 0.
    int32_t (*ProcessOnlyRight)() = nullptr;
    // The project is locked for processing. none: 0.
    int32_t (*IsProjektLocked)(ProjektInfo* pi) = nullptr;
    // The object tool drags a handle. none: 0.
    int32_t (*ObjectHandleDragKind)() = nullptr;
    // The object drag continues at a pane edge. none: nothing.
    void (*DragObjects)(ProjektInfo* pi, int32_t x, int32_t y) = nullptr;
    // A virtual project's new length. none: the length field is set.
    // (pending: the provider exists; wiring it changes what the user sees and wants a program test first)
    void (*SetProjectLength)(ProjektInfo* pi, int32_t length, int32_t redraw) = nullptr;
    // Inserts a project into a virtual project as an object. none: nothing.
    void (*InsertProjectAsObject)(ProjektInfo* project, ProjektInfo* vip, int32_t code) = nullptr;
    // The objects of an object file into a virtual project at track and position; 1 when read.
    // none: 0, nothing.
    int32_t (*ReadObjectFileInto)(ProjektInfo* vip, const char* path, int32_t track, int32_t position) = nullptr;
    // The end of the object covering position on the track, -1 none. none: -1.
    int32_t (*ObjectEndAt)(ProjektInfo* vip, int32_t track, int32_t position) = nullptr;
    // The track being dragged, -1 none. none: -1.
    int32_t (*GetDraggedTrack)(ProjektInfo* pi) = nullptr;
    // The index the dragged track would be dropped before, -1 none. none: -1.
    int32_t (*GetTrackDropTarget)(ProjektInfo* pi) = nullptr;
    // The mouse editing takes a left press in the view; 1 when taken.
    // none: 0, a press on a scroll bar works the bar and a press in a pane sets the cursor.
    int32_t (*OnTrackViewButtonDown)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) = nullptr;
    // The mouse editing takes a move; 1 when taken. none: 0, a drag marks a range.
    int32_t (*OnTrackViewMouseMove)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t shiftSeen, uint32_t flags, int32_t timedOut, int32_t moved) = nullptr;
    // The mouse editing takes a left release; 1 when taken. none: 0, a range drag ends.
    int32_t (*OnTrackViewButtonUp)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) = nullptr;
    // The mouse editing takes a double click; 1 when taken.
    // none: 0, the view's own double click.
    int32_t (*OnTrackViewDoubleClick)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) = nullptr;
    // The mouse editing takes a right press. none: nothing.
    void (*OnTrackViewRightButtonDown)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) = nullptr;
    // Ends an object drag. none: nothing.
    void (*EndObjectDrag)(ProjektInfo* pi, int32_t x, int32_t y) = nullptr;
    // Ends a track drag (and a border or splitter drag). none: nothing.
    void (*EndTrackDrag)(ProjektInfo* pi) = nullptr;
    // Forgets the drag state. none: nothing.
    void (*ClearDragState)() = nullptr;
    // The zoom tool takes a press; 1 when taken. none: 0, not taken.
    int32_t (*ZoomToolPress)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags, int32_t doubleClick) = nullptr;
    // The object tool takes a double click; 1 when taken. none: 0, not taken.
    int32_t (*ObjectToolDoubleClick)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) = nullptr;
    // Help mode is on. none: 0, off.
    int32_t (*IsHelpMode)() = nullptr;
    // The project whose drag runs in another window. none: none.
    ProjektInfo*(*DragSourceProjekt)() = nullptr;
    // The project and client point under the cursor during a drag between windows.
    // none: none.
    ProjektInfo*(*ProjektUnderCursor)(POINT* clientPoint) = nullptr;
    // A range drag-and-drop runs. none: 0.
    int32_t (*RangeDragDropRunning)() = nullptr;
    // The range drag-and-drop moves over the view. none: nothing.
    void (*DragRangeOver)(int32_t x, int32_t y) = nullptr;
    // A press activates the project. none: nothing.
    // (pending: the provider exists; wiring it changes what the user sees and wants a program test first)
    void (*ActivateProjekt)(ProjektInfo* pi) = nullptr;
    // Something blocks the focus steps. none: 0.
    int32_t (*FocusBlocked)() = nullptr;
    // The project got the focus. none: nothing.
    void (*ProjectFocused)(ProjektInfo* pi, int32_t changed, HWND view) = nullptr;
    // Runs an operation armed for the focus; 1 when one ran. none: 0, nothing armed.
    int32_t (*RunArmedFocusOperation)(ProjektInfo* pi, HWND view) = nullptr;
    // Fade In/Out of the marked range through the fade dialog. none: nothing.
    void (*FadeRange)(ProjektInfo* pi) = nullptr;
    // The digital filters over the marked range through the filter dialog. none: nothing.
    void (*FilterRange)(ProjektInfo* pi) = nullptr;
    // The Range Editor over the marked range. none: nothing.
    void (*RunRangeEditor)(ProjektInfo* pi) = nullptr;
    // The value input with the prompt string promptId over *value, clamped to [0, maximum]
    // (maximum < 0: the project length); 1 on OK with the value, 0 on Cancel.
    // none: 0, cancelled.
    int32_t (*AskTimeValue)(ProjektInfo* pi, int64_t* value, int32_t promptId, int64_t maximum) = nullptr;
    // The Range Manager of the project. none: nothing.
    void (*RunRangeManager)(ProjektInfo* pi) = nullptr;
    // The marker manager: mode 0 markers, 1 CD tracks; with view and object, the markers of the
    // object's source project shown in the view's time. none: nothing.
    void (*RunMarkerManager)(ProjektInfo* pi, ProjektInfo* view, PlayListEntry* object, int32_t mode) = nullptr;
    // The crossfade editor over the crossfade of the marked range or the view. none: nothing.
    void (*RunCrossfadeEditor)(ProjektInfo* pi) = nullptr;
    // Markers (cdMode 1: CD track indices) where the signal starts after each silence, through
    // their dialog. none: nothing.
    void (*RunMarkersOnSilence)(ProjektInfo* pi, int32_t cdMode) = nullptr;
    // The selected objects of a virtual project cut at their silences through the strip-silence
    // dialog. none: nothing.
    void (*StripSilence)(ProjektInfo* pi) = nullptr;
    // Marker pairs around the long silences of a wave project's marked range. none: nothing.
    void (*RemoveSilence)(ProjektInfo* pi) = nullptr;
    // The object editor opens for an object (null: the current one); an open one closes instead.
    // none: nothing.
    void (*OpenObjectEditor)(ProjektInfo* pi, PlayListEntry* ple) = nullptr;
};
KOR_SERVICE(EditUiService, editui)

namespace svc::editui {
void DeleteObject(ProjektInfo* pi, SampleInfo* track, PlayListEntry* ple);
int32_t GetLastObjectEnd(ProjektInfo* pi);
int32_t IsTrimView(ProjektInfo* pi, SampleInfo* track);
void RebuildFadeEnvelope(PlayListEntry* ple, int32_t side);
double FadeGain(const PlayListEntry* ple, int32_t side, double distance, int32_t length);
COLORREF GroupColour(int32_t group);
const PlayListEntry*ObjectInEditor();
int32_t VerticalAutoZoom(ProjektInfo* pi);
PlayListEntry*DraggedObject(ProjektInfo* pi, int32_t* firstTrack, int32_t* endTrack);
void CheckVipConsistency(ProjektInfo* pi, int32_t flags);
void FillTip(ProjektInfo* pi, int32_t kind, const void* item, int32_t value, char* text, int32_t size);
int32_t GetLockGroup(SampleInfo* si);
int32_t ProcessOnlyLeft();
int32_t ProcessOnlyRight();
int32_t IsProjektLocked(ProjektInfo* pi);
int32_t ObjectHandleDragKind();
void DragObjects(ProjektInfo* pi, int32_t x, int32_t y);
void SetProjectLength(ProjektInfo* pi, int32_t length, int32_t redraw);
void InsertProjectAsObject(ProjektInfo* project, ProjektInfo* vip, int32_t code);
int32_t ReadObjectFileInto(ProjektInfo* vip, const char* path, int32_t track, int32_t position);
int32_t ObjectEndAt(ProjektInfo* vip, int32_t track, int32_t position);
int32_t GetDraggedTrack(ProjektInfo* pi);
int32_t GetTrackDropTarget(ProjektInfo* pi);
int32_t OnTrackViewButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);
int32_t OnTrackViewMouseMove(ProjektInfo* pi, int32_t x, int32_t y, uint32_t shiftSeen, uint32_t flags, int32_t timedOut, int32_t moved);
int32_t OnTrackViewButtonUp(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);
int32_t OnTrackViewDoubleClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);
void OnTrackViewRightButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);
void EndObjectDrag(ProjektInfo* pi, int32_t x, int32_t y);
void EndTrackDrag(ProjektInfo* pi);
void ClearDragState();
int32_t ZoomToolPress(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags, int32_t doubleClick);
int32_t ObjectToolDoubleClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags);
int32_t IsHelpMode();
ProjektInfo*DragSourceProjekt();
ProjektInfo*ProjektUnderCursor(POINT* clientPoint);
int32_t RangeDragDropRunning();
void DragRangeOver(int32_t x, int32_t y);
void ActivateProjekt(ProjektInfo* pi);
int32_t FocusBlocked();
void ProjectFocused(ProjektInfo* pi, int32_t changed, HWND view);
int32_t RunArmedFocusOperation(ProjektInfo* pi, HWND view);
void FadeRange(ProjektInfo* pi);
void FilterRange(ProjektInfo* pi);
void RunRangeEditor(ProjektInfo* pi);
int32_t AskTimeValue(ProjektInfo* pi, int64_t* value, int32_t promptId, int64_t maximum);
void RunRangeManager(ProjektInfo* pi);
void RunMarkerManager(ProjektInfo* pi, ProjektInfo* view, PlayListEntry* object, int32_t mode);
void RunCrossfadeEditor(ProjektInfo* pi);
void RunMarkersOnSilence(ProjektInfo* pi, int32_t cdMode);
void StripSilence(ProjektInfo* pi);
void RemoveSilence(ProjektInfo* pi);
void OpenObjectEditor(ProjektInfo* pi, PlayListEntry* ple);
}  // namespace svc::editui
