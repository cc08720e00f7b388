// The analyzer windows in the running program: Visualization opens the stored set (or a peak
// meter) beside a wave project playing on the stepped virtual device, the windows show the
// levels played, type and "Open another" commands change the set, and the set returns at the
// next start; the phase display stays square and the bit meter 3:1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "DialogInput.h"
#include "SteppedProgramFixture.h"
#include "analysis/AnalyzerWindows.h"
#include "analysis/FftOptionsDialog.h"
#include "analysis/LevelWindows.h"
#include "analysis/engine/LevelMeters.h"
#include "analysis/PatternSearch.h"
#include "analysis/engine/ColourWaveform.h"
#include "analysis/engine/VisuDataManager.h"
#include "app/settings/ProgramSettings.h"
#include "controls/Presets.h"
#include "controls/RangeSlider.h"
#include "core/Lists.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/RangeLists.h"
#include "core/UserServices.h"
#include "controls/services/AnalyzerService.h"
#include "core/services/AnalysisService.h"
#include "engine/devices/EngineState.h"
#include "edit/VipViews.h"
#include "project/SpecialProjects.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/Screen.h"
#include "support/TestPaths.h"
#include "view/HeaderLabels.h"

namespace {

constexpr UINT kVisualization = 33275;
constexpr UINT kOpenAnother = 33838;
constexpr UINT kTypeSpectroscope = 33711;
constexpr UINT kFftParameters = 33958;

class ProgramAnalyzerTest : public apptest::SteppedProgramFixture {
protected:
    const char* BufferKey() const override { return "TestBuffer"; }
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        StepTheClock();
        wav_ = dir_ + "levels.wav";
        // Left a square wave at half of full scale, right one at an eighth.
        apptest::WriteAll(wav_, apptest::StereoWaveImage(
                                    44100 * 4, [](int i) { return int16_t((i / 50) % 2 ? 16384 : -16384); },
                                    [](int i) { return int16_t((i / 50) % 2 ? -4096 : 4096); }));
    }
    static void Command(UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        ui::PumpPendingMessages();
    }
    // Playback from the space bar, `buffers` device buffers each followed by the housekeeping tick.
    void Play(CKor4Doc* doc, int32_t buffers) {
        CKor4View* view = apptest::ViewOf(doc);
        ASSERT_NE(view, nullptr);
        view->SetFocus();
        ui::test::SendKey(view->Handle(), VK_SPACE, true);
        ui::test::SendKey(view->Handle(), VK_SPACE, false);
        ASSERT_EQ(PlaybackRunning, 1);
        Continue(buffers);
    }
    void TearDown() override {
        EngineTestClock.TickCount = nullptr;
        SteppedProgramFixture::TearDown();
    }
    // The play clock, and with it the analyzers' falls, holds and smoothing, steps with the
    // device: a buffer's time per buffer, however fast the machine runs, and stands still
    // between the steps (the frame's own timer ticks change nothing then).
    static void StepTheClock() {
        s_framesStepped = 0;
        EngineTestClock.TickCount = [] { return uint32_t(1000 + s_framesStepped.load() * 1000 / 44100); };
    }
    static uint32_t ClockNow() { return EngineTestClock.TickCount(); }
    // `buffers` more device buffers of the playback running.
    static void Continue(int32_t buffers) {
        for (int32_t b = 0; b < buffers; ++b) {
            s_framesStepped += kDeviceFrames;
            plat::VirtualStep(kDeviceFrames);
            ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
            ui::PumpPendingMessages();
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        }
    }
    // The window painted from the record as it stands (the clock does not move meanwhile).
    static void Repaint(LevelWindow* w) {
        w->Invalidate(true);
        ui::UpdateWindow(w->Handle());
    }
    static inline std::atomic<int64_t> s_framesStepped{0};
};

TEST_F(ProgramAnalyzerTest, VisualizationOpensAPeakMeterThatShowsTheLevelsPlayed) {
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(CountVisuWindows(1, -1), 0) << "nothing is open before the command";
    Command(kVisualization);
    ASSERT_EQ(CountVisuWindows(1, -1), 1);
    VisuDisplay* meter = TopVisuWindow();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->Type(), 2);
    EXPECT_TRUE(ui::IsWindowVisible(meter->Handle()));

    Play(doc, 12);
    int32_t count = 0;
    const VisuLevel* bars = meter->Bars(&count);
    ASSERT_EQ(count, 2);
    EXPECT_FLOAT_EQ(bars[0].v[kLevFalling], 0.5f);
    EXPECT_FLOAT_EQ(bars[1].v[kLevFalling], 0.125f);
    EXPECT_FLOAT_EQ(bars[0].v[kLevClips], 0.0f);

    // Each bar ends at its level on the -60..0 dB axis.
    const RECT p = meter->Plot();
    const int w = p.right - p.left, h = p.bottom - p.top;
    const bool horizontal = meter->Horizontal();
    for (int32_t i = 0; i < 2; ++i) {
        const float db = 20.0f * std::log10(bars[i].v[kLevFalling]);
        const int len = meter->LevelToOffset(db);
        // Linear marks: the level's share of -60..0 dB of the axis, within a pixel.
        EXPECT_NEAR(len, (db + 60) / 60 * (horizontal ? w : h), 1.0);
        ASSERT_GT(len, 1);
        const int across = (horizontal ? h : w) * i / 2 + 1;
        const POINT in = horizontal ? POINT{p.left + len - 1, p.top + across} : POINT{p.left + across, p.bottom - len};
        const POINT out = horizontal ? POINT{p.left + len, p.top + across} : POINT{p.left + across, p.bottom - len - 1};
        // The gradient (flags 0x8) from green at -60 dB to yellow at the -6 dB mark: red grows.
        const int axis = horizontal ? w : h;
        const int entry = (len - 1) * 256 / axis;
        const float sixDb = float(meter->LevelToOffset(-6)) / float(axis);
        const int red = int(float(entry) / 256.0f / sixDb * 255.0f);
        EXPECT_EQ(apptest::WindowPixel(meter->Handle(), in.x, in.y), COLORREF(0x00FF00 | red)) << "bar " << i;
        EXPECT_EQ(apptest::WindowPixel(meter->Handle(), out.x, out.y), COLORREF(0)) << "bar " << i;
    }
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/analyzer_peak_meter.png").c_str(),
                                   meter->Handle()));
    apptest::DrainPlayback(kDeviceFrames, true);

    // Another project loaded: no window keeps the levels of the one before.
    svc::analysis::ResetAnalyzerWindows();
    bars = meter->Bars(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(bars[0].v[kLevFalling], 0.0f);
    EXPECT_EQ(bars[1].v[kLevHold], 0.0f);
    EXPECT_EQ(PlaybackVisuData().FeedsSinceReset(), 0);
    const POINT start = horizontal ? POINT{p.left + 1, p.top + 1} : POINT{p.left + 1, p.bottom - 2};
    EXPECT_EQ(apptest::WindowPixel(meter->Handle(), start.x, start.y), COLORREF(0)) << "drawn empty";

    // The command again stores the set and closes it.
    Command(kVisualization);
    EXPECT_EQ(CountVisuWindows(1, -1), 0);
    EXPECT_EQ(Settings.Visu[0].OsciType, 2);
    EXPECT_EQ(Settings.Visu[0].OsciFlags & 0x1, 0x1);
    EXPECT_EQ(Settings.Visu[1].OsciFlags & 0x1, 0);
}

TEST_F(ProgramAnalyzerTest, TypeAndOpenAnotherChangeTheSetAndABitMeterCountsTheBitsPlayed) {
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    Command(kVisualization);
    Command(kTypeSpectroscope);
    ASSERT_NE(TopVisuWindow(), nullptr);
    EXPECT_EQ(TopVisuWindow()->Type(), 3);
    EXPECT_EQ(TopVisuWindow()->Settings().OsciFftSize, 2048);
    // Another window takes the first type the set does not show yet: the peak meter.
    Command(kOpenAnother);
    ASSERT_EQ(CountVisuWindows(1, -1), 2);
    EXPECT_EQ(CountVisuWindows(1, 2), 1);
    EXPECT_EQ(TopVisuWindow()->Slot(), 2);
    // ... which becomes a bit meter: 16384 and 4096 of 32768 need four bits.
    Command(33971);
    ASSERT_EQ(TopVisuWindow()->Type(), 8);
    Play(doc, 12);
    EXPECT_EQ(TopVisuWindow()->BitUsage().bits, 4);
    EXPECT_FALSE(TopVisuWindow()->BitUsage().over32);
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/analyzer_bit_meter.png").c_str(),
                                   TopVisuWindow()->Handle()));
    apptest::DrainPlayback(kDeviceFrames, true);
}

// A right click opens the window's own menu; its commands act on the window clicked, not on
// the one activated before it.
TEST_F(ProgramAnalyzerTest, TheWindowsOwnMenuActsOnTheWindowClicked) {
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    std::filesystem::create_directories(folder);
    std::string pal;
    for (int i = 0; i < 256; ++i) pal += std::to_string(255 - i) + " " + std::to_string(i) + " 0\n";
    apptest::WriteAll(std::string(folder) + "/Warm.pal", pal);
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    Command(kVisualization);
    Command(kOpenAnother);
    VisuDisplay* first = VisuWindowByNumber(1, 1);
    VisuDisplay* second = VisuWindowByNumber(1, 2);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->Type(), 2);
    ASSERT_EQ(second->Type(), 3);
    ASSERT_EQ(TopVisuWindow(), second);
    auto rightClick = [](VisuDisplay* d, UINT choose) {
        ui::test::ChooseNextPopupItem(choose);
        ui::test::SendMouse(d->Handle(), ui::test::kRightDown, 30, 30, 0);
        ui::test::SendMouse(d->Handle(), ui::test::kRightUp, 30, 30, 0);
        ui::PumpPendingMessages();
    };
    rightClick(first, kTypeSpectroscope);
    EXPECT_EQ(first->Type(), 3);
    EXPECT_EQ(TopVisuWindow(), first);
    // The palette presets of the "Colors" submenu, from 34900 on.
    rightClick(second, 34900);
    EXPECT_STREQ(second->Settings().OsciPalette, "Warm");
    EXPECT_STREQ(first->Settings().OsciPalette, "");
    // Items the window's type has no use for stay disabled: the nonlinear scale of peak meters.
    const int32_t flags = second->Settings().OsciFlags;
    rightClick(second, 33930);
    EXPECT_EQ(second->Settings().OsciFlags, flags);
    rightClick(second, 33710);
    EXPECT_EQ(second->Type(), 2);
    const int32_t meterFlags = second->Settings().OsciFlags;
    rightClick(second, 33930);
    EXPECT_EQ(second->Settings().OsciFlags, meterFlags ^ 0x4000);
}

