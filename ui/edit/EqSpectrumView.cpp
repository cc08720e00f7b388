/*
 * Draws the equalizer dialogs' frequency and level grid with spectrum curves over it, and keeps
 * the state of their two level meters. ShowEqSpectrum comes first in a drawing pass: it derives
 * the rectangle, scale, offsets and rate from the frame and stores them in one shared grid state,
 * which the line and coordinate functions then read. It next finds the source frames to analyse,
 * asks EqSpectrumAt for each spectrum and plots it with the same logarithmic mapping the grid
 * uses. The meter pair is independent of that state: it is placed once against an anchor control
 * and then redrawn from the levels it is handed.
 */
#include "ui/edit/EqSpectrumView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "DSP/EffectMeters.h"
#include "DSP/equalizers/EqDesign.h"
#include "controls/ColorScheme.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "edit/EqProcess.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Window.h"
#include "ui/dsp/EffectMeterDraw.h"
#include "view/ObjectPainter.h"

namespace {

// One state for all views: each ShowEqSpectrum overwrites it, so grid lines drawn on their own
// afterwards use the geometry of the view drawn last.
EqGridState g_Grid;

// Pen and text colour held for one drawing pass, given back at the end.
class GridPen {
public:
    GridPen(ui::DC* dc, COLORREF colour) : dc_(dc), pen_(ui::CreatePen(PS_SOLID, 1, colour)) {
        old_ = ui::SelectObject(dc_, pen_);
    }
    ~GridPen() {
        // The old pen goes back first, because GDI must not delete a pen that is still selected
        // into a device context.
        ui::SelectObject(dc_, old_);
        ui::DeleteObject(pen_);
    }
    GridPen(const GridPen&) = delete;
    GridPen& operator=(const GridPen&) = delete;

private:
    ui::DC* dc_;
    HPEN pen_;
    HPEN old_;
};

void Fill(ui::DC* dc, const RECT& r, COLORREF colour) {
    HBRUSH b = ui::CreateSolidBrush(colour);
    ui::FillRect(dc, &r, b);
    ui::DeleteObject(b);
}

void Label(ui::DC* dc, int x, int y, const char* text) {
    // Null and empty labels both leave just the line, which is how unlabelled grid lines are
    // requested.
    if (!dc || !text || !*text) return;
    ui::SetTextColor(dc, g_Grid.grid);
    ui::SetBkMode(dc, TRANSPARENT);
    ui::TextOut(dc, x, y, text, -1);
}

// The first selected object of a virtual project.
PlayListEntry* FirstSelectedObject(ProjektInfo* pi) {
    // Searches track by track and, within a track, in play list order, so "first" does not mean
    // earliest in time.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n))
            if (FromNode<PlayListEntry>(n)->ple_Flags & kObjSelected) return FromNode<PlayListEntry>(n);
    return nullptr;
}

// The view's source and range in frames.
bool SpectrumRange(ProjektInfo* pi, SampleInfo** source, int64_t* start, int64_t* end) {
    // On false the outputs may be unset, so callers must test the result before they use them.
    if (!pi) return false;
    // A virtual project has no samples of its own here: the selected object's source range is
    // taken whole, whatever range the project has marked.
    if (pi->pi_Kind == kProjektVip) {
        PlayListEntry* o = FirstSelectedObject(pi);
        if (!o || !o->ple_PI) return false;
        *source = FirstTrack(o->ple_PI);
        *start = o->ple_SourceStart;
        *end = o->ple_SourceEnd;
    } else {
        *source = FirstTrack(pi);
        *start = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        *end = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    }
    return *source != nullptr;
}

}  // namespace

EqGridState& EqGrid() { return g_Grid; }

int32_t EqGridXOfFrequency(const EqGridState& g, double frequency) {
    // Integer division makes the bin width 10 at 44100 Hz, and the floor of 1 keeps the next line
    // from dividing by zero at rates below 4096. There 1000 Hz becomes 100, and log10(110) - 1 =
    // 1.04, so with a scale of 200 the line stands 208 pixels right of the left edge.
    const int32_t bin = std::max(1, g.rate / 4096);
    return g.left + int32_t((std::log10(frequency / bin + 10.0) - 1.0) * g.scale);
}

