// The playback engine inside the running program: korstudio's own start-up with a WAV from
// the command line, played on the virtual device. Closing and stopping, Escape, the status
// bar, the time display, sound files, the settings the engine takes, and the crash offer.
// The device is stepped by the test (its buffers complete on this thread) unless a case
// needs the playback thread to run on its own; the housekeeping timer is run by its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AppTestEnv.h"
#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/ProjectChains.h"
#include "DSP/DspEngine.h"
#include "DSP/EffectAdapters.h"
#include "SteppedProgramFixture.h"
#include "app/frame/CrashOffer.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "app/Startup.h"
#include "app/frame/TimeDisplay.h"
#include "controls/units/TimeUnits.h"
#include "core/services/DspHostService.h"
#include "core/services/ViewService.h"
#include "core/CrashGuard.h"
#include "core/ErrorLog.h"
#include "core/GlobalInfo.h"
#include "core/OpenProjekts.h"
#include "core/PaneCoords.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/devices/AsioCallback.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayThread.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "platform/ui/Screen.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/MixerChunks.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayFollow.h"
#include "view/MarkedRange.h"
#include "view/ViewCalls.h"
#include "view/ViewInput.h"
#include "view/OpenFiles.h"
#include "view/TrackView.h"
#include "view/ViewInstall.h"

using apptest::AppFixture;

namespace {

// A fault on purpose: the undefined-behaviour checker must not stop it first.
__attribute__((no_sanitize("undefined"))) void FaultOnPurpose() { *static_cast<volatile int*>(nullptr) = 1; }

constexpr int32_t kFrames = 1024;  // frames per play buffer in these tests
constexpr int32_t kRate = 44100;

// A 16-bit stereo WAVE file: a sine left, its negative right.
std::string WaveFile(int32_t frames) {
    return apptest::StereoWaveImage(
        frames, [](int i) { return int16_t(12000 * std::sin(i * 0.03)); },
        [](int i) { return int16_t(-int16_t(12000 * std::sin(i * 0.03))); });
}

class ProgramEngineTest : public apptest::SelfStartedProgramFixture {
protected:
    void SetUp() override {
        SelfStartedProgramFixture::SetUp();
        ClearEngineMessages();
        ini("Tip", "StartUp", "1");  // no start dialog
        ini("Setup", "WaveBackend", "1");
        // Follow the play position, load statistics; small buffers.
        ini("Factors", "Flags", std::to_string(0x4000001).c_str());
        ini("Factors", "TestBuffer", std::to_string(kFrames).c_str());
        ini("Factors", "RamBuffer", std::to_string(kFrames).c_str());
        ini("Factors", "BufferNumber", "4");
        devices_.resize(1);
        devices_[0].vd_KeepOutput = 0;
        devices_[0].vd_Stepped = 1;
        wav_ = dir_ + "song.wav";
        apptest::WriteAll(wav_, WaveFile(kRate * 4));
    }
    // The program starts with the WAV from the command line.
    void Start() {
        plat::VirtualSetWaveDevices(devices_.data(), int32_t(devices_.size()));
        ui::test::OnNextModalDialog(nullptr);
        doc_ = OpenOnCommandLine(wav_);
        started_ = true;  // the exit runs while the program state exists
        ASSERT_NE(doc_, nullptr);
        pi_ = doc_->m_Projekt;
        ASSERT_NE(pi_, nullptr);
        view_ = dynamic_cast<CKor4View*>(doc_->m_Frame->GetActiveView());
        ASSERT_NE(view_, nullptr);
        ui::PumpPendingMessages();
    }
    // The space bar in the track view.
    void Space() {
        view_->SetFocus();
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_SPACE, true));
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_SPACE, false));
    }
    // Buffers played by the stepped device; the playback thread has refilled them on return.
    static void Step(int32_t buffers) {
        for (int32_t b = 0; b < buffers; ++b) {
            plat::VirtualStep(kFrames);
            ASSERT_TRUE(WaitPlaybackThreadIdle(10000)) << "the playback thread refills";
        }
    }
    // One run of the main frame's housekeeping timer.
    static void Timer() {
        CMainFrame* f = GetKorMainFrame();
        ASSERT_NE(f, nullptr);
        ui::SendMessage(f->Handle(), WM_TIMER, kHousekeepingTimer, 0);
    }
    static std::string PaneText(int32_t pane) { return GetKorMainFrame()->Pane(pane).text; }
    // No unit slot holds the project, whatever state it is in.
    static bool NoUnitHolds(uintptr_t project) {
        for (const PlayUnit& u : PlayUnits)
            if (reinterpret_cast<uintptr_t>(u.pu_Project) == project && u.pu_State != kPuClosed) return false;
        return true;
    }
    COLORREF Pixel(int x, int y) {
        ui::DC* dc = ui::GetDC(view_->Handle());
        const COLORREF c = ui::GetPixel(dc, x, y);
        ui::ReleaseDC(view_->Handle(), dc);
        return c;
    }

    std::vector<plat::VirtualDeviceConfig> devices_;
    std::string wav_;
    CKor4Doc* doc_ = nullptr;
    ProjektInfo* pi_ = nullptr;
    CKor4View* view_ = nullptr;
};

