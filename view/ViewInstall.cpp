#include "view/ViewInstall.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "controls/services/AppService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Overview.h"
#include "core/PaneCoords.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/Upcalls.h"
#include "engine/EngineState.h"
#include "engine/OutputDevices.h"
#include "engine/PlayFollow.h"
#include "engine/PlayUnit.h"
#include "engine/PlayUnits.h"
#include "engine/ProjectFill.h"
#include "engine/Transport.h"
#include "platform/base/File.h"
#include "project/AudioLoad.h"
#include "project/WaveProjectFile.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Placement.h"
#include "platform/ui/Png.h"
#include "platform/ui/Window.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/ObjectPainter.h"
#include "view/OpenFiles.h"
#include "view/PaneScroll.h"
#include "view/PaneTimeDisplays.h"
#include "view/Redraw.h"
#include "view/Rulers.h"
#include "view/SessionFile.h"
#include "view/TitleDisplay.h"
#include "view/TrackHeader.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewInput.h"
#include "view/ZoomScroll.h"

namespace {

template <class T>
void Fill(T*& slot, T* value) {
    if (!slot) slot = value;
}

// ---- the play cursor ------------------------------------------------------------------

// Where the cursor line shows in every pane of a project (-1 none). One value serves all
// panes, since every step draws or erases it in all of them.
struct ShownCursor {
    ProjektInfo* sc_Projekt;
    int32_t sc_Position;
};
std::vector<ShownCursor>& ShownCursors() {
    static std::vector<ShownCursor> v;
    return v;
}
ShownCursor* ShownOf(ProjektInfo* pi, bool create) {
    for (ShownCursor& s : ShownCursors())
        if (s.sc_Projekt == pi) return &s;
    if (!create) return nullptr;
    ShownCursors().push_back(ShownCursor{pi, -1});
    return &ShownCursors().back();
}

void InvertCursorEverywhere(ProjektInfo* pi, int32_t position) {
    if (position < 0) return;
    for (int32_t p = 0; p < PaneCount(pi); ++p) {
        int32_t first = 0, end = 0;
        ShownTracks(pi, p, &first, &end);
        for (int32_t i = first; i < end; ++i)
            if (SampleInfo* si = TrackOfIndex(pi, i)) DrawCursorLine(pi, &si->si_Panes[p], position, nullptr);
    }
}

// ---- seams answered here ----------------------------------------------------------------

int32_t TrackIndexOf(ProjektInfo* pi, const PaneView* pv) {
    if (!pv) return -1;
    const int32_t count = TrackCountOf(pi);
    for (int32_t i = 0; i < count; ++i)
        if (SampleInfo* si = TrackOfIndex(pi, i); si && &si->si_Panes[std::clamp(pv->pv_PaneIndex, 0, 2)] == pv)
            return i;
    return -1;
}

int32_t TrackAt(ProjektInfo* pi, int32_t x, int32_t y) { return TrackIndexOf(pi, FindPaneViewAt(pi, x, y)); }

int32_t HeaderColumnAt(ProjektInfo* pi, int32_t x, int32_t y) {
    CKor4View* v = ViewOfProjekt(pi);
    if (!v || pi->pi_Kind != kProjektVip) return 0;
    return x >= 0 && x < v->paneRect[0].left && y >= v->paneRect[0].top ? 1 : 0;
}

int32_t DropPoint(ProjektInfo* pi, POINT point, int32_t* track, int32_t* position) {
    PaneView* pv = FindPaneViewAt(pi, point.x, point.y);
    const int32_t t = TrackIndexOf(pi, pv);
    if (t < 0) return 0;
    if (track) *track = t;
    if (position) *position = std::max(0, PixelToSamplePos(pv, point.x));
    return 1;
}

void CloseEditsForFocus(ProjektInfo*, HWND newFocus) {
    if (!newFocus || newFocus != GetTimeEditWindow()) CloseTimeEdit(1);
    if (!newFocus || newFocus != GetValueEditWindow()) CloseValueEdit(1);
}

const char* OutputName(int32_t n) {
    static char name[160];
    GetAudioOutDeviceName(n, name, int32_t(sizeof name), 1);
    return name;
}

void MarkedRangeChange(ProjektInfo* pi, const MarkedRange* oldRange, const MarkedRange* newRange) {
    for (int32_t p = 0; p < PaneCount(pi); ++p) {
        int32_t first = 0, end = 0;
        ShownTracks(pi, p, &first, &end);
        for (int32_t i = first; i < end; ++i)
            if (SampleInfo* si = TrackOfIndex(pi, i)) DrawRangeMarkChange(pi, i, &si->si_Panes[p], oldRange, newRange, nullptr);
    }
}

void MoveCursorTo(ProjektInfo* pi, int32_t pos, int32_t) {
    if (!pi) return;
    MarkedRange r = pi->pi_RangeInfo;
    r.ri_Left = r.ri_Right = std::clamp(pos, 0, std::max(0, pi->pi_Length));
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
}

uint32_t LastUserScroll(ProjektInfo*) {
    // Tick values: the later of the last wheel step and the last scroll-bar drag.
    const uint32_t a = ViewInput.vi_LastWheelStep, b = ScrollBars.sb_LastHDragEnd;
    if (!a || !b) return a ? a : b;
    return int32_t(a - b) > 0 ? a : b;
}

HWND ProjectFrame(ProjektInfo* pi) { return pi ? static_cast<HWND>(pi->pi_Window) : nullptr; }

void PlaceMain(const ui::WINDOWPLACEMENT& placement, int32_t) {
    if (ui::FrameWindow* f = ui::GetMainFrame(); f && f->Handle()) ui::SetWindowPlacement(f->Handle(), &placement);
}

int32_t MainPlacement(ui::WINDOWPLACEMENT* placement) {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f && f->Handle() && ui::GetWindowPlacement(f->Handle(), placement) ? 1 : 0;
}

// The open projects with a window, in list order.
int32_t ProjectWindowAt(int32_t index, std::string* path, ui::WINDOWPLACEMENT* placement) {
    if (!Global) return 0;
    int32_t n = 0;
    for (ListNode* node = ListFirst(&Global->sb_PLProjektList); node; node = ListNext(node)) {
        auto* pi = FromNode<ProjektInfo>(node);
        if (!pi->pi_Window || n++ != index) continue;
        if (path) *path = GetProjektFilePath(pi);
        if (placement && !ui::GetWindowPlacement(ProjectFrame(pi), placement)) *placement = ui::WINDOWPLACEMENT{};
        return 1;
    }
    return 0;
}

// ---- the snapshot -----------------------------------------------------------------------

ProjektInfo* ActiveProjekt() {
    ui::FrameWindow* f = ui::GetMainFrame();
    ui::Document* doc = f ? f->GetActiveDocument() : nullptr;
    if (doc)
        if (ProjektInfo* pi = svc::app::DocumentProjekt(doc)) return pi;
    if (!Global) return nullptr;
    for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n))
        if (FromNode<ProjektInfo>(n)->pi_Window) return FromNode<ProjektInfo>(n);
    return nullptr;
}

