/*
 * Shows playback and recording levels in small floating windows with five modes, from oscilloscope
 * trace to spectrogram. Each family, 1 for playback and 2 for recording, has its own window list,
 * ring reader, meter record and shared sample copy. A timer tick pulls the newest frames once per
 * family, makes one spectrum when a spectral window needs it, then feeds and draws the windows.
 * Layout has to run before drawing, as it sets the display rectangle, the scale marks and the
 * colours. Closed windows wait in a separate list and are deleted later, because closing can
 * happen inside a window's own message handler.
 */
#include "analysis/LevelWindows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "DSP/FilterDesign.h"
#include "analysis/AnalyzerWindows.h"
#include "analysis/engine/AnalyzerFeeds.h"
#include "analysis/engine/LevelMeters.h"
#include "analysis/engine/VisuAnalyzer.h"
#include "analysis/engine/VisuDataManager.h"
#include "core/FileNames.h"
#include "core/UserServices.h"
#include "controls/services/AppService.h"
#include "controls/services/EditUiService.h"
#include "platform/ui/Frame.h"
#include "platform/ui/View.h"
#include "view/ViewInput.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"

namespace {

// What a level window tells its parent.
constexpr UINT kMsgLevelClosed = 1152, kMsgLevelMoved = 1153;

// Index 0 holds the playback windows and index 1 the recording windows. The lists own their
// windows until CloseLevelWindow moves one to g_LevelClosed, which then owns it.
std::vector<LevelWindow*> g_Level[2];
std::vector<LevelWindow*> g_LevelClosed;
uint32_t g_MenuClosed = 0;
bool g_MenuEverClosed = false;

// The shared data of one tick: the newest frames of the ring on the 16-bit scale and their
// spectrum.
constexpr int32_t kLevelFrames = 1024, kSpectrumLength = 2048;
// Samples are interleaved left, right. frames and fftLength stay 0 until the first successful pull
// and the first spectrum, and the drawing code relies on that to show nothing before then.
struct LevelShared {
    int16_t samples[kLevelFrames * 2];
    int32_t frames = 0;
    float spectrum[kSpectrumLength + 2];
    int32_t fftLength = 0;
    int32_t readerKey = 0;
};
LevelShared g_Shared[2];
LevelShared& SharedOf(int32_t family) { return g_Shared[family == 2 ? 1 : 0]; }
VisuDataManager& RingOf(int32_t family) { return family == 2 ? RecordVisuData() : PlaybackVisuData(); }
int32_t RateOf(int32_t family) { return family == 2 ? RecordFeedRate() : PlaybackFeedRate(); }

std::vector<LevelWindow*>& ListOf(int32_t family) { return g_Level[family == 2 ? 1 : 0]; }
// Slots count from 1, and the recording slots lie behind the playback ones in the same array.
// Playback slot 1 is index 0, recording slot 1 is index kPlayVisuWindows. A slot of 0 would
// address the wrong record.
VisuSettings& SlotRecord(int32_t family, int32_t slot) {
    return Settings.Visu[(family == 2 ? kPlayVisuWindows : 0) + slot - 1];
}

// Empty or inverted rectangles are dropped here, so callers can pass computed edges without
// checking them.
void Fill(ui::DC* dc, int l, int t, int r, int b, COLORREF c) {
    if (r <= l || b <= t) return;
    const RECT rc{l, t, r, b};
    HBRUSH brush = ui::CreateSolidBrush(c);
    ui::FillRect(dc, &rc, brush);
    ui::DeleteObject(brush);
}

// Decibels against 16-bit full scale: 32768 gives 0 and 16384 about -6. Zero and below get -200,
// which keeps the logarithm away from zero and lies far under the displayed ranges.
float Db(float v) { return v > 0 ? 20.0f * std::log10(v / 32768.0f) : -200.0f; }

// Only playback windows count, since the flag steers the RMS sums of the playback tick. It has to
// be called again whenever a mode, a flag or the playback list changes.
void UpdateRmsWanted() {
    bool wanted = false;
    for (LevelWindow* w : ListOf(1)) wanted = wanted || (w->Mode() == 2 && (w->Settings().OsciFlags & 0x2000));
    LevelRmsWanted().store(wanted, std::memory_order_relaxed);
}

// The ring reader that copies the newest frames for every level window of a family.
void EnsureReader(int32_t family) {
    VisuDataManager& m = RingOf(family);
    int32_t& key = SharedOf(family).readerKey;
    // A key alone proves nothing, because the ring may have lost the reader since. In that case a
    // new one is added under a new key.
    if (key && m.FindReader(key)) return;
    if (!m.HasRing()) m.ResizeRing(kVisuMinCapacity, 2);
    auto* e = new VisuAnalOsci(&m, kVisuReqOsci);
    e->Configure(kVisuSnapshot, kLevelFrames, 2, 0);
    key = m.AddReader(e, 0);
    // The ring takes over the analyser when it hands out a key. A key of 0 means it did not, so
    // the object is freed here and the next call tries again.
    if (!key) delete e;
}

void DropReader(int32_t family) {
    int32_t& key = SharedOf(family).readerKey;
    // RemoveReader hands the analyser back, and with it the duty to delete it.
    if (key) delete RingOf(family).RemoveReader(key);
    key = 0;
}

void DeleteClosedLevel() {
    for (LevelWindow* w : g_LevelClosed) delete w;
    g_LevelClosed.clear();
}

// end: the project position the copy ends at (playback), -1 the play position.
bool PullSamples(int32_t family, uint32_t now, int64_t end = -1) {
    LevelShared& sh = SharedOf(family);
    if (!sh.readerKey) return false;
    // The buffer is static and shared by both families, so two pulls must not overlap.
    static float frames[kLevelFrames * 2];
    VisuParams p;
    VisuRequest r;
    r.kind = kVisuReqOsci;
    r.settings = &p;
    r.samples = frames;
    r.framesExpected = kLevelFrames;
    r.sampleRate = RateOf(family);
    r.now = now;
    // The end position belongs to the ring and not to this request. It is put back to -1 right
    // after the analysis, before the result is looked at, so a failed pull can't leave it set for
    // the next reader.
    RingOf(family).SetSnapshotEnd(end);
    const bool pulled = RingOf(family).Analyse(sh.readerKey, r);
    RingOf(family).SetSnapshotEnd(-1);
    if (!pulled) return false;
    // Full scale 1.0 becomes 32768, which does not fit 16 bits, so the clamp makes it 32767. After
    // a failed pull this is not reached and the samples of the last good one remain.
    for (int32_t i = 0; i < kLevelFrames * 2; ++i)
        sh.samples[i] = int16_t(std::clamp(std::lround(frames[i] * 32768.0f), -32768L, 32767L));
    sh.frames = kLevelFrames;
    return true;
}

}  // namespace

// Moves a window rectangle into the desktop d without changing its size. The top edge is checked
// last, so a window taller than the desktop loses its lower part and keeps its title bar in reach.
void PlaceLevelRect(RECT* rc, const RECT& d) {
    const int w = rc->right - rc->left, h = rc->bottom - rc->top;
    if (rc->bottom > d.bottom) rc->top -= rc->bottom - d.bottom;
    if (rc->top < d.top) rc->top = d.top;
    rc->bottom = rc->top + h;
    // A window lying wholly left of the desktop reappears at the right edge: with a desktop of 0
    // to 1920, one from -400 to -100 gets left = 1920 - 300 = 1620.
    if (rc->right > d.right) rc->left -= rc->right - d.right;
    else if (rc->right < d.left) rc->left = d.right - w;
    if (rc->left < d.left) rc->left = d.left;
    else if (rc->left > d.right) rc->left = d.right - 200;
    rc->right = rc->left + w;
}

// ---- one window ----------------------------------------------------------------------------

LevelWindow::LevelWindow(int32_t family, int32_t slot) : family_(family), slot_(slot) {
    // Playback slot 1 works on its slot record; the others on a copy of theirs.
    VisuSettings& record = SlotRecord(family, slot);
    if (family == 1 && slot == 1) {
        settings_ = &record;
    } else {
        own_ = record;
        settings_ = &own_;
    }
    // The clamp also covers an unset type of -1, which becomes mode 0 until OpenLevelWindow calls
    // SetMode.
    mode_ = std::clamp(settings_->OsciType, 0, 4);
}