// Closing runs on the real-time clock, so the playback thread works on its own while the
// project goes. (Part of the AddressSanitizer group: a project freed under the playback
// thread is a fault there.)
TEST_F(ProgramEngineTest, ClosingThePlayingProjectStopsItFirstAndNoUnitKeepsIt) {
    devices_[0].vd_Stepped = 0;
    Start();
    const uintptr_t project = reinterpret_cast<uintptr_t>(pi_);
    Space();
    ASSERT_EQ(PlaybackRunning, 1);
    ASSERT_EQ(PlayProject, pi_);
    // The first close of the playing project's window only stops playback.
    HWND child = doc_->m_Frame->Handle();
    ui::SendMessage(child, WM_CLOSE, 0, 0);
    ui::PumpPendingMessages();
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_TRUE(ui::IsWindow(child)) << "the window stays";
    ASSERT_EQ(GetProjectTemplate()->GetDocuments().size(), 1u);
    // The second closes it; no unit holds the project it deleted.
    ui::SendMessage(child, WM_CLOSE, 0, 0);
    ui::PumpPendingMessages();
    EXPECT_TRUE(GetProjectTemplate()->GetDocuments().empty());
    EXPECT_FALSE(IsOpenWaveProjekt(reinterpret_cast<void*>(project)));
    EXPECT_TRUE(NoUnitHolds(project));
    EXPECT_EQ(PlayProject, nullptr);

    // Closing every project while one plays (as at the program's end): stopped first.
    app_->m_Args = {wav_};
    ASSERT_NE(OpenFileByPath(wav_.c_str(), 1, 1, nullptr, nullptr, 1), nullptr);
    doc_ = static_cast<CKor4Doc*>(GetProjectTemplate()->GetDocuments().front());
    pi_ = doc_->m_Projekt;
    view_ = dynamic_cast<CKor4View*>(doc_->m_Frame->GetActiveView());
    const uintptr_t second = reinterpret_cast<uintptr_t>(pi_);
    Space();
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(CloseAllProjekts(), 1);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_TRUE(NoUnitHolds(second));
    EXPECT_FALSE(AnyUnitOpen());
}

TEST_F(ProgramEngineTest, AMixerSetupLoadStopsPlaybackFirst) {
    Start();
    Space();
    Step(2);
    ASSERT_EQ(PlaybackRunning, 1);
    // Whatever the file holds (here: it is missing, which a box says), the records playback
    // reads are not touched while it runs.
    bool box = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        box = true;
        ui::test::ClickControl(ui::GetDlgItem(dlg, 1));
    });
    EXPECT_EQ(LoadMixerSetup(pi_, (dir_ + "none.mix").c_str(), -1), 0);
    EXPECT_TRUE(box);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(MySpaceState, 0) << "the next space press starts again";
}

TEST_F(ProgramEngineTest, StatusTextsOfThePlaybackThreadReachTheStatusBar) {
    Start();
    Space();
    ASSERT_EQ(PlaybackRunning, 1);
    // More than 300 ms of buffers for the load, from ring index 0.
    Step(17);
    Timer();
    EXPECT_EQ(PaneText(1).rfind("PlayBuf: ", 0), 0u) << PaneText(1);
    EXPECT_NE(PaneText(1).find("/4 Max: "), std::string::npos) << PaneText(1);
    EXPECT_EQ(PaneText(2).find("Bit Playback"), 3u) << "the output format of the preload: " << PaneText(2);
    EXPECT_EQ(PaneText(0).rfind("DSP: ", 0), 0u) << PaneText(0);
    EXPECT_NE(PaneText(0).find(" % "), std::string::npos) << PaneText(0);
    EXPECT_EQ(DroppedEngineMessages(), 0);
}

// While Insert scrubs, the cursor keys jog: held, they play at the scrub speed backwards (Left)
// or forwards (Right) and run no shortcut; released, playback pauses and the marked range
// comes to the position reached. Without a scrub the keys are ordinary keys again.
TEST_F(ProgramEngineTest, CursorKeysJogWhileScrubbing) {
    ini("Factors", "ScrubbingSpeed", "0.25");
    Start();
    view_->SetFocus();
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 1000;
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_INSERT, true));
    ASSERT_EQ(IsScrubbing(), 1);
    ASSERT_EQ(PlaybackRunning, 1);
    auto key = [&](UINT vk, bool down) { ASSERT_TRUE(ui::test::SendKey(view_->Handle(), vk, down)); };
    key(VK_LEFT, true);
    EXPECT_DOUBLE_EQ(GetPendingPlaybackSpeed(), -0.25);
    EXPECT_NE(ProjectPlayMode(pi_) & kPlayReverse, 0);
    EXPECT_EQ(ScrubKeys.sk_KeyHeld, 1);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 1000) << "no cursor command ran";
    key(VK_LEFT, false);
    key(VK_RIGHT, true);
    EXPECT_DOUBLE_EQ(GetPendingPlaybackSpeed(), 0.25);
    EXPECT_EQ(ProjectPlayMode(pi_) & kPlayReverse, 0);
    EXPECT_EQ(ScrubKeys.sk_Step, 1);
    EXPECT_EQ(ScrubKeys.sk_RestartDone, 0);
    Step(4);
    key(VK_RIGHT, false);
    EXPECT_DOUBLE_EQ(GetPendingPlaybackSpeed(), 0.0);
    EXPECT_EQ(ScrubKeys.sk_KeyHeld, 0);
    EXPECT_EQ(ScrubKeys.sk_RestartDone, 1);
    EXPECT_EQ(IsScrubbing(), 1) << "the scrub goes on";
    const int32_t reached = GetPlaybackPosition(pi_);
    EXPECT_GE(reached, 1);
    EXPECT_EQ(ScrubKeys.sk_Step, reached);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, reached);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, reached);
    // The unit reads on from the position reached.
    PlayUnit* unit = GetFirstOpenPlayUnit(pi_);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->pu_FillPos, reached);
    EXPECT_EQ(unit->pu_ReadPos, reached);
    EXPECT_EQ(unit->pu_PassCount, 0);

    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_INSERT, false));
    ASSERT_EQ(IsScrubbing(), 0);
    ScrubKeys = {};
    key(VK_RIGHT, true);
    key(VK_RIGHT, false);
    EXPECT_EQ(ScrubKeys.sk_KeyHeld, 0);
    EXPECT_EQ(ScrubKeys.sk_Step, 0) << "no jog without a scrub";
}