// The feeds run on the playback thread while the ui thread analyses, opens, closes and retypes
// windows: every step of the device overlaps one of those (the ThreadSanitizer case of the
// feeds); at the end a peak meter still shows the levels played.
TEST_F(ProgramAnalyzerTest, WindowsOpenCloseAndChangeTypeWhileTheFeedsRun) {
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    Command(kVisualization);
    Play(doc, 2);
    static constexpr UINT kTypes[] = {33710, 33708, 33971, 33969, 33709, 33970, 33711, 33719};
    for (int32_t round = 0; round < 24; ++round) {
        s_framesStepped += kDeviceFrames;
        plat::VirtualStep(kDeviceFrames);
        // While the device's buffer is being filled and fed:
        if (round % 6 == 5 && CountVisuWindows(1, -1) > 1) {
            ui::SendMessage(TopVisuWindow()->Handle(), WM_CLOSE, 0, 0);
        } else if (round % 3 == 0) {
            Command(kOpenAnother);
        } else {
            Command(kTypes[round % 8]);
        }
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
        ui::PumpPendingMessages();
    }
    ASSERT_GE(CountVisuWindows(1, -1), 2);
    Command(33710);
    VisuDisplay* meter = TopVisuWindow();
    ASSERT_EQ(meter->Type(), 2);
    Continue(8);
    int32_t count = 0;
    const VisuLevel* bars = meter->Bars(&count);
    ASSERT_EQ(count, 2);
    EXPECT_FLOAT_EQ(bars[0].v[kLevFalling], 0.5f);
    EXPECT_FLOAT_EQ(bars[1].v[kLevFalling], 0.125f);
    apptest::DrainPlayback(kDeviceFrames, true);
}

// The caption the window draws itself: "Setup" and "Reset" at its left, drawn raised and sunk
// while held; "Reset" clears what the meter showed, "Setup" opens the window's menu, the title
// drags the window and the close box closes it (kept in the set).
TEST_F(ProgramAnalyzerTest, TheCaptionsButtonsResetTheMeterAndOpenItsMenu) {
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    Command(kVisualization);
    VisuDisplay* meter = TopVisuWindow();
    ASSERT_NE(meter, nullptr);
    const HWND h = meter->Handle();
    RECT setup{}, reset{}, caption{};
    ASSERT_TRUE(meter->CaptionButton(1, &setup));
    ASSERT_TRUE(meter->CaptionButton(2, &reset));
    ASSERT_TRUE(ui::GetCaptionRect(h, &caption));
    EXPECT_EQ(setup.left, caption.left);
    EXPECT_EQ(setup.right - setup.left, 32);
    EXPECT_EQ(reset.left, setup.right + 1);
    EXPECT_EQ(reset.right - reset.left, 32);
    // Window to client coordinates: the frame lies outside the client area.
    RECT outer{};
    ui::GetWindowRect(h, &outer);
    POINT origin{0, 0};
    ui::ClientToScreen(h, &origin);
    const int dx = int(origin.x - outer.left), dy = int(origin.y - outer.top);
    ASSERT_GT(dy, 0);
    auto click = [&](int x, int y, bool up = true) {
        ui::test::SendMouse(h, ui::test::kLeftDown, x - dx, y - dy, 0);
        if (up) ui::test::SendMouse(h, ui::test::kLeftUp, x - dx, y - dy, 0);
        ui::PumpPendingMessages();
    };
    const COLORREF light = 0xC8C8C8, dark = 0x646464;
    EXPECT_EQ(ui::test::WindowImagePixel(h, reset.left, reset.top), light);
    EXPECT_EQ(ui::test::WindowImagePixel(h, reset.right - 1, reset.bottom - 1), dark);
    EXPECT_EQ(ui::test::WindowImagePixel(h, reset.left + 1, reset.bottom - 2), ui::GetSysColor(ui::COLOR_BTNFACE));

    Play(doc, 8);
    int32_t count = 0;
    const VisuLevel* bars = meter->Bars(&count);
    ASSERT_EQ(count, 2);
    ASSERT_FLOAT_EQ(bars[0].v[kLevFalling], 0.5f);
    ASSERT_GT(bars[0].v[kLevHold], 0.0f);
    apptest::DrainPlayback(kDeviceFrames, true);
    // Held, "Reset" is drawn sunk; released, the bars and their holds are gone.
    const int rx = (reset.left + reset.right) / 2, ry = (reset.top + reset.bottom) / 2;
    click(rx, ry, false);
    EXPECT_TRUE(meter->CaptionButtonPressed(2));
    EXPECT_EQ(ui::test::WindowImagePixel(h, reset.left, reset.top), dark);
    EXPECT_EQ(ui::test::WindowImagePixel(h, reset.right - 1, reset.bottom - 1), light);
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/analyzer_caption.png").c_str(), h));
    ui::test::SendMouse(h, ui::test::kLeftUp, rx - dx, ry - dy, 0);
    ui::PumpPendingMessages();
    EXPECT_FALSE(meter->CaptionButtonPressed(2));
    EXPECT_EQ(ui::test::WindowImagePixel(h, reset.left, reset.top), light);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(bars[i].v[kLevFalling], 0.0f) << i;
        EXPECT_EQ(bars[i].v[kLevHold], 0.0f) << i;
    }
    EXPECT_EQ(meter->Type(), 2);

    // "Setup": the window's own menu, whose choice acts on this window.
    ui::test::ChooseNextPopupItem(kTypeSpectroscope);
    click((setup.left + setup.right) / 2, (setup.top + setup.bottom) / 2);
    EXPECT_EQ(meter->Type(), 3);
    EXPECT_FALSE(meter->CaptionButtonPressed(1));

    // The title drags the window, its size kept.
    const RECT client = meter->GetClientRect();
    const int tx = reset.right + 40, ty = (caption.top + caption.bottom) / 2;
    ui::test::SendMouse(h, ui::test::kLeftDown, tx - dx, ty - dy, 0);
    ui::test::SendMouse(h, ui::test::kMouseMove, tx - dx + 30, ty - dy + 20, MK_LBUTTON);
    ui::test::SendMouse(h, ui::test::kLeftUp, tx - dx + 30, ty - dy + 20, 0);
    RECT moved{};
    ui::GetWindowRect(h, &moved);
    EXPECT_EQ(moved.left, outer.left + 30);
    EXPECT_EQ(moved.top, outer.top + 20);
    EXPECT_EQ(moved.right - moved.left, outer.right - outer.left);
    EXPECT_EQ(meter->GetClientRect().right, client.right);
    EXPECT_EQ(meter->GetClientRect().bottom, client.bottom);

    // The close box closes it; the only window of the set is kept there, open.
    click(int(caption.right) + 2 + 8, int(caption.top) + 2 + 7);
    EXPECT_FALSE(ui::IsWindow(h));
    EXPECT_EQ(CountVisuWindows(1, -1), 0);
    EXPECT_EQ(Settings.Visu[0].OsciFlags & 0x1, 0x1);
    EXPECT_EQ(Settings.Visu[0].OsciType, 3);
}

// An effect dialog's phase correlator: beside the dialog, outside the stored set, tracing the
// signal played, and the dialog hears when it closes.
TEST_F(ProgramAnalyzerTest, ADialogsPhaseCorrelatorTracesThePlaybackAndReportsItsClose) {
    struct Dialog : ui::Window {
        int closed = 0;
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            if (m == 1152) ++closed;
            return ui::Window::WindowProc(m, w, l);
        }
    } dialog;
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(dialog.Create("Stereo Enhancer", WS_CAPTION | WS_VISIBLE, RECT{100, 100, 400, 300}, nullptr));
    EXPECT_EQ(svc::analyzers::OpenDialogAnalyzer(dialog.Handle(), 2, 0), nullptr) << "only the phase correlator";
    HWND correlator = svc::analyzers::OpenDialogAnalyzer(dialog.Handle(), 1, 0);
    ASSERT_NE(correlator, nullptr);
    RECT at{};
    ui::GetWindowRect(correlator, &at);
    EXPECT_GE(at.left, 400) << "beside the dialog";
    EXPECT_EQ(CountVisuWindows(1, 1), 0) << "not one of the stored set";
    Play(doc, 6);
    // The square waves: every traced frame is (+-0.5, -+0.125).
    auto* phase = dynamic_cast<VisuDisplay*>(ui::FromHandle(correlator));
    ASSERT_NE(phase, nullptr);
    int32_t frames = 0;
    const float* xy = phase->Samples(&frames);
    ASSERT_GT(frames, 0);
    for (int32_t i = 0; i < frames; ++i) {
        EXPECT_FLOAT_EQ(std::fabs(xy[2 * i]), 0.5f) << i;
        EXPECT_FLOAT_EQ(xy[2 * i + 1], -xy[2 * i] / 4) << i;
    }
    // The dots of (0.5, -0.125): x from R - L, y from L + R, halfway to the edges; the plus key
    // doubles the scale, four steps at most, and minus halves it again.
    const RECT p = phase->Plot();
    const int cx = p.left + (p.right - p.left) / 2, cy = p.top + (p.bottom - p.top) / 2;
    auto dotAt = [&](float zoom) {
        return POINT{cx + int(-0.625f * 0.5f * zoom * float((p.right - p.left) / 2)),
                     cy - int(0.375f * 0.5f * zoom * float((p.bottom - p.top) / 2))};
    };
    const COLORREF wave = COLORREF(phase->Settings().OsciWaveColor);
    EXPECT_EQ(apptest::WindowPixel(correlator, dotAt(1).x, dotAt(1).y), wave);
    ui::test::SendKey(correlator, VK_OEM_PLUS, true);
    Continue(2);
    EXPECT_EQ(phase->PhaseZoom(), 1);
    EXPECT_EQ(apptest::WindowPixel(correlator, dotAt(2).x, dotAt(2).y), wave);
    EXPECT_NE(apptest::WindowPixel(correlator, dotAt(1).x, dotAt(1).y), wave);
    for (int i = 0; i < 5; ++i) ui::test::SendKey(correlator, VK_ADD, true);
    EXPECT_EQ(phase->PhaseZoom(), 4);
    ui::test::SendKey(correlator, VK_SUBTRACT, true);
    EXPECT_EQ(phase->PhaseZoom(), 3);
    apptest::DrainPlayback(kDeviceFrames, true);
    ui::SendMessage(correlator, WM_CLOSE, 0, 0);
    EXPECT_EQ(dialog.closed, 1);
    EXPECT_FALSE(ui::IsWindow(correlator));
}

