// The render of a virtual project allocates nothing per buffer: 300 buffers of a unit without
// a device, in both mix formats, looping and backwards, with heap calls counted on this thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/TestEnv.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipRender.h"
#include "engine/render/VipTrackMix.h"
#include "engine/playback/Transport.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

// Renders a small virtual project through a play unit that has no device, with stub object and mix
// passes, so that the buffer path itself is what gets exercised. One test drives 300 fills per
// case and counts heap calls on its own thread. The other renders on a second thread while the
// first keeps rewriting the project's marked range, then publishes a new one. In both, a range
// update comes before each looped fill, and the project stays linked in the global list until its
// unit is closed.
std::atomic<bool> g_Counting{false};
// One counter per thread, so heap calls made by other threads while counting is on don't disturb
// the result.
thread_local int64_t t_Allocations = 0;
void Count() {
    if (g_Counting.load(std::memory_order_relaxed)) ++t_Allocations;
}
// The comma expression installs the hook during static initialisation, before a test body runs;
// the bool exists only to carry that call.
const bool g_Hooked = (kortest::SetAllocationHook(Count), true);

// Stands in for the object pass: fills the asked span with one byte value taken from its start
// position. The offset is in frames, so it is scaled by the frame size of the current mix format.
int32_t Source(PlayUnit*, RenderCursor*, SampleInfo*, void*, void* trackBuffer, int32_t frames, int32_t spanStart,
               int32_t frameOffset, int32_t) {
    const int32_t bpf = MixFrameBytes();
    std::memset(static_cast<char*>(trackBuffer) + size_t(frameOffset) * bpf, spanStart & 0x7F, size_t(frames) * bpf);
    return 1;
}

// Copies instead of summing, so a later track overwrites an earlier one; neither test looks at the
// mixed samples.
void Add(void* destination, const void* source, int32_t, int32_t frames, int32_t, int32_t) {
    std::memcpy(destination, source, size_t(frames) * MixFrameBytes());
}

TEST(VipRenderAllocTest, ThreeHundredBuffersAllocateNothing) {
    kortest::GlobalScope global;
    struct Case {
        uint32_t flags;
        int32_t mode;
        double speed;
    };
    // Float and 16-bit forward loops, a float loop backwards, and a near-zero speed, where 512
    // frames advance the position by only about 2.56 project frames.
    for (const Case& c : {Case{0, kPlayLoopRange, 1.0}, Case{kFlagsSixteenBitEngine, kPlayLoopRange, 1.0},
                          Case{0, kPlayLoopRange | kPlayReverse, -1.0}, Case{0, kPlayLoopRange, 0.005}}) {
        SCOPED_TRACE(c.flags);
        kortest::ResetServices();
        ResetPlaybackSettings();
        PlaySettings.Flags = c.flags;
        PlaySettings.StudioBuffer = 512;
        TrackMixTestSeam.RenderObjects = Source;
        TrackMixTestSeam.MixBlock = Add;
        SetPlaybackSpeed(c.speed);
        auto pi = std::make_unique<ProjektInfo>();
        // Zeroing has to come before the list setup, which it would otherwise wipe out.
        std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
        // The track list uses pi_Mode as its element counter.
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        ListInitUnlocked(&pi->pi_Masters, &pi->pi_MasterCount);
        ListInitUnlocked(&pi->pi_MarkerList, &pi->pi_Markers);
        ListPushBack(&pi->pi_Masters, AsNode(&pi->pi_Master), &pi->pi_MasterCount);
        std::vector<std::unique_ptr<SampleInfo>> tracks;
        for (int32_t k = 0; k < 8; ++k) {
            tracks.push_back(std::make_unique<SampleInfo>());
            std::memset(static_cast<void*>(tracks.back().get()), 0, sizeof(SampleInfo));
            tracks.back()->si_Channels = 2;
            // Only the count is set and no object is linked; the stub pass supplies the sound.
            tracks.back()->si_Objects = 1;
            ListPushBack(&pi->pi_Tracks, AsNode(tracks.back().get()), &pi->pi_Mode);
        }
        pi->pi_Kind = kProjektVip;
        pi->pi_Length = 100000;
        pi->pi_Rate = 44100;
        pi->pi_RangeInfo.ri_Left = 1000;
        // The loop is 700 frames long: forwards at normal speed, the first 512-frame buffer covers
        // 1000 to 1511, the second takes the remaining 188 frames and wraps to 1000 for the other
        // 324.
        pi->pi_RangeInfo.ri_Right = 1700;  // a loop shorter than two buffers: wraps often
        ListPushBack(&Global->sb_PLProjektList, AsNode(pi.get()), &Global->sb_PLProjekts);
        ProjectPlayMode(pi.get()) = c.mode;
        PlayUnit* u = &PlayUnits[0];
        ASSERT_EQ(OpenAOU(u, pi.get(), -1, nullptr), 1);
        u->pu_Ring = 0;
        // Backwards play starts at the right edge of the range, forwards play at the left.
        u->pu_ReadPos = u->pu_FillPos = (c.mode & kPlayReverse) ? 1700 : 1000;
        // The first buffer may set up lazily; the next 300 are counted.
        ASSERT_EQ(FillPlayUnitBuffer(u, 1, 0, 0, 0), 1);
        t_Allocations = 0;
        g_Counting = true;
        int32_t ok = 1;
        for (int32_t b = 0; b < 300; ++b) {
            UpdatePlayUnitRange(u, nullptr);
            // Cycles through ring buffers 0, 1 and 2. The results are gathered with a bitwise and,
            // so one failed fill clears the flag for good, and no assertion has to run while
            // counting.
            ok &= FillPlayUnitBuffer(u, 1, b % 3, 0, 0);
        }
        // Counting ends before the checks, whose own heap use must not be included.
        g_Counting = false;
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(t_Allocations, 0);
        EXPECT_EQ(u->pu_Ended, 0) << "a loop never ends";
        CloseAOU(u);
        // The project is freed at the end of each pass, so it must leave the global list first or
        // the list would keep a dangling node.
        ListUnlink(AsNode(pi.get()), &Global->sb_PLProjekts);
        ReleaseProjectPlayback(pi.get());
        ForgetProjectPlayState(pi.get());
        SetPlaybackSpeed(1.0);
    }
    kortest::ResetServices();
    ResetPlaybackSettings();
}

