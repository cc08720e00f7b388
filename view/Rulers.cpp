/*
 * Paints the time rulers above the panes, the time and level grid, the marker labels and the small
 * cursor pictures on the rulers. DrawTimeRulers is the full repaint: it puts the punch markers in
 * order, lets DrawMarkerRuler paint each pane's strip into a bitmap, copies it to the window and
 * then has the cursors drawn on top. DrawTimeGrid chooses the tick spacing and feeds the ticks
 * from left to right to DrawRulerTick, which places labels by means of the shared state L.
 * UpdateRulerCursors can also run alone, as it moves the cursors by restoring saved backgrounds.
 */
#include "view/Rulers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/DIB.h"
#include "controls/services/AppService.h"
#include "controls/services/SkinService.h"
#include "controls/services/TransportUiService.h"
#include "controls/units/TimeUnits.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "view/DrawModes.h"
#include "view/MarkerSprite.h"
#include "view/PaneScroll.h"
#include "view/RangeLists.h"
#include "view/TrackHeader.h"
#include "view/TrackView.h"
#include "view/ViewInput.h"
#include "view/ViewInstall.h"
#include "view/ViewSetup.h"
#include "view/VipSkin.h"

// Positions of the labels written by the latest DrawTimeGrid pass that had kGfLabels set.
// WriteLabel appends to it and drops entries beyond 64, though their text is still drawn.
RulerLabelRecord LastRulerLabels;

namespace {

constexpr int32_t kFallbackRuler = 20;

// Label placement of one DrawTimeGrid (main thread only).
struct LabelState {
    // While no step is fixed, ticks left of this x are not considered for a label.
    int32_t lastEdge;
    // 3 at the start of a pass, 80 after the first decision: the pixels beyond lastEdge over which
    // candidates are collected before the best one is written.
    int32_t gap;
    // Lowest ScoreTimeLabel result among the candidates so far. UINT64_MAX means there is no
    // candidate yet, so the next tick is taken whatever it scores.
    uint64_t best;
    double bestPos;
    int32_t bestX;
    char bestText[kTimeTextSize];
    double lastLabel;  // -1: none yet
    double step;       // 0: none yet
    // Start of the grid in samples. It is subtracted before a position is turned into text, so
    // labels count from the grid's origin.
    double offset;
    // Added to each tick so that the floor in TimeText lands inside the right unit. At 44100 Hz
    // the 2 ms tick lies at 88.2: plain floor gives sample 88, still in millisecond 1, while 88.2
    // + 0.9 gives 89. For sample units 0.1 is enough to absorb rounding error.
    double fraction;
    // Created and deleted by DrawTimeGrid, so DrawRulerTick and DrawSampleLevelLabel can draw
    // lines with it only during such a pass.
    HPEN pen;
} L;

// Maps a sample position to x without clamping: with left 10, width 500 and samples 0 to 1000
// visible, position 200 gives 110. An empty visible span yields the left edge instead of dividing
// by zero.
int32_t Pixel(const PaneView* pv, double position) {
    const double span = double(pv->pv_VisibleEnd) - pv->pv_VisibleStart;
    if (span <= 0) return pv->pv_Left;
    return pv->pv_Left + int32_t(std::lround((position - pv->pv_VisibleStart) * pv->pv_Width / span));
}

void Block(ui::DC* dc, int32_t x, int32_t y, int32_t w, int32_t h, const ProjektInfo* pi) {
    HBRUSH b = ui::CreateSolidBrush(ViewColours.cs_Grid);
    RECT r{x, y, x + w, y + h};
    // FillRect knows nothing of the display's orientation, unlike OrientedLine, so the axes are
    // swapped here for vertical modes.
    if (IsVerticalDisplay(pi)) r = RECT{r.top, r.left, r.bottom, r.right};
    ui::FillRect(dc, &r, b);
    ui::DeleteObject(b);
}

int32_t Unit(const ProjektInfo* pi) { return pi->pi_TimeUnit; }

void TimeText(char* text, const ProjektInfo* pi, double position, uint32_t flags) {
    FormatTimeInUnit(text, Unit(pi), pi, int64_t(std::floor(position)), flags, 0, 0, kTimeTextSize);
}

// Returns the width written, -1 when no room was left.
int32_t WriteLabel(ProjektInfo* pi, PaneView* pv, ui::DC* dc, int32_t x, const char* text, uint32_t gridFlags,
                   double position) {
    const int32_t limit = pv->pv_Left + pv->pv_Width - 2 - x;
    if (limit <= 0) return -1;
    const uint32_t style = (gridFlags & kGfSinglePassText) ? kOtSwapSinglePass | kOtSmallFont : kOtSmallFont;
    const int32_t w = DrawOutlinedText(pi, dc, x, pv->pv_Top - 15, text, limit, ViewColours.cs_Grid, style, kNoColour);
    RulerLabelRecord& r = LastRulerLabels;
    if (r.rl_Count < 64) {
        r.rl_X[r.rl_Count] = x;
        r.rl_Position[r.rl_Count] = position;
        ++r.rl_Count;
    }
    // The caller places the next label by this width, so a measured width stands in when the
    // drawing call reports none.
    return w > 0 ? w : SIZE(MeasureText(dc, text, 1)).cx;
}

// Doubles h until a step is at least 3 pixels wide and at most 50 steps fill the span. Span
// 2646000, width 300, h 22050: 120 steps exceed 100, so h becomes 44100; that is below 52920, so
// it ends at 88200. A zero or negative h is returned at once, since doubling would never end the
// loops.
double Doubled(double h, double span, int32_t width) {
    if (h <= 0) return h;
    while (span / h > width / 3.0) h *= 2;
    while (h < span / 50.0) h *= 2;
    return h;
}

// A virtual project counts as a wave view while kPsVipView is set; this decides which of the two
// level scales DrawTimeGrid draws.
bool RulersIsWaveView(const ProjektInfo* pi) {
    return pi->pi_Kind == kProjektWave || (pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView));
}

}  // namespace

