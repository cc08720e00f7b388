// Effects > "Room &Simulator..." (the room simulation, 240, applied offline) in the running
// program on a stereo WAV range: the window lists the banks and the impulse responses of the
// data folder's "fx-preset/RoomSim/", the chosen response, hall, damping, mix and latency are
// heard through the effect while the window is open, OK writes the range as the room runs it
// directly with one undo step, Cancel puts every value and the impulse back, OK without an
// impulse stays open, presets carry the values, and the freehand envelope drawn into the
// impulse's graph with the mouse is shown and heard. Pictures are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DSP/room/RoomSimulation.h"
#include "DialogInput.h"
#include "ProgramRangeEffectFixture.h"
#include "engine/playback/PlayThread.h"
#include "platform/audio/VirtualAudio.h"
#include <cstring>
#include "core/ProjektLifecycle.h"
#include "engine/devices/EngineState.h"
#include "core/SampleInfo.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "project/WavTestEnv.h"
#include "controls/Requesters.h"
#include "platform/ui/TestInput.h"
#include "ui/edit/RoomSimDialog.h"

namespace {

constexpr UINT kCmdRoomSim = 33277;
constexpr int32_t kAmplitude = 12000;
using apptest::Peak;

// A short decaying response of pseudo-random values, the same on both channels.
int16_t ImpulseSample(int32_t i) {
    const uint32_t h = uint32_t(i) * 2654435761u ^ 0x9E3779B9u;
    const double noise = double(h % 2001u) / 1000.0 - 1.0;
    return int16_t(std::lround(20000.0 * std::exp(-double(i) / 300.0) * noise));
}

struct RoomValues {
    float late, high, wet, dry;
    int32_t latency;
    float early = 100;
    std::vector<int16_t> envelope = {};  // the freehand envelope, one value per sample
};

// The room with the response and values run directly over the source range as the processing
// runs it: what OK must write. 16-bit units.
std::vector<float> RoomDirect(const std::vector<float>& source, int64_t start, int64_t end, const std::string& impulse,
                              const RoomValues& v) {
    auto make = [&]() -> CAudioEffect* {
        auto* fx = new CConvolutionRT();
        std::snprintf(static_cast<char*>(fx->GetParameterBufferData(17, 260)), 260, "%s", impulse.c_str());
        fx->SetParameterValue(1006, v.late, false, false);
        fx->SetParameterValue(1009, v.high, false, false);
        fx->SetParameterValue(1011, v.wet, false, false);
        fx->SetParameterValue(1010, v.dry, false, false);
        fx->SetParameterValue(1005, v.early, false, false);
        if (!v.envelope.empty()) {
            EXPECT_TRUE(fx->StoreFreehandEnvelope(v.envelope, RoomUsedFrames(100, int32_t(v.envelope.size()))));
        }
        fx->SetLatencySamples(v.latency);
        fx->ReloadImpulse(true);
        fx->SetEnabled(true, false, false);
        return fx;
    };
    return apptest::PullEffectOverRange(make, source, start, end, 2, 44100);
}

class ProgramRoomSimTest : public apptest::ProgramRangeEffectFixture {
protected:
    ProgramRoomSimTest()
        : ProgramRangeEffectFixture("stereo.wav", [](int32_t i) { return apptest::ToneSample(kAmplitude, i); }) {
        channels_ = 2;
    }
    void SetUp() override {
        ProgramRangeEffectFixture::SetUp();
        folder_ = plat::DataFolder() + "fx-preset/RoomSim/";
        plat::CreateFolders((folder_ + "Halls").c_str());
        impulse_ = folder_ + "rev_Small.wav";
        apptest::WriteToneWav(impulse_, 2000, 2, ImpulseSample);
    }
    bool Run(const std::function<void(HWND)>& fn) { return RunMenuDialogFollowingTheProject(kCmdRoomSim, fn); }
    static void TypeValue(HWND dlg, int32_t id, const char* text) { TypeValueThenFocus(dlg, id, text, IDCANCEL); }
    static int IndexOf(const std::vector<std::string>& items, const std::string& text) {
        const auto at = std::find(items.begin(), items.end(), text);
        return at == items.end() ? -1 : int(at - items.begin());
    }
    std::string folder_, impulse_;
};

TEST_F(ProgramRoomSimTest, TheChosenResponseIsHeardAndWrittenAsTheRoomRunsIt) {
    const RoomValues v{60, 40, -10, -3, 256};
    std::string caption, latencyShown;
    std::vector<std::string> banks, files;
    std::vector<int16_t> preview;
    bool lowLatency = false, pageShown = false, advancedShown = false;
    ASSERT_TRUE(Run([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        banks = dlgtest::ComboItems(dlg, kRsBankId);
        files = dlgtest::ComboItems(dlg, kRsFileId);
        const int at = IndexOf(files, "rev_Small.wav");
        ASSERT_GE(at, 0);
        dlgtest::Choose(dlg, kRsFileId, at);
        TypeValue(dlg, kRsLateEditId, "60");
        TypeValue(dlg, kRsHighEditId, "40");
        TypeValue(dlg, kRsWetEditId, "-10");
        TypeValue(dlg, kRsDryEditId, "-3");
        pageShown = dlgtest::Visible(dlg, kRsFileId) && !dlgtest::Visible(dlg, kRsEnvTimeEditId);
        EXPECT_TRUE(ui::test::ClickTab(ui::GetDlgItem(dlg, kRsTabId), 1));
        ui::PumpPendingMessages();
        advancedShown = !dlgtest::Visible(dlg, kRsFileId) && dlgtest::Visible(dlg, kRsEnvTimeEditId);
        dlgtest::Png(dlg, "roomsimulator-advanced.png");
        dlgtest::Choose(dlg, kRsLatencyId, 2);  // "256"
        latencyShown = dlgtest::ComboItems(dlg, kRsLatencyId)[size_t(dlgtest::Selected(dlg, kRsLatencyId))];
        lowLatency = dlgtest::Checked(dlg, kRsQualityNormalId) || dlgtest::Checked(dlg, kRsQualityHighResampleId) ||
                     dlgtest::Checked(dlg, kRsQualityFullId);
        preview = CapturePreview(dlg, kRsPlayId, 12);
        dlgtest::Png(dlg, "roomsimulator.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(caption, "Room Simulator");
    ASSERT_GE(banks.size(), size_t(3));
    EXPECT_EQ(banks[0], "[Roomsimulator Preset Direcory]");
    EXPECT_EQ(banks[1], "[Loaded Projects]");
    EXPECT_EQ(banks[2], "Halls") << "a subfolder of the room folder is a bank";
    EXPECT_EQ(latencyShown, "256");
    EXPECT_TRUE(pageShown) << "the reverb page first";
    EXPECT_TRUE(advancedShown) << "the second tab shows the advanced page";
    EXPECT_TRUE(lowLatency) << "one quality radio shows the effect's quality";

    const std::vector<float> want = RoomDirect(original_, kRangeStart, kRangeEnd, impulse_, v);
    ASSERT_EQ(want.size(), size_t(2 * (kRangeEnd - kRangeStart)));
    const float loud = Peak(want, want.size() / 2, want.size());
    const float dryOnly = kAmplitude * std::pow(10.0f, -3.0f / 20.0f);
    ASSERT_GT(std::fabs(loud - dryOnly), 0.05f * dryOnly) << "the response is heard beside the dry signal";
    // Heard through the effect while the window was open: the room's level.
    ASSERT_GT(preview.size(), size_t(8 * kDeviceFrames));
    std::vector<float> heard(preview.begin(), preview.end());
    EXPECT_NEAR(Peak(heard, heard.size() / 2, heard.size()), loud, 0.03f * loud);

    const std::vector<float> after = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(after.size(), original_.size());
    for (size_t i = 0; i < after.size(); ++i) {
        const int64_t frame = int64_t(i / 2);
        const bool inside = frame >= kRangeStart && frame < kRangeEnd;
        ASSERT_NEAR(after[i], inside ? want[i - 2 * kRangeStart] : original_[i], inside ? 1.0f : 0.0f) << "value " << i;
    }
    EXPECT_TRUE(UndoEnabled());
    ASSERT_NO_FATAL_FAILURE(UndoWithCtrlZ());
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Ctrl+Z restores the range";
}

TEST_F(ProgramRoomSimTest, OkWithoutAResponseStaysOpenAndCancelPutsTheValuesBack) {
    bool messaged = false, openAfterOk = false;
    ASSERT_TRUE(Run([&](HWND dlg) {
        ui::test::OnNextModalDialog([&](HWND box) {
            messaged = true;
            ui::SendMessage(box, WM_COMMAND, IDOK, 0);
        });
        dlgtest::Click(dlg, IDOK);
        ui::test::OnNextModalDialog(nullptr);
        openAfterOk = ui::IsWindow(dlg);
        dlgtest::Choose(dlg, kRsFileId, IndexOf(dlgtest::ComboItems(dlg, kRsFileId), "rev_Small.wav"));
        TypeValue(dlg, kRsLateEditId, "20");
        TypeValue(dlg, kRsOutEditId, "-12");
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_TRUE(messaged) << "string 208 is shown";
    EXPECT_TRUE(openAfterOk) << "the window stays open without an impulse";
    EXPECT_EQ(wavtest::TrackValues(FirstTrack(pi_)), original_) << "Cancel processes nothing";
    std::string late, out;
    int file = 0;
    ASSERT_TRUE(Run([&](HWND dlg) {
        late = dlgtest::Text(dlg, kRsLateEditId);
        out = dlgtest::Text(dlg, kRsOutEditId);
        file = dlgtest::Selected(dlg, kRsFileId);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(late, "100");
    EXPECT_EQ(out, "0");
    EXPECT_EQ(file, -1) << "no impulse chosen again";
}

// The window's "In", "Out" and "Wet" meters while the range plays through the room: the tone's
// level, the level heard and, with the dry part off, the same level as the reverberated part;
// at rest all at -100 dB.
TEST_F(ProgramRoomSimTest, MetersShowTheLevelsHeard) {
    float in = 0, out = 0, wet = 0, restIn = 0, restOut = 0, restWet = 0;
    bool open = false, rest = false;
    std::vector<int16_t> played;
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Choose(dlg, kRsFileId, IndexOf(dlgtest::ComboItems(dlg, kRsFileId), "rev_Small.wav"));
        dlgtest::Choose(dlg, kRsLatencyId, 2);  // "256"
        TypeValue(dlg, kRsDryEditId, "-100");
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
        played = CapturePreviewPlaying(dlg, kRsPlayId, 8);
        open = RoomSimShownLevels(dlg, &in, &out, &wet);
        dlgtest::Png(dlg, "roomsimulator_meters.png");
        dlgtest::Click(dlg, kRsPlayId);
        apptest::DrainPlayback(kDeviceFrames, false);
        rest = RoomSimShownLevels(dlg, &restIn, &restOut, &restWet);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    ASSERT_TRUE(open && rest) << "the meters of the running window";
    ExpectMetersShowTheToneAndWhatWasHeard(played, float(kAmplitude), in, out, restIn, restOut);
    EXPECT_GT(wet, -60.0f);
    EXPECT_NEAR(wet, out, 0.05f) << "the dry part 100 dB down: what is heard is the reverberated part";
    EXPECT_EQ(restWet, -100.0f);
}

// A parameter preset written from the window is listed and read back into a room; a preset of
// an old version takes "db" and "orig", values out of range are clamped.
TEST_F(ProgramRoomSimTest, PresetsCarryTheValues) {
    std::vector<std::string> listed;
    ASSERT_TRUE(Run([&](HWND dlg) {
        TypeValue(dlg, kRsLateEditId, "33");
        TypeValue(dlg, kRsWetEditId, "-17");
        AnswerFileDialog(folder_, "Mine");
        dlgtest::Click(dlg, kRsParamSaveId);
        listed = dlgtest::ComboItems(dlg, kRsParamListId);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    ASSERT_GE(listed.size(), size_t(2));
    EXPECT_EQ(listed[0], "Unsaved Parameters  ");
    EXPECT_NE(IndexOf(listed, "Mine"), -1);
    ASSERT_TRUE(plat::FileExists((folder_ + "Mine.rsp").c_str()));
    EXPECT_EQ(plat::IniGetInt((folder_ + "Mine.rsp").c_str(), "Reverb", "diffusdamp", 0), 33);
    EXPECT_EQ(plat::IniGetInt((folder_ + "Mine.rsp").c_str(), "Reverb", "version", 0), 7000);
    EXPECT_EQ(plat::FileSize((folder_ + "Mine.rspx").c_str()), 4096) << "the equaliser curve beside it";
    EXPECT_FALSE(plat::FileExists((folder_ + "Mine.rspy").c_str())) << "no freehand envelope, no companion";

    const struct {
        const char* lines;
        float wet, dry, late;
    } rows[] = {
        {"version=7000\nwet=-17\ndry=-2\ndiffusdamp=33\n", -17, -2, 33},
        {"version=6030\ndb=-9\norig=50\n", -9, -6, 100},
        {"version=6030\norig=0\n", -3, -40, 100},
        {"version=6030\norig=100\ndiffusdamp=900\n", -3, 0, 100},
    };
    for (const auto& r : rows) {
        const std::string path = folder_ + "old.rsp";
        apptest::WriteAll(path, std::string("[Reverb]\n") + r.lines);
        CConvolutionRT fx;
        ASSERT_TRUE(LoadRoomPreset(&fx, path, false));
        EXPECT_EQ(fx.GetParameterValue(1011), r.wet) << r.lines;
        EXPECT_EQ(fx.GetParameterValue(1010), r.dry) << r.lines;
        EXPECT_EQ(fx.GetParameterValue(1006), r.late) << r.lines;
    }
    CConvolutionRT fx;
    EXPECT_FALSE(LoadRoomPreset(&fx, folder_ + "missing.rsp", false));
}


// The reverb page's graph with the response chosen, "Early Reflect." 50 and the dry signal
// off: the decay curve (cyan), the freehand envelope at unity (blue, on the 0 dB line) and
// the grid stand at their pixels. A line drawn with the mouse across the graph at y = top + 100
// (gain 68/135) gives those samples that value, is shown there and heard from the next buffers
// of the running preview; OK writes the range as the room run directly with that envelope.
TEST_F(ProgramRoomSimTest, TheFreehandEnvelopeDrawnInTheGraphIsShownHeardAndWritten) {
    RoomValues v{100, 100, -3, -100, 256};
    v.early = 50;
    constexpr int32_t kLength = 2000, kUsed = 1999;  // 100 x the float 0.01 x 2000, truncated
    const float drawnGain = float(68.0 / 135.0);
    const int16_t drawn = int16_t(std::clamp(std::log10(double(drawnGain)) * 0.2, -1.0, 1.0) * 32767.0);
    int32_t left = 20, top = 15, right = 0, bottom = 0, from = 0, to = 0;
    COLORREF decay = 0, unity = 0, grid = 0, row = 0, shown = 0, unityAfter = 0;
    int32_t decayY = 0, shownY = 0;
    bool resetBefore = true, resetAfter = false;
    std::vector<int16_t> before, after;
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Choose(dlg, kRsFileId, IndexOf(dlgtest::ComboItems(dlg, kRsFileId), "rev_Small.wav"));
        TypeValue(dlg, kRsEarlyEditId, "50");
        TypeValue(dlg, kRsDryEditId, "-40");
        dlgtest::Choose(dlg, kRsLatencyId, 2);  // "256"
        HWND graph = ui::GetDlgItem(dlg, kRsGraphId);
        ASSERT_NE(graph, nullptr);
        RECT rc{};
        ui::GetClientRect(graph, &rc);
        right = rc.right - 1, bottom = rc.bottom - 1;
        const int32_t width = right - left;
        ASSERT_GE(bottom - top, 168) << "room for the linear scale";
        auto sampleAt = [&](int32_t x) { return double(kUsed) * (x - left) / width; };
        const int32_t x = left + 3 * width / 4;
        const float g = DecayEnvelopeGain(int32_t(sampleAt(x)), kUsed, 44100, 50, 50, 100);
        decayY = int32_t(top + 168.0 - 135.0 * g);
        decay = apptest::WindowPixel(graph, x, decayY);
        unity = apptest::WindowPixel(graph, x + 3, top + 33);
        grid = apptest::WindowPixel(graph, left + width / 8, top + 10);
        row = apptest::WindowPixel(graph, left + 5, top + (bottom - top) / 5);
        resetBefore = dlgtest::Enabled(dlg, kRsResetEnvelopeId);

        before = CapturePreviewPlaying(dlg, kRsPlayId, 10);
        const int32_t y = top + 100;
        ui::test::SendMouse(graph, ui::test::kLeftDown, left + 10, y, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kMouseMove, left + 11, y, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kMouseMove, right - 1, y, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kLeftUp, right - 1, y, 0);
        ui::PumpPendingMessages();
        CapturePreviewRunning(dlg, 12);
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        after.resize(bytes.size() / 2);
        if (!after.empty()) std::memcpy(after.data(), bytes.data(), after.size() * 2);
        dlgtest::Click(dlg, kRsPlayId);
        apptest::DrainPlayback(kDeviceFrames, false);

        from = int32_t(sampleAt(left + 10) + 0.5), to = int32_t(sampleAt(right - 1) + 0.5);
        shownY = int32_t(top + 168.0 - 135.0 * FreehandGain(drawn));
        shown = apptest::WindowPixel(graph, x + 3, shownY);
        unityAfter = apptest::WindowPixel(graph, x + 3, top + 33);
        resetAfter = dlgtest::Enabled(dlg, kRsResetEnvelopeId);
        dlgtest::Png(dlg, "roomsimulator_freehand.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_EQ(decay, RGB(0, 255, 255)) << "the decay curve at y " << decayY;
    EXPECT_EQ(unity, RGB(0, 0, 255)) << "no envelope drawn yet: unity, on the 0 dB line";
    EXPECT_EQ(grid, RGB(0, 128, 0)) << "the second time division";
    EXPECT_EQ(row, RGB(0, 128, 0)) << "the first level line below the top";
    EXPECT_FALSE(resetBefore);
    EXPECT_TRUE(resetAfter) << "an envelope to reset";
    EXPECT_EQ(shown, RGB(0, 0, 255)) << "the drawn envelope at y " << shownY;
    EXPECT_EQ(unityAfter, RGB(0, 0, 0)) << "no longer on the 0 dB line";

    ASSERT_GT(from, 0);
    ASSERT_GT(to, kUsed - 20);
    v.envelope.assign(kLength, 0);
    for (int32_t i = from; i <= to; ++i) v.envelope[size_t(i)] = drawn;
    const std::vector<float> want = RoomDirect(original_, kRangeStart, kRangeEnd, impulse_, v);
    RoomValues plain = v;
    plain.envelope.clear();
    const std::vector<float> unshaped = RoomDirect(original_, kRangeStart, kRangeEnd, impulse_, plain);
    ASSERT_EQ(want.size(), size_t(2 * (kRangeEnd - kRangeStart)));
    const float loud = Peak(want, want.size() / 2, want.size()), loudBefore = Peak(unshaped, unshaped.size() / 2, unshaped.size());
    ASSERT_LT(loud, 0.6f * loudBefore) << "the envelope is heard";
    // Heard while the preview ran: the room's level before the drawing, then the envelope's.
    ASSERT_GT(before.size(), size_t(8 * kDeviceFrames));
    ASSERT_GT(after.size(), size_t(8 * kDeviceFrames));
    const std::vector<float> heardBefore(before.begin(), before.end()), heardAfter(after.begin(), after.end());
    EXPECT_NEAR(Peak(heardBefore, heardBefore.size() / 2, heardBefore.size()), loudBefore, 0.03f * loudBefore);
    EXPECT_NEAR(Peak(heardAfter, heardAfter.size() / 2, heardAfter.size()), loud, 0.03f * loud);

    const std::vector<float> written = wavtest::TrackValues(FirstTrack(pi_));
    ASSERT_EQ(written.size(), original_.size());
    for (size_t i = 2 * kRangeStart; i < 2 * size_t(kRangeEnd); ++i)
        ASSERT_NEAR(written[i], want[i - 2 * kRangeStart], 1.0f) << "value " << i;
}


// A 2 s response: "In" halves the view keeping its centre (scroll 50), "up" adds 10 / z, "Out"
// back to the whole keeps scroll 0; "Max" zooms while 10 samples per pixel stay and "All"
// (the same toggle) puts zoom and scroll back. A 10 ms pre-delay shows as empty time before
// the response: the unity envelope's line starts 441 samples into the view. "Play" plays the
// response itself looped, exactly its samples; pressed again it stops; the project the window
// opened for it is closed with the window.
TEST_F(ProgramRoomSimTest, ZoomScrollPreDelayAndTheResponsesOwnPlay) {
    constexpr int32_t kLong = 88200;
    apptest::WriteToneWav(folder_ + "rev_Long.wav", kLong, 2, [](int32_t i) { return int16_t(i % 2000 < 1000 ? 8000 : -8000); });
    std::vector<int32_t> scrolls;
    std::vector<bool> ins, outs;
    COLORREF beforeStart = 0, afterStart = 0;
    int32_t startX = 0;
    std::vector<int16_t> played;
    bool stopped = false, playEnabled = false;
    ProjektInfo* impulse = nullptr;
    ASSERT_TRUE(Run([&](HWND dlg) {
        HWND graph = ui::GetDlgItem(dlg, kRsGraphId);
        RECT rc{};
        ui::GetClientRect(graph, &rc);
        const int32_t left = 20, top = 15, width = rc.right - 1 - left;
        auto state = [&] {
            scrolls.push_back(int32_t(ui::SendDlgItemMessage(dlg, kRsScrollId, TBM_GETPOS, 0, 0)));
            ins.push_back(dlgtest::Enabled(dlg, kRsZoomInId));
            outs.push_back(dlgtest::Enabled(dlg, kRsZoomOutId));
        };
        dlgtest::Choose(dlg, kRsFileId, IndexOf(dlgtest::ComboItems(dlg, kRsFileId), "rev_Long.wav"));
        state();                                 // 0: zoom 0
        dlgtest::Click(dlg, kRsZoomInId), state();   // 1: zoom 1
        dlgtest::Click(dlg, kRsScrollUpId), state(); // 2: +10
        dlgtest::Click(dlg, kRsZoomOutId), state();  // 3: zoom 0
        dlgtest::Click(dlg, kRsZoomMaxId), state();  // 4: the deepest level
        dlgtest::Click(dlg, kRsZoomAllId), state();  // 5: back
        dlgtest::Click(dlg, kRsScrollDownId), state(); // 6: -10 at zoom 0
        // 10 ms of pre-delay (the fader moved as the user drags it).
        ui::SendDlgItemMessage(dlg, kRsPreDelayId, TBM_SETPOS, 1, 10);
        ui::SendMessage(dlg, WM_HSCROLL, 0, LPARAM(ui::GetDlgItem(dlg, kRsPreDelayId)));
        const int32_t used = 88199;
        startX = left + int32_t(std::ceil(441.0 * width / (used + 0.0)));
        beforeStart = apptest::WindowPixel(graph, startX - 2, top + 33);
        afterStart = apptest::WindowPixel(graph, startX + 2, top + 33);
        dlgtest::Png(dlg, "roomsimulator_zoom.png");

        playEnabled = dlgtest::Enabled(dlg, kRsImpulsePlayId);
        played = CapturePreviewPlaying(dlg, kRsImpulsePlayId, 100);
        impulse = PlayProject;
        dlgtest::Click(dlg, kRsImpulsePlayId);
        apptest::DrainPlayback(kDeviceFrames, false);
        stopped = !PlaybackRunning;
        dlgtest::Click(dlg, IDCANCEL);
    }));
    ASSERT_EQ(scrolls.size(), size_t(7));
    EXPECT_EQ(scrolls, (std::vector<int32_t>{0, 50, 60, 0, scrolls[4], 0, 0}));
    EXPECT_GT(scrolls[4], 40) << "Max keeps the centre";
    EXPECT_EQ(ins, (std::vector<bool>{true, true, true, true, false, true, true}));
    EXPECT_EQ(outs, (std::vector<bool>{false, true, true, false, true, false, false}));
    EXPECT_EQ(beforeStart, RGB(0, 0, 0)) << "the pre-delay's empty time at x " << startX - 2;
    EXPECT_EQ(afterStart, RGB(0, 0, 255)) << "the response from x " << startX;

    EXPECT_TRUE(playEnabled);
    ASSERT_NE(impulse, nullptr);
    EXPECT_TRUE(stopped);
    ASSERT_GT(played.size(), size_t(2 * (kLong + 4000)));
    size_t at = 0;
    while (at < played.size() && played[at] == 0) ++at;
    ASSERT_LT(at + 2 * size_t(kLong + 4000), played.size());
    for (size_t k = 0; k < 2 * size_t(kLong + 4000); ++k) {
        const int32_t frame = int32_t((k / 2) % kLong);
        ASSERT_EQ(played[at + k], frame % 2000 < 1000 ? 8000 : -8000) << "value " << k << ": the response, looped";
    }
    EXPECT_FALSE(IsProjektOpen(impulse)) << "closed with the window";
}


// A whole preset whose response is not where it says: found by its name in the room folder
// without a question; found nowhere, question 304: "Cancel" keeps the preset's values and the
// response there was, "Yes" loads another, which is written into the preset.
TEST_F(ProgramRoomSimTest, AWholePresetWhoseResponseIsGoneAsksForAnother) {
    apptest::WriteAll(folder_ + "Moved.rms", "[Reverb]\nversion=7000\nImpulseResponseFile=" + dir_ + "elsewhere/rev_Small.wav\n");
    apptest::WriteAll(folder_ + "Lost.rms", "[Reverb]\nversion=7000\nwet=-17\nImpulseResponseFile=/nowhere/lost.wav\n");
    std::string moved, question, keptFile, wet;
    int asked = 0;
    std::string chosenAfterYes;
    ASSERT_TRUE(Run([&](HWND dlg) {
        const std::vector<std::string> presets = dlgtest::ComboItems(dlg, kRsWholeListId);
        auto file = [&] {
            const int at = dlgtest::Selected(dlg, kRsFileId);
            return at < 0 ? std::string() : dlgtest::ComboItems(dlg, kRsFileId)[size_t(at)];
        };
        dlgtest::Choose(dlg, kRsWholeListId, IndexOf(presets, "Moved"));
        moved = file();
        auto answer = [&](int32_t button) {
            ui::test::OnNextModalDialog([&, button](HWND box) {
                ++asked;
                question = dlgtest::Text(box, controls::kReqTextId);
                if (button == IDOK) AnswerFileDialog(folder_, "rev_Small.wav");
                ui::test::ClickControl(ui::GetDlgItem(box, button));
            });
        };
        answer(IDCANCEL);
        dlgtest::Choose(dlg, kRsWholeListId, IndexOf(presets, "Lost"));
        keptFile = file();
        wet = dlgtest::Text(dlg, kRsWetEditId);
        answer(IDOK);
        dlgtest::Choose(dlg, kRsWholeListId, IndexOf(presets, "Moved"));
        dlgtest::Choose(dlg, kRsWholeListId, IndexOf(presets, "Lost"));
        ui::test::OnNextModalDialog(nullptr);
        chosenAfterYes = file();
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(moved, "rev_Small.wav") << "found in the room folder";
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(question, "The file wich contains the impulseresponse used by this preset doesn't exist. Do you want to load "
                        "another sample? ");
    EXPECT_EQ(keptFile, "rev_Small.wav") << "Cancel keeps the response there was";
    EXPECT_EQ(wet, "-17") << "and the preset's values";
    EXPECT_EQ(chosenAfterYes, "rev_Small.wav");
    char written[300] = {};
    plat::IniGetString((folder_ + "Lost.rms").c_str(), "Reverb", "ImpulseResponseFile", "", written, int(sizeof written));
    EXPECT_EQ(std::string(written), impulse_) << "the loaded response written into the preset";
}


// A response of 100 samples at half scale, shown on the dB scale: fewer samples than pixels,
// so each sample is a vertex; the waveform stands at -6 dB (33 + 12 pixels down), the unity
// freehand envelope on the 0 dB line.
TEST_F(ProgramRoomSimTest, AShortResponseOnTheDecibelScaleDrawsOneVertexPerSample) {
    apptest::WriteToneWav(folder_ + "rev_Tiny.wav", 100, 2, [](int32_t) { return int16_t(16384); });
    COLORREF wave = 0, unity = 0;
    int32_t x = 0;
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Choose(dlg, kRsFileId, IndexOf(dlgtest::ComboItems(dlg, kRsFileId), "rev_Tiny.wav"));
        dlgtest::Click(dlg, kRsLogId);
        HWND graph = ui::GetDlgItem(dlg, kRsGraphId);
        RECT rc{};
        ui::GetClientRect(graph, &rc);
        const int32_t left = 20, top = 15, width = rc.right - 1 - left;
        x = left + int32_t(50.0 * width / 99.0);  // 99 samples used
        wave = apptest::WindowPixel(graph, x, top + 45);
        unity = apptest::WindowPixel(graph, x, top + 33);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(wave, RGB(0, 255, 0)) << "sample 50 at x " << x;
    EXPECT_EQ(unity, RGB(0, 0, 255));
}


// Cancel puts the freehand envelope back with the rest: drawn, cancelled, opened again, there
// is none to reset and the graph shows unity.
TEST_F(ProgramRoomSimTest, CancelPutsTheFreehandEnvelopeBack) {
    bool drawnReset = false, reopenedReset = true;
    COLORREF reopened = 0;
    auto graphOf = [](HWND dlg, int32_t* right) {
        HWND graph = ui::GetDlgItem(dlg, kRsGraphId);
        RECT rc{};
        ui::GetClientRect(graph, &rc);
        *right = rc.right - 1;
        return graph;
    };
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Choose(dlg, kRsFileId, IndexOf(dlgtest::ComboItems(dlg, kRsFileId), "rev_Small.wav"));
        int32_t right = 0;
        HWND graph = graphOf(dlg, &right);
        ui::test::SendMouse(graph, ui::test::kLeftDown, 30, 115, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kMouseMove, 31, 115, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kMouseMove, right - 1, 115, MK_LBUTTON);
        ui::test::SendMouse(graph, ui::test::kLeftUp, right - 1, 115, 0);
        ui::PumpPendingMessages();
        drawnReset = dlgtest::Enabled(dlg, kRsResetEnvelopeId);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    ASSERT_TRUE(Run([&](HWND dlg) {
        dlgtest::Choose(dlg, kRsFileId, IndexOf(dlgtest::ComboItems(dlg, kRsFileId), "rev_Small.wav"));
        int32_t right = 0;
        HWND graph = graphOf(dlg, &right);
        reopenedReset = dlgtest::Enabled(dlg, kRsResetEnvelopeId);
        reopened = apptest::WindowPixel(graph, (20 + right) / 2 + 3, 15 + 33);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_TRUE(drawnReset) << "an envelope was drawn";
    EXPECT_FALSE(reopenedReset) << "none after Cancel";
    EXPECT_EQ(reopened, RGB(0, 0, 255)) << "unity again";
}

}  // namespace
