#pragma once
// The analyzer windows: one floating window per analyzer, its engine over the playback or
// recording ring, the two sets with their settings slots, and the provider of svc::analyzers.
//
// thread: ui. The sets refresh on the housekeeping tick; the feeds run elsewhere
// (analysis/engine/AnalyzerFeeds.h).
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/engine/VisuAnalyzer.h"
#include "analysis/engine/VisuScales.h"
#include "app/settings/ProgramSettings.h"
#include "platform/ui/Window.h"

struct AnalyzerService;
class VisuDataManager;
namespace controls {
class WR_Slider;
}

// The output devices' items of the analyzers' menu ("Audio Device").
constexpr UINT kAnalyzerOutputFirst = 34000, kAnalyzerOutputCount = 64;
// The built-in defaults of an analyzer type (0..9 but 5); false for a type without them.
bool LoadVisuDefaults(VisuSettings* v, int32_t type, int32_t sideFlags);
const char* VisuTypeName(int32_t type);
// Keeps a stored placement reachable: a rectangle within 20 pixels of leaving the desktop
// moves back to its edge (size kept). True when it moved.
bool KeepRectOnDesktop(RECT* rect, const RECT& desktop);
// The 256 level colours of a record, a and b the -6 dB and -0.1 dB fractions of the level
// axis (its palette when one is named and loads; a palette that does not load is dropped).
void BuildVisuLevelColours(VisuSettings& settings, float a, float b, COLORREF* colours);
// "POPUP_OSZI" at a screen point, owned by the main frame; the activation stamps of both
// window families.
void ShowVisuPopup(POINT screen);
uint32_t NextVisuStamp();
// A palette file "<name>.pal" of the effect preset folder into count colours.
bool LoadVisuPalette(const char* name, COLORREF* colours, int32_t count, float factor);

class VisuDisplay : public ui::Window {
public:
    VisuDisplay(VisuDataManager* source, const VisuSettings& settings, int32_t slot);
    VisuDataManager* Source() const { return source_; }
    ~VisuDisplay() override;

    bool CreateEngine();
    void ResetDisplay(bool full);
    // Pulls, analyses and draws; true when something was drawn.
    bool Refresh(uint32_t now);
    void Paint(ui::DC* dc);
    VisuSettings& Settings() { return settings_; }
    int32_t Type() const { return settings_.OsciType; }
    int32_t Slot() const { return slot_; }
    void SetSlot(int32_t slot) { slot_ = slot; }
    uint32_t Stamp() const { return stamp_; }
    // The stamp of the window activated last; its owner dialog shown behind it.
    void Activate(uint32_t stamp);
    // The dialog that opened the window and hears of it: 1152 (sent) when it closes, 1170
    // when another window was opened from it, 1171 after a type change, 1153 when it moves
    // while active (all three posted).
    void SetOwnerDialog(HWND window);
    HWND OwnerDialog() const { return ownerDialog_; }
    void NotifyOwner(UINT message);
    VisuAnalyzer* Engine() const;
    // The plot rectangle and the results the last refresh drew (for the program's tests).
    RECT Plot() const { return plot_; }
    const VisuLevel* Bars(int32_t* count) const {
        *count = int32_t(bars_.size());
        return bars_.data();
    }
    const float* Meter() const { return meter_; }
    const float* BandEdges() const { return bandEdges_.data(); }
    const VisuBitUsage& BitUsage() const { return bitUsage_; }
    const float* Samples(int32_t* frames) const {
        *frames = framesPerPull_;
        return samples_.data();
    }
    // The level axis: dB to pixels from the axis start (peakMin) by the scale marks.
    int32_t LevelToOffset(float db) const;
    int32_t AxisLength() const;
    bool Horizontal() const;
    COLORREF LevelColour(int32_t entry) const { return colours_[entry & 255]; }
    // The context menu at a client point.
    void ShowPopup(POINT at);
    // The zoom of the frequency axis (the spectroscope's horizontal, the spectrogram's
    // vertical one) from a slider's bounds and selection: kept only when it spans 50 Hz.
    void SetZoomRange(double minimum, double maximum, double low, double high, bool horizontal);
    // The zoom sliders below and beside the plot (null while not shown).
    controls::WR_Slider* ZoomSlider(bool horizontal) const { return horizontal ? hSlider_.get() : vSlider_.get(); }
    // Stores the window's placement into its settings.
    void StorePlacement();
    // The phase display's square and the bit meter's 3:1 client area.
    void KeepShape();
    // The phase display's zoom: a factor 2^n, n 0..4, by the plus and minus keys; a reset of
    // the zoom puts it back to 0. True when the key was one of them.
    bool OnKey(UINT key);
    int32_t PhaseZoom() const { return phaseZoom_; }
    void ResetZoom() { phaseZoom_ = 0; }
    bool closing = false;
    // The caption's "Setup" (1) and "Reset" (2) buttons in window coordinates; false when the
    // caption is too narrow to show it.
    bool CaptionButton(int32_t which, RECT* rect) const;
    bool CaptionButtonPressed(int32_t which) const { return which == 1 ? setupPressed_ : which == 2 && resetPressed_; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The owner's translation (the main frame's shortcuts) first, then the space bar plays and
    // stops; '+' and '-' reach the display (WM_KEYDOWN).
    bool PreTranslateMessage(MSG& msg) override;

private:
    void Layout();
    void BuildColours();
    void UpdateBandEdges();
    VisuParams Params() const;

