#pragma once
// The skin of the virtual-project view: the layout file "vip.ini" of a skin folder with its
// bitmaps, read into one program-wide record, and the drawing built on it (element images,
// header elements, track-header backgrounds, separators, ruler bands, scroll bars, meters).
// thread: ui; not real-time safe.
#include <cstdint>

#include "core/Paths.h"
#include "platform/ui/Gdi.h"

struct ProjektInfo;
struct PaneView;
struct PlayListEntry;
struct SampleInfo;
namespace controls { class CDIB; }

// Element ids of the layout file's sections.
enum : int32_t {
    kSkVolumeFader = 1, kSkPanFader = 2, kSkPeakMeter = 3, kSkTrackInfoButton = 4,
    kSkMuteButton = 5, kSkSoloButton = 6, kSkLockButton = 7, kSkVolumeCurvesButton = 8,
    kSkPanCurvesButton = 9, kSkRecordButton = 10, kSkMultiCardButton = 11, kSkSurroundButton = 12,
    kSkMarkersButton = 13, kSkLockMarkersButton = 14, kSkVZoomInButton = 15, kSkVZoomOutButton = 16,
    kSkHZoomInButton = 17, kSkHZoomOutButton = 18, kSkTrackTile = 19, kSkTrackUpperEnd = 20,
    kSkTrackLowerEnd = 21, kSkVolumeFaderHandle = 22, kSkPanFaderHandle = 23, kSkTopLeftCorner = 24,
    kSkTopLeftGridFill = 25, kSkTopLeftMarkerStart = 26, kSkTopMarkerTile = 27, kSkTopRightCorner = 28,
    kSkPeakMeterUpper = 29, kSkPeakMeterLower = 30, kSkPeakMeterScale = 31, kSkTrackTypeButton = 32,
    kSkBottomLeftCorner = 33, kSkBottomTile = 34, kSkBottomRightCorner = 35, kSkMarkerNormal = 36,
    kSkMarkerPause = 37, kSkMarkerPunchIn = 38, kSkMarkerPunchOut = 39, kSkLoadStatus1 = 44,
    kSkLoadZoom1 = 48, kSkHScrollBar = 52, kSkVScrollBar = 53, kSkVScrollUpperEnd = 54,
    kSkVScrollLowerEnd = 56, kSkHScrollRightEnd = 58, kSkVolumeFaderValue = 59, kSkPanFaderValue = 60,
    kSkHZoomMenuButton = 61, kSkVZoomMenuButton = 62, kSkMarkerIndex = 63, kSkMarkerSubIndex = 64,
    kSkPlayDeviceButton = 65, kSkRecordDeviceButton = 66, kSkPluginsButton = 67, kSkPluginSlot1 = 68,
    kSkTimeEdit = 69, kSkMixerButton = 70, kSkGridButton = 82, kSkGlobalMuteButton = 83,
    kSkGlobalSoloButton = 84, kSkGlobalMixFxButton = 85, kSkBypassLeft = 86, kSkBypassRight = 87,
    kSkHideBusses = 88, kSkFxButton = 89, kSkTrackMinimizeButton = 90, kSkPluginMenu1 = 102,
    kSkMonitoringButton = 103,
};

constexpr int32_t kSkinIds = 104;     // ids 1..104
constexpr int32_t kSkinLevels = 5;    // size levels 0..4
constexpr int32_t kSkinStates = 5;    // state images 0..4
constexpr int32_t kSkinBitmaps = 64;  // distinct bitmap files of one skin

struct SkinElementRow {
    int32_t id;
    int32_t columns;
    const char* section;
};
// The 78 rows of the layout file's element table.
extern const SkinElementRow kVipSkinElements[];
extern const int32_t kVipSkinElementCount;

// Slot flags.
enum : uint32_t { kSkAnchorMask = 0xF, kSkAnchored = 0x10000, kSkTextOption = 0x20000 };

struct SkinImage {
    controls::CDIB* img_Bitmap;  // null: no image
    RECT img_Source;             // top-down; right == 0: the whole bitmap
    uint8_t img_Keyed;           // holds magenta pixels, which are left out when drawn
};

