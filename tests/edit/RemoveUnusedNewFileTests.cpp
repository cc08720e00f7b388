// Removing unused samples into a new file: the copy holds only the used regions, the objects
// move to it and keep their audio, the old project stays as it was; a copy that cannot be
// made or is stopped leaves no file and no object changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/PlayListEntry.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/DialogsService.h"
#include "edit/RemoveUnused.h"
#include "project/VipTestEnv.h"

namespace {

using wavtest::TrackValues;

std::set<std::string> Files(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class RemoveUnusedNewFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
        vip_ = viptest::MakeProjekt(folder_.path, "uses.VIP", kProjektVip, 2, 44100 * 300);
        ASSERT_NE(nullptr, vip_);
        wave_ = wavtest::MakeProject(folder_.path, "long.HDP", 16, 1, 2, 1000000, false);
        ASSERT_NE(nullptr, wave_);
        for (int32_t t = 0; t < 2; ++t) before_.push_back(TrackValues(viptest::TrackOf(wave_, t)));
    }
    void TearDown() override {
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    PlayListEntry* Use(int32_t from, int32_t to, int32_t track) {
        PlayListEntry* o = viptest::AddObject(viptest::TrackOf(vip_, 0), 1000 + from, 1000 + to, from, wave_);
        if (o && track) {
            UnLockSample(o->ple_SI);
            o->ple_SI = LockSample(viptest::TrackOf(wave_, track));
        }
        return o;
    }
    void AddMarker(ProjektInfo* pi, int32_t at) {
        PlayListEntry* m = CreatePlayListEntry("TEST", __LINE__);
        m->ple_SourceStart = m->ple_SourceEnd = at;
        ListPushBack(&pi->pi_MarkerList, AsNode(m), &pi->pi_Markers);
    }
    void ExpectOldProjectUnchanged() {
        EXPECT_EQ(wave_->pi_Length, 1000000);
        for (int32_t t = 0; t < 2; ++t) EXPECT_TRUE(TrackValues(viptest::TrackOf(wave_, t)) == before_[size_t(t)]);
    }
    edittest::Folder folder_;
    ProjektInfo* vip_ = nullptr;
    ProjektInfo* wave_ = nullptr;
    std::vector<std::vector<float>> before_;
};

// The 144100-frame case on two tracks, into a new file: regions united over the tracks,
// the objects play the copy at their new positions, markers follow, the old project stays.
TEST_F(RemoveUnusedNewFileTest, CopyHoldsTheUsedRegionsAndTheObjectsMoveToIt) {
    PlayListEntry* a = Use(100000, 200000, 0);
    PlayListEntry* b = Use(150000, 180000, 1);
    AddMarker(wave_, 150000);
    AddMarker(wave_, 900000);
    const std::string path = folder_.path + "/used.HDP";
    ASSERT_EQ(1, RemoveUnusedToNewFile(wave_, path.c_str()));
    ExpectOldProjectUnchanged();
    EXPECT_EQ(wave_->pi_Markers, 2);
    ProjektInfo* copy = a->ple_PI;
    ASSERT_NE(copy, wave_);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(b->ple_PI, copy);
    EXPECT_EQ(copy->pi_Length, 144100);
    EXPECT_EQ(a->ple_SourceStart, 22050);
    EXPECT_EQ(a->ple_SourceEnd, 122050);
    EXPECT_EQ(b->ple_SourceStart, 72050);
    EXPECT_EQ(a->ple_SI, viptest::TrackOf(copy, 0));
    EXPECT_EQ(b->ple_SI, viptest::TrackOf(copy, 1));
    for (int32_t t = 0; t < 2; ++t) {
        const std::vector<float> now = TrackValues(viptest::TrackOf(copy, t));
        ASSERT_EQ(now.size(), 144100u);
        for (int32_t i = 0; i < 144100; ++i) ASSERT_EQ(now[size_t(i)], before_[size_t(t)][size_t(77950 + i)]) << t << "/" << i;
    }
    ASSERT_GE(copy->pi_Markers, 1);
    EXPECT_EQ(FromNode<PlayListEntry>(ListFirst(&copy->pi_MarkerList))->ple_SourceStart, 150000 - 77950);
    EXPECT_TRUE(std::filesystem::exists(folder_.path + "/used.WAV") || std::filesystem::exists(folder_.path + "/used.WA0"))
        << "the copy's sample file beside its project file";
}

TEST_F(RemoveUnusedNewFileTest, WithoutObjectsTheCopyKeepsEverything) {
    const std::string path = folder_.path + "/all.HDP";
    ASSERT_EQ(1, RemoveUnusedToNewFile(wave_, path.c_str()));
    ExpectOldProjectUnchanged();
}

// Refusals and failures: nothing is written, no object changes, the old project stays.
TEST_F(RemoveUnusedNewFileTest, CopiesThatCannotBeMadeOrAreStoppedLeaveNothing) {
    PlayListEntry* a = Use(100000, 200000, 0);
    const std::set<std::string> files = Files(folder_.path);
    {
        edittest::EscapeAfter escape(3);
        EXPECT_EQ(0, RemoveUnusedToNewFile(wave_, (folder_.path + "/stopped.HDP").c_str())) << "stopped by Escape";
    }
    EXPECT_EQ(0, RemoveUnusedToNewFile(wave_, (folder_.path + "/no such folder/x.HDP").c_str()));
    EXPECT_EQ(0, RemoveUnusedToNewFile(wave_, (folder_.path + "/long.HDP").c_str())) << "onto its own file";
    EXPECT_EQ(0, RemoveUnusedToNewFile(wave_, ""));
    EXPECT_EQ(Files(folder_.path), files);
    EXPECT_EQ(a->ple_PI, wave_);
    EXPECT_EQ(a->ple_SourceStart, 100000);
    ExpectOldProjectUnchanged();
    for (ListNode* t = ListFirst(&wave_->pi_Tracks); t; t = ListNext(t))
        EXPECT_EQ(FromNode<SampleInfo>(t)->si_UsedPartCount, 0) << "the marks are gone";

    ProjektInfo* ram = wavtest::MakeProject(folder_.path, "ram.RAP", 16, 1, 1, 1000, true);
    ASSERT_NE(ram, nullptr);
    EXPECT_EQ(0, RemoveUnusedToNewFile(ram, (folder_.path + "/ram2.HDP").c_str()));
}

}  // namespace

