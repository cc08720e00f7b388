// A virtual project inside the running program: made through the new-window command with one
// object of a WAV opened from the command line, played with the space bar on the stepped
// virtual device. What the device plays must be the object's source samples, up to the end
// of the project's range, then silence and the end of playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SteppedProgramFixture.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "core/GlobalInfo.h"
#include "core/PageCache.h"
#include "core/VPointer.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "edit/RangeEdit.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayCache.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipObjects.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/ObjectValues.h"
#include "view/TrackView.h"

namespace {

constexpr int32_t kFrames = 1024;
constexpr int32_t kRate = 44100;
constexpr int32_t kObjectFrames = 8000;  // the project's range: 7.8 buffers

int16_t Left(int32_t i) { return int16_t(12000 * std::sin(i * 0.03)); }
int16_t Right(int32_t i) { return int16_t(-9000 * std::sin(i * 0.011)); }

std::string WaveFile(int32_t frames) {
    return apptest::StereoWaveImage(frames, [](int i) { return Left(i); }, [](int i) { return Right(i); });
}

// True once the object pass renders (an empty track renders without failing).
class ProgramVipPlayTest : public apptest::SteppedProgramFixture {
protected:
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        wav_ = dir_ + "song.wav";
        apptest::WriteAll(wav_, WaveFile(kRate));
    }
    // A one-track stereo VIP of `frames` frames in a new window.
    ProjektInfo* NewVip(int32_t frames) { return SteppedProgramFixture::NewVip(1, frames); }
    // The space bar in the VIP's view, `buffers` device buffers, what the device played.
    std::vector<int16_t> PlayWithSpaceBar(ProjektInfo* vip, int32_t buffers) {
        return apptest::PlayWithSpaceBar(DocOf(vip), buffers, kFrames);
    }

};

TEST_F(ProgramVipPlayTest, SpaceBarPlaysTheVipMixToTheRangeEnd) {
    CKor4Doc* wave = StartOnWave();
    ASSERT_NE(wave, nullptr);
    ProjektInfo* source = wave->m_Projekt;

    std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
    NewProjectParams p = apptest::NewParams(kProjektVip, 1, kObjectFrames, uint32_t(kSdkRam) | kSfStereo, name_, folder_);
    p.np_VipType = 4;  // stereo tracks
    ProjektInfo* vip = apptest::OpenNewWindow(app_, p);
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(vip->pi_Kind, kProjektVip);
    SampleInfo* track = FirstTrack(vip);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->si_Channels, 2);
    PlayListEntry* ple = apptest::AddSourceObject(track, source, 0, kObjectFrames, 0);
    ASSERT_NE(ple, nullptr);
    vip->pi_Length = kObjectFrames;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;

    CKor4Doc* doc = DocOf(vip);
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    ui::PumpPendingMessages();
    plat::VirtualTakeOutput(0);
    view->SetFocus();
    ASSERT_TRUE(ui::test::SendKey(view->Handle(), VK_SPACE, true));
    ASSERT_TRUE(ui::test::SendKey(view->Handle(), VK_SPACE, false));
    ASSERT_EQ(PlaybackRunning, 1);
    ASSERT_EQ(PlayProject, vip);
    for (int32_t b = 0; b < 12 && PlaybackRunning; ++b) {
        plat::VirtualStep(kFrames);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
        ui::PumpPendingMessages();
    }
    const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
    const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
    const int32_t played = int32_t(bytes.size() / 4);
    ASSERT_GE(played, kObjectFrames);
    // The source's samples (a gain stage may round them), then silence from the range end.
    int32_t loud = 0;
    for (int32_t i = 0; i < played; ++i) {
        const int32_t l = s[2 * i], r = s[2 * i + 1];
        if (i >= kObjectFrames) {
            ASSERT_EQ(l | r, 0) << "after the range end, frame " << i;
            continue;
        }
        ASSERT_NEAR(l, Left(i), std::max(4.0, 0.02 * std::abs(Left(i)))) << i;
        ASSERT_NEAR(r, Right(i), std::max(4.0, 0.02 * std::abs(Right(i)))) << i;
        loud += std::abs(l) > 1000;
    }
    EXPECT_GT(loud, kObjectFrames / 2) << "not silent";
    // The last buffer back, the main frame's timer stops playback.
    for (int32_t k = 0; k < 20 && (PlaybackRunning || AnyUnitOpen()); ++k) {
        plat::VirtualStep(kFrames);
        WaitPlaybackThreadIdle(10000);
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        ui::PumpPendingMessages();
    }
    EXPECT_EQ(PlaybackRunning, 0) << "playback ends after the range end";
}

