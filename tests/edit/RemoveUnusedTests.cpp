// Removing unused samples: the used regions with their margins, overlapping and separate
// regions, two tracks kept aligned, markers, the objects' new source positions with the
// audio they play unchanged, the excluded kinds, and the undo copies that no longer fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/PlayListEntry.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/ObjectEditorService.h"
#include "edit/RemoveUnused.h"
#include "project/VipTestEnv.h"

namespace {

using wavtest::TrackValues;

// The tests here cut the unused audio out of wave projects and compare the result with values read
// before the cut. Each one builds on vip_, a virtual project whose objects play ranges of a wave
// project; those ranges decide what stays. A used range keeps 22050 frames more on either side:
// [100000, 200000) keeps [77950, 222050), 144100 frames, and its object then starts at source
// position 22050. The expected positions in this class all follow from that margin.
class RemoveUnusedTest : public ::testing::Test {
protected:
    // Table tests call this again for each case, after DeleteAllProjekts, so that every case
    // starts with a fresh vip_ and may make "uses.VIP" and "long.HDP" anew in the same folder.
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
        vip_ = viptest::MakeProjekt(folder_.path, "uses.VIP", kProjektVip, 2, 44100 * 300);
        ASSERT_NE(nullptr, vip_);
    }
    void TearDown() override {
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    // The file name is fixed, so a test that needs a second wave project beside this one makes it
    // with a name of its own. With one channel per track, frames and sample values count the same,
    // and frame numbers can index the TrackValues vectors directly.
    ProjektInfo* Wave(int32_t tracks, int64_t frames, bool ram = false) {
        return wavtest::MakeProject(folder_.path, "long.HDP", 16, 1, tracks, frames, ram);
    }
    // An object at project time 0 playing source [from, to) of the wave project's track.
    PlayListEntry* Use(ProjektInfo* wave, int32_t from, int32_t to, int32_t track = 0) {
        // The project position is the source position plus 1000: source [100000, 200000) lies at
        // 101000 to 201000.
        PlayListEntry* o = viptest::AddObject(viptest::TrackOf(vip_, 0), 1000 + from, 1000 + to, from, wave);
        // AddObject is given no track number, so for another track the object's sample is swapped
        // by hand. The old one is unlocked and the new one locked, which keeps the locks balanced
        // when the object is deleted.
        if (o && track) {
            UnLockSample(o->ple_SI);
            o->ple_SI = LockSample(viptest::TrackOf(wave, track));
        }
        return o;
    }
    void AddMarker(ProjektInfo* pi, int32_t at) {
        // A marker is a play list entry of zero length, with start and end at the same frame. The
        // push also gets pi_Markers, so that the count stays in step with the list.
        PlayListEntry* m = CreatePlayListEntry("TEST", __LINE__);
        m->ple_SourceStart = m->ple_SourceEnd = at;
        ListPushBack(&pi->pi_MarkerList, AsNode(m), &pi->pi_Markers);
    }
    edittest::Folder folder_;
    ProjektInfo* vip_ = nullptr;
};

TEST_F(RemoveUnusedTest, UsedRegionsWithTheirMarginsStayAndObjectsKeepTheirAudio) {
    struct Usage {
        int32_t from, to, track;
    };
    // The ranges are half open and must stand in ascending order, since the check walks through
    // them as one continuous new track.
    struct Kept {
        int32_t from, to;  // old frames kept, in order
    };
    struct Case {
        const char* what;
        int32_t tracks;
        std::vector<Usage> uses;
        std::vector<Kept> kept;
    };
    const Case cases[] = {
        {"one object", 1, {{100000, 200000, 0}}, {{77950, 222050}}},
        {"two overlapping objects: one region", 1, {{100000, 150000, 0}, {140000, 200000, 0}}, {{77950, 222050}}},
        {"two separate regions", 1, {{100000, 110000, 0}, {500000, 510000, 0}}, {{77950, 132050}, {477950, 532050}}},
        {"a region at the start is cut at 0", 1, {{10000, 20000, 0}}, {{0, 42050}}},
        {"two tracks: both get the united regions", 2, {{100000, 110000, 0}, {500000, 510000, 1}},
         {{77950, 132050}, {477950, 532050}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        viptest::DeleteAllProjekts();
        SetUp();
        ProjektInfo* wave = Wave(c.tracks, 1000000);
        ASSERT_NE(nullptr, wave);
        std::vector<std::vector<float>> before;
        // The removal overwrites the wave project itself, so the old audio must be read before it
        // as the reference.
        for (int32_t t = 0; t < c.tracks; ++t) before.push_back(TrackValues(viptest::TrackOf(wave, t)));
        std::vector<PlayListEntry*> objects;
        for (const Usage& u : c.uses) objects.push_back(Use(wave, u.from, u.to, u.track));
        int64_t keptLength = 0;
        for (const Kept& k : c.kept) keptLength += k.to - k.from;
        // The prediction is asked before anything is cut. For one object on [100000, 200000) it is
        // 1000000 - 144100 = 855900 frames.
        EXPECT_EQ(1000000 - keptLength, ComputeRemovableLength(wave));

        ASSERT_EQ(1, RemoveUnusedInPlace(wave));
        EXPECT_EQ(keptLength, wave->pi_Length);
        for (int32_t t = 0; t < c.tracks; ++t) {
            SCOPED_TRACE(t);
            const std::vector<float> after = TrackValues(viptest::TrackOf(wave, t));
            ASSERT_EQ(size_t(keptLength), after.size());
            // The new index runs on across the regions. With kept ranges [77950, 132050) and
            // [477950, 532050), old frame 477950 must be found at new frame 54100.
            size_t at = 0;
            for (const Kept& k : c.kept)
                for (int32_t i = k.from; i < k.to; ++i, ++at) ASSERT_EQ(before[size_t(t)][size_t(i)], after[at]) << i;
        }
        // Every object plays what it played before.
        for (size_t i = 0; i < objects.size(); ++i) {
            const PlayListEntry* o = objects[i];
            const int32_t t = c.uses[i].track;
            const std::vector<float> after = TrackValues(viptest::TrackOf(wave, t));
            EXPECT_EQ(c.uses[i].to - c.uses[i].from, o->ple_SourceEnd - o->ple_SourceStart);
            // The start is used as an index just below, so a negative one has to end the test
            // here.
            ASSERT_GE(o->ple_SourceStart, 0);
            // The first and last frame are enough, because the kept audio was compared in full
            // above. The object on [500000, 510000) in the case with two regions must now start at
            // 54100 + 22050 = 76150.
            EXPECT_EQ(before[size_t(t)][size_t(c.uses[i].from)], after[size_t(o->ple_SourceStart)]);
            EXPECT_EQ(before[size_t(t)][size_t(c.uses[i].to - 1)], after[size_t(o->ple_SourceEnd - 1)]);
        }
    }
}

TEST_F(RemoveUnusedTest, TheSpecsOneMillionFrameCase) {
    ProjektInfo* wave = Wave(1, 1000000);
    ASSERT_NE(nullptr, wave);
    PlayListEntry* o = Use(wave, 100000, 200000);
    ASSERT_EQ(1, RemoveUnusedInPlace(wave));
    EXPECT_EQ(144100, wave->pi_Length);
    EXPECT_EQ(22050, o->ple_SourceStart);
    EXPECT_EQ(122050, o->ple_SourceEnd);
}

TEST_F(RemoveUnusedTest, MarkersInGapsGoAndMarkersInRegionsFollowTheirAudio) {
    ProjektInfo* wave = Wave(1, 1000000);
    Use(wave, 100000, 200000);
    AddMarker(wave, 50000);   // in the first gap
    AddMarker(wave, 150000);  // in the region
    AddMarker(wave, 900000);  // behind the last region
    ASSERT_EQ(1, RemoveUnusedInPlace(wave));
    std::vector<int32_t> markers;
    // Only the marker at 150000 may be left, moved down by the 77950 frames cut before its region,
    // to 72050.
    for (ListNode* n = ListFirst(&wave->pi_MarkerList); n; n = ListNext(n))
        markers.push_back(FromNode<PlayListEntry>(n)->ple_SourceStart);
    EXPECT_EQ((std::vector<int32_t>{150000 - 77950}), markers);
}

// Having nothing to cut is no failure: the call answers 1 for these projects too, and length,
// audio and source positions stay as they were.
TEST_F(RemoveUnusedTest, UnusedAndExcludedProjectsStayUnchanged) {
    struct Case {
        const char* what;
        bool ram, use;
        uint32_t flags;
    };
    const Case cases[] = {
        {"no object uses it", false, false, 0},
        {"a RAM project", true, true, 0},
        {"excluded by the options", false, true, kPfUnusedSamples},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        viptest::DeleteAllProjekts();
        SetUp();
        ProjektInfo* wave = Wave(1, 300000, c.ram);
        ASSERT_NE(nullptr, wave);
        wave->pi_Flags |= c.flags;
        const std::vector<float> before = TrackValues(FirstTrack(wave));
        PlayListEntry* o = c.use ? Use(wave, 100000, 110000) : nullptr;
        ASSERT_EQ(1, RemoveUnusedInPlace(wave));
        EXPECT_EQ(300000, wave->pi_Length);
        EXPECT_EQ(before, TrackValues(FirstTrack(wave)));
        if (o) { EXPECT_EQ(100000, o->ple_SourceStart); }
    }
}

TEST_F(RemoveUnusedTest, UndoCopiesOfThePlayingProjectsAreRenewed) {
    ProjektInfo* wave = Wave(1, 1000000);
    PlayListEntry* o = Use(wave, 100000, 200000);
    ASSERT_NE(nullptr, CreateUndoProjekt(vip_, 0, 1, 0));
    // The object moves by 10 between the two copies, so they hold different states, both with the
    // old source positions.
    o->ple_StartZeit += 10, o->ple_EndZeit += 10;
    ASSERT_NE(nullptr, CreateUndoProjekt(vip_, 0, 1, 0));
    ASSERT_EQ(1, RemoveUnusedInPlace(wave));
    EXPECT_EQ(1, vip_->pi_UndoCount) << "one copy of the state after the removal";
    UndoProjekt(vip_, 0);
    // The object is fetched again from the track, since the undo may have put another entry in
    // place of o.
    PlayListEntry* now = viptest::ObjectOf(viptest::TrackOf(vip_, 0), 0);
    ASSERT_NE(nullptr, now);
    EXPECT_EQ(22050, now->ple_SourceStart) << "no undo brings back the old source positions";
}

TEST_F(RemoveUnusedTest, TheCommandOnAVirtualProjectRemovesInEveryWaveProject) {
    ProjektInfo* a = Wave(1, 500000);
    ProjektInfo* b = wavtest::MakeProject(folder_.path, "other.HDP", 16, 1, 1, 400000, false);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    Use(a, 100000, 200000);
    // The range [300000, 310000) keeps [277950, 332050), hence the 54100 frames expected for this
    // project.
    Use(b, 300000, 310000);
    ASSERT_EQ(1, RemoveUnusedCommand(vip_));
    EXPECT_EQ(144100, a->pi_Length);
    EXPECT_EQ(54100, b->pi_Length);
    // The warning cancelled, or the options cancelled: nothing changes.
    struct CancelBoxes : UserServices {
        int32_t MessageBox(const char*, uint32_t, int32_t) override { return kIdCancel; }
        int32_t TwoChoices(const char*, int32_t, int32_t) override { return 2; }
    } cancel;
    ProjektInfo* c = wavtest::MakeProject(folder_.path, "third.HDP", 16, 1, 1, 400000, false);
    Use(c, 300000, 310000);
    // The boxes live on this function's stack, so they must be uninstalled again before it ends.
    // Project c is new and still uncut, which makes its length show whether a cancelled command
    // did anything.
    InstallUserServices(&cancel);
    EXPECT_EQ(0, RemoveUnusedCommand(vip_));
    EXPECT_EQ(0, RemoveUnusedCommand(c));
    InstallUserServices(nullptr);
    EXPECT_EQ(400000, c->pi_Length);
    // An answer of 0 from the options stops the command, whether it is given the virtual project
    // or the wave project. The patch is taken out afterwards so that the last command can run
    // through.
    svc::objecteditor::Patch().RunRemoveUnusedOptions = [](ProjektInfo*) { return 0; };
    EXPECT_EQ(0, RemoveUnusedCommand(vip_));
    EXPECT_EQ(0, RemoveUnusedCommand(c));
    EXPECT_EQ(400000, c->pi_Length);
    svc::objecteditor::Patch().RunRemoveUnusedOptions = nullptr;
    EXPECT_EQ(1, RemoveUnusedCommand(c)) << "the command on the wave project itself";
    EXPECT_EQ(54100, c->pi_Length);
}

} // namespace
