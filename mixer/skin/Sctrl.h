#pragma once
// The skinned controls of the mixer and the transport console: one record type for every
// kind, grouped in trees under a window root, drawn from skin bitmaps (mixer/skin/SctrlBitmap.h)
// and driven by the owner's window procedure. Identity, lookup, the value model, links,
// the multi-selection and the owners' callbacks live here.
// thread: ui for everything; not real-time safe. Every operation accepts a missing control
// and then does nothing (answers 0 or none).
#include <cstdint>
#include <vector>

#include "core/Lists.h"
#include "platform/ui/Types.h"

struct ProjektInfo;
namespace ui { class DC; struct CursorRecord; }

namespace mixer {

struct SctrlBitmap;
struct SctrlBitmapCache;

enum SctrlKind : int32_t {
    SctrlPicture = 0,
    SctrlButton = 1,
    SctrlFader = 11,
    SctrlSlider = 12,
    SctrlKnob = 13,
    SctrlScrollBar = 20,
    SctrlPeakMeter = 30,
    SctrlSurroundDisplay = 35,
    SctrlDragBar = 50,
    SctrlGroup = 100,
    SctrlSection = 101,
    SctrlStrip = 102,
    SctrlStripContainer = 103,
    SctrlMixerRoot = 1000,
    SctrlConsoleRoot = 1001,
};

// Style bits.
enum : uint32_t {
    kSctrlStyleFrame = 0x1,
    kSctrlStyleRaised = 0x2,
    kSctrlStyleCentred = 0x4,
    kSctrlStyleShadowText = 0x8,
    kSctrlStyleSelected = 0x10,
    kSctrlStyleRightText = 0x20,
    kSctrlStyleFont2 = 0x40,
    kSctrlStyleRepaintBack = 0x80,
    kSctrlStyleEditOnly = 0x100,
    kSctrlStyleFont3 = 0x400,
    kSctrlStyleParentCut = 0x800,
    kSctrlStyleNoRightRelease = 0x1000,
    kSctrlStyleDisabled = 0x2000,
    kSctrlStyleCaptionEdit = 0x4000,
    kSctrlStyleEditTime = 0x8000,
    kSctrlStyleEditLength = 0x10000,
    kSctrlStyleMeterAlt = 0x10000,
    kSctrlStyleEditNumber = 0x40000,
    kSctrlStyleAwayFromDefault = 0x80000,
    kSctrlStyleEditOption = 0x100000,
};

// State bits.
enum : uint32_t {
    kSctrlStateShown = 0x1,
    kSctrlStateVisible = 0x2,
    kSctrlStateStale = 0x8,
    kSctrlStateCaptured = 0x10,
    kSctrlStateNoText = 0x1000,
    kSctrlStateKindChanged = 0x2000,
    kSctrlStateAltPanel = 0x4000,
    kSctrlStateChanged = 0x20000,
    kSctrlStateReleased = 0x40000,
};

// Link flags.
enum : uint32_t { kSctrlLinkInverted = 0x2, kSctrlLinkRelative = 0x4, kSctrlLinkLevel = 0x10 };

// Flags of SctrlSetPosition and SctrlSetValue.
enum : uint32_t {
    kSctrlCallChange = 0x1,
    kSctrlPropagate = 0x2,
    kSctrlSelectionMode = 0x4,
    kSctrlNoSurface = 0x8,
    kSctrlCallRelease = 0x10,
    kSctrlRefreshText = 0x20,
    kSctrlStepUp = 0x100,
    kSctrlStepDown = 0x200,
    kSctrlStepFine = 0x400,
    kSctrlStepCoarse = 0x800,
    kSctrlStepUser = 0x1000,
};

// Value box flags of the slider family.
enum : uint32_t {
    kSctrlBoxShown = 0x1,
    kSctrlBoxEdit = 0x2,
    kSctrlBoxNoBackground = 0x4,
    kSctrlBoxKnobAngle = 0x8,
    kSctrlBoxNoInvert = 0x10,
    kSctrlBoxKnobJump = 0x20,
    kSctrlBoxFineDrag = 0x40,
    kSctrlBoxFrameEmpty = 0x80,
};

// Button styles.
enum : uint32_t {
    kSctrlButtonSunken = 0x1,
    kSctrlButtonPressRelease = 0x2,
    kSctrlButtonMomentary = 0x4,
    kSctrlButtonRepeat = 0x10,
    kSctrlButtonFixed = 0x20,
    kSctrlButtonIgnoreOff = 0x80,
    kSctrlButtonIgnoreOn = 0x100,
};

// Root flags and root styles.
enum : uint32_t {
    kSctrlRootLayoutEdit = 0x20,
    kSctrlRootUserSteps = 0x40,
    kSctrlRootFocusFrames = 0x100,
    kSctrlRootBoxFrames = 0x200,
    kSctrlRootNoFrames = 0x400,
};
enum : uint32_t {
    kSctrlRootButtonsRepaint = 0x8,
    kSctrlRootOwnerFaderBack = 0x20,
    kSctrlRootNoBitmaps = 0x40,
    kSctrlRootFreeing = 0x10000,
};

// Element ids of the level (dB) elements.
constexpr int32_t kVolumeFader = 200;
constexpr int32_t kMasterVolumeFader = 210;
constexpr int32_t kSurroundVolumeFader = 350;

constexpr int32_t kSctrlNoTrack = 0xffff;
constexpr int32_t kSctrlCaptionSize = 50;
constexpr int32_t kSctrlFirstLinkId = 65000;
constexpr int32_t kSctrlLastLinkId = 70000;

struct SctrlControl;

// control, project, track, column, value.
using SctrlEvent = void (*)(SctrlControl*, ProjektInfo*, int32_t, int32_t, float);
using SctrlConvert = double (*)(SctrlControl*, ProjektInfo*, int32_t, int32_t, double);
using SctrlFormat = void (*)(SctrlControl*);
using SctrlEditGetTime = int32_t (*)(SctrlControl*, int32_t);
using SctrlEditCommit = void (*)(SctrlControl*, int32_t);
// The strip of the index-th track of the container's project, none past the last.
using SctrlTrackStripAt = SctrlControl* (*)(SctrlControl* container, int32_t index);

struct SctrlRect {
    int32_t left, top, right, bottom;
};

struct SctrlControl {
    SctrlControl* next;
    SctrlControl* prev;
    int32_t kind;
    int32_t left, top, right, bottom;
    int32_t width, height;
    SctrlControl* parent;
    int32_t relX, relY;
    SctrlControl* root;
    uint32_t style;
    uint32_t state;
    char caption[kSctrlCaptionSize];
    char valueFormat[10];
    int32_t textColor;
    int32_t textX, textY;
    int32_t editFont;
    int32_t partFromParent;
    int32_t backgroundMode;
    SctrlBitmap* bitmaps[8];
    SctrlRect bitmapRects[8];
    int32_t colors[5];
    int32_t buttonState;
    int32_t elementId;
    int32_t track;
    int32_t column;
    int32_t linkGroup;
    uint32_t linkFlags;
    int32_t visualGroup;
    SctrlEvent onChange;
    SctrlEvent onPress;
    SctrlEvent onRelease;
    SctrlEvent onContext;
    SctrlEvent onRepeat;
    SctrlEditGetTime editGetTime;
    SctrlEditCommit editCommit;

