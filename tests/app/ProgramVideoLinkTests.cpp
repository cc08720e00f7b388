// A video linked to a virtual project in the running program: dropped on the ruler, shown in
// the video window, played on the stepped virtual device with the window's clock stepped with
// it; the frame the window shows (its index is drawn into the picture) follows the play
// position.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DialogInput.h"
#include "SteppedProgramFixture.h"
#include "controls/MessageBoxes.h"
#include "controls/Requesters.h"
#include "core/Lists.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/RecordParts.h"
#include "core/SampleInfo.h"
#include "app/doc/ProjectWindows.h"
#include "app/frame/MainFrame.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "controls/services/AppService.h"
#include "controls/services/VideoUiService.h"
#include "core/services/VideoService.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/Transport.h"
#include "mixer/model/RoutingWords.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/PeriodicTimer.h"
#include "platform/base/ThreadLevel.h"
#include "platform/midi/MidiPorts.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestInput.h"
#include "support/TestPaths.h"
#include "ui/media/MediaLinkDialog.h"
#include "ui/media/VideoLink.h"
#include "view/OpenFiles.h"
#include "view/ViewSetup.h"

namespace {

constexpr int32_t kRate = 44100;

// Read by the playback thread too (the engine's ticks).
std::atomic<double> g_Now{1000.0};
double g_CallCost = 0;  // ms the clock moves at each reading: a slow drawing
double TestClock() { return g_Now.fetch_add(g_CallCost); }

// 64 x 32 frames at 25 fps whose top half shows the frame's index in eight blocks.
bool MakeIndexVideo(const std::string& path, const char* rate = "25", double seconds = 2) {
    const std::string cmd =
        std::string("ffmpeg -v error -y -f lavfi -i \"nullsrc=s=64x32:r=") + rate + ":d=" + std::to_string(seconds) +
        ",format=yuv420p,geq=lum='if(lt(Y\\,H/2)\\,if(mod(floor(N/pow(2\\,floor(X*8/W)))\\,2)\\,235\\,16)\\,16)'"
        ":cb=128:cr=128\" -c:v mjpeg -q:v 3 '" + path + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The index the window shows: its client area holds the 64 x 32 frame at (0, 0) when sized so.
int32_t WindowFrameIndex(HWND hwnd) {
    RECT c{};
    ui::GetClientRect(hwnd, &c);
    const int w = c.right - c.left, h = c.bottom - c.top;
    int32_t index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const COLORREF top = apptest::WindowPixel(hwnd, (2 * bit + 1) * w / 16, h / 4);
        const COLORREF bottom = apptest::WindowPixel(hwnd, (2 * bit + 1) * w / 16, 3 * h / 4);
        if (GetGValue(bottom) > 128) return -1;
        if (GetGValue(top) > 128) index |= 1 << bit;
    }
    return index;
}

class ProgramVideoLinkTest : public apptest::SteppedProgramFixture {
protected:
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        wav_ = dir_ + "song.wav";
        apptest::WriteAll(wav_, apptest::StereoWaveImage(kRate * 2, [](int i) { return int16_t(i % 300); },
                                                         [](int i) { return int16_t(-(i % 200)); }));
        video_ = dir_ + "clip.avi";
        ASSERT_TRUE(MakeIndexVideo(video_));
        VideoClock.NowMs = TestClock;
        // The window's timer runs on the stepped clock: no thread, TimerTick calls it.
        plat::SetSteppedTimers(true);
        // The program's own player; the link player's AVIs have tests of their own.
        ini("Setup", "UseDirectShowForAVI", "1");
    }
    void TearDown() override {
        SteppedProgramFixture::TearDown();
        plat::SetSteppedTimers(false);
    }
    // One period of the window's timer (40 ms at 25 fps): its callback, the render thread's
    // advance it wakes, and the drawing of the frame. The callbacks run. No messages are
    // handled, so that no follow of the engine's comes between the advance and its checks.
    static int32_t TimerTick(uint32_t ms = 40) {
        const int32_t calls = plat::StepTimers(ms);
        EXPECT_EQ(WaitVideoRender(10000), 1);
        return calls;
    }
    // A one-track VIP with the song as its object and the video dropped on its ruler.
    ProjektInfo* LinkedVip() {
        CKor4Doc* wave = StartOnWave();
        if (!wave) return nullptr;
        ProjektInfo* vip = NewVip(1, kRate * 2);
        if (!vip) return nullptr;
        AddObject(FirstTrack(vip), wave->m_Projekt, 0, kRate * 2, 0);
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
        ui::PumpPendingMessages();
        const RECT strip = ViewStateOf(vip)->vw_VideoStrip;
        if (OnDropFiles(vip, {video_}, POINT{strip.left + 10, 0}) != 1) return nullptr;
        return vip;
    }
    std::string video_;
};

TEST_F(ProgramVideoLinkTest, ADroppedVideoOpensInItsWindowAtItsSizes) {
    ProjektInfo* vip = LinkedVip();
    ASSERT_NE(vip, nullptr);
    EXPECT_EQ(std::string(vip->pi_VideoPath), video_);
    EXPECT_EQ(vip->pi_VideoFlags & 0x61, 0x61) << "active, with the strip and the frames";
    EXPECT_TRUE(vip->pi_VideoFlags & kLinkOpen);
    EXPECT_TRUE(vip->pi_VideoFlags & kLinkStreamVideo);
    EXPECT_EQ(ProjectVideoLengthMs(vip), 2000);
    const HWND window = VideoWindowHandle();
    ASSERT_NE(window, nullptr);
    struct Row {
        int32_t factor, width, height;
    };
    // Chosen in the window's own menu.
    for (const Row& r : {Row{1, 32, 16}, Row{2, 16, 8}, Row{3, 128, 64}, Row{0, 64, 32}}) {
        ui::test::ChooseNextPopupItem(UINT(33897 + r.factor));
        ui::test::SendMouse(window, ui::test::kRightDown, 5, 5, 0);
        ui::test::SendMouse(window, ui::test::kRightUp, 5, 5, 0);
        EXPECT_EQ(SizeVideoWindow(r.factor, 0), 1) << r.factor;
        RECT c{};
        ui::GetClientRect(window, &c);
        EXPECT_EQ(c.right - c.left, r.width) << r.factor;
        EXPECT_EQ(c.bottom - c.top, r.height) << r.factor;
        EXPECT_EQ(SizeVideoWindow(r.factor == 0 ? 1 : 0, 0), 0) << "another size is not the current one";
    }
    // The space bar in the window starts playback and stops it again, as in the track view.
    for (const int32_t running : {1, 0}) {
        ui::SetFocus(window);
        ASSERT_EQ(ui::GetFocus(), window);
        ui::test::SendKey(window, VK_SPACE, true);
        ui::test::SendKey(window, VK_SPACE, false);
        if (!running) apptest::DrainPlayback(kDeviceFrames, false);
        EXPECT_EQ(PlaybackRunning, running);
    }
    // Its "Media Link..." opens the page through the main frame.
    std::string caption;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        dlgtest::Click(dlg, IDCANCEL);
    });
    ui::test::ChooseNextPopupItem(32972);
    ui::SendMessage(window, WM_CONTEXTMENU, 0, 0);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(caption, "Media Link");
    // The link goes with its project: the window closes; the next video window opens where it was.
    ui::SetWindowPos(window, nullptr, 123, 77, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT was{};
    ui::GetWindowRect(window, &was);
    vip->pi_EditCount = 0;  // no save question
    CloseProjekt(vip, 0);
    ui::PumpPendingMessages();
    EXPECT_EQ(VideoWindowHandle(), nullptr);
    ProjektInfo* again = NewVip(1, kRate * 2);
    ASSERT_NE(again, nullptr);
    ui::PumpPendingMessages();
    ASSERT_EQ(OnDropFiles(again, {video_}, POINT{ViewStateOf(again)->vw_VideoStrip.left + 10, 0}), 1);
    ASSERT_NE(VideoWindowHandle(), nullptr);
    RECT now{};
    ui::GetWindowRect(VideoWindowHandle(), &now);
    EXPECT_EQ(now.left, was.left);
    EXPECT_EQ(now.top, was.top);
    EXPECT_EQ(now.right - now.left, was.right - was.left);
    EXPECT_EQ(now.bottom - now.top, was.bottom - was.top);
}

