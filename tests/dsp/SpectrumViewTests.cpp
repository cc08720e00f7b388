// The spectrum view's scales, zoom and scroll bookkeeping, grids and labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DSP/fftfilter/SpectralState.h"
#include "DSP/fftfilter/SpectrumView.h"

namespace {

// The numeric side of the spectrum view is checked without a drawing target: frequency and level
// scales, zoom and scroll, grid lines and labels, and curves drawn by hand. Most tests start from
// a 600 by 288 pixel plot at (40, 30) with 1024 bins at 44100 Hz. They change settings, refresh
// the scale, and only then ask for positions or grids, because the mappings read the stored scale.
// Hand-drawn strokes are first collected as one row per pixel column and afterwards turned into
// filter gains and output levels.
SpectrumView MakeView(int16_t freqAxis, int32_t n = 2048) {
    SpectrumView v;
    v.fftSize = n;
    v.settings.fftSize = n;
    v.settings.freqAxis = freqAxis;
    v.layout.left = 40;
    v.layout.top = 30;
    v.layout.right = 40 + 600;
    v.layout.bottom = 30 + 288;
    v.scale.sampleRate = 44100;
    return v;
}

// Keeps the order in which the grid added its labels, so tests can compare whole sequences.
std::vector<std::string> Texts(const SpectrumGrid& g) {
    std::vector<std::string> t;
    for (const SpectrumLabel& l : g.labels) t.push_back(l.text);
    return t;
}

// Looks at the row only; how far the line reaches sideways is not checked.
bool HasHorizontalLineAt(const SpectrumGrid& g, int32_t y) {
    return std::any_of(g.lines.begin(), g.lines.end(), [&](const SpectrumGridLine& l) { return l.y0 == y && l.y1 == y; });
}

TEST(SpectrumViewTest, LogarithmicAxisSpansAndScrollsToTheTop) {
    SpectrumView v = MakeView(2);
    v.settings.freqZoom = 0;
    UpdateSpectrumScale(v);
    // A zoom of 0 is raised to 1 in the settings themselves, not just in the scale.
    EXPECT_EQ(v.settings.freqZoom, 1);
    EXPECT_FLOAT_EQ(v.scale.startBin, 1);
    EXPECT_FLOAT_EQ(v.scale.endBin, 1024);
    EXPECT_NEAR(SpectrumBinAtOffset(v, 0), 1, 1e-4);
    EXPECT_NEAR(SpectrumBinAtOffset(v, 600), 1024, 0.05);
    // Bins 1 to 1024 span ten octaves. Bin 32 is five octaves up, so it falls at 5 / 10 * 600 =
    // 300.
    EXPECT_NEAR(SpectrumBinOffset(v, 32), 300, 0.01);  // half the octaves

    v.settings.freqZoom = 1000;
    v.settings.freqScroll = 1000;
    UpdateSpectrumScale(v);
    // At full zoom half an octave remains. Scrolled to the end at bin 1024, the view starts near
    // 1024 / sqrt(2), about bin 724.
    EXPECT_NEAR(v.scale.visibleOctaves, 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(v.scale.endBin, 1024);
    EXPECT_NEAR(SpectrumBinAtOffset(v, 0), v.scale.startBin, 0.01);
    EXPECT_NEAR(SpectrumBinAtOffset(v, 600), v.scale.endBin, 0.05);
}

TEST(SpectrumViewTest, ScrollAnchoringKeepsTheFirstBinAfterAZoomChange) {
    SpectrumView lin = MakeView(1);
    lin.settings.freqScroll = 700;
    UpdateSpectrumScale(lin);
    EXPECT_FLOAT_EQ(lin.scale.scrollRangeBins, 0);
    EXPECT_FLOAT_EQ(lin.scale.firstBin, 0);
    // Unzoomed, the whole range is visible and the scroll range is 0 bins. The anchor cannot be
    // honoured, and the scroll must become 0 instead of the result of a division by zero.
    lin.scale.anchorBin = 200;
    SyncSpectrumScroll(lin);
    EXPECT_FLOAT_EQ(lin.settings.freqScroll, 0);

    for (int16_t axis : {int16_t(1), int16_t(2)}) {
        SpectrumView v = MakeView(axis);
        // The order matters: the step sets the zoom, the sync turns the anchor bin into a scroll
        // position for that zoom, and the scale update derives the first bin from that position.
        v.scale.zoomStep = 3;
        ApplySpectrumZoomStep(v);
        const float anchor = axis == 1 ? 200 : 5;  // the log axis at this zoom starts at most at bin 8.2
        v.scale.anchorBin = anchor;
        SyncSpectrumScroll(v);
        UpdateSpectrumScale(v);
        EXPECT_NEAR(v.scale.firstBin, anchor, 0.05) << "axis " << axis;
    }
}

TEST(SpectrumViewTest, ZoomStepsMapToZoomFactors) {
    struct Case {
        int16_t axis;
        float step;
        int16_t zoom;
    };
    // The linear axis gives 100 per step, held between 0 and 1000. The log axis doubles per step,
    // so 5 gives 32, but step 0 gives 0 and step 10 gives 1000, not 1024. NaN counts as 0.
    const Case cases[] = {{1, 0, 0},   {1, 3, 300},     {1, 10, 1000}, {1, 11, 1000}, {1, -2, 0},   {2, 0, 0},
                          {2, 1, 2},   {2, 5, 32},      {2, 10, 1000}, {2, 11, 1000}, {2, 5000, 1000},
                          {2, NAN, 0}};
    for (const Case& c : cases) {
        SpectrumView v = MakeView(c.axis);
        v.scale.zoomStep = c.step;
        ApplySpectrumZoomStep(v);
        EXPECT_EQ(v.settings.freqZoom, c.zoom) << "axis " << c.axis << " step " << c.step;
        // The step itself is also brought into range. A NaN left in place would fail both
        // comparisons.
        EXPECT_GE(v.scale.zoomStep, 0);
        EXPECT_LE(v.scale.zoomStep, 1000);
    }
}

TEST(SpectrumViewTest, LevelAxesFillTheHeight) {
    SpectrumView v = MakeView(2);
    v.spektrMin = 10;
    v.spektrMax = 9900;
    // The top of the axis is the maximum times this headroom: 9900 * 1.1 = 10890.
    v.levelHeadroom = 1.1f;
    v.settings.levelZoom = 490;
    UpdateSpectrumScale(v);
    EXPECT_NEAR(LevelToSpectrumY(v, 10, false), v.layout.bottom, 1e-3);
    EXPECT_NEAR(LevelToSpectrumY(v, 10890, false), v.layout.top, 1e-2);
    // Level 0 is treated as 1, which keeps the logarithm finite.
    EXPECT_FLOAT_EQ(LevelToSpectrumY(v, 0, false), LevelToSpectrumY(v, 1, false));
    // Decibels are 20 log10(level) - 120, so the top reads about -39.3 dB and the bottom, level
    // 10, reads -100 dB.
    EXPECT_NEAR(SpectrumYToLevelDb(v, v.layout.top), 20 * std::log10(10890.0) - 120, 1e-3);
    EXPECT_NEAR(SpectrumYToLevelDb(v, v.layout.bottom), 20 - 120, 1e-3);

    v.settings.levelAxis = 1;
    v.settings.levelZoom = 499;
    UpdateSpectrumScale(v);
    EXPECT_NEAR(LevelToSpectrumY(v, 10, false), v.layout.bottom, 1e-3);
    // On the linear axis the minimum is added to the span, so the top is 10900 here and not 10890
    // as on the log axis.
    EXPECT_NEAR(LevelToSpectrumY(v, 10 + 10890, false), v.layout.top, 1e-2);
    // With the last argument true the result is clamped to the plot; a level this large would
    // otherwise lie far above it.
    EXPECT_FLOAT_EQ(LevelToSpectrumY(v, 1e9f, true), v.layout.top);

    // No analysis yet, or a minimum of exactly 1 (0 dB): the scale stays finite.
    for (float smin : {1.0f, 10.0f}) {
        // A minimum of 1 has a logarithm of 0, and a maximum of 0 or 0.5 lies below the minimum.
        // Both are cases where a ratio or span could turn infinite or NaN.
        for (float smax : {0.0f, 0.5f, 9900.0f}) {
            for (int16_t axis : {int16_t(1), int16_t(2)}) {
                v.spektrMin = smin;
                v.spektrMax = smax;
                v.settings.levelAxis = axis;
                UpdateSpectrumScale(v);
                const float y = LevelToSpectrumY(v, 100, true);
                EXPECT_TRUE(std::isfinite(y) && y >= v.layout.top && y <= v.layout.bottom) << smin << " " << smax;
                EXPECT_TRUE(std::isfinite(SpectrumYToLevelDb(v, v.layout.top)));
            }
        }
    }
}

TEST(SpectrumViewTest, FilterGainAxisPutsZeroDbByTheLimits) {
    SpectrumView v = MakeView(2);
    UpdateFilterGainScale(v);
    EXPECT_FLOAT_EQ(v.scale.gainZeroY, v.layout.top + 60);
    // 60 / 30 * 1.5 makes 3 pixels per dB, with 0 dB on row 90.
    EXPECT_FLOAT_EQ(v.scale.gainPixelsPerDb, 60.0f / 30 * 1.5f);
    EXPECT_FLOAT_EQ(GainToSpectrumY(v, 1), v.scale.gainZeroY);
    // Gain 0 is minus infinity in dB and lands on the bottom edge. Gain 1e6 is +120 dB, 360 pixels
    // above the zero line, and stops at the top.
    EXPECT_FLOAT_EQ(GainToSpectrumY(v, 0), v.layout.bottom);
    EXPECT_FLOAT_EQ(GainToSpectrumY(v, 1e6f), v.layout.top);

    // With equal limits the dB range is empty, so dividing by it has to be avoided.
    v.settings.gainMaxDb = v.settings.gainMinDb = 0;
    UpdateFilterGainScale(v);
    EXPECT_TRUE(std::isfinite(v.scale.gainPixelsPerDb) && std::isfinite(GainToSpectrumY(v, 2)));
}

TEST(SpectrumViewTest, HzAndKHzLabelsOfALinearAxis) {
    SpectrumView v = MakeView(1);
    UpdateSpectrumScale(v);
    SpectrumGrid g;
    SpectrumFreqGrid(v, 0, 10000, g);
    // Half the sample rate, 22050 Hz, in six divisions gives 3675 Hz and 100 pixels per step.
    EXPECT_EQ(Texts(g), (std::vector<std::string>{"0", "3675", "7350", "11025", "14700", "18375", "22050"}));
    ASSERT_EQ(g.labels.size(), 7u);
    EXPECT_EQ(g.labels[0].x, 40);
    // Inner labels are shifted by 10 pixels. The first one sits at the plot's left edge and the
    // last goes without the shift.
    EXPECT_EQ(g.labels[1].x, 20 + 100 + 10);
    EXPECT_EQ(g.labels[6].x, 20 + 600);
    EXPECT_EQ(g.labels[3].y, 30 - 16);
    EXPECT_EQ(g.lines.size(), 7u);

    // Only the lines inside the redraw range.
    SpectrumGrid part;
    SpectrumFreqGrid(v, 150, 350, part);
    // Lines stand at 40, 140, 240 and so on; only 240 and 340 fall between 150 and 350.
    EXPECT_EQ(part.lines.size(), 2u);

    SpectrumGrid k;
    SpectrumKHzAxis(v, k);
    ASSERT_EQ(k.labels.size(), 7u);
    EXPECT_EQ(k.labels[0].text, "0");
    // 3.675 kHz is rounded to one decimal, as are 11.025 and 22.05 further along.
    EXPECT_EQ(k.labels[1].text, "3.7");
    EXPECT_EQ(k.labels[3].text, "11.0");
    EXPECT_EQ(k.labels[6].text, "22.1");
    EXPECT_EQ(k.labels[0].x, 40 - 5);
    EXPECT_EQ(k.labels[1].x, 20 + 100 + 5);

    // Below 1 kHz: one decimal in Hz, two in kHz.
    v.layout.hzDivisions = 64;
    SpectrumGrid fine, fineK;
    SpectrumFreqGrid(v, 0, 10000, fine);
    SpectrumKHzAxis(v, fineK);
    EXPECT_EQ(fine.labels[1].text, "344.5");
    EXPECT_EQ(fineK.labels[1].text, "0.34");
}

TEST(SpectrumViewTest, NoteGridLabelsSemitonesWhereTheyFall) {
    SpectrumView v = MakeView(2);
    v.settings.freqUnit = 2;
    UpdateSpectrumScale(v);
    SpectrumGrid g;
    SpectrumFreqGrid(v, 0, 10000, g);
    // Every label names the semitone whose line it sits by, at a constant step.
    ASSERT_GE(g.labels.size(), 12u);
    // Semitone 0 is 880 Hz. Its frequency becomes a bin through 2048 / 44100, about 40.9, and the
    // bin becomes a column counted from the plot's left edge at 40.
    auto x = [&](int32_t semis) {
        return int32_t(20 + SpectrumBinOffset(v, float(std::pow(2.0, semis / 12.0) * 880 * 2048 / 44100)) + 20);
    };
    std::vector<int32_t> semis;
    for (const SpectrumLabel& l : g.labels) {
        int32_t found = 1000;
        // The search runs from about 16 Hz to 56 kHz, wider than the axis, which covers about 21.5
        // to 22050 Hz. Hence 1000 can only mean that nothing matched.
        for (int32_t st = -69; st <= 72; ++st) {
            char name[16];
            // Name and position must both agree. The one pixel of slack absorbs the cut to whole
            // columns.
            if (SemitoneToNoteName(st, name, sizeof name) && l.text == name && std::abs(x(st) - l.x) <= 1) found = st;
        }
        ASSERT_NE(found, 1000) << l.text << " at " << l.x;
        semis.push_back(found);
    }
    // Semitone -54 is about 38.9 Hz, so the labels have to begin near the low end of the axis.
    EXPECT_LE(semis.front(), -54);
    // Starts at the third label, because the distance between the first two is the reference.
    for (size_t i = 2; i < semis.size(); ++i) EXPECT_EQ(semis[i] - semis[i - 1], semis[1] - semis[0]);
    for (size_t i = 0; i + 1 < g.labels.size(); ++i) EXPECT_LT(g.labels[i].x, g.labels[i + 1].x);
    for (const SpectrumGridLine& l : g.lines) {
        EXPECT_GT(l.x0, v.layout.left);
        EXPECT_LE(l.x0, v.layout.right);
    }
}

TEST(SpectrumViewTest, LevelAndGainGridsFollowTheDisplayChoice) {
    SpectrumView v = MakeView(2);
    v.spektrMin = 10;
    v.spektrMax = 9900;
    UpdateSpectrumScale(v);
    UpdateFilterGainScale(v);
    // The small addition keeps a value such as 89.99999 from being cut to row 89.
    const int32_t zeroLine = int32_t(v.scale.gainZeroY + 0.01f);
    const int32_t levelLine = v.layout.top + 288 / 6;  // not on a gain line (gain step is 36 px)

    v.settings.displaySelect = 1;
    SpectrumGrid analyse;
    SpectrumLevelGrid(v, 0, 10000, analyse);
    EXPECT_TRUE(HasHorizontalLineAt(analyse, levelLine));
    EXPECT_FALSE(HasHorizontalLineAt(analyse, zeroLine));
    const std::vector<std::string> at = Texts(analyse);
    EXPECT_EQ(std::count(at.begin(), at.end(), "0.0"), 1);

    v.settings.displaySelect = 2;
    SpectrumGrid filter;
    SpectrumLevelGrid(v, 0, 10000, filter);
    EXPECT_FALSE(HasHorizontalLineAt(filter, levelLine));
    EXPECT_TRUE(HasHorizontalLineAt(filter, zeroLine));
    // Gain labels outside at the right: 0 dB and steps of 36 px at 3 px per dB.
    const std::vector<std::string> t = Texts(filter);
    // 24 dB is 72 pixels, two grid steps. The labels looked for are at rows 162, 234 and 306, all
    // above the bottom edge at 318.
    EXPECT_NE(std::find(t.begin(), t.end(), "-24"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "-48"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "-72"), t.end());
    for (const SpectrumLabel& l : filter.labels)
        if (l.colour == v.layout.filterColour) {
            // The filter colour singles out the gain labels; level labels are not held to this
            // side.
            EXPECT_GE(l.x, v.layout.right + 7);
        }

    // Inside labels: on a 100 px plot the -6 step lies 4 px above the bottom, too close for its label,
    // so that line runs on to the right edge while the labelled ones stop short of their text.
    v.layout.gainLabelsInside = 1;
    // The plot shrinks from 288 to 100 pixels without a scale update in the test. The zero line is
    // still expected on row 51 instead of 90, so the grid call has to work from the new height.
    v.layout.bottom = 130;
    SpectrumGrid inside;
    SpectrumLevelGrid(v, 0, 10000, inside);
    for (const SpectrumLabel& l : inside.labels) {
        if (l.colour != v.layout.gridColour) continue;
        EXPECT_GE(l.y, v.layout.top);
        // A label's y is the top of its text, so the text height is added before comparing with
        // the bottom edge.
        EXPECT_LE(l.y + v.text.height, v.layout.bottom + 1);
    }
    // Starting from 0 makes the checks below fail if either line is missing.
    int32_t bottomLineEnd = 0, zeroLineEnd = 0;
    for (const SpectrumGridLine& l : inside.lines) {
        if (l.y0 == 126) bottomLineEnd = l.x1;
        if (l.y0 == 51) zeroLineEnd = l.x1;
    }
    EXPECT_EQ(bottomLineEnd, v.layout.right);
    // The zero line leaves room for one character and a gap of 5 pixels.
    EXPECT_EQ(zeroLineEnd, v.layout.right - v.text.charWidth - 5);

    v.layout.noLabels = 1;
    SpectrumGrid bare, axis;
    SpectrumLevelGrid(v, 0, 10000, bare);
    SpectrumKHzAxis(v, axis);
    EXPECT_TRUE(bare.labels.empty());
    // Turning labels off silences the level grid but not the separate kHz axis.
    EXPECT_FALSE(axis.labels.empty());
}

}  // namespace

namespace {

// Supplies buffers and a plot in which each column covers two bins: column left + 100 holds bins
// 200 and 201. The filter starts at 0.5, a value the strokes do not produce, so untouched bins can
// be recognised.
struct Stroke {
    SpectrumView v = MakeView(1);
    CurveDrawState d;
    std::vector<float> in = std::vector<float>(1024, 1000.0f), out = std::vector<float>(1024, 0.0f),
                       filter = std::vector<float>(1024, 0.5f);
    Stroke() {
        v.layout.right = v.layout.left + 512;  // 1024 bins over 512 pixels
        v.spektrMin = 10;
        v.spektrMax = 9900;
        UpdateSpectrumScale(v);
    }
    // The target holds raw pointers into the vectors and is built anew for each call, so it must
    // not be kept across a resize.
    CurveDrawTarget Target() { return {in.data(), out.data(), filter.data(), 1024}; }
};

TEST(CurveDrawingTest, SegmentsFillTowardThePreviousPoint) {
    Stroke s;
    // Indexed by the absolute x coordinate, not by the distance from the plot's left edge.
    float* p = s.v.scale.drawPoints;
    TrackCurveDrawing(s.v, s.d, 50, 100, true, false);
    // The row comes before the column in this call. Moving from (100, 50) to (110, 70) rises 2 per
    // column, so column 105 gets 60.
    TrackCurveDrawing(s.v, s.d, 70, 110, true, false);
    for (int32_t i = 101; i <= 110; ++i) EXPECT_FLOAT_EQ(p[i], 70 - 2 * (110 - i)) << i;
    EXPECT_FLOAT_EQ(p[100], 50);
    EXPECT_EQ(s.d.segmentStart, 100);
    EXPECT_EQ(s.d.segmentEnd, 110);

    // Leftwards after the callers cleared the points: the previous column takes its neighbour's value.
    ClearCurveDrawPoints(s.v);
    // Clearing the points leaves the drawing state alone, so this point still connects to column
    // 110 from the move before.
    TrackCurveDrawing(s.v, s.d, 50, 100, true, false);
    for (int32_t i = 100; i <= 109; ++i) EXPECT_FLOAT_EQ(p[i], 50 + 2 * (i - 100)) << i;
    EXPECT_FLOAT_EQ(p[110], p[109]);

    // Points on the border, beyond column 999, with the button up or under a capture are ignored.
    ClearCurveDrawPoints(s.v);
    s.d.curveModified = 0;
    TrackCurveDrawing(s.v, s.d, 100, s.v.layout.left, true, false);
    TrackCurveDrawing(s.v, s.d, s.v.layout.top, 200, true, false);
    TrackCurveDrawing(s.v, s.d, 100, 200, false, false);
    TrackCurveDrawing(s.v, s.d, 100, 200, true, true);
    EXPECT_EQ(s.d.curveModified, 0);
    // Widening the plot puts column 1000 inside it, so only the limit of the point array can
    // reject the next point.
    s.v.layout.right = 1200;
    TrackCurveDrawing(s.v, s.d, 100, 1000, true, false);
    EXPECT_EQ(s.d.curveModified, 0);
    EXPECT_TRUE(std::all_of(std::begin(s.v.scale.drawPoints), std::end(s.v.scale.drawPoints), [](float f) { return f == 0; }));

    // The stroke ends only when the second argument is true; the last column is then reset to 0.
    EXPECT_FALSE(EndCurveDrawing(s.d, false));
    EXPECT_TRUE(EndCurveDrawing(s.d, true));
    EXPECT_EQ(s.d.lastColumn, 0);
}

TEST(CurveDrawingTest, FilterModeWritesGainsOfTheBinsUnderEachColumn) {
    Stroke s;
    UpdateFilterGainScale(s.v);
    s.v.settings.displaySelect = 2;
    const int32_t zero = int32_t(s.v.scale.gainZeroY);
    // 20 dB at 3 pixels per dB is 60 pixels below the zero line, row 150.
    const int32_t down20 = int32_t(s.v.scale.gainZeroY + 20 * s.v.scale.gainPixelsPerDb);
    s.v.scale.drawPoints[s.v.layout.left + 100] = float(zero);  // bins 200, 201 flat on the 0 dB line
    s.v.scale.drawPoints[s.v.layout.left + 101] = float(zero);
    s.v.scale.drawPoints[s.v.layout.left + 300] = float(down20);
    ApplyCurveDrawing(s.v, s.Target());
    for (int32_t c : {200, 201}) {
        EXPECT_FLOAT_EQ(s.filter[size_t(c)], 1.0f) << c;
        // The output is recomputed as input times gain, so at gain 1 it equals the input.
        EXPECT_FLOAT_EQ(s.out[size_t(c)], s.in[size_t(c)]);
    }
    EXPECT_NEAR(20 * std::log10(s.filter[600]), -20, 0.5);
    // Bins 199 and 204 belong to columns 99 and 102. Their points are still 0, which means not
    // drawn, so the old gain stays.
    EXPECT_FLOAT_EQ(s.filter[199], 0.5f);
    EXPECT_FLOAT_EQ(s.filter[204], 0.5f);

    // The log axis never reaches past the buffers, even at the plot's right edge.
    Stroke l;
    l.v.settings.freqAxis = 2;
    l.v.settings.displaySelect = 2;
    // One element fewer than the 1024 bins, so the last bin has no slot and must be skipped.
    l.in.resize(1023);
    l.out.resize(1023);
    l.filter.resize(1023);
    for (int32_t x = l.v.layout.right - 5; x < l.v.layout.right; ++x) l.v.scale.drawPoints[x] = 100;
    ApplyCurveDrawing(l.v, {l.in.data(), l.out.data(), l.filter.data(), 1023});
    // The last valid element must still change; stopping short of the end would also be wrong.
    EXPECT_NE(l.filter[1022], 0.5f);
}

TEST(CurveDrawingTest, DirectMatchSetsOutputLevelsAboveTheThreshold) {
    Stroke s;
    s.v.settings.displaySelect = 3;
    s.v.settings.levelAxis = 2;
    // The same 120 dB offset applies as on the level axis: -60 + 120 = 60 dB, which is 10^3.
    s.v.settings.threshold = -60;  // a floor level of 10^3
    s.in[200] = 5000;
    s.in[201] = 500;  // below the floor
    s.in[202] = 0;
    s.in[203] = 0;
    // Needed after the change of level axis, because both the row computed next and the stroke's
    // conversion back to levels depend on the scale.
    UpdateSpectrumScale(s.v);
    const float y = LevelToSpectrumY(s.v, 2000, false);
    s.v.scale.drawPoints[s.v.layout.left + 100] = y;  // bins 200, 201
    s.v.scale.drawPoints[s.v.layout.left + 101] = y;  // bins 202, 203
    ApplyCurveDrawing(s.v, s.Target());
    EXPECT_NEAR(s.out[200], 2000, 40);
    // The gain follows from the levels: about 2000 / 5000 = 0.4.
    EXPECT_NEAR(s.filter[200], s.out[200] / 5000, 1e-6);
    EXPECT_FLOAT_EQ(s.out[201], 500);
    // Below the floor the drawn level is ignored: the input passes through with gain 1.
    EXPECT_FLOAT_EQ(s.filter[201], 1.0f);
    EXPECT_FLOAT_EQ(s.out[202], 0);
    // With zero input the quotient would be 0 / 0, so the gain is expected to be 1.
    EXPECT_FLOAT_EQ(s.filter[202], 1.0f);
}

}  // namespace

namespace {

TEST(NoiseSpectrumViewTest, ShowsTheWholeRangeAtAnyZoomWithAFixedLevelAxis) {
    for (int16_t axis : {int16_t(1), int16_t(2)}) {
        for (float step : {0.0f, 4.0f, 10.0f}) {
            SpectrumView v = MakeView(axis);
            // Scroll and zoom step are set to values that would move the normal view; here they
            // must have no effect.
            v.settings.freqScroll = 600;
            v.scale.zoomStep = step;
            ApplySpectrumZoomStep(v);
            UpdateNoiseSpectrumScale(v);
            // The log axis starts at bin 1 because bin 0 has no logarithm.
            EXPECT_FLOAT_EQ(v.scale.startBin, axis == 1 ? 0 : 1) << axis << " " << step;
            EXPECT_FLOAT_EQ(v.scale.endBin, 1024);
            EXPECT_NEAR(SpectrumBinAtOffset(v, 600), 1024, 0.1);
        }
    }
    // SpektrMin 1 still gives a dB axis: its bottom is 20 log10(3) dB, the top (SpektrMax + 1) x 20.
    SpectrumView v = MakeView(2);
    v.spektrMin = 1;
    v.spektrMax = 9999;
    v.settings.levelZoom = 0;
    UpdateNoiseSpectrumScale(v);
    EXPECT_NEAR(SpectrumYToLevelDb(v, v.layout.bottom), 20 * std::log10(3.0) - 120, 1e-3);
    // (9999 + 1) * 20 = 200000 is the top level. It is drawn 288 * 10 / 800 = 3.6 pixels below the
    // plot's upper edge.
    EXPECT_NEAR(NoiseLevelToY(v, 200000), v.layout.top + 288 * 10.0 / 800, 0.01);
    // Level 0 ends on the bottom edge instead of running off to minus infinity.
    EXPECT_FLOAT_EQ(NoiseLevelToY(v, 0), v.layout.bottom);
    SpectrumGrid g;
    SpectrumNoiseLevelGrid(v, g);
    EXPECT_EQ(g.labels.size(), 7u);
}

}  // namespace
