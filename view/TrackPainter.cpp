/*
 * Paints the body of a track, or the picture of one object, into a pane: background, waveform or
 * notes, hint texts and time grid. DrawTrackWaveform enters Paint, which chooses the kind of
 * picture and, for long ranges, calls itself on the 128-fold overview. DrawColumns then opens a
 * sample cursor, and ColumnPass walks the pixel columns, turning values into rows through a
 * Mapping. The peak scans leave their result in the globals PeakScanMin and PeakScanMax, so a
 * caller zeroes both before a scan and reads them before the next. AutoScaleTrackHeight uses the
 * same scans to fit a pane's value range.
 */
#include "view/TrackPainter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "controls/services/AnalyzerService.h"
#include "controls/services/EditUiService.h"
#include "controls/services/EnvelopeUiService.h"
#include "controls/services/MidiEditorService.h"
#include "view/MidiThumbnail.h"
#include "core/Lists.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/Progress.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "project/Envelopes.h"
#include "view/DrawModes.h"
#include "view/GdiOwners.h"
#include "view/Rulers.h"
#include "view/ViewSetup.h"
#include "view/VipSkin.h"

// Running extremes of the current scan. Both start from 0, so a finished scan gives a minimum of
// at most 0 and a maximum of at least 0, even when the samples lie on one side.
float PeakScanMin = 0.0f;
float PeakScanMax = 0.0f;
namespace {

// These bits belong to different words: the two channel bits and kPsNoWaveform are tested in
// pi_State, kPfCrossfadeEditor in pi_Flags, and kSplitArea in the draw mode's object flags. That
// is why 0x800 can appear twice.
constexpr uint32_t kStateOnlyLeft = 0x800;
constexpr uint32_t kStateOnlyRight = 0x1000;
constexpr uint32_t kPfCrossfadeEditor = 0x20000;
constexpr uint32_t kPsNoWaveform = 0x20000000;
constexpr uint32_t kSplitArea = 0x800;

// A NaN fails both comparisons and leaves the range as it was.
inline void Widen(float v) {
    if (v < PeakScanMin) PeakScanMin = v;
    if (v > PeakScanMax) PeakScanMax = v;
}

// Whole runs inside the current page without a page test per value.
template <class T>
void ScanRun(VPointer* vp, int32_t count) {
    while (count > 0) {
        // Counts whole values left in the page; with none left, the next page is fetched before
        // anything is read. When there is no next page the scan ends early and keeps the extremes
        // found so far.
        const int32_t avail = int32_t((vp->vp_PageEnd - vp->vp_Pos) / int32_t(sizeof(T)));
        if (avail <= 0) {
            if (!NextPage(vp)) return;
            continue;
        }
        const int32_t n = std::min(avail, count);
        T lo, hi;
        // Copying through memcpy keeps the read valid at addresses that are not aligned for T.
        std::memcpy(&lo, vp->vp_Pos, sizeof(T));
        hi = lo;
        const uint8_t* p = vp->vp_Pos;
        for (int32_t i = 0; i < n; ++i, p += sizeof(T)) {
            T v;
            std::memcpy(&v, p, sizeof(T));
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        Widen(float(lo));
        Widen(float(hi));
        count -= n;
        vp->vp_Pos += size_t(n) * sizeof(T);
        // Turns the page as soon as it is used up, so the cursor does not stay parked on the page
        // end for the next reader.
        if (vp->vp_Pos >= vp->vp_PageEnd && !NextPage(vp)) return;
    }
}

void ScanPairs(VPointer* vp, int32_t count) {
    // count is in interleaved values, not frames, and an odd count is rounded up: 5 values make 3
    // pairs, which moves the cursor by 6. The partner channel's value is stepped over, so the
    // cursor stays on its own channel.
    for (int32_t pairs = (count + 1) / 2; pairs > 0; --pairs) {
        Widen(ReadSampleFwd(vp));
        vpdetail::StepFwd(vp);
    }
}

// The request for one channel only matters for two-channel samples; other sources are scanned
// value by value.
bool OneChannel(VPointer* vp, int32_t oneChannel) {
    return oneChannel && vp->vp_SI && vp->vp_SI->si_Channels == 2;
}

COLORREF Grey(COLORREF c) {
    const int32_t g = (int32_t(GetRValue(c)) + GetGValue(c) + GetBValue(c)) / 3;
    return RGB(g, g, g);
}

int32_t Channel(COLORREF c, int shift) { return int32_t((c >> shift) & 0xFF); }

// t = 0 gives a and t = 1 gives b, worked out per channel: from 100 to 200 with t = 0.25 gives
// 125. The clamp holds a channel within 0 to 255 when t lies outside that span.
COLORREF Mix(COLORREF a, COLORREF b, double t) {
    auto m = [&](int shift) {
        const double v = Channel(a, shift) + (Channel(b, shift) - Channel(a, shift)) * t;
        return std::clamp(int32_t(std::lround(v)), 0, 255);
    };
    return RGB(m(0), m(8), m(16));
}

// x/y swapped in vertical draw modes.
void FillOriented(ui::DC* dc, RECT r, const ProjektInfo* pi, HBRUSH brush) {
    if (IsVerticalDisplay(pi)) r = RECT{r.top, r.left, r.bottom, r.right};
    ui::FillRect(dc, &r, brush);
}

void FillSolid(ui::DC* dc, const RECT& r, const ProjektInfo* pi, COLORREF colour) {
    OwnedBrush b(ui::CreateSolidBrush(colour));
    FillOriented(dc, r, pi, b);
}

// Rows from T to B; equal colours or no height give one fill.
void Ramp(ui::DC* dc, const RECT& r, const ProjektInfo* pi, COLORREF t, COLORREF b, double start, double step) {
    // start is the mix fraction of the first row and step the growth per row, so a rectangle can
    // show just a slice of a larger gradient.
    const int32_t h = r.bottom - r.top;
    if (t == b || h <= 0) {
        FillSolid(dc, r, pi, t == b ? t : Mix(t, b, start));
        return;
    }
    COLORREF last = kNoColour;
    int32_t runTop = r.top;
    // Neighbouring rows of one colour are joined into one fill. The loop runs one row past the end
    // with kNoColour, which differs from the last colour and so flushes the final run. For
    // channels going from 0 to 4 over 8 rows the values are 0, 1, 1, 2, 2, 3, 3, 4: five fills
    // instead of eight.
    for (int32_t y = r.top; y <= r.bottom; ++y) {
        const COLORREF c = y < r.bottom ? Mix(t, b, std::min(1.0, start + step * (y - r.top))) : kNoColour;
        if (c != last) {
            if (last != kNoColour && y > runTop) FillSolid(dc, RECT{r.left, runTop, r.right, y}, pi, last);
            last = c;
            runTop = y;
        }
    }
}

// Gives the half-open range of tracks shown in a pane, limited by pi_Mode, which acts as the track
// count here. An empty or reversed range stands for all tracks, so a caller gets a non-empty range
// whenever there are tracks.
void ShownRange(const ProjektInfo* pi, int32_t pane, int32_t* first, int32_t* end) {
    const int32_t count = pi->pi_Mode > 0 ? pi->pi_Mode : 0;
    const int32_t p = std::clamp(pane, 0, 2);
    int32_t a = std::clamp(pi->pi_VisibleStartChannels[p], 0, count);
    int32_t b = std::clamp(pi->pi_VisibleEndChannels[p], 0, count);
    if (b <= a) a = 0, b = count;
    *first = a;
    *end = b;
}

void DrawBackground(ProjektInfo* pi, SampleInfo* si, PaneView* pv, ui::DC* dc, COLORREF back, int32_t channel,
                    const ObjectDrawContext* odc, uint32_t dm) {
    // The fill reaches two rows below the pane's height.
    RECT r{pv->pv_Left, pv->pv_Top, pv->pv_Left + pv->pv_Width, pv->pv_Top + pv->pv_Height + 2};
    if ((dm & kDmTransparent) || (pi->pi_Flags & kPfCrossfadeEditor)) {
        FillSolid(dc, r, pi, back);
        return;
    }
    // Just the first channel lays the gradient; a later channel that repainted it could wipe out
    // what is already drawn.
    if (channel != 0) return;
    const ViewColourScheme& cs = ViewColours;
    COLORREF t = cs.cs_ArrangementTop, b = cs.cs_ArrangementBottom;
    const int32_t number = si_TrackIndex(si);
    // Odd and even track numbers take the two arrangement colours in turn, and equal colours make
    // Ramp do one plain fill.
    if (SkinAlternatingTrackColour()) t = b = (number & 1) ? cs.cs_ArrangementBottom : cs.cs_ArrangementTop;
    // Picks the gradient of one object. The order matters: the object's own colour replaces the
    // scheme's, selection replaces both, and a skin without gradients flattens whatever was
    // chosen.
    auto objectColours = [&](const PlayListEntry* o, COLORREF* top, COLORREF* bottom) {
        *top = cs.cs_WaveBackground, *bottom = cs.cs_ObjectGradientBottom;
        const COLORREF c = o ? COLORREF(o->ple_BackColor) & 0xFFFFFF : kNoColour;
        if (o && o->ple_BackColor != kNoColour && c != cs.cs_WaveBackground) {
            // The object's own colour, 32 darker at the top and 32 lighter at the bottom.
            auto shift = [&](int delta) {
                // Clamping per channel stops a carry into the neighbouring channel: 240 + 32 ends
                // at 255.
                auto ch = [&](int sh) { return std::clamp(Channel(c, sh) + delta, 0, 255); };
                return RGB(ch(0), ch(8), ch(16));
            };
            *top = shift(-32), *bottom = shift(32);
        }
        if (o && (o->ple_Flags & kObjSelected)) *top = cs.cs_SelectedTop, *bottom = cs.cs_SelectedBottom;
        if (SkinNoGradients()) *bottom = *top;
    };
    if (odc) objectColours(odc->odc_Object, &t, &b);
    if (SkinNoGradients()) b = t;
    if (pi->pi_Kind == kProjektWave && !odc) t = Grey(t), b = Grey(b);
    double start = 0.0, step = 1.0 / std::max(1, r.bottom - r.top);
    // The visible tracks of an arrangement share one gradient. With tracks 2 to 5 shown, track 3
    // starts at (3 - 2) / 4 = 0.25 and its rows cover a quarter of the ramp, so its last row leads
    // into track 4.
    if (pi->pi_Kind == kProjektVip && !odc) {
        int32_t first = 0, end = 0;
        ShownRange(pi, pv->pv_PaneIndex, &first, &end);
        const int32_t visible = std::max(1, end - first);
        start = double(std::clamp(number - first, 0, visible)) / visible;
        step /= visible;
    }
    Ramp(dc, r, pi, t, b, start, step);
    // Where the following object overlaps this one, the overlap belongs to neither picture
    // (this one stops at the following start, that one begins at this drawn end): it gets
    // the following object's colours.
    const PlayListEntry* o = odc ? odc->odc_Object : nullptr;
    const PaneView* tp = odc ? odc->odc_TrackPane : nullptr;
    ListNode* nn = o ? ListNext(AsNode(const_cast<PlayListEntry*>(o))) : nullptr;
    if (!nn || !tp || tp->pv_VisibleEnd <= tp->pv_VisibleStart) return;
    const PlayListEntry* next = FromNode<PlayListEntry>(nn);
    const int32_t end = ObjectDrawnEnd(o, next);
    if (next->ple_StartZeit >= end) return;
    const int32_t paneLeft = tp->pv_Left, paneRight = tp->pv_Left + tp->pv_Width;
    // Positions come from the track's pane, not the object's, because the overlap is a stretch of
    // project time. Clamping keeps the fill inside the track when the overlap runs out of view.
    const int32_t x0 = std::clamp(SamplePosToPixelUnclamped(tp, next->ple_StartZeit), paneLeft, paneRight);
    const int32_t x1 = std::clamp(SamplePosToPixelUnclamped(tp, end), paneLeft, paneRight);
    if (x1 <= x0) return;
    const RECT overlap{x0, r.top, x1, r.bottom};
    if (dm & kDmHighlightCrossfades) {
        FillSolid(dc, overlap, pi, cs.cs_CrossfadeHighlight);
    } else {
        objectColours(next, &t, &b);
        Ramp(dc, overlap, pi, t, b, start, step);
    }
}

// Linear map from sample values to rows. y0 is the row of value zero and may lie outside top to
// bottom when the shown range excludes zero.
struct Mapping {
    int32_t top, height, bottom;
    double upper, lower, range;
    double y0;
};

Mapping MapOf(const PaneView* pv, bool symmetric) {
    Mapping m{};
    m.top = pv->pv_Top;
    m.height = pv->pv_Height;
    m.bottom = pv->pv_Top + pv->pv_Height;
    m.upper = pv->pv_UpperValue;
    m.lower = pv->pv_LowerValue;
    if (symmetric) {
        // An object's pane runs from 0 to the source's largest value; halving that span would
        // put half scale at the edges and draw every normal-level file as a solid block.
        m.upper = std::max(std::fabs(m.upper), std::fabs(m.lower));
        // With an upper value of 32768, a lower of 0 and 100 rows from top 0, the symmetric range
        // becomes -32768 to 32768 and zero sits at row 50. The value 16384 is then 25 rows higher,
        // at row 25.
        m.lower = -m.upper;
    }
    m.range = m.upper - m.lower;
    // Keeps the divisions here and in RowOf defined when both limits are equal.
    if (m.range == 0) m.range = 1;
    m.y0 = symmetric ? m.top + m.height / 2 : m.top + std::trunc(m.height * m.upper / m.range);
    return m;
}

// Rows grow downwards, so larger values give smaller rows. The result is not limited to the pane;
// callers clamp it where they need to.
inline int32_t RowOf(const Mapping& m, double v) { return int32_t(m.y0 - std::lround(v * m.height / m.range)); }

// Sample positions forward from where the cursor stands.
struct Reader {
    VPointer* vp;
    // Must match the position of vp at all times. Code that moves vp by other means has to set cur
    // itself, or the next Seek starts from a wrong place.
    int64_t cur;
    // Short forward distances are skipped from the current place; going back, or 4096 values and
    // more ahead, repositions the cursor outright.
    void Seek(int64_t target) {
        if (target == cur) return;
        if (target > cur && target - cur < 4096)
            SkipSamples(vp, int32_t(target - cur));
        else
            MovePointer(vp, uint32_t(target));
        cur = target;
    }
    float Read() {
        ++cur;
        return ReadSampleFwd(vp);
    }
};

// Selects the scan by sample width; widths other than 1 and 2 bytes are read as float. The result
// is in the sample's own units, so callers scale it themselves.
void ScanFor(VPointer* vp, int32_t count, int32_t oneChannel) {
    switch (vp->vp_Bytes) {
    case 1: ScanPeaks8(vp, count, oneChannel); break;
    case 2: ScanPeaks16(vp, count, oneChannel); break;
    default: ScanPeaksFloat(vp, count, oneChannel); break;
    }
}

void TextAt(ProjektInfo* pi, ui::DC* dc, int32_t x, int32_t y, const char* text, COLORREF colour) {
    if (!text || !*text) return;
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, colour);
    // The previous font is put back when this object goes out of scope.
    SelectedInto<HFONT> font(dc, ViewDisplayFont());
    OrientedTextOut(dc, x, y, text, int32_t(std::strlen(text)), pi);
}

// The sample cursor of one column pass; the progress display stays off while it reads.
class PassReader {
public:
    // Takes over the cursor and frees it at the end of the pass. Copying is forbidden because two
    // owners would free it twice.
    explicit PassReader(VPointer* vp) : vp_(vp), progressWas_(GlobalProgress.vp_ProgressOn) {
        GlobalProgress.vp_ProgressOn = 0;
    }
    ~PassReader() {
        FreeVPointer(vp_, __FILE__, __LINE__);
        GlobalProgress.vp_ProgressOn = progressWas_;
    }
    PassReader(const PassReader&) = delete;
    PassReader& operator=(const PassReader&) = delete;

private:
    VPointer* vp_;
    int32_t progressWas_;
};

// One pass over the columns of a track body: its style (the pens and brushes it owns), the
// running outline ends, and the steps each column takes.
class ColumnPass {
public:
    // level is the overview depth of si, while owner is the full-resolution sample it was made
    // from, or null when si is itself the source.
    struct Args {
        ProjektInfo* pi;
        SampleInfo* si;
        PaneView* pv;
        ui::DC* dc;
        COLORREF wave, back, grey;
        double valueScale;
        int32_t channel, level;
        SampleInfo* owner;
        ObjectDrawContext* odc;
        uint32_t dm, displayFlags;
        bool greyChannel;
    };
    // s and e count interleaved values, not frames. peak_ is set when there are more values than
    // pixels, so a column has to sum up several of them; otherwise a value may span several
    // columns. Objects get the symmetric mapping unless the mode halves the picture.
    ColumnPass(const Args& a, VPointer* vp, int64_t s, int64_t e)
        : a_(a), vp_(vp), rd_{vp, s}, s_(s), span_(e - s), stored_(a.si->si_Size),
          stereo_(a.si->si_Channels == 2), oneChannel_(stereo_ && (a.dm & kDmSeparateStereo)),
          peak_(a.pv->pv_Width < span_), halve_((a.dm & kDmHalve) != 0), m_(MapOf(a.pv, a.odc && !halve_)),
          transparent_((a.dm & kDmTransparent) != 0), filled_(!(a.dm & kDmEnvelopeOnly)),
          outline_(!transparent_ && ((a.displayFlags & kDdEnvelope) || (a.dm & kDmEnvelopeOnly))),
          twoOutlines_(!(halve_ && a.odc)), vertical_(IsVerticalDisplay(a.pi)),
          outlinePen_(outline_ ? SolidPen(OutlineColour(a)) : nullptr),
          wavePen_(transparent_ ? SolidPen(a.wave) : nullptr), waveBrush_(ui::CreateSolidBrush(a.wave)),
          greyBrush_(ui::CreateSolidBrush(a.grey)),
          backBrush_(ui::CreateSolidBrush(a.back == kNoColour ? ViewColours.cs_WaveBackground : a.back)),
          useWavePen_(a.dc, wavePen_.get()) {
        // The row where single-sample bars begin: zero if it is in range, otherwise the edge
        // nearest to zero.
        baseRow_ = std::clamp(m_.lower > 0 ? m_.bottom : (m_.upper < 0 ? m_.top : int32_t(m_.y0)), m_.top, m_.bottom);
        const int32_t mid = halve_ ? m_.bottom : m_.top + m_.height / 2;
        upX_ = loX_ = a.pv->pv_Left;
        upY_ = loY_ = mid;
        // Source frames per overview frame: 128 for the first overview and 128 * 128 = 16384 for
        // the second.
        levelFactor_ = a.level == 1 ? 128 : (a.level == 2 ? 16384 : 1);
        ownerStereo_ = (a.owner ? a.owner : a.si)->si_Channels == 2;
        gridTop_ = m_.upper * a.valueScale;
        object_ = a.odc ? a.odc->odc_Object : nullptr;
        gain_ = object_ && !(a.dm & kDmNoFadeScale);
        // Column sharing is prepared only for a crossfading object whose predecessor is not
        // looped; without interleave_ nothing is hidden.
        if (object_ && (a.dm & kDmInterleaved) && (object_->ple_Flags & kObjCrossfade)) {
            ListNode* p = ListPrev(AsNode(object_));
            const PlayListEntry* prev = p ? FromNode<PlayListEntry>(p) : nullptr;
            if (prev && !(prev->ple_Flags & kObjLoop)) interleave_ = prev;
        }
        // The analyzer may not provide the colour function, so both the mode flag and the function
        // are needed.
        colourColumns_ = (a.dm & kDmComparisonColours) && svc::analyzers::Provider().DrawColourColumn;
        yMin_ = yMax_ = baseRow_;
    }

