#pragma once
// The level windows: small frameless tool windows beside the analyzer windows, each one
// display (oscilloscope 0, XY phase 1, peak meter 2, spectroscope 3, spectrogram 4) of the
// playback or the recording signal, drawn by a settings record of the analyzer slots. Peaks and
// sums come from the engine's meter records or the buffers the record feed metered
// (analysis/engine/LevelMeters.h), the trace and the spectrum input from the family's ring,
// all on the ui thread's tick.
//
// thread: ui.
#include <cstdint>
#include <vector>

#include "analysis/engine/VisuScales.h"
#include "app/settings/ProgramSettings.h"
#include "platform/ui/Window.h"

constexpr int32_t kLevelTitleHeight = 14;
constexpr int32_t kMaxPlayLevelWindows = 10, kMaxRecordLevelWindows = 5;

// The first placement of a level window on the desktop: up by what reaches below, down to the
// top, left by what reaches past the right (a window wholly left of the desktop ends at its
// right), then a left edge left of the desktop at its left, beyond its right 200 before it.
void PlaceLevelRect(RECT* rect, const RECT& desktop);

class LevelWindow : public ui::Window {
public:
    LevelWindow(int32_t family, int32_t slot);
    ~LevelWindow() override;

    int32_t Family() const { return family_; }
    int32_t Slot() const { return slot_; }
    int32_t Mode() const { return mode_; }
    VisuSettings& Settings() { return *settings_; }
    uint32_t Stamp() const { return stamp_; }
    void Activate(uint32_t stamp) { stamp_ = stamp; }

    // The mode change of the commands: sizes for the peak meter's bars, the square XY display.
    void SetMode(int32_t mode);
    // The record changed (commands, presets): mode, scale and colours follow, then a repaint.
    void Apply();
    void ResetView(bool full);
    bool LayoutReady() const { return ready_; }
    RECT Display() const { return display_; }
    bool Horizontal() const;
    // Position of a level along the level axis, from its start (the scale's marks).
    int32_t LevelToOffset(float db) const;
    int32_t AxisLength() const;
    // What the last drawing showed: per bar the peak position along the axis (-1: none).
    int32_t DrawnPeak(int32_t bar) const { return bar >= 0 && bar < int32_t(drawnPeak_.size()) ? drawnPeak_[size_t(bar)] : -1; }
    const std::vector<float>& Bands() const { return bands_; }
    const std::vector<float>& BandEdges() const { return edges_; }
    // The peak meter's values panel (flags 0x400): per channel the window peak's and the
    // maximum's cells, the column headers "Akt" and "Max", and with RMS (0x2000) the strip
    // above horizontal bars or the column of the heading "RMS" and a row per channel left of
    // vertical ones (empty cells: not shown).
    struct ValueCells {
        bool shown = false;
        RECT now[2]{}, max[2]{}, nowHeader{}, maxHeader{}, rmsHeader{}, rms[2]{};
    };
    ValueCells ValuePanel() const;
    COLORREF LevelColour(int32_t entry) const { return colours_[entry & 255]; }
    int32_t Column() const { return column_; }

    // The tick's feed (after the shared sample copy and spectrum) and the drawing.
    void Feed(uint32_t now, float bandFactor);
    void Draw(ui::DC* dc, uint32_t now, bool force);
    void StorePlacement();
    void Layout();
    uint32_t lastFeed = 0;
    bool closing = false;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The space bar plays and stops; other keys go to the owner's translation (the main
    // frame's accelerators), then to its frame's.
    bool PreTranslateMessage(MSG& msg) override;

private:
    void BuildScale();
    void DrawTitle(ui::DC* dc);
    void DrawGrid(ui::DC* dc);
    void DrawBars(ui::DC* dc, const float* peaks, const float* holds, const float* rms, int32_t count, bool bands);
    void DrawValues(ui::DC* dc);
    void DrawValueHeaders(ui::DC* dc);
    void KeepSquare();
    void ShowMenu(POINT client);

    int32_t family_, slot_;
    int32_t mode_ = 2;
    VisuSettings own_{};
    VisuSettings* settings_;
    uint32_t stamp_ = 0;
    RECT display_{};
    bool ready_ = false;
    uint32_t lastDraw_ = 0;
    int32_t rate_ = 44100;
    COLORREF colours_[256] = {};
    std::vector<VisuScaleMark> marks_;
    struct ScaleKey {
        bool horizontal = false, nonlinear = false;
        int32_t start = 0, end = 0, min = 0, max = 0;
        bool operator==(const ScaleKey&) const = default;
    } scaleKey_;
    std::vector<float> edges_, bands_, held_, holdValue_;
    std::vector<uint32_t> holdStart_;
    int32_t edgesFftLength_ = 0;
    std::vector<int32_t> drawnPeak_;
    std::vector<POINT> previous_;
    int32_t oscState_ = 0;
    int32_t column_ = 0;
    bool resizing_ = false;
    bool dragging_ = false;
    POINT dragCursor_{}, dragOrigin_{};
};

// The font of the peak meter's values panel.
HFONT LevelPanelFont();

// The windows of a family (1 playback, 2 recording).
int32_t CountLevelWindows(int32_t family);
LevelWindow* LevelWindowAt(int32_t family, int32_t index);
// The level window activated last (stamp above 0), or null.
LevelWindow* NewestLevelWindow();
int32_t ChooseLevelWindowMode(int32_t family);
// Opens a level window owned by parent, which hears 1152 when the window is closed by its
// close box and 1153 when it moves while active (mode below 0: the slot's, or the mode rule;
// slot below 1: the first free). Beyond 10 playback or 5 recording windows string 384 is
// shown; null when none opened.
// Keys of a floating analyzer or level window. The space bar plays or stops the active
// project as in its track view; other keys are offered to the translation of the window's
// owner (the main frame when it has none), then to the main frame's: true when one took it.
void PlaySpaceFromFloatingWindow(const MSG& msg, HWND fallback);
bool OfferKeyToOwnerAndFrame(ui::Window* self, const MSG& msg);

LevelWindow* OpenLevelWindow(HWND parent, bool playback, int32_t mode, int32_t slot);
// "Open new Visualization" on a level window: a playback window owned by the main frame (the
// mode rule, the first free slot), placed 15 pixels right of and below the newest level
// window unless it takes slot 1.
LevelWindow* OpenNextLevelWindow();
// False (and nothing closes) for playback slot 1 while other playback windows are open.
bool CloseLevelWindow(LevelWindow* window);
// The main frame's tick: while playback runs the shared copy and spectrum, each playback window
// fed and drawn, the playback record decays; while the recording feed runs the buffers it
// metered fill the recording record, and the first recording window is fed and drawn.
void LevelWindowsTimerTick(uint32_t now);
// The playback record and windows (with top only, the newest window's family and that window).
void ResetLevelWindows(bool full, bool topOnly);
// The recording windows' views after their record was cleared.
void ResetRecordLevelViews();
void DestroyLevelWindows();
// The frames the family's windows were last fed (interleaved stereo, 16-bit scale).
const int16_t* LevelWindowSamples(int32_t family, int32_t* frames);