// Rounds down to 1, 2 or 5 times a power of ten: 37 becomes 20, 45 becomes 20, 99 becomes 50.
// Anything up to 1 gives 1, so the result is never zero and can be used as a divisor.
int64_t NiceTickStep(int64_t n) {
    if (n <= 1) return 1;
    int64_t power = 1;
    while (n >= 10) {
        n /= 10;
        power *= 10;
    }
    const int64_t d = n < 2 ? 1 : (n > 4 ? 5 : 2);
    return d * power;
}

// Converts the wanted spacing n from samples to the project's unit, rounds it there with
// NiceTickStep and converts back. For 3000 samples at 44100 Hz in milliseconds: 68 ms rounds to 50
// ms, which is 2205 samples. The result may be fractional and is kept above zero.
int32_t ComputeTickSpacing(const ProjektInfo* pi, double n, double* spacing) {
    if (!pi || !spacing) return 0;
    const double r = pi->pi_Rate > 0 ? pi->pi_Rate : 44100;
    auto step = [](double x) { return double(NiceTickStep(int64_t(std::max(0.0, x)))); };
    const int32_t unit = Unit(pi);
    double h = n;
    switch (unit) {
    case kTuSamples: h = step(n); break;
    case kTuMilliseconds: h = step(n * 1000 / r) * r / 1000; break;
    case kTuCdMsf: h = step(n * 75 / r) * r / 75; break;
    case kTuSmpte2997Drop:
    case kTuSmpte2997: h = step(n * 29.97 / r) * r / 29.97; break;
    case kTuSmpteMs:
    case kTuSmpte24:
    case kTuSmpte25:
    case kTuSmpte30: {
        const double f = FramesPerSecondOfUnit(unit);
        // Below a quarter of a second the spacing is exactly one frame, even when that is less
        // than n.
        if (n < r / 4) {
            h = r / std::max(1.0, f);
        } else {
            // o is the number of parts a second is divided into before rounding; from four seconds
            // on, whole seconds are used. With kTuSmpte25 and n 20000 at 44100 Hz, o is 5: 2.27
            // rounds to 2, giving 17640 samples, or 10 frames.
            const double o = n >= 4 * r ? 1 : (n >= r ? (unit == kTuSmpte25 ? 5 : 3) : (unit == kTuSmpte25 ? 5 : 6));
            h = step(n * o / r) * r / o;
        }
        break;
    }
    case kTuFeet16mm:
    case kTuFeet35mm: {
        const int64_t g = int64_t((n * 3 / 4 + 0.5) * 1000 / r * 0.015);
        const int64_t b = unit == kTuFeet16mm ? 40 : 16;
        // Below b frames the step is rounded in frames, from b on in whole multiples of b. With b
        // 16, a count of 50 holds 3 multiples, rounded to 2, so the step is 32 frames.
        const double frames = g / b == 0 ? step(double(g % b)) : step(double(g / b)) * b;
        h = frames * 66.6667 * r / 1000;
        break;
    }
    case kTuHms: h = step(n / r) * r; break;
    // Units without a case, bars and beats among them, keep n unrounded; DrawTimeGrid works out
    // the bar and beat spacing itself from the tempo.
    default: break;
    }
    *spacing = std::max(h, 1e-6);
    return 1;
}

// Rates how round a time text looks; lower is better. Each digit costs 0 to 8 and the weight grows
// sixteenfold per digit, so a later digit outweighs all those before it. In samples "1500" scores
// 5 + 16 = 21, but "1234" scores 5 + 32 + 1024 + 8192 = 9253. Units not handled score 0
// throughout, which makes DrawRulerTick keep its first candidate.
uint64_t ScoreTimeLabel(const ProjektInfo* pi, const char* text, int32_t labelExists) {
    if (!pi || !text) return 0;
    const int32_t unit = Unit(pi);
    const bool samples = unit == kTuSamples;
    const bool clock = unit == kTuMilliseconds || unit == kTuCdMsf || (unit >= kTuSmpteMs && unit <= kTuHms && unit != kTuFeet16mm && unit != kTuFeet35mm);
    const bool bars = unit == kTuBarsBeats;
    if (!samples && !clock && !bars) return 0;
    uint64_t total = 0, w = 1;
    bool seenNonZero = false, fieldStart = true;
    int32_t field = 0;
    for (const char* c = text; *c; ++c) {
        if (*c == ':' || *c == '.') {
            fieldStart = true;
            ++field;
            continue;
        }
        if (*c < '0' || *c > '9') continue;
        const int32_t d = *c - '0';
        uint64_t add = 0;
        if (bars && field >= 2) {
            // The tick field: beat subdivisions first, then anything else.
            if (d != 0) {
                const int32_t sub = ViewStateOf(const_cast<ProjektInfo*>(pi), false)
                                        ? ViewStateOf(const_cast<ProjektInfo*>(pi), false)->vw_Grid.pg_Subdivisions
                                        : 0;
                const int32_t perSub = sub >= 2 ? std::max(1, pi->pi_TicksPerBeat / sub) : 0;
                add = (perSub && (d * 111) % perSub == 0) ? 1 : 2;
            }
            total += add * w;
            // Leaves the loop after the first digit of the tick field, so its remaining digits
            // have no effect on the score.
            break;
        }
        if (samples) {
            static const uint8_t t[10] = {0, 8, 2, 4, 2, 1, 2, 4, 2, 4};
            add = (d == 1 && !seenNonZero) ? 5 : t[d];
        } else if (clock) {
            switch (d) {
            case 0: add = 0; break;
            case 1: add = seenNonZero ? 8 : 5; break;
            case 2:
            case 4: add = 2; break;
            // 3 is cheap at the start of a field and 5 is cheap after it, which favours 30 over
            // 15: "0:30" scores 16, while "0:15" scores 80 + 256 = 336.
            case 3: add = fieldStart ? 1 : 4; break;
            case 5: add = fieldStart ? 4 : 1; break;
            default: add = 4; break;
            }
        } else {
            static const uint8_t t[10] = {0, 4, 2, 4, 2, 1, 2, 4, 2, 4};
            add = t[d];
            if (d == 1 && field == 0) add = seenNonZero ? 4 : 1;
            // Beat 1 costs nothing in a position, where it is the start of a bar. In a distance
            // from the previous label it means an odd beat left over, so it is penalised.
            if (d == 1 && field == 1) add = labelExists ? 4 : 0;
        }
        if (d != 0) seenNonZero = true;
        fieldStart = false;
        total += add * w;
        // The weight stops growing at 2 to the power 56, so that multiplying it for long texts
        // cannot overflow.
        if (w < (uint64_t(1) << 56)) w *= 16;
    }
    return total;
}

