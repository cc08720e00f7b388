// Channels of wave projects: a stereo split into two mono projects (RAM and WAV-backed, read
// back by libsndfile and soxi), the counted names, Escape half way, the join of two mono
// projects with a short right side, a mono range expanded to stereo, float rescaling, and the
// split of a virtual project's object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/GlobalInfo.h"
#include "core/PlayListEntry.h"
#include "core/UserServices.h"
#include "edit/ChannelSplit.h"
#include "project/SpecialProjects.h"
#include "project/VipTestEnv.h"

namespace {

using wavtest::TestValue;
using wavtest::TrackValues;

// Answers at once and keeps the texts of message boxes and two-way questions in one list, so a
// test can both count and read them. The constant 1 from TwoChoices is the answer under which the
// overwrite test sees an existing file replaced.
struct Boxes : UserServices {
    std::vector<std::string> texts;
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.emplace_back(text);
        return kIdOk;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        texts.emplace_back(text);
        return 1;
    }
};

// Reads as zero while Global is null. Tests take it before and after a refused or aborted call, so
// a half-made project left open shows up as a difference.
int32_t OpenWaveProjects() { return Global ? Global->sb_Projekts : 0; }

// InstallUserServices gets a bare pointer to a member, so TearDown takes it out again before the
// fixture dies. The projects are deleted first, while boxes_ can still answer and folder_,
// destroyed only after TearDown, still exists.
class ChannelSplitTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
        InstallUserServices(&boxes_);
    }
    void TearDown() override {
        viptest::DeleteAllProjekts();
        InstallUserServices(nullptr);
        kortest::ResetServices();
        ResetEditFlags();
    }
    // frames counts per channel, so a stereo project of 1000 frames reads back as 2000 interleaved
    // values. ram chooses between a project held in memory and one backed by a WAV file.
    ProjektInfo* Make(const char* name, int32_t bits, int32_t channels, int64_t frames, bool ram) {
        return wavtest::MakeProject(folder_.path, name, bits, channels, 1, frames, ram);
    }
    edittest::Folder folder_;
    Boxes boxes_;
};

