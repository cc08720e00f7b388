// The editor of the advanced real-time dynamics effect (237): mode sets, faders and edits over
// the effect's named parameters through its engine's bridge, the transfer-curve field whose
// points set the curve, the engine's level dots drawn by a 30 ms timer, ".dy2" presets.
#include "ui/edit/AdvancedDynamicsDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "DSP/DspEngine.h"
#include "DSP/ParamBridge.h"
#include "DSP/dynamics/AdvancedDynamics.h"
#include "controls/PointField.h"
#include "controls/Presets.h"
#include "controls/Subclass.h"
#include "core/Locks.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/UserServices.h"
#include "core/services/DspHostService.h"
#include "edit/AdvancedDynamicsPresets.h"
#include "edit/EffectProcess.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Timer.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/DynamicsDialogKit.h"
#include "ui/edit/DynamicsDialogs.h"
#include "ui/edit/SlotEditor.h"

using namespace editui;
using ui::ControlKind;

namespace {

// Compared only with context_, where it joins kCoDestructive as a context that processes material.
// It lies past the 2..6 range that SetTitle names, so the title stays plain.
constexpr int32_t kContextEffectView = 7;
constexpr uintptr_t kDotTimer = 568;
constexpr int32_t kDotMs = 30;
// Upper bound of the PrevLen edit, and the value OnInitDialog writes when the effect holds a
// negative one.
constexpr int32_t kMaxPrevLen = 12000;
constexpr const char* kTitle = "Advanced Dynamics";
constexpr const char* kPresetFilter =
    "Advanced Dynamics Presets (*.dy2)|*.dy2|Dynamics Presets (*.dyn)|*.dyn|All Files (*.*)|*.*||";

// A mode button's set, written in this order (time_mode with the update flag).
struct ModeSet {
    // The rows below fill these fields by position, and nearly all are floats, so a reordered
    // field would shift values without a compile error.
    int32_t id;
    float center, ratio, threshold, thresgain, attack, release, typ, soft, comp_mode, limit_thres, comp_gain,
        expan_thres, expan_ratio, time_mode;
};
// The typ column is what SetupIndexOfType turns back into a list row, so a new set needs its own
// typ, an entry in both setup arrays and a case there. Example: kAdCompressor writes typ 7, which
// maps to row 1, "Compressor", and kSetupModes[1] is kAdCompressor again.
constexpr ModeSet kModeSets[] = {
    {kAdCompMax, -20, 1.43f, -100, 100, 20, 100, 1, 1, 3, 0, 6, -40, 1, 1},
    {kAdCompressor, -20, 2, -100, 100, 20, 100, 7, 1, 3, 0, 0, -40, 1, 5},
    {kAdLimiter, 0, 2, -100, 100, 20, 50, 3, 1, 3, -0.1f, 0, 0, 1.5f, 1},
    {kAdLimiter100, 0, 1, -100, 100, 20, 50, 5, 1, 3, -0.1f, 8, 0, 1, 2},
    {kAdExpander, -40, 1.5f, -100, 100, 20, 200, 2, 10, 3, 0, 0, -25, 1.8f, 4},
    {kAdGate, 0, 1, -40, 0, 30, 50, 4, 3, 2, 0, 0, 0, 1, 1},
};
// Row order here, in kSetupModes and in SetupIndexOfType must agree: the list is filled in this
// order and its selection indexes kSetupModes directly.
constexpr const char* kSetupItems[6] = {"Compressor Max", "Compressor", "Expander", "Gate", "Limiter 100%", "Limiter"};
constexpr int32_t kSetupModes[6] = {kAdCompMax, kAdCompressor, kAdExpander, kAdGate, kAdLimiter100, kAdLimiter};
// Gives the list row for a stored typ, or -1 for an unknown one, in which case PaintControls
// leaves the list's selection as it is.
int32_t SetupIndexOfType(int32_t t) {
    switch (t) {
    case 1: return 0;
    case 7: return 1;
    case 2: return 2;
    case 4: return 3;
    case 5: return 4;
    case 3: return 5;
    default: return -1;
    }
}

// Fader laws.
float RatioOfPosition(int32_t pos) { return float(0.1 * std::pow(100.0, std::clamp(pos, 0, 90) / 90.0)); }
// Inverse of RatioOfPosition: the factor is 90 / ln(100), so 0.1 gives 0, 1 gives 45 and 10 gives
// 90. The result is truncated: a ratio of 2 gives 58.55 and lands on 58. The small floor keeps the
// logarithm finite for zero or negative ratios.
int32_t PositionOfRatio(float v) {
    return int32_t(std::clamp(19.543252 * std::log(10.0 * std::max(double(v), 1e-6)), 0.0, 90.0));
}
// Each 100 steps are one decade: position 0 gives 0.1, 300 gives 100 and 500 gives 10000.
float TimeOfPosition(int32_t pos) {
    return float(std::max(0.1, std::pow(10.0, std::clamp(pos, 0, 500) / 100.0) / 10.0));
}
// Inverse of TimeOfPosition, truncated to a whole step: a time of 20 gives 100 * log10(200) =
// 230.1, so 230. That position stands for about 19.95, so a fader painted from a typed value is
// only close to it; the parameter keeps the typed value because painting does not write back.
int32_t PositionOfTime(float v) {
    return std::clamp(int32_t(100.0 * std::log10(10.0 * std::max(double(v), 0.1))), 0, 500);
}

// The settings at opening (text 221 restores them).
struct Backup {
    // These defaults count only until OnInitDialog overwrites them with the effect's current
    // values.
    float typ = 3, center = -20, ratio = 1, attack = 20, release = 50, threshold = -100, comp_mode = 3, soft = 1;
    float limit_thres = -0.1f, comp_gain = 0, expan_thres = -40, expan_ratio = 1, time_mode = 1, prevLen = kMaxPrevLen;
};
Backup g_Backup;
bool g_Unsaved = false;  // the editor of an effect never marks its parameters unsaved
// Handed to the base class by pointer and read by Apply for the "other folder" entry. Being
// global, the path survives from one opening of the dialog to the next.
std::string g_OtherFolderFile;

// ---- the transfer-curve field ----

class CurveField : public controls::CPointField {
public:
    // Set by the editor's constructor and not owned. The methods here dereference it without a
    // check, so it must be set before the field is used.
    CDSPAEngine* engine = nullptr;
    // Linear levels, not dB; DrawDots of the editor fills them and DrawGrid converts them.
    float dotIn[kDynDots] = {}, dotOut[kDynDots] = {};
    // dotCount is how many pairs are valid; drawn is how many of them the last DrawGrid really
    // plotted, which AdvancedDynamicsDotsDrawn reports.
    int32_t dotCount = 0, drawn = 0;

    // Reads 0 when the engine has no bridge, so callers need no check of their own.
    float Get(const char* n) const { return engine->bridge ? engine->bridge->GetDynamicsParam(n) : 0.0f; }
    // Writes without the update flag. A drag stores several parameters this way and PointChanged
    // then pushes them together.
    void Set(const char* n, float v) const {
        if (engine->bridge) engine->bridge->SetDynamicsParam(n, v, false);
    }
    const float* Table() const {
        const DynamicsState* d = DynamicsStateOf(*engine);
        return d ? d->displayTable : nullptr;
    }
    // Output level in dB for an input level in dB, held at the field's lower edge. Without a table
    // the curve is taken as the straight line, output equal to input.
    float Curve(float x) const {
        const float* t = Table();
        return t ? std::max(-80.0f, DynamicsCurveOutput(t, x)) : x;
    }