// The host frame shows a display in place of its frame: the same picture, and closing the host
// closes the display.
TEST_F(ProgramAnalyzerTest, AHostFrameDrawsItsDisplayAndClosesIt) {
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    Command(kVisualization);
    VisuDisplay* meter = TopVisuWindow();
    ASSERT_NE(meter, nullptr);
    Play(doc, 8);
    apptest::DrainPlayback(kDeviceFrames, true);
    const RECT c = meter->GetClientRect();
    RECT outer{0, 0, c.right, c.bottom};
    VisuHostFrame host(meter);
    ASSERT_TRUE(host.Create("host", WS_VISIBLE, outer, nullptr));
    ui::MoveWindow(host.Handle(), 0, 0, c.right + (c.right - host.GetClientRect().right),
                   c.bottom + (c.bottom - host.GetClientRect().bottom), true);
    ASSERT_EQ(host.GetClientRect().right, c.right);
    host.UpdateWindow();
    const RECT p = meter->Plot();
    int same = 0, points = 0;
    for (int x = p.left; x < p.right; x += 7)
        for (int y = p.top; y < p.bottom; y += 5, ++points)
            same += apptest::WindowPixel(host.Handle(), x, y) == apptest::WindowPixel(meter->Handle(), x, y);
    EXPECT_EQ(same, points);
    ui::SendMessage(host.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(CountVisuWindows(1, 2), 0);
}

TEST_F(ProgramAnalyzerTest, ASpectroscopeShowsTheToneInItsBand) {
    // A 1 kHz tone at half of full scale on both channels.
    apptest::WriteAll(wav_, apptest::StereoWaveImage(
                                44100 * 4, [](int i) { return int16_t(16384 * std::sin(2 * 3.14159265358979 * 1000 * i / 44100)); },
                                [](int i) { return int16_t(16384 * std::sin(2 * 3.14159265358979 * 1000 * i / 44100)); }));
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    Command(kVisualization);
    Command(kTypeSpectroscope);
    VisuDisplay* s = TopVisuWindow();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Type(), 3);
    Play(doc, 12);
    int32_t count = 0;
    const VisuLevel* bands = s->Bars(&count);
    ASSERT_EQ(count, 50);
    int32_t best = 0;
    for (int32_t i = 1; i < count; ++i)
        if (bands[i].v[kLevFalling] > bands[best].v[kLevFalling]) best = i;
    // The log bands from 40 Hz to half the rate: the tone's band, a von Hann peak of about A / 4.
    const float* edges = s->BandEdges();
    EXPECT_LT(edges[best], 1000.0f);
    EXPECT_GT(edges[best + 1], 1000.0f - 44100.0f / 2048);
    EXPECT_NEAR(bands[best].v[kLevFalling], 0.125f, 0.03f);
    EXPECT_LT(bands[best - 3].v[kLevFalling], bands[best].v[kLevFalling] / 100);
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/analyzer_spectroscope.png").c_str(),
                                   s->Handle()));

    // The slider below the plot zooms the frequencies: its right thumb dragged to a tenth.
    controls::WR_Slider* zoom = s->ZoomSlider(true);
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(s->ZoomSlider(false), nullptr);
    EXPECT_EQ(zoom->GetClientRect().bottom, 10);
    const int track = zoom->GetClientRect().right - 14;
    auto drag = [&](int from, int to) {
        ui::test::SendMouse(zoom->Handle(), ui::test::kLeftDown, from, 5, 0);
        ui::test::SendMouse(zoom->Handle(), ui::test::kMouseMove, to, 5, MK_LBUTTON);
        ui::test::SendMouse(zoom->Handle(), ui::test::kLeftUp, to, 5, 0);
    };
    drag(track + 10, 10 + track / 10);
    EXPECT_NEAR(s->Settings().OsciRangeXEnd, 0.1f, 0.01f);
    edges = s->BandEdges();
    EXPECT_NEAR(edges[count - 1] * std::pow(2205.0f / 40.0f, 1.0f / 50), 2205.0f, 60.0f) << "the bands end at a tenth";
    Continue(12);
    bands = s->Bars(&count);
    best = 0;
    for (int32_t i = 1; i < count; ++i)
        if (bands[i].v[kLevFalling] > bands[best].v[kLevFalling]) best = i;
    EXPECT_LT(edges[best], 1000.0f);
    EXPECT_GT(edges[best + 1], 1000.0f - 44100.0f / 2048);
    EXPECT_GT(best, 35) << "the tone lies high in the narrower axis";
    // A span under 50 Hz is refused: the left thumb pushed onto the right one.
    const float end = s->Settings().OsciRangeXEnd;
    drag(3, track / 2);
    EXPECT_EQ(s->Settings().OsciRangeXStart, 0.0f);
    EXPECT_EQ(s->Settings().OsciRangeXEnd, end);
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/analyzer_spectroscope_zoomed.png").c_str(),
                                   s->Handle()));
    apptest::DrainPlayback(kDeviceFrames, true);
}

TEST_F(ProgramAnalyzerTest, FftParametersTestThenCancelRestoreAndOkKeeps) {
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    Command(kVisualization);
    Command(kTypeSpectroscope);
    VisuDisplay* s = TopVisuWindow();
    ASSERT_NE(s, nullptr);
    Play(doc, 2);
    int32_t tested = 0;
    // 4096 tried with Test, then Cancel: the window is back at 2048.
    EXPECT_TRUE(apptest::RunWithDialog(kFftParameters, [&](HWND dlg) {
        EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, kFftTestButton))) << "playback runs";
        ui::test::SelectItem(ui::GetDlgItem(dlg, kFftSizeCombo), 4);
        ui::test::ClickControl(ui::GetDlgItem(dlg, kFftTestButton));
        tested = s->Settings().OsciFftSize;
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDCANCEL));
    }));
    EXPECT_EQ(tested, 4096);
    EXPECT_EQ(s->Settings().OsciFftSize, 2048);
    // 16384, a 25 % overlap from the spin and the Hamming window with OK: kept, and analysed so.
    EXPECT_TRUE(apptest::RunWithDialog(kFftParameters, [&](HWND dlg) {
        ui::test::SelectItem(ui::GetDlgItem(dlg, kFftSizeCombo), 6);
        ui::test::SelectItem(ui::GetDlgItem(dlg, kFftWindowCombo), 4);
        ui::test::TypeText(ui::GetDlgItem(dlg, kFftOverlapEdit), "24");
        ui::test::ScrollControl(ui::GetDlgItem(dlg, kFftOverlapSpin), SB_LINEUP);
        ui::test::ClickControl(ui::GetDlgItem(dlg, IDOK));
    }));
    EXPECT_EQ(s->Settings().OsciFftSize, 16384);
    EXPECT_EQ(s->Settings().OsciFftOverlap, 25);
    EXPECT_EQ(s->Settings().OsciFftSmoothingId, 3);
    auto* fft = dynamic_cast<VisuAnalFft*>(s->Engine());
    ASSERT_NE(fft, nullptr);
    EXPECT_EQ(fft->Size(), 16384);
    apptest::DrainPlayback(kDeviceFrames, true);
}

TEST_F(ProgramAnalyzerTest, AStoredPaletteColoursTheBars) {
    ini("Factors_P1", "OsciType", "2");
    ini("Factors_P1", "OsciFlags", std::to_string(0x240B).c_str());
    ini("Colors_P1", "OsciPalette", "Blues");
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    std::filesystem::create_directories(folder);
    std::string pal;
    for (int i = 0; i < 256; ++i) pal += std::to_string(i) + " 0 " + std::to_string(255 - i) + "\n";
    apptest::WriteAll(std::string(folder) + "/Blues.pal", pal);
    // The slot was open when the program ended: the meter opens at the start.
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    VisuDisplay* meter = TopVisuWindow();
    ASSERT_NE(meter, nullptr);
    EXPECT_STREQ(meter->Settings().OsciPalette, "Blues");
    Play(doc, 8);
    int32_t count = 0;
    const VisuLevel* bars = meter->Bars(&count);
    ASSERT_EQ(count, 2);
    const RECT p = meter->Plot();
    const bool horizontal = meter->Horizontal();
    const int len = meter->LevelToOffset(20.0f * std::log10(bars[0].v[kLevFalling]));
    const int entry = (len - 1) * 256 / meter->AxisLength();
    // Palette line k is entry k (stretch factor 1 for -60..0 dB).
    const POINT at = horizontal ? POINT{p.left + len - 1, p.top + 1} : POINT{p.left + 1, p.bottom - len};
    EXPECT_EQ(apptest::WindowPixel(meter->Handle(), at.x, at.y), RGB(entry, 0, 255 - entry));
    apptest::DrainPlayback(kDeviceFrames, true);
}

TEST_F(ProgramAnalyzerTest, ColourWaveformsAreDrawnAndKeptInTheProjectFile) {
    // Colour waveforms in the first draw mode: a tone for two seconds, then a buzz.
    ini("Special", "ObjectDef1", std::to_string(0x05063653 | 0x10000000).c_str());
    apptest::WriteAll(wav_, apptest::StereoWaveImage(
                                44100 * 4, [](int i) { return int16_t(i < 88200 ? 9000 * std::sin(0.06 * i) : (i % 7) * 2500 - 7500); },
                                [](int) { return int16_t(0); }));
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    SampleInfo* si = FirstTrack(pi);
    for (int i = 0; i < 200 && !colourwave::Has(si); ++i) WaitPlaybackThreadIdle(10), ui::PumpPendingMessages();
    int32_t perBlock = 0;
    const std::vector<uint32_t> colours = colourwave::Colours(si, &perBlock);
    ASSERT_EQ(perBlock, 2205);
    ASSERT_EQ(colours.size(), size_t(44100 * 4 / 2205 + 1));
    EXPECT_EQ(colours[5], colours[20]);
    EXPECT_NE(colours[5], colours[60]);
    // The track view paints the tone's colour.
    CKor4View* view = apptest::ViewOf(doc);
    ASSERT_NE(view, nullptr);
    view->Invalidate(true);
    const RECT rc = view->GetClientRect();
    bool tone = false;
    for (int x = rc.left; x < rc.right && !tone; x += 2)
        for (int y = rc.top; y < rc.bottom && !tone; y += 2)
            tone = apptest::WindowPixel(view->Handle(), x, y) == COLORREF(colours[5]);
    EXPECT_TRUE(tone) << "no column in the tone's colour";
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/colour_waveform.png").c_str(), view->Handle()));

    // Saved: one "cson" chunk with index 0, 50 ms and the colours.
    const std::string path = dir_ + "coloured.kor";
    ASSERT_EQ(SaveProjektFile(pi, path.c_str(), 1, 0), 1);
    std::string file = apptest::ReadAll(path);
    const size_t at = file.find("cson");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(file.find("cson", at + 4), std::string::npos);
    uint32_t head[4];
    std::memcpy(head, file.data() + at + 4, sizeof head);
    EXPECT_EQ(head[0], 12 + 4 * colours.size());
    EXPECT_EQ(head[1], 0u);
    EXPECT_EQ(head[2], 50u);
    EXPECT_EQ(head[3], colours.size());
    // Read back, the stored colours come in as they are (one changed on disk shows so).
    const uint32_t marked = 0x00123456;
    std::memcpy(file.data() + at + 20 + 4 * 7, &marked, 4);
    apptest::WriteAll(path, file);
    pi->pi_EditCount = 0;
    doc->OnCloseDocument();
    ui::PumpPendingMessages();
    ProjektInfo* back = OpenFileByPath(path.c_str(), 1, 1, nullptr, nullptr, 0);
    ui::PumpPendingMessages();
    ASSERT_NE(back, nullptr);
    const std::vector<uint32_t> read = colourwave::Colours(FirstTrack(back));
    ASSERT_EQ(read.size(), colours.size());
    EXPECT_EQ(read[7], marked);
    EXPECT_EQ(read[60], colours[60]);

    // A new block length in the draw-mode dialog: the colours again, 100 ms each.
    ui::test::OnNextModalDialog([](HWND dlg) {
        dlgtest::Type(dlg, 597, "100");
        dlgtest::Click(dlg, IDOK);
    });
    Command(32948);
    EXPECT_EQ(ColourWaveformBlockMs, 100);
    int32_t longer = 0;
    const std::vector<uint32_t> again = colourwave::Colours(FirstTrack(back), &longer);
    EXPECT_EQ(longer, 4410);
    ASSERT_EQ(again.size(), size_t(44100 * 4 / 4410 + 1));
    EXPECT_EQ(again[3], again[8]) << "the tone";
    EXPECT_NE(again[7], marked) << "computed, not the stored colour";
    ColourWaveformBlockMs = kColourWaveformBlockMsDefault;
}