// A block that passed through for want of room posts its engine from the audio thread; the
// main frame's housekeeping makes the buffers, after which a shortage may post again.
TEST_F(ProgramEngineTest, APassedBlocksBuffersAreMadeByTheHousekeeping) {
    Start();
    CAECInterface dynamics;
    ASSERT_TRUE(dynamics.InitDynamics());
    dynamics.RequestDynamicsReinit();  // sizes and makes the lines
    CDSPAEngine* e = dynamics.Engine();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->ioBlock->lines[0].start, nullptr);
    dynamics.StopDynamics();
    ASSERT_EQ(e->ioBlock->lines[0].start, nullptr);
    std::thread audio([e] {
        svc::dsphost::PostBufferReallocation(e);
        svc::dsphost::PostBufferReallocation(e);  // the next short block: already posted
    });
    audio.join();
    EXPECT_EQ(e->ioBlock->lines[0].start, nullptr) << "nothing is made on the audio thread";
    EXPECT_EQ(e->reallocPosted, 1);
    Timer();
    EXPECT_NE(e->ioBlock->lines[0].start, nullptr);
    EXPECT_GE(e->ioBlock->lines[0].allocated, e->ioBlock->lines[0].capacity);
    EXPECT_EQ(e->reallocPosted, 0);
    EXPECT_EQ(DroppedEngineMessages(), 0);
}

// A released jog drops the play positions and meters queued for the fill that ran ahead of it,
// and the next press plays on from the position reached: nothing filled from further on is
// heard. Each frame of the file carries its own position, so the output shows where it read.
TEST_F(ProgramEngineTest, AReleasedJogDropsWhatWasQueuedAheadAndPlaysOnFromThere) {
    constexpr int32_t kOrigin = 30000;
    apptest::WriteAll(wav_, apptest::StereoWaveImage(
                                2 * kOrigin, [](int i) { return int16_t(i - kOrigin); },
                                [](int i) { return int16_t(kOrigin - 1 - i); }));
    ini("Factors", "ScrubbingSpeed", "1");
    ini("Factors", "ScrubbingMode", "1");  // jogging: no mouse law moves the speed
    devices_[0].vd_KeepOutput = 1;
    Start();
    view_->SetFocus();
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 1000;
    auto key = [&](UINT vk, bool down) { ASSERT_TRUE(ui::test::SendKey(view_->Handle(), vk, down)); };
    key(VK_INSERT, true);
    ASSERT_EQ(IsScrubbing(), 1);
    ASSERT_EQ(PlaybackRunning, 1);
    key(VK_RIGHT, true);
    Step(6);
    ASSERT_GT(Global->sb_PeakPositionCount, 0);
    key(VK_RIGHT, false);
    EXPECT_EQ(Global->sb_PeakPositionCount, 0) << "no queued position pulls the cursor on";
    EXPECT_EQ(MeterEntryCount(), 0);
    const int32_t reached = GetPlaybackPosition(pi_);
    ASSERT_GT(reached, 1000);
    ASSERT_LT(reached, GetFirstOpenPlayUnit(pi_)->pu_FillPos + 1) << "the fill had run ahead";
    // What the device already holds plays out while the jog rests.
    Step(4);
    plat::VirtualTakeOutput(0);

    key(VK_RIGHT, true);
    Step(8);
    key(VK_RIGHT, false);
    PlayUnit* unit = GetFirstOpenPlayUnit(pi_);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->pu_Bits, 8 * unit->pu_BytesPerSample);
    const size_t sample = size_t(unit->pu_BytesPerSample);  // the device's integer format
    const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
    std::vector<int32_t> heard;
    for (size_t i = 0; i + 2 * sample <= bytes.size(); i += 2 * sample)
        heard.push_back(int16_t(uint16_t(bytes[i + sample - 2] | (bytes[i + sample - 1] << 8))) + kOrigin);
    ASSERT_GE(heard.size(), size_t(8) * kFrames);
    // The rest holds the position reached; the press reads on from there, frame by frame.
    EXPECT_EQ(heard[0], reached);
    size_t first = 0;
    while (first + 1 < heard.size() && heard[first + 1] == heard[first]) ++first;
    ASSERT_LT(first + kFrames, heard.size()) << "the press played on";
    for (size_t i = first; i < heard.size(); ++i) ASSERT_EQ(heard[i], reached + int32_t(i - first)) << i;
}