    // Every point where the parameters put it; points a drag keeps stay.
    void Place() {
        // Point 3 is settled before points 1 and 2, because whether those two are hidden depends
        // on where the limiter point ends up.
        const float threshold = Get("threshold"), center = Get("center"), expan = Get("expan_thres");
        const float limit = Get("limit_thres");
        // A gate threshold below the field, such as the -100 of most mode sets, is shown at the
        // left edge so that the point can still be grabbed.
        SetPoint(0, std::max(threshold, -80.0f), -80.0f);
        SetPointHidden(0, false);
        // The limiter point: where the curve first reaches the ceiling, at most -1 dB.
        float lx = 1.0f;
        // Table entry i belongs to an input of -0.4 * i dB, so the search climbs from -102 dB
        // towards 0. Zero entries are gated and skipped. If the ceiling is not reached, lx stays
        // at 1 and the point is hidden below. The 0.05 dB margin absorbs rounding in the table.
        if (const float* t = Table())
            for (int32_t i = 255; i >= 0; --i)
                if (t[i] > 0.0f && DynamicsCurveOutput(t, -0.4f * i) >= limit - 0.05f) {
                    // A ceiling first reached at i = 30 puts the point at -12 dB; one reached at i
                    // = 1 would give -0.4 and is held at -1. Case 4 of Move recognises this edge
                    // position by comparing with exactly -1.0f, so both places must change
                    // together.
                    lx = std::min(-1.0f, -0.4f * float(i));
                    break;
                }
        // Bit n of anchors_ stands for point n, hence 8 for point 3, 2 for point 1, 4 for point 2
        // and 16 for point 4. An anchored limiter point keeps both its position and its
        // visibility.
        if (!(anchors_ & 8u)) {
            const bool shown = lx <= 0.0f && lx > threshold;
            if (shown) SetPoint(3, lx, limit);
            SetPointHidden(3, !shown);
        }
        // The 0 is only a filler: both tests below also ask whether point 3 is hidden before its
        // position counts.
        const float p3x = IsPointHidden(3) ? 0.0f : Point(3).x;
        if (!(anchors_ & 2u)) SetPoint(1, center, Curve(center));
        // The compressor point disappears when it lies at or right of a visible limiter point, or
        // at or below the gate threshold. With the limiter point at -12, a center of -10 is hidden
        // and one of -20 is shown, provided the threshold is lower still.
        SetPointHidden(1, center >= p3x && !IsPointHidden(3) ? true : center <= threshold);
        if (!(anchors_ & 4u)) SetPoint(2, expan, Curve(expan));
        SetPointHidden(2, expan >= p3x && !IsPointHidden(3) ? true : expan <= threshold);
        if (!(anchors_ & 16u)) SetPoint(4, 0.0f, Curve(0.0f));
        // Anchors are good for one placing; left set, they would keep points away from their
        // parameters on the next Refresh.
        anchors_ = 0;
    }

protected:
    bool DrawBackground(ui::DC* dc) override {
        RECT all{0, 0, m_window.right - m_window.left, m_window.bottom - m_window.top};
        HBRUSH back = ui::CreateSolidBrush(RGB(16, 24, 32));
        ui::FillRect(dc, &all, back);
        ui::DeleteObject(back);
        const RECT& a = DrawingArea();
        if (int32_t(Get("comp_mode")) == 3) {
            const float limit = Get("limit_thres");
            // 0.0125 is 1/80, the height of one dB as a share of the 80 dB field. A limit of -20
            // on a drawing area 160 pixels high shades the top 40.
            RECT zone{a.left, a.top, a.right, a.top + int32_t(-limit * float(a.bottom - a.top) * 0.0125f)};
            HBRUSH hatch = ui::CreateHatchBrush(2, RGB(32, 223, 192));
            ui::FillRect(dc, &zone, hatch);
            ui::DeleteObject(hatch);
            // The text starts 20 pixels below the top, so a zone of 8 dB or less, a tenth of the
            // field, gets no label.
            if (limit < -8.0f) {
                const COLORREF bk = ui::SetBkColor(dc, RGB(192, 0, 0)), tx = ui::SetTextColor(dc, RGB(255, 255, 255));
                ui::TextOut(dc, a.left + 80, a.top + 20, " LIMITED ZONE ", 14);
                ui::SetBkColor(dc, bk), ui::SetTextColor(dc, tx);
            }
        }
        HPEN grid = ui::CreatePen(PS_SOLID, 1, RGB(48, 72, 96));
        HPEN old = ui::SelectObject(dc, grid);
        // Nine lines each way over 80 dB, so neighbouring grid lines are 10 dB apart.
        for (int32_t k = 0; k <= 8; ++k) {
            const int32_t x = a.left + (a.right - a.left) * k / 8, y = a.top + (a.bottom - a.top) * k / 8;
            ui::MoveTo(dc, x, a.top), ui::LineTo(dc, x, a.bottom);
            ui::MoveTo(dc, a.left, y), ui::LineTo(dc, a.right, y);
        }
        // The old pen goes back first because GDI must not delete a pen that is still selected
        // into a device context.
        ui::SelectObject(dc, old);
        ui::DeleteObject(grid);
        return true;
    }

    // The curve from 0 dB down to -80 dB, then the engine's dots.
    void DrawGrid(ui::DC* dc) override {
        const float* t = Table();
        const RECT& a = DrawingArea();
        if (t) {
            // One point for each table entry from 0 to 200, that is from 0 dB down to -80 dB in
            // steps of 0.4 dB.
            POINT pts[201];
            int32_t n = 0;
            for (int32_t i = 0; i <= 200; ++i) {
                // Entry 0 lies at the right edge and entry 200 at the left, so the line is built
                // from loud to quiet.
                const int32_t x = a.left + (a.right - a.left) * (200 - i) / 200;
                // A gated (zero) entry lies below the field.
                const double db = t[i] > 0.0f ? 20.0 * std::log10(double(t[i])) + 0.4 * (200 - i) : -100.0;
                // db is the height above the field's bottom: the entry's gain in dB plus the input
                // level plus 80. For i = 50 (input -20 dB) and a gain of 0.5 it is -6.02 + 60 =
                // 53.98, an output of -26.02 dB, which is about 108 pixels up in an area 160 high.
                const double py = double(a.bottom) - std::max(db, -100.0) * (a.bottom - a.top) * 0.0125;
                // One pixel below the bottom is allowed so that the next test can tell that the
                // curve has left the field; the clamp also keeps the conversion to int in range.
                const int32_t y = int32_t(std::clamp(py, double(a.top), double(a.bottom) + 1.0));
                const bool end = y >= a.bottom;
                pts[n++] = POINT{x, end ? a.bottom : y};
                // The line stops at the first point that touches the bottom, so a gate shows as a
                // drop from the last open entry and nothing is drawn along the lower edge beyond
                // it.
                if (end) break;
            }
            HPEN pen = ui::CreatePen(PS_SOLID, 2, RGB(32, 223, 192));
            HPEN old = ui::SelectObject(dc, pen);
            ui::Polyline(dc, pts, n);
            ui::SelectObject(dc, old);
            ui::DeleteObject(pen);
        }
        drawn = 0;
        // dB per pixel in each direction. The lower bound of 1 pixel avoids a division by zero
        // while the area has no size.
        const float w = 80.0f / float(std::max(1L, long(a.right - a.left)));
        const float h = 80.0f / float(std::max(1L, long(a.bottom - a.top)));
        for (int32_t j = 0; j < dotCount; ++j) {
            // The captured values may carry a sign; only their magnitude has a level.
            const float in = std::fabs(dotIn[j]), out = std::fabs(dotOut[j]);
            // Zero has no logarithm. Written as a negated comparison, the test also drops values
            // that are not a number.
            if (!(in > 0.0f) || !(out > 0.0f)) continue;
            // Distance from the right edge, which is 0 dB. An input of 0.1 is -20 dB; at 160
            // pixels width w is 0.5, so the dot lies 40 pixels left of the edge. Inputs below the
            // field collect at the left edge.
            const int32_t x = std::max(int32_t(a.left), a.right - int32_t(-20.0f * std::log10(in) / w));
            const int32_t y = std::clamp(int32_t(a.top) - int32_t(20.0f * std::log10(out) / h), int32_t(a.top),
                                         int32_t(a.bottom));
            // An input above full scale falls right of the field and is dropped, whereas an output
            // above full scale was clamped to the top edge and is still drawn.
            if (x > a.right) continue;
            const COLORREF c = (j % 2) ? RGB(255, 255, 255) : RGB(0, 255, 255);
            for (int32_t dx = 0; dx < 2; ++dx)
                for (int32_t dy = 0; dy < 2; ++dy) ui::SetPixel(dc, x + dx, y + dy, c);
            ++drawn;
        }
    }