int32_t EqGridXOfBin(const EqGridState& g, int32_t bin) {
    // Adding 10 before the logarithm puts bin 0 exactly on the left edge, where log10(0) would be
    // undefined. offsetX shifts the curves of a stack while the grid lines stay in place.
    return g.offsetX + g.left + int32_t((std::log10(double(bin) + 10.0) - 1.0) * g.scale);
}

void DrawFreqGridLine(ui::DC* dc, int32_t frequency, const char* label, ui::DC* labelDc) {
    if (!dc) return;
    const int32_t x = EqGridXOfFrequency(g_Grid, frequency);
    if (x > g_Grid.right) return;
    GridPen pen(dc, g_Grid.grid);
    ui::MoveTo(dc, x, g_Grid.top);
    ui::LineTo(dc, x, g_Grid.bottom);
    Label(labelDc ? labelDc : dc, std::min(x - 4, g_Grid.right - 50), g_Grid.top - 16, label);
}

void DrawLevelGridLine(ui::DC* dc, int32_t level, const char* label, ui::DC* labelDc) {
    if (!dc) return;
    const int32_t height = g_Grid.bottom - g_Grid.top;
    // With a height of 200, level 10 lies 200 * 10 / 40 = 50 pixels below the top.
    const int32_t y = g_Grid.top + height * (20 - level) / 40;
    GridPen pen(dc, g_Grid.grid);
    ui::MoveTo(dc, g_Grid.left, y);
    ui::LineTo(dc, g_Grid.right, y);
    Label(labelDc ? labelDc : dc, g_Grid.left - 30, y - 8, label);
}

bool ShowEqSpectrum(ui::DC* dc, const RECT& frame, ProjektInfo* pi, int32_t points, float fullScale, int32_t rate,
                    int32_t count) {
    if (!dc || count < 1) return false;
    EqGridState& g = g_Grid;
    // The shift leaves 30 pixels on the left for the level labels and 16 above for the frequency
    // labels. All of the state must be set before the first grid line is drawn.
    g.left = frame.left + 30, g.right = frame.right + 30;
    g.top = frame.top + 16, g.bottom = frame.bottom + 16;
    g.rate = rate > 0 ? rate : 44100;
    const int32_t width = g.right - g.left, height = g.bottom - g.top;
    if (width <= 0 || height <= 0) return false;
    // The factor is 1 / 1.8, so the width covers 1.8 decades of bin + 10: about bin 621 reaches
    // the right edge, and higher bins are held in the last column.
    g.scale = width * 0.5555556;
    g.offsetX = 0;
    g.offsetY = count >= 2 ? 100 : 0;
    // The label margins in the dialog colour, the rectangle black in a frame of it.
    Fill(dc, RECT{g.left - 30, g.top - 16, g.right, g.top}, DialogColor);
    Fill(dc, RECT{g.left - 30, g.top, g.left, g.bottom}, DialogColor);
    const RECT area{g.left, g.top, g.right, g.bottom};
    Fill(dc, area, g.background);
    HBRUSH frameBrush = ui::CreateSolidBrush(DialogColor);
    ui::FrameRect(dc, &area, frameBrush);
    ui::DeleteObject(frameBrush);
    struct Line {
        int32_t f;
        const char* label;
    };
    for (const Line& l : {Line{100, "100 Hz"}, Line{200, nullptr}, Line{500, nullptr}, Line{1000, "1 KHz"},
                          Line{2000, nullptr}, Line{5000, nullptr}, Line{10000, "10 KHz"}, Line{20000, nullptr}})
        DrawFreqGridLine(dc, l.f, l.label, nullptr);
    struct Level {
        int32_t level;
        const char* label;
    };
    // The labels run 20 below the level: the top line reads 0 dB and the middle one, value 0 of a
    // curve, stays blank. A single curve thus uses the upper half of the rectangle.
    for (const Level& l : {Level{0, ""}, Level{5, "-15"}, Level{10, "-10"}, Level{15, " -5"}, Level{20, "0 dB"}})
        DrawLevelGridLine(dc, l.level, l.label, nullptr);

    SampleInfo* source = nullptr;
    int64_t start = 0, end = 0;
    // The grid is already drawn here, so a project without a usable source still shows an empty
    // view.
    if (!SpectrumRange(pi, &source, &start, &end)) return false;
    const int32_t channels = std::max(1, source->si_Channels);
    const int32_t n = std::clamp(points, 1, kEqSpectrumPoints / 2);
    std::vector<float> m(size_t(kEqSpectrumPoints) + 2);
    GridPen pen(dc, g.curve);
    // For 20 curves the step is 5: the first lies 100 pixels down, the last 5 down and 95 to the
    // right.
    const int32_t step = 100 / count;
    for (int32_t k = 0; k < count; ++k) {
        // Spreads the windows over the range and turns frames into an index of interleaved
        // samples. For 0 to 44096 with 4096 points and 20 curves they start 2000 frames apart, the
        // last at 38000, or 76000 in stereo. A range shorter than one window makes the spacing
        // negative, hence the floor at 0.
        const int64_t a = std::max<int64_t>(0, start + (end - start - kEqSpectrumPoints) / count * k) * channels;
        if (EqSpectrumAt(source, a, m.data())) {
            for (int32_t i = 0; i < n; ++i) {
                const int32_t x = std::clamp(EqGridXOfBin(g, i), g.left, g.right - 1);
                // A value of fullScale reaches the top and 0 the middle. Half of fullScale at
                // height 200 lies 50 pixels down, on the "-10" line.
                const double y = g.top + g.offsetY + height / 2.0 - height * (m[size_t(i)] / fullScale) / 2.0;
                const int32_t yc = int32_t(std::clamp(y, double(g.top), double(g.bottom - 1)));
                if (i == 0) ui::MoveTo(dc, x, yc);
                else ui::LineTo(dc, x, yc);
            }
        }
        // The offsets advance even when a spectrum could not be made, so the remaining curves keep
        // their places in the stack.
        g.offsetY -= step;
        g.offsetX += step;
    }
    return true;
}