// A press in the scrubbing mouse mode starts the scrub; the mouse drags the speed: the
// two-speed and absolute laws run on the playback thread for every returned buffer, jogging is
// the view's own law, and the proportional one is both (the view on moves, the thread per
// buffer). The view does not follow, so the pane stays as the test measured it.
TEST_F(ProgramEngineTest, AMouseScrubDragsThePlaybackSpeedByTheLaw) {
    ini("Factors", "Flags", std::to_string(0x4000000).c_str());
    ini("Factors", "ScrubbingSpeed", "0.25");
    ini("Special", "MouseMode", "128");
    Start();
    const PaneView pv = TrackOfIndex(pi_, 0)->si_Panes[0];
    ASSERT_GT(pv.pv_Width, 200);
    const int y = pv.pv_Top + pv.pv_Height / 2;
    const int x0 = pv.pv_Left + pv.pv_Width / 4;
    auto mouse = [&](ui::test::MouseAction a, int x) {
        ASSERT_TRUE(ui::test::SendMouse(view_->Handle(), a, x, y, a == ui::test::kLeftUp ? 0 : MK_LBUTTON));
    };
    auto unit = [&] { return GetFirstOpenPlayUnit(pi_); };
    auto playPixel = [&] { return SamplePosToPixelUnclamped(&pv, unit()->pu_PlayPos); };
    auto end = [&] {
        mouse(ui::test::kLeftUp, x0);
        EXPECT_EQ(IsScrubbing(), 0);
        if (PlaybackRunning) Space();
        ASSERT_EQ(PlaybackRunning, 0);
    };

    // Two speed: from the press at the scrub speed; far ahead at normal speed, just behind the
    // play cursor backwards at the scrub speed.
    PlaySettings.ScrubbingMode = 3;
    mouse(ui::test::kLeftDown, x0);
    ASSERT_EQ(IsScrubbing(), 1);
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, PixelToSamplePos(&pv, x0)) << "the cursor went under the mouse";
    EXPECT_DOUBLE_EQ(GetPendingPlaybackSpeed(), 0.25);
    Step(2);
    RECT desktop{};
    ASSERT_TRUE(ui::GetDesktopRect(&desktop));
    const int32_t z = std::max(1, (pv.pv_VisibleEnd - pv.pv_VisibleStart) / pv.pv_Width);
    const int32_t slow = (desktop.right - desktop.left) / 32 + 30000 / z;
    const int ahead = playPixel() + slow + 20;
    ASSERT_LT(ahead, pv.pv_Left + pv.pv_Width) << "the pane is wide enough for the slow threshold";
    mouse(ui::test::kMouseMove, ahead);
    Step(1);
    EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), 1.0);
    mouse(ui::test::kMouseMove, playPixel() - 5);
    Step(1);
    EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), -0.25);
    end();

    // A press inside the marked range scrubs from there and leaves the range as it was while
    // the scrub runs.
    SetMarkedRange(pi_, PixelToSamplePos(&pv, x0 - 20), PixelToSamplePos(&pv, x0 + 20));
    SetFullVerticalRange(pi_, &pi_->pi_RangeInfo);
    const MarkedRange kept = pi_->pi_RangeInfo;
    mouse(ui::test::kLeftDown, x0);
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, kept.ri_Left);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, kept.ri_Right);
    Step(2);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, kept.ri_Left);
    end();

    // Absolute: near the fill the speed eases toward the distance in buffers; far ahead the
    // fill jumps to the mouse at twice the speed.
    PlaySettings.ScrubbingMode = 2;
    mouse(ui::test::kLeftDown, x0);
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_DOUBLE_EQ(GetPendingPlaybackSpeed(), 0.0);
    Step(1);
    const int near = x0 + 4 * kFrames / z;
    mouse(ui::test::kMouseMove, near);
    const double h = double(PixelToSamplePos(&pv, near) - GetPlayUnitFillPosition(unit())) / kFrames;
    ASSERT_GT(h, 0.0);
    ASSERT_LT(h, 8.0);
    const double v0 = GetPlaybackSpeed();
    Step(1);
    EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), std::clamp(v0 + (h - v0) * (v0 < 0 ? std::min(4 * kFrames * 0.000025, 1.0) : kFrames * 0.000025), -2.0, 2.0));
    const int far = x0 + 200;
    const int32_t w = PixelToSamplePos(&pv, far);
    ASSERT_GT(w, GetPlayUnitFillPosition(unit()) + 8 * kFrames);
    mouse(ui::test::kMouseMove, far);
    Step(1);
    EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), 2.0);
    EXPECT_GE(GetPlayUnitFillPosition(unit()), w - kFrames);
    EXPECT_LE(GetPlayUnitFillPosition(unit()), w + 2 * kFrames);
    end();

    // Jogging: the pointer's offset from the pane centre in quarter widths, no law per buffer.
    PlaySettings.ScrubbingMode = 1;
    mouse(ui::test::kLeftDown, x0);
    ASSERT_EQ(PlaybackRunning, 1);
    const double centre = pv.pv_Left + pv.pv_Width / 2.0, q = pv.pv_Width / 4.0;
    for (int x : {int(centre) + pv.pv_Width / 8, int(centre) - pv.pv_Width / 3}) {
        mouse(ui::test::kMouseMove, x);
        const double expected = std::clamp((x - centre) / q, -2.0, 2.0);
        EXPECT_DOUBLE_EQ(GetPendingPlaybackSpeed(), expected) << x;
        Step(1);
        EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), expected) << x;
    }
    end();

    // Proportional: the thread's law holds after each buffer, 0.005 per pixel from the cursor.
    PlaySettings.ScrubbingMode = 0;
    mouse(ui::test::kLeftDown, x0);
    ASSERT_EQ(PlaybackRunning, 1);
    Step(1);
    for (int offset : {60, -30, 600}) {
        const int x = playPixel() + offset;
        mouse(ui::test::kMouseMove, x);
        Step(1);
        EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), std::clamp((x - playPixel()) * 0.005, -2.0, 2.0)) << offset;
    }
    end();
}

