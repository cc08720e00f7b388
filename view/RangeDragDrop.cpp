/*
 * Carries a marked range from its source window to a drop target through the shared RangeDrop
 * state. StartRangeDragDrop records the source and the range limits; DragRangeOver then turns a
 * pointer position into a target track and position, the empty workspace, or no target.
 * CompleteRangeDrop reads that result, finds the wave behind the source, creates a project for a
 * workspace drop, inserts the range and clears the state. Starting has to come first, since the
 * release does nothing without a source.
 */
#include "view/RangeDragDrop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/services/AppService.h"
#include "controls/services/EditUiService.h"
#include "view/DrawModes.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/Lists.h"
#include "core/PaneCoords.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/WindowsService.h"
#include "edit/VipViews.h"
#include "platform/ui/Input.h"
#include "platform/ui/Window.h"
#include "view/MarkedRange.h"
#include "view/MouseEdit.h"
#include "view/TitleDisplay.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewInput.h"

RangeDropState RangeDrop = {nullptr, 0, nullptr, nullptr, -1, 0, 0, 0, 0, 0, 0, 0, kCursorNoDrop};

namespace {

constexpr int32_t kStrConflictStatus = 21400, kStrConflictMessage = 21423, kStrUntitled = 1113;

bool IsWaveView(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView); }
int32_t RangeDragDropChannelsOf(const SampleInfo* si) { return (si->si_Format & kSfStereo) ? 2 : 1; }

// The id is kept only as state; the shape shown is a system cursor, the four-way arrow for a
// possible drop and the barred circle otherwise.
void ShowCursor(int32_t id) {
    RangeDrop.dr_Cursor = id;
    ui::SetCursor(ui::LoadCursor(nullptr, id == kCursorDrop ? ui::IDC_SIZEALL : ui::IDC_NO));
}

// Redraws the target still stored in RangeDrop, so it has to run before that target is replaced or
// forgotten.
void EraseFrame() {
    if (RangeDrop.dr_Target && RangeDrop.dr_TargetTrack >= 0) InvalidateProjectWindow(RangeDrop.dr_Target, 1 | 2);
}

// Position and end keep their old values, which is harmless because the release uses them only
// with a track of 0 or more.
void ForgetTarget() {
    RangeDrop.dr_Target = nullptr;
    RangeDrop.dr_TargetView = nullptr;
    RangeDrop.dr_TargetTrack = -1;
}

// The wave project whose samples the drop inserts, with the range marked in it.
ProjektInfo* WaveOfSource(ProjektInfo* source) {
    // Any source but a wave view is its own wave. Null means the view's range could not be
    // resolved, and the release then inserts nothing.
    if (!IsWaveView(source)) return source;
    ProjektInfo* wave = nullptr;
    int32_t a = 0, b = 0;
    if (!ResolveVIPRangeToSource(source, 0, &wave, &a, &b, nullptr, -1, -1)) return nullptr;
    return wave;
}

// A new virtual project as long as the range, named "Untitled".
ProjektInfo* NewUntitledVip(ProjektInfo* wave, int32_t length) {
    // The parameter block holds pointers to these two buffers, so they must live until NewDocument
    // has returned.
    char name[kMaxPath], folder[kMaxPath];
    std::snprintf(name, sizeof name, "%s", LoadResString(kStrUntitled, "Untitled"));
    std::snprintf(folder, sizeof folder, "%s", wave->pi_Folder);
    NewProjectParams np{};
    // At least 1, so an empty range does not ask for a project of length zero.
    np.np_Length = std::max(1, length);
    np.np_Bits = 16;
    np.np_Format = kSfRam | (FirstTrack(wave) && (FirstTrack(wave)->si_Format & kSfStereo) ? kSfStereo : 0u);
    np.np_Tracks = std::max(1, TrackCount(wave));
    np.np_Name = name;
    np.np_Folder = folder;
    np.np_Kind = kProjektVip;
    np.np_Rate = wave->pi_Rate;
    ProjektInfo* vip = svc::windows::NewDocument(&np, 0);
    if (!vip || vip->pi_Kind != kProjektVip) return nullptr;
    std::snprintf(vip->pi_Name, sizeof vip->pi_Name, "%s", name);
    ++vip->pi_EditCount;
    vip->pi_Length = std::max(1, length);
    UpdateProjectTitle(vip);
    return vip;
}

// A project window (the source's too) under the screen point: then it is no empty workspace.
bool AnyProjectWindowAt(POINT screen) {
    // Tests the whole window rectangle, title and borders included, while ProjektUnderDragPoint
    // tests the client area only. A point on a title bar is thus neither a target nor empty
    // workspace.
    if (!Global) return false;
    for (ListHeader* list : {&Global->sb_PLProjektList, &Global->sb_ProjektList})
        for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
            HWND w = ViewWindowOf(FromNode<ProjektInfo>(n));
            RECT r;
            if (w && ui::IsWindowVisible(w) && ui::GetWindowRect(w, &r) && screen.x >= r.left && screen.x < r.right &&
                screen.y >= r.top && screen.y < r.bottom)
                return true;
        }
    return false;
}

}  // namespace