TEST_F(ProgramAnalyzerTest, AStoredSetReturnsAtTheNextStartAndKeepsItsShapes) {
    ini("Factors", "VisualisationEnabled", "1");
    ini("Factors_P1", "OsciType", "6");
    ini("Factors_P1", "OsciFlags", "11");
    ini("Factors_P3", "OsciType", "1");
    ini("Factors_P3", "OsciFlags", "1");
    ini("Window_P3", "Left", "-500");
    ini("Window_P3", "Right", "-100");
    ini("Window_P3", "Top", "100");
    ini("Window_P3", "Bottom", "300");
    ASSERT_NE(StartOnWave(), nullptr);
    EXPECT_EQ(CountVisuWindows(1, -1), 2);
    ASSERT_NE(VisuWindowByNumber(1, 1), nullptr);
    EXPECT_EQ(VisuWindowByNumber(1, 1)->Type(), 6);
    VisuDisplay* phase = VisuWindowByNumber(1, 3);
    ASSERT_NE(phase, nullptr);
    EXPECT_EQ(phase->Type(), 1);
    // Stored off the desktop: back at its left edge, its size kept.
    RECT desk{};
    ASSERT_TRUE(ui::GetDesktopRect(&desk));
    POINT origin{0, 0};
    ASSERT_TRUE(ui::ClientToScreen(phase->Handle(), &origin));
    EXPECT_EQ(origin.x, desk.left);
    // Its stored 400 x 200 became square; resized, it stays square, and a bit meter 3:1.
    EXPECT_EQ(phase->GetClientRect().right, 300);
    EXPECT_EQ(phase->GetClientRect().bottom, 300);
    struct Case {
        int32_t type, width, height, wantWidth, wantHeight;
    } cases[] = {{1, 300, 200, 250, 250}, {1, 120, 60, 100, 100}, {8, 100, 100, 150, 50}, {8, 600, 120, 540, 180}};
    for (const Case& c : cases) {
        if (phase->Type() != c.type) {
            ui::SendMessage(phase->Handle(), WM_ACTIVATE, 1, 0);
            Command(c.type == 8 ? 33971 : 33709);
        }
        ASSERT_EQ(phase->Type(), c.type);
        RECT outer{};
        ASSERT_TRUE(ui::GetWindowRect(phase->Handle(), &outer));
        const RECT client = phase->GetClientRect();
        ui::SetWindowPos(phase->Handle(), nullptr, 0, 0, c.width + (outer.right - outer.left - client.right),
                         c.height + (outer.bottom - outer.top - client.bottom), SWP_NOMOVE);
        ui::PumpPendingMessages();
        EXPECT_EQ(phase->GetClientRect().right, c.wantWidth) << c.type << " " << c.width << "x" << c.height;
        EXPECT_EQ(phase->GetClientRect().bottom, c.wantHeight) << c.type << " " << c.width << "x" << c.height;
    }
}


// The analyzer windows are the main frame's, like its level windows. At exit they go down with
// it, before the settings are written: the set still keeps where each one stood, marked open.
TEST_F(ProgramAnalyzerTest, AnalyzerWindowsAreTheMainFramesAndTheSetKeepsWhereTheyStoodAtExit) {
    ASSERT_NE(StartOnWave(), nullptr);
    const HWND frame = GetKorMainFrame()->Handle();
    Command(kVisualization);
    ASSERT_EQ(CountVisuWindows(1, -1), 1);
    VisuDisplay* first = TopVisuWindow();
    Command(kOpenAnother);
    ASSERT_EQ(CountVisuWindows(1, -1), 2);
    VisuDisplay* second = TopVisuWindow();
    ASSERT_NE(second, first);
    struct Stood {
        int32_t slot;
        POINT at;
        RECT client;
    };
    std::vector<Stood> stood;
    int x = 130;
    for (VisuDisplay* d : {first, second}) {
        EXPECT_EQ(ui::GetParent(d->Handle()), frame);
        ui::SetWindowPos(d->Handle(), nullptr, x, 170, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ui::PumpPendingMessages();
        POINT o{0, 0};
        ASSERT_TRUE(ui::ClientToScreen(d->Handle(), &o));
        stood.push_back({d->Slot(), o, d->GetClientRect()});
        x += 260;
    }
    app_->ExitInstance();
    auto stored = [&](const std::string& section, const char* key) {
        char value[64] = "";
        plat::IniGetString(ini_.c_str(), section.c_str(), key, "", value, sizeof value);
        return std::string(value);
    };
    for (const Stood& s : stood) {
        const std::string slot = std::to_string(s.slot);
        EXPECT_EQ(std::stoi(stored("Factors_P" + slot, "OsciFlags")) & 0x1, 0x1) << slot;
        EXPECT_EQ(stored("Window_P" + slot, "Left"), std::to_string(s.at.x)) << slot;
        EXPECT_EQ(stored("Window_P" + slot, "Top"), std::to_string(s.at.y)) << slot;
        EXPECT_EQ(stored("Window_P" + slot, "Right"), std::to_string(s.at.x + s.client.right)) << slot;
        EXPECT_EQ(stored("Window_P" + slot, "Bottom"), std::to_string(s.at.y + s.client.bottom)) << slot;
    }
    EXPECT_NE(stored("Factors", "VisualisationEnabled"), "0");
}

}  // namespace

