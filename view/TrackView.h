#pragma once
// The view of every project window: divides the client area into up to three panes and
// the rows of the tracks shown in each, places the skinned controls, and hands painting to
// the project-window redraw. It owns no project data. thread: ui.
#include <cstdint>

#include "controls/ToolTip.h"
#include "platform/ui/View.h"
#include "view/ViewSetup.h"

struct ProjektInfo;
struct SampleInfo;
class CSmpteEdit;
class XQEdit;
struct HeaderElement;
struct PaneView;
struct ObjectDrawContext;
namespace ui { class DC; }

// Posted to itself after creation; wParam bit 0: redraw the tracks marked for redraw.
constexpr UINT kMsgViewCreated = 0x400 + 116;

class CKor4View : public ui::View, public controls::ToolTipOwner {
public:
    CKor4View();
    ~CKor4View() override;

    ProjektInfo* GetProjekt() const;
    // Recomputes panes, rows and placed controls; nothing without a project with tracks.
    void LayoutProjectView();
    void OnDraw(ui::DC* dc) override;
    void OnPrint(ui::DC* dc, const RECT& printRect) override;
    void OnInitialUpdate() override {}
    void OnUpdate(ui::View*, LPARAM, void*) override {}
    bool IsTrackView() const { return true; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The view's own commands first (zoom, panes, range, markers, track routing), then the
    // document's.
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    // Tools only: areas without a registered tool have no tip.
    int32_t ToolTipHitTest(int32_t x, int32_t y, controls::CToolTip* tip) override;
    int32_t ToolTipText(controls::CToolTip* tip, intptr_t value1, intptr_t value2) override;

    RECT paneRect[3];
    int32_t clickPending;
    uint32_t clickTime;
    int32_t clickX, clickY;
    int32_t timeEditPane, timeEditSlot;
    CSmpteEdit* timeEdit;
    int32_t valueEditTrack, valueEditKind;
    XQEdit* valueEdit;
    HeaderElement* valueEditElement;
    int32_t valueEditOldValue;
};

// The factory the project-window template calls.
ui::View* CreateTrackView();

// The object painter's waveform: the source's samples in the object's pane view, drawn as a
// wave view of the display project (ctx names the object).
void DrawObjectWaveform(ProjektInfo* display, SampleInfo* source, PaneView* objectPane, int32_t waveColour,
                        int32_t backColour, float valueScale, ui::DC* dc, ObjectDrawContext* ctx);
// The time grid of a pane, its lines only while the project's grid switch is on.
void DrawPaneGrid(ProjektInfo* pi, PaneView* pv, ui::DC* dc, uint32_t gridFlags);
// The vertical auto zoom of an object's track, when the project has it on.
void AutoScaleObjectTrack(ProjektInfo* pi, SampleInfo* track, PaneView* pv);
// The project's tooltip: hidden; a mouse move relayed to it.
void HideProjectToolTip(ProjektInfo* pi);
void RelayProjectToolTip(ProjektInfo* pi, UINT message, WPARAM wParam, LPARAM lParam);

// Drawing height of a track row.
int32_t TrackInnerHeight(const ProjektInfo* pi, int32_t rowHeight);

// Invalidate-and-redraw flags: 1 invalidate instead of drawing now; with 1, 2 the track area
// and 4 the header column of a virtual project; without 1, 2 redraws at once.
void InvalidateProjectWindow(ProjektInfo* pi, uint32_t flags);
// Every open virtual project's window, then every wave project's (a change of how all look).
void RedrawAllProjectWindows();

// The track rows of one pane from the pane rectangle (step of the layout, for tests too).
// Returns 0 when the pane shows no track.
int32_t LayoutPaneRows(ProjektInfo* pi, int32_t pane, const RECT& paneArea, int32_t foldBusses);

// The tracks pane p shows, [first, end); an unset span means all.
void ShownTracks(const ProjektInfo* pi, int32_t pane, int32_t* first, int32_t* end);
int32_t FirstShownIndex(const ProjektInfo* pi, int32_t pane);  // -1 none
SampleInfo* FirstShownTrack(ProjektInfo* pi, int32_t pane);
SampleInfo* TrackOfIndex(ProjektInfo* pi, int32_t index);
int32_t TrackCountOf(const ProjektInfo* pi);
CKor4View* ViewOfProjekt(ProjektInfo* pi);
// The project's tooltip (null until a tool was registered).
controls::CToolTip* ProjectToolTip(ProjektInfo* pi);