// Two objects over the same frames sound together from the first buffer on, where playback
// starts with a jump; a span one object covers alone takes it without an add.
// Pitch +12 semitones: the program's start-up wired the mode choice and the play start
// prepares the object's stretcher, so the device gets the tone an octave up at the object's
// length.
TEST_F(ProgramVipPlayTest, APitchedObjectPlaysAnOctaveUp) {
    CKor4Doc* wave = StartOnWave();
    ASSERT_NE(wave, nullptr);
    ProjektInfo* vip = NewVip(kObjectFrames);
    ASSERT_NE(vip, nullptr);
    PlayListEntry* o = AddObject(FirstTrack(vip), wave->m_Projekt, 0, kObjectFrames, 0);
    ASSERT_NE(o, nullptr);
    o->ple_SourceEnd = kRate;  // source enough for the faster run
    o->ple_Resampler.rs_Words[0] = 1200;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    const std::vector<int16_t> s = PlayWithSpaceBar(vip, 12);
    ASSERT_GE(int32_t(s.size() / 2), kObjectFrames);
    EXPECT_NE(o->ple_Resampler.rs_Mode, 0);
    int32_t crossings = 0, sourceCrossings = 0;
    for (int32_t i = 0; i < kObjectFrames; ++i) {
        if (i && (s[size_t(2 * i)] >= 0) != (s[size_t(2 * i - 2)] >= 0)) ++crossings;
        if (i && (Left(i) >= 0) != (Left(i - 1) >= 0)) ++sourceCrossings;
    }
    // The frequency measured: twice the source's zero crossings over the same time.
    EXPECT_NEAR(double(crossings) / sourceCrossings, 2.0, 0.05);
}

TEST_F(ProgramVipPlayTest, OverlappingObjectsSoundTogetherFromTheStart) {
    CKor4Doc* wave = StartOnWave();
    ASSERT_NE(wave, nullptr);
    ProjektInfo* vip = NewVip(kObjectFrames);
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = FirstTrack(vip);
    PlayListEntry* first = AddObject(track, wave->m_Projekt, 0, kObjectFrames, 0);
    PlayListEntry* second = AddObject(track, wave->m_Projekt, 0, 3000, 20000);
    ASSERT_TRUE(first && second);
    // Neither cuts the other short, whichever the list holds first.
    first->ple_Flags |= kObjNotLimiting;
    second->ple_Flags |= kObjNotLimiting;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    const std::vector<int16_t> s = PlayWithSpaceBar(vip, 12);
    ASSERT_GE(int32_t(s.size() / 2), kObjectFrames);
    for (int32_t i = 0; i < kObjectFrames; ++i) {
        const double l = Left(i) + (i < 3000 ? Left(20000 + i) : 0);
        const double r = Right(i) + (i < 3000 ? Right(20000 + i) : 0);
        ASSERT_NEAR(s[size_t(2 * i)], l, std::max(4.0, 0.02 * std::abs(l))) << i;
        ASSERT_NEAR(s[size_t(2 * i + 1)], r, std::max(4.0, 0.02 * std::abs(r))) << i;
    }
}

// Holds every page read of the thread it names until released.
struct HeldRead {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id thread;
    bool entered = false, released = false;
};
HeldRead* g_Held = nullptr;
void HoldPageRead(const PageEntry*, int32_t kind, int32_t) {
    if (kind != 1 || !g_Held || std::this_thread::get_id() != g_Held->thread) return;
    std::unique_lock<std::mutex> lock(g_Held->m);
    g_Held->entered = true;
    g_Held->cv.notify_all();
    g_Held->cv.wait(lock, [] { return g_Held->released; });
}

// A VIP of a file-backed source streams from the read-ahead cache: while another thread's
// page read of that very source is held, every buffer is still filled in time and plays the
// source, and the status line shows the cache's disk share.
TEST_F(ProgramVipPlayTest, TheCachedVipPlaysOnWhileAnotherThreadsPageReadIsHeld) {
    CKor4Doc* wave = StartOnWave();
    ASSERT_NE(wave, nullptr);
    SampleInfo* source = FirstTrack(wave->m_Projekt);
    ASSERT_TRUE(source->si_Format & kSfFile);
    ProjektInfo* vip = NewVip(kRate);
    ASSERT_NE(vip, nullptr);
    AddObject(FirstTrack(vip), wave->m_Projekt, 0, kRate, 0);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;

    // Another file-backed project, in no window, whose page read another thread holds.
    char otherName[260] = "other.wav", otherFolder[260];
    std::snprintf(otherFolder, sizeof otherFolder, "%s", dir_.c_str());
    NewProjectParams np{};
    np.np_Length = 8 * 65536;
    np.np_Bits = 16;
    np.np_Format = uint32_t(kSdkFile) | kSfStereo;
    np.np_Tracks = 1;
    np.np_Name = otherName;
    np.np_Folder = otherFolder;
    np.np_Kind = kProjektWave;
    np.np_Rate = kRate;
    ProjektInfo* other = CreateProjekt(&np);
    ASSERT_NE(other, nullptr);
    SampleInfo* slow = FirstTrack(other);
    ASSERT_TRUE(slow->si_Format & kSfFile);
    ASSERT_EQ(FreeAllPagesForSI(slow), 1);
    HeldRead held;
    g_Held = &held;
    PageIoObserver = HoldPageRead;
    std::thread reader([&] {
        held.thread = std::this_thread::get_id();
        VPointer* vp = CreateShortPointer(slow, uint32_t(slow->si_Size / 2), kVpRead, __FILE__, __LINE__, 0);
        if (vp) FreeVPointer(vp, __FILE__, __LINE__);
    });
    {
        std::unique_lock<std::mutex> lock(held.m);
        ASSERT_TRUE(held.cv.wait_for(lock, std::chrono::seconds(20), [&] { return held.entered; }));
    }
    const std::vector<int16_t> out = PlayWithSpaceBar(vip, 30);
    const PlayCacheStats stats = GetPlayCacheStats();
    char status[200] = "PlayBuf: 1/4";
    AppendCacheStatusText(status, int32_t(sizeof status));
    {
        std::lock_guard<std::mutex> lock(held.m);
        held.released = true;
    }
    held.cv.notify_all();
    reader.join();
    PageIoObserver = nullptr;
    g_Held = nullptr;

    ASSERT_GE(int32_t(out.size() / 2), 30 * kFrames) << "every buffer came back while the read was held";
    for (int32_t i = 0; i < 30 * kFrames; ++i) {
        ASSERT_NEAR(out[2 * size_t(i)], Left(i), std::max(4.0, 0.02 * std::abs(Left(i)))) << i;
        ASSERT_NEAR(out[2 * size_t(i) + 1], Right(i), std::max(4.0, 0.02 * std::abs(Right(i)))) << i;
    }
    EXPECT_EQ(stats.active, 1);
    // Every read went through the cache: from its blocks, or (when its thread had not fetched
    // them yet on a loaded machine) read by the playback thread through the cache's own handle.
    EXPECT_GT(stats.servedReads + stats.misses, 0);
    EXPECT_EQ(PlayUnits[0].pu_Underruns, 0);
    EXPECT_NE(std::string(status).find("   Disk: "), std::string::npos) << status;
}