    VisuDataManager* source_;
    VisuSettings settings_;
    int32_t slot_;
    HWND ownerDialog_ = nullptr;
    int32_t key_ = 0;
    uint32_t stamp_ = 0;
    RECT plot_{};
    int32_t rate_ = 44100;
    std::vector<VisuLevel> bars_;
    std::vector<float> bandEdges_, raw_, samples_;
    int32_t framesPerPull_ = 0;
    float meter_[3] = {};
    VisuBitUsage bitUsage_;
    COLORREF colours_[256] = {};
    std::vector<VisuScaleMark> marks_;
    int32_t column_ = 0;
    // The spectrogram's picture: each drawn column's band colours (bands fastest), so a whole
    // repaint shows the history the refreshes wrote; empty columns have none.
    std::vector<COLORREF> history_;
    std::vector<uint8_t> historyDrawn_;
    int32_t historyWidth_ = 0, historyBands_ = 0;
    void DrawSpectrogramHistory(ui::DC* dc);
    int32_t phaseZoom_ = 0;
    bool resizing_ = false;
    bool setupPressed_ = false, resetPressed_ = false, captionActive_ = false;
    void PaintCaption(ui::DC* dc);
    // The button under a screen point, 0 for none.
    int32_t CaptionButtonAt(POINT screen) const;
    void ReleaseCaptionButtons();
    std::unique_ptr<controls::WR_Slider> hSlider_, vSlider_;
    void PlaceSliders();

    // What the window's own surface shows, so that a refresh draws only what changed there.
    struct Shown {
        bool valid = false;
        RECT client{}, plot{};
        VisuSettings settings{};
        std::vector<VisuScaleMark> marks;
        COLORREF colours[256] = {};
        std::vector<POINT> dots;       // oscilloscope and phase
        std::vector<int32_t> lengths;  // bars and raw spectrum columns: length, hold
        std::vector<uint8_t> columns;  // correlation, direction, bits: what fills each plot column
        int32_t column = -1;           // the spectrogram's
    };
    Shown shown_, next_;
    std::vector<POINT> gridDots_, backDots_;
    // own: dc is this window's surface; changes: draw over what shown_ holds where it still
    // holds this plot, scale and colours.
    void Draw(ui::DC* dc, bool own, bool changes);
    // The drawn results of the last analysis into next_; false where they leave the plot.
    bool TakeResults();
    bool ShowsThisBase() const;
    void DrawChanges(ui::DC* dc);
    // The plot's background and grid over a rectangle inside it.
    void RestoreBase(ui::DC* dc, int left, int top, int right, int bottom) const;
    bool OnGrid(int x, int y) const;
    void DrawSpectrogramColumn(ui::DC* dc);
};

// A plain window showing one analyzer display in place of its own frame (nothing opens one:
// displays live in their frames). Painting draws the display; closing closes it first.
class VisuHostFrame : public ui::Window {
public:
    explicit VisuHostFrame(VisuDisplay* display) : display_(display) {}
    ~VisuHostFrame() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    VisuDisplay* display_;  // not owned
};

// The sets (1 playback, 2 recording).
int32_t CountVisuWindows(int32_t kind, int32_t type);
VisuDisplay* VisuWindowByNumber(int32_t kind, int32_t number);
VisuDisplay* TopVisuWindow();
// The level window the commands act on: the newest one when it was activated after the top
// analyzer window (or no analyzer window is open); null otherwise.
class LevelWindow;
LevelWindow* TopLevelWindow();
// The playback set from its slots (a default window when none is marked open); the engines
// registered.
int32_t RestoreAnalyzerWindowSet(bool openDefault);
void SaveAnalyzerWindowSet(int32_t kind);
// The recording set of a dialog: the stored set, or one window of the default type. The
// windows open; the dialog places them.
int32_t OpenRecordAnalyzerSet(HWND dialog);
void CloseAnalyzerWindowSet(int32_t kind);
// The housekeeping tick: geometry the feeds flagged, then every window's refresh.
void RefreshAnalyzerWindows(uint32_t now);
void DestroyAllVisuContents();
// An effect dialog's analyzer window (kind 1 the phase correlator) beside it; it tells the
// dialog 1152 when it closes. Null for another kind or when it cannot open.
HWND OpenDialogAnalyzer(HWND dialog, int32_t kind, int32_t flags);
// Every window and its ring emptied and redrawn (a new project was loaded).
void ResetAnalyzerWindows();

// thread: ui, at wiring. Fills the svc::analyzers entries.
void FillAnalyzerWindows(AnalyzerService& service);
// The colour waveforms' window side: whether a project's draw mode shows them, and the
// painter's columns.
struct AnalysisService;
void FillColourWaveformDrawing(AnalysisService& analysis, AnalyzerService& analyzers);