TEST_F(ProgramVideoLinkTest, TheWindowShowsTheFrameAtThePlayPosition) {
    ProjektInfo* vip = LinkedVip();
    ASSERT_NE(vip, nullptr);
    const HWND window = VideoWindowHandle();
    ASSERT_NE(window, nullptr);
    std::vector<int32_t> followed;
    static std::vector<int32_t>* s_followed = nullptr;
    static void (*s_wired)(ProjektInfo*, int32_t, int32_t, double) = nullptr;
    s_followed = &followed;
    s_wired = svc::video::Provider().FollowVideo;
    ASSERT_NE(s_wired, nullptr);
    svc::video::Patch().FollowVideo = [](ProjektInfo* pi, int32_t pos, int32_t back, double speed) {
        s_followed->push_back(pos);
        s_wired(pi, pos, back, speed);
    };
    // The follow adds the ticks since the last buffer to the device's position: on the test's
    // clock, so that a busy machine's scheduling does not move the position followed.
    EngineTestClock.TickCount = [] { return uint32_t(g_Now); };
    struct ClockBack {
        ~ClockBack() { EngineTestClock.TickCount = nullptr; }
    } clockBack;
    CKor4View* view = apptest::ViewOf(DocOf(vip));
    ASSERT_NE(view, nullptr);
    view->SetFocus();
    ui::test::SendKey(view->Handle(), VK_SPACE, true);
    ui::test::SendKey(view->Handle(), VK_SPACE, false);
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(WindowFrameIndex(window), 0);
    // One buffer of the device, the main frame's follow, one tick of the window's clock.
    auto step = [&](double clockMs) {
        plat::VirtualStep(kDeviceFrames);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
        ui::PumpPendingMessages();
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        g_Now += clockMs;
        ASSERT_EQ(TimerTick(), 1);
    };
    const double bufferMs = kDeviceFrames * 1000.0 / kRate;
    plat::CreateFolders(kortest::ArtifactsDir());
    for (int32_t b = 0; b < 40 && PlaybackRunning; ++b) {
        step(bufferMs);
        ASSERT_FALSE(followed.empty());
        if (b == 0) continue;  // the first follow reports the preloaded buffers
        const double audioMs = VideoTimeMs(vip, followed.back());
        EXPECT_NEAR(VideoWindowPosition(), audioMs, 2 * bufferMs) << "buffer " << b;
        EXPECT_EQ(WindowFrameIndex(window), int32_t(VideoWindowPosition() * 25 / 1000)) << "buffer " << b;
        if (b == 20) {
            EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/video_window_20.png").c_str(), window));
        }
    }
    // The window's clock runs 300 ms ahead (a stall of the audio): with the link synchronised to
    // the audio, the next follow seeks it back to the play position.
    vip->pi_VideoFlags |= kLinkSyncToAudio;
    g_Now += 300;
    ASSERT_EQ(TimerTick(), 1);
    const double ahead = VideoWindowPosition() - VideoTimeMs(vip, followed.back());
    EXPECT_GT(ahead, 250);
    step(bufferMs);
    // Sought on the follow, then one tick of the clock on.
    EXPECT_NEAR(VideoWindowPosition(), VideoTimeMs(vip, followed.back()) + bufferMs, 5.0);
    EXPECT_EQ(WindowFrameIndex(window), int32_t(VideoWindowPosition() * 25 / 1000));
    // Stopping stops the window's clock: it keeps its frame.
    StopPlay(1);
    apptest::DrainPlayback(kDeviceFrames, false);
    const double stopped = VideoWindowPosition();
    g_Now += 500;
    EXPECT_EQ(TimerTick(), 0) << "the timer stopped";
    EXPECT_EQ(VideoWindowPosition(), stopped);

    // Looped over [0.5 s, 0.75 s) without the sync to the audio: at each jump back of the play
    // position the window's clock goes back with it, and shows the frame at its clock.
    vip->pi_VideoFlags &= ~kLinkSyncToAudio;
    vip->pi_RangeInfo.ri_Left = kRate / 2;
    vip->pi_RangeInfo.ri_Right = kRate * 3 / 4;
    PlayDialogLoop(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    followed.clear();
    int32_t jumps = 0;
    for (int32_t b = 0; b < 30; ++b) {
        step(bufferMs);
        if (b == 0) continue;
        if (followed.size() >= 2 && followed.back() < followed[followed.size() - 2]) ++jumps;
        const double audioMs = VideoTimeMs(vip, followed.back());
        EXPECT_NEAR(VideoWindowPosition(), audioMs, 2 * bufferMs) << "looped, buffer " << b;
        EXPECT_GE(VideoWindowPosition(), 500.0 - bufferMs) << "looped, buffer " << b;
        EXPECT_LT(VideoWindowPosition(), 750.0 + 2 * bufferMs) << "looped, buffer " << b;
        EXPECT_EQ(WindowFrameIndex(window), int32_t(VideoWindowPosition() * 25 / 1000)) << "looped, buffer " << b;
    }
    EXPECT_EQ(jumps, 2);
    PlayDialogStop();
    apptest::DrainPlayback(kDeviceFrames, false);
}

// The window's threads on the real clock (the run ThreadSanitizer checks): the render thread,
// then with "prioritize Video Play" the timer's own, decode frame after frame while playing,
// also while the ui thread seeks the window; the frame shown is one of the video's. Closing the
// link while they decode stops them (no frame comes after it) and the window goes.
TEST_F(ProgramVideoLinkTest, ItsThreadsDecodeWhileSoughtAndStopWhenTheLinkCloses) {
    plat::SetSteppedTimers(false);
    VideoClock.NowMs = nullptr;
    ProjektInfo* vip = LinkedVip();
    ASSERT_NE(vip, nullptr);
    const HWND window = VideoWindowHandle();
    ASSERT_NE(window, nullptr);
    CKor4View* view = apptest::ViewOf(DocOf(vip));
    ASSERT_NE(view, nullptr);
    // Tall enough for the strip, whose drawing starts the track's thread.
    ui::SetWindowPos(DocOf(vip)->m_Frame->Handle(), nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER);
    ui::PumpPendingMessages();
    auto space = [&] {
        view->SetFocus();
        ui::test::SendKey(view->Handle(), VK_SPACE, true);
        ui::test::SendKey(view->Handle(), VK_SPACE, false);
    };
    for (const int32_t flags4 : {0, int32_t(kFlags4PrioritizeVideo)}) {
        svc::app::SetProgramSetting("Factors", "Flags4", flags4);
        space();
        ASSERT_EQ(PlaybackRunning, 1) << flags4;
        for (const double ms : {400.0, 1200.0, 0.0}) {
            SeekVideo(vip, ms);
            ASSERT_EQ(WaitVideoFrames(3, 10000), 1) << "decoding after the seek to " << ms << ", " << flags4;
            ui::PumpPendingMessages();
            const int32_t index = WindowFrameIndex(window);
            EXPECT_GE(index, 0) << ms << ", " << flags4;
            EXPECT_LT(index, 50) << ms << ", " << flags4;
        }
        // The track's thread below normal, raised while prioritised video plays (five nice
        // steps up, which an unprivileged user may be refused: then normal); the render thread
        // normal.
        // (The render thread has decoded frames: it took its level first.)
        ASSERT_EQ(WaitVideoTrack(10000), 1);
        int32_t render = -1;
        const int32_t track = VideoThreadLevels(&render);
        using L = plat::ThreadLevel;
        if (!flags4) {
            EXPECT_EQ(track, int32_t(L::BelowNormal));
            EXPECT_EQ(render, int32_t(L::Normal));
        } else {
            EXPECT_TRUE(track == int32_t(L::Highest) || track == int32_t(L::Normal)) << track;
        }
        if (flags4) break;
        StopPlay(1);
        apptest::DrainPlayback(kDeviceFrames, false);
    }
    CloseProjectVideo(vip);
    EXPECT_EQ(VideoWindowHandle(), nullptr);
    EXPECT_EQ(vip->pi_VideoFlags & kLinkOpen, 0);
    // The timer's thread is joined; what the render thread was asked for it refuses.
    const int64_t decoded = VideoFramesDecoded();
    EXPECT_EQ(WaitVideoRender(10000), 1);
    EXPECT_EQ(VideoFramesDecoded(), decoded) << "no frame after the close";
    StopPlay(1);
    apptest::DrainPlayback(kDeviceFrames, false);
}

// The window's clock is pulled towards the audio by 1 ms beyond 80 ms, 2 ms beyond 110 ms,
// and sought beyond 150 ms.
TEST_F(ProgramVideoLinkTest, SyncToNudgesOrSeeksTheWindowsClock) {
    ProjektInfo* vip = LinkedVip();
    ASSERT_NE(vip, nullptr);
    struct Row {
        double ahead, after;
    };
    for (const Row& r : {Row{95, 94}, Row{120, 118}, Row{-95, -94}, Row{-120, -118}, Row{50, 50}, Row{151, 0}, Row{-151, 0}}) {
        SeekVideo(vip, 1000 + r.ahead);
        EXPECT_EQ(VideoWindowSyncTo(1000), int32_t(r.ahead)) << r.ahead;
        EXPECT_DOUBLE_EQ(VideoWindowPosition() - 1000, r.after) << r.ahead;
    }
    // File Start and the correction factor map project positions to video time.
    vip->pi_VideoValue = -44100;
    EXPECT_DOUBLE_EQ(VideoTimeMs(vip, 44100), 0.0);
    EXPECT_LT(VideoTimeMs(vip, 44099), 0.0);
    vip->pi_VideoValue = 0;
    vip->pi_VideoValue2 = 1.001;
    vip->pi_Rate = 48000;
    EXPECT_NEAR(VideoTimeMs(vip, 48000), 1001.0, 1e-9);
    vip->pi_Rate = kRate;
    vip->pi_VideoValue2 = 1.0;
}

// Saved and opened again, the VIP keeps its link with File Start and the correction factor,
// and opens it with the project.
TEST_F(ProgramVideoLinkTest, SavedAndReopenedTheLinkComesBack) {
    ProjektInfo* vip = LinkedVip();
    ASSERT_NE(vip, nullptr);
    vip->pi_VideoValue = -22050;
    vip->pi_VideoValue2 = 1.001;
    const int32_t flags = vip->pi_VideoFlags;
    // The window where the user put it at the save comes back there, not where it was last.
    ASSERT_NE(VideoWindowHandle(), nullptr);
    ui::SetWindowPos(VideoWindowHandle(), nullptr, 130, 90, 200, 120, SWP_NOZORDER);
    ASSERT_EQ(SaveProject(vip, 0, 0), 1);
    ui::SetWindowPos(VideoWindowHandle(), nullptr, 300, 200, 150, 100, SWP_NOZORDER);
    const std::string path = std::string(vip->pi_Folder) + vip->pi_Name;
    app_->ExitInstance();
    EXPECT_EQ(VideoWindowHandle(), nullptr) << "the window goes at exit";
    plat::VirtualSetWaveDevices(&device_, 1);
    CKor4Doc* doc = OpenOnCommandLine(path);
    ASSERT_NE(doc, nullptr);
    ProjektInfo* again = doc->m_Projekt;
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again->pi_VideoPath), video_);
    EXPECT_EQ(again->pi_VideoValue, -22050);
    EXPECT_DOUBLE_EQ(again->pi_VideoValue2, 1.001);
    EXPECT_EQ(again->pi_VideoFlags & ~0x10, flags & ~0x10);
    EXPECT_TRUE(again->pi_VideoFlags & kLinkOpen);
    EXPECT_EQ(ProjectVideoLengthMs(again), 2000);
    ASSERT_NE(VideoWindowHandle(), nullptr);
    RECT at{};
    ASSERT_TRUE(ui::GetWindowRect(VideoWindowHandle(), &at));
    EXPECT_EQ((std::vector<long>{at.left, at.top, at.right, at.bottom}), (std::vector<long>{130, 90, 330, 210}));
}

}  // namespace

