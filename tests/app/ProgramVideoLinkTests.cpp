// A video linked to a virtual project in the running program: dropped on the ruler, shown in
// the video window, played on the stepped virtual device with the window's clock stepped with
// it; the frame the window shows (its index is drawn into the picture) follows the play
// position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "SteppedProgramFixture.h"
#include "app/doc/ProjectWindows.h"
#include "app/frame/MainFrame.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/services/VideoService.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/Transport.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestInput.h"
#include "support/TestPaths.h"
#include "ui/media/VideoLink.h"
#include "view/OpenFiles.h"
#include "view/ViewSetup.h"

namespace {

constexpr int32_t kRate = 44100;

double g_Now = 1000.0;
double TestClock() { return g_Now; }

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
    for (const Row& r : {Row{1, 32, 16}, Row{2, 16, 8}, Row{3, 128, 64}, Row{0, 64, 32}}) {
        EXPECT_EQ(SizeVideoWindow(r.factor, 1), 1) << r.factor;
        RECT c{};
        ui::GetClientRect(window, &c);
        EXPECT_EQ(c.right - c.left, r.width) << r.factor;
        EXPECT_EQ(c.bottom - c.top, r.height) << r.factor;
        EXPECT_EQ(SizeVideoWindow(r.factor == 0 ? 1 : 0, 0), 0) << "another size is not the current one";
    }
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
        VideoWindowTick();
    };
    const double bufferMs = kDeviceFrames * 1000.0 / kRate;
    plat::CreateFolders(kortest::ArtifactsDir());
    for (int32_t b = 0; b < 40 && PlaybackRunning; ++b) {
        step(bufferMs);
        ASSERT_FALSE(followed.empty());
        if (b == 0) continue;  // the first follow reports the preloaded buffers
        const double audioMs = VideoTimeMs(vip, followed.back());
        // A busy machine may report one buffer late; the window never strays further.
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
    VideoWindowTick();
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
    VideoWindowTick();
    EXPECT_EQ(VideoWindowPosition(), stopped);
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
    ASSERT_EQ(SaveProject(vip, 0, 0), 1);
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
    EXPECT_NE(VideoWindowHandle(), nullptr);
}

}  // namespace