    // More than a query: Move writes the parameters that the new position implies and refuses the
    // move when they would be out of range.
    bool MayMovePoint(int32_t index, float x, float y) override { return Move(index, x, y); }
    // The push comes before Place, since Place takes positions from the engine's curve table as
    // well as from the parameters.
    bool PointChanged(int32_t) override {
        PushDynamicsParams(*engine);
        Place();
        return true;
    }

    void DrawInfoBox(ui::DC* dc) override {
        // Picks the highest-numbered active point among the five; with none active there is no
        // box.
        int32_t i = -1;
        for (int32_t k = 0; k < PointCount() && k < 5; ++k)
            if (Point(k).active) i = k;
        if (i < 0) return;
        static constexpr const char* kNames[5] = {"GATE   ", "KOMPRESSOR ", "EXPANDER   ", "LIMITER    ", "LIMITER    "};
        const COLORREF box = i == 0 ? RGB(10, 150, 10) : (i == 1 || i == 2) ? RGB(0, 0, 128) : RGB(150, 10, 10);
        const POINT p = ValueToPoint(Point(i).x, Point(i).y);
        // The box sits left of and above its point, 10 pixels further left for the two limiter
        // points, and is stopped at the window's left and top edges.
        const int32_t left = std::max(0L, long(p.x - 85 - (i >= 3 ? 10 : 0)));
        // Point 4 close to the top gets its box lower down: at p.y = 20 the top becomes 20 - 40 +
        // 50 = 30 instead of covering the point.
        const int32_t top = std::max(0L, long(p.y - 40 + (i == 4 && p.y < 50 ? 50 : 0)));
        RECT r{left, top, left + 85, top + 25};
        HBRUSH b = ui::CreateSolidBrush(box);
        ui::FillRect(dc, &r, b);
        ui::DeleteObject(b);
        const COLORREF bk = ui::SetBkColor(dc, box), tx = ui::SetTextColor(dc, i == 0 ? RGB(0, 0, 0) : RGB(255, 255, 255));
        ui::TextOut(dc, left + 5, top + 1, kNames[i], int(std::strlen(kNames[i])));
        const char* label = (i == 1 || i == 2) ? "RATIO:" : "LEVEL:";
        ui::TextOut(dc, left + 5, top + 11, label, 6);
        // The compressor and expander points show their ratio, as the "RATIO:" label says; the
        // others show a level, with points 3 and 4 sharing the limiter's.
        const float v = i == 0 ? Get("threshold") : i == 1 ? Get("ratio") : i == 2 ? Get("expan_ratio") : Get("limit_thres");
        const std::string text = Format("%.1f", double(v));
        ui::TextOut(dc, left + 45, top + 11, text.c_str(), int(text.size()));
        ui::SetBkColor(dc, bk), ui::SetTextColor(dc, tx);
    }

private:
    // Bit n marks point n as a neighbour consulted by the current drag. Place leaves such points
    // where they are, so the positions the slopes were computed from do not shift under the mouse,
    // and then clears the mask.
    uint32_t anchors_ = 0;

    // The same bounds as the ratio faders and edits.
    static bool RatioOk(double r) { return std::isfinite(r) && r >= 0.1 && r <= 10.0; }
    // Looks up the neighbour, dir 0 for the left and 1 for the right as Move uses it, and marks it
    // as an anchor at the same time.
    int32_t Neighbour(int32_t i, int32_t dir) {
        const int32_t n = FindNeighbourPoint(i, dir);
        if (n >= 0) anchors_ |= 1u << n;
        return n;
    }