// Draws one tick and decides on labels in three stages: find a first label with a round time, find
// a second at a round distance from it, then repeat that distance. The stage is kept in L, so
// DrawTimeGrid must have prepared it and must pass the ticks in ascending order.
void DrawRulerTick(PaneView* pv, double p, double next, ProjektInfo* pi, int32_t drawLines, uint32_t gridFlags,
                   ui::DC* dc, int32_t one) {
    (void)next;
    (void)one;
    if (!pv || !pi || !dc) return;
    if (p < pv->pv_VisibleStart || p > pv->pv_VisibleEnd) return;
    const int32_t x = Pixel(pv, p);
    const int32_t top = pv->pv_Top;
    const bool labels = (gridFlags & kGfLabels) != 0;
    int32_t labelMark = 0;  // 1: at x, 2: at x + 1
    if (labels) {
        if (L.step > 0) {
            // The tolerance is needed because tick positions are built by repeated addition and
            // may fall a hair short of the expected label.
            if (p >= L.lastLabel + L.step - 1e-9) {
                const double at = L.lastLabel + L.step;
                const int32_t lx = Pixel(pv, at);
                char text[kTimeTextSize];
                TimeText(text, pi, at - L.offset, 0);
                const int32_t w = std::max(0, WriteLabel(pi, pv, dc, lx, text, gridFlags, at));
                L.lastLabel = at;
                L.lastEdge = x + w + 10;
                L.gap = 80;
                labelMark = 2;
            }
        } else if (x >= L.lastEdge) {
            char text[kTimeTextSize];
            uint64_t score;
            if (L.lastLabel < 0) {
                TimeText(text, pi, p - L.offset, 0);
                score = ScoreTimeLabel(pi, text, 0);
            } else {
                char dist[kTimeTextSize];
                // Once a label stands, the distance to it is scored instead of the position,
                // because this distance becomes the step for the rest of the ruler.
                FormatTimeInUnit(dist, Unit(pi), pi, int64_t(std::floor(p - L.lastLabel)), kTtfLength, 0, 0, kTimeTextSize);
                score = ScoreTimeLabel(pi, dist, 1);
                TimeText(text, pi, p - L.offset, 0);
            }
            // Strictly less, so of equally round candidates the leftmost one wins.
            if (score < L.best) {
                L.best = score;
                L.bestPos = p;
                L.bestX = x;
                std::snprintf(L.bestText, sizeof L.bestText, "%s", text);
            }
            // In the first decision there is no waiting: a first tick 3 or more pixels from the
            // left edge is labelled at once. Later decisions collect candidates over 80 pixels.
            const int32_t gap = L.gap == 80 ? 80 : 0;
            if (x >= L.lastEdge + gap) {
                int32_t w;
                // A first tick almost on the left edge gets no label, but room is reserved as if
                // it had one. With left 0 and a tick at 1, lastEdge becomes 1 + 50 + 10 = 61, and
                // the best tick from there up to the first at 141 or beyond is labelled.
                if (x < L.lastEdge + L.gap && L.lastLabel < 0) {
                    w = 50;
                } else {
                    w = std::max(0, WriteLabel(pi, pv, dc, L.bestX, L.bestText, gridFlags, L.bestPos));
                    if (L.lastLabel >= 0) L.step = L.bestPos - L.lastLabel;
                    L.lastLabel = L.bestPos;
                    // The chosen label may belong to an earlier tick, whose small mark is already
                    // drawn; the long mark is then not set at the current one.
                    if (L.bestX == x) labelMark = 1;
                }
                L.lastEdge = L.bestX + w + 10;
                L.gap = 80;
                L.best = UINT64_MAX;
            }
        }
    }
    if (drawLines) {
        HPEN was = ui::SelectObject(dc, L.pen);
        OrientedLine(dc, x, top, x, top + pv->pv_Height + 2, pi);
        if (was) ui::SelectObject(dc, was);
    } else if (labels && ViewColours.cs_GridLineStyle == PS_NULL) {
        HPEN was = ui::SelectObject(dc, L.pen);
        OrientedLine(dc, x, top - 1, x, top - 3, pi);
        if (was) ui::SelectObject(dc, was);
    }
    if (labels) {
        if (labelMark)
            Block(dc, labelMark == 2 ? x + 1 : x, top - 5, 1, 3, pi);
        else
            Block(dc, x, top - 5, 2, 2, pi);
    }
}