    void Run() {
        const int32_t width = a_.pv->pv_Width;
        int64_t prevEnd = s_, prevFrame = -1;
        bool prevDrawn = false;
        // Runs over width + 1 columns and takes the position of each from its index, so rounding
        // errors do not add up. For 1000 values and a width of 99, column 50 stands at value 500.
        for (int32_t i = 0; i <= width; ++i) {
            const int32_t x = a_.pv->pv_Left + i;
            int64_t pos = s_ + std::llround(double(i) * double(span_) / double(width + 1));
            if (pos >= stored_) break;
            // Values alternate between the channels, so channel 1 needs odd positions: 200 becomes
            // 199.
            if (oneChannel_ && ((pos - a_.channel) & 1)) --pos;  // on the drawn channel
            const int64_t frame = stereo_ ? pos / 2 : pos;
            // Position in the full-resolution source, as gains, grey ranges and colour columns
            // expect it. Frame 10 of the first overview is source frame 1280. An overview not
            // marked as stereo but made from a stereo source still counts interleaved values,
            // hence the halving.
            const int64_t sourceFrame = (ownerStereo_ && !stereo_ ? pos / 2 : frame) * levelFactor_;
            // When zoomed in, columns on the same frame reuse the rows and the verdict of the
            // first one instead of reading again.
            const bool sameFrame = !peak_ && frame == prevFrame;
            bool draw = sameFrame ? prevDrawn : ColumnValue(i, pos, frame, sourceFrame, prevEnd);
            const bool greyed = a_.greyChannel || (a_.odc && a_.odc->odc_GreyStart >= 0 &&
                                                   sourceFrame >= a_.odc->odc_GreyStart &&
                                                   sourceFrame < a_.odc->odc_GreyEnd);
            if (draw && InterleaveHides(x, sourceFrame)) draw = false;
            if (draw) PaintColumn(i, x, sameFrame, greyed, sourceFrame);
            prevDrawn = draw;
            if (!sameFrame) {
                prevFrame = frame;
                prevEnd = pos;
                // The next scan has to start on the first channel of a frame, so an odd end such
                // as 101 becomes 102.
                if (stereo_ && !oneChannel_ && (prevEnd & 1)) ++prevEnd;
            }
        }
    }