struct SkinSlot {
    SkinImage sl_Images[kSkinStates];
    RECT sl_Box;       // relative to the element's origin
    RECT sl_TextBox;
    RECT sl_NameBox;
    int32_t sl_HideHeight;
    uint32_t sl_Flags;
    int32_t sl_TextColour;  // -1 default
};

struct VipSkinRecord {
    char vs_Folder[kMaxPath];  // with a trailing '/'
    char vs_BitmapsFolder[kMaxPath];  // a skin's fallback for bitmaps ("": none)
    SkinSlot vs_Slots[kSkinIds][kSkinLevels];  // [id - 1][level]
    int32_t vs_LevelCount;     // 5
    int32_t vs_Thresholds[10]; // [1..9]; only 1..4 are used
    uint32_t vs_Switches;      // bit 0 alternate track colours, bit 1 no gradients
    int32_t vs_TextColour;
    int32_t vs_SeparatorColour;       // -1: no line
    int32_t vs_TrackGapColours[3];
    int32_t vs_HighlightColour;
    int32_t vs_TooltipColours[2];
    int32_t vs_GrayedPeakColour;
    int32_t vs_MinimizedTrackHeight;
    int32_t vs_InitialTrackHeight;
    int32_t vs_FullTrackHeight;
    int32_t vs_PluginSlotGap;
    int32_t vs_GrayedPeakHeight;
    // The bitmap cache: files of the skin folder, each loaded once.
    controls::CDIB* vs_Bitmaps[kSkinBitmaps];
    char vs_BitmapNames[kSkinBitmaps][100];
    int32_t vs_BitmapCount;
};
extern VipSkinRecord VipSkin;

// Zeroes the record, sets the defaults and reads "vip.ini" of the skin: the folder
// bitmapsFolder + skinName + '/' (the bitmaps folder itself for an empty name). A missing
// file leaves the defaults. Returns 1 when a layout file was read, else 0.
int32_t LoadVipSkin(const char* bitmapsFolder, const char* skinName);
// The layout reader's header skin mode over a text (controls/SkinLayout.h): fills the slots
// and the global values of an already prepared record.
void ParseVipSkinLayout(VipSkinRecord* skin, const char* text, int32_t length);
// Frees the loaded bitmaps and zeroes the record.
void FreeVipSkin();
// Zeroes the record and sets the defaults (no bitmaps).
void ResetVipSkin(const char* folder);

// Accessors (ids outside 1..104 and levels outside 0..4 have no slot).
SkinSlot* GetSkinElement(int32_t id, int32_t level);
bool SkinElementExists(int32_t id, int32_t level);
int32_t SkinElementWidth(int32_t id, int32_t state, int32_t level);
int32_t SkinElementHeight(int32_t id, int32_t state, int32_t level);
void SkinElementBox(int32_t id, RECT* rect, int32_t x, int32_t y, int32_t level);
void SkinElementTextBox(int32_t id, RECT* rect, int32_t x, int32_t y, int32_t level);
void SkinElementNameBox(int32_t id, RECT* rect, int32_t x, int32_t y, int32_t level);
int32_t SkinElementHideHeight(int32_t id, int32_t level);
uint32_t SkinElementFlags(int32_t id, int32_t level);
COLORREF SkinElementTextColour(int32_t id);
bool SkinHasSeparatorLine();
int32_t RulerStripHeight();
int32_t BottomCornerHeight();
int32_t SkinMinTrackHeight();
int32_t SkinMinimizedTrackHeight();
int32_t SkinFullTrackHeight();
int32_t SkinPluginSlotGap();
bool SkinAlternatingTrackColour();
bool SkinNoGradients();
void SkinTooltipColours(COLORREF* colour1, COLORREF* colour2);

// Drawing of element images (a missing element draws nothing).
void BlitSkinElement(int32_t id, int32_t state, ui::DC* dc, int32_t x, int32_t y, int32_t level);
// Drawn only from minX on and at most maxWidth wide (flags: reserved, 0).
void BlitSkinElementClipped(int32_t id, int32_t state, ui::DC* dc, int32_t x, int32_t y, int32_t minX,
                            int32_t maxWidth, uint32_t flags);