namespace {

// The Media Link page, driven like a user through "Media Link...".
class ProgramMediaLinkTest : public ProgramVideoLinkTest {
protected:
    // 3 s of the index video with 1 s of a 44.1 kHz stereo tone as its sound.
    std::string SoundVideo() {
        const std::string path = dir_ + "withsound.avi";
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i nullsrc=s=64x32:r=25:d=3 -f lavfi -i "
                                "\"sine=f=440:r=44100:d=1\" -ac 2 -c:v mjpeg -c:a pcm_s16le '" + path + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return path;
    }
    bool MediaLink(const std::function<void(HWND)>& fn) { return apptest::RunWithDialog(32972, fn); }
    // Two devices, the user's play device 1 ("Play Device") and a one-track "Multi IO" VIP whose
    // track the user routed to device 0: a link's sound is heard on 1, the project on 0.
    ProjektInfo* VipOnDeviceZeroWithPlayDeviceOne() {
        plat::VirtualDeviceConfig devices[2] = {device_, device_};
        std::snprintf(devices[1].vd_Name, sizeof devices[1].vd_Name, "Play Device");
        ini("Special", "PlayDevice", "1");
        plat::VirtualSetWaveDevices(devices, 2);
        ui::test::OnNextModalDialog(nullptr);
        if (!OpenOnCommandLine(wav_)) return nullptr;
        started_ = true;
        ProjektInfo* vip = NewVip(1, kRate * 2);
        if (!vip) return nullptr;
        vip->pi_OutputMode = 2;
        TrackOutputTarget(FirstTrack(vip)) = 0;
        ui::PumpPendingMessages();
        return vip;
    }
};

// A video typed into the page of an empty VIP with File Start -88200: OK opens the link with
// the strip and frames chosen, lengthens the project to the video's end, and "Load audio"
// puts the video's sound at 88200 on the current track.
TEST_F(ProgramMediaLinkTest, OkLinksTheVideoAndLoadAudioInsertsItsSoundAfterFileStart) {
    ASSERT_NE(StartOnWave(), nullptr);
    ProjektInfo* vip = NewVip(1, kRate * 2);
    ASSERT_NE(vip, nullptr);
    ui::PumpPendingMessages();
    const std::string avi = SoundVideo();
    vip->pi_VideoValue = -88200;
    std::string question, fileStartShown;
    ASSERT_TRUE(MediaLink([&](HWND dlg) {
        using namespace dlgtest;
        EXPECT_EQ(Caption(dlg), "Media Link");
        EXPECT_TRUE(Checked(dlg, 3820)) << "this page's tab";
        EXPECT_FALSE(Enabled(dlg, kMlPlayAlways)) << "no path yet";
        fileStartShown = Text(dlg, kMlFileStart);
        Type(dlg, kMlPath, avi.c_str());
        EXPECT_TRUE(Enabled(dlg, kMlPlayAlways));
        Type(dlg, kMlFactor, "zero");  // no number: the factor in force stays
        Click(dlg, kMlShowTrack);
        Click(dlg, kMlShowFrames);
        ui::test::OnNextModalDialog([&](HWND box) {
            question = Text(box, controls::kReqTextId);
            EXPECT_EQ(Text(box, IDOK), "Load audio");
            Click(box, IDOK);
        });
        Click(dlg, IDOK);
    }));
    ui::PumpPendingMessages();
    EXPECT_FALSE(fileStartShown.empty());
    EXPECT_EQ(std::string(vip->pi_VideoPath), avi);
    EXPECT_DOUBLE_EQ(vip->pi_VideoValue2, 1.0);
    EXPECT_EQ(vip->pi_VideoValue, -88200);
    const int32_t want = kLinkActive | kLinkOpen | kLinkStreamVideo | kLinkShowVideoTrack | kLinkShowFrames;
    EXPECT_EQ(vip->pi_VideoFlags & want, want);
    EXPECT_EQ(ProjectVideoLengthMs(vip), 3000);
    // Lengthened past the video's end (3 s + 2 s of File Start) to the shortest VIP there is.
    EXPECT_EQ(vip->pi_Length, 180 * kRate);
    EXPECT_EQ(question, "Would you load the audio track from the video \"withsound.avi\" into your project ?");
    SampleInfo* track = FirstTrack(vip);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->si_Objects, 1);
    auto* object = reinterpret_cast<PlayListEntry*>(ListFirst(&track->si_PlayList));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ple_StartZeit, 88200);
    EXPECT_EQ(object->ple_EndZeit, 88200 + kRate) << "the whole second of sound";
}