    // Widely spaced value steps: a line at each integer level shows the quantisation.
    void DrawQuantisationLines() {
        // Needs more than two rows per value step: 200 rows for a range of 50 give 4 rows a step
        // and qualify, a range of 100 does not.
        if (!(m_.range < m_.height / 2.0 && a_.back != kNoColour)) return;
        for (int64_t v = int64_t(std::ceil(m_.lower)); v <= int64_t(std::floor(m_.upper)); ++v) {
            if (v == 0) continue;
            const int32_t y = RowOf(m_, double(v));
            if (y >= m_.top && y < m_.bottom)
                FillOriented(a_.dc, RECT{a_.pv->pv_Left, y, a_.pv->pv_Left + a_.pv->pv_Width, y + 1}, a_.pi, backBrush_);
        }
    }

private:
    // Static because the constructor calls it while the members are still being initialised.
    static COLORREF OutlineColour(const Args& a) {
        return ((a.dm & kDmEnvelopeOnly) && !(a.displayFlags & kDdEnvelope)) ? a.wave : ViewColours.cs_Outline;
    }

    // The rows of a new column: the extremes of its samples (peak) or the one sample.
    // False when the column shows nothing.
    bool ColumnValue(int32_t i, int64_t pos, int64_t frame, int64_t sourceFrame, int64_t prevEnd) {
        if (peak_) {
            float mn, mx;
            if (pos != prevEnd) {
                // A column spanning several values starts from 0, so its bar reaches the zero
                // line; a column with one value shows just that value.
                PeakScanMin = PeakScanMax = 0.0f;
                rd_.Seek(prevEnd);
                const int32_t count = int32_t(pos - prevEnd);
                ScanFor(vp_, count, oneChannel_ ? 1 : 0);
                // One-channel scans read whole pairs.
                rd_.cur = prevEnd + (oneChannel_ ? 2 * ((int64_t(count) + 1) / 2) : count);
                mn = PeakScanMin, mx = PeakScanMax;
            } else {
                rd_.Seek(pos);
                mn = mx = rd_.Read();
            }
            // Scales float samples so that 1.0 becomes 8388608, which is 2 to the power of 23,
            // before they are compared with the pane's limits.
            if (vp_->vp_Bytes == 4) mn *= 8388608.0f, mx *= 8388608.0f;
            // On an overview only the maximum is used and mirrored: 3000 gives a bar from -3000 to
            // 3000.
            if (a_.level > 0) mn = -mx;
            // Written as a negated overlap test, so a NaN also counts as nothing to show. The test
            // uses the values before the object's gain.
            if (!(mx >= m_.lower && mn <= m_.upper)) return false;
            double hi = mx, lo = mn;
            if (gain_) ScaleByObjectGain(object_, sourceFrame, a_.odc->odc_LoopPass, &lo, &hi, a_.odc, i > 0);
            if (halve_) hi = std::min(hi, gridTop_);
            yMax_ = std::clamp(RowOf(m_, hi), m_.top, m_.bottom);
            yMin_ = (halve_ && lo < m_.lower) ? m_.bottom : std::clamp(RowOf(m_, lo), m_.top, m_.bottom);
            return true;
        }
        rd_.Seek(stereo_ && !oneChannel_ ? frame * 2 : pos);
        float v = rd_.Read();
        if (stereo_ && !oneChannel_) {
            // The louder channel stands for the frame and keeps its sign: -900 and 400 give -900.
            const float partner = rd_.Read();
            if (std::fabs(partner) > std::fabs(v)) v = partner;
        }
        if (vp_->vp_Bytes == 4) v *= 8388608.0f;
        if (gain_) {
            double lo = v, hi = v;
            ScaleByObjectGain(object_, sourceFrame, a_.odc->odc_LoopPass, &lo, &hi, a_.odc, i > 0);
            v = float(hi);
        }
        bool draw = true;
        const int32_t zero = int32_t(m_.y0);
        // A value beyond the range is drawn up to that edge. If zero lies at or past the same
        // edge, the bar would be entirely out of view and the column is dropped.
        if (v < m_.lower) {
            yMax_ = m_.bottom;
            if (zero >= m_.bottom) draw = false;
        } else if (v > m_.upper) {
            yMax_ = m_.top;
            if (zero <= m_.top) draw = false;
        } else {
            yMax_ = RowOf(m_, v);
        }
        if (a_.level > 0)
            yMin_ = -v < m_.lower ? m_.bottom : std::clamp(RowOf(m_, -v), m_.top, m_.bottom);
        else
            yMin_ = baseRow_;
        return draw;
    }