    // Slider family (11, 12, 13).
    double position;
    double defaultPosition;
    double defaultEpsilon;
    double linkReference;
    double savedPosition;
    double dragAnchorPosition;
    double previousPosition;
    double stepSize;
    uint32_t valueBoxFlags;
    char valueText[52];
    int32_t valueBox[4];  // x, y, width, height
    int32_t valueColor;
    int32_t valueColorDefault;
    SctrlBitmap* valueSave;
    double userStep;
    double userAnchor;
    SctrlConvert getUserValue;
    SctrlConvert setUserValue;
    SctrlFormat formatValue;
    double secondPosition;
    int32_t handleX, handleExtraWidth, handleHeight;  // fader
    int32_t handleWidth, handleY;                     // slider
    int32_t dragAnchorX, dragAnchorY;
    int32_t centerX, centerY, radius, innerRadius;    // knob
    POINT lastPointer;
    SctrlRect barInset;                               // slider colour bar
    SctrlBitmap* markerBitmap;                        // fader
    SctrlBitmap* zoomedBitmap;

    // Button.
    int32_t pressState;
    uint32_t buttonStyle;

    // Scroll bar.
    int32_t thumbStart, thumbEnd;
    uint32_t scrollBarFlags;
    int32_t clrScroll, clrScrollSmall, clrOutLight, clrOutDark;
    int32_t stepCode;
    double dragFraction;
    int32_t scrollAnchorX;
    double dragAnchorFraction;