LevelWindow::~LevelWindow() {
    if (Handle()) Destroy();
}

// Only the level meter can lie on its side, and it does so when its display is wider than high.
// The answer depends on display_, so it belongs to the last Layout.
bool LevelWindow::Horizontal() const {
    return mode_ == 2 && display_.right - display_.left > display_.bottom - display_.top;
}

int32_t LevelWindow::AxisLength() const {
    return Horizontal() ? display_.right - display_.left : display_.bottom - display_.top;
}

// Turns a level into a distance in pixels from the low end of the axis. Without scale marks the
// mapping is linear and clamped: with a range of -60 to 0 and an axis of 200 pixels, -30 dB gives
// 100. With marks it follows them, so bars and scale agree on a nonlinear scale too.
int32_t LevelWindow::LevelToOffset(float db) const {
    const int32_t start = Horizontal() ? display_.left : display_.top;
    if (marks_.empty()) {
        const float range = float(settings_->OsciPeakMax - settings_->OsciPeakMin);
        if (range <= 0) return 0;
        return int32_t(std::clamp((db - float(settings_->OsciPeakMin)) / range, 0.0f, 1.0f) * float(AxisLength()));
    }
    return VisuLevelToPixel(marks_, db, start) - start;
}

void LevelWindow::Layout() {
    const RECT c = GetClientRect();
    const VisuSettings& s = *settings_;
    // The frame from (2, 14) to 2 inside; the display 2 further in at the top-left, 3 at the
    // bottom-right.
    RECT d{c.left + 4, c.top + kLevelTitleHeight + 2, c.right - 5, c.bottom - 5};
    // Flag 0x2 asks for the grid and scale. The 22 pixels taken off at the right are where
    // DrawGrid writes its labels.
    if ((s.OsciFlags & 0x2) && mode_ != 1) {
        d.right -= 22;
        d.top += 3;
        if (mode_ == 0) d.left += 3, d.bottom -= 3;
        else d.left += 5, d.bottom -= 12;
    }
    // The grid of these modes has 10 columns and 8 or 10 rows. Rounding the size down to multiples
    // of these keeps the cells equal: a width of 187 becomes 180, and the 7 left over are split so
    // that the display moves 3 to the right.
    if (mode_ == 0 || mode_ == 1) {
        const int w = d.right - d.left, h = d.bottom - d.top;
        const int nw = w / 10 * 10, nh = mode_ == 0 ? h / 8 * 8 : h / 10 * 10;
        d.left += (w - nw) / 2, d.right = d.left + nw;
        d.top += (h - nh) / 2, d.bottom = d.top + nh;
    }
    // Makes room for the number cells of ValuePanel: 22 pixels at each side and 10 above and
    // below. If the scale already took 22 at the right, they are not taken twice.
    if (mode_ == 2 && (s.OsciFlags & 0x400)) {
        d.left += 22;
        if (!(s.OsciFlags & 0x2)) d.right -= 22;
        d.top += 10, d.bottom -= 10;
    }
    // display_ must be set before BuildScale, which asks Horizontal and AxisLength, and both read
    // it.
    display_ = d;
    ready_ = d.right - d.left > 1 && d.bottom - d.top > 1;
    BuildScale();
}

void LevelWindow::BuildScale() {
    const VisuSettings& s = *settings_;
    const bool h = Horizontal();
    const ScaleKey key{h, mode_ == 2 && (s.OsciFlags & 0x4000) != 0, h ? display_.left : display_.top,
                       h ? display_.right : display_.bottom, s.OsciPeakMin, s.OsciPeakMax};
    // Layout runs for every draw, so marks and colours are kept while orientation, edges and range
    // stay the same. Settings outside the key, such as the reference peak, don't show up here.
    // Whoever changes them has to clear marks_, as SetMode and Apply do.
    if (key == scaleKey_ && !marks_.empty()) return;
    scaleKey_ = key;
    marks_.clear();
    if ((mode_ == 2 || mode_ == 3) &&
        !BuildVisuScaleMarks(marks_, s.OsciPeakMin, s.OsciPeakMax, key.start, key.end, h, key.nonlinear,
                             mode_ == 2 && s.OsciReferencePeak != 0))
        marks_.clear();
    const float range = float(s.OsciPeakMax - s.OsciPeakMin);
    // Where -6 dB and -0.1 dB lie on the axis, as fractions that place the colour changes. For a
    // range of -60 to 0 they are 54 / 60 = 0.9 and about 0.998. When marks exist, the positions
    // are taken from them instead, so the colours follow a nonlinear scale.
    float a = range > 0 ? (-6.0f - float(s.OsciPeakMin)) / range : 0.0f;
    float b = range > 0 ? (-0.1f - float(s.OsciPeakMin)) / range : 0.0f;
    if ((mode_ == 2 || mode_ == 3) && !marks_.empty()) {
        const int32_t length = std::max(AxisLength(), 1);
        if (LevelToOffset(-6) > 0) a = float(LevelToOffset(-6)) / float(length);
        if (LevelToOffset(-0.1f) > 0) b = float(LevelToOffset(-0.1f)) / float(length);
    }
    BuildVisuLevelColours(*settings_, a, b, colours_);
    if (range > 0 && !s.OsciPalette[0]) colours_[0] = COLORREF(s.OsciBackColor);
}

// Forgets what has been drawn: trigger state, spectrogram column and the old trace. A full reset
// also clears bars and hold markers. lastDraw_ goes to 0 in both cases, so the 30 ms limit in Draw
// does not hold back the next picture.
void LevelWindow::ResetView(bool full) {
    oscState_ = 0;
    column_ = 0;
    previous_.clear();
    if (full) {
        std::fill(drawnPeak_.begin(), drawnPeak_.end(), -1);
        // A changed mode or a reset draws at the next tick.
        lastFeed = 0;
        std::fill(bands_.begin(), bands_.end(), 0.0f);
        std::fill(held_.begin(), held_.end(), 0.0f);
        std::fill(holdValue_.begin(), holdValue_.end(), 0.0f);
    }
    lastDraw_ = 0;
}

void LevelWindow::SetMode(int32_t mode) {
    if (mode < 0 || mode > 4) return;
    // Both answers have to be taken before mode_ changes, because Horizontal is false for every
    // mode but the meter.
    const bool wasMeter = mode_ == 2;
    const bool wasHorizontal = Horizontal();
    mode_ = mode;
    settings_->OsciType = mode;
    ResetView(true);
    VisuSettings& s = *settings_;
    RECT w{};
    if (Handle() && ui::GetWindowRect(Handle(), &w)) {
        // The bars' thickness across the window: leaving the meter opens it, entering it narrows.
        int width = w.right - w.left, height = w.bottom - w.top;
        // A meter is thin and the other modes need room. Leaving it widens the thin side to at
        // least 200, entering it limits the height to 90 when lying or the width to 100 when
        // standing.
        if (wasMeter && mode != 2) {
            if (wasHorizontal && height < 200) height = 200;
            if (!wasHorizontal && width < 200) width = 200;
        } else if (!wasMeter && mode == 2) {
            const bool horizontal = width > height;
            if (horizontal && height > 90) height = 90;
            if (!horizontal && width > 100) width = 100;
        }
        int left = w.left, top = w.top;
        // Where there is enough space above, the bottom edge stays put. A window from 500 to 590
        // that grows to 200 high moves its top to 390. With its top at 50 it would grow downwards
        // to 250. The width does the same with the right edge.
        if (height != w.bottom - w.top && w.top >= height) top = w.bottom - height;
        if (width != w.right - w.left && w.left >= width) left = w.right - width;
        if (width != w.right - w.left || height != w.bottom - w.top) Move(left, top, width, height, true);
    }
    // Each mode wants a certain upper limit: the meter and the trace at least 0 dB, the spectrum
    // -6. Entering the meter mode also clears the meter records of both families, not just this
    // window's.
    if (mode == 2) {
        if (s.OsciPeakMax < 0) s.OsciPeakMax = 0;
        ResetLevelMeterData(LevelRecord(1), true);
        ResetLevelMeterData(LevelRecord(2), true);
        if (bands_.size() < 2) bands_.assign(2, 0.0f);
    } else if (mode == 3) {
        s.OsciPeakMax = -6;
    } else if (mode == 0 && s.OsciPeakMax < 0) {
        s.OsciPeakMax = 0;
    }
    if (mode == 1) KeepSquare();
    // Forces BuildScale to start again at the next Layout, as the mode is not part of its key.
    marks_.clear();
    UpdateRmsWanted();
    if (Handle()) Invalidate(true);
}