    // In the overlap with the previous object the two share the columns.
    bool InterleaveHides(int32_t x, int64_t sourceFrame) const {
        if (!interleave_) return false;
        const double stretch = object_->ple_Stretch > 0 && object_->ple_Stretch != 1.0f ? object_->ple_Stretch : 1.0;
        // Turns the source frame back into project time. With a start of 10000, a source start of
        // 500, no stretch and no loop offset, source frame 700 is at 10200. Until the previous
        // object's end, every second column is given up, its parity set by odc_Index.
        const int64_t at = object_->ple_StartZeit + int64_t(sourceFrame / stretch) - object_->ple_SourceStart +
                           a_.odc->odc_LoopOffset;
        return interleave_->ple_AltEnd > at && ((x & 1) == (a_.odc->odc_Index & 1));
    }

    void FillColumn(int32_t x, int32_t y1, int32_t y2, HBRUSH brush) {
        if (y2 < y1) std::swap(y1, y2);
        // Both end rows are included, so a bar whose ends fall on one row still shows one pixel.
        RECT r{x, y1, x + 1, y2 + 1};
        if (vertical_) r = RECT{r.top, r.left, r.bottom, r.right};
        ui::FillRect(a_.dc, &r, brush);
    }

    // Moves the running end along by reference, so each call continues where the last one stopped.
    void OutlineTo(int32_t& px, int32_t& py, int32_t x, int32_t y) {
        SelectedInto<HPEN> use(a_.dc, outlinePen_.get());
        OrientedLine(a_.dc, px, py, x, y, a_.pi);
        px = x, py = y;
    }