// Cancel gives back path, options, File Start and factor and the link that was open; a file
// no player takes is refused and its path emptied.
TEST_F(ProgramMediaLinkTest, CancelRestoresTheLinkAndAWrongFileIsRefused) {
    ProjektInfo* vip = LinkedVip();
    ASSERT_NE(vip, nullptr);
    vip->pi_VideoValue = -22050;
    vip->pi_VideoValue2 = 1.001;
    const int32_t flags = vip->pi_VideoFlags;
    const std::string other = SoundVideo(), text = dir_ + "notes.txt";
    apptest::WriteAll(text, "no video");
    std::string refused;
    ASSERT_TRUE(MediaLink([&](HWND dlg) {
        using namespace dlgtest;
        EXPECT_TRUE(Checked(dlg, kMlPlayAlways));
        EXPECT_EQ(Text(dlg, kMlFactor), "1.001");
        EXPECT_EQ(Text(dlg, kMlPath), video_);
        Type(dlg, kMlPath, other.c_str());
        Click(dlg, kMlPlayAlways);
        Type(dlg, kMlFactor, "2.5");
        Type(dlg, kMlFileStart, "0");
        Click(dlg, kMlReload);
        // Leaving the edit links the file typed.
        ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
        EXPECT_EQ(std::string(vip->pi_VideoPath), other);
        EXPECT_DOUBLE_EQ(vip->pi_VideoValue2, 2.5);
        ui::test::OnNextModalDialog([&](HWND box) {
            refused = Text(box, controls::kBoxTextId);
            Click(box, IDOK);
        });
        Type(dlg, kMlPath, text.c_str());
        ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(Text(dlg, kMlPath), "");
        EXPECT_FALSE(Enabled(dlg, kMlPlayAlways));
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(refused, "Wrong file format!");
    EXPECT_EQ(std::string(vip->pi_VideoPath), video_);
    EXPECT_EQ(vip->pi_VideoFlags, flags);
    EXPECT_EQ(vip->pi_VideoValue, -22050);
    EXPECT_DOUBLE_EQ(vip->pi_VideoValue2, 1.001);
    EXPECT_EQ(ProjectVideoLengthMs(vip), 2000) << "the first video is open again";
    // Removing the link clears the strip and frame boxes at once; OK keeps it removed.
    ASSERT_TRUE(MediaLink([&](HWND dlg) {
        using namespace dlgtest;
        Click(dlg, kMlRemove);
        EXPECT_FALSE(Checked(dlg, kMlShowTrack));
        EXPECT_FALSE(Checked(dlg, kMlShowFrames));
        EXPECT_EQ(vip->pi_VideoFlags & (kLinkShowVideoTrack | kLinkShowFrames | kLinkActive | kLinkOpen), 0);
        Click(dlg, IDOK);
    }));
    EXPECT_STREQ(vip->pi_VideoPath, "");
    EXPECT_EQ(ProjectVideoLengthMs(vip), -1);
}

// A wave or MIDI file links with the video options off; "Pre&view" plays a wave link through the
// file unit (the device hears its samples), and says for a MIDI link on a machine without MIDI
// outputs that it has none to play on.
TEST_F(ProgramMediaLinkTest, WaveAndMidiFilesLinkAsSoundAndAWaveLinkPreviews) {
    ASSERT_NE(StartOnWave(), nullptr);
    ProjektInfo* vip = NewVip(1, kRate * 2);
    ASSERT_NE(vip, nullptr);
    ui::PumpPendingMessages();
    const std::string wave = dir_ + "cue.wav", midi = dir_ + "cue.mid";
    const int32_t frames = kRate / 4;
    apptest::WriteAll(wave, apptest::StereoWaveImage(frames, [](int i) { return int16_t(i % 300 * 7); },
                                                     [](int i) { return int16_t(-(i % 200) * 5); }));
    apptest::WriteAll(midi, std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xFF\x2F\0", 26));
    std::vector<int16_t> heard;
    std::string midiSays;
    bool optionsOff = false, midiOptionsOff = false;
    ASSERT_TRUE(MediaLink([&](HWND dlg) {
        using namespace dlgtest;
        Type(dlg, kMlPath, midi.c_str());
        ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
        midiOptionsOff = !Enabled(dlg, kMlShowTrack) && !Enabled(dlg, kMlMuted) && !Checked(dlg, kMlShowFrames) &&
                         Checked(dlg, kMlPlayAlways);
        ui::test::OnNextModalDialog([&](HWND box) {
            midiSays = Text(box, controls::kBoxTextId);
            Click(box, IDOK);
        });
        Click(dlg, kMlPreview);
        ui::test::OnNextModalDialog(nullptr);
        Type(dlg, kMlPath, wave.c_str());
        ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
        optionsOff = !Enabled(dlg, kMlShowTrack) && !Enabled(dlg, kMlShowFrames) && !Enabled(dlg, kMlExtract) &&
                     !Enabled(dlg, kMlInProgramWindow) && Checked(dlg, kMlPlayAlways);
        plat::VirtualTakeOutput(0);
        Click(dlg, kMlPreview);
        for (int k = 0; k < 40 && PlaybackRunning; ++k) {
            plat::VirtualStep(kDeviceFrames);
            WaitPlaybackThreadIdle(10000);
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        heard.resize(bytes.size() / 2);
        std::memcpy(heard.data(), bytes.data(), heard.size() * 2);
        Click(dlg, IDOK);
    }));
    EXPECT_TRUE(midiOptionsOff);
    EXPECT_EQ(midiSays, "MCI error for command MCI_PLAY:\nThere is no MIDI output to play on!");
    EXPECT_TRUE(optionsOff);
    ASSERT_GE(heard.size(), size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        ASSERT_EQ(heard[2 * i], int16_t(i % 300 * 7)) << "frame " << i;
        ASSERT_EQ(heard[2 * i + 1], int16_t(-(i % 200) * 5)) << "frame " << i;
    }
    EXPECT_EQ(std::string(vip->pi_VideoPath), wave);
    EXPECT_EQ(vip->pi_VideoFlags & (kLinkActive | kLinkOpen | kLinkStreamVideo), kLinkActive | kLinkOpen);
}

// A linked wave file plays with the project on the user's play device (1) while the project's
// master plays on device 0: from File Start on (project position 11025), every frame heard is
// the file's frame at the project's position, the two devices in step; a stop silences it, and
// the next play carries on from the project's position again.
TEST_F(ProgramMediaLinkTest, AWaveLinkPlaysInStepWithTheProject) {
    ProjektInfo* vip = VipOnDeviceZeroWithPlayDeviceOne();
    ASSERT_NE(vip, nullptr);
    ui::PumpPendingMessages();
    // Each frame tells its own index: left the low 15 bits, right the rest.
    const std::string wave = dir_ + "cue.wav";
    const int32_t frames = kRate;
    apptest::WriteAll(wave, apptest::StereoWaveImage(frames, [](int i) { return int16_t(i & 0x7FFF); },
                                                     [](int i) { return int16_t(i >> 15); }));
    vip->pi_VideoValue = -11025;
    ASSERT_TRUE(MediaLink([&](HWND dlg) {
        dlgtest::Type(dlg, kMlPath, wave.c_str());
        ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
        dlgtest::Click(dlg, IDOK);
    }));
    ui::PumpPendingMessages();
    ASSERT_EQ(vip->pi_VideoFlags & (kLinkActive | kLinkOpen | kLinkStreamVideo), kLinkActive | kLinkOpen);
    EXPECT_EQ(ProjectVideoLengthMs(vip), 1000);
    EngineTestClock.TickCount = [] { return uint32_t(g_Now); };
    struct ClockBack {
        ~ClockBack() { EngineTestClock.TickCount = nullptr; }
    } clockBack;
    plat::VirtualTakeOutput(0);
    plat::VirtualTakeOutput(1);
    CKor4View* view = apptest::ViewOf(DocOf(vip));
    ASSERT_NE(view, nullptr);
    auto space = [&] {
        view->SetFocus();
        ui::test::SendKey(view->Handle(), VK_SPACE, true);
        ui::test::SendKey(view->Handle(), VK_SPACE, false);
    };
    const double bufferMs = kDeviceFrames * 1000.0 / kRate;
    int64_t projectHeard = 0;  // frames the project's device has played since its start
    int64_t next = -1;         // the file frame expected next on the play device
    bool looped = false;
    std::vector<int64_t> restarts;  // looped: the file frames each run of the link began at
    // One buffer of both devices and the main frame's follow; the link's frames checked.
    auto step = [&](int32_t b) {
        plat::VirtualStep(kDeviceFrames);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
        ui::PumpPendingMessages();
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        g_Now += bufferMs;
        projectHeard += int64_t(plat::VirtualTakeOutput(0).size() / 4);
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(1);
        std::vector<int16_t> link(bytes.size() / 2);
        if (!link.empty()) std::memcpy(link.data(), bytes.data(), link.size() * 2);
        for (size_t i = 0; i + 1 < link.size(); i += 2) {
            const int64_t f = int64_t(uint16_t(link[i])) | int64_t(link[i + 1]) << 15;
            if (looped && f != next) {
                restarts.push_back(f);
                next = f;
            }
            if (next < 0) {
                // Started where the project was: the frame at its position less File Start.
                EXPECT_NEAR(double(f), double(projectHeard - kDeviceFrames - 11025), 2.0 * kDeviceFrames) << b;
                next = f;
            }
            ASSERT_EQ(f, next) << "buffer " << b << " sample " << i / 2;
            ASSERT_LT(f, frames);
            ++next;
        }
        if (!looped && next >= 0 && next < frames) {
            EXPECT_NEAR(double(next), double(projectHeard - 11025), 2.0 * kDeviceFrames) << "in step, buffer " << b;
        }
    };
    space();
    ASSERT_EQ(PlaybackRunning, 1);
    for (int32_t b = 0; b < 20; ++b) {
        step(b);
        if (projectHeard < 11025 - kDeviceFrames) {
            EXPECT_LT(next, 0) << "nothing before File Start, buffer " << b;
        }
    }
    EXPECT_GT(next, 6 * kDeviceFrames) << "the link plays from File Start on";
    // A stop silences the link.
    StopPlay(1);
    apptest::DrainPlayback(kDeviceFrames, false);
    plat::VirtualTakeOutput(1);
    plat::VirtualStep(kDeviceFrames);
    EXPECT_TRUE(plat::VirtualTakeOutput(1).empty());
    // Played again from a cursor at 0.5 s: the link starts at 0.25 s of the file.
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kRate / 2;
    plat::VirtualTakeOutput(0);
    projectHeard = kRate / 2;
    next = -1;
    space();
    ASSERT_EQ(PlaybackRunning, 1);
    for (int32_t b = 0; b < 6; ++b) step(100 + b);
    EXPECT_GT(next, 11025 + 4 * kDeviceFrames);
    StopPlay(1);
    apptest::DrainPlayback(kDeviceFrames, false);

    // Looped over [0.5 s, 0.75 s) (the file's [11025, 22050)): the link starts at the loop's
    // start and each jump back of the play position restarts it there; every run plays on
    // frame by frame, past the loop's end by at most the follow's delay.
    vip->pi_RangeInfo.ri_Left = kRate / 2;
    vip->pi_RangeInfo.ri_Right = kRate * 3 / 4;
    plat::VirtualTakeOutput(0);
    plat::VirtualTakeOutput(1);
    looped = true;
    next = -2;
    PlayDialogLoop(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    int64_t highest = 0;
    for (int32_t b = 0; b < 30; ++b) {
        step(200 + b);
        highest = std::max(highest, next - 1);
    }
    PlayDialogStop();
    apptest::DrainPlayback(kDeviceFrames, false);
    ASSERT_EQ(restarts.size(), 3u) << "the start and two jumps back";
    for (size_t k = 0; k < restarts.size(); ++k) {
        EXPECT_GE(restarts[k], 11025) << "run " << k;
        EXPECT_LE(restarts[k], 11025 + 2 * kDeviceFrames) << "run " << k;
    }
    EXPECT_GT(highest, 22050 - 2 * kDeviceFrames);
    EXPECT_LT(highest, 22050 + 3 * kDeviceFrames);
}

// A MIDI file linked to a VIP plays through the MIDI engine on the program's MIDI output
// ([Special] "GlobalMidiPlayDevice" 1, "Virtual B"), with the audio device and the MIDI clock
// stepped together from the play start. File Start -11025 (250 ms): every message of the file,
// exact bytes, at its time plus 250 ms (within the engine's 2 ms tick), nothing on the other
// port. Played again from the cursor at 0.5 s (video time 250 ms): the controller and program
// set before it first, then the events from 250 ms rebased; a stop while a note sounds lets go
// of it, and nothing follows. Looped, every jump back restarts it. The page's preview plays it.
TEST_F(ProgramMediaLinkTest, AMidiLinkPlaysInStepWithTheProjectAndFollowsItsLoops) {
    const char* names[] = {"Virtual B", "Virtual A"};  // table order: A 0, B 1
    plat::midi::VirtualSetPorts(names, 2);
    plat::midi::SetSteppedClock(true);
    ini("Special", "GlobalMidiPlayDevice", "1");
    ASSERT_NE(StartOnWave(), nullptr);
    ProjektInfo* vip = NewVip(1, kRate * 2);
    ASSERT_NE(vip, nullptr);
    ui::PumpPendingMessages();
    // Division 500 at the default 120 BPM: one tick is one millisecond.
    using Msg = std::vector<uint8_t>;
    const std::vector<std::pair<int32_t, Msg>> file = {
        {0, {0xC0, 5}},          {0, {0xB0, 7, 100}},  {0, {0x90, 60, 100}}, {200, {0x80, 60, 0}},
        {300, {0x90, 64, 80}},   {600, {0xB0, 7, 80}}, {700, {0x80, 64, 0}}, {800, {0x91, 67, 70}},
        {1000, {0x81, 67, 0}}};
    std::string track;
    int32_t last = 0;
    for (const auto& [ms, bytes] : file) {
        int32_t delta = ms - last;
        last = ms;
        std::string vlq(1, char(delta & 0x7F));
        while (delta >>= 7) vlq.insert(vlq.begin(), char(0x80 | (delta & 0x7F)));
        track += vlq + std::string(bytes.begin(), bytes.end());
    }
    track += std::string("\0\xFF\x2F\0", 4);
    const std::string midi = dir_ + "cue.mid";
    std::string smf("MThd\0\0\0\6\0\0\0\1\x01\xF4MTrk", 18);
    for (int shift = 24; shift >= 0; shift -= 8) smf += char((track.size() >> shift) & 0xFF);
    apptest::WriteAll(midi, smf + track);
    vip->pi_VideoValue = -11025;
    CKor4View* view = apptest::ViewOf(DocOf(vip));
    ASSERT_NE(view, nullptr);
    auto space = [&] {
        view->SetFocus();
        ui::test::SendKey(view->Handle(), VK_SPACE, true);
        ui::test::SendKey(view->Handle(), VK_SPACE, false);
    };
    uint64_t start = 0;
    double stepped = 0;  // µs of both clocks since the play start
    auto take = [&](int32_t port) {
        std::vector<plat::midi::VirtualMessage> got(256);
        std::vector<std::pair<double, Msg>> out;
        const int32_t n = plat::midi::VirtualTakeOutput(port, got.data(), int32_t(got.size()));
        for (int32_t i = 0; i < n; ++i) {
            const plat::midi::VirtualMessage& m = got[size_t(i)];
            out.push_back({double(int64_t(m.vm_StampNs - start)) / 1e6, Msg(m.vm_Bytes, m.vm_Bytes + m.vm_Count)});
        }
        return out;
    };
    auto play = [&](int32_t buffers) {
        for (int32_t b = 0; b < buffers; ++b) {
            const double next = stepped + kDeviceFrames * 1e6 / kRate;
            plat::midi::StepClock(uint32_t(std::llround(next) - std::llround(stepped)));
            stepped = next;
            plat::VirtualStep(kDeviceFrames);
            ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
            ui::PumpPendingMessages();
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        }
    };
    auto expectHeard = [](const std::vector<std::pair<double, Msg>>& got,
                          const std::vector<std::pair<double, Msg>>& want, const char* what) {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].second, want[i].second) << what << ", message " << i;
            EXPECT_NEAR(got[i].first, want[i].first, 2.0) << what << ", message " << i;
        }
    };
    // "Pre&view" plays the file from its start on its own; pressed again it stops, letting go
    // of the note that sounds.
    std::vector<std::pair<double, Msg>> previewed, afterPreview;
    ASSERT_TRUE(MediaLink([&](HWND dlg) {
        dlgtest::Type(dlg, kMlPath, midi.c_str());
        ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
        start = plat::midi::NowNs();
        dlgtest::Click(dlg, kMlPreview);
        plat::midi::StepClock(100000);
        dlgtest::Click(dlg, kMlPreview);
        previewed = take(1);
        plat::midi::StepClock(300000);
        afterPreview = take(1);
        dlgtest::Click(dlg, IDOK);
    }));
    ui::PumpPendingMessages();
    expectHeard(previewed, {{0, {0xC0, 5}}, {0, {0xB0, 7, 100}}, {0, {0x90, 60, 100}}, {100, {0x80, 60, 0}}},
                "the preview");
    EXPECT_TRUE(afterPreview.empty()) << "the preview stopped";
    ASSERT_EQ(vip->pi_VideoFlags & (kLinkActive | kLinkOpen | kLinkStreamVideo), kLinkActive | kLinkOpen);
    EXPECT_EQ(ProjectVideoLengthMs(vip), 1000);

    take(1);
    start = plat::midi::NowNs();
    space();
    ASSERT_EQ(PlaybackRunning, 1);
    play(60);  // 1.39 s: past the last message at 1250 ms
    std::vector<std::pair<double, Msg>> want;
    for (const auto& [ms, bytes] : file) want.push_back({ms + 250.0, bytes});
    expectHeard(take(1), want, "from the start");
    EXPECT_TRUE(take(0).empty()) << "only the program's MIDI output";
    StopPlay(1);
    apptest::DrainPlayback(kDeviceFrames, false);
    EXPECT_TRUE(take(1).empty()) << "nothing sounded at the stop";

    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kRate / 2;
    start = plat::midi::NowNs();
    stepped = 0;
    space();
    ASSERT_EQ(PlaybackRunning, 1);
    play(10);  // 232 ms: video time 482 ms, the note of 300 ms sounds
    expectHeard(take(1), {{0, {0xB0, 7, 100}}, {0, {0xC0, 5}}, {50, {0x90, 64, 80}}}, "from 250 ms");
    const double stopped = stepped / 1000;
    StopPlay(1);
    apptest::DrainPlayback(kDeviceFrames, false);
    plat::midi::StepClock(600000);
    expectHeard(take(1), {{stopped, {0x80, 64, 0}}}, "the stop");

    // Looped over [0.5 s, 0.75 s) (video time 250 to 500 ms): each jump back of the play
    // position restarts the link at the loop's start, in step: the note it left sounding let go,
    // the controller and program again, then the note of 300 ms 50 ms into the pass.
    vip->pi_RangeInfo.ri_Left = kRate / 2;
    vip->pi_RangeInfo.ri_Right = kRate * 3 / 4;
    take(1);
    start = plat::midi::NowNs();
    stepped = 0;
    PlayDialogLoop(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    play(30);  // 697 ms: two jumps back
    const auto looped = take(1);
    PlayDialogStop();
    apptest::DrainPlayback(kDeviceFrames, false);
    const std::vector<Msg> pass = {{0x80, 64, 0}, {0xB0, 7, 100}, {0xC0, 5}, {0x90, 64, 80}};
    ASSERT_EQ(looped.size(), 11u);
    const double bufferMs = kDeviceFrames * 1000.0 / kRate;
    for (size_t i = 0; i < looped.size(); ++i) {
        const size_t k = (i + 1) / 4, at = (i + 1) % 4;  // pass 0 has no note to let go
        EXPECT_EQ(looped[i].second, pass[at]) << "pass " << k << ", message " << at;
        if (k > 0 && at < 3) {
            EXPECT_GE(looped[i].first, 250.0 * double(k) - 2.0) << "restarted after the jump, pass " << k;
            EXPECT_LE(looped[i].first, 250.0 * double(k) + 2 * bufferMs) << "restarted at the jump, pass " << k;
        }
    }
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(looped[k == 0 ? 2 : 4 * k + 2].first, 250.0 * double(k) + 50, 2 * bufferMs)
            << "in step, pass " << k;
}

// An AVI plays in the link player: its picture in the player's window, its sound on the user's
// play device 1 beside the project's device 0. Every sound sample heard is the file's next one from the project's
// position on, the window shows the frame at the sound's position; muted, the device hears
// nothing, the picture runs on the player's clock and a clock 300 ms ahead is sought back to the
// play position at the next follow (more than 150 ms off).
TEST_F(ProgramMediaLinkTest, AnAviPlaysInTheLinkPlayerWithItsSoundOnASecondUnit) {
    ini("Setup", "UseDirectShowForAVI", "0");
    ProjektInfo* vip = VipOnDeviceZeroWithPlayDeviceOne();
    ASSERT_NE(vip, nullptr);
    ui::PumpPendingMessages();
    // Each sound frame tells its own index: left the low 15 bits, right the rest.
    const std::string cue = dir_ + "cue.wav", avi = dir_ + "sound.avi";
    apptest::WriteAll(cue, apptest::StereoWaveImage(kRate * 2, [](int i) { return int16_t(i & 0x7FFF); },
                                                    [](int i) { return int16_t(i >> 15); }));
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + video_ + "' -i '" + cue + "' -map 0:v -map 1:a -c:v copy -c:a pcm_s16le '" +
                           avi + "' >/dev/null 2>&1").c_str()),
              0);
    EXPECT_EQ(IsAviFileVideo(avi.c_str(), 1), 1);
    vip->pi_VideoValue = -11025;
    bool allOptions = false;
    ASSERT_TRUE(MediaLink([&](HWND dlg) {
        using namespace dlgtest;
        Type(dlg, kMlPath, avi.c_str());
        ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
        allOptions = Enabled(dlg, kMlMuted) && Enabled(dlg, kMlInProgramWindow) && Enabled(dlg, kMlCopy) &&
                     Enabled(dlg, kMlShowTrack);
        if (!Checked(dlg, kMlSync)) Click(dlg, kMlSync);
        if (Checked(dlg, kMlMuted)) Click(dlg, kMlMuted);  // a new VIP's links start muted
        ui::test::OnNextModalDialog([&](HWND box) { Click(box, IDCANCEL); });  // "C&ontinue": no sound loaded
        Click(dlg, IDOK);
    }));
    ui::PumpPendingMessages();
    EXPECT_TRUE(allOptions) << "every video option applies to the link player's AVI";
    ASSERT_EQ(vip->pi_VideoFlags & (kLinkActive | kLinkOpen | kLinkStreamVideo | kLinkOwnPlayer), kLinkActive | kLinkOpen);
    EXPECT_EQ(ProjectVideoLengthMs(vip), 2000);
    EXPECT_EQ(VideoWindowHandle(), nullptr) << "not the program's own player";
    const HWND window = LinkVideoWindowHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WindowFrameIndex(window), 0);
    EngineTestClock.TickCount = [] { return uint32_t(g_Now); };
    struct ClockBack {
        ~ClockBack() { EngineTestClock.TickCount = nullptr; }
    } clockBack;
    plat::VirtualTakeOutput(0);
    plat::VirtualTakeOutput(1);
    CKor4View* view = apptest::ViewOf(DocOf(vip));
    ASSERT_NE(view, nullptr);
    auto space = [&] {
        view->SetFocus();
        ui::test::SendKey(view->Handle(), VK_SPACE, true);
        ui::test::SendKey(view->Handle(), VK_SPACE, false);
    };
    const double bufferMs = kDeviceFrames * 1000.0 / kRate;
    int64_t projectHeard = 0, next = -1, linkHeard = 0;
    auto step = [&](int32_t b) {
        plat::VirtualStep(kDeviceFrames);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
        ui::PumpPendingMessages();
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        g_Now += bufferMs;
        projectHeard += int64_t(plat::VirtualTakeOutput(0).size() / 4);
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(1);
        std::vector<int16_t> link(bytes.size() / 2);
        if (!link.empty()) std::memcpy(link.data(), bytes.data(), link.size() * 2);
        linkHeard += int64_t(link.size() / 2);
        for (size_t i = 0; i + 1 < link.size(); i += 2) {
            const int64_t f = int64_t(uint16_t(link[i])) | int64_t(link[i + 1]) << 15;
            if (next < 0) {
                EXPECT_NEAR(double(f), double(projectHeard - kDeviceFrames - 11025), 2.0 * kDeviceFrames) << b;
                next = f;
            }
            ASSERT_EQ(f, next) << "buffer " << b << " sample " << i / 2;
            ++next;
        }
    };
    space();
    ASSERT_EQ(PlaybackRunning, 1);
    for (int32_t b = 0; b < 24; ++b) {
        step(b);
        if (next < 0) continue;
        // The picture is the frame at the sound heard so far.
        const double ms = LinkPlayerPosition(vip);
        EXPECT_NEAR(ms, double(next) * 1000.0 / kRate, 1e-6) << "buffer " << b;
        EXPECT_EQ(WindowFrameIndex(window), int32_t(ms * 25 / 1000)) << "buffer " << b;
        EXPECT_NEAR(double(next), double(projectHeard - 11025), 2.0 * kDeviceFrames) << "in step, buffer " << b;
    }
    EXPECT_GT(next, 10 * kDeviceFrames) << "the sound plays from File Start on";
    StopPlay(1);
    apptest::DrainPlayback(kDeviceFrames, false);
    plat::VirtualTakeOutput(1);
    plat::VirtualStep(kDeviceFrames);
    EXPECT_TRUE(plat::VirtualTakeOutput(1).empty()) << "a stop silences it";

    // "Play Video without sound".
    ASSERT_TRUE(MediaLink([&](HWND dlg) {
        dlgtest::Click(dlg, kMlMuted);
        dlgtest::Click(dlg, IDOK);
    }));
    ASSERT_TRUE(vip->pi_VideoFlags & kLinkPlayMuted);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kRate / 2;
    plat::VirtualTakeOutput(0);
    plat::VirtualTakeOutput(1);
    projectHeard = kRate / 2;
    linkHeard = 0;
    space();
    ASSERT_EQ(PlaybackRunning, 1);
    double started = -1;
    for (int32_t b = 0; b < 8; ++b) {
        step(100 + b);
        const double ms = LinkPlayerPosition(vip);
        if (b == 0) started = ms - bufferMs;
        EXPECT_NEAR(ms, started + (b + 1) * bufferMs, 1e-6) << "the player's clock, buffer " << b;
        // Drawn at the follow, one buffer of the clock ago.
        EXPECT_EQ(WindowFrameIndex(window), int32_t((ms - bufferMs) * 25 / 1000)) << "buffer " << b;
    }
    EXPECT_NEAR(started, 250.0, 2 * bufferMs) << "from the cursor's video time";
    EXPECT_EQ(linkHeard, 0) << "muted";
    g_Now += 300;
    const double vt = (double(projectHeard) - 11025) * 1000.0 / kRate;
    EXPECT_GT(LinkPlayerPosition(vip) - vt, 250.0);
    step(200);
    EXPECT_NEAR(LinkPlayerPosition(vip), (double(projectHeard) - 11025) * 1000.0 / kRate, 2 * bufferMs)
        << "sought back to the play position";
    EXPECT_EQ(WindowFrameIndex(window), int32_t((LinkPlayerPosition(vip) - bufferMs) * 25 / 1000));
    StopPlay(1);
    apptest::DrainPlayback(kDeviceFrames, false);
}