// Takes over settings that were changed from outside. Clearing marks_ rebuilds scale and colours,
// and edgesFftLength_ = 0 makes the next Feed work out the band edges again.
void LevelWindow::Apply() {
    if (settings_->OsciType != mode_) SetMode(std::clamp(settings_->OsciType, 0, 4));
    marks_.clear();
    edgesFftLength_ = 0;
    UpdateRmsWanted();
    if (Handle()) Invalidate(true);
}

// Stores the client area in screen coordinates, without the window's border. It needs a live
// handle, so closing code has to call it before Destroy.
void LevelWindow::StorePlacement() {
    if (!Handle()) return;
    RECT rc = GetClientRect();
    POINT origin{0, 0};
    if (!ui::ClientToScreen(Handle(), &origin)) return;
    settings_->Left = origin.x, settings_->Top = origin.y;
    settings_->Right = origin.x + rc.right - rc.left, settings_->Bottom = origin.y + rc.bottom - rc.top;
}

void LevelWindow::KeepSquare() {
    // SetWindowPos below sends WM_SIZE, whose handler calls this method again. resizing_ stops
    // that second call.
    if (mode_ != 1 || !Handle() || resizing_) return;
    const RECT c = GetClientRect();
    const int w = c.right - c.left, h = c.bottom - c.top - kLevelTitleHeight;
    if (w == h) return;
    // The side is the mean of width and height below the title: 300 by 200 becomes 250 by 250. The
    // border, measured as outer size minus client size, is added back for SetWindowPos.
    const int side = std::max(80, (w + h) / 2);
    RECT outer{};
    ui::GetWindowRect(Handle(), &outer);
    resizing_ = true;
    ui::SetWindowPos(Handle(), nullptr, 0, 0, side + (outer.right - outer.left - w),
                     side + kLevelTitleHeight + (outer.bottom - outer.top - (c.bottom - c.top)), SWP_NOMOVE);
    resizing_ = false;
}

// Brings the window's own band values and hold markers up to date from the shared spectrum.
// lastFeed is set in every mode, since the playback tick paces the trace and the phase picture by
// it as well.
void LevelWindow::Feed(uint32_t now, float factor) {
    lastFeed = now;
    if (mode_ != 3 && mode_ != 4) return;
    const LevelShared& sh = SharedOf(family_);
    rate_ = RateOf(family_);
    // No usable spectrum has been made yet.
    if (sh.fftLength < 512) return;
    VisuSettings& s = *settings_;
    const int32_t n = std::clamp(s.OsciAnalyzerBands, 1, 1024);
    if (!(s.OsciFlags & 0x10)) return;
    // The edges hold for one band count and one FFT length, so a change in either means building
    // them again.
    if (int32_t(edges_.size()) != n || edgesFftLength_ != sh.fftLength) {
        edges_.assign(size_t(n), 0.0f);
        BuildLevelBands(edges_.data(), n, rate_, sh.fftLength);
        edgesFftLength_ = sh.fftLength;
    }
    // All four arrays change size together, because the loop below uses one index for them all.
    // The old hold markers are lost with the change.
    if (int32_t(bands_.size()) != n) {
        bands_.assign(size_t(n), 0.0f);
        held_.assign(size_t(n), 0.0f);
        holdValue_.assign(size_t(n), 0.0f);
        holdStart_.assign(size_t(n), 0);
    }
    FillLevelBandValues(bands_.data(), edges_.data(), n, sh.spectrum, sh.fftLength, rate_, s.OsciFlags, factor);
    if (s.OsciFlags & 0x800) return;
    const float down = float(std::max(s.OsciPeakHoldDownDecay, 1));
    for (int32_t j = 0; j < n; ++j) {
        const size_t i = size_t(j);
        if (bands_[i] > held_[i]) {
            // A new maximum restarts the hold time. holdValue_ keeps the height from which the
            // marker will later fall.
            held_[i] = holdValue_[i] = bands_[i];
            holdStart_[i] = now;
        } else if (bands_[i] == 0) {
            // A silent band drops its marker at once, without holding or decay.
            held_[i] = holdValue_[i] = 0;
        } else if (s.OsciPeakHold != -1 && holdValue_[i] != 0 && int32_t(now - holdStart_[i]) > s.OsciPeakHold) {
            // The fall is worked out from holdValue_ and the time passed, not from the last
            // marker, so it doesn't depend on how often Feed runs. With a hold of 1000 and a decay
            // of 500, the marker stands at e^-1, about 37 %, after 1500 ms.
            held_[i] = holdValue_[i] * std::exp(-float(int32_t(now - holdStart_[i]) - s.OsciPeakHold) / down);
        }
    }
}

void LevelWindow::DrawTitle(ui::DC* dc) {
    const RECT c = GetClientRect();
    const int w = c.right - c.left;
    // The cells drawn here are also the click areas in WM_LBUTTONDOWN: Setup up to 32, Reset from
    // 34 to 64, the close box in the last 15 pixels. The width limits of 46 and 78 are the same
    // there, and both places must change together.
    Fill(dc, 0, 0, w - 15, kLevelTitleHeight, 0x6A4A2A);
    // The close box.
    Fill(dc, w - 15, 0, w, kLevelTitleHeight, 0x40406A);
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, 0xFAFAFA);
    for (int x = 0; x < 7; ++x) {
        ui::SetPixel(dc, w - 11 + x, 3 + x, 0xFAFAFA);
        ui::SetPixel(dc, w - 5 - x, 3 + x, 0xFAFAFA);
    }
    if (w > 46) {
        const char* setup = GetResString(42, "Setup");
        ui::TextOut(dc, 1, 0, setup, int(std::strlen(setup)));
        Fill(dc, 32, 0, 33, kLevelTitleHeight, 0xFAFAFA);
    }
    if (w > 78) {
        const char* reset = GetResString(43, "Reset");
        ui::TextOut(dc, 34, 0, reset, int(std::strlen(reset)));
        Fill(dc, 64, 0, 65, kLevelTitleHeight, 0xFAFAFA);
    }
    if (w >= 169) {
        char title[64];
        // The slot number appears once there is more than one playback window to tell apart.
        if (family_ == 2) std::snprintf(title, sizeof title, "%s (R)", GetResString(41, "Visualisation"));
        else if (ListOf(1).size() > 1) std::snprintf(title, sizeof title, "%s %d", GetResString(41, "Visualisation"), slot_);
        else std::snprintf(title, sizeof title, "%s", GetResString(41, "Visualisation"));
        ui::TextOut(dc, (w - 169) / 2 + 65, 0, title, int(std::strlen(title)));
    }
}