// Draws a level line at sample value v with its distance from full scale. At 16 bits, 16384 gives
// 32768 / 16384 = 2 and so "-6.0 dB". Zero has no finite level: its line is drawn without text.
void DrawSampleLevelLabel(ProjektInfo* pi, PaneView* pv, ui::DC* dc, double v, int32_t bits, int32_t drawLines) {
    const double range = double(pv->pv_UpperValue) - pv->pv_LowerValue;
    if (range == 0 || v > pv->pv_UpperValue || v < pv->pv_LowerValue) return;
    const int32_t y = pv->pv_Top + int32_t((pv->pv_UpperValue - v) * pv->pv_Height / range);
    char text[32] = "";
    if (v != 0) std::snprintf(text, sizeof text, "%-3.1f dB", -20.0 * std::log10(std::ldexp(1.0, bits - 1) / std::fabs(v)));
    // Labels within 8 pixels of the lower edge are left out; the line itself is still drawn.
    if (y < pv->pv_Top + pv->pv_Height - 8 && *text)
        DrawOutlinedText(pi, dc, pv->pv_Left + 50, y - 1, text, 50, ViewColours.cs_Grid, kOtSmallFont | kOtRight, kNoColour);
    if (drawLines) {
        HPEN was = ui::SelectObject(dc, L.pen);
        OrientedLine(dc, pv->pv_Left, y, pv->pv_Left + pv->pv_Width, y, pi);
        if (was) ui::SelectObject(dc, was);
    }
}

// Treats v + 32768 as a gain with 65536 as 0 dB: v 0 prints "-  6" and v 98304 prints "+  6". At
// or below -32768 the logarithm has no finite value, so nothing is drawn. Levels less than 1 dB
// from zero print as 0 without a sign.
void DrawTrackLevelLabel(ProjektInfo* pi, PaneView* pv, ui::DC* dc, double v, int32_t labelled) {
    if (v <= -32768) return;
    const double range = double(pv->pv_UpperValue) - pv->pv_LowerValue;
    if (range == 0) return;
    const double a = 20.0 * std::log10(65536.0 / (v + 32768.0));
    const int32_t y = pv->pv_Top + int32_t((pv->pv_UpperValue - v) * pv->pv_Height / range);
    char text[16];
    if (int32_t(a) == 0)
        std::snprintf(text, sizeof text, " %3.0f", 0.0);
    else if (-a >= 0)
        std::snprintf(text, sizeof text, "+%3.0f", -a);
    else
        std::snprintf(text, sizeof text, "-%3.0f", a);
    if (labelled)
        DrawOutlinedText(pi, dc, pv->pv_Left + pv->pv_Width - 4, y - 8, text, 40, ViewColours.cs_Grid,
                         kOtSmallFont | kOtRight, kNoColour);
}

