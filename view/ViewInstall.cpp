/*
 * Joins the track view to playback, session storage and file opening, through default function
 * tables that other code can replace and a service reset restores. Playback steps go through
 * DrawPlayCursorInView, which erases the old cursor line, lets the panes follow the position and
 * draws the line anew. The one cursor position kept for each project links that step with
 * ShownPlayCursor, so both must agree on what is on screen. An optional snapshot, armed
 * beforehand, runs once when the program is idle, writes the main window to a picture and ends the
 * program.
 */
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
#include "core/services/Service.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayFollow.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "engine/playback/Transport.h"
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
#include "view/ViewCommands.h"
#include "view/ViewInput.h"
#include "view/ZoomScroll.h"

namespace {

template <class T>
void ViewInstallFill(T*& slot, T* value) {
    if (!slot) slot = value;
}

// ---- the play cursor ------------------------------------------------------------------

// Where the cursor line shows in every pane of a project (-1 none). One value serves all
// panes, since every step draws or erases it in all of them.
struct ShownCursor {
    ProjektInfo* sc_Projekt;
    int32_t sc_Position;
};
// A function-local static is built at its first use, so the list does not depend on the start-up
// order of other globals.
std::vector<ShownCursor>& ShownCursors() {
    static std::vector<ShownCursor> v;
    return v;
}
// Finds the project's entry by a linear search. With create set, a missing entry is appended with
// position -1, so the result is never null. The pointer goes into the vector: a later append may
// move the entries, so don't keep it across another creating call.
ShownCursor* ShownOf(ProjektInfo* pi, bool create) {
    for (ShownCursor& s : ShownCursors())
        if (s.sc_Projekt == pi) return &s;
    if (!create) return nullptr;
    ShownCursors().push_back(ShownCursor{pi, -1});
    return &ShownCursors().back();
}

// The same call draws and erases: a second one at the same position takes the line away again.
// Each drawn line therefore needs exactly one matching call before the stored position changes, or
// a stale line stays. Negative positions draw nothing.
void InvertCursorEverywhere(ProjektInfo* pi, int32_t position) {
    if (position < 0) return;
    for (int32_t p = 0; p < PaneCount(pi); ++p) {
        int32_t first = 0, end = 0;
        // The shown tracks are the half-open span from first up to, but not including, end; both
        // start at 0, so an untouched span draws nothing.
        ShownTracks(pi, p, &first, &end);
        for (int32_t i = first; i < end; ++i)
            if (SampleInfo* si = TrackOfIndex(pi, i)) DrawCursorLine(pi, &si->si_Panes[p], position, nullptr);
    }
}

// ---- the seams of the sessions and the file opening ---------------------------------------

int32_t TrackIndexOf(ProjektInfo* pi, const PaneView* pv) {
    if (!pv) return -1;
    // The pane index is clamped to 0..2 to keep the array access in bounds, but the address
    // comparison decides. A pane view of another project therefore gives -1.
    const int32_t count = TrackCountOf(pi);
    for (int32_t i = 0; i < count; ++i)
        if (SampleInfo* si = TrackOfIndex(pi, i); si && &si->si_Panes[std::clamp(pv->pv_PaneIndex, 0, 2)] == pv)
            return i;
    return -1;
}

// Returns 0 and leaves both outputs untouched when the point is over no track. Either output may
// be null. The position is held at 0 or above but is not limited to the project's length.
int32_t DropPoint(ProjektInfo* pi, POINT point, int32_t* track, int32_t* position) {
    PaneView* pv = FindPaneViewAt(pi, point.x, point.y);
    const int32_t t = TrackIndexOf(pi, pv);
    if (t < 0) return 0;
    if (track) *track = t;
    if (position) *position = std::max(0, PixelToSamplePos(pv, point.x));
    return 1;
}




HWND ProjectFrame(ProjektInfo* pi) { return pi ? static_cast<HWND>(pi->pi_Window) : nullptr; }

ProjektInfo* OpenListedFile(const char* path) { return OpenFileByPath(path, 0, 1, nullptr, nullptr, 1); }

void PlaceMain(const ui::WINDOWPLACEMENT& placement, int32_t) {
    if (ui::FrameWindow* f = ui::GetMainFrame(); f && f->Handle()) ui::SetWindowPlacement(f->Handle(), &placement);
}

int32_t HasProjectFrame(ProjektInfo* pi) { return ProjectFrame(pi) != nullptr ? 1 : 0; }

void PlaceProjectFrame(ProjektInfo* pi, const ui::WINDOWPLACEMENT& placement) {
    if (HWND h = ProjectFrame(pi)) ui::SetWindowPlacement(h, &placement);
}

int32_t MainPlacement(ui::WINDOWPLACEMENT* placement) {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f && f->Handle() && ui::GetWindowPlacement(f->Handle(), placement) ? 1 : 0;
}

// The open projects with a window: the wave projects, then the virtual ones, each in list order.
int32_t ProjectWindowAt(int32_t index, std::string* path, ui::WINDOWPLACEMENT* placement) {
    if (!Global) return 0;
    int32_t n = 0;
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* node = ListFirst(list); node; node = ListNext(node)) {
            auto* pi = FromNode<ProjektInfo>(node);
            // The order of the two tests matters: a project without a window is skipped before n
            // is counted up. With windows on the first and third projects only, index 1 finds the
            // third.
            if (!pi->pi_Window || n++ != index) continue;
            if (path) *path = GetProjektFilePath(pi);
            // A placement that can't be read is handed back as an empty record, and the project
            // still counts as found.
            if (placement && !ui::GetWindowPlacement(ProjectFrame(pi), placement)) *placement = ui::WINDOWPLACEMENT{};
            return 1;
        }
    // Returning 0 tells a caller counting up from index 0 that there are no more windows.
    return 0;
}