    // A drag of point `index` to (x, y) dB: the parameters it implies, or false (nothing
    // changed) for a ratio outside 0.1..10, a zero denominator or a value that is not finite.
    bool Move(int32_t index, float x, float y) {
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        // Copies taken before anything is written, so the slopes below are computed from the
        // positions before this move.
        const controls::FieldPoint p1 = Point(1), p2 = Point(2), p3 = Point(3);
        switch (index) {
        // Only x matters for the gate. Within 1 dB of the left edge the threshold jumps to -100,
        // below the field; elsewhere it snaps to whole dB, so -20.6 becomes -21.
        case 0: Set("threshold", x < -79.0f ? -100.0f : std::round(x)); return true;
        case 1: {
            const int32_t l = Neighbour(1, 0), r = Neighbour(1, 1);
            // Directly right of the gate, the compressor point tilts the line to its right
            // neighbour and sets the gain. With the neighbour at (0, -10), a present output of -20
            // at the center and a drag to (-20, -17), the ratio is 20 / 10 = 2 and the gain is -17
            // + 20 = 3 dB.
            if (l == 0 && r >= 0) {
                // y0 is read from the curve before center is rewritten below; the drag's own y
                // goes into the gain, not into the ratio.
                const double y0 = Curve(Get("center")), den = Point(r).y - y0;
                if (den == 0.0) return false;
                const double ratio = (Point(r).x - x) / den;
                if (!RatioOk(ratio)) return false;
                // Parameters are written after the checks have passed, so a refused drag leaves
                // them untouched.
                Set("ratio", float(ratio)), Set("comp_gain", std::clamp(y - x, -20.0f, 20.0f)), Set("center", x);
                return true;
            }
            // Between expander and right neighbour, one drag sets both slopes. With the expander
            // at (-40, -50), the neighbour at (0, -10) and a drag to (-20, -20), ratio is -20 /
            // -10 = 2 and expan_ratio is 30 / 20 = 1.5. The gain is left alone.
            if (l == 2 && r >= 0) {
                const double d1 = y - Point(r).y, d2 = x - p2.x;
                if (d1 == 0.0 || d2 == 0.0) return false;
                // The two slopes are defined opposite ways: ratio is input change over output
                // change, expan_ratio is output change over input change.
                const double ratio = (x - Point(r).x) / d1, er = (y - p2.y) / d2;
                if (!RatioOk(ratio) || !RatioOk(er)) return false;
                Set("ratio", float(ratio)), Set("expan_ratio", float(er)), Set("center", x);
                return true;
            }
            return false;
        }
        case 2: {
            const int32_t l = Neighbour(2, 0), r = Neighbour(2, 1);
            // Mirror of the compressor's case with the expander as the lowest section: for a right
            // neighbour at (-20, -20), an output of -50 and x = -40, expan_ratio is 30 / 20 = 1.5,
            // and the gain follows from y - x.
            if (l == 0 && r >= 0) {
                const double y0 = Curve(Get("expan_thres")), den = Point(r).x - x;
                if (den == 0.0) return false;
                const double er = (Point(r).y - y0) / den;
                if (!RatioOk(er)) return false;
                Set("expan_ratio", float(er)), Set("comp_gain", std::clamp(y - x, -20.0f, 20.0f)), Set("expan_thres", x);
                return true;
            }
            // The expander here lies above the compressor, so its ratio governs the line to the
            // right and the compressor's ratio the line from p1 up to this point.
            if (l == 1 && r >= 0) {
                const double d1 = x - Point(r).x, d2 = y - p1.y;
                if (d1 == 0.0 || d2 == 0.0) return false;
                const double er = (y - Point(r).y) / d1, ratio = (x - p1.x) / d2;
                if (!RatioOk(er) || !RatioOk(ratio)) return false;
                Set("expan_ratio", float(er)), Set("ratio", float(ratio)), Set("expan_thres", x);
                return true;
            }
            return false;
        }
        case 3: {
            // The ceiling cannot rise above 0 dB, so higher mouse positions count as 0 before the
            // slopes are computed.
            y = std::min(y, 0.0f);
            const int32_t l = Neighbour(3, 0);
            // With only the gate to the left there is no slope to change; the horizontal offset
            // becomes gain and the height becomes the limit.
            if (l == 0) {
                Set("limit_thres", std::max(y, -80.0f)), Set("comp_gain", std::clamp(y - x, -20.0f, 20.0f));
                return true;
            }
            // The point must stay above and right of the compressor point, or the ratio would lose
            // its meaning. From (-20, -20) to (-4, -12) gives 16 / 8 = 2 with a limit of -12.
            if (l == 1 && y > p1.y && x > p1.x) {
                const double ratio = (x - p1.x) / (y - p1.y);
                if (!RatioOk(ratio)) return false;
                Set("ratio", float(ratio)), Set("limit_thres", std::max(y, -80.0f));
                return true;
            }
            if (l == 2 && y > p2.y && x > p2.x) {
                const double er = (y - p2.y) / (x - p2.x);
                if (!RatioOk(er)) return false;
                Set("expan_ratio", float(er)), Set("limit_thres", std::max(y, -80.0f));
                return true;
            }
            return false;
        }
        // The point at 0 dB input moves only vertically, so x is ignored and the height is the
        // ceiling.
        case 4: {
            y = std::clamp(y, -80.0f, 0.0f);
            int32_t l = Neighbour(4, 0);
            // True when Place held the limiter point at -1 dB, meaning the curve reaches the
            // ceiling only at the very top.
            const bool atEdge = !IsPointHidden(3) && p3.x == -1.0f;
            // In that case the section that forms the slope is the one left of the limiter point,
            // so the search steps over it.
            if (l == 3 && atEdge) l = Neighbour(3, 0);
            Set("limit_thres", y);
            if (l == 1 && 0.0f > p1.x && y != p1.y) {
                // Unlike the other cases, an extreme slope is clamped here instead of refusing the
                // move.
                const float r = std::clamp(float((0.0 - p1.x) / (y - p1.y)), 0.1f, 10.0f);
                // The ratio is only ever lowered, just enough for the curve to reach the new
                // ceiling. From a compressor point at (-20, -20) up to -10, r is 20 / 10 = 2: a
                // ratio of 4 drops to 2, while 1.5 stays.
                if (atEdge && Get("ratio") > r) Set("ratio", r);
            } else if (l == 2 && 0.0f > p2.x) {
                const float e = std::clamp(float((y - p2.y) / (0.0 - p2.x)), 0.1f, 10.0f);
                // The same idea with the reciprocal definition, so expan_ratio is only raised.
                if (atEdge && Get("expan_ratio") < e) Set("expan_ratio", e);
            }
            return true;
        }
        default: return false;
        }
    }
};

void Register() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kAdvancedDynamicsDialogId, kTitle, 470, 300);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    // A placeholder: OnInitDialog aligns the curve field to this frame and then hides it.
    add(ControlKind::kStatic, kAdFieldFrame, "", 8, 8, 150, 150);
    // A custom item; the dialog asks CreateCustomControl for its window.
    add(ControlKind::kCustom, kAdField, "", 5, 5, 156, 156);
    add(ControlKind::kStatic, kAdGainMeter, "", 5, 164, 156, 10);
    const int32_t modeIds[6] = {kAdCompressor, kAdCompMax, kAdLimiter, kAdLimiter100, kAdExpander, kAdGate};
    const char* modeNames[6] = {"Compressor", "Comp. Max.", "Limiter", "Limiter 100", "Expander", "Gate"};
    // Two rows of three buttons: i = 4 lands in column 1 of row 1, at x = 57, y = 193.
    for (int i = 0; i < 6; ++i) add(ControlKind::kButton, modeIds[i], modeNames[i], 5 + (i % 3) * 52, 178 + (i / 3) * 15, 50, 13);
    add(ControlKind::kStatic, kStaticId, "Setup:", 5, 212, 25, 9);
    add(ControlKind::kComboDropList, kAdSetup, "", 32, 210, 100, 12, WS_GROUP);
    add(ControlKind::kButton, kAdPageCurve, "Comp./Exp.", 170, 5, 60, 13, WS_GROUP);
    add(ControlKind::kButton, kAdPageEnvelope, "Envelope", 233, 5, 60, 13);
    // Comp./Exp. page.
    const struct { int32_t fader, edit, label; const char* text; } cols[] = {
        {kAdRatioFader, kAdRatioEdit, 1030, "Kompr Ratio"}, {kAdThreshFader, kAdCenterEdit, 1031, "Kompr Thresh"},
        {kAdExpRatioFader, kAdExpRatioEdit, 1032, "Exp. Ratio"}, {kAdExpThreshFader, kAdExpThreshEdit, 963, "Exp. Thresh"},
        {kAdGainFader, kAdGainEdit, 802, "Gain"}, {kAdSoftFader, kAdSoftEdit, 803, "Soft"}};
    for (int i = 0; i < 6; ++i) {
        add(ControlKind::kStatic, cols[i].label, cols[i].text, 170 + i * 34, 22, 33, 9);
        add(ControlKind::kSlider, cols[i].fader, "", 176 + i * 34, 32, 16, 90, TBS_VERT | WS_GROUP);
        add(ControlKind::kEdit, cols[i].edit, "", 170 + i * 34, 125, 30, 12, WS_GROUP);
    }
    add(ControlKind::kButton, kAdLinearRatio, "Linear", 170, 140, 30, 12, WS_GROUP);
    add(ControlKind::kButton, kAdLinearExp, "Linear", 238, 140, 30, 12);
    add(ControlKind::kButton, kAdGainReset, "Reset", 306, 140, 30, 12);
    // Envelope page.
    add(ControlKind::kStatic, 1039, "Attack", 170, 22, 33, 9);
    add(ControlKind::kSlider, kAdAttackFader, "", 176, 32, 16, 90, TBS_VERT | WS_GROUP);
    add(ControlKind::kEdit, kAdAttackEdit, "", 170, 125, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, 1040, "Release", 204, 22, 33, 9);
    add(ControlKind::kSlider, kAdReleaseFader, "", 210, 32, 16, 90, TBS_VERT | WS_GROUP);
    add(ControlKind::kEdit, kAdReleaseEdit, "", 204, 125, 30, 12, WS_GROUP);
    add(ControlKind::kCheckBox, kAdPeak, "Peak", 250, 35, 45, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kAdRms, "RMS", 250, 48, 45, 10);
    add(ControlKind::kCheckBox, kAdFast, "Fast", 250, 61, 45, 10);
    add(ControlKind::kCheckBox, kAdLookAhead, "Look ahead", 250, 80, 60, 10, WS_GROUP);
    add(ControlKind::kEdit, kAdPrevLenEdit, "", 250, 93, 40, 12, WS_GROUP);
    add(ControlKind::kStatic, 3942, "max smpl.", 293, 95, 40, 9);
    // Both pages.
    add(ControlKind::kStatic, kStaticId, "Gate", 170, 160, 20, 9);
    add(ControlKind::kSlider, kAdGateFader, "", 192, 158, 100, 14, WS_GROUP);
    add(ControlKind::kEdit, kAdGateEdit, "", 295, 159, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Limiter", 170, 178, 30, 9);
    add(ControlKind::kEdit, kAdLimitEdit, "", 202, 176, 30, 12, WS_GROUP);
    add(ControlKind::kCheckBox, kAdHard, "Hard", 240, 178, 40, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kAdBypass, "Bypass", 285, 178, 40, 10, WS_GROUP);
    add(ControlKind::kButton, kAdMeterReset, "Reset", 330, 176, 30, 12, WS_GROUP);
    // An anchor only: OnInitDialog passes its id to the level meters, which are placed from it.
    add(ControlKind::kStatic, dynui::kLevelMeterAnchor, "", 385, 240, 4, 4);  // the In and Out meters
    add(ControlKind::kButton, kAdPlay, "Play / S&top", 380, 5, 85, 13, WS_GROUP);
    add(ControlKind::kComboDropList, kAdPresets, "", 380, 25, 85, 12, WS_GROUP);
    add(ControlKind::kButton, kAdLoad, "&Load", 380, 41, 27, 13, WS_GROUP);
    add(ControlKind::kButton, kAdSave, "&Save", 409, 41, 27, 13);
    add(ControlKind::kButton, kAdDelete, "&Delete", 438, 41, 27, 13);
    add(ControlKind::kCheckBox, kAdCreateCopy, "Create Copy", 380, 62, 85, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kAdCrossfade, "Create Crossfade", 380, 74, 85, 10, WS_GROUP);
    add(ControlKind::kButton, kAdExtended, "Extended options...", 380, 88, 85, 13, WS_GROUP);
    add(ControlKind::kDefButton, IDOK, "OK", 380, 250, 40, 14, WS_GROUP);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 425, 250, 40, 14);
    add(ControlKind::kButton, kAdHelp, "&Help", 380, 268, 40, 14, WS_DISABLED);
    ui::RegisterDialogTemplate(t);
}