void LevelWindow::DrawGrid(ui::DC* dc) {
    const VisuSettings& s = *settings_;
    const COLORREF grid = COLORREF(s.OsciGridColor);
    const int gw = (s.OsciFlags & 0x4) ? 2 : 1;
    const int l = display_.left, t = display_.top, r = display_.right, b = display_.bottom;
    const int w = r - l, h = b - t;
    if (mode_ == 0 || mode_ == 1) {
        const int rows = mode_ == 0 ? 8 : 10;
        // The lines stay whole pixels apart because Layout made the size a multiple of the cell
        // count.
        for (int i = 1; i < 10; ++i) Fill(dc, l + w * i / 10, t, l + w * i / 10 + gw, b, grid);
        for (int i = 1; i < rows; ++i) Fill(dc, l, t + h * i / rows, r, t + h * i / rows + gw, grid);
        ui::SetBkMode(dc, TRANSPARENT);
        ui::SetTextColor(dc, grid);
        // The diagonals are where a signal on one channel alone falls, so their upper ends are
        // labelled L and R.
        if (mode_ == 1) {
            for (int x = 0; x < w; ++x) {
                ui::SetPixel(dc, l + x, t + x * h / w, grid);
                ui::SetPixel(dc, r - 1 - x, t + x * h / w, grid);
            }
            ui::TextOut(dc, l + 2, t + 1, "L", 1);
            ui::TextOut(dc, r - 9, t + 1, "R", 1);
        } else {
            auto label = [&](int eighth, const char* text) {
                ui::TextOut(dc, r + 2, t + h * eighth / 8 - 6, text, int(std::strlen(text)));
            };
            // The labels must match the gain in Draw. At an upper limit of 0 full scale reaches
            // the edge, so -6 dB, half of it, lies at eighths 2 and 6. At a limit of 6 the trace
            // is half as high and 0 dB lies there.
            if (s.OsciPeakMax == 6) {
                label(2, "0 db"), label(6, "0 db"), label(3, "-6 db"), label(5, "-6 db");
            } else if (s.OsciPeakMax == 0) {
                label(2, "-6 db"), label(6, "-6 db");
            }
        }
        return;
    }
    if (marks_.empty()) return;
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, 0x0F0F0F);
    const bool hz = Horizontal();
    for (const VisuScaleMark& m : marks_) {
        // Kind bit 2 marks a scale step with a text and bit 1 one with a line, which DrawBars
        // draws.
        if (!(m.kind & 2)) continue;
        if (hz) ui::TextOut(dc, m.pixel - 2, b + 1, m.text.c_str(), int(m.text.size()));
        else ui::TextOut(dc, r + 2, b + t - m.pixel - 6, m.text.c_str(), int(m.text.size()));
    }
}

// Bars along the level axis: the level colours up to the peak, the peak's own pixel, the hold
// marker, the RMS pixels and the grid lines, drawn as runs of one colour.
void LevelWindow::DrawBars(ui::DC* dc, const float* peaks, const float* holds, const float* rms, int32_t count,
                           bool bands) {
    const VisuSettings& s = *settings_;
    const bool hz = Horizontal();
    const int l = display_.left, t = display_.top, r = display_.right, b = display_.bottom;
    const int axis = std::max(AxisLength(), 1);
    const int across = hz ? b - t : r - l;
    // Whole pixels per bar. With more bars than pixels across there is nothing to draw, and pixels
    // left over by the division stay free at the end.
    const int thick = count > 0 ? across / count : 0;
    if (thick < 1) return;
    drawnPeak_.assign(size_t(count), -1);
    // One entry per pixel of the axis, so the colour lookup below does not search the marks for
    // every pixel of every bar.
    std::vector<bool> line(size_t(axis) + 1, false);
    if (s.OsciFlags & 0x2)
        for (const VisuScaleMark& m : marks_) {
            const int o = m.pixel - (hz ? l : t);
            if ((m.kind & 1) && o >= 0 && o < axis) line[size_t(o)] = true;
        }
    const COLORREF back = COLORREF(s.OsciBackColor);
    for (int32_t i = 0; i < count; ++i) {
        // Pixel offset of a value, or -1 for none. Band values are doubled first, which adds about
        // 6 dB.
        auto pos = [&](float v) {
            const float db = bands ? Db(2 * v) : Db(v);
            return v > 0 ? std::clamp(LevelToOffset(db), 0, axis - 1) : -1;
        };
        // Stays one pixel short of the end so that the peak's own pixel still fits.
        const int peak = std::min(pos(peaks[i]), axis - 2);
        const int hold = holds ? pos(holds[i]) : -1;
        const int level = rms ? pos(rms[i]) : -1;
        drawnPeak_[size_t(i)] = peak;
        int a0 = i * thick, a1 = (i + 1) * thick;
        if (hz) {
            a0 += 1, a1 -= 1;
        } else {
            if (thick > 2) a0 += 1;
            if (thick > 3) a1 -= 1;
            if (l + a1 > r) break;
        }
        // The order of the tests decides what covers what: RMS over grid lines, grid lines over
        // the bar, the bar over the hold marker. The colour index spreads 256 colours over the
        // axis: offset 100 of 200 gives 128.
        auto colourAt = [&](int o) -> COLORREF {
            if (rms && level >= 0 && (o == level || o == level + 1)) return COLORREF(s.OsciRmsColor);
            if (line[size_t(o)]) return COLORREF(s.OsciGridColor);
            if (o < peak) return colours_[std::min(255, o * 256 / axis)];
            if (o == peak) return 0x7F7F;
            if (hold >= 0 && !(s.OsciFlags & 0x800) && o >= hold - 1 && o <= hold + 1)
                return colours_[std::min(255, hold * 256 / axis)];
            return back;
        };
        int runStart = 0;
        COLORREF runColour = colourAt(0);
        for (int o = 1; o <= axis; ++o) {
            // Past the last pixel a made-up colour is returned, so the comparison fails and the
            // last run is drawn too.
            const COLORREF c = o < axis ? colourAt(o) : COLORREF(0xFFFFFFFF);
            if (c == runColour) continue;
            if (hz) Fill(dc, l + runStart, t + a0, l + o, t + a1, runColour);
            else Fill(dc, l + a0, b - o, l + a1, b - runStart, runColour);
            runStart = o;
            runColour = c;
        }
    }
}

namespace {
constexpr COLORREF kPanelBack = 0xC0C0C0, kPanelText = 0x0F0F0F;
constexpr int kValueWidth = 22, kValueHeight = 10;

// Selects the panel font and puts the old one back when it goes out of scope, so an early return
// can't leave the wrong font in the DC.
struct PanelFont {
    ui::DC* dc;
    HFONT old;
    explicit PanelFont(ui::DC* d) : dc(d), old(ui::SelectObject(d, LevelPanelFont())) {}
    ~PanelFont() { ui::SelectObject(dc, old); }
};

// The floor at -99.9 keeps silence, which Db reports as -200, to five characters like the "+88.8"
// the cells are measured with.
void ValueText(char* out, size_t size, float v) { std::snprintf(out, size, "%4.1f", std::max(double(Db(v)), -99.9)); }

// A text in its cleared cell, left out where the cell is narrower than `measure`.
void CellText(ui::DC* dc, const RECT& cell, const char* text, const char* measure, COLORREF back) {
    Fill(dc, cell.left, cell.top, cell.right, cell.bottom, back);
    const SIZE room = ui::GetTextExtent(dc, measure, int(std::strlen(measure)));
    if (cell.right - cell.left >= room.cx && cell.bottom > cell.top)
        ui::TextOut(dc, cell.left, cell.top, text, int(std::strlen(text)));
}
}  // namespace

// The font is made at the first call and shared from then on, so callers select it but must not
// delete it.
HFONT LevelPanelFont() {
    // The view's small font is wider than the cells: "+88.8" has to fit 22 pixels.
    static HFONT font = ui::CreateFont(-8, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FF_SWISS, "Arial");
    return font;
}

// Works out the cells that both DrawValueHeaders and DrawValues use, so headers and numbers can't
// drift apart. They lie outside display_, in the margins Layout left for flag 0x400. Unused cells
// stay empty rectangles, which the drawing code checks for.
LevelWindow::ValueCells LevelWindow::ValuePanel() const {
    ValueCells v;
    const VisuSettings& s = *settings_;
    if (mode_ != 2 || !(s.OsciFlags & 0x400) || !ready_) return v;
    v.shown = true;
    const bool hz = Horizontal();
    const int l = display_.left, t = display_.top, r = display_.right, b = display_.bottom;
    for (int32_t c = 0; c < 2; ++c) {
        if (hz) {
            // Multiplying before dividing gives the second channel the odd pixel: 51 pixels split
            // into 25 and 26 with no gap.
            const int y0 = t + (b - t) * c / 2, y1 = t + (b - t) * (c + 1) / 2;
            v.now[c] = {l - kValueWidth, y0, l, y1};
            v.max[c] = {r, y0, r + kValueWidth, y1};
        } else {
            const int x0 = l + (r - l) * c / 2, x1 = l + (r - l) * (c + 1) / 2;
            v.now[c] = {x0, b, x1, b + kValueHeight};
            v.max[c] = {x0, t - kValueHeight, x1, t};
        }
    }
    // The headers mark the columns: above them beside horizontal bars, left of the rows below
    // and above vertical ones.
    if (hz) {
        v.nowHeader = {l - kValueWidth, t - kValueHeight, l, t};
        v.maxHeader = {r, t - kValueHeight, r + kValueWidth, t};
    } else {
        v.nowHeader = {l - kValueWidth, b, l, b + kValueHeight};
        v.maxHeader = {l - kValueWidth, t - kValueHeight, l, t};
    }
    if (s.OsciFlags & 0x2000) {
        if (hz) {
            v.rms[0] = {l, t - kValueHeight, r, t};
        } else if (b - t >= 3 * kValueHeight) {
            v.rmsHeader = {l - kValueWidth, t, l, t + kValueHeight};
            for (int32_t c = 0; c < 2; ++c)
                v.rms[c] = {l - kValueWidth, t + kValueHeight * (c + 1), l, t + kValueHeight * (c + 2)};
        }
    }
    return v;
}