void StartRangeDragDrop(ProjektInfo* source) {
    if (!source) return;
    RangeDrop = RangeDropState{};
    RangeDrop.dr_Source = source;
    RangeDrop.dr_DragMode = 1;
    RangeDrop.dr_TargetTrack = -1;
    const MarkedRange& r = source->pi_RangeInfo;
    // The limits are sorted and fixed here, so the preview width and an untitled project's length
    // do not follow later changes of the range.
    RangeDrop.dr_Lower = std::min(r.ri_Left, r.ri_Right);
    RangeDrop.dr_Upper = std::max(r.ri_Left, r.ri_Right);
    ViewInput.vi_CrossWindowDrag = 1;
    ShowCursor(kCursorDrop);
}

int32_t RangeDragDropRunning() { return RangeDrop.dr_Source && RangeDrop.dr_DragMode ? 1 : 0; }

void ClearRangeDrop() {
    RangeDrop = RangeDropState{};
    // The empty state has zeros throughout, and 0 is a valid track, so "none" must be set
    // explicitly.
    RangeDrop.dr_TargetTrack = -1;
    RangeDrop.dr_Cursor = kCursorNoDrop;
    ViewInput.vi_CrossWindowDrag = 0;
}

// Source track i is compared with target track plus i, and only stereo onto mono is refused. The
// comparison ends without a refusal at the first missing track: three source tracks dropped on the
// target's last one are judged by the first pair alone.
int32_t CheckDropChannels(ProjektInfo* source, ProjektInfo* target, int32_t track) {
    if (!source || !target || target->pi_Kind != kProjektVip || IsWaveView(target)) return 0;
    const int32_t count = IsWaveView(source) ? 1 : TrackCount(source);
    for (int32_t i = 0; i < count; ++i) {
        SampleInfo* from = IsWaveView(source) ? FirstTrack(source) : TrackAt(source, i);
        SampleInfo* to = TrackAt(target, track + i);
        if (!from || !to) break;
        if (RangeDragDropChannelsOf(from) == 2 && RangeDragDropChannelsOf(to) == 1) {
            // The text is set only on the first refusal, not again on every pointer move. The flag
            // stays until a check passes or the state is reset, and the release reads it for its
            // message.
            if (!RangeDrop.dr_Conflict)
                svc::app::SetStatusText(0, LoadResString(kStrConflictStatus, "Move impossible! Conflict between stereo and mono tracks!"), 0);
            RangeDrop.dr_Conflict = 1;
            return 0;
        }
    }
    svc::app::SetStatusText(0, "", 0);
    RangeDrop.dr_Conflict = 0;
    return 1;
}

int32_t DragRangeOver(ProjektInfo* source, ProjektInfo* target, int32_t x, int32_t y) {
    RangeDrop.dr_Workspace = 0;
    if (target) {
        int32_t track = -1;
        PaneView* pv = FindPaneViewAt(target, x, y, &track);
        EraseFrame();
        if (!pv || track < 0 || !CheckDropChannels(source, target, track)) {
            ForgetTarget();
            // The refused project stays stored, but with track -1, which CompleteRangeDrop takes
            // as no target.
            RangeDrop.dr_Target = target;
            ShowCursor(kCursorNoDrop);
            return kCursorNoDrop;
        }
        RangeDrop.dr_Target = target;
        RangeDrop.dr_TargetView = pv;
        RangeDrop.dr_TargetTrack = track;
        RangeDrop.dr_Position = std::max(0, PixelToSamplePos(pv, x));
        // The range keeps its length: limits 1000 and 5000 dropped at 300 end at 4300.
        RangeDrop.dr_End = RangeDrop.dr_Position + (RangeDrop.dr_Upper - RangeDrop.dr_Lower);
        RangeDrop.dr_Tracks = IsWaveView(source) ? 1 : TrackCount(source);
        InvalidateProjectWindow(target, 1 | 2);
        if (!IsWaveView(target)) svc::editui::ActivateProjekt(target);
        ShowCursor(kCursorDrop);
        return kCursorDrop;
    }
    EraseFrame();
    ForgetTarget();
    POINT screen{x, y};
    // Without a target the point is in the source window's client coordinates and needs converting
    // for the workspace test.
    if (HWND w = ViewWindowOf(source)) ui::ClientToScreen(w, &screen);
    if (RangeDrop.dr_DragMode && svc::app::IsPointOnWorkspace(screen) && !AnyProjectWindowAt(screen)) {
        RangeDrop.dr_Workspace = 1;
        ShowCursor(kCursorDrop);
        return kCursorDrop;
    }
    ShowCursor(kCursorNoDrop);
    return kCursorNoDrop;
}