constexpr dynui::Layout kLayout{0, kAdPresets, kAdDelete, kAdBypass, kAdCreateCopy, kAdCrossfade, "dy2", 0};

class AdvancedDynamicsEditor;
// Editors enter in their constructor and leave in their destructor, which lets EditorOf find an
// editor from its window handle. The function-local set is built on first use.
std::set<AdvancedDynamicsEditor*>& OpenEditors() {
    static std::set<AdvancedDynamicsEditor*> open;
    return open;
}

class AdvancedDynamicsEditor : public dynui::DynamicsDialogBase {
public:
    // The engine is borrowed and must outlive the dialog. The field gets the same pointer at once,
    // before its window exists.
    AdvancedDynamicsEditor(CDSPAEngine* engine, ProjektInfo* pi)
        : DynamicsDialogBase(kAdvancedDynamicsDialogId, pi, kLayout, &g_Unsaved, &g_OtherFolderFile), engine_(engine) {
        field_.engine = engine;
        OpenEditors().insert(this);
    }
    ~AdvancedDynamicsEditor() override {
        OpenEditors().erase(this);
        // Cleared only if it still points here, so that another dialog registered since is not
        // forgotten.
        if (dynui::OpenDynamicsDialog() == this) dynui::OpenDynamicsDialog() = nullptr;
    }

    // Public because the two query functions at the end of the file read it.
    CurveField field_;
    // The base class wants a parameter record, but this editor keeps its values in the engine's
    // bridge. The member only satisfies the interface and is mutable because this const method
    // returns a plain reference.
    DynamicsParams& R() const override { return unused_; }
    void Paint(ui::DC*, const RECT&) const override {}
    bool EffectParameterList() const override { return true; }

    // Dialog units are converted to pixels before the window is made. The returned field is a
    // member of the editor, so the dialog must not delete it.
    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kAdField) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        ui::MapDialogRect(&rc);
        return field_.Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id) ? &field_ : nullptr;
    }

    bool OnInitDialog() override {
        // The copy is taken before anything below writes a parameter; afterwards the live entry
        // could no longer bring back the effect's state at opening.
        Backup& b = g_Backup;
        b.typ = Get("typ"), b.center = Get("center"), b.ratio = Get("ratio"), b.attack = Get("attack");
        b.release = Get("release"), b.threshold = std::trunc(Get("threshold")), b.comp_mode = Get("comp_mode");
        b.soft = Get("soft"), b.limit_thres = Get("limit_thres"), b.comp_gain = Get("comp_gain");
        b.expan_thres = Get("expan_thres"), b.expan_ratio = Get("expan_ratio");
        b.time_mode = std::trunc(Get("time_mode")), b.prevLen = Get("PrevLen");
        // A negative length is replaced in both the backup and the effect, so a later restore does
        // not bring the negative value back.
        if (b.prevLen < 0.0f) Set("PrevLen", b.prevLen = float(kMaxPrevLen), true);
        // Opening the editor switches bypass off, so the edits can be heard.
        Set("bypass", 0.0f);
        field_.AlignToControl(GetDlgItem(kAdFieldFrame), 0, 0, -1);
        field_.SetValueRange(-80, 0, 1, 0);
        field_.SetDisplayRange(-80, 0, 1, 0);
        field_.SetLabels("INPUT :", "OUTPUT:", "[dB]", "[dB]");
        // The order fixes the indices that Place, Move and DrawInfoBox rely on: 0 gate, 1
        // compressor, 2 expander, 3 limiter, 4 the curve's end at 0 dB input. The positions are
        // dummies until Refresh places them.
        for (int32_t id : {3, 2, 2, 1, 1}) field_.AddPoint(id, 0, 0);
        ui::ShowWindow(GetDlgItem(kAdFieldFrame), SW_HIDE);
        for (const char* s : kSetupItems)
            ui::SendDlgItemMessage(Handle(), kAdSetup, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        auto range = [&](int32_t id, int32_t maximum) {
            ui::SendMessage(GetDlgItem(id), TBM_SETRANGE, 1, MAKELONG(0, maximum));
        };
        // These ranges belong to the conversions in OnFader and PaintControls: 600 and 400 are
        // tenths of a dB, for -60..0 and -20..20, 100 is whole dB for the gate, and 200 is tenths
        // of the soft value.
        range(kAdRatioFader, 90), range(kAdExpRatioFader, 90), range(kAdThreshFader, 600);
        range(kAdExpThreshFader, 600), range(kAdGainFader, 400), range(kAdAttackFader, 500);
        range(kAdReleaseFader, 500), range(kAdGateFader, 100), range(kAdSoftFader, 200);
        Display(true);
        HostControls();
        SetTitle();
        ShowPage(true);
        FillPresets();
        Refresh();
        meters_.Place(Handle(), dynui::kLevelMeterAnchor, 0);
        meters_.Reset(Handle());
        dynui::OpenDynamicsDialog() = this;
        // Started last, because Display kills this same timer whenever it runs.
        ui::SetTimer(Handle(), kDotTimer, kDotMs);
        return true;
    }

    // What the effect's block measured while something plays (the engine only stores it).
    dynui::MeterLevels Levels() const override {
        dynui::MeterLevels l;
        const DynamicsState* d = DynamicsStateOf(*engine_);
        // Without playback or effect state the default levels are returned, so the last measured
        // values do not linger on the meters.
        if (!PlaybackRunning || !d) return l;
        // Relaxed loads suffice: each is a lone number for display, with no other data depending
        // on its order.
        l.in = d->inDb.load(std::memory_order_relaxed), l.out = d->outDb.load(std::memory_order_relaxed);
        return l;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The dot timer redraws the meters as well, so both move at the same 30 ms pace.
        if (message == WM_TIMER && wParam == kDotTimer) {
            DrawDots();
            DrawMeters();
            return 0;
        }
        if (message == WM_TIMER && wParam == dynui::kDynamicsMeterTimer) {
            DrawMeters();
            return 0;
        }
        if (message == WM_DESTROY && dynui::OpenDynamicsDialog() == this) dynui::OpenDynamicsDialog() = nullptr;
        // PointChanged has already pushed the parameters and placed the points, so only the faders
        // and edits need to catch up; a full Refresh is not needed.
        if (message == WM_POINTFIELD_CHANGED) {
            PaintControls();
            return 0;
        }
        // lParam is the control's handle, and it is zero for the window's own scroll bars, which
        // go to the base class.
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            const HWND bar = reinterpret_cast<HWND>(lParam);
            // The position is asked from the trackbar itself rather than unpacked from wParam, so
            // every kind of scroll message is handled alike.
            if (OnFader(ui::GetDlgCtrlID(bar), int32_t(ui::SendMessage(bar, TBM_GETPOS, 0, 0)))) return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        // Losing the focus commits an edit. LeaveEdit returns false for ids it does not know, and
        // the message then goes on.
        if (code == int(EN_KILLFOCUS) && LeaveEdit(i)) return true;
        if (code == int(CBN_SELCHANGE)) {
            if (i == kAdPresets) {
                // filling_ keeps changes of selection from being taken for a user's choice while
                // the list is being filled.
                if (!filling_ && ChooseEntry()) Refresh();
                return true;
            }
            if (i == kAdSetup) {
                const int32_t sel = int32_t(ui::SendDlgItemMessage(Handle(), kAdSetup, CB_GETCURSEL, 0, 0));
                if (sel >= 0 && sel < 6) LoadModeSet(kSetupModes[sel]);
                return true;
            }
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        for (const ModeSet& m : kModeSets)
            if (m.id == i) return LoadModeSet(i), true;
        const int32_t mode = int32_t(Get("time_mode"));
        // time_mode 1, 2 and 3 are Peak, RMS and Fast with look-ahead; 4, 5 and 6 are the same
        // three without it. Choosing RMS in mode 4 therefore gives 5, keeping look-ahead off.
        const bool look = mode < 4;
        switch (i) {
        case kAdPageCurve: ShowPage(true); return true;
        case kAdPageEnvelope: ShowPage(false); return true;
        case kAdLinearRatio: Set("ratio", 1.0f); break;
        case kAdLinearExp: Set("expan_ratio", 1.0f); break;
        case kAdGainReset: Set("comp_gain", 0.0f); break;
        case kAdMeterReset:
            if (DynamicsState* d = DynamicsStateOf(*engine_)) d->meterResult.store(0.0f);
            ResetMeters();
            return true;
        case kAdPeak: SetMode(look ? 1 : 4); break;
        case kAdRms: SetMode(look ? 2 : 5); break;
        case kAdFast:
            SetMode(look ? 3 : 6);
            // Choosing Fast takes the hard limiter mode back from 3 to 2.
            if (int32_t(Get("comp_mode")) == 3) Set("comp_mode", 2.0f);
            break;
        case kAdLookAhead: {
            const bool on = IsDlgButtonChecked(kAdLookAhead) == BST_CHECKED;
            // Look-ahead moves the mode by 3 and keeps the detector: RMS without it, 5, becomes 2.
            // The range tests stop a repeated click from shifting twice.
            if (on && mode > 3) SetMode(mode - 3);
            if (!on && mode <= 3) SetMode(mode + 3);
            break;
        }
        case kAdHard: {
            const bool on = IsDlgButtonChecked(kAdHard) == BST_CHECKED;
            const int32_t cm = int32_t(Get("comp_mode"));
            // Hard is accepted only from comp_mode 2 and not in mode 3. When it is refused, the
            // Refresh below repaints the box from the parameter and the tick disappears.
            if (on && cm == 2 && mode != 3) Set("comp_mode", 3.0f);
            if (!on && cm == 3) Set("comp_mode", 2.0f);
            break;
        }
        case kAdBypass: Set("bypass", IsDlgButtonChecked(kAdBypass) == BST_CHECKED ? 1.0f : 0.0f); return true;
        case kAdPlay:
            if (pi_) MySpace(pi_, 0);
            return true;
        // Leaves by break so that the shared Refresh applies what was read; saving changes no
        // parameter and returns directly.
        case kAdLoad: LoadPresetFile(); break;
        case kAdSave: SavePresetFile(); return true;
        case kAdDelete:
            if (DeleteSelectedPreset()) Refresh();
            return true;
        default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        Refresh();
        return true;
    }

    void OnOK() override {
        // Pressing Enter triggers OK without taking the focus out of an edit, so a number still
        // being typed is committed here.
        LeaveAllEdits();
        Display(false);
        if (context_ == kCoDestructive || context_ == kContextEffectView) {
            const uint32_t copyBit = 0x2000000u;
            // Settings are stored as double. The value goes through int32_t because a flag word
            // with its top bit set is negative there, and converting a negative double directly to
            // unsigned is undefined.
            const uint32_t flags = uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0)));
            const bool copy = IsDlgButtonChecked(kAdCreateCopy) == BST_CHECKED;
            // Only the Create Copy bit is replaced; the other undo flags are written back as read.
            SetSetting("Factors", "UndoFunctionFlags", double(int32_t(copy ? flags | copyBit : flags & ~copyBit)));
        }
        EndDialog(IDOK);
    }
    // Switches the display off and writes no parameters back; Run turns any result other than IDOK
    // into 2 for the host.
    void OnCancel() override {
        Display(false);
        ui::Dialog::OnCancel();
    }

    CDSPAEngine* engine_;