// Drawn with the window's background in WM_PAINT and not at every tick, as the headers don't
// change between paints.
void LevelWindow::DrawValueHeaders(ui::DC* dc) {
    const ValueCells v = ValuePanel();
    if (!v.shown) return;
    const PanelFont font(dc);
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, kPanelText);
    CellText(dc, v.nowHeader, "Akt", "Akt", kPanelBack);
    CellText(dc, v.maxHeader, "Max", "Max", kPanelBack);
    if (v.rmsHeader.right > v.rmsHeader.left) CellText(dc, v.rmsHeader, "RMS", "RMS", kPanelBack);
}

void LevelWindow::DrawValues(ui::DC* dc) {
    const ValueCells v = ValuePanel();
    if (!v.shown) return;
    const LevelMeterData& d = LevelRecord(family_);
    const bool hz = Horizontal();
    const PanelFont font(dc);
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, kPanelText);
    for (int32_t c = 0; c < 2; ++c) {
        const LevelChannel& ch = d.ch[c];
        char now[16], max[24];
        ValueText(now, sizeof now, ch.windowPeak);
        ValueText(max, sizeof max, ch.maxPeak);
        const RECT& last = v.max[c];
        CellText(dc, v.now[c], now, "+88.8", kPanelBack);
        // The maximum turns red once the channel has clipped, and stays so until the count is
        // cleared.
        CellText(dc, last, max, "+88.8", ch.clipCount ? COLORREF(0x0000FF) : kPanelBack);
        // The clip count at the cell's end where both texts fit (measured on as many eights).
        if (ch.clipCount > 0) {
            const SIZE room = ui::GetTextExtent(dc, "+88.8", 5);
            char count[16];
            if (hz && ch.clipCount >= 1000) std::snprintf(count, sizeof count, "***");
            else std::snprintf(count, sizeof count, "%d", int(ch.clipCount));
            const std::string eights(std::min<size_t>(std::strlen(count), 5), '8');
            const SIZE need = ui::GetTextExtent(dc, eights.c_str(), int(eights.size()));
            if (last.right - last.left >= room.cx + need.cx)
                ui::TextOut(dc, last.right - int(need.cx), last.top, count, int(std::strlen(count)));
        }
    }
    // Empty when RMS is switched off or the standing meter is too low for its rows.
    if (v.rms[0].right <= v.rms[0].left) return;
    char rms[2][16];
    ValueText(rms[0], sizeof rms[0], d.ch[0].windowRms);
    ValueText(rms[1], sizeof rms[1], d.ch[1].windowRms);
    if (hz) {
        char line[48];
        std::snprintf(line, sizeof line, "RMS: %s, %s", rms[0], rms[1]);
        CellText(dc, v.rms[0], line, line, kPanelBack);
    } else {
        for (int32_t c = 0; c < 2; ++c) CellText(dc, v.rms[c], rms[c], "+88.8", kPanelBack);
    }
}

// Draws the current state into dc. Each mode removes its own last picture by overdrawing instead
// of clearing the whole display, which avoids flicker but needs the background WM_PAINT laid down.
void LevelWindow::Draw(ui::DC* dc, uint32_t now, bool force) {
    if (!dc) return;
    // The playback tick comes every 30 ms already; recorded buffers may come faster.
    if (!force && family_ == 2 && lastDraw_ && int32_t(now - lastDraw_) < 30) return;
    lastDraw_ = now;
    Layout();
    if (!ready_) return;
    const VisuSettings& s = *settings_;
    const COLORREF back = COLORREF(s.OsciBackColor), wave = COLORREF(s.OsciWaveColor);
    const int l = display_.left, t = display_.top, r = display_.right, b = display_.bottom;
    const int w = r - l, h = b - t;
    const LevelMeterData& d = LevelRecord(family_);
    const LevelShared& sh = SharedOf(family_);
    switch (mode_) {
        case 0: {
            // The trace of the left channel from the first rise through zero; the previous
            // trace is drawn again in the background instead of clearing.
            for (const POINT& p : previous_) ui::SetPixel(dc, p.x, p.y, back);
            previous_.clear();
            if (s.OsciFlags & 0x2) DrawGrid(dc);
            const int32_t n = sh.frames;
            // The first loop passes the positive start and the second the negative part after it,
            // so i ends on the first sample above zero: 5, 3, -2, -4, 0, 6 gives 5.
            int32_t i = 0;
            while (i < n && sh.samples[2 * i] >= 0) ++i;
            while (i < n && sh.samples[2 * i] <= 0) ++i;
            int32_t trigger = 0;
            // A late crossing is accepted only if the last trace was triggered too. A trace that
            // has been running free has to find one within 100 frames, otherwise it starts at
            // frame 0.
            if (i < n && (i < 100 || oscState_ == 1)) {
                trigger = i;
                oscState_ = 1;
            } else {
                oscState_ = 2;
            }
            // At a height of 200 the scale is 65536 / 100 = 655.36, so full scale is 50 pixels.
            // The gain of 2 brings it to 100, the edge of the display.
            const float gain = s.OsciPeakMax == 0 ? 2.0f : 1.0f;
            const float scale = 65536.0f / float(std::max(h / 2, 1));
            const int cy = t + h / 2;
            for (int x = 0; x < w && trigger + x < n; ++x) {
                const int y = std::clamp(cy - int(float(sh.samples[2 * (trigger + x)]) / scale * gain), t, b - 1);
                ui::SetPixel(dc, l + x, y, wave);
                // The remembered points are what the next draw paints over, so each pixel set here
                // must go into the list, the second one of a thick line included.
                previous_.push_back({l + x, y});
                if ((s.OsciFlags & 0x4) && y + 1 < b) {
                    ui::SetPixel(dc, l + x, y + 1, wave);
                    previous_.push_back({l + x, y + 1});
                }
            }
            break;
        }
        case 1: {
            for (const POINT& p : previous_) ui::SetPixel(dc, p.x, p.y, back);
            previous_.clear();
            if (s.OsciFlags & 0x2) DrawGrid(dc);
            const float hs = 65536.0f / float(std::max(w / 2, 1)), vs = 65536.0f / float(std::max(h / 2, 1));
            const int cx = l + w / 2, cy = t + h / 2;
            for (int32_t f = 0; f < sh.frames; ++f) {
                // Equal channels give R - L = 0 and so an upright line. A signal on the left alone
                // runs to the upper left, one on the right alone to the upper right. Both channels
                // at full scale add up to 65536 and just reach the edge.
                const float L = sh.samples[2 * f], R = sh.samples[2 * f + 1];
                const int x = std::clamp(cx + int((R - L) / hs), l, r - 1), y = std::clamp(cy - int((L + R) / vs), t, b - 1);
                ui::SetPixel(dc, x, y, wave);
                previous_.push_back({x, y});
            }
            break;
        }
        case 2: {
            // The meter values come from the family's record, which all its windows share. Window
            // settings decide just what is shown of them.
            const float peaks[2] = {d.ch[0].falling, d.ch[1].falling}, holds[2] = {d.ch[0].held, d.ch[1].held};
            const float rms[2] = {d.ch[0].smoothedRms, d.ch[1].smoothedRms};
            DrawBars(dc, peaks, (s.OsciFlags & 0x800) ? nullptr : holds, (s.OsciFlags & 0x2000) ? rms : nullptr, 2, false);
            if (s.OsciFlags & 0x2) DrawGrid(dc);
            DrawValues(dc);
            break;
        }
        case 3: {
            if (s.OsciFlags & 0x10) {
                DrawBars(dc, bands_.data(), (s.OsciFlags & 0x800) ? nullptr : held_.data(), nullptr, int32_t(bands_.size()), true);
                if (s.OsciFlags & 0x2) DrawGrid(dc);
                break;
            }
            // One column per FFT bin, from the lowest up, so a narrow window shows the lower bins
            // and not a squeezed spectrum.
            const int32_t bins = std::min(w, sh.fftLength / 2);
            const float range = float(s.OsciPeakMax - s.OsciPeakMin);
            const double binHz = double(rate_) / std::max(sh.fftLength, 1);
            for (int32_t x = 0; x < bins; ++x) {
                const float v = sh.spectrum[x];
                const float level = v > 0 && range > 0 ? std::clamp((Db(2 * v) - float(s.OsciPeakMin)) / range, 0.0f, 1.0f) : 0.0f;
                const int top = b - int(level * float(h));
                // A grid line stands where a bin crosses a multiple of 2000 Hz. At 44100 Hz and a
                // length of 2048 a bin is 21.53 Hz wide, and the first line falls on column 92,
                // which runs from 1981 to 2003 Hz.
                const bool gridColumn = (s.OsciFlags & 0x2) && x > 0 &&
                                        int64_t((x + 1) * binHz / 2000.0) != int64_t(x * binHz / 2000.0);
                Fill(dc, l + x, t, l + x + 1, top, gridColumn ? COLORREF(s.OsciGridColor) : back);
                Fill(dc, l + x, top, l + x + 1, b, wave);
            }
            if (s.OsciFlags & 0x2) DrawGrid(dc);
            break;
        }
        // Each draw adds one column, with the low frequencies at the bottom, and then moves on,
        // starting again at the left after the last. Older columns are not kept anywhere but on
        // the screen.
        case 4: {
            const int x = l + column_ % std::max(w, 1);
            const float range = float(s.OsciPeakMax - s.OsciPeakMin);
            auto colour = [&](float v) {
                const float level = v > 0 && range > 0 ? std::clamp((Db(2 * v) - float(s.OsciPeakMin)) / range, 0.0f, 1.0f) : 0.0f;
                return colours_[std::min(255, int(256.0f * level))];
            };
            if (s.OsciFlags & 0x10) {
                const int32_t n = int32_t(bands_.size());
                for (int32_t j = 0; j < n; ++j)
                    Fill(dc, x, b - h * (j + 1) / n, x + 1, b - h * j / n, colour(bands_[size_t(j)]));
            } else {
                const int32_t rows = std::min(h, sh.fftLength / 2);
                for (int32_t k = 0; k < rows; ++k) Fill(dc, x, b - k - 1, x + 1, b - k, colour(sh.spectrum[k]));
            }
            // A line ahead of the newest column shows where writing goes on. The next draw covers
            // it.
            if (x + 1 < r) Fill(dc, x + 1, t, x + 2, b, 0x7F7F);
            column_ = (column_ + 1) % std::max(w, 1);
            break;
        }
        default: break;
    }
}

