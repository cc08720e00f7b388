#pragma once
// The controls of a virtual project's track headers and pane frames: buttons, the volume and
// pan sliders with their value labels, plug-in slots, meters and the project buttons, drawn
// through the skin or plainly, and the slider clicks and drags that change a track's level and
// pan. thread: ui; not real-time safe.
#include <cstdint>

#include "platform/ui/Gdi.h"
#include "view/VipSkin.h"

struct ProjektInfo;
struct SampleInfo;
struct PaneView;

// he_State bits beyond the skin's.
enum : uint32_t { kHeHighlight = 0x200 };

// The controls of one track header, placed by the layout.
enum : int32_t {
    kTcTrackInfo, kTcMute, kTcSolo, kTcLock, kTcVolumeCurve, kTcPanCurve, kTcRecord, kTcRecordDevice,
    kTcPlayDevice, kTcMonitoring, kTcPlugins, kTcPluginSlot, kTcPluginMenu, kTcFx, kTcTrackType, kTcMinimize,
    kTcVolume, kTcVolumeLabel, kTcPan, kTcPanLabel, kTrackControls
};
struct TrackControls {
    HeaderElement tc_Controls[kTrackControls];
    SkinMeter tc_Meters[2];
};
// The track's controls (made on first use with the slider ranges) and their release.
TrackControls* TrackControlsOf(SampleInfo* si);
void ForgetTrackControls(SampleInfo* si);
// Sets the slider ranges of a new header: volume -32768..98303 (default 32767, page 1000,
// knob 10), pan -32768..32767 (default 0).
void InitTrackSliders(TrackControls* tc);

// Project-level controls: per pane the four zoom buttons, the two channel buttons, two rows
// of four project buttons, the single buttons (0, 1 the two singles; 2..6 the group of five;
// 7 the bus-track button; 8 LOCKMARKERS_BUTTON).
struct ProjectControls {
    HeaderElement pc_Zoom[3][4];
    HeaderElement pc_BypassLeft, pc_BypassRight;
    HeaderElement pc_Rows[2][4];
    HeaderElement pc_Singles[9];
};
ProjectControls* ProjectControlsOf(ProjektInfo* pi);
void ForgetProjectControls(ProjektInfo* pi);

// Linked stereo pairs: format flag 0x1000 with track flag 0x8000 marks the second track.
bool IsSecondOfLinkedPair(const ProjektInfo* pi, const SampleInfo* si);
SampleInfo* GetLinkedPartner(ProjektInfo* pi, SampleInfo* si);

// dc null: the view's DC.
void DrawTrackButton(HeaderElement* he, ProjektInfo* pi, ui::DC* dc);
void DrawRaisedButton(const HeaderElement* he, ui::DC* dc, const ProjektInfo* pi);
void DrawPressedButton(const HeaderElement* he, ui::DC* dc, const ProjektInfo* pi);
bool HitTrackControl(const HeaderElement* he, int32_t x, int32_t y);
void ToggleTrackButton(ProjektInfo* pi, HeaderElement* he);

void DrawTrackHeader(ProjektInfo* pi, SampleInfo* si, PaneView* pv, int32_t trackIndex, ui::DC* dc, int32_t pane);
void DrawTrackRecordControls(ProjektInfo* pi, SampleInfo* si, ui::DC* dc);
void DrawTrackTypeButton(ProjektInfo* pi, SampleInfo* si, PaneView* pv, ui::DC* dc);
void DrawTrackPluginSlots(ProjektInfo* pi, SampleInfo* si, PaneView* pv, ui::DC* dc);
void DrawTrackSlider(ProjektInfo* pi, HeaderElement* slider, int32_t value, HeaderElement* label, ui::DC* dc = nullptr);

// Write the value label and return the value in dB.
double FormatTrackVolume(ProjektInfo* pi, SampleInfo* si);
double FormatTrackPan(ProjektInfo* pi, SampleInfo* si);
void SetTrackVolume(ProjektInfo* pi, SampleInfo* si, int32_t level);
void SetTrackPan(ProjektInfo* pi, SampleInfo* si, int32_t pan);

// 0 miss, 1 left of the knob (value - page step), 2 right of it (+ page step), 3 on the knob.
int32_t ClickTrackSlider(ProjektInfo* pi, SampleInfo* si, HeaderElement* slider, int32_t x, int32_t y);
int32_t ClickTrackSliderReset(ProjektInfo* pi, SampleInfo* si, HeaderElement* slider, int32_t x, int32_t y);

// Drags (program-wide, ui thread). keyFlags: 0x4 fine, plus MK_SHIFT / MK_CONTROL for label drags.
void BeginSliderDrag(SampleInfo* si, HeaderElement* control, int32_t x, int32_t y);
void DragSlider(ProjektInfo* pi, HeaderElement* control, int32_t x, int32_t y, uint32_t keyFlags);
int32_t DragTrackControl(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keyFlags);
void EndSliderDrag(ProjektInfo* pi);
bool SliderDragActive();

void DrawPaneFrame(ProjektInfo* pi, int32_t pane, ui::DC* dc);
void DrawProjectButtons(ProjektInfo* pi, uint32_t skipMask, ui::DC* dc = nullptr);
void DrawPaneButton(int32_t index, ui::DC* dc, ProjektInfo* pi, int32_t pane);
void DrawProjectButton(int32_t index, ui::DC* dc, ProjektInfo* pi);
bool HasTrackControlsInPane(const ProjektInfo* pi, int32_t pane);
bool IsTrackShownInView(const ProjektInfo* pi, int32_t trackIndex);