    void PaintColumn(int32_t i, int32_t x, bool sameFrame, bool greyed, int64_t sourceFrame) {
        HBRUSH brush = greyed ? greyBrush_.get() : waveBrush_.get();
        // Dense means at least one value for every two columns; 800 columns need 400 values. Below
        // that, each sample is drawn as a separate block.
        const bool dense = span_ * 2 >= a_.pv->pv_Width;
        if (dense || sameFrame || i == 0 || peak_) {
            if (filled_) {
                // Transparent modes draw with the wave pen held for the whole pass, so that the
                // raster operation set in Paint applies. Otherwise the analyzer may colour the
                // column, and a plain fill steps in when it declines or the column is greyed.
                if (transparent_)
                    OrientedLine(a_.dc, x, yMax_, x, yMin_, a_.pi);
                else if (!(colourColumns_ && !greyed &&
                           svc::analyzers::DrawColourColumn(a_.owner ? a_.owner : a_.si, sourceFrame, a_.dc, x, yMax_,
                                                              yMin_)))
                    FillColumn(x, yMax_, yMin_, brush);
            }
            if (outline_) {
                if (twoOutlines_) {
                    OutlineTo(upX_, upY_, x, yMax_);
                    OutlineTo(loX_, loY_, x, yMin_);
                } else {
                    // With a single outline, the end that is away from the zero row is followed.
                    const int32_t y = yMin_ != int32_t(m_.y0) ? yMin_ : yMax_;
                    OutlineTo(upX_, upY_, x, y);
                }
            }
            return;
        }
        // A new sample block: a background line at x - 1 keeps the blocks apart.
        if (filled_) {
            if (!(a_.odc && a_.channel == 1)) FillColumn(x - 1, m_.top, m_.bottom, backBrush_);
            FillColumn(x, yMax_, yMin_, brush);
        }
        if (outline_) {
            // Draws the vertical edge between two blocks with local ends, then restarts both
            // running outlines at the new block, so no slanted line joins the old block to it.
            int32_t sx = x - 1, sy = yMin_;
            OutlineTo(sx, sy, x - 1, yMax_);
            upX_ = loX_ = x, upY_ = yMax_, loY_ = yMin_;
        }
    }

    // The constructor derives later members from earlier ones, such as peak_ from span_ and m_
    // from halve_, and members are initialised in the order declared here. Moving one can make
    // another read an unset value.
    const Args a_;
    VPointer* vp_;
    Reader rd_;
    const int64_t s_, span_, stored_;
    const bool stereo_, oneChannel_, peak_, halve_;
    const Mapping m_;
    const bool transparent_, filled_, outline_, twoOutlines_, vertical_;
    // Owners first, so the wave pen is put back before it is deleted.
    OwnedPen outlinePen_, wavePen_;
    OwnedBrush waveBrush_, greyBrush_, backBrush_;
    SelectedInto<HPEN> useWavePen_;
    // yMax_ is the row of the largest value and so usually the smaller number. Both rows outlive
    // their column, because following columns on the same frame draw them again.
    int32_t baseRow_ = 0, upX_ = 0, upY_ = 0, loX_ = 0, loY_ = 0, yMin_ = 0, yMax_ = 0;
    int64_t levelFactor_ = 1;
    bool ownerStereo_ = false, gain_ = false, colourColumns_ = false;
    double gridTop_ = 0;
    PlayListEntry* object_ = nullptr;
    const PlayListEntry* interleave_ = nullptr;
};

int32_t DrawColumns(ProjektInfo* pi, SampleInfo* si, PaneView* pv, ui::DC* dc, COLORREF wave, COLORREF back,
                    double valueScale, int32_t channel, SampleInfo* owner, ObjectDrawContext* odc, int32_t level,
                    uint32_t dm, uint32_t displayFlags, COLORREF grey, bool greyChannel) {
    const bool stereo = si->si_Channels == 2;
    const bool oneChannel = stereo && (dm & kDmSeparateStereo);
    int64_t s = pv->pv_VisibleStart, e = pv->pv_VisibleEnd;
    // Frames become interleaved values: frames 100 to 200 of a stereo sample are values 200 to
    // 400, or 201 to 401 for the second channel drawn alone.
    if (stereo) {
        s *= 2, e *= 2;
        if (oneChannel && channel == 1) ++s, ++e;
    }
    if (s >= si->si_Size || e <= s) return 0;
    VPointer* vp = CreateSamplePointer(si, uint32_t(s), kVpRead, __FILE__, __LINE__, 0);
    if (!vp) return 0;
    // Declared before the pass, and so destroyed after it: the cursor stays valid as long as the
    // pass uses it.
    PassReader reading(vp);
    ColumnPass pass(ColumnPass::Args{pi, si, pv, dc, wave, back, grey, valueScale, channel, level, owner, odc, dm,
                                     displayFlags, greyChannel},
                    vp, s, e);
    pass.Run();
    pass.DrawQuantisationLines();
    return 1;
}

}  // namespace