void LevelWindow::ShowMenu(POINT at) {
    // The stamp makes this the newest window before the menu opens, so commands that act on the
    // newest one reach it.
    stamp_ = NextVisuStamp();
    ui::ClientToScreen(Handle(), &at);
    at.x -= 10, at.y -= 22;
    ShowVisuPopup(at);
    // Taken after the menu call, because MenuSuspends counts its 500 ms from here.
    g_MenuClosed = AnalyzerTicks();
    g_MenuEverClosed = true;
}

LRESULT LevelWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            ui::PAINTSTRUCT ps;
            ui::DC* dc = ui::BeginPaint(Handle(), &ps);
            const RECT c = GetClientRect();
            Fill(dc, c.left, c.top, c.right, c.bottom, 0xC0C0C0);
            DrawTitle(dc);
            Layout();
            if (ready_) {
                Fill(dc, display_.left, display_.top, display_.right, display_.bottom, COLORREF(settings_->OsciBackColor));
                // The display has just been filled, so there is no old trace left to paint over.
                previous_.clear();
                ResetView(false);
                if (settings_->OsciFlags & 0x2) DrawGrid(dc);
                DrawValueHeaders(dc);
                // The other modes wait for the next tick. In mode 4 a draw from here would also
                // add a column that no new data belongs to.
                if (mode_ == 2 || mode_ == 3) Draw(dc, AnalyzerTicks(), true);
            }
            ui::EndPaint(Handle(), &ps);
            return 0;
        }
        // WM_PAINT fills the whole client area, so erasing first would just flicker.
        case WM_ERASEBKGND: return 1;
        case WM_SIZE: {
            const LRESULT r = ui::Window::WindowProc(message, wParam, lParam);
            KeepSquare();
            Invalidate(true);
            return r;
        }
        case WM_ACTIVATE:
            // A low word of 0 means the window is being deactivated, which must not make it the
            // newest.
            if ((wParam & 0xFFFF) != 0) stamp_ = NextVisuStamp();
            break;
        case WM_MOVE:
            if (ui::GetActiveWindow() == Handle())
                if (const HWND parent = ui::GetParent(Handle()))
                    ui::PostMessage(parent, kMsgLevelMoved, 0, reinterpret_cast<LPARAM>(Handle()));
            break;
        case WM_CLOSE:
            CloseLevelWindow(this);
            return 0;
        case WM_LBUTTONDOWN: {
            const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            stamp_ = NextVisuStamp();
            if (y >= kLevelTitleHeight || y < 0) return 0;
            const int w = GetClientRect().right;
            if (x < 32 && w > 46) {
                ShowMenu(POINT{x, y});
            } else if (x >= 34 && x < 64 && w > 78) {
                ResetLevelWindows(true, true);
            } else if (x >= w - 15) {
                // Playback slot 1 stays open while other playback windows exist. CloseLevelWindow
                // enforces the same rule, and the test here keeps the parent from being told of a
                // closing that won't happen.
                if (!(family_ == 1 && slot_ == 1 && ListOf(1).size() > 1)) {
                    // Posted and not called, so the click is finished before the window goes away.
                    PostMessage(WM_CLOSE);
                    if (const HWND parent = ui::GetParent(Handle())) ui::PostMessage(parent, kMsgLevelClosed, 0, 0);
                }
            } else {
                // The cursor is kept in screen coordinates, since client coordinates shift with
                // the window as it moves. Each move is then start position plus cursor distance:
                // from 100, with the cursor going from 150 to 170, the window lands on 120.
                dragging_ = true;
                dragCursor_ = POINT{x, y};
                ui::ClientToScreen(Handle(), &dragCursor_);
                RECT rc{};
                ui::GetWindowRect(Handle(), &rc);
                dragOrigin_ = POINT{rc.left, rc.top};
                ui::SetCapture(Handle());
            }
            return 0;
        }
        case WM_MOUSEMOVE:
            if (dragging_) {
                POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                ui::ClientToScreen(Handle(), &p);
                RECT rc{};
                ui::GetWindowRect(Handle(), &rc);
                ui::SetWindowPos(Handle(), nullptr, dragOrigin_.x + p.x - dragCursor_.x, dragOrigin_.y + p.y - dragCursor_.y,
                                 0, 0, SWP_NOSIZE);
            }
            return 0;
        case WM_LBUTTONUP:
            if (dragging_) {
                dragging_ = false;
                ui::ReleaseCapture();
            }
            return 0;
        case WM_RBUTTONDOWN: ShowMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
        default: break;
    }
    return ui::Window::WindowProc(message, wParam, lParam);
}

// The low word of lParam is the repeat count and the high word the key flags. Without an active
// document the key has no effect.
void PlaySpaceFromFloatingWindow(const MSG& msg, HWND fallback) {
    ui::FrameWindow* frame = ui::GetMainFrame();
    ui::Document* doc = frame ? frame->GetActiveDocument() : nullptr;
    ui::View* view = frame ? frame->GetActiveView() : nullptr;
    if (ProjektInfo* pi = doc ? svc::app::DocumentProjekt(doc) : nullptr)
        DoKeyDown(pi, VK_SPACE, UINT(msg.lParam & 0xFFFF), UINT(uint32_t(msg.lParam) >> 16),
                  view ? view->Handle() : fallback);
}