void ActivateProjectWindow(ProjektInfo* pi) { ActivateProjekt(pi, 1); }

// The entries are matched to the table's fields by position, so their order must follow the
// declaration.
constexpr SessionCallTable kSessionDefaults{OpenListedFile, PlaceMain, HasProjectFrame, PlaceProjectFrame, MainPlacement,
                                            ProjectWindowAt};
constexpr OpenFileCallTable kOpenFileDefaults{HasProjectFrame, ActivateProjectWindow, DropPoint, InsertWaveIntoVip};

// ---- the snapshot -----------------------------------------------------------------------

ProjektInfo* ActiveProjekt() {
    // Prefers the project of the active document; without one, takes the first virtual project
    // that has a window.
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
    // Removed before anything else, so the snapshot is tried only once, whichever return is taken
    // below.
    ui::RemoveIdleHandler(TakeSnapshot, nullptr);
    const char* path = std::getenv("KORAVANT_SCREENSHOT");
    ui::FrameWindow* frame = ui::GetMainFrame();
    if (!path || !*path || !frame || !frame->Handle()) return;
    if (ProjektInfo* pi = ActiveProjekt(); pi && pi->pi_Length > 0) {
        // By default the middle half is marked: a length of 1000 gives 250 to 750.
        int32_t a = pi->pi_Length / 4, b = pi->pi_Length / 4 * 3;
        if (const char* r = std::getenv("KORAVANT_SCREENSHOT_RANGE")) {
            long s = 0, e = 0;
            // Both numbers must be read, with a start of at least 0 and an end beyond it;
            // otherwise the default range stays. Each is cut to the length: "100,5000" in a
            // project of length 1000 marks 100 to 1000.
            if (std::sscanf(r, "%ld,%ld", &s, &e) == 2 && s >= 0 && e > s) a = int32_t(std::min<long>(s, pi->pi_Length)),
                                                                            b = int32_t(std::min<long>(e, pi->pi_Length));
        }
        SetMarkedRange(pi, a, b);
    }
    // Handling messages can cause more painting and the reverse, so several rounds run before the
    // picture is taken.
    for (int i = 0; i < 10; ++i) {
        frame->UpdateWindow();
        ui::PumpPendingMessages();
    }
    if (!ui::WriteWindowPng(path, frame->Handle())) std::fprintf(stderr, "snapshot: could not write %s\n", path);
    // The program also ends when writing failed, with exit code 0; only the error output tells the
    // difference.
    ui::PostQuitMessage(0);
}

}  // namespace

SessionCallTable SessionCalls = kSessionDefaults;
OpenFileCallTable OpenFileCalls = kOpenFileDefaults;

namespace {
// Registered as test seams: the reset of the services puts the view's functions back.
svc::ServiceRecord g_sessionSeam{"seam:SessionCalls", [] { SessionCalls = kSessionDefaults; }, &SessionCalls,
                                 sizeof SessionCalls, nullptr};
svc::ServiceRecord g_openFileSeam{"seam:OpenFileCalls", [] { OpenFileCalls = kOpenFileDefaults; }, &OpenFileCalls,
                                  sizeof OpenFileCalls, nullptr};
// The comma expression registers both records while globals are being initialised. It must stay
// below them, since globals of one source file are initialised in order of definition.
const bool g_seamsRegistered = (svc::RegisterService(&g_sessionSeam), svc::RegisterService(&g_openFileSeam), true);
}  // namespace

int32_t TrackIndexAt(ProjektInfo* pi, int32_t x, int32_t y) { return TrackIndexOf(pi, FindPaneViewAt(pi, x, y)); }