private:
    mutable DynamicsParams unused_;
    // True while PaintControls writes the controls; LeaveEdit then ignores edits, so half-painted
    // texts are not read back as input.
    bool refreshing_ = false;

    float Get(const char* n) const { return engine_->bridge ? engine_->bridge->GetDynamicsParam(n) : 0.0f; }
    void Set(const char* n, float v, bool notify = false) const {
        if (engine_->bridge) engine_->bridge->SetDynamicsParam(n, v, notify);
    }
    // Sent with the update flag, as the edits and faders for attack and release also do.
    void SetMode(int32_t m) { Set("time_mode", float(m), true); }

    // The engine's dot capture and meter window, switched with the dialog; the block never
    // sees a half-switched state.
    void Display(bool on) {
        // Stops the dot timer for opening and closing alike, so the opening path must start it
        // again afterwards.
        ui::KillTimer(Handle(), kDotTimer);
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        // The dot count is zeroed together with the switch, so dots from an earlier session are
        // not shown.
        if (DynamicsState* d = DynamicsStateOf(*engine_)) d->display.store(on ? 1 : 0), d->dotCount.store(0);
        if (engine_->controlWords) {
            __atomic_store_n(&engine_->controlWords[kCwDynamicsWindow], on ? 1 : 0, __ATOMIC_RELEASE);
            __atomic_store_n(&engine_->controlWords[kCwDynamicsOpen], on ? 1 : 0, __ATOMIC_RELEASE);
        }
    }

    void DrawDots() {
        const DynamicsState* d = DynamicsStateOf(*engine_);
        if (!d) return;
        int32_t n = 0;
        // Without a usable set of dots this tick is skipped and the previous ones stay on the
        // field until the next.
        if (!ReadDynamicsDots(*d, field_.dotIn, field_.dotOut, &n)) return;
        field_.dotCount = n;
        SetDlgItemText(kAdGainMeter, Format("Gain: %.1f dB", double(d->meterResult.load())).c_str());
        // With no new dots the field is not repainted, which spares a redraw every 30 ms while
        // nothing is measured.
        if (n > 0) field_.InvalidateRect(nullptr, false);
    }

    void HostControls() {
        CheckDlgButton(kAdCreateCopy,
                       (uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0))) & 0x2000000u) ? BST_CHECKED
                                                                                                 : BST_UNCHECKED);
        const bool vip = pi_ && pi_->pi_Kind == kProjektVip;
        const bool flagged = vip && (pi_->pi_Flags & 0x4000000u);
        const bool processing = context_ == kCoDestructive || context_ == kContextEffectView;
        // Create Copy is offered in the effect view in any case, but for destructive editing it is
        // hidden when the project is of the VIP kind with the flag set.
        const bool copyShown = context_ == kContextEffectView || (context_ == kCoDestructive && !flagged);
        if (!copyShown) ui::ShowWindow(GetDlgItem(kAdCreateCopy), SW_HIDE);
        if (vip && !flagged) ui::ShowWindow(GetDlgItem(kAdCrossfade), SW_HIDE);
        // The destructive-effect options are not built: shown where they belong, disabled.
        ui::ShowWindow(GetDlgItem(kAdExtended), processing ? SW_SHOW : SW_HIDE);
        ui::EnableWindow(GetDlgItem(kAdExtended), false);
    }

    void SetTitle() {
        static constexpr const char* kHosts[7] = {"", "", "Object Editor", "Mixer Track", "Mixer Master",
                                                  "Mixer Surround", "Batch Setup"};
        std::string title = kTitle;
        if (context_ >= 2 && context_ <= 6) {
            title += " - ";
            title += kHosts[context_];
            // index_ counts from 0 and -1 means no track, so index 2 is titled as track 3 and -1
            // adds no number.
            if (context_ == kCoTrack && index_ >= 0) title += " " + std::to_string(index_ + 1);
        }
        SetWindowText(title.c_str());
    }

    // A control left out of both lists stays visible on both pages, as the gate, limiter and
    // bypass controls are meant to; a new control belonging to one page must be added to its list.
    void ShowPage(bool curve) {
        const int32_t curveIds[] = {kAdRatioFader, kAdThreshFader, kAdExpRatioFader, kAdExpThreshFader, kAdGainFader,
                                    kAdSoftFader, kAdCenterEdit, kAdRatioEdit, kAdExpThreshEdit, kAdGainEdit,
                                    kAdExpRatioEdit, kAdSoftEdit, kAdLinearRatio, kAdLinearExp, kAdGainReset,
                                    kAdSetup, 1030, 1031, 1032, 963, 802, 803};
        const int32_t envelopeIds[] = {kAdAttackFader, kAdReleaseFader, kAdAttackEdit, kAdReleaseEdit,
                                       kAdPrevLenEdit, kAdPeak, kAdRms, kAdFast, kAdLookAhead, 1039, 1040, 3942};
        for (int32_t id : curveIds) ui::ShowWindow(GetDlgItem(id), curve ? SW_SHOW : SW_HIDE);
        for (int32_t id : envelopeIds) ui::ShowWindow(GetDlgItem(id), curve ? SW_HIDE : SW_SHOW);
        PaintControls();
    }

    void LoadModeSet(int32_t id) {
        for (const ModeSet& m : kModeSets) {
            if (m.id != id) continue;
            Set("center", m.center), Set("ratio", m.ratio), Set("threshold", m.threshold);
            Set("thresgain", m.thresgain), Set("attack", m.attack), Set("release", m.release), Set("typ", m.typ);
            Set("soft", m.soft), Set("comp_mode", m.comp_mode), Set("limit_thres", m.limit_thres);
            Set("comp_gain", m.comp_gain), Set("expan_thres", m.expan_thres), Set("expan_ratio", m.expan_ratio);
            // The update flag goes with the last write, when the rest of the set is already in
            // place.
            Set("time_mode", m.time_mode, true);
        }
        Refresh();
    }

    // The effect hears the settings; the field follows; the controls show them.
    void Refresh() {
        // A value of 1 is left alone; anything else becomes 3 before the push.
        if (Get("DisPrevFlag") != 1.0f) Set("DisPrevFlag", 3.0f);
        PushDynamicsParams(*engine_);
        // The placing is skipped while the field has no window.
        if (field_.Handle()) {
            field_.Place();
            field_.InvalidateRect(nullptr, false);
        }
        PaintControls();
    }

    // TBM_SETPOS moves the thumb without sending a scroll message, so painting the faders does not
    // call OnFader.
    void SetFader(int32_t id, int32_t pos) { ui::SendMessage(GetDlgItem(id), TBM_SETPOS, 1, pos); }

    void PaintControls() {
        refreshing_ = true;
        const int32_t mode = int32_t(Get("time_mode"));
        CheckDlgButton(kAdHard, int32_t(Get("comp_mode")) == 3 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kAdBypass, Get("bypass") != 0.0f ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kAdPeak, mode == 1 || mode == 4 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kAdRms, mode == 2 || mode == 5 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kAdFast, mode == 3 || mode == 6 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kAdLookAhead, mode < 4 ? BST_CHECKED : BST_UNCHECKED);
        // The length can be edited only in the look-ahead modes, 1 to 3.
        ui::EnableWindow(GetDlgItem(kAdPrevLenEdit), mode < 4);
        const int32_t setup = SetupIndexOfType(int32_t(Get("typ")));
        if (setup >= 0) ui::SendDlgItemMessage(Handle(), kAdSetup, CB_SETCURSEL, WPARAM(setup), 0);
        SetDlgItemText(kAdCenterEdit, Format("%.1f", double(Get("center"))).c_str());
        SetDlgItemText(kAdExpThreshEdit, Format("%.1f", double(Get("expan_thres"))).c_str());
        SetDlgItemText(kAdRatioEdit, Format("%.2f", double(Get("ratio"))).c_str());
        SetDlgItemText(kAdExpRatioEdit, Format("%.2f", double(Get("expan_ratio"))).c_str());
        SetDlgItemText(kAdGateEdit, Format("%.0f", double(Get("threshold"))).c_str());
        SetDlgItemText(kAdLimitEdit, Format("%.1f", double(Get("limit_thres"))).c_str());
        SetDlgItemText(kAdGainEdit, Format("%.1f", double(Get("comp_gain"))).c_str());
        SetDlgItemText(kAdAttackEdit, Format("%.1f", double(Get("attack"))).c_str());
        SetDlgItemText(kAdReleaseEdit, Format("%.1f", double(Get("release"))).c_str());
        SetDlgItemText(kAdSoftEdit, Format("%.0f", double(Get("soft"))).c_str());
        // With a precision of zero, a value of 0 prints as an empty text. LeaveEdit matches this
        // by reading an empty PrevLen edit as 0.
        SetDlgItemText(kAdPrevLenEdit, Format("%.ld", long(Get("PrevLen"))).c_str());
        SetFader(kAdRatioFader, PositionOfRatio(Get("ratio")));
        SetFader(kAdExpRatioFader, PositionOfRatio(Get("expan_ratio")));
        // Tenths of a dB counted from -60: a center of -20 gives position 400. Rounding avoids a
        // step lost to float error.
        SetFader(kAdThreshFader, int32_t(std::lround(Get("center") * 10.0f + 600.0f)));
        SetFader(kAdExpThreshFader, int32_t(std::lround(Get("expan_thres") * 10.0f + 600.0f)));
        // Zero gain is the middle position, 200; +3 dB is 230.
        SetFader(kAdGainFader, int32_t(std::lround(Get("comp_gain") * 10.0f + 200.0f)));
        SetFader(kAdAttackFader, PositionOfTime(Get("attack")));
        SetFader(kAdReleaseFader, PositionOfTime(Get("release")));
        SetFader(kAdGateFader, int32_t(Get("threshold")) + 100);
        SetFader(kAdSoftFader, int32_t(10.0f * Get("soft")));
        refreshing_ = false;
    }

    bool OnFader(int32_t id, int32_t pos) {
        switch (id) {
        case kAdRatioFader: Set("ratio", RatioOfPosition(pos)); break;
        case kAdExpRatioFader: Set("expan_ratio", RatioOfPosition(pos)); break;
        case kAdThreshFader:
        case kAdExpThreshFader: {
            // The inverse of the painted position: 400 gives -20.0 dB.
            const float db = float(std::clamp(pos, 0, 600) - 600) / 10.0f;
            Set(id == kAdThreshFader ? "center" : "expan_thres", db);
            // For wave projects the threshold being dragged is also shown as a level in the marked
            // range.
            if (pi_ && pi_->pi_Kind == kProjektWave) ShowLevelInMarkedRange(pi_, db);
            break;
        }
        case kAdGainFader: Set("comp_gain", float(std::clamp(pos, 0, 400) - 200) / 10.0f); break;
        case kAdAttackFader: Set("attack", TimeOfPosition(pos), true); break;
        case kAdReleaseFader: Set("release", TimeOfPosition(pos), true); break;
        case kAdGateFader: Set("threshold", float(std::clamp(pos, 0, 100) - 100)); break;
        // The fader runs in tenths but the value moves in whole steps from 1 to 20: position 57
        // gives 5, and the Refresh below snaps the thumb to 50.
        case kAdSoftFader: Set("soft", float(std::clamp(pos / 10, 1, 20))); break;
        // Not one of this editor's faders; WindowProc then lets the base class handle the message.
        default: return false;
        }
        Refresh();
        return true;
    }

    void LeaveAllEdits() {
        for (int32_t id : {kAdCenterEdit, kAdExpThreshEdit, kAdRatioEdit, kAdExpRatioEdit, kAdGateEdit, kAdLimitEdit,
                           kAdGainEdit, kAdAttackEdit, kAdReleaseEdit, kAdSoftEdit, kAdPrevLenEdit})
            LeaveEdit(id);
    }

    // An edit left: its number written clamped to its range. false for other controls.
    bool LeaveEdit(int32_t id) {
        // One row per edit: the control, its parameter, the allowed range, whether a change is
        // sent with the update flag, and whether fractions are cut off.
        struct EditRow {
            int32_t id;
            const char* name;
            float lo, hi;
            bool notify, whole;
        };
        static constexpr EditRow kEdits[] = {
            {kAdCenterEdit, "center", -60, 0, false, false},      {kAdExpThreshEdit, "expan_thres", -60, 0, false, false},
            {kAdRatioEdit, "ratio", 0.1f, 10, false, false},      {kAdExpRatioEdit, "expan_ratio", 0.1f, 10, false, false},
            {kAdGateEdit, "threshold", -100, 0, false, true},     {kAdLimitEdit, "limit_thres", -80, 0, false, false},
            {kAdGainEdit, "comp_gain", -20, 20, false, false},    {kAdAttackEdit, "attack", 0.1f, 10000, true, false},
            {kAdReleaseEdit, "release", 0.1f, 10000, true, false}, {kAdSoftEdit, "soft", 1, 20, false, false},
            {kAdPrevLenEdit, "PrevLen", 0, float(kMaxPrevLen), true, true},
        };
        for (const EditRow& e : kEdits) {
            if (e.id != id) continue;
            // Still reported as handled, because the id is one of these edits.
            if (refreshing_) return true;
            double x = 0;
            const bool number = ParseNumber(GetDlgItemText(id).substr(0, 16), &x) && std::isfinite(x);
            if (!number && id != kAdPrevLenEdit) return true;  // an empty or odd text changes nothing
            if (!number) x = 0;
            // A sign typed before a ratio is dropped, so -2 counts as 2 instead of being clamped
            // to 0.1.
            if (id == kAdRatioEdit || id == kAdExpRatioEdit) x = std::fabs(x);
            // Cut towards zero, not rounded: a gate entry of -20.7 becomes -20.
            if (e.whole) x = std::trunc(x);
            const float v = std::clamp(float(x), e.lo, e.hi);
            // An unchanged value is not written, so merely passing through an edit does not send
            // an update.
            if (v != Get(e.name)) Set(e.name, v, e.notify);
            // Runs even without a change, so the edit shows the clamped and formatted value again.
            Refresh();
            return true;
        }
        return false;
    }

    // ---- presets ----

    void Read(const std::string& path) {
        // A file that cannot be read leaves the parameters as they are. Nothing is pushed here;
        // the callers follow up with Refresh.
        AdvancedDynamicsPreset p;
        if (!ReadAdvancedDynamicsPreset(path.c_str(), &p)) return;
        if (p.oldForm)
            ShowMessage(GetResString(231, "Adapting parameters of conventional Dynamics to Advanced Dynamics!"),
                        kMbOk);
        // A type outside 1..7 keeps the current typ, while the other values are still taken over.
        if (p.type >= 1 && p.type <= 7) Set("typ", float(p.type));
        Set("center", p.center), Set("ratio", p.ratio), Set("attack", p.attack, true), Set("release", p.release, true);
        Set("threshold", p.threshold), Set("limit_thres", p.limit_thres), Set("comp_gain", p.comp_gain);
        Set("expan_thres", p.expan_thres), Set("expan_ratio", p.expan_ratio), Set("comp_mode", float(p.comp_mode));
        Set("soft", p.soft), Set("time_mode", float(p.time_mode), true);
        Set("PrevLen", float(p.prevLen), true);
    }

    // Turns a chosen list entry into parameters: an empty or blank entry does nothing, two fixed
    // texts stand for the file from another folder and the values at opening, and anything else
    // names a preset file.
    void Apply(const std::string& text) override {
        if (text == " " || text.empty()) return;
        if (text == dynui::OtherFolderText()) {
            DynamicsPresetIndex = 0;
            Read(g_OtherFolderFile);
        } else if (text == dynui::LiveText()) {
            const Backup& b = g_Backup;
            Set("typ", b.typ), Set("center", b.center), Set("ratio", b.ratio), Set("attack", b.attack);
            Set("release", b.release), Set("threshold", b.threshold), Set("comp_mode", b.comp_mode);
            Set("soft", b.soft), Set("limit_thres", b.limit_thres), Set("comp_gain", b.comp_gain);
            Set("expan_thres", b.expan_thres), Set("expan_ratio", b.expan_ratio), Set("PrevLen", b.prevLen);
            // Written last and with the update flag, as in LoadModeSet, so the restored values are
            // complete when the update goes out.
            Set("time_mode", b.time_mode, true);
        } else {
            Read(controls::PresetFilePath(text.c_str(), 3, "dy2"));
        }
    }

    void LoadPresetFile() {
        std::string path;
        if (!PickPresetToLoad(kPresetFilter, &path)) return;
        Read(path);
    }

    void SavePresetFile() {
        std::string path;
        if (!controls::RequestPresetFile(203, kPresetFilter, "dy2", true, &path)) return;
        AdvancedDynamicsPreset p;
        p.type = int32_t(Get("typ")), p.center = Get("center"), p.ratio = Get("ratio"), p.attack = Get("attack");
        p.release = Get("release"), p.threshold = Get("threshold"), p.limit_thres = Get("limit_thres");
        p.comp_gain = Get("comp_gain"), p.expan_thres = Get("expan_thres"), p.expan_ratio = Get("expan_ratio");
        p.time_mode = int32_t(Get("time_mode")), p.comp_mode = int32_t(Get("comp_mode")), p.soft = Get("soft");
        p.prevLen = int32_t(Get("PrevLen"));
        // On failure the user is told the path and Placed is not called, so a file that was not
        // written is not treated as a saved preset.
        if (!WriteAdvancedDynamicsPreset(path.c_str(), p)) {
            ShowMessage(("The preset file could not be written:\n" + path).c_str(), kMbOk);
            return;
        }
        Placed(path);
    }
};

