// Drawing a spectrum view into an off-screen target, read back pixel by pixel: which curves a
// display choice shows, margins and strip redraws, the dropped draw of a busy path, the direct
// path's framed picture with its legend.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "DSP/fftfilter/SpectrumView.h"
#include "controls/ColorScheme.h"
#include "core/TestEnv.h"
#include "platform/ui/Png.h"
#include "platform/ui/Gdi.h"
#include "support/TestPaths.h"
#include "ui/dsp/NoiseSpectrumView.h"
#include "ui/dsp/SpectrumViewDraw.h"

namespace {

// Spectrum views are drawn into a 600 by 400 memory bitmap and judged by exact pixel colours. The
// bitmap is first flooded with a marker colour, so a pixel that still has it was not painted.
// Tests change the view's settings, draw, then probe single pixels or search the plot's inside for
// a curve's colour. The view holds pointers into the fixture's vectors, so these may be rewritten
// in place but not resized.
constexpr COLORREF kMarker = RGB(1, 2, 3);
constexpr COLORREF kIn = RGB(255, 255, 0), kOut = RGB(0, 255, 255), kFilter = RGB(255, 0, 0);

struct SpectrumDraw : ::testing::Test {
    ui::DC* dc = nullptr;
    HBITMAP bitmap = nullptr, old = nullptr;
    SpectrumView v;
    SpectrumGdiSet gdi;
    // 1024 bins are half the FFT size of 2048. Input and output levels differ widely so that
    // neither curve hides the other.
    std::vector<float> in = std::vector<float>(1024, 5000.0f), out = std::vector<float>(1024, 100.0f),
                       filter = std::vector<float>(1024, 1.0f);

    void SetUp() override {
        dc = ui::CreateCompatibleDC(nullptr);
        bitmap = ui::CreateBitmap(600, 400, 1, 32, nullptr);
        // The previous bitmap is kept because GDI cannot delete one that is still selected;
        // TearDown puts it back first.
        old = ui::SelectObject(dc, bitmap);
        Clear();
        v.fftSize = 2048;
        v.layout = SpectrumGraphLayout{};
        // The plot is 400 by 200 pixels and leaves room on every side of the bitmap, so margins
        // and the legend below the plot can be probed.
        v.layout.left = 60;
        v.layout.top = 40;
        v.layout.right = 460;
        v.layout.bottom = 240;
        v.spektrMin = 10;
        v.spektrMax = 9900;
        v.settings.gridMode = 1;  // no grid lines: only curves inside the plot
        v.sets[0] = {in.data(), filter.data(), out.data()};
        // This takes the layout as its input, so it runs after the layout is filled in.
        CreateSpectrumGdi(v.layout, gdi);
    }
    void TearDown() override {
        FreeSpectrumGdi(gdi);
        ui::SelectObject(dc, old);
        ui::DeleteObject(bitmap);
        ui::DeleteDC(dc);
    }
    void Clear() {
        HBRUSH b = ui::CreateSolidBrush(kMarker);
        const RECT r{0, 0, 600, 400};
        ui::FillRect(dc, &r, b);
        ui::DeleteObject(b);
    }
    // Searches strictly inside the plot, so the frame does not count. A negative x0 selects the
    // full width; otherwise pass both ends, since x1 is exclusive and its default of -1 would
    // leave nothing to search.
    bool PlotHas(COLORREF c, int32_t x0 = -1, int32_t x1 = -1) {
        if (x0 < 0) x0 = v.layout.left + 1, x1 = v.layout.right;
        for (int32_t y = v.layout.top + 1; y < v.layout.bottom; ++y)
            for (int32_t x = x0; x < x1; ++x)
                if (ui::GetPixel(dc, x, y) == c) return true;
        return false;
    }
};

TEST_F(SpectrumDraw, DisplayChoiceSelectsTheCurves) {
    // Level 1 shows a single curve picked by select; higher levels add curves, up to all three for
    // 3/2.
    struct Case {
        int16_t level, select;
        bool in, out, filter;
    } cases[] = {
        {1, 1, true, false, false}, {1, 2, false, false, true}, {1, 3, false, true, false},
        {2, 2, false, true, true},  {2, 3, true, true, false},  {3, 2, true, true, true},
    };
    for (const Case& c : cases) {
        Clear();
        v.settings.displayLevel = c.level;
        v.settings.displaySelect = c.select;
        ASSERT_EQ(DrawSpectrumBuffered(v, gdi, 0, 1000, nullptr, nullptr, nullptr, nullptr, dc), 1);
        EXPECT_EQ(PlotHas(kIn), c.in) << c.level << "/" << c.select;
        EXPECT_EQ(PlotHas(kOut), c.out) << c.level << "/" << c.select;
        EXPECT_EQ(PlotHas(kFilter), c.filter) << c.level << "/" << c.select;
    }
    // The full draw paints the margins and restores the plot rectangle.
    EXPECT_EQ(ui::GetPixel(dc, 200, v.layout.bottom + 12), DialogColor);
    // The view is passed by reference, so the layout is compared with its SetUp values after the
    // draws.
    EXPECT_EQ(v.layout.left, 60);
    EXPECT_EQ(v.layout.bottom, 240);
    // A flat unity filter lies on the 0 dB line; the caller's In replaces the analysis.
    UpdateFilterGainScale(v);
    // The bitmap still holds the last case, 3/2, which includes the filter curve. The scale's zero
    // row is fractional and is cut to a pixel row.
    EXPECT_EQ(ui::GetPixel(dc, 200, int32_t(v.scale.gainZeroY)), kFilter);
    // The view's own input stays at 5000, so yellow in the middle columns would mean that the
    // passed array was ignored or the old picture was not painted over.
    std::vector<float> quiet(1024, 0.0f);
    v.settings.displayLevel = 1;
    v.settings.displaySelect = 1;
    DrawSpectrumBuffered(v, gdi, 0, 1000, nullptr, quiet.data(), nullptr, nullptr, dc);
    EXPECT_FALSE(PlotHas(kIn, 100, 400));

    // The whole picture with grids and labels, kept for a look.
    v.settings.gridMode = 2;
    v.settings.displayLevel = 3;
    v.settings.displaySelect = 2;
    // The input falls from 5020 at bin 0 to 2520 at bin 20; from bin 300 on the filter takes off
    // 40 dB.
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = 20 + 5000.0f / (1 + float(i) / 20);
        filter[i] = i < 300 ? 1.0f : 0.01f;
        out[i] = in[i] * filter[i];
    }
    DrawSpectrumBuffered(v, gdi, 0, 1000, nullptr, nullptr, nullptr, nullptr, dc);
    const RECT all{0, 0, 600, 400};
    std::filesystem::create_directories(kortest::ArtifactsDir());
    EXPECT_TRUE(ui::WritePng((std::string(kortest::ArtifactsDir()) + "/spectrum-view.png").c_str(), dc, &all));
}