// The image repeated from x0 up to x1 (exclusive), or from y0 down to y1.
void TileSkinElementX(ui::DC* dc, int32_t id, int32_t state, int32_t x0, int32_t x1, int32_t y);
void TileSkinElementY(ui::DC* dc, int32_t id, int32_t state, int32_t x, int32_t y0, int32_t y1);
// The first state image stretched to length by 2-pixel end caps and its tiled middle.
void DrawSkinBar(int32_t id, ui::DC* dc, int32_t x, int32_t y, int32_t length);

// A placed header element (track controls, project buttons, pane buttons, time displays).
enum : uint32_t { kHeOn = 0x1, kHeSecondState = 0x2, kHeSecondText = 0x40, kHeValueBox = 0x80000 };
struct HeaderElement {
    int32_t he_X, he_Width, he_Y, he_Height;
    int32_t he_Id;     // 0: not shown
    int32_t he_Level;
    int32_t he_KnobWidth;  // faders: the handle length
    uint32_t he_State;
    char he_Text[64];
    int32_t he_TextId;  // string of the second text
    // Plain look, slider values and custom painters (track header controls).
    COLORREF he_PressedColour, he_NormalColour;
    int32_t he_Min, he_Default, he_Max, he_Value;
    int32_t he_PageStep;
    int32_t he_KnobLeft, he_KnobRight;  // computed when the slider is drawn
    void (*he_PaintPressed)(const HeaderElement* he, ui::DC* dc, const ProjektInfo* pi);
    void (*he_PaintNormal)(const HeaderElement* he, ui::DC* dc, const ProjektInfo* pi);
    int32_t he_Kind;  // time displays: the display kind (kept apart from the state flags)
};

// One time display of a project's three rows: the text and the kind it was made for.
struct PaneTimeEdit {
    int32_t te_Kind;
    char te_Text[32];
};

// Size level for a height: the highest level whose threshold exceeds it and at which the
// element exists (id 0: the threshold alone), else 0.
int32_t ChooseSkinLevel(int32_t height, int32_t id);
// bottom <= 0: no limit.
void PlaceHeaderElement(HeaderElement* he, int32_t id, int32_t x, int32_t y, int32_t bottom);
// rects: the area (left, top, right, bottom) the anchor refers to.
void PlaceHeaderElementAnchored(HeaderElement* he, int32_t id, const RECT& area, int32_t anchor,
                                const RECT* alternative);
void DrawHeaderElement(const ProjektInfo* pi, const HeaderElement* he, ui::DC* dc, int32_t state);

// Track-header background from top to bottom (exclusive); bus: state 1 of the tile when the
// skin has one. current: the track is the current one of a project with several tracks:
// a frame in the highlight colour around paneArea.
void DrawTrackHeaderBackground(ui::DC* dc, int32_t x, int32_t top, int32_t bottom, bool bus, bool current,
                               const RECT* paneArea);
// Up to three separator lines below a track; space: pixels to the next track (1 to 3 lines).
void DrawTrackSeparator(ui::DC* dc, int32_t left, int32_t right, int32_t y, int32_t space, bool highlight);
// Ruler band of a pane from x to x1: start piece, tile (state 0, 1 over [rangeX0, rangeX1),
// 2 over [prevX0, prevX1) when the skin has state 2), right corner.
void DrawRulerBand(ui::DC* dc, int32_t x, int32_t x1, int32_t y, int32_t rangeX0, int32_t rangeX1,
                   int32_t prevX0, int32_t prevX1);
// Scroll bars: from y0 to y1 (or x0 to x1), thumb over [t0, t1).
void DrawVerticalScrollBar(ui::DC* dc, int32_t x, int32_t y0, int32_t y1, int32_t t0, int32_t t1);
void DrawHorizontalScrollBar(ui::DC* dc, int32_t y, int32_t x0, int32_t x1, int32_t t0, int32_t t1);
void DrawBottomStrip(ui::DC* dc, int32_t x, int32_t x1, int32_t y);