    // Peak meter.
    double level, peak;
    int32_t litLength, peakDrawn;
    uint32_t meterFlags;

    // Surround display.
    double posX, posY;
    double speakerX[5], speakerY[5];
    SctrlRect plotRect;
    int32_t posColor, speakerColor;

    // Drag bar: pointer and window position at the press (screen).
    POINT pressPointer, pressWindow;

    // Groups and roots.
    ListHeader childList;
    int32_t childCount;
    SctrlTrackStripAt trackStripAt;  // strip container

    // Roots.
    HWND hwnd;
    ui::DC* paintDc;
    ui::DC* faderDc;
    SctrlBitmapCache* bitmapCache;
    SctrlControl* captured;
    int32_t dragLinkGroup;
    void* editor;
    SctrlControl* editorTarget;               // the control the open editor edits
    void (*endEditor)(SctrlControl* root);    // ends it without taking its text
    SctrlControl* hover;
    SctrlControl* focus;
    int32_t selectionCount;
    uint32_t rootFlags;
    uint32_t rootStyle;
    int32_t linkAssignGroup;
    int32_t zoomMode;
    double zoomX, zoomY;
    int32_t textColorGlobal, textColorInactive;
    int32_t captionFont, font2, font3, editorFont;
    int32_t projectSource;
    ProjektInfo* project;
    int32_t visibleStrips, firstStrip, stripCount, stripCount2;
    int32_t drawBitmaps, drawFrames;
    const ui::CursorRecord* editCursor;
    int32_t skipBackground, needBackground, backgroundPainted;
    int32_t backgroundKind;       // skin key backgroundmode: 0 single, 1 tiled, 4 parts
    int32_t tracksSingle;         // feature bit tracks_single
    int32_t zoomedFaderScale;     // skin key zoomed_faderscale, percent
    int32_t grayedPeakColor;      // skin key clr_grayedpeak
    // Layout metrics of a mixer root (the skin's): section widths, shown master columns and
    // the heights of the input, aux, aux2, fx, fx2 and eq row bands.
    int32_t headWidth, trackWidth, masterWidth, masterColumns;
    int32_t rowHeights[6];
    // Roots: the window's position on the screen.
    int32_t windowX, windowY;
    // The times (ms) of the last two surface fader moves: the pick-up rule compares them.
    double surfaceMoveTime, surfacePreviousMoveTime;
};

// Element ids of the mixer's section groups.
constexpr int32_t kGroupHead = 700;
constexpr int32_t kGroupTracks = 701;
constexpr int32_t kGroupMaster = 702;
constexpr int32_t kGroupTail = 703;
constexpr int32_t kGroupSurround = 705;
constexpr int32_t kScrollBar = 502;

// Layer-wide switches (SctrlFlags).
enum : uint32_t { kSctrlKnobArmed = 0x1, kSctrlSkipMove = 0x2, kSctrlReportMissing = 0x4 };
extern uint32_t SctrlFlags;

// The peers of this layer that later parts of the mixer provide: the fader law, the control
// surface, the mixer shown and the value displays outside it. Test seam: while empty, levels
// are positions, the surface binding gets the feedback (svc::transportui, which the console's
// mixer/console/SurfaceBinding.h answers) and no outside display shows values.
struct SctrlPeerCalls {
    double (*FaderPosToLevel)(double position) = nullptr;
    double (*LevelToFaderPos)(double level) = nullptr;
    void (*ButtonToSurface)(SctrlControl* control, int32_t state) = nullptr;
    void (*ValueToSurface)(SctrlControl* control, double position) = nullptr;
    // The root of the mixer currently shown, none when no mixer shows.
    SctrlControl* (*ShownMixerRoot)() = nullptr;
    // The value of the focused control to the time display's and the track view's field 8.
    void (*ShowValueField)(ProjektInfo* pi, const char* text) = nullptr;
    // Whether a key is held: 0x10 Shift, 0x11 Ctrl, 0x12 Alt (the window layer's key state
    // otherwise).
    int32_t (*KeyDown)(int32_t vk) = nullptr;
};
extern SctrlPeerCalls g_SctrlPeers;

// ---- Creation and set-up -------------------------------------------------------------
SctrlControl* SctrlAlloc(int32_t kind);
void SctrlInitControl(SctrlControl* c, int32_t kind, int32_t x, int32_t y, int32_t width, int32_t height);
SctrlControl* SctrlCreateChild(SctrlControl* parent, int32_t kind, int32_t x, int32_t y, int32_t width,
                               int32_t height);
void SctrlChangeKind(SctrlControl* c, int32_t kind);
void SctrlResize(SctrlControl* c, int32_t width, int32_t height);
void SctrlSetText(SctrlControl* c, const char* text, int32_t x, int32_t y);
void SctrlSetCaption(SctrlControl* c, const char* text, int32_t length);
void SctrlSetId(SctrlControl* c, int32_t elementId, int32_t track, int32_t column);
void SctrlSetVisualGroup(SctrlControl* c, int32_t group);
void SctrlSetValueBox(SctrlControl* c, int32_t x, int32_t y, int32_t width, int32_t colour);
void SctrlSetLink(SctrlControl* c, int32_t linkGroup, uint32_t linkFlags);
void SctrlFree(SctrlControl* c);

// ---- Kinds ---------------------------------------------------------------------------
SctrlControl* SctrlIsSlider(SctrlControl* c);
SctrlControl* SctrlIsScrollBar(SctrlControl* c);
bool SctrlIsGroup(const SctrlControl* c);
bool SctrlIsDbElement(int32_t elementId);
ProjektInfo* SctrlRootProject(SctrlControl* c);
// The project playback uses: the play project, else the program's current project.
ProjektInfo* SctrlPlayProject();

// ---- Lookup --------------------------------------------------------------------------
SctrlControl* SctrlFind(SctrlControl* group, int32_t elementId, int32_t track, int32_t column);
// SctrlFind(group, elementId, -1, column) for many lookups in a tree whose shape, ids, columns
// and kinds stay as they are: the tree is walked once, at the first lookup, not once a lookup.
class SctrlFinder {
public:
    explicit SctrlFinder(SctrlControl* group);
    ~SctrlFinder();
    SctrlFinder(const SctrlFinder&) = delete;
    SctrlFinder& operator=(const SctrlFinder&) = delete;
    SctrlControl* Find(int32_t elementId, int32_t column);