TEST_F(SpectrumDraw, StripRedrawKeepsEverythingOutsideIt) {
    v.settings.displaySelect = 1;
    // The strip ends at column 160, well inside the plot, which spans 60 to 460.
    ASSERT_EQ(DrawSpectrumBuffered(v, gdi, 0, 160, nullptr, nullptr, nullptr, nullptr, dc), 1);
    EXPECT_EQ(ui::GetPixel(dc, v.layout.left - 10, v.layout.bottom + 10), kMarker);  // margin
    EXPECT_EQ(ui::GetPixel(dc, 300, 100), kMarker);                                 // right of the strip
    EXPECT_TRUE(PlotHas(kIn, v.layout.left + 1, 160));
    // Black near the top, away from the curve, shows that the strip's background was painted too.
    EXPECT_EQ(ui::GetPixel(dc, v.layout.left + 5, v.layout.top + 2), RGB(0, 0, 0));
}

TEST_F(SpectrumDraw, BusyPathDropsTheDrawAndOtherPathsDrawNothing) {
    // 1 means the holder thread has the lock, 2 tells it to let go.
    std::atomic<int> stage{0};
    // The lock must be held by another thread, since a std::mutex may not be tried by the thread
    // that owns it.
    std::thread holder([&] {
        std::lock_guard<std::mutex> hold(SpectrumDrawMutex(1));
        stage = 1;
        while (stage != 2) std::this_thread::yield();
    });
    while (stage != 1) std::this_thread::yield();
    // A draw that waited for the lock would hang here, because this thread sets stage 2 only
    // later. These checks use EXPECT: an ASSERT would leave the test with the thread still
    // joinable, which terminates the program.
    EXPECT_EQ(RedrawSpectrum(v, gdi, 0, 1000, nullptr, nullptr, nullptr, dc), 0);
    EXPECT_EQ(ui::GetPixel(dc, 200, 100), kMarker);
    // The other path has its own lock.
    v.settings.drawPath = 2;
    // Has to run before stage becomes 2, while the first path's lock is still held.
    EXPECT_EQ(RedrawSpectrum(v, gdi, 0, 1000, nullptr, nullptr, nullptr, dc), 1);
    stage = 2;
    // Joining guarantees that the lock is released before path 1 is drawn again.
    holder.join();
    v.settings.drawPath = 1;
    EXPECT_EQ(RedrawSpectrum(v, gdi, 0, 1000, nullptr, nullptr, nullptr, dc), 1);

    Clear();
    for (int32_t path : {0, 7}) {
        v.settings.drawPath = path;
        // For these two paths the return value is the path number itself, so 7 does not mean that
        // something was drawn.
        EXPECT_EQ(RedrawSpectrum(v, gdi, 0, 1000, nullptr, nullptr, nullptr, dc), path);
    }
    EXPECT_FALSE(PlotHas(RGB(0, 0, 0)));
    EXPECT_EQ(DrawSpectrumBuffered(v, gdi, 0, 1000, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(SpectrumDraw, DirectPathIntoADeviceContextIsFramedWithALegend) {
    v.settings.drawPath = 2;
    v.settings.displayLevel = 1;
    v.settings.displaySelect = 2;  // the threshold curve only, which this view does not have
    ASSERT_EQ(RedrawSpectrum(v, gdi, 0, 1000, nullptr, nullptr, nullptr, dc), 1);
    EXPECT_EQ(ui::GetPixel(dc, v.layout.left - 3, 150), kMarker);  // no margins
    EXPECT_EQ(ui::GetPixel(dc, v.layout.left, 150), v.layout.gridColour);
    EXPECT_EQ(ui::GetPixel(dc, 200, v.layout.bottom), v.layout.gridColour);
    // With the right edge at 460, "In" is sought in columns 422 to 439 and "Out" in 442 to 459.
    EXPECT_TRUE(PlotHas(kIn, v.layout.right - 38, v.layout.right - 20));  // "In"
    EXPECT_TRUE(PlotHas(kOut, v.layout.right - 18, v.layout.right));     // "Out"
    // No input colour left of the legend proves that the match above came from the text and not
    // from a curve.
    EXPECT_FALSE(PlotHas(kIn, v.layout.left + 1, v.layout.right - 40));
}

TEST_F(SpectrumDraw, FreeingTheObjectsTwiceDeletesNothingTheSecondTime) {
    EXPECT_EQ(FreeSpectrumGdi(gdi), 16);
    // TearDown frees the set once more after this test, so a repeated call has to be harmless.
    EXPECT_EQ(FreeSpectrumGdi(gdi), 0);
    EXPECT_EQ(gdi.gridPen, nullptr);
}

TEST_F(SpectrumDraw, NoiseViewOrdersItsCurvesByTheReductionFactor) {
    // The same values in both curves: the one drawn last shows.
    v.settings.displayLevel = 2;
    v.settings.displaySelect = 3;
    // A zero level has no logarithm; the check after the loop expects the draw to have raised it
    // to 1 in the caller's own array.
    in[10] = 0;
    NoiseCurves c;
    c.in[0] = in.data();
    c.out[0] = in.data();
    for (float amp : {0.5f, 2.0f}) {
        Clear();
        c.ampFactor = amp;
        DrawNoiseSpectrum(v, v.layout.left, v.layout.right, dc, c);
        // Both curves cover the same pixels, so only the later one's colour remains: output for a
        // factor below 1, input otherwise.
        EXPECT_EQ(PlotHas(kOut), amp < 1) << amp;
        EXPECT_EQ(PlotHas(kIn), amp >= 1) << amp;
        // Legend lines under the plot: the first curve's at +48, the second's at +62.
        EXPECT_EQ(ui::GetPixel(dc, v.layout.left, v.layout.bottom + 62), amp < 1 ? kOut : kIn);
    }
    EXPECT_FLOAT_EQ(in[10], 1.0f);
    EXPECT_EQ(RedrawNoiseSpectrum(v, v.layout.left, v.layout.right, nullptr, c), 0);
}

}  // namespace