// The switches of a track's chain, in chain order.
std::vector<bool> ChainSwitches(SampleInfo* track) {
    std::vector<bool> on;
    auto* chain = track->si_Rt.tr_Chains ? static_cast<CAudioEffect*>(track->si_Rt.tr_Chains[0]) : nullptr;
    if (!chain || !chain->LockSubEffects()) return on;
    for (CAudioEffect* e = chain->FindFirstEffect(0, 0); e; e = chain->FindNextEffect(0, 0)) on.push_back(e->IsEnabled(false));
    chain->UnlockSubEffects();
    return on;
}

// A scrub plays dry: every effect of the project is switched off while Insert scrubs and comes
// back as it was when the scrub ends; one already off stays off.
TEST_F(ProgramEngineTest, AScrubSwitchesTheEffectsOffAndBack) {
    Start();
    SampleInfo* track = TrackOfIndex(pi_, 0);
    ASSERT_NE(track, nullptr);
    const int32_t ids[2] = {kEffectTypeVolume, kEffectTypeVolume};
    CreateTrackEffectChain(track, ids, 2);
    auto* chain = track->si_Rt.tr_Chains ? static_cast<CAudioEffect*>(track->si_Rt.tr_Chains[0]) : nullptr;
    ASSERT_NE(chain, nullptr);
    ASSERT_TRUE(chain->LockSubEffects());
    chain->FindFirstEffect(0, 0);
    CAudioEffect* off = chain->FindNextEffect(0, 0);
    chain->UnlockSubEffects();
    ASSERT_NE(off, nullptr);
    off->SetEnabled(false, true, false);
    ASSERT_EQ(ChainSwitches(track), (std::vector<bool>{true, false}));
    view_->SetFocus();
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_INSERT, true));
    ASSERT_EQ(IsScrubbing(), 1);
    EXPECT_EQ(ChainSwitches(track), (std::vector<bool>{false, false})) << "dry while scrubbing";
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_INSERT, false));
    ASSERT_EQ(IsScrubbing(), 0);
    EXPECT_EQ(ChainSwitches(track), (std::vector<bool>{true, false})) << "as before";
}

// An absolute scrub that turns plays on backwards from where it stands: its only
// synchronisation was the press, and turning there would be a jump.
TEST_F(ProgramEngineTest, AnAbsoluteScrubTurnsWhereItPlays) {
    ini("Factors", "Flags", std::to_string(0x4000000).c_str());
    ini("Special", "MouseMode", "128");
    Start();
    const PaneView pv = TrackOfIndex(pi_, 0)->si_Panes[0];
    const int y = pv.pv_Top + pv.pv_Height / 2;
    const int x0 = pv.pv_Left + pv.pv_Width / 8;
    auto mouse = [&](ui::test::MouseAction a, int x) {
        ASSERT_TRUE(ui::test::SendMouse(view_->Handle(), a, x, y, a == ui::test::kLeftUp ? 0 : MK_LBUTTON));
    };
    auto unit = [&] { return GetFirstOpenPlayUnit(pi_); };
    auto pixelOf = [&](int32_t sample) { return SamplePosToPixelUnclamped(&pv, sample); };
    PlaySettings.ScrubbingMode = 2;
    mouse(ui::test::kLeftDown, x0);
    ASSERT_EQ(PlaybackRunning, 1);
    const int32_t pressed = GetPlayUnitFillPosition(unit());
    Step(1);
    // Led forward, the mouse kept six buffers ahead.
    for (int i = 0; i < 12; ++i) {
        mouse(ui::test::kMouseMove, pixelOf(GetPlayUnitFillPosition(unit()) + 6 * kFrames));
        Step(1);
    }
    ASSERT_GT(GetPlaybackSpeed(), 0.0);
    ASSERT_GT(GetPlayUnitFillPosition(unit()), pressed + 6 * kFrames) << "played well past the press";
    // The mouse three buffers behind: the speed eases through 0 and the direction turns.
    int32_t before = 0;
    for (int i = 0; i < 40 && GetPlaybackSpeed() >= 0.0; ++i) {
        before = GetPlayUnitFillPosition(unit());
        mouse(ui::test::kMouseMove, pixelOf(before - 3 * kFrames));
        Step(1);
    }
    ASSERT_LT(GetPlaybackSpeed(), 0.0) << "turned";
    Step(2);  // the fills that take the turn over
    const int32_t after = GetPlayUnitFillPosition(unit());
    EXPECT_GE(after, before - 4 * kFrames) << "no jump back toward " << pressed;
    EXPECT_LE(after, before + 4 * kFrames);
    mouse(ui::test::kLeftUp, x0);
    if (PlaybackRunning) Space();
}