// Returns true as soon as one of the two has used the key. Each gets a copy of the message
// carrying its own handle, so the caller's message stays unchanged.
bool OfferKeyToOwnerAndFrame(ui::Window* self, const MSG& msg) {
    ui::FrameWindow* frame = ui::GetMainFrame();
    ui::Window* owner = ui::FromHandle(ui::GetParent(self->Handle()));
    if (!owner) owner = frame;
    for (ui::Window* w : {owner, static_cast<ui::Window*>(frame)}) {
        if (!w || !w->Handle()) continue;
        MSG aimed = msg;
        aimed.hwnd = w->Handle();
        if (w->PreTranslateMessage(aimed)) return true;
        // If the owner is the frame itself, it must not be asked a second time.
        if (w == frame) break;
    }
    return false;
}

bool LevelWindow::PreTranslateMessage(MSG& msg) {
    if (svc::editui::IsHelpMode()) return false;
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE) {
        // As in the track view.
        PlaySpaceFromFloatingWindow(msg, Handle());
        // Space ends here even when no document took it, so it never reaches the owner's or the
        // frame's shortcuts.
        return true;
    }
    // The owner translates as if the key were its own, then the frame it lies in.
    if (OfferKeyToOwnerAndFrame(this, msg)) return true;
    return ui::Window::PreTranslateMessage(msg);
}

// ---- the lists -----------------------------------------------------------------------------

int32_t CountLevelWindows(int32_t family) { return int32_t(ListOf(family).size()); }

LevelWindow* LevelWindowAt(int32_t family, int32_t index) {
    auto& list = ListOf(family);
    return index >= 0 && index < int32_t(list.size()) ? list[size_t(index)] : nullptr;
}

// Windows with a stamp of 0 were never activated and don't count. The result is null when there is
// none, and callers have to check for it.
LevelWindow* NewestLevelWindow() {
    LevelWindow* newest = nullptr;
    for (int32_t family : {1, 2})
        for (LevelWindow* w : ListOf(family))
            if (w->Stamp() > 0 && (!newest || w->Stamp() > newest->Stamp())) newest = w;
    return newest;
}

// The first playback window gets the mode stored in slot 1. After that comes the first mode of the
// list that no window of the family shows: with 2 and 3 open it is 1. If all five are shown, the
// stored mode is used again.
int32_t ChooseLevelWindowMode(int32_t family) {
    const int32_t stored = SlotRecord(1, 1).OsciType;
    const bool storedOk = stored >= 0 && stored <= 4;
    auto& list = ListOf(family);
    if (family == 1 && list.empty() && storedOk) return stored;
    for (int32_t mode : {2, 3, 1, 0, 4}) {
        bool shown = false;
        for (LevelWindow* w : list) shown = shown || w->Mode() == mode;
        if (!shown) return mode;
    }
    return storedOk ? stored : 2;
}

LevelWindow* OpenLevelWindow(HWND parent, bool playback, int32_t mode, int32_t slot) {
    // A good moment to free closed windows, as this is not one of their own message handlers.
    DeleteClosedLevel();
    const int32_t family = playback ? 1 : 2;
    auto& list = ListOf(family);
    const int32_t limit = playback ? kMaxPlayLevelWindows : kMaxRecordLevelWindows;
    if (int32_t(list.size()) >= limit) {
        ShowMessage(GetResString(384, "No more Visualization Windows can be opened."), kMbOk);
        return nullptr;
    }
    const int32_t slots = playback ? kPlayVisuWindows : kRecordVisuWindows;
    if (slot >= 1 && slot <= slots && playback) {
        // Asking for a playback slot that is already open returns its window unchanged.
        for (LevelWindow* w : list)
            if (w->Slot() == slot) return w;
    }
    if (slot < 1 || slot > slots) {
        slot = 0;
        for (int32_t s = 1; s <= slots && !slot; ++s) {
            bool used = false;
            for (LevelWindow* w : list) used = used || w->Slot() == s;
            if (!used) slot = s;
        }
        if (!slot) return nullptr;
    }
    // Read before the window exists, because SetMode writes OsciType, and playback slot 1 works
    // directly on this record.
    const int32_t stored = SlotRecord(family, slot).OsciType;
    const bool storedWasUnset = stored == -1;
    // A valid mode from the caller wins, then the stored one. Failing both, playback picks a mode
    // not yet shown and recording takes the meter.
    if (mode < 0 || mode > 4) mode = stored >= 0 && stored <= 4 ? stored : playback ? ChooseLevelWindowMode(1) : 2;
    auto* w = new LevelWindow(family, slot);
    VisuSettings& s = w->Settings();
    // An empty or inverted level range marks a record that can't be drawn, so defaults are loaded
    // for it.
    if (s.OsciPeakMax <= s.OsciPeakMin) LoadVisuDefaults(&s, mode, 4);
    RECT rc{s.Left, s.Top, s.Right, s.Bottom};
    // The template's 198 by 158 dialog units.
    if (rc.right - rc.left < 60 || rc.bottom - rc.top < 40) rc.right = rc.left + 297, rc.bottom = rc.top + 257;
    RECT desk{};
    if (ui::GetDesktopRect(&desk)) PlaceLevelRect(&rc, desk);
    if (parent && !ui::IsWindow(parent)) parent = nullptr;
    if (!w->Create("Visualisation", WS_THICKFRAME, rc, parent, 0, WS_EX_TOOLWINDOW)) {
        delete w;
        return nullptr;
    }
    list.push_back(w);
    EnsureReader(family);
    // A recording window shows what comes after it opened.
    if (!playback && list.size() == 1) DropRecordLevelBlocks();
    // Needs the window created above, since SetMode also adjusts its size. The placement is stored
    // after it for the same reason.
    w->SetMode(mode);
    // A first recording meter with no stored type starts with the number cells on and RMS off.
    if (!playback && slot == 1 && mode == 2 && storedWasUnset) s.OsciFlags = (s.OsciFlags & ~0x2000) | 0x400;
    w->StorePlacement();
    w->Activate(NextVisuStamp());
    w->Show(SW_SHOWNOACTIVATE);
    w->Invalidate(true);
    UpdateRmsWanted();
    return w;
}

LevelWindow* OpenNextLevelWindow() {
    LevelWindow* newest = NewestLevelWindow();
    // Taken before the new window opens, because opening gives that one the newest stamp.
    RECT before{};
    if (newest) {
        POINT o{0, 0};
        ui::ClientToScreen(newest->Handle(), &o);
        const RECT c = newest->GetClientRect();
        before = RECT{o.x, o.y, o.x + c.right, o.y + c.bottom};
    }
    // Always a playback window, also beside a recording one: only the first recording window
    // is fed, so another one would show nothing.
    ui::FrameWindow* frame = ui::GetMainFrame();
    LevelWindow* w = OpenLevelWindow(frame ? frame->Handle() : nullptr, true, ChooseLevelWindowMode(1), 0);
    // Slot 1 keeps its own stored place. Other windows open 15 pixels right of and below the one
    // that was newest, at its size.
    if (w && w->Slot() != 1 && before.right > before.left) {
        w->Move(before.left + 15, before.top + 15, before.right - before.left, before.bottom - before.top, true);
        w->StorePlacement();
    }
    return w;
}

// Returns false if the window is already closing or has to stay open. Afterwards w is still valid,
// but it belongs to g_LevelClosed and is deleted by the next open or by DestroyLevelWindows.
bool CloseLevelWindow(LevelWindow* w) {
    if (!w || w->closing) return false;
    auto& list = ListOf(w->Family());
    if (w->Family() == 1 && w->Slot() == 1 && list.size() > 1) return false;
    w->closing = true;
    w->StorePlacement();
    // The window's record back into its slot, whose analyzer mark stays.
    VisuSettings& slot = SlotRecord(w->Family(), w->Slot());
    // Playback slot 1 has no copy, as its settings are the slot record itself.
    if (&slot != &w->Settings()) {
        const int32_t mark = slot.OsciFlags & 0x1;
        slot = w->Settings();
        slot.OsciFlags = (slot.OsciFlags & ~0x1) | mark;
    }
    // Off the list before Destroy, so that messages sent while it is destroyed no longer find the
    // window there.
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
    if (w->Handle()) w->Destroy();
    g_LevelClosed.push_back(w);
    // The last window of a family takes the ring reader with it. EnsureReader makes a new one at
    // the next open.
    if (ListOf(w->Family()).empty()) DropReader(w->Family());
    UpdateRmsWanted();
    return true;
}