void TakeSnapshot(void*) {
    ui::RemoveIdleHandler(TakeSnapshot, nullptr);
    const char* path = std::getenv("KORAVANT_SCREENSHOT");
    ui::FrameWindow* frame = ui::GetMainFrame();
    if (!path || !*path || !frame || !frame->Handle()) return;
    if (ProjektInfo* pi = ActiveProjekt(); pi && pi->pi_Length > 0) {
        int32_t a = pi->pi_Length / 4, b = pi->pi_Length / 4 * 3;
        if (const char* r = std::getenv("KORAVANT_SCREENSHOT_RANGE")) {
            long s = 0, e = 0;
            if (std::sscanf(r, "%ld,%ld", &s, &e) == 2 && s >= 0 && e > s) a = int32_t(std::min<long>(s, pi->pi_Length)),
                                                                            b = int32_t(std::min<long>(e, pi->pi_Length));
        }
        SetMarkedRange(pi, a, b);
    }
    for (int i = 0; i < 10; ++i) {
        frame->UpdateWindow();
        ui::PumpPendingMessages();
    }
    if (!ui::WriteWindowPng(path, frame->Handle())) std::fprintf(stderr, "snapshot: could not write %s\n", path);
    ui::PostQuitMessage(0);
}

}  // namespace

int32_t LivePlayPosition(ProjektInfo* pi) {
    PlayUnit* u = PlaybackRunning ? GetFirstOpenPlayUnit(pi) : nullptr;
    return u ? u->pu_PlayPos : -1;
}

int32_t ShownPlayCursor(ProjektInfo* pi) {
    const ShownCursor* s = ShownOf(pi, false);
    return s && PlaybackRunning ? s->sc_Position : -1;
}