// While a key scrub plays, the play cursor's redraw scrolls the following view and repaints its
// panes; the scrub flag the playback thread reads stays on meanwhile (off, the thread would let
// the scrub end at the project's end).
TEST_F(ProgramEngineTest, TheFollowingViewKeepsTheScrubOnForThePlaybackThread) {
    Start();
    view_->SetFocus();
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_INSERT, true));
    ASSERT_EQ(IsScrubbing(), 1);
    ASSERT_EQ(PlaybackRunning, 1);
    PaneView& pv = TrackOfIndex(pi_, 0)->si_Panes[0];
    pv.pv_VisibleStart = 0;
    pv.pv_VisibleEnd = kRate;
    static int32_t seen;
    static decltype(ViewCalls.DrawTrackInPane) draw;
    seen = -1;
    draw = ViewCalls.DrawTrackInPane;
    ViewCalls.DrawTrackInPane = [](ProjektInfo* pi, int32_t track, int32_t pane) {
        seen = svc::view::IsScrubbing(pi);
        draw(pi, track, pane);
    };
    DrawPlayCursorInView(GetFirstOpenPlayUnit(pi_), 2 * kRate, -1);
    ViewCalls.DrawTrackInPane = draw;
    EXPECT_GT(pv.pv_VisibleStart, 0) << "the view followed the play cursor";
    EXPECT_EQ(seen, 1);
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_INSERT, false));
    EXPECT_EQ(IsScrubbing(), 0);
}

TEST_F(ProgramEngineTest, EscapeStopsPlaybackFromThePlaybackThread) {
    Start();
    // A press before playback was prepared is forgotten: it does not stop what starts.
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_ESCAPE, true));
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_ESCAPE, false));
    Space();
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_FALSE(ui::TakeKeyPress(VK_SPACE)) << "the press that started playback is gone too";
    Step(3);
    Timer();
    ASSERT_EQ(PlaybackRunning, 1);
    ASSERT_EQ(StopRequested, 0);

    // A short press between two buffers: the playback thread sees it at the next one and
    // asks the main frame, whose timer stops playback.
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_ESCAPE, true));
    ASSERT_TRUE(ui::test::SendKey(view_->Handle(), VK_ESCAPE, false));
    Step(1);
    EXPECT_EQ(StopRequested, 1);
    EXPECT_EQ(PlaybackRunning, 1) << "the stop itself is the main thread's";
    const int64_t sent = PlayUnits[0].pu_FramesSent;
    Step(2);
    EXPECT_EQ(PlayUnits[0].pu_FramesSent, sent) << "nothing is refilled meanwhile";
    Timer();
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(ShownPlayCursor(pi_), -1);
    EXPECT_NE(apptest::ReadAll(CrashLogPath()).find("WomDoneKernel force Playback Stop for Escape"),
              std::string::npos);
    // The next tick closes the stopped units.
    Step(4);
    Timer();
    EXPECT_FALSE(AnyUnitOpen());
}