namespace {

// The sound of a three-block figure (a tone, a buzz, a higher tone, each a whole number of
// periods in a 50 ms block) at blocks 10, 40 and 77, the last place it fits; silence between.
int16_t Figure(int i) {
    const int b = i / 2205;
    for (int k : {10, 40, 77}) {
        const int j = b - k;
        if (j == 0) return int16_t(12000 * std::sin(2 * M_PI * i / 441));
        if (j == 1) return int16_t((i % 7) * 2500 - 7500);
        if (j == 2) return int16_t(6000 * std::sin(2 * M_PI * i / 49));
    }
    return 0;
}

std::vector<int32_t> MatchPositions(ProjektInfo* pi) {
    std::vector<int32_t> at;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (std::string(FromNode<PlayListEntry>(n)->ple_Name) == "Match") at.push_back(FromNode<PlayListEntry>(n)->ple_SourceStart);
    return at;
}

TEST_F(ProgramAnalyzerTest, PatternSearchMarksEachRecurrenceAndOkMakesRangesUndoneInOneStep) {
    constexpr int32_t B = 2205;
    apptest::WriteAll(wav_, apptest::StereoWaveImage(44100 * 4, Figure, [](int) { return int16_t(0); }));
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    bool enabled = false;
    std::string text;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), kCmdPatternSearch, &enabled, nullptr, &text));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(text, "Audio Pattern Search...");
    // Without a clip or a marked range there is nothing to look for.
    {
        apptest::RecordingUser user;
        UserServices* previous = GetUserServices();
        InstallUserServices(&user);
        EXPECT_FALSE(apptest::RunWithDialog(kCmdPatternSearch, [](HWND dlg) { dlgtest::Click(dlg, IDCANCEL); }));
        InstallUserServices(previous);
        EXPECT_EQ(user.texts, std::vector<std::string>{"No range marked!"});
    }
    // The pattern: the first figure, marked; the command copies it to the clip itself.
    pi->pi_RangeInfo.ri_Left = 10 * B;
    pi->pi_RangeInfo.ri_Right = 13 * B;
    const std::vector<int32_t> all{10 * B, 40 * B, 77 * B};
    EXPECT_TRUE(apptest::RunWithDialog(kCmdPatternSearch, [&](HWND dlg) {
        EXPECT_EQ(dlgtest::Caption(dlg), "Find similar audio pattern...");
        EXPECT_EQ(dlgtest::Text(dlg, kPatternPercentText), "20 %");
        EXPECT_EQ(dlgtest::Text(dlg, kPatternResultText), "3 matches found");
        EXPECT_EQ(MatchPositions(pi), all);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_TRUE(MatchPositions(pi).empty()) << "Cancel leaves no match behind";
    EXPECT_EQ(pi->pi_WaveUndoCount, 0) << "nor an undo step";
    EXPECT_EQ(GetClipProject(kProjektWave), nullptr) << "the clip made for the search is closed again";

    // The sensitivity at 0 finds nothing; paged back up to 20 % the three again; OK.
    EXPECT_TRUE(apptest::RunWithDialog(kCmdPatternSearch, [&](HWND dlg) {
        HWND bar = ui::GetDlgItem(dlg, kPatternSensitivityBar);
        ui::test::ScrollControl(bar, SB_BOTTOM);
        EXPECT_EQ(dlgtest::Text(dlg, kPatternPercentText), "0 %");
        EXPECT_EQ(dlgtest::Text(dlg, kPatternResultText), "0 matches found");
        EXPECT_TRUE(MatchPositions(pi).empty());
        for (int i = 0; i < 64; ++i) ui::test::ScrollControl(bar, SB_PAGEUP);
        EXPECT_EQ(PatternSearchThreshold, 640);
        EXPECT_EQ(dlgtest::Text(dlg, kPatternResultText), "3 matches found");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(pi->pi_WaveUndoCount, 1) << "one undo step for the run, not one per move";
    EXPECT_EQ(MatchPositions(pi), all);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 10 * B) << "the marked range is back";
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 13 * B);
    for (int k = 0; k < 3; ++k) {
        PlayListEntry* r = FindRangeByName(pi, ("F" + std::to_string(20 + k)).c_str());
        ASSERT_NE(r, nullptr) << k;
        EXPECT_EQ(r->ple_SourceStart, all[size_t(k)]);
        EXPECT_EQ(r->ple_SourceEnd, std::min(all[size_t(k)] + 3 * B, int32_t(pi->pi_Length)));
        EXPECT_EQ(FindMarkerAt(pi, all[size_t(k)])->ple_Group, 20 + k);
    }
    CKor4View* view = apptest::ViewOf(doc);
    ASSERT_NE(view, nullptr);
    view->Invalidate(true);
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/pattern_search.png").c_str(), view->Handle()));

    // Undo takes the run back whole: no match and no range.
    Command(32968);
    EXPECT_TRUE(MatchPositions(pi).empty());
    EXPECT_EQ(FindRangeByName(pi, "F20"), nullptr);
}

// A view that plays its wave whole is searched through that wave: the wave gets the matches
// and ranges, and OK gives them to the view too.
TEST_F(ProgramAnalyzerTest, PatternSearchOnAWavesViewSearchesTheWaveItPlays) {
    constexpr int32_t B = 2205;
    apptest::WriteAll(wav_, apptest::StereoWaveImage(44100 * 4, Figure, [](int) { return int16_t(0); }));
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    ProjektInfo* view = nullptr;
    ASSERT_EQ(ToggleWaveProjektView(doc->m_Projekt, 1, &view, 0), 1);
    for (int i = 0; i < 4; ++i) ui::PumpPendingMessages();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->pi_State & kPsVipView);
    ProjektInfo* wave = GetWaveProjektOfVIP(view);
    ASSERT_NE(wave, nullptr);
    bool enabled = false;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), kCmdPatternSearch, &enabled, nullptr, nullptr));
    EXPECT_TRUE(enabled) << "enabled on the view";
    view->pi_RangeInfo.ri_Left = 10 * B;
    view->pi_RangeInfo.ri_Right = 13 * B;
    const std::vector<int32_t> all{10 * B, 40 * B, 77 * B};
    EXPECT_TRUE(apptest::RunWithDialog(kCmdPatternSearch, [&](HWND dlg) {
        EXPECT_EQ(dlgtest::Text(dlg, kPatternResultText), "3 matches found");
        EXPECT_EQ(MatchPositions(wave), all);
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(MatchPositions(view), all);
    for (int k = 0; k < 3; ++k) {
        PlayListEntry* r = FindRangeByName(view, ("F" + std::to_string(20 + k)).c_str());
        ASSERT_NE(r, nullptr) << k;
        EXPECT_EQ(r->ple_SourceStart, all[size_t(k)]);
    }
    EXPECT_EQ(GetClipProject(kProjektWave), nullptr) << "the clip made for the search is closed again";
}

// Window > "New Level Window": a level window's peak meter shows the levels and RMS the meter
// path measured; the visualisation commands act on it (activated last); the spectroscope shows
// the square wave's fundamental; the title bar's "Reset" clears, its close box closes, and the
// eleventh playback window is refused.
TEST_F(ProgramAnalyzerTest, LevelWindowsShowTheMeterPathsLevelsAndTakeTheCommands) {
    constexpr UINT kNewLevelWindow = 33268, kShowGrid = 33713;
    // A quarter of the levels for the first eight buffers: the RMS line climbs from there.
    apptest::WriteAll(wav_, apptest::StereoWaveImage(
                                44100 * 4,
                                [](int i) { return int16_t(((i / 50) % 2 ? 16384 : -16384) / (i < 8192 ? 4 : 1)); },
                                [](int i) { return int16_t(((i / 50) % 2 ? -4096 : 4096) / (i < 8192 ? 4 : 1)); }));
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    LoadVisuDefaults(&Settings.Visu[0], 2, 4);
    // With no window at all the type of slot 1 is checked, and only "Open new Visualization"
    // of the record commands is enabled.
    for (const auto& [id, checked, on] : std::vector<std::tuple<UINT, bool, bool>>{
             {33710, true, true}, {33711, false, true}, {33838, false, true}, {33713, false, false}}) {
        ui::CmdUI cmd;
        cmd.id = id;
        GetKorMainFrame()->UpdateCommand(&cmd);
        EXPECT_EQ(cmd.checked, checked) << id;
        EXPECT_EQ(cmd.enabled, on) << id;
    }
    Command(kOpenAnother);
    EXPECT_EQ(CountVisuWindows(1, -1) + CountVisuWindows(2, -1) + CountLevelWindows(1) + CountLevelWindows(2), 0)
        << "enabled, \"Open new Visualization\" opens nothing without a window";
    bool enabled = false;
    std::string text;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), kNewLevelWindow, &enabled, nullptr, &text));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(text, "New Level Window");
    Command(kNewLevelWindow);
    ASSERT_EQ(CountLevelWindows(1), 1);
    LevelWindow* w = LevelWindowAt(1, 0);
    EXPECT_EQ(w->Mode(), 2);
    EXPECT_EQ(w->Slot(), 1);
    EXPECT_EQ(&w->Settings(), &Settings.Visu[0]) << "playback slot 1 works on its record";
    EXPECT_EQ(CountVisuWindows(1, -1), 0) << "no analyzer window";
    // The commands reach the level window: the grid off.
    ASSERT_TRUE(w->Settings().OsciFlags & 0x2);
    Command(kShowGrid);
    EXPECT_FALSE(w->Settings().OsciFlags & 0x2);
    ASSERT_TRUE(w->Settings().OsciFlags & 0x2000) << "the meter shows RMS";

    // Twelve buffers, noting the tick that brought the last block and the RMS line's approach
    // over the last tick.
    Play(doc, 0);
    const LevelMeterData& d = LevelRecord(1);
    uint32_t lastBlock = 0, tickBefore = 0;
    float smoothedBefore[2] = {};
    for (int32_t b = 0; b < 12; ++b) {
        tickBefore = ClockNow();
        smoothedBefore[0] = d.ch[0].smoothedRms, smoothedBefore[1] = d.ch[1].smoothedRms;
        Continue(1);
        if (d.ch[0].falling == 16384.0f) lastBlock = ClockNow();
    }
    ASSERT_GT(lastBlock, 0u);
    const uint32_t now = ClockNow();
    const VisuSettings& s = w->Settings();
    // The square wave at half and an eighth of full scale: peaks and RMS alike.
    const double levels[2] = {16384.0, 4096.0};
    EXPECT_NEAR(d.ch[0].maxPeak, 16384.0f, 1.0f);
    EXPECT_NEAR(d.ch[1].maxPeak, 4096.0f, 1.0f);
    EXPECT_NEAR(d.ch[0].rms, 16384.0f, 1.0f);
    EXPECT_NEAR(d.ch[1].rms, 4096.0f, 1.0f);
    EXPECT_EQ(d.ch[0].clipCount, 0);
    ASSERT_TRUE(w->LayoutReady());
    const RECT p = w->Display();
    const bool horizontal = w->Horizontal();
    Repaint(w);
    auto pixel = [&](int x, int y) {
        ui::DC* dc = ui::GetDC(w->Handle());
        const COLORREF c = ui::GetPixel(dc, x, y);
        ui::ReleaseDC(w->Handle(), dc);
        return c;
    };
    auto offset = [&](double v) { return w->LevelToOffset(float(20.0 * std::log10(v / 32768.0))); };
    for (int32_t bar = 0; bar < 2; ++bar) {
        const double level = levels[bar];
        // The bar falls from the last block by the decay; the RMS line closes the rest of its way
        // to the RMS by exp(-tick / decay) per tick.
        const double falling = level * std::exp(-double(now - lastBlock) / s.OsciPeakDecay);
        EXPECT_NEAR(d.ch[bar].falling, falling, falling * 1e-4) << "bar " << bar;
        const double rest = (level - smoothedBefore[bar]) * std::exp(-double(now - tickBefore) / s.OsciPeakDecay);
        ASSERT_GT(rest, level / 20) << "still on its way";
        EXPECT_NEAR(level - d.ch[bar].smoothedRms, rest, level * 1e-4) << "bar " << bar;
        const int pos = w->DrawnPeak(bar), line = offset(level - rest), hold = offset(level);
        EXPECT_EQ(pos, offset(falling)) << "bar " << bar;
        ASSERT_GT(line, 4);
        ASSERT_LT(line + 2, pos);
        const int across = horizontal ? (p.bottom - p.top) * (2 * bar + 1) / 4 : (p.right - p.left) * (2 * bar + 1) / 4;
        auto at = [&](int o) {
            return horizontal ? pixel(p.left + o, p.top + across) : pixel(p.left + across, p.bottom - 1 - o);
        };
        const int axis = w->AxisLength();
        EXPECT_EQ(at(line - 1), w->LevelColour((line - 1) * 256 / axis)) << "bar " << bar;
        EXPECT_EQ(at(line), COLORREF(s.OsciRmsColor)) << "bar " << bar;
        EXPECT_EQ(at(line + 1), COLORREF(s.OsciRmsColor)) << "bar " << bar;
        EXPECT_EQ(at(pos - 1), w->LevelColour((pos - 1) * 256 / axis)) << "bar " << bar;
        EXPECT_EQ(at(pos), COLORREF(0x7F7F)) << "bar " << bar;
        EXPECT_EQ(at(hold), w->LevelColour(hold * 256 / axis)) << "the hold marker, bar " << bar;
        EXPECT_EQ(at(hold + 2), COLORREF(s.OsciBackColor)) << "bar " << bar;
    }
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/level_window_peak.png").c_str(), w->Handle()));

    // The spectroscope: the fundamental (441 Hz, bins 20 and 21 of 2048) stands above 882 Hz
    // (bin 41), where a square wave has nothing.
    Command(kTypeSpectroscope);
    ASSERT_EQ(w->Mode(), 3);
    EXPECT_EQ(w->Settings().OsciPeakMax, -6);
    Continue(16);
    const RECT q = w->Display();
    auto columnHeight = [&](int x) {
        int hgt = 0;
        while (q.bottom - 1 - hgt >= q.top &&
               apptest::WindowPixel(w->Handle(), q.left + x, q.bottom - 1 - hgt) == COLORREF(w->Settings().OsciWaveColor))
            ++hgt;
        return hgt;
    };
    EXPECT_GT(columnHeight(20), columnHeight(41) + 10);
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/level_window_spectroscope.png").c_str(),
                                   w->Handle()));

    // The oscilloscope traces the left channel from a rise: +16384 at twice the scale (peakMax
    // 0) a quarter of the height above the centre. The XY display's dots of (16384, -4096).
    const COLORREF waveColour = COLORREF(w->Settings().OsciWaveColor);
    Command(33708);
    ASSERT_EQ(w->Mode(), 0);
    w->Settings().OsciPeakMax = 0;
    Continue(2);
    RECT o = w->Display();
    const int oh = o.bottom - o.top;
    EXPECT_EQ(apptest::WindowPixel(w->Handle(), o.left + 10, o.top + oh / 2 - int(16384.0f / (65536.0f / float(oh / 2)) * 2)),
              waveColour);
    Command(33709);
    ASSERT_EQ(w->Mode(), 1);
    Continue(2);
    o = w->Display();
    const int ow = o.right - o.left, xh = o.bottom - o.top;
    const int dx = o.left + ow / 2 + int(-20480.0f / (65536.0f / float(ow / 2)));
    const int dy = o.top + xh / 2 - int(12288.0f / (65536.0f / float(xh / 2)));
    EXPECT_EQ(apptest::WindowPixel(w->Handle(), dx, dy), waveColour);
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/level_window_xy.png").c_str(), w->Handle()));
    // The spectrogram writes a column per tick (the frame's own timer may add some) with the
    // cursor right of the newest.
    Command(33719);
    ASSERT_EQ(w->Mode(), 4);
    Continue(3);
    o = w->Display();
    ASSERT_GE(w->Column(), 3);
    EXPECT_EQ(apptest::WindowPixel(w->Handle(), o.left + w->Column(), o.top + 1), COLORREF(0x7F7F));
    apptest::DrainPlayback(kDeviceFrames, true);

    // "Reset" in the title bar clears the record.
    Command(33710);
    ASSERT_EQ(w->Mode(), 2);
    ui::test::SendMouse(w->Handle(), ui::test::kLeftDown, 40, 5, 0);
    ui::test::SendMouse(w->Handle(), ui::test::kLeftUp, 40, 5, 0);
    EXPECT_EQ(d.ch[0].maxPeak, 0.0f);

    // "Open new Visualization" on the newest level window: the next slot, 15 pixels right of
    // and below it, its size.
    POINT before{0, 0};
    ui::ClientToScreen(w->Handle(), &before);
    const RECT size = w->GetClientRect();
    Command(kOpenAnother);
    ASSERT_EQ(CountLevelWindows(1), 2);
    EXPECT_EQ(CountVisuWindows(1, -1), 0) << "no analyzer window";
    LevelWindow* next = LevelWindowAt(1, 1);
    EXPECT_EQ(next->Slot(), 2);
    EXPECT_EQ(next->Mode(), 3) << "the first of peak meter, spectroscope, ... that no window shows";
    POINT at{0, 0};
    ui::ClientToScreen(next->Handle(), &at);
    EXPECT_EQ(at.x, before.x + 15);
    EXPECT_EQ(at.y, before.y + 15);
    EXPECT_EQ(next->GetClientRect().right, size.right);
    EXPECT_EQ(next->GetClientRect().bottom, size.bottom);

    // Ten playback windows at most; slot 1 stays while others are open.
    for (int32_t i = 2; i < kMaxPlayLevelWindows; ++i) Command(kNewLevelWindow);
    ASSERT_EQ(CountLevelWindows(1), kMaxPlayLevelWindows);
    {
        apptest::RecordingUser user;
        UserServices* previous = GetUserServices();
        InstallUserServices(&user);
        Command(kNewLevelWindow);
        InstallUserServices(previous);
        EXPECT_EQ(user.texts, std::vector<std::string>{"No more Visualization Windows can be opened."});
    }
    EXPECT_EQ(CountLevelWindows(1), kMaxPlayLevelWindows);
    const int width = w->GetClientRect().right;
    ui::test::SendMouse(w->Handle(), ui::test::kLeftDown, width - 5, 5, 0);
    ui::PumpPendingMessages();
    EXPECT_EQ(CountLevelWindows(1), kMaxPlayLevelWindows) << "slot 1 is not closed while others are open";
    LevelWindow* last = LevelWindowAt(1, kMaxPlayLevelWindows - 1);
    ui::test::SendMouse(last->Handle(), ui::test::kLeftDown, last->GetClientRect().right - 5, 5, 0);
    ui::PumpPendingMessages();
    EXPECT_EQ(CountLevelWindows(1), kMaxPlayLevelWindows - 1);
}