static int32_t Paint(ProjektInfo* pi, SampleInfo* si, PaneView* pv, ui::DC* dc, uint32_t gridFlags, COLORREF waveColour,
                     COLORREF backColour, int32_t drawHandles, int32_t drawLabels, double valueScale, int32_t channel,
                     SampleInfo* owner, ObjectDrawContext* odc, int32_t level);

// count is in interleaved values for these three as well. They share one body because
// ReadSampleFwd delivers each sample width as float.
void ScanPeaks8Channel(VPointer* vp, int32_t count) { ScanPairs(vp, count); }
void ScanPeaks16Channel(VPointer* vp, int32_t count) { ScanPairs(vp, count); }
void ScanPeaksFloatChannel(VPointer* vp, int32_t count) { ScanPairs(vp, count); }

// Like the 16-bit and float scans, this only widens the global range. A null cursor or a count of
// 0 leaves it unchanged.
void ScanPeaks8(VPointer* vp, int32_t count, int32_t oneChannel) {
    if (!vp || count <= 0) return;
    if (OneChannel(vp, oneChannel)) return ScanPeaks8Channel(vp, count);
    ScanRun<int8_t>(vp, count);
}
void ScanPeaks16(VPointer* vp, int32_t count, int32_t oneChannel) {
    if (!vp || count <= 0) return;
    if (OneChannel(vp, oneChannel)) return ScanPeaks16Channel(vp, count);
    ScanRun<int16_t>(vp, count);
}
void ScanPeaksFloat(VPointer* vp, int32_t count, int32_t oneChannel) {
    if (!vp || count <= 0) return;
    if (OneChannel(vp, oneChannel)) return ScanPeaksFloatChannel(vp, count);
    ScanRun<float>(vp, count);
}

// Uses the pane's own limits, not the symmetric range of object pictures, and the row may lie
// outside the pane.
int32_t ZeroLineRow(const PaneView* pv) { return int32_t(MapOf(pv, false).y0); }
int32_t ValueRow(const PaneView* pv, double value) { return RowOf(MapOf(pv, false), value); }

void DarkenUpperValueArea(ProjektInfo* pi, PaneView* pv, ui::DC* dc) {
    if (!pv || !dc) return;
    // The mask clears the two lowest bits of each channel, so dividing the packed colour by 4
    // moves no bits into the neighbouring channel.
    const COLORREF c = ((ViewColours.cs_WaveBackground & 0xFCFCFCu) / 4) * 3 + 2110;
    // With limits of 65536 and -65536 on 200 rows from top 0, zero is at row 100 and 32768 at row
    // 50, so the top 50 rows are darkened. In a pane that ends at or below 32768 nothing is
    // filled.
    const int32_t y = std::clamp(ValueRow(pv, 32768.0), pv->pv_Top, pv->pv_Top + pv->pv_Height);
    if (y > pv->pv_Top) FillSolid(dc, RECT{pv->pv_Left, pv->pv_Top, pv->pv_Left + pv->pv_Width, y}, pi, c & 0xFFFFFF);
}

int32_t DrawTrackWaveform(ProjektInfo* pi, SampleInfo* si, PaneView* pv, ui::DC* dc, uint32_t gridFlags,
                          COLORREF waveColour, COLORREF backColour, int32_t drawHandles, int32_t drawLabels,
                          double valueScale, int32_t channel, SampleInfo* owner, ObjectDrawContext* odc) {
    // si may itself be an overview; its own level is the starting depth.
    return Paint(pi, si, pv, dc, gridFlags, waveColour, backColour, drawHandles, drawLabels, valueScale, channel, owner,
                 odc, si ? std::clamp(si->si_PeakLevel, 0, 2) : 0);
}