// Runs one complete grid pass: resets L, picks the spacing h in samples, sends the visible ticks
// to DrawRulerTick and then adds the level scale that fits the view. With drawLines 0 and
// kGfLabels it serves as the ruler's scale, as DrawMarkerRuler uses it.
void DrawTimeGrid(ProjektInfo* pi, PaneView* pv, ui::DC* dc, int32_t drawLines, uint32_t gridFlags) {
    if (!pi || !pv || !dc) return;
    L = LabelState{};
    L.lastEdge = pv->pv_Left;
    L.gap = 3;
    L.best = UINT64_MAX;
    L.lastLabel = -1;
    // Cleared only in passes with labels, so drawing a plain grid leaves the record of the ruler's
    // labels intact.
    if (gridFlags & kGfLabels) LastRulerLabels.rl_Count = 0;
    const SampleInfo* first = FirstTrack(pi);
    int32_t bits = first ? first->si_Bits : 16;
    if (bits == 32) bits = 24;
    if (SkinElementFlags(kSkTopMarkerTile, 0) & kSkTextOption) gridFlags |= kGfSinglePassText;
    // A null style would make the pen invisible, but the short ruler strokes in DrawRulerTick
    // still need it.
    const int32_t style = ViewColours.cs_GridLineStyle == PS_NULL ? PS_SOLID : ViewColours.cs_GridLineStyle;
    L.pen = ui::CreatePen(style, 1, ViewColours.cs_Grid);
    if (pi->pi_TimeUnit == 3) {
        svc::app::SetTimeFormat(pi, 3);
        // If the unit is still 3 after the call, 25 frames per second is assumed, so the code
        // below works with a unit that ComputeTickSpacing has a case for.
        if (pi->pi_TimeUnit == 3) {
            ViewSettings.vs_FrameRate = 25;
            pi->pi_TimeUnit = kTuSmpte25;
        }
    }
    ProjektViewState* vs = ViewStateOf(pi);
    const ProjektGrid& g = vs->vw_Grid;
    L.offset = g.pg_OffsetOn ? double(g.pg_Offset) : 0.0;
    L.fraction = Unit(pi) == kTuSamples ? 0.1 : 0.9;
    const double span = double(pv->pv_VisibleEnd) - pv->pv_VisibleStart;
    const int32_t width = pv->pv_Width;
    const double r = pi->pi_Rate > 0 ? pi->pi_Rate : 44100;
    double h = 0;
    // Kinds 1 and 8 do not replace the spacing, even with the override switched on.
    const bool override = g.pg_OverrideOn && g.pg_OverrideKind != 1 && g.pg_OverrideKind != 8;
    if (width > 10 && span > 0) {
        if (override) {
            h = g.pg_OverrideSpacing;
            if (g.pg_OverrideKind >= 2 && g.pg_OverrideKind <= 4 && h > 0.5) {
                // Applies when fewer than two grid steps are visible: the step is split so that a
                // close zoom still shows lines.
                if (Unit(pi) == kTuBarsBeats && 2 * h > span && g.pg_Subdivisions >= 2) h /= g.pg_Subdivisions;
            } else {
                h = Doubled(std::max(h, 1.0), span, width);
            }
        } else {
            // The number of samples under 150 pixels, but at least one: a span of 441000 over 1000
            // pixels gives 66150, which the hours, minutes and seconds unit rounds down to one
            // second.
            const double raw = std::max(1.0, span * 150 / width);
            ComputeTickSpacing(pi, raw, &h);
            if (Unit(pi) == kTuBarsBeats) {
                // The length of a beat in samples, 22050 at 44100 Hz and tempo 120. This replaces
                // the unrounded value from ComputeTickSpacing; it is then subdivided when fewer
                // than two beats are visible, else doubled.
                h = r * 60 / (pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0);
                if (span < 2 * h && g.pg_Subdivisions >= 2)
                    h /= g.pg_Subdivisions;
                else
                    h = Doubled(h, span, width);
            }
        }
    }
    // Bounds the loop: at more than about four ticks per pixel, or without a usable spacing, no
    // ticks are drawn.
    if (h > 0 && span / h <= 4.0 * width + 8) {
        // Steps are counted from the grid offset, so ticks stay on the same samples while
        // scrolling. With offset 0, h 300 and a visible start of 1000, p begins at 900, and the
        // next line moves it on to 1200.
        double p = L.offset + h * std::trunc((pv->pv_VisibleStart - L.offset) / h);
        if (p + L.fraction < pv->pv_VisibleStart) p += h;
        for (; p + L.fraction < pv->pv_VisibleEnd; p += h) DrawRulerTick(pv, p + L.fraction, p + h, pi, drawLines, gridFlags, dc, 1);
    }
    if (RulersIsWaveView(pi) && drawLines && !override && !(gridFlags & kGfNoValueScale)) {
        const bool halves = first && first->si_Channels == 2 && (DrawModeOf(pi)->dm_ObjectFlags & kDmSeparateStereo);
        for (int32_t k = 0; k < (halves ? 2 : 1); ++k) {
            // A copy, so that halving the height for separate stereo channels does not touch the
            // caller's pane.
            PaneView half = *pv;
            if (halves) {
                half.pv_Height = pv->pv_Height / 2;
                half.pv_Top = pv->pv_Top + k * half.pv_Height;
            }
            const double range = double(half.pv_UpperValue) - half.pv_LowerValue;
            const double step = std::max(1.0, range * 40 / std::max(1, half.pv_Height));
            // Runs outwards from zero in both directions, which puts a line exactly on zero, with
            // about 40 pixels between lines.
            for (double v = 0; v <= half.pv_UpperValue; v += step) DrawSampleLevelLabel(pi, &half, dc, v, bits, drawLines);
            for (double v = -step; v >= half.pv_LowerValue; v -= step) DrawSampleLevelLabel(pi, &half, dc, v, bits, drawLines);
        }
    } else if (pi->pi_Kind == kProjektVip && !RulersIsWaveView(pi) && !(gridFlags & kGfNoValueScale) && g.pg_GridOn &&
               pv->pv_Height > 30) {
        const double lo = pv->pv_LowerValue, range = double(pv->pv_UpperValue) - lo;
        DrawTrackLevelLabel(pi, pv, dc, lo + range / 2, 1);
        for (double f : {0.25, 0.75}) DrawTrackLevelLabel(pi, pv, dc, lo + range * f, pv->pv_Height > 50);
        for (double f : {0.125, 0.375, 0.625, 0.875}) DrawTrackLevelLabel(pi, pv, dc, lo + range * f, pv->pv_Height > 100);
    }
    // DrawRulerTick and DrawSampleLevelLabel put the previous pen back after each line, so L.pen
    // is no longer selected when it is deleted.
    ui::DeleteObject(L.pen);
    L.pen = nullptr;
}

// If the first 0x4000 marker lies before the first 0x2000 marker, the two exchange names and these
// flags. Positions stay put, so the list keeps its order: with 0x2000 at 5000 and 0x4000 at 2000,
// the marker at 2000 ends up with 0x2000. Equal positions are left alone.
void OrderPunchMarkers(ProjektInfo* pi) {
    PlayListEntry *in = nullptr, *out = nullptr;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* m = FromNode<PlayListEntry>(n);
        if (!in && (m->ple_Flags & 0x2000)) in = m;
        if (!out && (m->ple_Flags & 0x4000)) out = m;
    }
    if (!in || !out || out->ple_SourceStart >= in->ple_SourceStart) return;
    char name[sizeof in->ple_Name];
    std::memcpy(name, in->ple_Name, sizeof name);
    std::memcpy(in->ple_Name, out->ple_Name, sizeof name);
    std::memcpy(out->ple_Name, name, sizeof name);
    const uint32_t kinds = 0x6000;
    const uint32_t fin = in->ple_Flags & kinds, fout = out->ple_Flags & kinds;
    // Only the two punch bits are exchanged; other flags, such as the CD ones, stay with their
    // position.
    in->ple_Flags = (in->ple_Flags & ~kinds) | fout;
    out->ple_Flags = (out->ple_Flags & ~kinds) | fin;
}