void DrawPlayCursorInView(PlayUnit* unit, int32_t position, int32_t oldPosition) {
    (void)oldPosition;  // what shows is erased: the unit's old position may never have been drawn
    ProjektInfo* pi = unit ? unit->pu_Project : nullptr;
    if (!pi || !ViewWindowOf(pi)) return;
    ShownCursor* shown = ShownOf(pi, true);
    const bool live = position >= 0 && GetPlayUnitFillPosition(unit) != -1;
    const int32_t scrubbing = IsScrubbing();
    SetScrubbing(0);  // range marks are not drawn while scrubbing
    InvertCursorEverywhere(pi, shown->sc_Position);
    shown->sc_Position = -1;
    if (IsSoftScrollActive(pi) && position >= 0) {
        const int32_t page = (PlaySettings.Flags & kFlagsPageScrolling) ? 1 : 0;
        const int32_t reverse = (ProjectPlayMode(pi) & kPlayReverse) ? 1 : 0;
        const int32_t count = TrackCountOf(pi);
        for (int32_t i = 0; i < count; ++i)
            if (SampleInfo* si = TrackOfIndex(pi, i)) {
                PaneView& v = si->si_Panes[0];
                FollowSpan(position, &v.pv_VisibleStart, &v.pv_VisibleEnd, pi->pi_Length, page, reverse);
            }
        // The painter draws the cursor where it shows: none while the panes are redrawn.
        RedrawChangedPanes(pi, 1);
    }
    if (live) {
        InvertCursorEverywhere(pi, position);
        shown->sc_Position = position;
    }
    SetScrubbing(scrubbing);
    UpdateRulerCursors(pi, nullptr, -1, live ? position : -1, 0);
}

void ViewHeldMouseStep(uint32_t now) {
    if (ScrollBars.sb_Repeat && ScrollBars.sb_Projekt) ScrollRepeatOnTimer(ScrollBars.sb_Projekt, now);
}

void ViewEdgeScrollStep(uint32_t) { AutoScrollOnTimer(); }

void FollowPlaybackStep(uint32_t) {
    if (!PlaybackRunning || PreviewsNotFollowed) return;
    StepPlayPosition(GetFirstOpenPlayUnit(PlayProject));
}

int32_t ReadStartupLayoutFile(const char* path, int32_t phase) {
    if (!path || !plat::FileExists(path)) return 0;
    return phase == 1 ? ReadSessionFile(path, 0, 1) : ReadSessionFile(path, 1, 0);
}