static int32_t Paint(ProjektInfo* pi, SampleInfo* si, PaneView* pv, ui::DC* dc, uint32_t gridFlags, COLORREF waveColour,
                     COLORREF backColour, int32_t drawHandles, int32_t drawLabels, double valueScale, int32_t channel,
                     SampleInfo* owner, ObjectDrawContext* odc, int32_t level) {
    // Returns 0 for a missing argument and 1 after painting. A pane under 3 pixels either way gets
    // only its background and reports whether one was asked for.
    if (!pi || !si || !pv || !dc) return 0;
    const DrawModeEntry* mode = DrawModeOf(pi);
    const uint32_t dm = mode->dm_ObjectFlags, df = mode->dm_DisplayFlags;
    const ProjektInfo* drawing = pi;
    const bool separate = (dm & kDmSeparateStereo) != 0;
    const bool onlyLeft = (drawing->pi_State & kStateOnlyLeft) != 0, onlyRight = (drawing->pi_State & kStateOnlyRight) != 0;
    const bool channelGrey = separate && (onlyLeft || onlyRight);
    // The greyed channel is the one not chosen: with only the right channel on, channel 0 turns
    // grey.
    const bool greyChannel = channelGrey && ((onlyRight && channel == 0) || (onlyLeft && channel == 1));

    COLORREF wave = waveColour;
    // The object being edited is tested last and overrides the red/blue and group colours.
    // COLORREF keeps red in the low byte, so odd indexes are red and even ones blue.
    if (odc && odc->odc_Object && wave != kNoColour && (dm & kDmDrawSamples)) {
        const PlayListEntry* o = odc->odc_Object;
        if (dm & kDmRedBlue)
            wave = (odc->odc_Index & 1) ? 0x0000FF : 0xFF0000;
        else if ((dm & kDmGroupColours) && o->ple_Group) {
            if (const COLORREF group = svc::editui::GroupColour(o->ple_Group); group != COLORREF(-1)) wave = group;
        }
        if (svc::editui::ObjectInEditor() == o) wave = 0xC2E8FC;
    }
    // Each channel becomes a quarter of itself plus 0xA5, at most 0x3F + 0xA5 = 0xE4, so the
    // packed addition cannot carry over.
    COLORREF grey = channelGrey ? 0xC8C8C8 : ((wave & 0xFCFCFCu) / 4 + 0xA5A5A5);

    if (backColour != kNoColour) DrawBackground(pi, si, pv, dc, backColour, channel, odc, dm);
    if (pv->pv_Width < 3 || pv->pv_Height < 3) return backColour != kNoColour;
    // The old raster operation is put back after the picture, so a return added in between would
    // leave the device context changed. 0 means nothing was switched.
    const int32_t ropWas = (dm & kDmTransparent) && !(pi->pi_Flags & kPfCrossfadeEditor) ? ui::SetROP2(dc, R2_MERGEPEN) : 0;
    // An object's source is drawn as a wave view of the project it belongs to.
    const bool objectPicture = odc && odc->odc_Object;
    if (pi->pi_Kind == kProjektVip && !objectPicture && pv->pv_UpperValue - pv->pv_LowerValue > 65536.0f)
        DarkenUpperValueArea(pi, pv, dc);

    const bool midi = (si->si_Format & 0xF) == kSdkMidi;
    // A MIDI source counts as having data even when it stores no samples.
    const bool hasData = (si->si_Size > 0 && pi->pi_Length >= 1) || midi;
    if (hasData) {
        if (pi->pi_Kind == kProjektVip && !odc) {
            const uint32_t flags = ViewSettings.vs_Flags;
            const bool still = !(flags & 0x1) || (flags & 0x2);
            if (still && !(dm & kDmNoArrangementText) && !(pi->pi_Flags & kPfCrossfadeEditor) && pv->pv_Height >= 41 &&
                (dm & kSplitArea) && !(dm & kDmTransparent)) {
                const int32_t middle = pv->pv_Top + pv->pv_Height / 2;
                // Each line is drawn twice, first in white one pixel right and down, which gives
                // the coloured text a light edge. The objects are painted afterwards and cover it.
                TextAt(pi, dc, pv->pv_Left + 11, middle - 19, LoadResString(616), RGB(255, 255, 255));
                TextAt(pi, dc, pv->pv_Left + 10, middle - 20, LoadResString(616), ViewColours.cs_WaveBackground);
                TextAt(pi, dc, pv->pv_Left + 11, middle + 1, LoadResString(617), RGB(255, 255, 255));
                TextAt(pi, dc, pv->pv_Left + 10, middle, LoadResString(617), ViewColours.cs_WaveBackground);
            }
            DrawTrackObjects(pi, si, pv, dc, gridFlags, drawHandles, drawLabels, nullptr);
            if (pv->pv_Height >= 21 && (dm & kSplitArea)) {
                OwnedPen pen(SolidPen(ViewColours.cs_SplitLine));
                SelectedInto<HPEN> use(dc, pen);
                const int32_t middle = pv->pv_Top + pv->pv_Height / 2;
                OrientedLine(dc, pv->pv_Left, middle, pv->pv_Left + pv->pv_Width, middle, pi);
            }
        } else if (midi && odc && odc->odc_Object) {
            // A MIDI object's picture: its source's notes in the object's rectangle.
            MidiThumbnailFrame frame{pv->pv_Left, pv->pv_Top, pv->pv_Width, pv->pv_Height, pv->pv_VisibleStart,
                                     pv->pv_VisibleEnd, 0, 0};
            DrawMidiObjectThumbnail(dc, odc->odc_Object->ple_PI, &frame, odc->odc_Object, MidiThumbnailColours());
            // Passes the range the thumbnail really drew back to the caller through the pane.
            pv->pv_LastVisibleStart = frame.tf_DrawnFirst;
            pv->pv_LastVisibleEnd = frame.tf_DrawnLast;
        } else if (midi) {
            svc::midieditor::DrawMidiTrack(pi, si, pv, dc);
        } else if (si->si_SubSample && int64_t(pv->pv_Width) * 128 < int64_t(pv->pv_VisibleEnd) - pv->pv_VisibleStart) {
            // Beyond 128 frames per pixel the overview is enough. With 800 columns the limit is
            // 102400 frames; a view of 1000000 frames becomes 7812 overview frames. The same test
            // then runs on the overview, which may have a coarser one of its own.
            PaneView copy = *pv;
            copy.pv_VisibleStart = pv->pv_VisibleStart / 128;
            copy.pv_VisibleEnd = pv->pv_VisibleEnd / 128;
            ObjectDrawContext* sub = odc;
            ObjectDrawContext scaled{};
            if (odc) {
                // Scales a copy, as the caller's context must keep its full-resolution units. The
                // grey range is left alone because ColumnPass converts its positions back to
                // source frames before comparing.
                scaled = *odc;
                scaled.odc_ValuesPerPixel /= 128.0;
                scaled.odc_SourceStart /= 128;
                sub = &scaled;
            }
            ProjektViewState* vs = objectPicture ? nullptr : ViewStateOf(pi, false);
            ProjektGrid* grid = vs ? &vs->vw_Grid : nullptr;
            const int32_t gridWas = grid ? grid->pg_GridOn : 0;
            // The inner call would otherwise draw the time grid against the scaled positions; the
            // outer call draws it once at the end with the real ones.
            if (grid) grid->pg_GridOn = 0;
            // Passing kNoColour keeps the inner call from painting over the background already
            // laid.
            Paint(pi, si->si_SubSample, &copy, dc, gridFlags, wave, kNoColour, drawHandles, drawLabels, valueScale,
                  channel, owner ? owner : si, sub, std::min(level + 1, 2));
            if (grid) grid->pg_GridOn = gridWas;
        } else if (wave != kNoColour) {
            // The stale mark is read from the source, since si may be one of its overviews.
            const SampleInfo* own = owner ? owner : si;
            if (own->si_State & kSsOverviewStale) {
                const char* text = LoadResString(1056);
                ui::SetBkMode(dc, TRANSPARENT);
                const SIZE sz = MeasureText(dc, text, 0);
                TextAt(pi, dc, pv->pv_Left + (pv->pv_Width - sz.cx) / 2, pv->pv_Top + (pv->pv_Height - sz.cy) / 2, text,
                       ViewColours.cs_Outline);
            } else if (!(pi->pi_State & kPsNoWaveform)) {
                DrawColumns(pi, si, pv, dc, wave, backColour, valueScale, channel, owner, odc, level, dm, df, grey,
                            greyChannel);
            }
        }
    } else if (level == 0 && !RecordingRunning) {
        // The hint for an empty track appears only at full resolution and not while recording.
        TextAt(pi, dc, pv->pv_Left + pv->pv_Width / 2 - 16, pv->pv_Top + pv->pv_Height / 2 - 2, LoadResString(21256),
               0x0000FF);
    }
    if (ropWas) ui::SetROP2(dc, ropWas);
    // Drawn last and with the normal raster operation, so the grid lies over the waveform.
    // Pictures of single objects get none.
    if (ProjektViewState* vs = objectPicture ? nullptr : ViewStateOf(pi, false); vs && vs->vw_Grid.pg_GridOn)
        DrawTimeGrid(pi, pv, dc, 1, gridFlags);
    return 1;
}