std::atomic<int32_t> g_sourceReads{0};
SampleInfo* g_readSource = nullptr;
void CountSourceReads(SampleInfo* source, int64_t, int32_t) {
    if (source == g_readSource) ++g_sourceReads;
}

// Played again, a VIP finds what the stopped cache preloaded at the cursor: its source is not
// read a second time. Zeroing the start of the source between two plays is heard in the next.
TEST_F(ProgramVipPlayTest, ASecondPlayTakesThePreloadAndHearsAnEditOfTheSource) {
    CKor4Doc* wave = StartOnWave();
    ASSERT_NE(wave, nullptr);
    SampleInfo* source = FirstTrack(wave->m_Projekt);
    ASSERT_TRUE(source->si_Format & kSfFile);
    ProjektInfo* vip = NewVip(kObjectFrames);
    ASSERT_NE(vip, nullptr);
    AddObject(FirstTrack(vip), wave->m_Projekt, 0, kObjectFrames, 0);
    const int32_t buffers = kObjectFrames / kFrames + 1;
    auto playToEnd = [&] {
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
        std::vector<int16_t> out = PlayWithSpaceBar(vip, buffers);
        for (int32_t k = 0; k < 20 && (PlaybackRunning || AnyUnitOpen()); ++k) {
            plat::VirtualStep(kFrames);
            WaitPlaybackThreadIdle(10000);
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
            ui::PumpPendingMessages();
        }
        EXPECT_EQ(PlaybackRunning, 0);
        return out;
    };
    // The frames before `silentTo` zero, the source's samples after them.
    auto expectPlayed = [&](const std::vector<int16_t>& out, int32_t silentTo, const char* what) {
        ASSERT_GE(int32_t(out.size() / 2), kObjectFrames) << what;
        for (int32_t i = 0; i < kObjectFrames; ++i) {
            const double l = i < silentTo ? 0 : Left(i), r = i < silentTo ? 0 : Right(i);
            ASSERT_NEAR(out[2 * size_t(i)], l, std::max(4.0, 0.02 * std::abs(l))) << what << " " << i;
            ASSERT_NEAR(out[2 * size_t(i) + 1], r, std::max(4.0, 0.02 * std::abs(r))) << what << " " << i;
        }
    };
    expectPlayed(playToEnd(), 0, "first play");
    RestartCachePreload(vip, 0);
    ASSERT_TRUE(RunCachePass());
    ASSERT_TRUE(IsFrameCached(source, 0));

    g_readSource = source;
    g_sourceReads = 0;
    PlayCacheReadObserver = CountSourceReads;
    expectPlayed(playToEnd(), 0, "second play");
    const PlayCacheStats stats = GetPlayCacheStats();
    EXPECT_EQ(g_sourceReads.load(), 0) << "the preloaded blocks served the second play";
    EXPECT_GT(stats.servedReads, 0);
    EXPECT_EQ(stats.misses, 0);

    ProjektInfo* wp = wave->m_Projekt;
    wp->pi_RangeInfo.ri_Left = 0;
    wp->pi_RangeInfo.ri_Right = 3000;
    ASSERT_EQ(ZeroRange(wp, 0), 1);
    expectPlayed(playToEnd(), 3000, "after the edit");
    EXPECT_GT(g_sourceReads.load(), 0);
    PlayCacheReadObserver = nullptr;
    g_readSource = nullptr;
}

}  // namespace