TEST(LevelWindowPlacement, FirstShowKeepsTheWindowOnTheDesktop) {
    const RECT desk{0, 0, 1920, 1080};
    const struct {
        RECT in, out;
    } cases[] = {
        {{100, 100, 400, 350}, {100, 100, 400, 350}},
        {{100, 900, 400, 1150}, {100, 830, 400, 1080}},      // below: up by the excess
        {{100, -50, 400, 200}, {100, 0, 400, 250}},          // above: at the top
        {{1800, 100, 2100, 350}, {1620, 100, 1920, 350}},    // beyond the right: left by the excess
        {{-500, 100, -200, 350}, {1620, 100, 1920, 350}},    // wholly left: ends at the right
        {{-100, 100, 200, 350}, {0, 100, 300, 350}},         // partly left: at the left
    };
    for (const auto& c : cases) {
        RECT r = c.in;
        PlaceLevelRect(&r, desk);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
}


// "Audio Device" lists the outputs after "Master"; the analyzers watch the one chosen: an
// output that plays nothing shows nothing, "Master" brings the levels back.
TEST_F(ProgramAnalyzerTest, AudioDeviceListsTheOutputsAndTheAnalyzersWatchTheOneChosen) {
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    Command(kVisualization);
    VisuDisplay* meter = TopVisuWindow();
    ASSERT_NE(meter, nullptr);
    auto rightClick = [&](UINT choose) {
        ui::test::ChooseNextPopupItem(choose);
        ui::test::SendMouse(meter->Handle(), ui::test::kRightDown, 30, 30, 0);
        ui::test::SendMouse(meter->Handle(), ui::test::kRightUp, 30, 30, 0);
        ui::PumpPendingMessages();
    };
    rightClick(kAnalyzerOutputFirst);
    EXPECT_EQ(svc::analyzers::GetAnalyzerSourceSelection(), 0);
    const std::vector<ui::MenuItem>* menu = ui::GetMenuItems(ui::LoadMenu("POPUP_OSZI"));
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> devices;
    for (const ui::MenuItem& m : *menu)
        if (m.text == "Audio Device")
            for (const ui::MenuItem& d : m.items) devices.push_back(d.text);
    ASSERT_EQ(devices.size(), 2u) << "Master and the one virtual device";
    EXPECT_EQ(devices[0], "Master");
    EXPECT_EQ(devices[1].substr(0, 5), " 1.  ");
    EXPECT_EQ(devices[1].substr(devices[1].size() - 16), "\t(Stereo Master)");

    // Output 1 is the one playing.
    Play(doc, 8);
    int32_t count = 0;
    EXPECT_FLOAT_EQ(meter->Bars(&count)[0].v[kLevFalling], 0.5f);
    // An output that plays nothing: the windows start anew and stay empty.
    svc::analyzers::SelectAnalyzerSource(3);
    Continue(8);
    EXPECT_EQ(meter->Bars(&count)[0].v[kLevFalling], 0.0f);
    EXPECT_EQ(meter->Bars(&count)[0].v[kLevHold], 0.0f);
    rightClick(33868);
    EXPECT_EQ(svc::analyzers::GetAnalyzerSourceSelection(), -1);
    Continue(8);
    EXPECT_FLOAT_EQ(meter->Bars(&count)[0].v[kLevFalling], 0.5f);
    apptest::DrainPlayback(kDeviceFrames, true);
}


// "Track Visualisation" on a VIP: the analyzers watch the current track's sound (the one track
// that sounds shows the master's levels, an empty one nothing), and a second time the master.
TEST_F(ProgramAnalyzerTest, TrackVisualisationWatchesTheCurrentTrack) {
    constexpr UINT kTrackVisualisation = 39713;
    constexpr int32_t kLength = 44100 * 10;
    apptest::WriteAll(wav_, apptest::StereoWaveImage(
                                kLength, [](int i) { return int16_t((i / 50) % 2 ? 16384 : -16384); },
                                [](int i) { return int16_t((i / 50) % 2 ? -4096 : 4096); }));
    CKor4Doc* wave = StartOnWave();
    ASSERT_NE(wave, nullptr);
    ProjektInfo* vip = NewVip(2, kLength);
    ASSERT_NE(vip, nullptr);
    AddObject(FirstTrack(vip), wave->m_Projekt, 0, kLength, 0);
    CKor4Doc* doc = DocOf(vip);
    ASSERT_NE(doc, nullptr);
    Command(kVisualization);
    VisuDisplay* meter = TopVisuWindow();
    ASSERT_NE(meter, nullptr);
    ASSERT_EQ(meter->Type(), 2);
    Play(doc, 10);
    int32_t count = 0;
    const float master[2] = {meter->Bars(&count)[0].v[kLevFalling], meter->Bars(&count)[1].v[kLevFalling]};
    ASSERT_GT(master[0], 0.1f);
    struct Step {
        int32_t track;
        int32_t watched;  // after the command
        bool silent;
    } steps[] = {{1, 1, true}, {0, 0, false}, {0, -1, false}};
    for (const Step& st : steps) {
        SetCurrentTrack(vip, st.track, 0, 0);
        ui::SendMessage(apptest::ViewOf(doc)->Handle(), WM_COMMAND, MAKEWPARAM(kTrackVisualisation, 0), 0);
        ui::PumpPendingMessages();
        EXPECT_EQ(svc::analyzers::GetAnalyzerSourceIndex(vip), st.watched) << st.track;
        // The VIP's buffers are several device buffers long: the new source is heard a few later.
        Continue(60);
        ASSERT_EQ(PlaybackRunning, 1);
        for (int32_t c = 0; c < 2; ++c) {
            if (st.silent) EXPECT_EQ(meter->Bars(&count)[c].v[kLevFalling], 0.0f) << st.track;
            else EXPECT_FLOAT_EQ(meter->Bars(&count)[c].v[kLevFalling], master[c]) << st.track;
        }
    }
    apptest::DrainPlayback(kDeviceFrames, true);
}


// Full scale of either sign: every block of the run counts as clipped, and the level window's
// maximum cell turns red.
TEST_F(ProgramAnalyzerTest, ALevelWindowCountsClipsOfEitherSignAndShowsThemRed) {
    apptest::WriteAll(wav_, apptest::StereoWaveImage(
                                44100 * 4, [](int i) { return int16_t((i / 50) % 2 ? 32767 : -32768); },
                                [](int) { return int16_t(1000); }));
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    LoadVisuDefaults(&Settings.Visu[0], 2, 4);
    Command(33268);
    ASSERT_EQ(CountLevelWindows(1), 1);
    LevelWindow* w = LevelWindowAt(1, 0);
    ASSERT_TRUE(w->Settings().OsciFlags & 0x400) << "the values panel";
    // The space bar in the level window plays, as in the track view.
    apptest::ViewOf(doc)->SetFocus();
    ui::test::SendKey(w->Handle(), VK_SPACE, true);
    ui::test::SendKey(w->Handle(), VK_SPACE, false);
    ASSERT_EQ(PlaybackRunning, 1);
    Continue(12);
    const LevelMeterData& d = LevelRecord(1);
    EXPECT_GE(d.ch[0].clipCount, 2);
    EXPECT_EQ(d.ch[1].clipCount, 0);
    ASSERT_TRUE(w->Horizontal());
    const RECT p = w->Display();
    const int y0 = p.top + 1, y1 = p.top + (p.bottom - p.top) / 2 + 1;
    EXPECT_EQ(apptest::WindowPixel(w->Handle(), p.right + 20, y0), COLORREF(0x0000FF)) << "the left channel clipped";
    EXPECT_NE(apptest::WindowPixel(w->Handle(), p.right + 20, y1), COLORREF(0x0000FF)) << "the right did not";
    apptest::DrainPlayback(kDeviceFrames, true);
}

// An analyzer window activated brings the dialog it belongs to up directly behind it, without
// activating the dialog; moved while active it tells the dialog 1153, moved while not, nothing.
TEST_F(ProgramAnalyzerTest, AnActivatedAnalyzerBringsItsDialogBehindItAndItsMovesReachIt) {
    constexpr int32_t kOwnerTemplate = 64990;
    ui::RegisterDialogTemplate(ui::NewDialogTemplate(kOwnerTemplate, "Owner", 200, 100));
    struct Owner : ui::Dialog {
        Owner() : ui::Dialog(kOwnerTemplate) {}
        int moved = 0;
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            if (m == 1153) ++moved;
            return ui::Dialog::WindowProc(m, w, l);
        }
    } owner;
    ASSERT_NE(StartOnWave(), nullptr);
    ASSERT_TRUE(owner.Create());
    owner.Show(SW_SHOW);
    ASSERT_EQ(OpenRecordAnalyzerSet(owner.Handle()), 1);
    VisuDisplay* first = TopVisuWindow();
    Command(kOpenAnother);
    VisuDisplay* second = VisuWindowByNumber(2, 2);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->OwnerDialog(), owner.Handle());
    ui::SetActiveWindow(second->Handle());
    ui::PumpPendingMessages();
    if (ui::GetActiveWindow() != second->Handle()) GTEST_SKIP() << "the display activates no window";
    EXPECT_EQ(ui::GetWindowBelow(second->Handle()), owner.Handle());
    ui::SetActiveWindow(first->Handle());
    ui::PumpPendingMessages();
    EXPECT_EQ(ui::GetActiveWindow(), first->Handle()) << "the dialog is not activated";
    EXPECT_EQ(ui::GetWindowBelow(first->Handle()), owner.Handle());
    EXPECT_EQ(TopVisuWindow(), first) << "the activation's stamp";
    RECT at{};
    ui::GetWindowRect(first->Handle(), &at);
    owner.moved = 0;
    first->Move(at.left + 20, at.top + 10, at.right - at.left, at.bottom - at.top, true);
    ui::PumpPendingMessages();
    EXPECT_EQ(owner.moved, 1);
    ui::GetWindowRect(second->Handle(), &at);
    second->Move(at.left + 20, at.top + 10, at.right - at.left, at.bottom - at.top, true);
    ui::PumpPendingMessages();
    EXPECT_EQ(owner.moved, 1) << "not from the inactive window";
    CloseAnalyzerWindowSet(2);
}