void DragRangeOverProject(ProjektInfo* pi, int32_t x, int32_t y) {
    ProjektInfo* source = RangeDrop.dr_Source;
    if (!source) return;
    // The source's own window is passed as no target, so a range cannot be dropped back into it.
    DragRangeOver(source, pi && pi != source ? pi : nullptr, x, y);
}

void RedrawDropPreview(ProjektInfo* pi, int32_t track, ui::DC* dc) {
    (void)pi, (void)track, (void)dc;
}

// Also serves the other drag, whose source is in MouseDrag, when no range drag has one. The
// caller's point is changed only when a target is returned; on null it still holds source
// coordinates.
ProjektInfo* ProjektUnderDragPoint(POINT* clientPoint) {
    ProjektInfo* source = RangeDrop.dr_Source ? RangeDrop.dr_Source : MouseDrag.md_DropSource;
    HWND from = source ? ViewWindowOf(source) : nullptr;
    if (!clientPoint || !from || !Global) return nullptr;
    POINT screen = *clientPoint;
    ui::ClientToScreen(from, &screen);
    for (ListHeader* list : {&Global->sb_PLProjektList, &Global->sb_ProjektList}) {
        for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
            ProjektInfo* pi = FromNode<ProjektInfo>(n);
            HWND w = ViewWindowOf(pi);
            if (!w || !ui::IsWindowVisible(w)) continue;
            POINT p = screen;
            RECT client;
            if (!ui::ScreenToClient(w, &p) || !ui::GetClientRect(w, &client)) continue;
            if (p.x < client.left || p.x >= client.right || p.y < client.top || p.y >= client.bottom) continue;
            if (pi == source) return nullptr;  // back over its own window: no target
            // Swapped only after the hit test, which needs the real window axes; the returned
            // point then has time in x for a vertical display too.
            if (IsVerticalDisplay(pi)) std::swap(p.x, p.y);
            *clientPoint = p;
            return pi;
        }
    }
    return nullptr;
}

void CompleteRangeDrop(int32_t undoStringId) {
    ProjektInfo* source = RangeDrop.dr_Source;
    if (!source) return;
    MarkedRange& r = source->pi_RangeInfo;
    // Sorts the source's own range through the reference, so it stays in order after the drop.
    if (r.ri_Left > r.ri_Right) std::swap(r.ri_Left, r.ri_Right);
    ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_ARROW));
    if (ui::GetCapture()) ui::ReleaseCapture();
    const bool conflict = RangeDrop.dr_Conflict != 0;
    ProjektInfo* target = RangeDrop.dr_TargetTrack >= 0 ? RangeDrop.dr_Target : nullptr;
    int32_t position = RangeDrop.dr_Position, track = RangeDrop.dr_TargetTrack;
    ProjektInfo* wave = WaveOfSource(source);
    // A workspace drop needs a resolved wave, since the new project takes its rate, folder and
    // track count from it.
    const bool untitled = !target && RangeDrop.dr_Workspace && wave;
    if (untitled) {
        target = NewUntitledVip(wave, RangeDrop.dr_Upper - RangeDrop.dr_Lower);
        position = 0, track = 0;
    }
    if (target && wave && track >= 0) {
        target->pi_CurrentRange = nullptr;
        ProjektInfo* current = Global ? Global->sb_CurrentWave : nullptr;
        // The insert call has no wave argument, so the wave is made the current one around it. An
        // earlier current wave is put back afterwards; if there was none, this one stays.
        if (Global) Global->sb_CurrentWave = wave;
        wave->pi_CurrentRange = nullptr;
        PlayListEntry* made =
            InsertProjektIntoVIP(target, position, track, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, nullptr, 1, nullptr, 0, 1);
        if (Global && current) Global->sb_CurrentWave = current;
        // Sets the new project to exactly the range length again, whatever the insert left there.
        if (made && untitled) target->pi_Length = std::max(1, RangeDrop.dr_Upper - RangeDrop.dr_Lower);
        if (made) {
            // The undo copy is made only when an object was created; a failed insert just redraws
            // the target to remove the preview.
            CreateUndoProjekt(target, undoStringId, 0, 0);
            svc::editui::ActivateProjekt(target);
        } else {
            InvalidateProjectWindow(target, 1 | 2);
        }
    }
    if (conflict) ShowMessage(LoadResString(kStrConflictMessage, "Cannot include Stereo object in VIP with Mono tracks!"), 0);
    ClearRangeDrop();
}