int32_t InstallViewInProgram(const ViewResourceSetup& resources) {
    InstallTrackView();
    InstallViewInput();
    const int32_t skin = InitViewResources(resources);
    LoadVipSkinColours(resources.vr_BitmapsFolder);

    // Waveforms are drawn from the overview the loaders build.
    if (!Upcalls.BuildPeaks) InstallOverviewUpcalls();
    Fill(LoadHooks.BuildProjektPeaks, +[](ProjektInfo* pi, int64_t start, int64_t count) { BuildProjektPeaks(pi, start, count); });
    Fill(WaveProjektHooks.BuildProjektPeaks, +[](ProjektInfo* pi) { BuildProjektPeaks(pi, 0, pi->pi_Length); });

    // The foundations.
    Fill(ViewCalls.GetCurrentTrack, GetCurrentTrack);
    Fill(ViewCalls.GetPlayPosition, LivePlayPosition);
    Fill(ViewCalls.GetPlayUnitPosition, LivePlayPosition);
    Fill(ViewCalls.RestartPlayback, +[](ProjektInfo* pi, int32_t) { RestartPlayback(pi, 0); });
    Fill(TrackViewCalls.GetPlayPosition, ShownPlayCursor);
    Fill(TrackViewCalls.MouseDragging,
         +[](ProjektInfo*) { return int32_t(RangeDrag.rd_Active || ScrollBars.sb_Dragging || SliderDragActive()); });
    Fill(TrackViewCalls.UpdatePositionDisplays,
         +[](ProjektInfo* pi, int32_t kind, int32_t value) { UpdateTimeEdits(pi, value, kind, kTeSkipUnchanged, nullptr); });
    Fill(ObjectPaintCalls.MouseMode, +[] { return uint32_t(EffectiveMouseMode(nullptr)); });
    Fill(ObjectPaintCalls.SuppressSyncMarks, +[](ProjektInfo*) { return int32_t(PlaybackRunning || ScrollRedrawActive); });
    Fill(TrackHeaderCalls.RedrawTrack, RedrawTrackInPanes);
    Fill(TrackHeaderCalls.EditedElement, GetValueEditElement);
    Fill(HeaderLabelCalls.OutputDeviceCount, GetAudioOutDeviceCount);
    Fill(HeaderLabelCalls.OutputDeviceName, OutputName);
    Fill(HeaderLabelCalls.IsRecording, +[] { return RecordingRunning; });
    Fill(HeaderLabelCalls.SetActivePane, SetActivePane);
    Fill(HeaderLabelCalls.MainFrame, +[]() -> HWND {
        ui::FrameWindow* f = ui::GetMainFrame();
        return f ? f->Handle() : nullptr;
    });
    Fill(HeaderLabelCalls.InvalidateHeaders, +[](ProjektInfo* pi, uint32_t) { InvalidateProjectWindow(pi, 1 | 4); });

    // Input.
    Fill(ViewInputCalls.SetCurrentTrack,
         +[](ProjektInfo* pi, int32_t track, int32_t status) { SetCurrentTrack(pi, track, 0, status ? 1u : 0u); });
    Fill(ViewInputCalls.CycleTrackDeviceAtPoint, CycleTrackDeviceAtPoint);
    Fill(ViewInputCalls.CloseInPlaceEdits, CloseEditsForFocus);
    Fill(ViewInputCalls.FindTrackAt, TrackAt);
    Fill(ViewInputCalls.IsTrackHeaderAt, HeaderColumnAt);
    Fill(ViewInputCalls.ShowScrollBarPopup, +[](ProjektInfo* pi, int32_t bar, int32_t x, int32_t y) {
        ShowScrollBarPopup(pi, ViewWindowOf(pi), POINT{x, y}, bar);
    });
    Fill(ViewInputCalls.SetCurrentWaveProject, +[](ProjektInfo* pi) { CurrentProjekt = pi; });

    // Sessions and file opening.
    Fill(SessionCalls.PlaceMainWindow, PlaceMain);
    Fill(SessionCalls.HasChildFrame, +[](ProjektInfo* pi) { return int32_t(ProjectFrame(pi) != nullptr); });
    Fill(SessionCalls.PlaceProjectWindow, +[](ProjektInfo* pi, const ui::WINDOWPLACEMENT& placement) {
        if (HWND h = ProjectFrame(pi)) ui::SetWindowPlacement(h, &placement);
    });
    Fill(SessionCalls.ShowProjectWindow, +[](ProjektInfo* pi, int32_t showCmd) { ShowProjektWindow(pi, showCmd); });
    Fill(SessionCalls.GetMainPlacement, MainPlacement);
    Fill(SessionCalls.GetProjectWindow, ProjectWindowAt);
    Fill(OpenFileCalls.HasWindow, +[](ProjektInfo* pi) { return int32_t(ProjectFrame(pi) != nullptr); });
    Fill(OpenFileCalls.ActivateWindow, +[](ProjektInfo* pi) { ActivateProjekt(pi, 1); });
    Fill(OpenFileCalls.ShowProjectWindow, +[](ProjektInfo* pi) { ShowProjektWindow(pi, SW_SHOW); });
    Fill(OpenFileCalls.StopPlay, +[] { StopPlay(1); });
    Fill(OpenFileCalls.DropTarget, DropPoint);
    Fill(OpenFileCalls.InvalidateProjectWindow, InvalidateProjectWindow);
    Fill(OpenFileCalls.RedrawProject, +[](ProjektInfo* pi) { InvalidateProjectWindow(pi, 0); });

    // The engine's view seams.
    Fill(Hooks.DrawPlayCursor, DrawPlayCursorInView);
    Fill(Hooks.RedrawPositionMarks, +[](ProjektInfo* pi) { UpdateRulerCursors(pi, nullptr, -1, -1, 0); });
    Fill(Hooks.UpdatePositionDisplays,
         +[](ProjektInfo* pi, int32_t position) { UpdateTimeEdits(pi, position, 0, kTeSkipUnchanged, nullptr); });
    Fill(Hooks.LeftButtonInView, +[](ProjektInfo*) { return ViewInput.vi_LeftDown; });
    Fill(Hooks.LastUserScrollTick, LastUserScroll);
    Fill(Hooks.PushRangeHistory, PushRangeHistory);
    Fill(Hooks.DrawMarkedRange, MarkedRangeChange);
    Fill(Hooks.UpdateRangeDisplays, +[](ProjektInfo* pi, int32_t, int32_t) { UpdateRangeDisplays(pi, 1, 0); });
    Fill(Hooks.DrawTimeRulers, DrawTimeRulers);
    Fill(Hooks.MoveRange, MoveCursorTo);
    return skin;
}

int32_t ArmProgramSnapshot() {
    const char* path = std::getenv("KORAVANT_SCREENSHOT");
    if (!path || !*path) return 0;
    return ui::AddIdleHandler(TakeSnapshot, nullptr) ? 1 : 0;
}