void ScaleByObjectGain(PlayListEntry* o, int64_t sourcePosition, int32_t loopPass, double* minimum, double* maximum,
                       const ObjectDrawContext* ctx, int32_t continued) {
    (void)continued;
    // Multiplies both extremes by the track level and the fades at one source position. They stay
    // unchanged when the object's project or track cannot be found.
    if (!o || !minimum || !maximum) return;
    double pos = double(sourcePosition);
    // The source position divided by the stretch gives project samples: frame 2000 at a stretch of
    // 2 lies 1000 samples along.
    if (o->ple_Stretch > 0 && o->ple_Stretch != 1.0f) pos /= o->ple_Stretch;
    if (loopPass && ctx) pos += ctx->odc_LoopOffset;
    // The context saves searching for the project and track again on each column; the lookup is
    // the fallback.
    ProjektInfo* pi = ctx && ctx->odc_Projekt ? ctx->odc_Projekt : FindProjectOfObject(o);
    SampleInfo* track = ctx && ctx->odc_Track ? ctx->odc_Track : (pi ? FindTrackOfObject(pi, o) : nullptr);
    if (!pi || !track) return;
    const double distance = pos - o->ple_SourceStart;  // from the object start
    // The track's volume envelope, when active, stands for its level.
    const int32_t level = IsEnvelopeActive(track, track->si_Flags, 0)
                              ? GetVolumeEnvelopeValue(pi, track, o->ple_StartZeit + int32_t(distance))
                              : track->si_Volume;
    // Maps a level of -32768 to 0 and 32767 to 1; a level of 0 gives about 0.5.
    double gain = (double(level) + 32768.0) / 65535.0;
    // d is the distance from the fade's own edge, and outside its length the gain stays as it is.
    // Where two fades overlap, both factors apply.
    auto fade = [&](int32_t side, double d, int32_t length) {
        if (length <= 0 || d < 0 || d >= length) return;
        gain *= svc::editui::FadeGain(o, side, d, length);
    };
    fade(0, distance, o->ple_AltFadeIn);
    // Measured back from the end: for an object from 1000 to 5000, a point 3800 after the start is
    // 200 before the end, inside a fade-out of 500.
    fade(1, double(o->ple_AltEnd - o->ple_StartZeit) - distance, o->ple_AltFadeOut);
    *minimum *= gain;
    *maximum *= gain;
}

// Returns the loudest peak of the visible objects on a 16-bit scale, or -1 when none could be
// read; the pane then keeps its range.
int32_t AutoScaleTrackHeight(ProjektInfo* pi, SampleInfo* track, PaneView* pv) {
    if (!pi || !track || !pv) return -1;
    int32_t peak = -1;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        const PlayListEntry* o = FromNode<PlayListEntry>(n);
        SampleInfo* src = o->ple_SI;
        if (!src || (o->ple_EditState & kOdRedMark)) continue;
        // Only the part of the object inside the view is measured.
        const int32_t a = std::max(o->ple_StartZeit, pv->pv_VisibleStart), b = std::min(o->ple_EndZeit, pv->pv_VisibleEnd);
        if (a >= b) continue;
        const double stretch = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
        // The way back from project to source samples multiplies by the stretch: 500 samples after
        // the start, with a source start of 0 and a stretch of 2, is source frame 1000.
        int64_t s0 = int64_t((o->ple_SourceStart + (a - o->ple_StartZeit)) * stretch);
        int64_t s1 = int64_t((o->ple_SourceStart + (b - o->ple_StartZeit)) * stretch);
        const bool midi = (src->si_Format & 0xF) == kSdkMidi;
        // Long ranges are measured on an overview to limit the reading: 2000000 frames become
        // 15625 after one step, which is short enough to stop.
        while (!midi && s1 - s0 >= 16385 && src->si_SubSample) {
            src = src->si_SubSample;
            s0 /= 128, s1 /= 128;
        }
        const int32_t ch = std::max(1, int32_t(src->si_Channels));
        // Cuts the range at the end of the stored samples; an object that lies entirely beyond it
        // is left out.
        const int64_t from = s0 * ch, count = std::min<int64_t>((s1 - s0) * ch, src->si_Size - from);
        if (from < 0 || from >= src->si_Size || count <= 0) continue;
        VPointer* vp = CreateSamplePointer(src, uint32_t(from), kVpRead, __FILE__, __LINE__, 0);
        if (!vp) continue;
        PeakScanMin = PeakScanMax = 0.0f;
        ScanFor(vp, int32_t(std::min<int64_t>(count, INT32_MAX)), 0);
        const int32_t bytes = vp->vp_Bytes;
        FreeVPointer(vp, __FILE__, __LINE__);
        double m = std::max(std::fabs(double(PeakScanMin)), std::fabs(double(PeakScanMax)));
        // Brings the widths to one scale so that objects can be compared: 100 in 8 bits becomes
        // 25600, and a float of 1.0 becomes 32768. The object's volume then counts with 65535 as
        // unity.
        if (bytes == 1) m *= 256.0;
        if (bytes == 4) m *= 32768.0;
        m *= double(o->ple_Volume) / 65535.0;
        peak = std::max(peak, int32_t(m));
    }
    // Only the upper limit moves, to twice the peak above the lower one. The minimum of 128 leaves
    // a silent track a range of 256 instead of none.
    if (peak >= 0) pv->pv_UpperValue = pv->pv_LowerValue + 2.0f * float(std::max(peak, 128));
    return peak;
}
