// Drawing the effect meters from their records into a window, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/EffectMeters.h"
#include "ui/dsp/EffectMeterDraw.h"
#include "controls/ColorScheme.h"
#include "platform/ui/UiTestEnv.h"
#include "support/Services.h"

namespace {

constexpr COLORREF kGrey = RGB(160, 160, 160);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kOverPeak = RGB(200, 0, 100);
constexpr COLORREF kDarkGreen = RGB(0, 128, 0);
constexpr COLORREF kTeal = RGB(0, 128, 128);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

struct MeterDraw : ::testing::Test {
    kortest::ServiceScope services;
    uitest::Parent window;
    void SetUp() override {
        ASSERT_TRUE(window.Create("meters", WS_VISIBLE, RECT{0, 0, 500, 400}, nullptr));
        ui::UpdateWindow(window);  // the first paint's erase comes before the test draws
        Clear();
    }
    void Clear() {
        ui::DC* dc = ui::GetDC(window);
        HBRUSH b = ui::CreateSolidBrush(RGB(1, 2, 3));
        const RECT r{0, 0, 500, 400};
        ui::FillRect(dc, &r, b);
        ui::DeleteObject(b);
        ui::ReleaseDC(window, dc);
    }
    COLORREF At(int x, int y) { return uitest::PixelOf(window, x, y); }
};

// A 10 x 100 level meter (width and height 0) whose right edge is x 30 and bottom y 120: the
// picture's pixel (px, py) lands at (19 + px, 19 + py); its bottom row inside is 100.
TEST_F(MeterDraw, LevelMeterZonesAndHeldPeak) {
    const float silence = -std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float db;
        int32_t flags, threshold;
        int py;  // a row inside the picture
        COLORREF colour;
    } cases[] = {
        {"green bar", 0.0f, 0, 1, 80, kGreen},
        {"warning band", 0.0f, 0, 1, 20, kYellow},
        {"no clip zone outside clip mode", 0.0f, 0, 1, 5, kGrey},
        {"held peak below the threshold: yellow tick", 0.0f, 0, 1, 10, kYellow},
        {"+2 dB: the over-peak tick", 2.0f, 0, 1, 3, kOverPeak},
        {"clip mode at 0 dB: red zone", 0.0f, kEffectMeterClip, 0, 6, kRed},
        {"silence draws no bar", silence, 0, 1, 90, kGrey},
        {"-40 dB: the bar ends at 28 % of the height", -40.0f, 0, 1, 74, kGreen},
        {"the held peak's green tick just above", -40.0f, 0, 1, 70, kGreen},
        {"above that, grey", -40.0f, 0, 1, 60, kGrey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        EffectMeter m;
        m.x = 30;
        m.y = 120;
        m.peakDb = -100.0f;
        DrawLevelMeter(window, &m, c.db, c.flags, c.threshold);
        EXPECT_EQ(At(24, 19 + c.py), c.colour);
        EXPECT_EQ(At(19, 60), kBlack);  // shadow on the left
        EXPECT_EQ(At(30, 60), kWhite);  // highlight on the right, at the meter's x
        EXPECT_EQ(At(31, 60), RGB(1, 2, 3));
        EXPECT_EQ(m.peakDb, std::fmax(-100.0f, c.db));
    }
    // The held peak stays when the level falls; an unplaced meter draws nothing.
    Clear();
    EffectMeter m;
    m.x = 30;
    m.y = 120;
    DrawLevelMeter(window, &m, -20.0f, 0, 1);
    DrawLevelMeter(window, &m, -50.0f, 0, 1);
    EXPECT_EQ(m.peakDb, -20.0f);
    EXPECT_EQ(At(24, 19 + 101 - 48 - 2), kGreen);  // the tick's inside, 48 % up
    m.x = 0;
    Clear();
    DrawLevelMeter(window, &m, 0.0f, 0, 1);
    EXPECT_EQ(At(24, 100), RGB(1, 2, 3));
}

TEST_F(MeterDraw, StoredReadingsAreDrawnByTheTimer) {
    // Measured where the block ran, drawn here: +0.5 dB in clip mode reads 0 with the red zone lit.
    EffectMeter m;
    m.x = 30;
    m.y = 120;
    const float v[2] = {std::pow(10.0f, 0.5f / 20.0f), 0.0f};
    MeterPeakFloat(&m, v, 2, kEffectMeterClip);
    RedrawLevelMeter(window, &m, kEffectMeterClip);
    EXPECT_EQ(At(24, 25), kRed);
    // DrawMeterValue: a value on the 16-bit scale, mode 0 caps at +2 dB without a red zone.
    Clear();
    EffectMeter n;
    n.x = 30;
    n.y = 120;
    DrawMeterValue(window, &n, 32767.0f * 2.0f, 0);
    EXPECT_EQ(n.lastDb, 2.0f);
    EXPECT_EQ(At(24, 19 + 3), kOverPeak);
    EXPECT_EQ(At(24, 19 + 8), kYellow);
}

TEST_F(MeterDraw, GainReductionBar) {
    EffectMeter m;
    m.x = 60;
    m.y = 150;  // zero line 53 pixels above: y 97
    DrawGainReductionMeter(window, &m, -30.0f, 0);  // v = -60, limited to -53: a teal tail
    EXPECT_EQ(At(55, 117), kDarkGreen);
    EXPECT_EQ(At(55, 142), kTeal);
    EXPECT_EQ(At(55, 90), kGrey);
    EXPECT_EQ(StoredReductionDb(), -30.0f);
    Clear();
    DrawGainReductionMeter(window, &m, 10.0f, 0);  // v = 20: up from the zero line
    EXPECT_EQ(At(55, 90), kDarkGreen);
    EXPECT_EQ(At(55, 110), kGrey);
    // Measure only stores; the stored flag draws what was stored.
    Clear();
    DrawGainReductionMeter(window, &m, -6.0f, kMeterMeasureOnly);
    EXPECT_EQ(At(55, 100), RGB(1, 2, 3));
    DrawGainReductionMeter(window, &m, 0.0f, kMeterUseStored);
    EXPECT_EQ(At(55, 100), kDarkGreen);  // -6 dB: 12 pixels below the zero line
    EXPECT_EQ(At(55, 112), kGrey);
}

TEST_F(MeterDraw, SoloedBandShowsItsValueTheOthersTheFloor) {
    CDSPAEngine e(kDspKindMultiband);
    struct NoParams : CAudioEffect {
        NoParams() : CAudioEffect(0, 0) {}
    } fx;  // the crossover names fall back to the engine's own slots
    e.multibandEffect = &fx;
    const CDSPAParamBridge& b = *e.bridge;
    b.SetCrossoverParam("FilterType", 3);
    b.SetCrossoverParam("freq1", 5512.5f);
    b.SetCrossoverParam("freq2", 11025.0f);
    b.SetCrossoverParam("freq3", 16537.5f);
    b.SetCrossoverParam("MuteFlag", 1);
    b.SetCrossoverParam("Band", 2);
    BandMeterView view;
    view.left = 10;
    view.right = 410;
    view.rate = 44100;
    view.fftLength = 2048;
    view.zoom = 1024000.0f;  // the linear axis maps f to 400 f / 22050 pixels
    EffectMeter m;
    m.x = 1;
    m.y = 300;
    DrawBandGainMeters(window, e, view, &m, -10.0f, 2);  // 20 pixels down from y - 45
    EXPECT_EQ(At(150, 300 - 35), kDarkGreen);
    EXPECT_EQ(At(150, 300 - 15), kBlack);
    for (int x : {50, 250, 350}) {  // bands 1, 3 and 4 at -90: down to the strip's bottom
        EXPECT_EQ(At(x, 300 - 15), kDarkGreen) << x;
        EXPECT_EQ(At(x, 300 - 3), kTeal) << x;
    }
    EXPECT_EQ(At(108, 300 - 15), kDarkGreen);  // band 1 ends where band 2's frame begins
    EXPECT_EQ(At(109, 300 - 15), kBlack);
    // Not soloed: only the requested band changes; band -1 is the single reduction meter.
    b.SetCrossoverParam("MuteFlag", 0);
    DrawBandGainMeters(window, e, view, &m, -10.0f, 3);
    EXPECT_EQ(At(250, 300 - 15), kBlack);
    EXPECT_EQ(At(50, 300 - 15), kDarkGreen);
    EffectMeter single;
    single.x = 480;
    single.y = 150;
    DrawBandGainMeters(window, e, view, &single, 10.0f, -1);
    EXPECT_EQ(At(475, 90), kDarkGreen);
}

TEST(ClipLine, ToRectangle) {
    const RECT r{10, 10, 100, 50};
    struct Case {
        float x0, y0, x1, y1;
        int32_t result;
        POINT a, b;
    } cases[] = {
        {20.7f, 20, 30, 40, 1, {20, 20}, {30, 40}},   // inside, truncated
        {0, 0, 110, 60, 1, {18, 10}, {91, 50}},       // through the top and bottom edges
        {20, 30, 200, 30, 1, {20, 30}, {100, 30}},    // out on the right
        {20, 30, 20, 0, 1, {20, 30}, {20, 10}},       // vertical, above the top
        {20, 30, 200, 90, 1, {20, 30}, {80, 50}},     // leaves through the bottom
        {200, 30, 300, 40, 0, {200, 30}, {300, 40}},  // neither inside, no crossing
        {0, 40, 50, 30, 1, {10, 38}, {50, 30}},       // only the second inside
    };
    for (const Case& c : cases) {
        POINT a{}, b{};
        EXPECT_EQ(ClipLineToRect(r, c.x0, c.y0, c.x1, c.y1, &a, &b), c.result) << c.x0 << "," << c.y0;
        if (c.result != 1) continue;
        EXPECT_EQ(a.x, c.a.x) << c.x0 << "," << c.y0;
        EXPECT_EQ(a.y, c.a.y) << c.x0 << "," << c.y0;
        EXPECT_EQ(b.x, c.b.x) << c.x0 << "," << c.y0;
        EXPECT_EQ(b.y, c.b.y) << c.x0 << "," << c.y0;
    }
    // A steep line through both horizontal edges, both ends outside.
    POINT a{}, b{};
    EXPECT_EQ(ClipLineToRect(r, 40, 0, 60, 60, &a, &b), 1);
    EXPECT_EQ(a.x, 43);
    EXPECT_EQ(a.y, 10);
    EXPECT_EQ(b.x, 56);
    EXPECT_EQ(b.y, 50);
}

}  // namespace