// "prioritize Video Play" is the program-wide [Factors] "Flags4" bit 0x10000, shown again by the
// page. With it the window's clock steps by frames: a clock 200 ms ahead is caught up a frame per
// tick (a step and a pull) instead of at once, the first tick after a seek is dropped, and while
// drawing is slow every other tick.
TEST_F(ProgramMediaLinkTest, PrioritizedVideoStepsByFramesAndIsKeptProgramWide) {
    ProjektInfo* vip = LinkedVip();
    ASSERT_NE(vip, nullptr);
    const HWND window = VideoWindowHandle();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(MediaLink([&](HWND dlg) {
        EXPECT_FALSE(dlgtest::Checked(dlg, kMlPrioritize));
        dlgtest::Click(dlg, kMlPrioritize);
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_TRUE(uint32_t(int32_t(svc::app::GetProgramSetting("Factors", "Flags4", 0))) & kFlags4PrioritizeVideo);
    bool shown = false;
    ASSERT_TRUE(MediaLink([&](HWND dlg) {
        shown = dlgtest::Checked(dlg, kMlPrioritize);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_TRUE(shown);
    CKor4View* view = apptest::ViewOf(DocOf(vip));
    ASSERT_NE(view, nullptr);
    view->SetFocus();
    ui::test::SendKey(view->Handle(), VK_SPACE, true);
    ui::test::SendKey(view->Handle(), VK_SPACE, false);
    ASSERT_EQ(PlaybackRunning, 1);
    struct Row {
        double advance;
        int32_t frame;
    };
    int32_t tick = 0;
    for (const Row& r : {Row{40, 0}, Row{40, 1}, Row{200, 3}, Row{40, 5}, Row{40, 7}, Row{40, 8}}) {
        g_Now += r.advance;
        ASSERT_EQ(TimerTick(), 1);
        EXPECT_EQ(WindowFrameIndex(window), r.frame) << "tick " << tick++;
    }
    // Drawing slows to 50 ms a frame (two clock readings of 25 ms each): once the last two
    // drawings took longer than a frame on average, every other tick is dropped (the frame
    // stays); fast again, every tick draws.
    std::string drawn;
    int32_t last = WindowFrameIndex(window);
    for (int32_t t = 0; t < 12; ++t) {
        g_CallCost = t < 7 ? 25 : 0;
        g_Now += 40;
        ASSERT_EQ(TimerTick(), 1);
        g_CallCost = 0;
        const int32_t now = WindowFrameIndex(window);
        drawn += now != last ? 'd' : '-';
        last = now;
    }
    EXPECT_EQ(drawn, "dd-d-d-ddddd");
    StopPlay(1);
    apptest::DrainPlayback(kDeviceFrames, false);
}

// "Extract Audio from Video" writes the video's sound beside it: the samples ffmpeg decodes.
TEST_F(ProgramMediaLinkTest, ExtractAudioWritesTheSoundBesideTheVideo) {
    ASSERT_NE(StartOnWave(), nullptr);
    ProjektInfo* vip = NewVip(1, kRate * 2);
    ASSERT_NE(vip, nullptr);
    const std::string avi = SoundVideo(), wav = dir_ + "withsound.wav";
    std::string told;
    ASSERT_TRUE(MediaLink([&](HWND dlg) {
        using namespace dlgtest;
        Type(dlg, kMlPath, avi.c_str());
        ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
        EXPECT_TRUE(Enabled(dlg, kMlExtract));
        EXPECT_FALSE(Enabled(dlg, kMlCopy));
        EXPECT_FALSE(Enabled(dlg, kMlMuted));
        ui::test::OnNextModalDialog([&](HWND box) {
            told = Text(box, controls::kBoxTextId);
            Click(box, IDOK);
        });
        Click(dlg, kMlExtract);
        ui::test::OnNextModalDialog(nullptr);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_NE(told.find(wav), std::string::npos) << told;
    const std::string ours = dir_ + "ours.raw", theirs = dir_ + "theirs.raw";
    ASSERT_EQ(std::system(("sox '" + wav + "' -t raw -e signed -b 16 '" + ours + "'").c_str()), 0);
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + avi + "' -f s16le '" + theirs + "'").c_str()), 0);
    const std::string a = apptest::ReadAll(ours), b = apptest::ReadAll(theirs);
    EXPECT_EQ(a.size(), size_t(kRate) * 4);
    EXPECT_TRUE(a == b) << a.size() << " vs " << b.size();
}

// The link player's window: a window of its own, or with "Video in Koravant window" a child of
// the main frame from the next play on; sized by its context menu and by the frame's menu,
// whose items are checked at the size it has; its "Media Link..." opens the page.
TEST_F(ProgramMediaLinkTest, TheLinkPlayersWindowSitsWhereTheLinkSaysAndHasItsSizeMenu) {
    ini("Setup", "UseDirectShowForAVI", "0");
    ASSERT_NE(StartOnWave(), nullptr);
    ProjektInfo* vip = NewVip(1, kRate * 2);
    ASSERT_NE(vip, nullptr);
    ui::PumpPendingMessages();
    ASSERT_EQ(IsAviFileVideo(video_.c_str(), 1), 1);
    ASSERT_TRUE(MediaLink([&](HWND dlg) {
        using namespace dlgtest;
        Type(dlg, kMlPath, video_.c_str());
        ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
        if (Checked(dlg, kMlInProgramWindow)) Click(dlg, kMlInProgramWindow);  // a new VIP's links start in it
        Click(dlg, IDOK);
    }));
    ui::PumpPendingMessages();
    const HWND main = GetKorMainFrame()->Handle();
    HWND window = LinkVideoWindowHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ui::GetWindowStyle(window) & WS_CHILD, 0u) << "a window of its own";
    auto clientIs = [](HWND w, int cw, int ch) {
        RECT c{};
        ui::GetClientRect(w, &c);
        return c.right - c.left == cw && c.bottom - c.top == ch;
    };
    auto rightClick = [](HWND w, UINT choose) {
        ui::test::ChooseNextPopupItem(choose);
        ui::test::SendMouse(w, ui::test::kRightDown, 5, 5, 0);
        ui::test::SendMouse(w, ui::test::kRightUp, 5, 5, 0);
        ui::PumpPendingMessages();
    };
    auto checkedInFrameMenu = [&](UINT id) {
        ui::CmdUI cmd;
        cmd.id = id;
        GetKorMainFrame()->UpdateCommand(&cmd);
        return cmd.checked;
    };
    struct Row {
        UINT command;
        int width, height;
    };
    for (const Row& r : {Row{33898, 32, 16}, Row{33899, 16, 8}, Row{33900, 128, 64}}) {
        rightClick(window, r.command);
        EXPECT_TRUE(clientIs(window, r.width, r.height)) << r.command;
        EXPECT_TRUE(checkedInFrameMenu(r.command)) << r.command;
        EXPECT_FALSE(checkedInFrameMenu(33897)) << r.command;
    }
    EXPECT_EQ(WindowFrameIndex(window), 0) << "the first frame, at double size";
    plat::CreateFolders(kortest::ArtifactsDir());
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/link_window_double.png").c_str(), window));
    // The frame's menu sizes it as well.
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(main, 33897));
    ui::PumpPendingMessages();
    EXPECT_TRUE(clientIs(window, 64, 32));
    // Its "Media Link..." opens the page, where the user asks for the Koravant window.
    std::string caption;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        caption = dlgtest::Caption(dlg);
        dlgtest::Click(dlg, kMlInProgramWindow);
        dlgtest::Click(dlg, IDOK);
    });
    rightClick(window, 32972);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(caption, "Media Link");
    ASSERT_TRUE(vip->pi_VideoFlags & kLinkInProgramWindow);
    // Played, it opens again inside the main frame, where it showed the frame at the cursor.
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kRate / 2;
    // The space bar in the link window plays, as in the track view.
    ui::SetFocus(window);
    ASSERT_EQ(ui::GetFocus(), window);
    ui::test::SendKey(window, VK_SPACE, true);
    ui::test::SendKey(window, VK_SPACE, false);
    ASSERT_EQ(PlaybackRunning, 1);
    window = LinkVideoWindowHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(ui::GetWindowStyle(window) & WS_CHILD, 0u);
    EXPECT_EQ(ui::GetParent(window), main) << "a child of the main frame";
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(main, 33897));
    ui::PumpPendingMessages();
    EXPECT_TRUE(clientIs(window, 64, 32)) << "the frame's menu sizes the child too";
    EXPECT_EQ(WindowFrameIndex(window), 12) << "the frame at 500 ms";
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/link_window_in_frame.png").c_str(), main));
    StopPlay(1);
    apptest::DrainPlayback(kDeviceFrames, false);
}

// An AVI for the link player dropped on the ruler of a shorter VIP lengthens it to the video's
// end (181 s, beyond a VIP's three minutes); a longer VIP stays as it is.
TEST_F(ProgramMediaLinkTest, ADroppedAviLongerThanTheProjectLengthensIt) {
    ini("Setup", "UseDirectShowForAVI", "0");
    const std::string longer = dir_ + "long.avi";
    ASSERT_TRUE(MakeIndexVideo(longer, "25", 181));
    ASSERT_NE(StartOnWave(), nullptr);
    for (const int32_t length : {kRate / 2, kRate * 200}) {
        ProjektInfo* vip = NewVip(1, length);
        ASSERT_NE(vip, nullptr);
        ui::PumpPendingMessages();
        const RECT strip = ViewStateOf(vip)->vw_VideoStrip;
        ASSERT_EQ(OnDropFiles(vip, {longer}, POINT{strip.left + 10, 0}), 1);
        ASSERT_NE(LinkVideoWindowHandle(), nullptr) << "the link player's";
        EXPECT_EQ(vip->pi_Length, std::max(length, 181 * kRate)) << length;
    }
}

}  // namespace