// The main frame owns the level windows: a window moved while active tells it 1153 (not while
// another is active), a window closed by its close box 1152 (the first playback window refuses
// while others are open and tells nothing), and a key typed in one goes to the frame's
// translation ("r" opens the record dialog).
// Keys typed in an analyzer window: the main frame's shortcuts first ("r" opens the record
// dialog), the space bar plays and stops the project.
TEST_F(ProgramAnalyzerTest, AnAnalyzerWindowPassesItsKeysToTheMainFrameAndPlaysOnSpace) {
    ASSERT_NE(StartOnWave(), nullptr);
    Command(kVisualization);
    VisuDisplay* meter = TopVisuWindow();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(ui::GetParent(meter->Handle()), GetKorMainFrame()->Handle());
    ui::SetActiveWindow(meter->Handle());
    ui::PumpPendingMessages();
    if (ui::GetActiveWindow() != meter->Handle()) GTEST_SKIP() << "the display activates no window";
    meter->SetFocus();
    bool recordDialog = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        char title[64] = "";
        ui::GetWindowText(dlg, title, sizeof title);
        recordDialog = std::string(title).find("Record Parameter") != std::string::npos;
        ui::PostMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    ui::test::SendKey(meter->Handle(), 'R', true, 0, "r");
    ui::test::SendKey(meter->Handle(), 'R', false, 0, "r");
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_TRUE(recordDialog);

    ui::SetActiveWindow(meter->Handle());
    meter->SetFocus();
    ASSERT_EQ(PlaybackRunning, 0);
    ui::test::SendKey(meter->Handle(), VK_SPACE, true);
    ui::test::SendKey(meter->Handle(), VK_SPACE, false);
    EXPECT_EQ(PlaybackRunning, 1);
    Continue(2);
    ui::test::SendKey(meter->Handle(), VK_SPACE, true);
    ui::test::SendKey(meter->Handle(), VK_SPACE, false);
    ui::PumpPendingMessages();
    EXPECT_EQ(PlaybackRunning, 0);
}

TEST_F(ProgramAnalyzerTest, ALevelWindowTellsTheMainFrameOfItsMovesAndCloseAndTakesItsKeys) {
    ASSERT_NE(StartOnWave(), nullptr);
    const HWND frame = GetKorMainFrame()->Handle();
    struct Heard {
        HWND frame;
        std::vector<std::pair<UINT, LPARAM>> messages;
    } heard{frame, {}};
    auto filter = [](MSG& m, void* context) {
        auto* h = static_cast<Heard*>(context);
        if ((m.message == 1152 || m.message == 1153) && m.hwnd == h->frame) h->messages.push_back({m.message, m.lParam});
        return false;
    };
    ui::AddMessageFilter(filter, &heard);
    struct FilterGone {
        ui::MessageFilter f;
        void* c;
        ~FilterGone() { ui::RemoveMessageFilter(f, c); }
    } filterGone{filter, &heard};
    auto activate = [](HWND w) {
        ui::SetActiveWindow(w);
        ui::PumpPendingMessages();
        return ui::GetActiveWindow() == w;
    };
    auto nudge = [](HWND w) {
        RECT r{};
        ui::GetWindowRect(w, &r);
        ui::SetWindowPos(w, nullptr, r.left + 20, r.top + 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ui::PumpPendingMessages();
    };
    auto closeBox = [](LevelWindow* w) {
        const HWND h = w->Handle();
        const int x = w->GetClientRect().right - 5;
        ui::test::SendMouse(h, ui::test::kLeftDown, x, 5, 0);
        if (ui::IsWindow(h)) ui::test::SendMouse(h, ui::test::kLeftUp, x, 5, 0);
        ui::PumpPendingMessages();
    };
    using Heard1 = std::vector<std::pair<UINT, LPARAM>>;
    LoadVisuDefaults(&Settings.Visu[0], 2, 4);
    Command(33268);
    ASSERT_EQ(CountLevelWindows(1), 1);
    LevelWindow* first = LevelWindowAt(1, 0);
    EXPECT_EQ(ui::GetParent(first->Handle()), frame);
    if (!activate(first->Handle())) GTEST_SKIP() << "the display activates no window";
    nudge(first->Handle());
    EXPECT_EQ(heard.messages, (Heard1{{1153, reinterpret_cast<LPARAM>(first->Handle())}}));
    ASSERT_TRUE(activate(frame));
    nudge(first->Handle());
    EXPECT_EQ(heard.messages.size(), 1u) << "not while another window is active";

    // "r" typed in the level window: the frame's record command.
    bool recordDialog = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        char title[64] = "";
        ui::GetWindowText(dlg, title, sizeof title);
        recordDialog = std::string(title).find("Record Parameter") != std::string::npos;
        ui::PostMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    ASSERT_TRUE(activate(first->Handle()));
    first->SetFocus();
    ui::test::SendKey(first->Handle(), 'R', true, 0, "r");
    ui::test::SendKey(first->Handle(), 'R', false, 0, "r");
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_TRUE(recordDialog);

    // Two windows: the first refuses its close box, the second closes and tells the frame.
    ASSERT_TRUE(activate(first->Handle()));
    Command(33838);
    ASSERT_EQ(CountLevelWindows(1), 2);
    LevelWindow* second = LevelWindowAt(1, 1);
    EXPECT_EQ(ui::GetParent(second->Handle()), frame) << "the family's parent";
    heard.messages.clear();
    closeBox(first);
    EXPECT_EQ(CountLevelWindows(1), 2);
    EXPECT_TRUE(heard.messages.empty());
    closeBox(second);
    EXPECT_EQ(CountLevelWindows(1), 1);
    EXPECT_EQ(heard.messages, (Heard1{{1152, 0}}));
    closeBox(first);
    EXPECT_EQ(CountLevelWindows(1), 0);
    EXPECT_EQ(heard.messages, (Heard1{{1152, 0}, {1152, 0}}));
}

// The level windows show the device buffer playing from where it has got to: the refill of
// the buffer before it marks the time, and the frames shown start that long after its start,
// at most the buffer less the frames shown (buffers of 4096 frames, 1024 shown).
TEST_F(ProgramAnalyzerTest, LevelWindowsShowThePlayingBufferFromWhereItHasGotTo) {
    constexpr int32_t kBuffer = 4096, kShown = 1024;
    ini("Factors", "TestBuffer", std::to_string(kBuffer).c_str());
    ini("Factors", "RamBuffer", std::to_string(kBuffer).c_str());
    // Each frame says where it lies.
    apptest::WriteAll(wav_, apptest::StereoWaveImage(44100 * 4, [](int i) { return int16_t(i % 32000); },
                                                     [](int) { return int16_t(100); }));
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    LoadVisuDefaults(&Settings.Visu[0], 0, 4);
    Command(33268);
    ASSERT_EQ(CountLevelWindows(1), 1);
    Play(doc, 0);
    auto tick = [] {
        ui::PumpPendingMessages();
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
    };
    // One buffer heard: the next plays from frame 4096 on, its refill-time the clock's now.
    s_framesStepped += kBuffer;
    plat::VirtualStep(kBuffer);
    ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
    tick();
    const uint32_t marked = ClockNow();
    struct Case {
        int64_t framesLater;
        int32_t firstShown;
    };
    // The clock alone moves on: 40 ms into the buffer, then past its last 1024 frames.
    for (const Case& c : {Case{0, kBuffer}, Case{1764, kBuffer + 1764}, Case{8820, kBuffer + kBuffer - kShown}}) {
        s_framesStepped += c.framesLater;
        tick();
        int32_t frames = 0;
        const int16_t* shown = LevelWindowSamples(1, &frames);
        ASSERT_EQ(frames, kShown);
        const int32_t expected =
            c.framesLater == 1764 ? kBuffer + int32_t(int64_t(ClockNow() - marked) * 44100 / 1000) : c.firstShown;
        EXPECT_EQ(shown[0], int16_t(expected)) << c.framesLater;
        EXPECT_EQ(shown[2 * (kShown - 1)], int16_t(expected + kShown - 1)) << c.framesLater;
        EXPECT_EQ(shown[1], 100);
    }
    apptest::DrainPlayback(kBuffer, true);
}

// Whether a cell of the window shows `text` as the panel draws it: cleared in `back`, the text
// in 0x0F0F0F from the cell's top-left, pixel for pixel against the same text drawn apart.
bool CellShows(HWND window, const RECT& cell, const char* text, COLORREF back) {
    const int w = cell.right - cell.left, h = cell.bottom - cell.top;
    if (w <= 0 || h <= 0) return false;
    ui::DC* dc = ui::GetDC(window);
    ui::DC* mem = ui::CreateCompatibleDC(dc);
    HBITMAP bitmap = ui::CreateCompatibleBitmap(dc, w, h);
    HBITMAP old = ui::SelectObject(mem, bitmap);
    const RECT all{0, 0, w, h};
    HBRUSH brush = ui::CreateSolidBrush(back);
    ui::FillRect(mem, &all, brush);
    ui::DeleteObject(brush);
    HFONT oldFont = ui::SelectObject(mem, LevelPanelFont());
    ui::SetBkMode(mem, TRANSPARENT);
    ui::SetTextColor(mem, 0x0F0F0F);
    ui::TextOut(mem, 0, 0, text, int(std::strlen(text)));
    int differ = 0, inked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const COLORREF want = ui::GetPixel(mem, x, y);
            differ += ui::GetPixel(dc, cell.left + x, cell.top + y) != want;
            inked += want != back;
        }
    ui::SelectObject(mem, oldFont);
    ui::SelectObject(mem, old);
    ui::DeleteObject(bitmap);
    ui::DeleteDC(mem);
    ui::ReleaseDC(window, dc);
    return differ == 0 && inked > 0;
}