// The ui marks a range without a lock while the render plays: the render loops in the range the
// ui published for its unit (at the play start) and takes the new one once it is published.
TEST(VipRenderAllocTest, TheRenderPlaysTheRangeTheUiPublished) {
    kortest::GlobalScope global;
    kortest::ResetServices();
    ResetPlaybackSettings();
    PlaySettings.StudioBuffer = 512;
    TrackMixTestSeam.RenderObjects = Source;
    TrackMixTestSeam.MixBlock = Add;
    SetPlaybackSpeed(1.0);
    auto pi = std::make_unique<ProjektInfo>();
    std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
    ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
    ListInitUnlocked(&pi->pi_Masters, &pi->pi_MasterCount);
    ListInitUnlocked(&pi->pi_MarkerList, &pi->pi_Markers);
    ListPushBack(&pi->pi_Masters, AsNode(&pi->pi_Master), &pi->pi_MasterCount);
    auto track = std::make_unique<SampleInfo>();
    std::memset(static_cast<void*>(track.get()), 0, sizeof(SampleInfo));
    track->si_Channels = 2;
    track->si_Objects = 1;
    ListPushBack(&pi->pi_Tracks, AsNode(track.get()), &pi->pi_Mode);
    pi->pi_Kind = kProjektVip;
    pi->pi_Length = 100000;
    pi->pi_Rate = 44100;
    pi->pi_RangeInfo.ri_Left = 1000;
    pi->pi_RangeInfo.ri_Right = 1700;
    ListPushBack(&Global->sb_PLProjektList, AsNode(pi.get()), &Global->sb_PLProjekts);
    ProjectPlayMode(pi.get()) = kPlayLoopRange;
    PlayUnit* u = &PlayUnits[0];
    ASSERT_EQ(OpenAOU(u, pi.get(), -1, nullptr), 1);
    u->pu_Ring = 0;
    u->pu_ReadPos = u->pu_FillPos = 1000;
    // Publishes 1000 to 1700 before the marks are changed below; this is the range the render has
    // to keep.
    PublishMarkedRange(u);
    // Gives false at once if an update or fill fails, and otherwise tells whether range and read
    // position stayed inside 1000 to 1700 after every buffer.
    auto render = [u](int32_t buffers) {
        bool inside = true;
        for (int32_t b = 0; b < buffers; ++b) {
            if (!UpdatePlayUnitRange(u, nullptr) || !FillPlayUnitBuffer(u, 1, b % 3, 0, 0)) return false;
            inside = inside && u->pu_RangeStart == 1000 && u->pu_RangeEnd == 1700 && u->pu_ReadPos >= 1000 && u->pu_ReadPos < 1700;
        }
        return inside;
    };
    // The async policy forces a separate thread; a deferred call would run only at get(), after
    // the marks had stopped changing.
    std::future<bool> playing = std::async(std::launch::async, render, 40);
    // Moves the marks without publishing them. The left edge flips between 20000 and 20001, well
    // outside the published loop.
    for (int32_t i = 0; i < 2000; ++i) {
        pi->pi_RangeInfo.ri_Left = 20000 + (i & 1);
        pi->pi_RangeInfo.ri_Right = 21000;
    }
    // Waiting for the result also ends the render thread's use of the unit, which this thread
    // touches again below.
    EXPECT_TRUE(playing.get()) << "the render kept the published range";
    // The last pass, i = 1999, left 20001 here, so the edge is set to a known value before
    // publishing.
    pi->pi_RangeInfo.ri_Left = 20000;
    PublishMarkedRange(pi.get());
    // Publishing alone isn't checked: the unit's range fields are read after this update has taken
    // the new range.
    ASSERT_EQ(UpdatePlayUnitRange(u, nullptr), 1);
    EXPECT_EQ(u->pu_RangeStart, 20000);
    EXPECT_EQ(u->pu_RangeEnd, 21000);
    CloseAOU(u);
    ListUnlink(AsNode(pi.get()), &Global->sb_PLProjekts);
    ReleaseProjectPlayback(pi.get());
    ForgetProjectPlayState(pi.get());
    kortest::ResetServices();
    ResetPlaybackSettings();
}

}  // namespace