// A level meter of a track header.
enum : uint32_t { kMeOn = 0x2, kMeSecondImages = 0x20 };
struct SkinMeter {
    int32_t me_Id;      // PEAKMETER_UPPER or PEAKMETER_LOWER (0: PEAKMETER_UPPER)
    int32_t me_X, me_Y, me_Length;
    uint32_t me_Flags;  // kMeOn: shown; kMeSecondImages: unlit part from the second image set
    int32_t me_Scale[48];  // level values of the 48 steps, rising
    int32_t me_Peak;    // highest step seen
    int32_t me_Hold;    // stored hold value: the highest step value the level reached
    int32_t me_Level;   // current level, 16-bit sample units (33000: a clip)
    uint32_t me_LevelTime;  // tick of the last level change or decay
};
// withLevel 0: nothing lit, the mark at the step of the hold value.
void DrawTrackMeter(SkinMeter* meter, ui::DC* dc, int32_t level, int32_t withLevel, int32_t grayed);
// Lays a meter out at (x, y) over length pixels with the 48-step scale of level values
// (step 0 at 0, step 47 at 65534) and switches it on; levels and holds cleared.
void SetupSkinMeter(SkinMeter* meter, int32_t id, int32_t x, int32_t y, int32_t length);
// Redraws both meters of the tracks [first, end) that are on, grayed while the track has flag
// 0x80000; skipArmed leaves out tracks armed for audio recording unless [Factors] Flags bit
// 0x8 shows them. A meter under the in-place value edit is left alone. Draws on the view.
void UpdateTrackMeters(ProjektInfo* pi, int32_t first, int32_t end, int32_t skipArmed);
// The track-view side of a published meter record (code: track index; others ignored): the
// track's meter records (si_Meters) take the peaks and its two skin meters show their level
// and hold. Only with the meters and track controls shown. thread: ui.
// The track's two meter records follow its skin meters: laid out over them, visible (so the
// mix measures the track) while they are shown.
void SyncTrackMeterRecords(ProjektInfo* pi, SampleInfo* si);
void TrackViewMeterRecord(ProjektInfo* pi, int32_t code, int32_t peakLeft, int32_t peakRight, double energyLeft,
                          double energyRight, int32_t frames);
void TrackViewMeterRecord(ProjektInfo* pi, int32_t code, int32_t peakLeft, int32_t peakRight);
// Decays the meter records of pane 0's tracks by the time since their last change (333 ms
// time constant) and, unless noDraw, redraws their meters (a clip shows red at the far end).
// thread: ui.
void TrackViewLevelMeters(ProjektInfo* pi, int32_t noDraw);

// The pane's top and bottom pieces through the skin; pv: the pane's first shown track.
// parts: 1 the top-left corner with the project buttons (4 multi-IO, 8 surround, 0x10 the
// group of markers, grid, global mute, solo, mix effects and the bus-track button), 2 the
// ruler band, 0x20 the right corner with the lock-markers button, 0x40 the bottom-left
// corner with the store buttons (pane 0), 0x100 the pane's vertical zoom-out button.
// Corners and their buttons go through offscreen copies, so they never flicker.
enum : uint32_t {
    kPtCorner = 0x1, kPtRuler = 0x2, kPtMultiIo = 0x4, kPtSurround = 0x8, kPtButtonGroup = 0x10,
    kPtRightCorner = 0x20, kPtStoreButtons = 0x40, kPtZoomOut = 0x100,
};
void DrawPaneTop(ProjektInfo* pi, PaneView* pv, ui::DC* dc, int32_t pane, uint32_t parts);
// The lines below one track of a pane (draw modes with "Show Border"): up to three in the
// separator colours, the line between the current track and the one before it, and the drop
// place of a track drag, in the highlight colour.
void DrawTrackSeparator(ui::DC* dc, PaneView* pv, ProjektInfo* pi, int32_t track);
// Every shown track's separators in every pane; dc null: the view's.
void DrawTrackSeparators(ProjektInfo* pi, ui::DC* dc);

// Markers of kinds 0x2000 and 0x4000 are drawn and hit in the lower half of the ruler band.
bool IsLowerLaneMarker(const PlayListEntry* marker);