namespace {

// The index a thumbnail of width w and height h at (x, y) of the window shows; -1 when its
// lower half is not black (no frame there).
int32_t ThumbIndex(HWND hwnd, int x, int y, int w, int h) {
    int32_t index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int px = x + (2 * bit + 1) * w / 16;
        if (GetGValue(apptest::WindowPixel(hwnd, px, y + 3 * h / 4)) > 128) return -1;
        if (GetGValue(apptest::WindowPixel(hwnd, px, y + h / 4)) > 128) index |= 1 << bit;
    }
    return index;
}

// The frames as ffmpeg decodes them (64 x 32, bgr24, top-down) and the times ffprobe lists.
struct FfmpegFrames {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<double> startMs;
    bool Read(const std::string& video, const std::string& raw) {
        if (std::system(("ffmpeg -v error -y -i '" + video + "' -f rawvideo -pix_fmt bgr24 '" + raw + "'").c_str()) != 0)
            return false;
        const std::string all = apptest::ReadAll(raw);
        for (size_t at = 0; at + 64 * 32 * 3 <= all.size(); at += 64 * 32 * 3)
            frames.emplace_back(all.begin() + long(at), all.begin() + long(at + 64 * 32 * 3));
        FILE* p = popen(("ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time "
                         "-of default=nw=1:nk=1 '" + video + "'").c_str(), "r");
        if (!p) return false;
        for (double t = 0; std::fscanf(p, "%lf", &t) == 1;) startMs.push_back(t * 1000.0);
        pclose(p);
        return !frames.empty() && frames.size() == startMs.size();
    }
    // The frame whose interval covers the time; -1 before the first or past the last.
    int32_t At(double ms) const {
        if (ms < 0 || startMs.empty() || ms >= startMs.back() + 40) return -1;
        return int32_t(std::upper_bound(startMs.begin(), startMs.end(), ms) - startMs.begin()) - 1;
    }
    // Every block of the thumbnail at (x, y, w, h) has the colour ffmpeg's frame k has there.
    bool Shows(HWND hwnd, int x, int y, int w, int h, int32_t k, std::string* why) const {
        for (int sy : {8, 24})
            for (int sx = 4; sx < 64; sx += 8) {
                const COLORREF c = apptest::WindowPixel(hwnd, x + (2 * sx + 1) * w / 128, y + (2 * sy + 1) * h / 64);
                const uint8_t* f = &frames[size_t(k)][size_t(sy * 64 + sx) * 3];
                if (std::abs(int(GetBValue(c)) - f[0]) > 24 || std::abs(int(GetGValue(c)) - f[1]) > 24 ||
                    std::abs(int(GetRValue(c)) - f[2]) > 24) {
                    *why = "frame " + std::to_string(k) + " block (" + std::to_string(sx) + "," + std::to_string(sy) +
                           "): window " + std::to_string(GetGValue(c)) + ", ffmpeg " + std::to_string(f[1]);
                    return false;
                }
            }
        return true;
    }
};