TEST_F(ProgramEngineTest, ASoundFilePlaysToItsEndAndTheTimerClosesItsUnit) {
    devices_[0].vd_KeepOutput = 1;
    Start();
    const int32_t frames = 6 * kFrames + 100;  // ends after the preloaded buffers
    const std::string sound = dir_ + "click.wav";
    apptest::WriteAll(sound, WaveFile(frames));
    plat::VirtualTakeOutput(0);
    ini("Factors", "RealTimeBufferSize", "1024");
    PlaySettings.RealTimeBufferSize = kFrames;
    ASSERT_EQ(PlaySoundFile(sound.c_str()), 1);
    ASSERT_EQ(PlayUnits[0].pu_Kind, kPuKindFile);
    ASSERT_EQ(PlaybackRunning, 1);
    Timer();
    EXPECT_EQ(PaneText(0), "Playing file: " + sound);
    // Its buffers come back to the main thread, which refills them on its timer.
    for (int k = 0; k < 16 && AnyUnitOpen(); ++k) {
        plat::VirtualStep(kFrames);
        Timer();
    }
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_FALSE(AnyUnitOpen()) << "the timer closed the finished unit";
    // The whole file was played (after the 3 ms fade-in), then silence.
    const std::vector<uint8_t> out = plat::VirtualTakeOutput(0);
    const std::string wave = WaveFile(frames).substr(44);
    ASSERT_GE(out.size(), wave.size());
    const size_t ramp = size_t(kRate * 3 / 1000) * 4;
    for (size_t i = ramp; i < wave.size(); ++i) ASSERT_EQ(out[i], uint8_t(wave[i])) << "byte " << i;
    for (size_t i = wave.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "silence after its end, byte " << i;
}

TEST_F(ProgramEngineTest, TheTimeDisplayFollowsPlaybackAndItsEntryMovesTheViewsCursor) {
    ini("Factors", "Flags", std::to_string(0x4080001).c_str());  // the time display opens at start
    Start();
    CTimeDisplay* display = GetTimeDisplay();
    ASSERT_NE(display, nullptr);
    Settings.TimeDisplays.TimeDisplayRows[3] = 1;
    Settings.TimeDisplays.TimeEditMap[3][0] = kTdPosition;
    // The user works in the project's window.
    const PaneView& pv = TrackOfIndex(pi_, 0)->si_Panes[0];
    const int y = pv.pv_Top + pv.pv_Height / 4;
    ASSERT_TRUE(ui::test::SendMouse(view_->Handle(), ui::test::kLeftDown, pv.pv_Left + 5, y, 0));
    ASSERT_TRUE(ui::test::SendMouse(view_->Handle(), ui::test::kLeftUp, pv.pv_Left + 5, y, 0));
    ASSERT_EQ(CurrentProjekt, pi_);
    pi_->pi_TimeUnit = kTuHms;
    display->ClearCaches();

    auto row = [&] {
        char cells[kTimeDisplayCells + 1];
        display->RowCells(0, cells);
        std::string s = cells;
        return s.substr(s.find_first_not_of(' ', std::strlen(GetTimeDisplayFieldLabel(kTdPosition))));
    };
    auto text = [&](int32_t position) {
        char t[64];
        FormatProjectTime(t, pi_, position, 0, 0, 64);
        return std::string(t);
    };
    // The follower shows the newest buffer whose time the engine's clock has passed: on the
    // test's clock, one buffer's time per device buffer, so what it shows does not depend on how
    // fast the machine steps the device.
    static uint32_t s_now = 1000;
    EngineTestClock.TickCount = [] { return s_now; };
    struct ClockBack {
        ~ClockBack() { EngineTestClock.TickCount = nullptr; }
    } clockBack;
    Space();
    for (int32_t b = 0; b < 60; ++b) {  // more than a second
        s_now += uint32_t(kFrames * 1000 / kRate);
        Step(1);
    }
    Timer();
    const int32_t shown = ShownPlayCursor(pi_);
    ASSERT_GE(shown, kRate) << "the follower drew the cursor";
    EXPECT_EQ(row(), text(shown)) << "the display shows where the cursor is";
    Space();
    ASSERT_EQ(PlaybackRunning, 0);

    // Typing a position: the cursor moves there and the view draws it.
    const int32_t target = 2 * kRate;
    const int x = SamplePosToPixel(&pv, target);
    const COLORREF before = Pixel(x, y);
    const RECT client = display->GetClientRect();
    ASSERT_TRUE(ui::test::SendMouse(display->Handle(), ui::test::kLeftDouble, client.right / 2, client.bottom / 2, 0));
    ASSERT_TRUE(display->Editing());
    HWND edit = display->GetDlgItem(kTimeDisplayEditId);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(ui::test::SendKey(edit, '2', true, 0, "2"));
    ASSERT_TRUE(ui::test::SendKey(edit, '2', false));
    ASSERT_TRUE(ui::test::SendKey(edit, VK_RETURN, true));  // the edit goes with it
    ui::test::SendKey(display->Handle(), VK_RETURN, false);
    ui::PumpPendingMessages();
    EXPECT_FALSE(display->Editing());
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, target);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, target);
    EXPECT_NE(Pixel(x, y), before) << "the cursor line at x " << x;
    EXPECT_EQ(row(), text(target));
}