TEST_F(ChannelSplitTest, SplitGivesEachChannelItsOwnProject) {
    struct Case {
        const char* what;
        bool ram;
        // start and end are frames with end excluded: 1000 to 2500 gives 1500 values per side, the
        // last one from frame 2499.
        int32_t bits, start, end;
        const char *left, *right;
    };
    const Case cases[] = {
        {"RAM, whole", true, 16, 0, 3000, "Take_Left.RAP", "Take_Right.RAP"},
        {"RAM, a range", true, 16, 1000, 2500, "Take_Left.RAP", "Take_Right.RAP"},
        {"WAV, a range", false, 16, 700, 2900, "Take_Left.HDP", "Take_Right.HDP"},
        {"WAV, float", false, 32, 0, 3000, "Take_Left.HDP", "Take_Right.HDP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's projects must go first: with Take_Left still open, the new project
        // would get a counted name such as Take_Left1 and the expected names would not match.
        viptest::DeleteAllProjekts();
        ProjektInfo* src = Make("Take.HDP", c.bits, 2, 3000, c.ram);
        ASSERT_NE(nullptr, src);
        // Read before the split as the yardstick. The values are interleaved: frame f has its left
        // sample at 2 * f and its right one at 2 * f + 1.
        const std::vector<float> values = TrackValues(FirstTrack(src));
        ProjektInfo *l = nullptr, *r = nullptr;
        ASSERT_EQ(1, SplitStereoToMono(src, c.start, c.end, 0, 0, c.ram, &l, &r));
        ASSERT_NE(nullptr, l);
        ASSERT_NE(nullptr, r);
        EXPECT_STREQ(c.left, l->pi_Name);
        EXPECT_STREQ(c.right, r->pi_Name);
        const std::vector<float> lv = TrackValues(FirstTrack(l)), rv = TrackValues(FirstTrack(r));
        ASSERT_EQ(size_t(c.end - c.start), lv.size());
        ASSERT_EQ(lv.size(), rv.size());
        EXPECT_EQ(1, FirstTrack(l)->si_Channels);
        EXPECT_EQ(c.end - c.start, l->pi_Length);
        for (size_t i = 0; i < lv.size(); ++i) {
            // Samples are copied, not computed, so equality is exact. With start at 700, i = 0
            // compares the left side with values[1400] and the right side with values[1401].
            ASSERT_EQ(values[2 * (c.start + i)], lv[i]) << i;
            ASSERT_EQ(values[2 * (c.start + i) + 1], rv[i]) << i;
        }
        if (c.ram) continue;
        // The files as an outside reader sees them.
        const std::string path = folder_.path + "Take_Left.WAV";
        const wavtest::SndfileView view = wavtest::ReadWithSndfile(path);
        ASSERT_TRUE(view.opened);
        EXPECT_EQ(1, view.info.channels);
        EXPECT_EQ(c.end - c.start, view.info.frames);
        EXPECT_EQ("1", wavtest::Soxi(path, "-c"));
        // libsndfile's integer read puts a 16-bit sample into the upper half of a 32-bit value, so
        // a project value of 1 is expected as 65536. Float samples are compared as they are.
        if (c.bits == 16)
            for (size_t i = 0; i < lv.size(); ++i) ASSERT_EQ(int32_t(lv[i]) << 16, view.ints[i]) << i;
        else
            for (size_t i = 0; i < lv.size(); ++i) ASSERT_EQ(lv[i], view.floats[i]) << i;
    }
}

TEST_F(ChannelSplitTest, NamesInUseAreCountedAndMonoIsRefusedBeforeAnythingIsMade) {
    // Occupies the left name only, and with another extension than the split's .HDP. The left
    // result still gets the count 1 while the right one stays uncounted, so each side is named on
    // its own.
    ASSERT_NE(nullptr, Make("Take_Left.WAV", 16, 1, 100, true));
    ProjektInfo* src = Make("Take.HDP", 16, 2, 100, false);
    ASSERT_NE(nullptr, src);
    ProjektInfo *l = nullptr, *r = nullptr;
    ASSERT_EQ(1, SplitStereoToMono(src, 0, 100, 0, 0, 0, &l, &r));
    EXPECT_STREQ("Take_Left1.HDP", l->pi_Name);
    EXPECT_STREQ("Take_Right.HDP", r->pi_Name);

    ProjektInfo* mono = Make("Solo.HDP", 16, 1, 100, true);
    // Counted after the mono project exists, so the comparison covers the refused call alone.
    // Clearing the texts next does the same for the message count.
    const int32_t open = OpenWaveProjects();
    boxes_.texts.clear();
    EXPECT_EQ(0, SplitStereoToMono(mono, 0, 100, 0, 0, 1, nullptr, nullptr));
    EXPECT_EQ(open, OpenWaveProjects());
    ASSERT_EQ(1u, boxes_.texts.size());
    EXPECT_EQ("Cannot split Channels in a mono project!", boxes_.texts[0]);
}

TEST_F(ChannelSplitTest, AnExistingFileIsOverwrittenOnlyWhenTheUserSaysSo) {
    // Unlike Boxes, this one can change its answer between calls: 2 cancels, 1 overwrites. Only
    // the questions are recorded, so an ordinary message box does not disturb the count of asked.
    struct Answer : UserServices {
        int32_t choice = 2;
        std::vector<std::string> asked;
        int32_t MessageBox(const char*, uint32_t, int32_t) override { return kIdOk; }
        int32_t TwoChoices(const char* text, int32_t, int32_t) override {
            asked.emplace_back(text);
            return choice;
        }
    } answer;
    InstallUserServices(&answer);
    ProjektInfo* src = Make("Take.HDP", 16, 2, 100, false);
    ASSERT_NE(nullptr, src);
    const std::string mine = folder_.path + "Take_Left.WAV";
    // Here the clash is with a file on disk that no open project owns. Its four bytes are no valid
    // WAV, so finding them unchanged later proves that the cancelled split did not write to it.
    wavtest::WriteBytes(mine, {'m', 'i', 'n', 'e'});
    const int32_t open = OpenWaveProjects();
    // Cancel: the names are asked again, and no name dialog gives one.
    EXPECT_EQ(0, SplitStereoToMono(src, 0, 100, 0, 0, 0, nullptr, nullptr));
    ASSERT_EQ(1u, answer.asked.size());
    EXPECT_NE(std::string::npos, answer.asked[0].find(mine));
    EXPECT_EQ(open, OpenWaveProjects());
    EXPECT_EQ((std::vector<uint8_t>{'m', 'i', 'n', 'e'}), wavtest::ReadBytes(mine));
    answer.choice = 1;
    ProjektInfo* l = nullptr;
    ASSERT_EQ(1, SplitStereoToMono(src, 0, 100, 0, 0, 0, &l, nullptr));
    // soxi -s prints the samples per channel, so 100 means that a real WAV of the whole range has
    // taken the place of the four bytes.
    EXPECT_EQ("100", wavtest::Soxi(mine, "-s")) << "overwritten after the question";
    // answer is a local and dies before TearDown deletes the projects, so the fixture's own
    // services have to be back in place by then.
    InstallUserServices(&boxes_);
}

TEST_F(ChannelSplitTest, EscapeHalfWayClosesTheNewProjectsAndDeletesTheirFiles) {
    // The source has to be long enough for the escape to strike while the split is still running;
    // a split that finished first would return 1.
    ProjektInfo* src = Make("Long.HDP", 16, 2, 200000, false);
    ASSERT_NE(nullptr, src);
    const int32_t open = OpenWaveProjects();
    {
        edittest::EscapeAfter escape(3);
        EXPECT_EQ(0, SplitStereoToMono(src, 0, 200000, 0, 0, 0, nullptr, nullptr));
    }
    EXPECT_EQ(open, OpenWaveProjects());
    EXPECT_FALSE(std::filesystem::exists(folder_.path + "Long_Left.WAV"));
    EXPECT_FALSE(std::filesystem::exists(folder_.path + "Long_Right.WAV"));
    // The abort must not outlast the call, or the next operation would start out cancelled.
    EXPECT_EQ(1, ContinueProcessing);
}

TEST_F(ChannelSplitTest, JoinFillsTheShortSideWithZerosAndNamesAfterTheLeftProject) {
    ProjektInfo* l = Make("Song_Left.HDP", 16, 1, 1000, false);
    // 400 frames shorter than the left side, and with an unrelated name, to show that only the
    // left project's name, less its _Left, goes into the result.
    ProjektInfo* r = Make("Other.HDP", 16, 1, 600, false);
    ASSERT_NE(nullptr, l);
    ASSERT_NE(nullptr, r);
    const std::vector<float> lv = TrackValues(FirstTrack(l)), rv = TrackValues(FirstTrack(r));
    ProjektInfo* out = nullptr;
    ASSERT_EQ(1, JoinMonoToStereo(l, r, 0, 0, 1000, 0, 0, 0, &out));
    ASSERT_NE(nullptr, out);
    EXPECT_STREQ("Song.HDP", out->pi_Name);
    EXPECT_EQ(2, FirstTrack(out)->si_Channels);
    const std::vector<float> v = TrackValues(FirstTrack(out));
    ASSERT_EQ(2000u, v.size());
    for (size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(lv[i], v[2 * i]) << i;
        // The right side's last own sample is frame 599; from frame 600 on zeros are expected, and
        // the condition also keeps rv from being read past its end.
        ASSERT_EQ(i < 600 ? rv[i] : 0.0f, v[2 * i + 1]) << i;
    }
    const std::string path = folder_.path + "Song.WAV";
    EXPECT_EQ("2", wavtest::Soxi(path, "-c"));
    EXPECT_EQ("1000", wavtest::Soxi(path, "-s"));

    // 32-bit against the 16-bit left side: the join refuses with one message instead of converting
    // either.
    ProjektInfo* wide = Make("Wide.HDP", 32, 1, 100, true);
    boxes_.texts.clear();
    EXPECT_EQ(0, JoinMonoToStereo(l, wide, 0, 0, 100, 0, 0, 1, nullptr));
    ASSERT_EQ(1u, boxes_.texts.size());
    EXPECT_NE(std::string::npos, boxes_.texts[0].find("same bit resolution"));
}

TEST_F(ChannelSplitTest, MonoRangeExpandsToStereo) {
    ProjektInfo* src = Make("Voice.RAP", 16, 1, 1000, true);
    ASSERT_NE(nullptr, src);
    const std::vector<float> values = TrackValues(FirstTrack(src));
    ProjektInfo* out = nullptr;
    // Frames 200 to 499 make 300 stereo frames, hence 600 values. The source is mono, so its value
    // index is the frame number itself.
    ASSERT_EQ(1, ConvertRangeToStereo(src, 200, 500, 0, &out, nullptr));
    EXPECT_STREQ("Voice_Stereo.RAP", out->pi_Name);
    const std::vector<float> v = TrackValues(FirstTrack(out));
    ASSERT_EQ(600u, v.size());
    for (size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(values[200 + i], v[2 * i]) << i;
        ASSERT_EQ(values[200 + i], v[2 * i + 1]) << i;
    }
    EXPECT_EQ(0, ConvertRangeToStereo(out, 0, 10, 0, nullptr, nullptr)) << "a stereo source is refused";
}

TEST_F(ChannelSplitTest, RescaleBringsIntegerScaleFloatsToFullScale) {
    ProjektInfo* f = Make("Float.RAP", 32, 2, 500, true);
    ASSERT_NE(nullptr, f);
    // Full scale here is 2^23 = 8388608: 4194304 becomes 0.5 and -8388608 becomes -1. The four
    // values fill the first two stereo frames.
    edittest::WriteValues(FirstTrack(f), 0, {8388607.0f, -8388608.0f, 4194304.0f, 0.0f});
    ASSERT_EQ(1, RescaleFloatTracks(f));
    const std::vector<float> v = TrackValues(FirstTrack(f));
    EXPECT_FLOAT_EQ(8388607.0f / 8388608.0f, v[0]);
    EXPECT_EQ(-1.0f, v[1]);
    EXPECT_EQ(0.5f, v[2]);
    EXPECT_EQ(0.0f, v[3]);

    ProjektInfo* s = Make("Short.RAP", 16, 2, 500, true);
    const std::vector<float> before = TrackValues(FirstTrack(s));
    // A 16-bit project has nothing to rescale: the call returns 0 and the samples stay as they
    // were.
    EXPECT_EQ(0, RescaleFloatTracks(s));
    EXPECT_EQ(before, TrackValues(FirstTrack(s)));
}

TEST_F(ChannelSplitTest, SplitOfAnObjectPutsOneObjectPerChannelOnTwoTracks) {
    ProjektInfo* src = Make("Band.RAP", 16, 2, 44100, true);
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "mix.VIP", kProjektVip, 1, 44100 * 300);
    ASSERT_NE(nullptr, src);
    ASSERT_NE(nullptr, vip);
    // The object spans 5000 to 8000 in the project and starts at source frame 1000, so it plays
    // source frames 1000 to 3999. The split below gets an empty range and works on this object
    // because it is selected.
    PlayListEntry* o = viptest::AddObject(viptest::TrackOf(vip, 0), 5000, 8000, 1000, src);
    o->ple_Flags |= kPleSelected;
    // A recognisable old group: both new objects must carry it on in ple_Group2, while ple_Group
    // becomes a new number that the two share.
    o->ple_Group = 7;
    ProjektInfo *l = nullptr, *r = nullptr;
    ASSERT_EQ(1, SplitStereoToMono(vip, 0, 0, 0, 0, 1, &l, &r));
    ASSERT_EQ(2, TrackCount(vip)) << "a track for the right channel";
    PlayListEntry* a = viptest::ObjectOf(viptest::TrackOf(vip, 0), 0);
    PlayListEntry* b = viptest::ObjectOf(viptest::TrackOf(vip, 1), 0);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1, viptest::TrackOf(vip, 0)->si_Objects) << "the old object is gone";
    EXPECT_EQ(l, a->ple_PI);
    EXPECT_EQ(r, b->ple_PI);
    for (PlayListEntry* e : {a, b}) {
        EXPECT_EQ(5000, e->ple_StartZeit);
        EXPECT_EQ(8000, e->ple_EndZeit);
        EXPECT_EQ(0, e->ple_SourceStart) << "the new project starts at the object's source start";
        EXPECT_EQ(7, e->ple_Group2);
    }
    EXPECT_EQ(a->ple_Group, b->ple_Group);
    EXPECT_NE(7, a->ple_Group);
    EXPECT_EQ(3000, l->pi_Length);
    const std::vector<float> values = TrackValues(FirstTrack(src)), lv = TrackValues(FirstTrack(l));
    // The left project's first sample is the left value of source frame 1000, which lies at index
    // 2000 of the interleaved values.
    EXPECT_EQ(values[2 * 1000], lv[0]);
}