namespace {

// The user's view of a run over all projects: the progress window's texts and fractions, and
// the abort button "pressed" while the window is pumped (after a number of pumps).
struct AbortAfterPumps : UserServices {
    int32_t left;
    explicit AbortAfterPumps(int32_t n) : left(n) {}
    int32_t MessageBox(const char*, uint32_t, int32_t) override { return kIdOk; }
    int32_t TwoChoices(const char*, int32_t, int32_t) override { return 1; }
    void PumpProgressMessages() override {
        if (left > 0 && --left == 0) ContinueProcessing = 0;
    }
};

struct Shown {
    std::string text;
    float fraction;
};
std::vector<Shown>& ShownSteps() {
    static std::vector<Shown> v;
    return v;
}

class RemoveUnusedForAllTest : public RemoveUnusedNewFileTest {
protected:
    void SetUp() override {
        RemoveUnusedNewFileTest::SetUp();
        ShownSteps().clear();
        more_.clear();
        svc::dialogs::Patch().ShowAbortProgress = [](const char* text, float f) {
            ShownSteps().push_back({text, f});
        };
        for (const char* name : {"second.HDP", "third.HDP"})
            more_.push_back(wavtest::MakeProject(folder_.path, name, 16, 1, 1, 400000, false));
        // Each project is played in [100000, 110000): 54100 frames stay.
        for (ProjektInfo* pi : {wave_, more_[0], more_[1]})
            viptest::AddObject(viptest::TrackOf(vip_, 1), 0, 10000, 100000, pi);
    }
    void TearDown() override {
        InstallUserServices(nullptr);
        AbortWindowOpen = 0;
        RemoveUnusedNewFileTest::TearDown();
    }
    std::vector<ProjektInfo*> more_;
};

TEST_F(RemoveUnusedForAllTest, ProgressShowsEachProjectAndAbortStopsAfterTheCurrentOne) {
    struct Case {
        const char* what;
        int32_t abortAtPump;  // 0: never
        size_t shown;
        std::vector<int32_t> lengths;
    } cases[] = {
        {"runs to the end", 0, 3, {54100, 54100, 54100}},
        // The first pump is the window showing the first project: nothing is cut.
        {"abort at once", 1, 1, {1000000, 400000, 400000}},
        // Pressed during the first project's move: that move completes, the rest is left.
        {"abort during a move", 3, 1, {54100, 400000, 400000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        AbortAfterPumps user(c.abortAtPump);
        InstallUserServices(&user);
        AbortWindowOpen = 1;  // as the open window makes it: every pump serves it
        svc::dialogs::Patch().ShowAbortProgress = [](const char* text, float f) {
            ShownSteps().push_back({text, f});
            PumpProgressMessages();
        };
        const std::vector<float> firstBefore = before_[0];
        ASSERT_EQ(1, RemoveUnusedForAll());
        EXPECT_EQ(ContinueProcessing, 1);
        ASSERT_EQ(ShownSteps().size(), c.shown);
        EXPECT_NE(ShownSteps()[0].text.find("long.HDP"), std::string::npos);
        EXPECT_FLOAT_EQ(ShownSteps()[0].fraction, 0.f);
        if (c.shown == 3) { EXPECT_NEAR(ShownSteps()[2].fraction, 2.f / 3.f, 1e-6); }
        EXPECT_EQ(wave_->pi_Length, c.lengths[0]);
        EXPECT_EQ(more_[0]->pi_Length, c.lengths[1]);
        EXPECT_EQ(more_[1]->pi_Length, c.lengths[2]);
        if (wave_->pi_Length == 54100) {
            const std::vector<float> now = TrackValues(viptest::TrackOf(wave_, 0));
            ASSERT_EQ(now.size(), 54100u);
            for (int32_t i = 0; i < 54100; ++i) ASSERT_EQ(now[size_t(i)], firstBefore[size_t(77950 + i)]) << i;
        }
    }
}

}  // namespace