TEST_F(ProgramEngineTest, SettingsReachTheEngineAndDeviceListsSurvive) {
    devices_.resize(2);
    devices_[1] = devices_[0];
    std::snprintf(devices_[0].vd_Name, sizeof devices_[0].vd_Name, "Card A");
    std::snprintf(devices_[1].vd_Name, sizeof devices_[1].vd_Name, "Card B");
    ini("Special", "MaxBlockNumber", "40");
    ini("Special", "PlayDevice", "1");
    ini("Factors", "StudioBuffer", "2048");
    // Card B listed first, with an alias.
    ini("AudioOut", "Devices", "2");
    ini("AudioOut", "out00", "\"Card A\",0,2,\"\"");
    ini("AudioOut", "out01", "\"Card B\",0,1,\"Studio\"");
    Start();
    EXPECT_EQ(Global->sb_MaxPages, 40) << "the page cache limit";
    EXPECT_EQ(PlaySettings.StudioBuffer, 2048);
    EXPECT_EQ(PlaySettings.RealTimeBufferSize, Settings.RealTimeBufferSize)
        << "a key not in the file: the settings layer's default, one for both";
    EXPECT_EQ(PlaySettings.Flags, uint32_t(Settings.Flags));
    EXPECT_EQ(Settings.PlayDevice, 1) << "the stored device number is kept";
    EXPECT_EQ(PlaySettings.PlayDevice, 1);
    EXPECT_EQ(MapAudioOutDevice(0), 1) << "the stored list order";
    char name[64];
    GetAudioOutDeviceName(0, name, sizeof name, 0);
    EXPECT_STREQ(name, "Studio");
    // A playback on list index 1 plays on Card A.
    Space();
    EXPECT_EQ(PlayUnits[0].pu_Device, 0);
    Space();

    // What the engine changed goes back with the settings at the end.
    PlaySettings.PlayDevice = 0;
    app_->ExitInstance();
    started_ = false;
    char value[128] = {};
    plat::IniGetString(ini_.c_str(), "Special", "PlayDevice", "", value, sizeof value);
    EXPECT_STREQ(value, "0");
    plat::IniGetString(ini_.c_str(), "AudioOut", "out01", "", value, sizeof value);
    EXPECT_STREQ(value, "\"Card B\",0,1,\"Studio\"");
    plat::IniGetString(ini_.c_str(), "AudioOut", "Devices", "", value, sizeof value);
    EXPECT_STREQ(value, "2");
}

// A fault of the playback thread, in a child process that starts the program for itself:
// the guard silences the driver at once, the main thread closes it and offers to save; the
// selected project is saved before the program ends.
TEST_F(ProgramEngineTest, ACrashWhilePlayingClosesTheDriverAndTheOfferSavesTheProject) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto crash = [this] {
        ini("Special", "AsioDriverName", "Virtual");
        ini("Factors", "Flags4", std::to_string(kFlags4AsioMode | kFlags4AsioMonitor).c_str());
        plat::VirtualSetDriverConfig(plat::VirtualDriverConfig{});
        Start();
        pi_->pi_EditCount = 1;
        Space();
        if (!PlaybackRunning || !AsioHost.ah_Running) {
            std::fprintf(stderr, "no playback on the driver\n");
            _exit(1);
        }
        static ProjektInfo* project;
        project = pi_;
        ui::test::OnNextModalDialog([](HWND dlg) {
            const int running = AsioHost.ah_Running;
            ui::test::SelectItem(ui::GetDlgItem(dlg, kCrashProjectListId), 1);  // under "(WAV)"
            ui::test::ClickControl(ui::GetDlgItem(dlg, kCrashSaveAsId));
            const bool report = apptest::ReadAll(CrashLogPath()).find("Playback Thread") != std::string::npos;
            std::fprintf(stderr, "offer: driver running=%d report=%d edits=%d\n", running, int(report),
                         int(project->pi_EditCount));
            ui::test::ClickControl(ui::GetDlgItem(dlg, 1));
        });
        // The next buffer the playback thread refills faults there.
        svc::view::Patch().IsScrubbing = [](ProjektInfo*) -> int32_t {
            if (IsPlaybackThread()) FaultOnPurpose();
            return 0;
        };
        app_->Run();
        _exit(2);
    };
    EXPECT_EXIT(crash(), ::testing::ExitedWithCode(255), "offer: driver running=0 report=1 edits=0");
}

// The driver's callback in the running program: a buffer that comes 11510 us after the one
// before it (twice 5805 us less 100) is lost, and the status bar says so.
TEST_F(ProgramEngineTest, ALostDriverBufferIsReportedInTheStatusBar) {
    ini("Special", "AsioDriverName", "Virtual");
    ini("Factors", "Flags4", std::to_string(kFlags4AsioMode).c_str());
    plat::VirtualDriverConfig driver;
    driver.vdc_Stepped = 1;
    driver.vdc_BufferFrames = 256;
    driver.vdc_KeepOutput = 0;
    plat::VirtualSetDriverConfig(driver);
    Start();
    static int64_t now;
    now = 1000000000;
    AsioCallbackTestSeam.NowNs = [] { return now; };
    Space();
    ASSERT_EQ(PlaybackRunning, 1);
    ASSERT_EQ(AsioHost.ah_Running, 1);
    for (int64_t us : {5805, 5805, 5805, 11509, 5805}) {
        now += us * 1000;
        ASSERT_EQ(plat::VirtualDriverStep(1), 1);
    }
    Timer();
    EXPECT_EQ(AsioHost.ah_LostBuffers, 0);
    EXPECT_EQ(PaneText(2).find("Lost ASIO Buffer"), std::string::npos) << PaneText(2);
    // The play format's text holds its pane for a second: that second has passed.
    const_cast<CMainFrame::PaneState&>(GetKorMainFrame()->Pane(2)).time -= 2000;
    now += 11510 * 1000;
    ASSERT_EQ(plat::VirtualDriverStep(1), 1);
    Timer();
    EXPECT_EQ(AsioHost.ah_LostBuffers, 1);
    EXPECT_EQ(PaneText(2), "Lost ASIO Buffer: 1");
    Space();
    AsioCallbackTestSeam.NowNs = nullptr;
}

}  // namespace