TEST_F(ChannelSplitTest, ExpandingAnObjectReplacesItByOneOnAStereoCopy) {
    ProjektInfo* src = Make("Voice.RAP", 16, 1, 44100, true);
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "mix.VIP", kProjektVip, 1, 44100 * 300);
    ASSERT_NE(nullptr, src);
    ASSERT_NE(nullptr, vip);
    PlayListEntry* o = viptest::AddObject(viptest::TrackOf(vip, 0), 5000, 8000, 1000, src);
    o->ple_Flags |= kPleSelected;
    ProjektInfo* copy = nullptr;
    // The same function as for a wave project's range, but with zeros for the range it takes the
    // selected object, whose 3000 frames give the copy's length.
    ASSERT_EQ(1, ConvertRangeToStereo(vip, 0, 0, 0, &copy, nullptr));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(2, FirstTrack(copy)->si_Channels);
    EXPECT_EQ(3000, copy->pi_Length);
    EXPECT_EQ(copy->pi_Length, copy->pi_RangeInfo.ri_Right) << "marked over the whole copy";
    ASSERT_EQ(1, viptest::TrackOf(vip, 0)->si_Objects);
    PlayListEntry* now = viptest::ObjectOf(viptest::TrackOf(vip, 0), 0);
    EXPECT_EQ(copy, now->ple_PI);
    EXPECT_EQ(5000, now->ple_StartZeit);
    EXPECT_EQ(0, now->ple_SourceStart);
    // Index 1 is the right channel of the copy's first frame, so this one value checks both the
    // offset into the source and the doubling of the mono signal.
    EXPECT_EQ(TrackValues(FirstTrack(src))[1000], TrackValues(FirstTrack(copy))[1]);
}

} // namespace