namespace {
// One window fed from its family's copy and drawn at once; the spectrum is made once per tick,
// for the first window of the spectral modes.
void FeedAndDraw(LevelWindow* w, uint32_t now, bool pulled, bool* spectrum, float* factor) {
    LevelShared& sh = SharedOf(w->Family());
    LevelMeterData& d = LevelRecord(w->Family());
    const VisuSettings& s = w->Settings();
    if ((w->Mode() == 3 || w->Mode() == 4) && !*spectrum && pulled) {
        // All spectral windows of the family share this spectrum, so the flags of the first one
        // fed decide how it is prepared.
        sh.fftLength = FillLevelSpectrumInput(sh.spectrum, kSpectrumLength, sh.samples, sh.frames, s.OsciFlags);
        RealFftMagnitude(sh.spectrum, sh.fftLength);
        // factor is the share of a band value that outlasts this tick: 30 ms at a decay of 300
        // give e^-0.1, about 0.905. If the clock has not moved on, 0.9 is used.
        const int32_t decay = std::max(s.OsciPeakDecay, 1);
        *factor = int32_t(now - d.lastBandDecay) > 0 ? std::exp(-float(int32_t(now - d.lastBandDecay)) / float(decay)) : 0.9f;
        d.lastBandDecay = now;
        *spectrum = true;
    }
    w->Feed(now, *factor);
    ui::DC* dc = ui::GetDC(w->Handle());
    w->Draw(dc, now, false);
    ui::ReleaseDC(w->Handle(), dc);
}

// The unsigned difference stays right when the tick counter wraps. g_MenuEverClosed is needed
// because g_MenuClosed starts at 0, which would look like a menu just closed during the first 500
// ms of the counter.
bool MenuSuspends(uint32_t now) { return g_MenuEverClosed && uint32_t(now - g_MenuClosed) < 500; }

// There is one meter record per family, so the times come from the family's first slot, whatever
// the other windows have set.
void DecayFamily(int32_t family, uint32_t now) {
    const VisuSettings& first = SlotRecord(family, 1);
    DecayLevels(LevelRecord(family), now,
                LevelDecaySettings{first.OsciPeakDecay, first.OsciPeakHold, first.OsciPeakHoldDownDecay});
}

// The recording windows: the buffers metered since the last tick go into the recording record,
// and only the first window with a layout is fed and drawn.
void RecordLevelWindowsTick(uint32_t now) {
    auto& list = ListOf(2);
    if (list.empty() || !RecordFeedRunning() || MenuSuspends(now)) return;
    LevelMeterData& d = LevelRecord(2);
    RecordLevelBlock blocks[16];
    // Repeats until nothing is left, so no block waits for a later tick when more than 16 came in.
    for (int32_t n; (n = TakeRecordLevelBlocks(blocks, 16)) > 0;)
        for (int32_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < 2; ++c)
                UpdateLevelChannel(d.ch[c], blocks[i].peak[c], blocks[i].sumOfSquares[c], blocks[i].frames, now);
    for (LevelWindow* w : list) {
        if (!w->Handle()) continue;
        w->Layout();
        if (!w->LayoutReady()) continue;
        // The record decays before the drawing, which shows it as it stands.
        DecayFamily(2, now);
        bool spectrum = false;
        float factor = 0.9f;
        FeedAndDraw(w, now, PullSamples(2, now), &spectrum, &factor);
        return;
    }
    // Reached when no window could be drawn. The levels fall all the same, so they are not out of
    // date when one can be drawn again.
    DecayFamily(2, now);
}
}  // namespace

void LevelWindowsTimerTick(uint32_t now) {
    // Comes first and runs by itself, since the returns below concern playback alone.
    RecordLevelWindowsTick(now);
    auto& list = ListOf(1);
    if (list.empty() || !PlaybackFeedRunning()) return;
    // Nothing is fed for 500 ms after a level window's menu closed, nor before the device
    // plays the first buffer of a play.
    if (MenuSuspends(now)) return;
    int64_t first = 0;
    if (!PlayingBufferFrames(now, kLevelFrames, &first)) return;
    LevelShared& sh = SharedOf(1);
    // The frames of the buffer playing, from where it has got to.
    const bool pulled = PullSamples(1, now, first + kLevelFrames);
    bool spectrum = false;
    float factor = 0.9f;
    LevelMeterData& d = LevelRecord(1);
    // RMS where the meter records bring no sums: the frames pulled, once per tick.
    if (pulled && LevelRmsWanted().load(std::memory_order_relaxed) && !LevelEnergyArrived()) {
        double sums[2] = {0, 0};
        for (int32_t f = 0; f < sh.frames; ++f)
            for (int32_t c = 0; c < 2; ++c) sums[c] += double(sh.samples[2 * f + c]) * sh.samples[2 * f + c];
        for (int32_t c = 0; c < 2; ++c) AddLevelEnergy(d.ch[c], sums[c] / 32768.0, sh.frames, now);
    }
    // Cleared at every tick, so the next one learns afresh whether the meter records brought sums.
    LevelEnergyArrived() = false;
    // Works on a copy of the list, so a change to the list during feeding or drawing can't upset
    // the loop.
    for (LevelWindow* w : std::vector<LevelWindow*>(list)) {
        if (!w->Handle()) continue;
        w->Layout();
        if (!w->LayoutReady()) continue;
        const VisuSettings& s = w->Settings();
        const int32_t m = w->Mode();
        // These pictures would change too fast to follow at every tick. With a decay of 300 they
        // are skipped up to 150 ms after the last feed, so at ticks of 30 ms they change every 180
        // ms. A lastFeed of 0, left by a full reset, draws at once.
        const bool paced = (m == 0 || m == 1 || m == 3) && !(s.OsciFlags & 0x10);
        if (paced && w->lastFeed && int32_t(now - w->lastFeed) >= 0 && int32_t(now - w->lastFeed) <= s.OsciPeakDecay / 2)
            continue;
        FeedAndDraw(w, now, pulled, &spectrum, &factor);
    }
    // After the drawing, so a peak is shown at full height once before it starts to fall.
    DecayFamily(1, now);
}

void ResetLevelWindows(bool full, bool topOnly) {
    LevelWindow* newest = NewestLevelWindow();
    // The reset of a recording window (its title bar's "Reset") is the recording record's.
    const int32_t family = topOnly && newest && newest->Family() == 2 ? 2 : 1;
    ResetLevelMeterData(LevelRecord(family), full);
    for (LevelWindow* w : ListOf(family)) {
        // A spectrogram is left alone, because its earlier columns could not be drawn again.
        if (w->Mode() == 4 || (topOnly && w != newest)) continue;
        w->ResetView(full);
        w->Invalidate(true);
    }
}

void ResetRecordLevelViews() {
    for (LevelWindow* w : ListOf(2)) {
        w->ResetView(true);
        w->Invalidate(true);
    }
}

// Gives out the shared buffer itself: interleaved left and right, overwritten by the next pull.
// frames is 0 before the first one.
const int16_t* LevelWindowSamples(int32_t family, int32_t* frames) {
    const LevelShared& sh = SharedOf(family);
    if (frames) *frames = sh.frames;
    return sh.samples;
}

// For shutdown. The windows are deleted directly, so their copied settings don't go back to the
// slots as they do in CloseLevelWindow. The readers go last, when no window needs them any more.
void DestroyLevelWindows() {
    for (int32_t family : {1, 2}) {
        for (LevelWindow* w : ListOf(family)) delete w;
        ListOf(family).clear();
    }
    DeleteClosedLevel();
    DropReader(1);
    DropReader(2);
    LevelRmsWanted().store(false, std::memory_order_relaxed);
}
