#pragma once
// What the project window's drawing reads from the rest of the program: the colour scheme
// and settings words the application fills at start-up, the per-project view state that
// the project record has no room for. The subsystems drawn on top of the track view
// (objects, MIDI notes, envelopes, headers, transport, video) are reached through their
// services (controls/services). thread: ui.
#include <cstdint>

#include "platform/ui/Gdi.h"
#include "view/VipSkin.h"

struct ProjektInfo;
struct SampleInfo;
struct PaneView;
struct PlayListEntry;
class CKor4View;
class CMarkerSprite;
namespace controls { class CDIB; class CToolTip; }

constexpr COLORREF kNoColour = 0xFFFFFFFFu;  // "do not draw" for colour arguments

struct ViewColourScheme {
    COLORREF cs_Waveform = 0x41B5F3;
    COLORREF cs_WaveBackground = 0xEED5CA;
    COLORREF cs_ObjectGradientBottom = 0xA06B5F;
    COLORREF cs_SelectedTop = 0x5050FF;
    COLORREF cs_SelectedBottom = 0x0000FF;
    COLORREF cs_CrossfadeHighlight = 0x11FFCA;
    COLORREF cs_Outline = 0x000000;
    COLORREF cs_ArrangementTop = 0xA49090;
    COLORREF cs_ArrangementBottom = 0xC0B6B6;
    COLORREF cs_ArrangementTransparent = 0x000000;
    COLORREF cs_Grid = 0x202020;
    int32_t cs_GridLineStyle = PS_DOT;  // PS_NULL: ticks only
    COLORREF cs_SplitLine = 0x808080;
    COLORREF cs_Background = 0xC0C0C0;  // behind the video strip
};
extern ViewColourScheme ViewColours;

struct ViewSettingsRecord {
    int32_t vs_VerticalViewSplit = 50;  // percent
    int32_t vs_VideoHeight = 50;        // 25, 50, 100 or 200
    uint32_t vs_Flags = 0;              // [Factors] Flags: 0x1 the view follows playback, 0x2 page-wise
    uint32_t vs_Flags3 = 0;             // 0x200: the third ruler sprite
    int32_t vs_FrameRate = 25;          // global frame rate
    int32_t vs_TimeDisplayCount[3] = {0, 0, 0};  // configured time displays of the three sets
    int32_t vs_TimeDisplayKinds[3][5] = {};
    uint32_t vs_StatusStoreFlags = 0xF000;      // what a state snapshot recall restores
    uint32_t vs_ZoomStatusStoreFlags = 0x1000;  // what a zoom snapshot recall restores
};
extern ViewSettingsRecord ViewSettings;

// Grid and ruler state of a project that its record has no fields for.
struct ProjektGrid {
    int32_t pg_GridOn;           // grid lines in tracks
    int32_t pg_OverrideOn;
    int32_t pg_OverrideKind;     // 1..8
    double pg_OverrideSpacing;   // samples
    int32_t pg_Subdivisions;     // per beat
    int32_t pg_OffsetOn;
    int64_t pg_Offset;           // samples subtracted from displayed times
};

constexpr int32_t kMaxPanes = 3;
constexpr int32_t kPaneTimeDisplays = 5;

// What the layout of a project's view places, kept per project.
struct ProjektViewState {
    ProjektInfo* vw_Projekt;
    CKor4View* vw_View;
    RECT vw_PaneRect[kMaxPanes];       // as the view's paneRect
    RECT vw_HScroll[kMaxPanes];
    RECT vw_VScroll[kMaxPanes];
    RECT vw_VideoStrip;
    RECT vw_VideoHeader[2];
    int32_t vw_TimeDisplayOffset;      // pane 0's time displays start this far right
    HeaderElement vw_TimeDisplays[kMaxPanes][kPaneTimeDisplays];
    int32_t vw_TimeDisplayCount[kMaxPanes];
    PaneTimeEdit vw_TimeEdits[3][kPaneTimeDisplays];  // texts of the three time-display rows
    HeaderElement vw_ZoomButtons[kMaxPanes][6];
    CMarkerSprite* vw_Sprites[kMaxPanes][3];  // edit cursor, play position, locate
    controls::CToolTip* vw_ToolTip;    // made on the first tool registration
    ProjektGrid vw_Grid;
    // Order of the last range change and the last object selection (Delete takes the later).
    uint64_t vw_RangeStamp;
    uint64_t vw_ObjectStamp;
};

// The state of pi, made on first use when create is set; null without a project.
ProjektViewState* ViewStateOf(ProjektInfo* pi, bool create = true);
// Drops the state (sprites freed) when the project goes.
void ForgetViewState(ProjektInfo* pi);