// Finds the open editor that owns a window; null when the handle belongs to none.
AdvancedDynamicsEditor* EditorOf(HWND dialog) {
    for (AdvancedDynamicsEditor* e : OpenEditors())
        if (e->Handle() == dialog) return e;
    return nullptr;
}


}  // namespace

POINT AdvancedDynamicsFieldPixel(HWND dialog, float x, float y) {
    AdvancedDynamicsEditor* e = EditorOf(dialog);
    // (-1, -1) stands for no such editor, or one whose field has no window.
    return e && e->field_.Handle() ? e->field_.ValueToPoint(x, y) : POINT{-1, -1};
}

int32_t AdvancedDynamicsDotsDrawn(HWND dialog) {
    AdvancedDynamicsEditor* e = EditorOf(dialog);
    return e ? e->field_.drawn : 0;
}

void InstallAdvancedDynamicsEditor(DspHostService& host) {
    SlotEditor editor;
    // The editor claims the dynamics slot alone, whatever the engine.
    editor.Takes = [](CDSPAEngine*, int32_t slot) { return slot == kSlotDynamics; };
    editor.Run = [](CDSPAEngine* engine, int32_t, ProjektInfo* pi, const int32_t* placement) -> int32_t {
        // Without a project from the host, the current one is used; with neither, the call ends
        // with 2, the same answer as a cancelled dialog.
        if (!pi) pi = CurrentProjekt;
        if (!pi) return 2;
        // The template must be registered before DoModal can build the dialog from its id.
        Register();
        AdvancedDynamicsEditor dlg(engine, pi);
        // Placement holds the context first and the index second. Both are set before DoModal,
        // because OnInitDialog uses them for the title and to decide which controls are shown.
        // Without a placement, the dialog acts as a destructive edit with no track index.
        dlg.context_ = placement ? placement[0] : kCoDestructive;
        dlg.index_ = placement ? placement[1] : -1;
        return dlg.DoModal() == IDOK ? 1 : 2;
    };
    InstallSlotEditor(host, editor);
}