// The strip directly above the pane, as wide as the pane. An empty rectangle means there is no
// ruler, and callers test for it. The coordinates are those before the axis swap for vertical
// modes.
RECT RulerRect(ProjektInfo* pi, int32_t pane) {
    ProjektViewState* vs = ViewStateOf(pi, false);
    if (!vs || pane < 0 || pane >= kMaxPanes) return RECT{0, 0, 0, 0};
    const RECT& p = vs->vw_PaneRect[pane];
    if (p.right <= p.left) return RECT{0, 0, 0, 0};
    const int32_t skin = RulerStripHeight();
    const int32_t h = skin > 0 ? skin : kFallbackRuler;
    return RECT{p.left, p.top - h, p.right, p.top};
}

void DrawMarkerLabel(ProjektInfo* pi, ui::DC* dc, const PlayListEntry* m, int32_t x, int32_t rightLimit, int32_t y,
                     COLORREF colour, const char* text) {
    int32_t at = x - 3;
    char lead[16] = "";
    COLORREF leadColour = colour;
    if (m->ple_Flags & kMarkerCdPause) {
        std::snprintf(lead, sizeof lead, "P");
    } else if (m->ple_Flags & kMarkerCdEnd) {
        std::snprintf(lead, sizeof lead, "E");
    } else if (m->ple_Flags & (kMarkerCdTrack | kMarkerCdSubIndex)) {
        int32_t track = 0, index = 0;
        // Numbers are not stored but counted from the start of the list up to m, so they depend on
        // the list order. Each track marker restarts the index count.
        for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
            const PlayListEntry* o = FromNode<PlayListEntry>(n);
            if (o->ple_Flags & kMarkerCdTrack) ++track, index = 0;
            if (o->ple_Flags & kMarkerCdSubIndex) ++index;
            if (o == m) break;
        }
        if (m->ple_Flags & kMarkerCdTrack) {
            std::snprintf(lead, sizeof lead, "%d", track);
            leadColour = RGB(255, 255, 255);
        } else {
            // The track marker itself stands for index 1, so the first sub-index after it is shown
            // as 2.
            std::snprintf(lead, sizeof lead, "%d", index + 1);
        }
    }
    if (IsVerticalDisplay(pi)) {
        // Text is not turned: lead and name run across the ruler from y, on the marker's
        // row; rightLimit bounds them across the ruler.
        int32_t across = y;
        if (*lead) {
            DrawColoredText(pi, dc, at, across, lead, -10, leadColour);
            across += MeasureText(dc, lead, 1).cx + 2;
        }
        if (text && *text && rightLimit > across)
            DrawOutlinedText(pi, dc, at, across, text, rightLimit - across, colour, kOtSmallFont, kNoColour);
        return;
    }
    if (*lead) {
        DrawColoredText(pi, dc, at, y, lead, -10, leadColour);
        at += MeasureText(dc, lead, 1).cx + 2;
    }
    if (text && *text && rightLimit > at)
        DrawOutlinedText(pi, dc, at, y, text, rightLimit - at, colour, kOtSmallFont, kNoColour);
}

// Paints one pane's ruler from back to front: background, marked range, time scale, then markers
// with their names. It reads the pane and ruler positions from shared state, which is how
// DrawTimeRulers redirects it into a bitmap.
void DrawMarkerRuler(ProjektInfo* pi, int32_t track, int32_t pane, ui::DC* dc) {
    if (!pi || !dc) return;
    SampleInfo* si = TrackAt(pi, track);
    if (!si) return;
    PaneView* pv = &si->si_Panes[pane];
    const RECT rr = RulerRect(pi, pane);
    if (rr.right <= rr.left) return;
    const MarkedRange& mr = pi->pi_RangeInfo;
    const int32_t a = std::min(mr.ri_Left, mr.ri_Right), b = std::max(mr.ri_Left, mr.ri_Right);
    // Both ends are clamped to the visible part; a range entirely outside it gives rx1 at or left
    // of rx0 and is not painted.
    const int32_t rx0 = a < b ? Pixel(pv, std::max(a, pv->pv_VisibleStart)) : 0;
    const int32_t rx1 = a < b ? Pixel(pv, std::min(b, pv->pv_VisibleEnd)) : 0;
    const bool vertical = IsVerticalDisplay(pi);
    // The skin's pictures are drawn for a horizontal ruler: vertical modes use the plain one.
    const bool skinned = !vertical;
    if (skinned && SkinElementExists(kSkTopMarkerTile, 0)) {
        // The skin's band with the range states (marked range, previous range under a cursor).
        DrawPaneTop(pi, pv, dc, pane, kPtRuler);
    } else {
        DrawFilledRect(pi, dc, rr, RGB(212, 208, 200));
        if (rx1 > rx0) DrawFilledRect(pi, dc, RECT{rx0, rr.top, rx1, rr.bottom}, RGB(160, 168, 200));
    }
    PaneView ruler = *pv;
    // Time labels and tick marks are drawn just above pv_Top, so setting it to the strip's lower
    // edge puts them inside the ruler.
    ruler.pv_Top = rr.bottom;
    DrawTimeGrid(pi, &ruler, dc, 0, kGfLabels | kGfNoValueScale);
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = FromNode<PlayListEntry>(n);
        const int32_t pos = m->ple_SourceStart;
        if (pos < pv->pv_VisibleStart || pos > pv->pv_VisibleEnd) continue;
        int32_t id = kSkMarkerNormal;
        COLORREF colour = 0x000000;
        bool showName = true;
        const uint32_t f = m->ple_Flags;
        // A punch marker shows its name only when it also carries a CD flag.
        if (f & 0x2000) id = kSkMarkerPunchIn, colour = 0x008000, showName = (f & kMarkerCdAny) != 0;
        else if (f & 0x4000) id = kSkMarkerPunchOut, colour = 0x008000, showName = (f & kMarkerCdAny) != 0;
        else if (f & kMarkerCdPause) id = kSkMarkerPause, colour = 0xFFFFFF;
        else if (f & kMarkerCdSubIndex) id = kSkMarkerSubIndex;
        else if (f & (kMarkerCdTrack | kMarkerCdEnd)) id = kSkMarkerIndex;
        int32_t extentEnd = pv->pv_VisibleEnd;
        // A name may extend to the next marker in the same lane; markers in the other lane do not
        // limit it. Stopping at the first hit finds the nearest one because the list runs in
        // ascending position.
        for (ListNode* k = ListNext(n); k; k = ListNext(k)) {
            const PlayListEntry* o = FromNode<PlayListEntry>(k);
            if (IsLowerLaneMarker(o) == IsLowerLaneMarker(m) && o->ple_SourceStart > pos) {
                extentEnd = std::min(extentEnd, o->ple_SourceStart);
                break;
            }
        }
        const int32_t x = Pixel(pv, pos);
        const int32_t right = std::min(Pixel(pv, extentEnd), rr.right - 3);
        const int32_t extent = right - x;
        char name[sizeof m->ple_Name];
        std::snprintf(name, sizeof name, "%s", showName ? m->ple_Name : "");
        // Allows about 8 pixels per character: an extent of 100 keeps 12 characters, and a marker
        // squeezed against the next keeps none.
        const size_t cut = size_t(std::max(0, vertical ? 15 : extent / 8));
        if (std::strlen(name) > cut) name[cut] = 0;
        const int32_t skinH = skinned ? SkinElementHeight(id, 0, 0) : 0;
        if (skinH > 0) {
            BlitSkinElementClipped(id, 0, dc, x, rr.bottom - skinH, rr.left, std::max(0, right - x + 4), 0);
        } else {
            HPEN pen = ui::CreatePen(PS_SOLID, 1, colour == 0xFFFFFF ? 0x000000 : colour);
            HPEN was = ui::SelectObject(dc, pen);
            OrientedLine(dc, x, rr.top + 2, x, rr.bottom, pi);
            if (was) ui::SelectObject(dc, was);
            ui::DeleteObject(pen);
        }
        if (vertical) {
            // Across the ruler from its top edge, at most 45 pixels: the name stays inside
            // the ruler's strip. Too short an extent leaves only the lead.
            if (extent <= 10) name[0] = 0;
            const int32_t across = rr.top + 1;
            DrawMarkerLabel(pi, dc, m, x + 4, std::min(across + 45, rr.bottom - 1), across, colour, name);
        } else {
            DrawMarkerLabel(pi, dc, m, x + 4, right, rr.bottom - std::max(skinH, 11) + 1, colour, name);
        }
    }
}