// The decoder of the video track's thread, held at each frame until the test lets it on.
struct DecodeGate {
    std::mutex m;
    std::condition_variable cv;
    int allowed = 0, entered = 0;
    bool timedOut = false;
};
DecodeGate* g_Gate = nullptr;
void GatedDecode() {
    std::unique_lock<std::mutex> l(g_Gate->m);
    const int me = ++g_Gate->entered;
    g_Gate->cv.notify_all();
    if (!g_Gate->cv.wait_for(l, std::chrono::seconds(20), [me] { return g_Gate->allowed >= me; })) g_Gate->timedOut = true;
}
// Lets the decoder start `more` frames and waits until it stands at the gate after them.
bool LetDecode(int more) {
    std::unique_lock<std::mutex> l(g_Gate->m);
    g_Gate->allowed += more;
    g_Gate->cv.notify_all();
    const int until = g_Gate->allowed + 1;
    return g_Gate->cv.wait_for(l, std::chrono::seconds(20), [until] { return g_Gate->entered >= until; });
}

class ProgramVideoTrackTest : public ProgramVideoLinkTest {
protected:
    void TearDown() override {
        if (g_Gate) {
            {
                std::lock_guard<std::mutex> l(g_Gate->m);
                g_Gate->allowed = 1 << 30;
            }
            g_Gate->cv.notify_all();
            WaitVideoTrack(20000);
        }
        VideoTrackDecode.BeforeDecode = nullptr;
        delete g_Gate;
        g_Gate = nullptr;
        ProgramVideoLinkTest::TearDown();
    }
};

