#pragma once
// The surround panner of a track: a modeless window with the listening field in which the
// track's source and the speakers are dragged with the mouse or the joystick, the surround
// automation written live or drawn over the marked range, the display options, the zoom, and
// the ".sur" presets. A track that is not surround-panned gets the stereo layout (pan, width,
// centre level, channel switches). Window tier, ui thread.
#include <cstdint>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"

struct ProjektInfo;
struct SampleInfo;

namespace mixer {

constexpr int32_t kPannerSurroundTemplate = 359;
constexpr int32_t kPannerStereoTemplate = 2188;
// Controls of the two templates.
enum : int32_t {
    kPanPresetCombo = 1171, kPanPresetSave = 191, kPanPresetLoad = 190, kPanPresetDelete = 194,
    kPanTwoChannel = 567, kPanPanSettings = 545, kPanLfeSettings = 115, kPanDevices = 103,
    kPanAutoOn = 550, kPanRecordLamp = 551, kPanDraw = 555, kPanGlobalSpeakers = 1170,
    kPanShowDb = 552, kPanShowField = 553, kPanShowNames = 554, kPanZoomUp = 556, kPanZoomDown = 557,
    kPanDivBar = 559, kPanDivText = 564, kPanFieldFrame = 525, kPanPlay = 546, kPanHelp = 57670,
    kPanCentreEdit = 3986, kPanPanEdit = 485, kPanWidthEdit = 486, kPanAllTracks = 3991,
    kPanCopyLR = 3987, kPanCopyRL = 3988, kPanInvertL = 3989, kPanInvertR = 3990,
};
constexpr int32_t kPannerNoDrag = 999;
constexpr int32_t kPannerMaxPath = 100000;
// The main window's message that reopens a track's panner (wParam: the track index).
constexpr uint32_t kMsgOpenSurroundPanner = 0x400 + 127;

class CPANSUR : public ui::Dialog {
public:
    CPANSUR(ProjektInfo* pi, SampleInfo* track, int32_t index);
    ~CPANSUR() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Repaint and show the automated source at the range start.
    void Refresh();
    void OnPaint();
    void DrawSurroundField(int32_t x, int32_t y, int32_t size, HPEN pen, HBRUSH brush, int32_t noRings,
                           int32_t screen);
    void SetZoom(int32_t step);

    // Automation (following the envelopes, writing them).
    void ShowAutomationPosition(int32_t position);
    void FollowPlayPosition(int32_t position);
    void RecordLiveAutomation(int32_t position);
    void ResetAutomation();
    void StartAutomationWrite();
    void StopAutomationWrite();
    void PathToEnvelopes(int32_t count);

    // The mouse steps (also the joystick's).
    void LeftDown(int32_t x, int32_t y);
    void MouseMove(int32_t x, int32_t y);
    void LeftUp(int32_t x, int32_t y);
    void RightDown(int32_t x, int32_t y);

    ProjektInfo* Project() const { return pi_; }
    SampleInfo* Track() const { return si_; }
    RECT Field() const { return field_; }
    bool StereoLayout() const { return stereoLayout_; }
    int32_t PathCount() const { return int32_t(pathX_.size()); }
    ui::DC* FieldDC() const { return memDC_; }
    // Field units <-> client pixels.
    POINT ToPixels(double x, double y) const;
    void ToField(int32_t px, int32_t py, int32_t* x, int32_t* y) const;

private:
    void MakeGdi();
    void FreeGdi();
    void LayoutBottomButtons();
    void EnableStereoControls(int32_t stereo);
    void Command(int32_t id, UINT code);
    void ShowSourceAgain();
    void RedrawRest();
    void RedrawOtherPanners();
    void KeepInField(int32_t* x, int32_t* y) const;
    void MoveDraggedSpeaker(int32_t x, int32_t y);
    void Joystick(UINT message, WPARAM wParam, LPARAM lParam);
    void FillPresets();
    void ChoosePreset();
    void SetAutomationOn(bool on);
    void SetDraw(bool on);
    void FreePath();
    void RefreshStereo();
    void StereoEdit(int32_t id);
    void Close(bool cancel);
    void PannerPanFollowsSource();

    ProjektInfo* pi_;
    SampleInfo* si_;
    int32_t index_;
    RECT field_{};
    int32_t baseRight_ = 0, baseBottom_ = 0;
    SIZE sizeDiff_{};
    int32_t dragSpeaker_ = kPannerNoDrag, dragSource_ = kPannerNoDrag;
    bool dragging_ = false;
    POINT lastMouse_{-5000, -5000}, lastSource_{}, ringsCentre_{};
    int32_t autoX_ = 0, autoY_ = 0;
    bool draw_ = false;
    std::vector<int16_t> pathX_, pathY_;
    int32_t pathZoom_ = 0;
    POINT joy_{-5000, -5000}, joyPrev_{-5000, -5000}, joyCross_{-5000, -5000};
    bool joyHeld_ = false, joyPressed_ = false, joyMoved_ = false;
    bool stereoLayout_ = false;
    int32_t lastPlay_ = 0, lastRedraw_ = 0;
    bool firstPaint_ = true;
    bool filling_ = false;
    bool closing_ = false;
    // For Cancel.
    int32_t speakerX_[32] = {}, speakerY_[32] = {}, speakerCount_ = 0;
    int32_t sourceX_[5] = {}, sourceY_[5] = {}, fadeLength_ = 0;
    HPEN pens_[8] = {};
    HBRUSH brushes_[8] = {};
    ui::DC* memDC_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HBITMAP oldBitmap_ = nullptr;
};

// Opens the panner of the project's current track, or brings it forward. Null when the
// project is no virtual project or has no current track.
CPANSUR* OpenSurroundPanner(ProjektInfo* pi);
CPANSUR* SurroundPannerOf(const SampleInfo* track);
// Surround preset n of the preset menu (the ".sur" files of the preset folder in the menu's
// order) for track `track` of a virtual project, as the panner's preset list loads it; its
// panner and the mixer's strips follow. 0 without such a track or preset file.
int32_t LoadSurroundPresetByIndex(ProjektInfo* pi, int32_t track, int32_t n);
// Cancels every open panner of a virtual project.
void CloseSurroundPanners(ProjektInfo* pi);
// The project's open panners show its surround mode again (the mixer's surround switch).
void RefreshSurroundPanners(ProjektInfo* pi);
// Every open panner follows the position (-1: the range start).
void UpdateSurroundPanners(int32_t position, ProjektInfo* pi);
// Places the front and rear tracks of newly made surround objects (mode 1: a stereo project,
// the tracks in two-channel surround) and resets their automation and open panners. thread: ui.
void SetSurroundSplitPositions(ProjektInfo* pi, int32_t front, int32_t rear, int32_t mode);
// The housekeeping step during playback: panners follow or record at the play position.
void SurroundPannersTimerStep();
// The program-wide redraw interval (samples) of the panners during playback.
int32_t SurroundRedrawInterval();
// The setting "load global speaker settings from presets".
bool LoadGlobalSpeakersFromPresets();
void SetLoadGlobalSpeakersFromPresets(bool on);

}  // namespace mixer