// True left of the first pane and at or below its top, with no lower limit. With the pane's left
// edge at 120, x 119 counts and 120 does not.
int32_t IsTrackHeaderColumnAt(ProjektInfo* pi, int32_t x, int32_t y) {
    CKor4View* v = ViewOfProjekt(pi);
    if (!v || pi->pi_Kind != kProjektVip) return 0;
    return x >= 0 && x < v->paneRect[0].left && y >= v->paneRect[0].top ? 1 : 0;
}

int32_t LivePlayPosition(ProjektInfo* pi) {
    PlayUnit* u = PlaybackRunning ? GetFirstOpenPlayUnit(pi) : nullptr;
    return u ? u->pu_PlayPos : -1;
}

void DrawMarkedRangeInView(ProjektInfo* pi, const MarkedRange* oldRange, const MarkedRange* newRange) {
    for (int32_t p = 0; p < PaneCount(pi); ++p) {
        int32_t first = 0, end = 0;
        ShownTracks(pi, p, &first, &end);
        for (int32_t i = first; i < end; ++i)
            if (SampleInfo* si = TrackOfIndex(pi, i)) DrawRangeMarkChange(pi, i, &si->si_Panes[p], oldRange, newRange, nullptr);
    }
}

void MoveEditCursorInView(ProjektInfo* pi, int32_t pos, int32_t /*kind*/) {
    if (!pi) return;
    MarkedRange r = pi->pi_RangeInfo;
    // The edit cursor is a marked range of zero width. The inner max keeps the upper bound from
    // falling below 0, as std::clamp requires ordered bounds.
    r.ri_Left = r.ri_Right = std::clamp(pos, 0, std::max(0, pi->pi_Length));
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
}

uint32_t LastUserScrollTickInView(ProjektInfo*) {
    // Tick values: the later of the last wheel step and the last scroll-bar drag.
    const uint32_t a = ViewInput.vi_LastWheelStep, b = ScrollBars.sb_LastHDragEnd;
    // Zero means that this kind of scroll has not happened, so the other tick is returned, which
    // may be zero too.
    if (!a || !b) return a ? a : b;
    // The signed difference survives the wrap of the tick counter: a = 5 and b = 0xFFFFFFF0 differ
    // by 21, so a is rightly the later.
    return int32_t(a - b) > 0 ? a : b;
}

// Looks the entry up without creating one, and reports -1 once playback has stopped, even if a
// position is still stored.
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
    ShowRangeMarksWhileScrubbing(1);
    InvertCursorEverywhere(pi, shown->sc_Position);
    // Must be cleared before the redraw below; otherwise ShownPlayCursor would still report the
    // line just erased.
    shown->sc_Position = -1;
    if (IsSoftScrollActive(pi) && position >= 0) {
        const int32_t page = (PlaySettings.Flags & kFlagsPageScrolling) ? 1 : 0;
        const int32_t reverse = (ProjectPlayMode(pi) & kPlayReverse) ? 1 : 0;
        const int32_t count = TrackCountOf(pi);
        for (int32_t i = 0; i < count; ++i)
            if (SampleInfo* si = TrackOfIndex(pi, i)) {
                // Only the first pane follows playback, but on every track, including those
                // scrolled out of sight, so their time spans stay alike.
                PaneView& v = si->si_Panes[0];
                FollowSpan(position, &v.pv_VisibleStart, &v.pv_VisibleEnd, pi->pi_Length, page, reverse);
            }
        // The painter draws the cursor where it shows: none while the panes are redrawn.
        RedrawChangedPanes(pi, 1);
    }
    // Drawn after any redraw, which would paint over it, and stored so that the next step erases
    // exactly this line.
    if (live) {
        InvertCursorEverywhere(pi, position);
        shown->sc_Position = position;
    }
    ShowRangeMarksWhileScrubbing(0);
    PublishScrubView(pi);  // the follower may have scrolled the scrub pane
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

// Any phase other than 1 reads the same file with the two flags swapped. A null path or a missing
// file gives 0 without a read.
int32_t ReadStartupLayoutFile(const char* path, int32_t phase) {
    if (!path || !plat::FileExists(path)) return 0;
    return phase == 1 ? ReadSessionFile(path, 0, 1) : ReadSessionFile(path, 1, 0);
}

// Returns the result of InitViewResources alone; the popups and colours are set up whatever that
// result is.
int32_t InstallViewInProgram(const ViewResourceSetup& resources) {
    InstallViewInput();
    const int32_t skin = InitViewResources(resources);
    RegisterTrackViewPopups();
    LoadVipSkinColours(resources.vr_BitmapsFolder);

    return skin;
}

// Returns 1 only when the idle handler was added; with the variable unset or empty, nothing is
// armed.
int32_t ArmProgramSnapshot() {
    const char* path = std::getenv("KORAVANT_SCREENSHOT");
    if (!path || !*path) return 0;
    return ui::AddIdleHandler(TakeSnapshot, nullptr) ? 1 : 0;
}