// The header only forward-declares EffectMeter, so the array is allocated and freed here, where
// the type is complete. The pair owns it, which is why copying is deleted.
EqMeterPair::EqMeterPair() : meters_(new EffectMeter[2]) {}
EqMeterPair::~EqMeterPair() { delete[] meters_; }

void EqMeterPair::Place(HWND dialog, int32_t anchorId) {
    HWND anchor = dialog ? ui::GetDlgItem(dialog, anchorId) : nullptr;
    // Without the anchor the meters keep their former place and levels.
    if (!anchor) return;
    RECT r{};
    ui::GetWindowRect(anchor, &r);
    POINT bottomLeft{r.left, r.bottom};
    ui::ScreenToClient(dialog, &bottomLeft);
    // The second meter starts 36 pixels right of the first; for an anchor at x = 100 the stored
    // right edges are 109 and 145.
    const int32_t lefts[2] = {bottomLeft.x - 1, bottomLeft.x + 35};
    for (int32_t i = 0; i < 2; ++i) {
        EffectMeter& m = meters_[i];
        m.width = 10, m.height = 200;
        m.x = lefts[i] + m.width;  // the record keeps the right edge
        m.y = bottomLeft.y;
    }
    Reset();
}

void EqMeterPair::Reset() {
    for (int32_t i = 0; i < 2; ++i) meters_[i].peakDb = meters_[i].lastDb = -100.0f;
}

void EqMeterPair::Draw(HWND dialog, float inputDb, float outputDb, bool clip) {
    const float db[2] = {inputDb, outputDb};
    for (int32_t i = 0; i < 2; ++i) {
        // Stored before drawing so that ShownDb() reports the level handed in last.
        meters_[i].lastDb = db[i];
        DrawLevelMeter(dialog, &meters_[i], db[i], clip ? kEffectMeterClip : 0, clip ? 0 : 1);
    }
}

// Every nonzero index means the output meter.
float EqMeterPair::ShownDb(int32_t which) const { return meters_[which ? 1 : 0].lastDb; }