namespace {

// Our own small cursor pictures: solid marks (the sprite copies its picture as it is).
const controls::CDIB* DefaultCursorPicture(int32_t which) {
    // Pictures are built on first use and kept for the life of the program, so callers must not
    // delete them. A failed Create leaves the slot empty and is tried again on the next call.
    static controls::CDIB* pictures[3] = {};
    if (which < 0 || which > 2) return nullptr;
    if (!pictures[which]) {
        auto* d = new controls::CDIB;
        constexpr int kW = 7, kH = 4;
        if (!d->Create(kW, kH, 3)) {
            delete d;
            return nullptr;
        }
        static const COLORREF colours[3] = {RGB(0, 0, 0), RGB(0, 160, 0), RGB(0, 0, 200)};
        const COLORREF c = colours[which];
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Rows are addressed through DibRowBytes since they may be padded beyond 7 * 3
                // bytes; within a pixel the order is blue, green, red.
                uint8_t* px = d->Bits() + y * controls::DibRowBytes(kW, 24) + x * 3;
                px[0] = GetBValue(c), px[1] = GetGValue(c), px[2] = GetRValue(c);
            }
        pictures[which] = d;
    }
    return pictures[which];
}

}  // namespace

// Places up to three cursors per pane: the edit cursor, the play cursor and the locate position.
// pane -1 means all panes, a negative play takes the shown play cursor, and forced redraws even
// when nothing moved. A null dc is replaced by the window's own, which is released at the end.
void UpdateRulerCursors(ProjektInfo* pi, ui::DC* dc, int32_t pane, int32_t play, int32_t forced) {
    ProjektViewState* vs = ViewStateOf(pi, false);
    if (!vs || !vs->vw_View) return;
    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    HWND hwnd = vs->vw_View->Handle();
    ui::DC* own = dc ? nullptr : ui::GetDC(hwnd);
    ui::DC* d = dc ? dc : own;
    if (!d) return;
    for (int32_t p = 0; p < panes; ++p) {
        if (pane >= 0 && p != pane) continue;
        if (!vs->vw_Sprites[p][0]) continue;
        SampleInfo* first = FirstShownTrack(pi, p);
        if (!first) continue;
        const PaneView* pv = &first->si_Panes[p];
        const RECT& pr = vs->vw_PaneRect[p];
        // -1 stands for a hidden cursor, and is also stored in m_DrawnX so that appearing and
        // disappearing count as changes.
        int32_t xs[3] = {-1, -1, -1};
        const MarkedRange& r = pi->pi_RangeInfo;
        const bool scrubbing = IsScrubbing();
        // The edit cursor exists only while the marked range is empty, and it is hidden in the
        // active pane during scrubbing.
        if (r.ri_Left == r.ri_Right && r.ri_Left >= pv->pv_VisibleStart && r.ri_Left <= pv->pv_VisibleEnd &&
            !(scrubbing && p == pi->pi_ActiveDisplay))
            xs[0] = Pixel(pv, r.ri_Left);
        int32_t pos = play >= 0 ? play : ShownPlayCursor(pi);
        if (PlaybackRunning && pos >= pv->pv_VisibleStart && pos <= pv->pv_VisibleEnd) xs[1] = Pixel(pv, pos);
        const int32_t locate = svc::transportui::GetLocatePosition();
        if (locate >= pv->pv_VisibleStart && locate <= pv->pv_VisibleEnd && vs->vw_Sprites[p][2]) xs[2] = Pixel(pv, locate);
        bool changed = forced != 0;
        for (int k = 0; k < 3; ++k)
            if (vs->vw_Sprites[p][k] && vs->vw_Sprites[p][k]->m_DrawnX != xs[k]) changed = true;
        if (!changed) continue;
        const int32_t y = pr.top - (panes > 1 ? 3 : 2);
        // Restored in the reverse of the drawing order: where cursors overlap, a later one has
        // saved pixels of an earlier one. For the same reason all three are redrawn when one
        // moves.
        for (int k = 2; k >= 0; --k)
            if (vs->vw_Sprites[p][k]) vs->vw_Sprites[p][k]->Restore(d);
        const bool dragging = RangeDrag.rd_Active || ScrollBars.sb_Dragging || SliderDragActive();
        for (int k = 0; k < 3; ++k) {
            CMarkerSprite* s = vs->vw_Sprites[p][k];
            if (!s) continue;
            s->m_DrawnX = xs[k];
            if (xs[k] < 0 || (k == 0 && dragging)) continue;
            // The background must be saved before drawing, or the next Restore would put the
            // cursor itself back on the screen.
            s->SaveBackground(d, xs[k], y, pr.left, pr.right);
            s->Draw(d, xs[k], y, pr.left, pr.right);
        }
    }
    if (own) ui::ReleaseDC(hwnd, own);
}