// The strip of a linked VIP shows one thumbnail per (W + 1) pixels, each the frame at the
// project position under its left edge, as ffmpeg decodes it; the boxes beside it show the
// frames at the range ends. The track's thread decodes them one by one behind a gate while the
// ui goes on (asks again, repaints): the ui draws what has arrived at the thread's message.
TEST_F(ProgramVideoTrackTest, TheThreadDecodesTheStripWhileTheUiGoesOnAndTheUiDrawsIt) {
    struct Layout {
        int32_t width, height, fw, fh, touching, n, W;
    };
    for (const Layout& l : {Layout{202, 30, 320, 240, 0, 4, 40}, Layout{202, 30, 320, 240, 1, 4, 41},
                            Layout{38, 30, 320, 240, 0, 0, 40}, Layout{40, 30, 320, 240, 1, 1, 41},
                            Layout{202, 30, 0, 240, 0, 0, 0}}) {
        int32_t W = -1;
        EXPECT_EQ(VideoThumbnailLayout(l.width, l.height, l.fw, l.fh, &W, l.touching), l.n) << l.width << " " << l.touching;
        EXPECT_EQ(W, l.W) << l.width << " " << l.touching;
    }
    FfmpegFrames ff;
    ASSERT_TRUE(ff.Read(video_, dir_ + "clip.raw")) << ff.frames.size() << " frames, " << ff.startMs.size() << " times";
    ASSERT_EQ(ff.frames.size(), 50u);
    g_Gate = new DecodeGate;
    VideoTrackDecode.BeforeDecode = GatedDecode;
    ProjektInfo* vip = LinkedVip();
    ASSERT_NE(vip, nullptr);
    CKor4Doc* doc = DocOf(vip);
    ui::SetWindowPos(doc->m_Frame->Handle(), nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER);
    ui::PumpPendingMessages();
    const ProjektViewState* vs = ViewStateOf(vip);
    const RECT strip = vs->vw_VideoStrip, a = vs->vw_VideoHeader[0], b = vs->vw_VideoHeader[1];
    const int h = strip.bottom - strip.top;
    ASSERT_GT(h, 8);
    int32_t W = 0;
    const int32_t n = VideoThumbnailLayout(strip.right - strip.left, h, 64, 32, &W);
    ASSERT_GT(n, 3);
    vip->pi_VideoValue = 4410;  // the video runs 100 ms ahead of the project
    // The marked range, which the view's own redraws show too.
    const int32_t S = 11025, E = 33075;
    vip->pi_RangeInfo.ri_Left = S;
    vip->pi_RangeInfo.ri_Right = E;
    const HWND hwnd = apptest::ViewOf(doc)->Handle();
    const PaneView* display = &FirstTrack(vip)->si_Panes[0];
    auto frameAt = [&](int32_t p) { return ff.At(VideoTimeMs(vip, p)); };
    auto thumb = [&](int32_t i) { return frameAt(PixelToSamplePos(display, display->pv_Left + i * (W + 1))); };
    auto shows = [&](int32_t i, std::string* why) {
        return ff.Shows(hwnd, strip.left + i * (W + 1), strip.top, W, h, thumb(i), why);
    };
    ASSERT_GE(thumb(3), 0);
    // Asked while the decoder is held: the ui goes on, asks again and repaints (each time a
    // new request, which stops the held one at its next frame).
    svc::videoui::ShowRangeInVideo(vip, S, E, 0);
    ASSERT_TRUE(LetDecode(0)) << "the thread took the request";
    svc::videoui::ShowRangeInVideo(vip, S, E, 0);
    ui::InvalidateRect(hwnd, nullptr, true);
    ui::PumpPendingMessages();
    ASSERT_TRUE(LetDecode(1)) << "the first request stops before its frame";
    ui::PumpPendingMessages();
    EXPECT_EQ(ThumbIndex(hwnd, strip.left, strip.top, W, h), -1) << "nothing decoded for the stopped request";
    // Stepped: a frame at a time reaches the view at the thread's message.
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(LetDecode(1)) << i;
        EXPECT_EQ(ThumbIndex(hwnd, strip.left + i * (W + 1), strip.top, W, h), -1) << "not before the message, " << i;
        ui::PumpPendingMessages();
        std::string why;
        EXPECT_TRUE(shows(i, &why)) << "thumbnail " << i << ": " << why;
        EXPECT_EQ(ThumbIndex(hwnd, strip.left + (i + 1) * (W + 1), strip.top, W, h), -1) << "not yet " << i + 1;
    }
    {
        std::lock_guard<std::mutex> l(g_Gate->m);
        g_Gate->allowed = 1 << 30;
    }
    g_Gate->cv.notify_all();
    ASSERT_EQ(WaitVideoTrack(20000), 1);
    ui::PumpPendingMessages();
    auto checkStrip = [&](const char* when) {
        for (int32_t i = 0; i < n && thumb(i) >= 0; ++i) {
            std::string why;
            EXPECT_TRUE(shows(i, &why)) << when << ", thumbnail " << i << ": " << why;
            EXPECT_EQ(ThumbIndex(hwnd, strip.left + i * (W + 1), strip.top, W, h), thumb(i)) << when << ", thumbnail " << i;
        }
    };
    checkStrip("all decoded");
    // Box B, narrower than a thumbnail, shows one right-aligned.
    ASSERT_LT(b.right - b.left, W);
    std::string why;
    EXPECT_TRUE(ff.Shows(hwnd, b.right - W, b.top, W, h, frameAt(E), &why)) << "box B: " << why;
    // The window's own repaint draws the strip again from the frames the ui has: nothing decoded.
    int entered = 0;
    {
        std::lock_guard<std::mutex> l(g_Gate->m);
        entered = g_Gate->entered;
    }
    ui::InvalidateRect(hwnd, nullptr, true);
    ui::PumpPendingMessages();
    ASSERT_EQ(WaitVideoTrack(20000), 1);
    {
        std::lock_guard<std::mutex> l(g_Gate->m);
        EXPECT_EQ(g_Gate->entered, entered) << "repainted without decoding";
    }
    checkStrip("repainted");
    // A wider box A shows the frame at the range start; a box B with right edge 0 is left out.
    ProjektViewState* wide = ViewStateOf(vip);
    wide->vw_VideoHeader[0].right = wide->vw_VideoHeader[0].left + W + 2;
    wide->vw_VideoHeader[1] = RECT{0, 0, 0, 0};
    svc::videoui::ShowRangeInVideo(vip, S, E, 1);
    ASSERT_EQ(WaitVideoTrack(20000), 1);
    ui::PumpPendingMessages();
    EXPECT_TRUE(ff.Shows(hwnd, a.left, a.top, W, h, frameAt(S), &why)) << "box A: " << why;
    EXPECT_FALSE(g_Gate->timedOut);
    plat::CreateFolders(kortest::ArtifactsDir());
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/video_strip.png").c_str(), hwnd));
    // The thread runs below normal (the test runs without the high-priority mode).
    EXPECT_EQ(VideoThreadLevels(nullptr), int32_t(plat::ThreadLevel::BelowNormal));
    // Closed while the thread is held before a frame: the close does not wait for it, and
    // the thread decodes nothing of the closed link.
    {
        std::lock_guard<std::mutex> l(g_Gate->m);
        g_Gate->allowed = g_Gate->entered;
    }
    vip->pi_VideoValue = 8820;  // other times, to be decoded
    svc::videoui::ShowRangeInVideo(vip, S, E, 0);
    ASSERT_TRUE(LetDecode(0)) << "held";
    CloseProjectVideo(vip);
    EXPECT_EQ(vip->pi_VideoFlags & kLinkOpen, 0);
    int held = 0;
    {
        std::lock_guard<std::mutex> l(g_Gate->m);
        held = g_Gate->entered;
        g_Gate->allowed = 1 << 30;
    }
    g_Gate->cv.notify_all();
    ASSERT_EQ(WaitVideoTrack(20000), 1);
    ui::PumpPendingMessages();
    {
        std::lock_guard<std::mutex> l(g_Gate->m);
        EXPECT_EQ(g_Gate->entered, held) << "nothing more was decoded";
    }
}

}  // namespace

namespace {

// The page strip: "Medien-verknüpfung" on the Options page opens this page, whose "Optionen"
// goes back; a wave project's view has no "Mixersetup" here either.
TEST_F(ProgramMediaLinkTest, ThePageStripLeadsToAndFromTheMediaLinkPage) {
    CKor4Doc* wave = StartOnWave();
    ASSERT_NE(wave, nullptr);
    ProjektInfo* vip = NewVip(1, kRate * 2);
    ASSERT_NE(vip, nullptr);
    ui::PumpPendingMessages();
    std::string media, back;
    bool mixer = true;
    ASSERT_TRUE(apptest::RunWithDialog(33927, [&](HWND options) {
        ui::test::OnNextModalDialog([&](HWND dlg) {
            media = dlgtest::Caption(dlg);
            mixer = dlgtest::Visible(dlg, 3819);
            dlgtest::Click(dlg, 3817);
        });
        dlgtest::Click(options, 3820);
    }));
    // The page posted last opens once the messages run.
    ui::test::OnNextModalDialog([&](HWND again) {
        back = dlgtest::Caption(again);
        dlgtest::Click(again, IDCANCEL);
    });
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(media, "Media Link");
    EXPECT_TRUE(mixer) << "a VIP has its mixer page";
    EXPECT_EQ(back, "Project Options");
}

}  // namespace