    struct Entry {
        int32_t elementId;
        int32_t next;  // the next entry of the same chain, later in the walk; -1 for none
        SctrlControl* control;
    };

private:
    SctrlControl* m_Group;
    bool m_Walked = false;
    std::vector<Entry> m_Entries;  // in walk order
    std::vector<int32_t> m_Chains;  // by hashed id, each chain's first entry
};
SctrlControl* SctrlFindByLinkGroup(SctrlControl* group, int32_t linkGroup);
int32_t SctrlFindButtonState(SctrlControl* root, int32_t elementId, int32_t track, int32_t column);
int32_t SctrlHitTest(const SctrlControl* c, int32_t x, int32_t y);
// Calls visit for every child of a group (a strip container's track strips after its own
// children), in order; stops when visit answers true and answers that child.
SctrlControl* SctrlForEachChild(SctrlControl* group, bool (*visit)(SctrlControl*, void*), void* data);

// ---- Values --------------------------------------------------------------------------
int32_t SctrlSetValue(SctrlControl* group, int32_t elementId, int32_t track, int32_t column, int32_t linkGroup,
                      double value, SctrlControl* source, uint32_t flags);
void SctrlSetPosition(SctrlControl* c, double value, uint32_t flags);
void SctrlNotify(SctrlControl* c, uint32_t flags);
void SctrlPropagate(SctrlControl* c, uint32_t flags);
void SctrlUpdateValueText(SctrlControl* c, uint32_t flags);
void SctrlSurfaceResync(SctrlControl* c, int32_t all);

// ---- Selection and links -------------------------------------------------------------
// keys: mouse-message key flags (MK_CONTROL 0x8, MK_SHIFT 0x4).
void SctrlSelect(SctrlControl* root, SctrlControl* c, uint32_t keys);
void SctrlSetSelected(SctrlControl* c, int32_t on);
void SctrlSelectLinkGroup(SctrlControl* root, int32_t linkGroup, int32_t mode);
void SctrlStoreLinkReference(SctrlControl* root, int32_t linkGroup, int32_t all);
void SctrlCopyLinkGroup(SctrlControl* root, SctrlControl* templ, int32_t newId);

// ---- Redraw (mixer/skin/SctrlDraw.cpp) -----------------------------------------------------
void SctrlRedraw(SctrlControl* c);
void SctrlRedrawSelected(SctrlControl* c);

}  // namespace mixer