// The values panel of a peak meter: "Akt" and "Max" head the window peak's and the maximum's
// columns, the window RMS values follow after "RMS: " above horizontal bars and under "RMS"
// left of vertical ones; left a square wave at half of full scale, right at an eighth.
TEST_F(ProgramAnalyzerTest, ALevelWindowsValuesPanelHeadsItsColumnsAndShowsTheWindowRms) {
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    LoadVisuDefaults(&Settings.Visu[0], 2, 4);
    Command(33268);
    ASSERT_EQ(CountLevelWindows(1), 1);
    LevelWindow* w = LevelWindowAt(1, 0);
    w->Settings().OsciFlags |= 0x400 | 0x2000;
    w->Apply();
    // Three 500 ms windows: the last completed one saw the RMS throughout.
    Play(doc, 70);
    const LevelMeterData& d = LevelRecord(1);
    EXPECT_NEAR(d.ch[0].windowRms, 16384.0f, 16.0f);
    EXPECT_NEAR(d.ch[1].windowRms, 4096.0f, 4.0f);
    EXPECT_NEAR(d.ch[0].windowPeak, 16384.0f, 1.0f);
    constexpr COLORREF kBack = 0xC0C0C0;
    struct Case {
        int width, height;
        bool horizontal;
    };
    for (const Case& c : {Case{300, 110, true}, Case{110, 320, false}}) {
        RECT outer{};
        ui::GetWindowRect(w->Handle(), &outer);
        w->Move(outer.left, outer.top, c.width, c.height, true);
        Repaint(w);
        ASSERT_EQ(w->Horizontal(), c.horizontal) << c.width;
        const LevelWindow::ValueCells v = w->ValuePanel();
        ASSERT_TRUE(v.shown);
        const RECT p = w->Display();
        EXPECT_TRUE(CellShows(w->Handle(), v.nowHeader, "Akt", kBack)) << c.width;
        EXPECT_TRUE(CellShows(w->Handle(), v.maxHeader, "Max", kBack)) << c.width;
        EXPECT_TRUE(CellShows(w->Handle(), v.now[0], "-6.0", kBack)) << c.width;
        EXPECT_TRUE(CellShows(w->Handle(), v.max[1], "-18.1", kBack)) << c.width;
        if (c.horizontal) {
            // The headers above the columns beside the bars, the RMS strip above the bars.
            EXPECT_EQ(v.nowHeader.right, p.left);
            EXPECT_EQ(v.maxHeader.left, p.right);
            EXPECT_EQ(v.nowHeader.bottom, p.top);
            EXPECT_EQ(v.rms[0].left, p.left);
            EXPECT_EQ(v.rms[0].bottom, p.top);
            EXPECT_TRUE(CellShows(w->Handle(), v.rms[0], "RMS: -6.0, -18.1", kBack));
        } else {
            // The headers left of the rows below and above the bars, the RMS column under its
            // heading left of them.
            EXPECT_EQ(v.nowHeader.top, p.bottom);
            EXPECT_EQ(v.maxHeader.bottom, p.top);
            EXPECT_EQ(v.rmsHeader.right, p.left);
            EXPECT_EQ(v.rmsHeader.top, p.top);
            EXPECT_TRUE(CellShows(w->Handle(), v.rmsHeader, "RMS", kBack));
            EXPECT_TRUE(CellShows(w->Handle(), v.rms[0], "-6.0", kBack));
            EXPECT_TRUE(CellShows(w->Handle(), v.rms[1], "-18.1", kBack));
        }
        EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/level_window_values_" +
                                        (c.horizontal ? "horizontal" : "vertical") + ".png")
                                           .c_str(),
                                       w->Handle()));
    }
    // Without RMS the strip is not drawn: the display's top row of cells holds the headers alone.
    w->Settings().OsciFlags &= ~0x2000;
    w->Apply();
    Repaint(w);
    EXPECT_EQ(w->ValuePanel().rms[0].right, 0);
    apptest::DrainPlayback(kDeviceFrames, true);
}

// On the stepped play clock the peak meter's bar falls and its hold marker holds and falls by
// the decay settings exactly: left loud for 0.3 s, then silent; right at an eighth throughout.
TEST_F(ProgramAnalyzerTest, ALevelWindowsBarFallsAndItsHoldMarkerHoldsByTheClock) {
    apptest::WriteAll(wav_, apptest::StereoWaveImage(
                                44100 * 4, [](int i) { return int16_t(i >= 13230 ? 0 : (i / 50) % 2 ? 16384 : -16384); },
                                [](int i) { return int16_t((i / 50) % 2 ? -4096 : 4096); }));
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    LoadVisuDefaults(&Settings.Visu[0], 2, 4);
    Command(33268);
    ASSERT_EQ(CountLevelWindows(1), 1);
    LevelWindow* w = LevelWindowAt(1, 0);
    // Bars alone: no grid lines or RMS pixels over them.
    w->Settings().OsciFlags &= ~(0x2 | 0x2000);
    w->Apply();
    const VisuSettings& s = w->Settings();
    ASSERT_EQ(s.OsciPeakHold, 500);
    const LevelMeterData& d = LevelRecord(1);
    Play(doc, 0);
    uint32_t first = 0, last = 0, lastRight = 0;
    for (int32_t b = 0; b < 200 && (!first || ClockNow() < first + 750); ++b) {
        Continue(1);
        if (!first && d.ch[0].maxPeak > 0) first = ClockNow();
        if (d.ch[0].falling == 16384.0f) last = ClockNow();
        if (d.ch[1].falling == 4096.0f) lastRight = ClockNow();
    }
    ASSERT_GT(first, 0u);
    ASSERT_GT(last, first + 250) << "the loud part lasts 0.3 s";
    EXPECT_EQ(d.ch[0].holdStart, first) << "held from the first block on";
    const uint32_t now = ClockNow();
    const double falling = 16384.0 * std::exp(-double(now - last) / s.OsciPeakDecay);
    const double held = 16384.0 * std::exp(-double(now - first - uint32_t(s.OsciPeakHold)) / s.OsciPeakHoldDownDecay);
    EXPECT_NEAR(d.ch[0].falling, falling, falling * 1e-4);
    EXPECT_NEAR(d.ch[0].held, held, held * 1e-4);
    const double right = 4096.0 * std::exp(-double(now - lastRight) / s.OsciPeakDecay);
    EXPECT_NEAR(d.ch[1].falling, right, right * 1e-4);

    Repaint(w);
    ASSERT_TRUE(w->Horizontal());
    const RECT p = w->Display();
    const int axis = w->AxisLength();
    auto offset = [&](double v) { return w->LevelToOffset(float(20.0 * std::log10(v / 32768.0))); };
    auto at = [&](int bar, int o) {
        return apptest::WindowPixel(w->Handle(), p.left + o, p.top + (p.bottom - p.top) * (2 * bar + 1) / 4);
    };
    const int end = offset(falling), hold = offset(held);
    ASSERT_GT(hold, end + 4);
    EXPECT_EQ(w->DrawnPeak(0), end);
    EXPECT_EQ(at(0, end - 1), w->LevelColour((end - 1) * 256 / axis));
    EXPECT_EQ(at(0, end), COLORREF(0x7F7F)) << "the peak's own pixel";
    EXPECT_EQ(at(0, end + 1), COLORREF(s.OsciBackColor));
    for (int o = hold - 1; o <= hold + 1; ++o) EXPECT_EQ(at(0, o), w->LevelColour(hold * 256 / axis)) << o;
    EXPECT_EQ(at(0, hold + 2), COLORREF(s.OsciBackColor));
    EXPECT_EQ(w->DrawnPeak(1), offset(right));
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/level_window_fall.png").c_str(), w->Handle()));
    apptest::DrainPlayback(kDeviceFrames, true);
}

// The client area of a window as its surface holds it now (no paint first).
std::vector<uint32_t> ClientImage(HWND window) {
    RECT c{};
    ui::GetClientRect(window, &c);
    const int w = c.right - c.left, h = c.bottom - c.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    ui::DC* dc = ui::GetDC(window);
    void* bits = nullptr;
    HBITMAP dib = ui::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits);
    ui::DC* mem = ui::CreateCompatibleDC(dc);
    HBITMAP old = ui::SelectObject(mem, dib);
    ui::BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    std::vector<uint32_t> image(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + size_t(w) * size_t(h));
    ui::SelectObject(mem, old);
    ui::DeleteObject(dib);
    ui::DeleteDC(mem);
    ui::ReleaseDC(window, dc);
    return image;
}

// A refresh draws only what changed since the last one; what it leaves must be what a whole
// repaint of the same results draws, pixel for pixel, for every type while levels, phase and
// direction move (the spectrogram's repaint draws its next column, so its last two are left out;
// its picture keeps the columns written before).
TEST_F(ProgramAnalyzerTest, EachRefreshLeavesTheWindowAsAWholeRepaintDrawsIt) {
    // Left a tone swelling and fading over 0.37 s, right another tone whose share of the left
    // moves over 0.61 s.
    auto left = [](int i) {
        const double swell = 0.5 + 0.45 * std::sin(i * 2 * M_PI / 16317.0);
        return swell * std::sin(i * 2 * M_PI * 440 / 44100.0);
    };
    apptest::WriteAll(wav_, apptest::StereoWaveImage(
                                44100 * 4, [&](int i) { return int16_t(20000 * left(i)); },
                                [&](int i) {
                                    const double share = std::sin(i * 2 * M_PI / 26901.0);
                                    return int16_t(20000 * (0.6 * share * left(i) + 0.3 * std::sin(i * 2 * M_PI * 1250 / 44100.0)));
                                }));
    CKor4Doc* doc = StartOnWave();
    ASSERT_NE(doc, nullptr);
    Command(kVisualization);
    VisuDisplay* d = TopVisuWindow();
    ASSERT_NE(d, nullptr);
    Play(doc, 4);
    const struct {
        UINT command;
        int32_t type;
    } cases[] = {{33708, 0}, {33709, 1}, {33710, 2}, {33711, 3}, {33735, 3} /* linear: one column per pixel */,
                 {33719, 4}, {33969, 6}, {33970, 7}, {33971, 8}};
    for (const auto& c : cases) {
        Command(c.command);
        d = TopVisuWindow();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->Type(), c.type);
        if (c.command == 33735) {
            ASSERT_EQ(d->Settings().OsciFlags & 0x10, 0);
        }
        ui::UpdateWindow(d->Handle());
        const RECT client = d->GetClientRect();
        const int w = client.right;
        int compared = 0;
        for (int step = 0; step < 6; ++step) {
            Continue(3);
            const std::vector<uint32_t> refreshed = ClientImage(d->Handle());
            d->Invalidate(true);
            ui::UpdateWindow(d->Handle());
            const std::vector<uint32_t> whole = ClientImage(d->Handle());
            ASSERT_EQ(refreshed.size(), whole.size());
            const RECT p = d->Plot();
            int differ = 0, first = -1;
            std::vector<int> columns;
            for (size_t i = 0; i < whole.size(); ++i) {
                if (refreshed[i] == whole[i]) continue;
                const int x = int(i % size_t(w));
                if (std::find(columns.begin(), columns.end(), x) == columns.end()) columns.push_back(x);
                ++differ;
                if (first < 0) first = int(i);
            }
            compared += int(whole.size());
            if (c.type == 4) {
                // The column the refresh drew and the one the repaint drew next to it.
                std::sort(columns.begin(), columns.end());
                ASSERT_LE(columns.size(), 2u) << "step " << step;
                if (columns.size() == 2) {
                    EXPECT_TRUE(columns[1] == columns[0] + 1 || (columns[0] == p.left && columns[1] == p.right - 1))
                        << columns[0] << " " << columns[1];
                }
                for (int x : columns) EXPECT_TRUE(x >= p.left && x < p.right) << x;
            } else {
                EXPECT_EQ(differ, 0) << "type " << c.type << " step " << step << " first at x " << first % w << " y " << first / w;
            }
        }
        EXPECT_GT(compared, 0);
        if (c.type == 4) {
            // The picture keeps the columns the refreshes and repaints wrote, left of the newest.
            const std::vector<uint32_t> img = ClientImage(d->Handle());
            const RECT p = d->Plot();
            auto columnAt = [&](int x) {
                std::vector<uint32_t> v;
                for (int y = p.top; y < p.bottom; ++y) v.push_back(img[size_t(y) * size_t(w) + size_t(x)]);
                return v;
            };
            const std::vector<uint32_t> unwritten = columnAt(p.right - 1);
            int written = 0;
            for (int x = p.left; x < p.right - 1; ++x) written += columnAt(x) != unwritten;
            EXPECT_GE(written, 12);
        }
    }
    apptest::DrainPlayback(kDeviceFrames, true);
}

}  // namespace