void UpdateRulerCursorsAll(ProjektInfo* pi, ui::DC* dc, int32_t pane) { UpdateRulerCursors(pi, dc, pane, -1, 0); }
void UpdateRulerCursorsAt(ProjektInfo* pi, ui::DC* dc, int32_t pane, int32_t position) {
    UpdateRulerCursors(pi, dc, pane, position, 0);
}

// The skin's picture takes precedence; without one the built-in picture is used, which is null for
// an index outside 0 to 2.
const controls::CDIB* RulerCursorPicture(int32_t which) {
    if (const controls::CDIB* d = svc::skins::RulerCursorPicture(which)) return d;
    return DefaultCursorPicture(which);
}

void DrawTimeRulers(ProjektInfo* pi) {
    if (!pi || (pi->pi_Kind != kProjektWave && pi->pi_Kind != kProjektVip)) return;
    ProjektViewState* vs = ViewStateOf(pi, false);
    if (!vs || !vs->vw_View) return;
    // Done before any painting, so the strips already show the exchanged names and flags.
    OrderPunchMarkers(pi);
    HWND hwnd = vs->vw_View->Handle();
    ui::DC* dc = ui::GetDC(hwnd);
    if (!dc) return;
    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t p = 0; p < panes; ++p) {
        const RECT rr = RulerRect(pi, p);
        const int32_t w = rr.right - rr.left, h = rr.bottom - rr.top;
        const int32_t first = FirstShownIndex(pi, p);
        if (w <= 0 || h <= 0 || first < 0) continue;
        // Offscreen in ruler coordinates: shift the pane and the ruler to the bitmap's origin.
        // The oriented primitives swap the axes, so a vertical ruler's bitmap is h wide.
        const bool vertical = IsVerticalDisplay(pi);
        const RECT screen = vertical ? RECT{rr.top, rr.left, rr.bottom, rr.right} : rr;
        const int32_t bw = screen.right - screen.left, bh = screen.bottom - screen.top;
        ui::DC* mem = ui::CreateCompatibleDC(dc);
        HBITMAP bmp = ui::CreateCompatibleBitmap(dc, bw, bh);
        HBITMAP old = mem && bmp ? ui::SelectObject(mem, bmp) : nullptr;
        if (old) {
            SampleInfo* si = TrackAt(pi, first);
            // The pane and its rectangle are moved to the bitmap's origin because DrawMarkerRuler
            // and RulerRect read them from here. Both must be put back right after the call, with
            // no return in between, or the view would keep the shifted layout.
            const PaneView saved = si->si_Panes[p];
            const RECT savedPane = vs->vw_PaneRect[p];
            si->si_Panes[p].pv_Left -= rr.left;
            si->si_Panes[p].pv_Top -= rr.top;
            vs->vw_PaneRect[p] = RECT{savedPane.left - rr.left, savedPane.top - rr.top, savedPane.right - rr.left,
                                      savedPane.bottom - rr.top};
            DrawMarkerRuler(pi, first, p, mem);
            si->si_Panes[p] = saved;
            vs->vw_PaneRect[p] = savedPane;
            ui::BitBlt(dc, screen.left, screen.top, bw, bh, mem, 0, 0, SRCCOPY);
            // The bitmap has to be deselected before it can be deleted.
            ui::SelectObject(mem, old);
        }
        if (bmp) ui::DeleteObject(bmp);
        if (mem) ui::DeleteDC(mem);
        // The repaint has covered the cursors, so the backgrounds their sprites saved are out of
        // date. They are reset before the update below, which begins by restoring.
        for (CMarkerSprite* s : vs->vw_Sprites[p])
            if (s) s->Reset();
    }
    // Forced, since the cursor positions may be unchanged although the strips beneath them were
    // repainted.
    UpdateRulerCursors(pi, dc, -1, -1, 1);
    ui::ReleaseDC(hwnd, dc);
    svc::transportui::RefreshTransportMarkers(pi);
}
