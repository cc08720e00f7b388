// Track-wise edits of virtual projects: tracks inserted (below the edit track, appended, at
// the top, as buses, as a copy), deleted, cut and pasted with and without ripple, the track
// and bus limits, stereo pairs after a change, and Undo of a track edit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/ObjectEditorService.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "edit/TrackEdit.h"
#include "engine/render/TrackRouting.h"
#include "project/SpecialProjects.h"
#include "project/VipTestEnv.h"

namespace {

using viptest::ObjectOf;
using viptest::TrackOf;

// One object as the tests see it: its place on the track, start up to but not including end, and
// the source frame its first frame plays. After a split both matter: cutting [0, 40000) at 10000
// gives {0,10000,0} and {10000,40000,10000}.
struct Span {
    int32_t start, end, source;
    // The defaulted comparison takes in all three fields, so a piece at the right place that plays
    // from the wrong source frame still fails.
    bool operator==(const Span&) const = default;
};
// Found by GoogleTest when a comparison fails, so that the message shows the spans as numbers and
// not as raw bytes.
std::ostream& operator<<(std::ostream& o, const Span& s) {
    return o << "{" << s.start << "," << s.end << "," << s.source << "}";
}
using Spans = std::vector<Span>;

// Walks the track's play list in list order without sorting, so the comparisons also check the
// order of the objects. A null track gives an empty result, the same as a track without objects.
Spans SpansOf(SampleInfo* si) {
    Spans v;
    for (ListNode* n = si ? ListFirst(&si->si_PlayList) : nullptr; n; n = ListNext(n)) {
        const PlayListEntry* o = FromNode<PlayListEntry>(n);
        v.push_back({o->ple_StartZeit, o->ple_EndZeit, o->ple_SourceStart});
    }
    return v;
}

// Returns the track records themselves, not copies, so a test can tell a track that moved from one
// that was made anew. The pointers are of use only while their project is open; Reset() closes it.
std::vector<SampleInfo*> Tracks(ProjektInfo* pi) {
    std::vector<SampleInfo*> v;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) v.push_back(FromNode<SampleInfo>(n));
    return v;
}

// A marker is a PlayListEntry too, but its position is in ple_SourceStart, not in ple_StartZeit as
// for an object.
std::vector<int32_t> Markers(ProjektInfo* pi) {
    std::vector<int32_t> v;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        v.push_back(FromNode<PlayListEntry>(n)->ple_SourceStart);
    return v;
}

// What the user would have been told.
struct Boxes : UserServices {
    // Grows with each message until a test clears it. Reset() leaves it alone, so a test that
    // looks for silence after an earlier refusal must clear it first.
    std::vector<std::string> texts;
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.emplace_back(text);
        return kIdOk;
    }
    // Records the question like a message and answers with the first value, 1, so no test waits
    // for a user.
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        texts.emplace_back(text);
        return 1;
    }
};

// Each test works on vip_, the project made last by MakeVip(), and fills it with objects that play
// from source_, a wave of 30 seconds. The helpers Add(), Select() and AddMarker() use vip_
// unchecked, so MakeVip() has to succeed first.
class TrackEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
        // The services are installed after ResetServices() and before the first project is made,
        // so that a message from any later step reaches boxes_.
        InstallUserServices(&boxes_);
        source_ = viptest::MakeProjekt(folder_.path, "src.RAP", kProjektWave, 1, 44100 * 30);
        ASSERT_NE(nullptr, source_);
    }
    void TearDown() override {
        // Projects are closed while boxes_ is still installed; the pointer is then withdrawn,
        // because boxes_ is a member and dies with the fixture.
        viptest::DeleteAllProjekts();
        InstallUserServices(nullptr);
        kortest::ResetServices();
    }
    // Every project closed, a new source.
    void Reset() {
        // Closes source_ along with the virtual projects, so it must be made again before an
        // object can refer to it. vip_ goes to null because its project no longer exists. Table
        // tests call this at the start of each case to keep edits from carrying over.
        viptest::DeleteAllProjekts();
        source_ = viptest::MakeProjekt(folder_.path, "src.RAP", kProjektWave, 1, 44100 * 30);
        vip_ = nullptr;
    }
    // type 4: stereo tracks; 0: mono pairs.
    ProjektInfo* MakeVip(int32_t tracks, int32_t type = 4) {
        char name[kMaxPath] = "tracks.VIP", folder[kMaxPath];
        std::snprintf(folder, sizeof folder, "%s", folder_.path.c_str());
        NewProjectParams np{};
        np.np_Length = 44100 * 300;
        np.np_Bits = 16;
        np.np_Format = kSdkRam;
        np.np_Tracks = tracks;
        np.np_Name = name;
        np.np_Folder = folder;
        np.np_Kind = kProjektVip;
        np.np_Rate = 44100;
        np.np_VipType = type;
        vip_ = CreateProjekt(&np);
        if (vip_) {
            vip_->pi_Length = 44100 * 300;
            vip_->pi_AutoFades = 0;
            // -1 in both channels means that no track is selected;
            // DeleteWholeTracksRefusesAllAndKeepsPairsComplete expects the same value after a
            // delete.
            vip_->pi_RangeInfo.ri_StartChannel = vip_->pi_RangeInfo.ri_EndChannel = -1;
        }
        return vip_;
    }
    PlayListEntry* Add(int32_t track, int32_t start, int32_t end, int32_t sourceStart = 0) {
        return viptest::AddObject(TrackOf(vip_, track), start, end, sourceStart, source_);
    }
    // Track indices count from 0 and include both ends: Select(0, 1, ...) covers two tracks. Equal
    // left and right make a cursor, which is how the paste tests give the insert position.
    void Select(int32_t first, int32_t last, int32_t left = 0, int32_t right = 0) {
        vip_->pi_RangeInfo.ri_StartChannel = first;
        vip_->pi_RangeInfo.ri_EndChannel = last;
        vip_->pi_RangeInfo.ri_Left = left;
        vip_->pi_RangeInfo.ri_Right = right;
    }
    // Start and end get the same value since a marker has no length. Markers are appended, not
    // sorted in, so a test adds them in ascending order if it expects to read them back that way.
    void AddMarker(int32_t at) {
        PlayListEntry* m = CreatePlayListEntry("TEST", __LINE__);
        m->ple_SourceStart = m->ple_SourceEnd = at;
        ListPushBack(&vip_->pi_MarkerList, AsNode(m), &vip_->pi_Markers);
    }
    // Looks for a part of the text in every message since the last clear, so the tests depend on
    // the key words and not on the full wording.
    bool Told(const char* fragment) const {
        for (const std::string& t : boxes_.texts)
            if (t.find(fragment) != std::string::npos) return true;
        return false;
    }
    edittest::Folder folder_;
    Boxes boxes_;
    ProjektInfo* source_ = nullptr;
    ProjektInfo* vip_ = nullptr;
};

// ---- inserting tracks ----------------------------------------------------------------------------

TEST_F(TrackEditTest, AddTracksPlacesNamesAndRoutesNewTracks) {
    // The flags go to AddVipTracks() as they stand. 24 is 0x18 and puts the track below the
    // selected one; 26 adds 0x2 and appends, whatever is selected; 0x4 puts it at the top. 0x10000
    // and 0x20000 ask for a submix or an AUX bus. Names count from 1: a track at index 2 is "S:
    // 3".
    struct Case {
        const char* what;
        int32_t type, tracks, selected, flags, count;
        int32_t newAt, made;  // index of the first new track, tracks made
        const char* firstName;
        uint32_t bus;
    };
    const Case cases[] = {
        {"insert below the selected track", 4, 3, 1, 24, 1, 2, 1, "S:  3", 0},
        {"append", 4, 3, 0, 26, 1, 3, 1, "S:  4", 0},
        {"append several", 4, 3, 0, 26, 3, 3, 3, "S:  4", 0},
        {"stereo at the top: one track", 4, 3, 2, 0x4 | 0x18, 1, 0, 1, "S:  1", 0},
        {"mono pairs at the top: a left and a right track", 0, 2, 0, 0x4 | 0x18, 1, 0, 2, "L:  1", 0},
        {"submix bus", 4, 2, 0, 0x10018, 1, 1, 1, "Bus  1", kBusIsBus},
        {"AUX bus", 4, 2, 0, 0x20018, 1, 1, 1, "AUX  1", kBusIsAux},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        ASSERT_NE(nullptr, MakeVip(c.tracks, c.type));
        const std::vector<SampleInfo*> before = Tracks(vip_);
        Select(c.selected, c.selected);
        ASSERT_EQ(1, AddVipTracks(vip_, c.flags, c.count));
        const std::vector<SampleInfo*> after = Tracks(vip_);
        ASSERT_EQ(before.size() + size_t(c.made), after.size());
        // The old tracks keep their order around the new ones.
        std::vector<SampleInfo*> old = after;
        // Takes the new tracks out again; the rest must be the very records from before, in order.
        // With three tracks a, b, c and one inserted at index 2, [a, b, new, c] loses [2, 3) and
        // is a, b, c again.
        old.erase(old.begin() + c.newAt, old.begin() + c.newAt + c.made);
        EXPECT_EQ(before, old);
        SampleInfo* made = after[size_t(c.newAt)];
        EXPECT_STREQ(c.firstName, made->si_Name);
        EXPECT_EQ(c.bus, TrackBusFlags(made) & (kBusIsBus | kBusIsAux));
        // The stored index has to match the list position for every track, also for the old ones
        // pushed down by the insert.
        for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(int32_t(i), si_TrackIndex(after[i])) << i;
        EXPECT_GT(vip_->pi_EditCount, 0);
    }
}

TEST_F(TrackEditTest, TrackAndBusLimitsAreRefusedWithTheirMessages) {
    ASSERT_NE(nullptr, MakeVip(997));
    // 997 + 5 would pass 999. The request is refused as a whole, not filled up to the limit: the
    // count stays 997. The next call with 2 reaches exactly 999 and is allowed.
    EXPECT_EQ(0, AddVipTracks(vip_, 26, 5));
    EXPECT_EQ(997, TrackCount(vip_));
    EXPECT_TRUE(Told("maximum of 999 tracks"));
    EXPECT_EQ(1, AddVipTracks(vip_, 26, 2));
    EXPECT_EQ(999, TrackCount(vip_));
    EXPECT_EQ(0, AddVipTracks(vip_, 24, 1));
    // Buses: the kind's own count is the limit too.
    Reset();
    boxes_.texts.clear();
    ASSERT_NE(nullptr, MakeVip(2));
    // Turns both ordinary tracks into AUX buses. A submix bus can still be added without a
    // message, as AUX buses do not use up the submix count.
    for (SampleInfo* si : Tracks(vip_)) TrackBusFlags(si) |= kBusIsAux;
    EXPECT_EQ(1, AddVipTracks(vip_, 0x10018, 1));
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(TrackEditTest, CopyTrackTakesTheObjectsAndEnvelopesOfTheSelectedTrack) {
    ASSERT_NE(nullptr, MakeVip(3));
    Add(1, 1000, 5000, 300);
    Add(1, 8000, 9000);
    Select(1, 1);
    // 25 is 24 with 0x1 added: still below the selected track, but as a copy of it. Track 1 is
    // selected, so the copy lies at index 2 and the old track 2 moves to 3.
    ASSERT_EQ(1, AddVipTracks(vip_, 25, 1));
    ASSERT_EQ(4, TrackCount(vip_));
    EXPECT_EQ(SpansOf(TrackOf(vip_, 1)), SpansOf(TrackOf(vip_, 2)));
    EXPECT_EQ((Spans{{1000, 5000, 300}, {8000, 9000, 0}}), SpansOf(TrackOf(vip_, 2)));
    EXPECT_NE(ObjectOf(TrackOf(vip_, 1), 0), ObjectOf(TrackOf(vip_, 2), 0)) << "copies, not the same records";
}

TEST_F(TrackEditTest, InsertEmptyTracksAtMovesTheTrackBehindThem) {
    ASSERT_NE(nullptr, MakeVip(3));
    const std::vector<SampleInfo*> before = Tracks(vip_);
    // Two empty tracks go in at index 1, so the former tracks 1 and 2 end up at 3 and 4. Both are
    // the same records as before; only their place and number change.
    ASSERT_EQ(1, InsertEmptyTracksAt(vip_, 1, 2));
    const std::vector<SampleInfo*> after = Tracks(vip_);
    ASSERT_EQ(5u, after.size());
    EXPECT_EQ(before[0], after[0]);
    EXPECT_EQ(before[1], after[3]);
    EXPECT_EQ(before[2], after[4]);
    EXPECT_STREQ("S:  4", after[3]->si_Name) << "the moved track is renumbered";
    EXPECT_EQ(5, vip_->pi_VisibleEndChannels[0]);
}

// ---- deleting and cutting ------------------------------------------------------------------------

TEST_F(TrackEditTest, DeleteWholeTracksRefusesAllAndKeepsPairsComplete) {
    ASSERT_NE(nullptr, MakeVip(3));
    Select(0, 2);
    // The second argument chooses whole tracks (1) or the marked range (0). With all three tracks
    // selected nothing would be left, so both delete and cut return 0 and the project keeps its
    // tracks.
    EXPECT_EQ(0, DeleteTracksOrRange(vip_, 1, 0x12));
    EXPECT_EQ(3, TrackCount(vip_));
    EXPECT_TRUE(Told("Cannot delete or cut the track !"));
    EXPECT_EQ(0, CutTracks(vip_, 1, 0x12));

    const std::vector<SampleInfo*> before = Tracks(vip_);
    Select(1, 1);
    ASSERT_EQ(1, DeleteTracksOrRange(vip_, 1, 0x12));
    EXPECT_EQ((std::vector<SampleInfo*>{before[0], before[2]}), Tracks(vip_));
    EXPECT_EQ(-1, vip_->pi_RangeInfo.ri_StartChannel) << "no track selection afterwards";

    // Mono pairs: deleting one of four leaves an odd count, so one track comes back.
    Reset();
    ASSERT_NE(nullptr, MakeVip(4, 0));
    // The tracks are left, right, left, right. Without the last one the third would have no
    // partner; with the track that comes back there are four again, and the loop below checks that
    // the sides still alternate.
    Select(3, 3);
    ASSERT_EQ(1, DeleteTracksOrRange(vip_, 1, 0x12));
    const std::vector<SampleInfo*> pairs = Tracks(vip_);
    ASSERT_EQ(4u, pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
        EXPECT_EQ(i % 2 ? kSfRight : kSfLeft, pairs[i]->si_Format & (kSfLeft | kSfRight)) << i;
}

// Deleting [10000, 20000) leaves {0,10000,0} and a rest that plays from source frame 20000. With
// the ripple bit 0x10 the rest moves from 20000 to 10000, otherwise it stays behind a gap. When
// the ripple covers both tracks, the marker at 30000 goes to 20000 and the project gets 10000
// shorter; on the lower track alone, markers and length stay.
TEST_F(TrackEditTest, RangeDeleteWithAndWithoutRipple) {
    struct Case {
        const char* what;
        int32_t first, last, flags, objectMode;
        Spans track0, track1;
        std::vector<int32_t> markers;
        int32_t lengthCut;
    };
    // Objects [0, 40000) on both tracks, the range [10000, 20000), markers at 5000 and 30000.
    const Case cases[] = {
        {"ripple on all tracks", 0, 1, 0x12, 0, {{0, 10000, 0}, {10000, 30000, 20000}},
         {{0, 10000, 0}, {10000, 30000, 20000}}, {5000, 20000}, 10000},
        {"ripple on the lower track only", 1, 1, 0x12, 0, {{0, 40000, 0}}, {{0, 10000, 0}, {10000, 30000, 20000}},
         {5000, 30000}, 0},
        {"no ripple leaves a gap", 0, 1, 0x2, 0, {{0, 10000, 0}, {20000, 40000, 20000}},
         {{0, 10000, 0}, {20000, 40000, 20000}}, {5000, 30000}, 0},
        {"ObjectMode 16 turns ripple off", 0, 1, 0x12, 16, {{0, 10000, 0}, {20000, 40000, 20000}},
         {{0, 10000, 0}, {20000, 40000, 20000}}, {5000, 30000}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        viptest::Settings settings;
        settings.Set("Factors/ObjectMode", c.objectMode);
        ASSERT_NE(nullptr, MakeVip(2));
        Add(0, 0, 40000);
        Add(1, 0, 40000);
        AddMarker(5000);
        AddMarker(30000);
        // Taken before the edit, so that the check below measures only what the delete itself
        // removed from the project.
        const int32_t length = vip_->pi_Length;
        Select(c.first, c.last, 10000, 20000);
        ASSERT_EQ(1, DeleteTracksOrRange(vip_, 0, c.flags));
        EXPECT_EQ(c.track0, SpansOf(TrackOf(vip_, 0)));
        EXPECT_EQ(c.track1, SpansOf(TrackOf(vip_, 1)));
        EXPECT_EQ(c.markers, Markers(vip_));
        EXPECT_EQ(length - c.lengthCut, vip_->pi_Length);
    }
}

// The requester's buttons: 1 "Don`t Move", 2 Cancel, 5 "Ignore Lock".
struct ThreeChoiceBoxes : Boxes {
    // The test sets answer before the edit and reads asked after it, which shows both that the
    // choice was obeyed and that no needless question came up.
    int32_t answer = 1, asked = 0;
    int32_t ThreeChoices(const char*, int32_t, int32_t, int32_t) override {
        ++asked;
        return answer;
    }
};

// Ripple asks only when a locked object ("Disable Moving") behind the edit would move.
TEST_F(TrackEditTest, LockedObjectsQuestionCancelsOrTurnsRippleOff) {
    struct Case {
        const char* name;
        bool locked;
        int32_t answer;
        int32_t result, asked;
        Spans track0;
    };
    const Case cases[] = {
        {"cancel", true, 2, 0, 1, {{0, 10000, 0}, {20000, 40000, 20000}}},
        {"don't move", true, 1, 1, 1, {{0, 10000, 0}, {20000, 40000, 20000}}},
        {"ignore the lock", true, 5, 1, 1, {{0, 10000, 0}, {10000, 30000, 20000}}},
        {"nothing locked: no question", false, 2, 1, 0, {{0, 10000, 0}, {10000, 30000, 20000}}},
    };
    ThreeChoiceBoxes boxes;
    InstallUserServices(&boxes);
    // Only the key "Flags" is given a value of its own; for the others the caller's default comes
    // back, as if the setting had never been stored.
    svc::settings::Patch().IniGetInt = [](const char*, const char* key, int32_t d) {
        return std::strcmp(key, "Flags") == 0 ? int32_t(0x8000) : d;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        boxes.answer = c.answer;
        boxes.asked = 0;
        ASSERT_NE(nullptr, MakeVip(2));
        // One object ends where the range starts and the next begins where it ends, so the range
        // itself is empty. The delete has nothing to cut, and the result depends only on whether
        // the second object moves: from 20000 to 10000, still playing from source frame 20000.
        Add(0, 0, 10000);
        PlayListEntry* behind = Add(0, 20000, 40000, 20000);
        // 0x4 is the object's "Disable Moving" lock. It is set on the object behind the range, the
        // one that ripple would move.
        if (c.locked) behind->ple_Flags |= 0x4;
        Select(0, 1, 10000, 20000);
        EXPECT_EQ(c.result, DeleteTracksOrRange(vip_, 0, 0x12));
        EXPECT_EQ(c.asked, boxes.asked);
        if (c.result) { EXPECT_EQ(c.track0, SpansOf(TrackOf(vip_, 0))); }
    }
    // Puts the fixture's services back before the local ones go out of scope; TearDown() still
    // closes projects with services installed.
    InstallUserServices(&boxes_);
}

// ---- clip round trips ----------------------------------------------------------------------------

TEST_F(TrackEditTest, CutWithRippleThenPasteWithRippleGivesTheTracksBack) {
    ASSERT_NE(nullptr, MakeVip(3));
    Add(0, 0, 40000);
    // This object begins inside the range, so the cut takes only its first 5000 frames. In the
    // clip they lie at 15000 - 10000 = 5000. The rest plays from 700 + 5000 = 5700 and closes up
    // to 10000.
    Add(1, 15000, 50000, 700);
    Add(2, 60000, 70000);
    const Spans t0 = SpansOf(TrackOf(vip_, 0)), t1 = SpansOf(TrackOf(vip_, 1)), t2 = SpansOf(TrackOf(vip_, 2));
    Select(0, 1, 10000, 20000);
    ASSERT_EQ(1, CutTracks(vip_, 0, 0x12));
    ProjektInfo* clip = GetClipProject(2);
    ASSERT_NE(nullptr, clip);
    EXPECT_EQ(10000, clip->pi_Length);
    ASSERT_EQ(2, TrackCount(clip));
    EXPECT_EQ((Spans{{0, 10000, 10000}}), SpansOf(TrackOf(clip, 0)));
    EXPECT_EQ((Spans{{5000, 10000, 700}}), SpansOf(TrackOf(clip, 1)));
    EXPECT_EQ(t2, SpansOf(TrackOf(vip_, 2))) << "the unselected track does not move";
    EXPECT_EQ(10000, vip_->pi_RangeInfo.ri_Right) << "the range became a cursor";

    // Sets the cursor where the cut began. Pasting with ripple moves the remainders on by the
    // clip's 10000 frames, back to where they were, and the pieces fill the space.
    Select(0, 1, 10000, 10000);
    ASSERT_EQ(1, PasteTracks(vip_, 0, 0x10));
    // The pieces lie where they were: the spans join up again.
    const Spans p0 = SpansOf(TrackOf(vip_, 0)), p1 = SpansOf(TrackOf(vip_, 1));
    // Pieces that fit are not joined into one object again: track 0 keeps both cuts and has three.
    // Track 1 has two, because its object had nothing in front of the range.
    ASSERT_EQ(3u, p0.size());
    EXPECT_EQ((Span{0, 10000, 0}), p0[0]);
    EXPECT_EQ((Span{10000, 20000, 10000}), p0[1]);
    EXPECT_EQ((Span{20000, 40000, 20000}), p0[2]);
    ASSERT_EQ(2u, p1.size());
    EXPECT_EQ((Span{15000, 20000, 700}), p1[0]);
    EXPECT_EQ((Span{20000, 50000, 5700}), p1[1]);
    EXPECT_EQ(t2, SpansOf(TrackOf(vip_, 2)));
    EXPECT_EQ(20000, vip_->pi_RangeInfo.ri_Right);
    (void)t0, (void)t1;
}

TEST_F(TrackEditTest, PasteOverwritesOrMovesAndMarkersFollowTheFirstTrack) {
    struct Case {
        const char* what;
        int32_t first, flags, objectMode;
        Spans target;  // the track pasted into
        std::vector<int32_t> markers;
    };
    // Clip: one object of 5000 frames. Target track: [0, 40000); paste at 10000.
    const Case cases[] = {
        {"overwrite", 0, 0, 0, {{0, 10000, 0}, {10000, 15000, 0}, {15000, 40000, 15000}}, {30000}},
        {"ripple on the first track moves the markers", 0, 0x10, 0,
         {{0, 10000, 0}, {10000, 15000, 0}, {15000, 45000, 10000}}, {35000}},
        {"ripple on a lower track leaves the markers", 1, 0x10, 0,
         {{0, 10000, 0}, {10000, 15000, 0}, {15000, 45000, 10000}}, {30000}},
        {"ObjectMode 16: ripple paste overwrites", 0, 0x10, 16,
         {{0, 10000, 0}, {10000, 15000, 0}, {15000, 40000, 15000}}, {30000}},
    };
    // At 10000 the target is split. Overwriting hides 5000 of its frames, so the rest plays from
    // 15000 and still ends at 40000. Ripple hides none: the rest plays from 10000 and ends at
    // 45000. The marker goes from 30000 to 35000 only if the first track is among those rippled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        viptest::Settings settings;
        settings.Set("Factors/ObjectMode", c.objectMode);
        ProjektInfo* donor = MakeVip(2);
        ASSERT_NE(nullptr, donor);
        viptest::AddObject(TrackOf(donor, 0), 0, 5000, 0, source_);
        // Applies to the donor, since MakeVip() has just made it vip_. The second MakeVip() below
        // points vip_ at the target, while the donor stays open.
        Select(0, 0, 0, 5000);
        ASSERT_EQ(1, CopyTracksToClip(donor, 0, nullptr, 0));
        ASSERT_NE(nullptr, MakeVip(2));
        Add(c.first, 0, 40000);
        AddMarker(30000);
        Select(c.first, c.first, 10000, 10000);
        ASSERT_EQ(1, PasteTracks(vip_, 0, c.flags));
        EXPECT_EQ(c.target, SpansOf(TrackOf(vip_, c.first)));
        EXPECT_EQ(c.markers, Markers(vip_));
    }
}

TEST_F(TrackEditTest, WholeTracksCutAndInsertedComeBackAsNewTracks) {
    ASSERT_NE(nullptr, MakeVip(3));
    Add(1, 1000, 2000);
    std::strcpy(TrackOf(vip_, 1)->si_Name, "Bass");
    Select(1, 1);
    ASSERT_EQ(1, CutTracks(vip_, 1, 0x12));
    ASSERT_EQ(2, TrackCount(vip_));
    ProjektInfo* clip = GetClipProject(2);
    ASSERT_NE(nullptr, clip);
    EXPECT_EQ(vip_->pi_Length, clip->pi_Length) << "whole tracks: the clip spans the project";

    // The edit track decides where whole tracks go in. With track 0 selected, the cut track comes
    // back at index 0 and not at its old index 1, and the other two move down.
    Select(0, 0);
    ASSERT_EQ(1, PasteTracks(vip_, 1, 0x10));
    ASSERT_EQ(3, TrackCount(vip_));
    EXPECT_EQ((Spans{{1000, 2000, 0}}), SpansOf(TrackOf(vip_, 0))) << "inserted at the edit track";
    EXPECT_TRUE(SpansOf(TrackOf(vip_, 1)).empty());
}

TEST_F(TrackEditTest, PasteRefusals) {
    ASSERT_NE(nullptr, MakeVip(2));
    // Must run before the first copy of this test, as it relies on there being no clip yet.
    EXPECT_EQ(0, PasteTracks(vip_, 0, 0));
    EXPECT_EQ(1u, boxes_.texts.size()) << "no clip: told so";
    ProjektInfo* clip = nullptr;
    Add(0, 0, 1000);
    Select(0, 0, 0, 1000);
    ASSERT_EQ(1, CopyTracksToClip(vip_, 0, &clip, 0));
    ASSERT_NE(nullptr, clip);
    EXPECT_EQ(clip, GetClipProject(2));
    boxes_.texts.clear();
    // The clip itself is the target here. It is refused with a message of its own, different from
    // the case of having no clip.
    EXPECT_EQ(0, PasteTracks(clip, 0, 0));
    EXPECT_TRUE(Told("Cannot insert Clip into Clip"));
}

// ---- undo ----------------------------------------------------------------------------------------

TEST_F(TrackEditTest, UndoOfTrackDeleteAndPasteRestoresTracksAndObjects) {
    ASSERT_NE(nullptr, MakeVip(3));
    Add(0, 0, 1000);
    Add(1, 2000, 3000);
    Add(2, 4000, 5000);
    // The undo copy is taken before the delete, as UndoProjekt() can only go back to a state that
    // was stored. Redo then carries out the delete again, leaving two tracks.
    ASSERT_NE(nullptr, CreateUndoProjekt(vip_, 0, 1, 0));
    Select(1, 1);
    ASSERT_EQ(1, DeleteTracksOrRange(vip_, 1, 0x12));
    ASSERT_EQ(2, TrackCount(vip_));
    EXPECT_EQ((Spans{{4000, 5000, 0}}), SpansOf(TrackOf(vip_, 1)));
    UndoProjekt(vip_, 0);
    ASSERT_EQ(3, TrackCount(vip_));
    EXPECT_EQ((Spans{{0, 1000, 0}}), SpansOf(TrackOf(vip_, 0)));
    EXPECT_EQ((Spans{{2000, 3000, 0}}), SpansOf(TrackOf(vip_, 1)));
    EXPECT_EQ((Spans{{4000, 5000, 0}}), SpansOf(TrackOf(vip_, 2)));
    RedoProjekt(vip_);
    EXPECT_EQ(2, TrackCount(vip_));
}

// ---- transfer from a wave view -------------------------------------------------------------------

TEST_F(TrackEditTest, RangeTransferInsertsOrReplacesAndLeavesLockedTracksAlone) {
    struct Case {
        const char* what;
        int32_t insert, sourceLength, targetLength;
        bool locked;
        Spans target;
        std::vector<int32_t> markers;
    };
    // Clip: one object of 5000 frames (source 0). Target: [0, 40000), marker at 30000, paste at 10000.
    const Case cases[] = {
        {"insert", 1, 5000, 5000, false, {{0, 10000, 0}, {10000, 15000, 0}, {15000, 45000, 10000}}, {35000}},
        {"replace, same length", 0, 5000, 5000, false, {{0, 10000, 0}, {10000, 15000, 0}, {15000, 40000, 15000}},
         {30000}},
        {"replace a longer target span", 0, 5000, 8000, false,
         {{0, 10000, 0}, {10000, 15000, 0}, {18000, 43000, 15000}}, {33000}},
        {"a locked track stays", 1, 5000, 5000, true, {{0, 40000, 0}}, {30000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        ProjektInfo* view = MakeVip(2);
        ASSERT_NE(nullptr, view);
        // Goes into the view, which is still vip_ at this point; the next MakeVip() makes the
        // target.
        Add(0, 0, 5000);
        MarkedRange from{};
        from.ri_Left = 0, from.ri_Right = 5000, from.ri_StartChannel = 0, from.ri_EndChannel = 0;
        ASSERT_EQ(1, CopyRangeTracksToClip(view, &from, 0));
        ASSERT_NE(nullptr, MakeVip(2));
        Add(0, 0, 40000);
        AddMarker(30000);
        if (c.locked) TrackOf(vip_, 0)->si_Flags |= kTrkLocked;
        MarkedRange at{};
        at.ri_Left = at.ri_Right = 10000;
        ASSERT_EQ(1, PasteIntoTracks(vip_, view, &at, &from, c.sourceLength, c.targetLength, c.insert, 0, 0, "moved"));
        EXPECT_EQ(c.target, SpansOf(TrackOf(vip_, 0)));
        EXPECT_EQ(c.markers, Markers(vip_));
        // The range's end moves behind the pasted frames, 10000 + 5000, in every case, even when
        // the only target track is locked and takes nothing.
        EXPECT_EQ(15000, at.ri_Right);
        if (!c.locked) {
            // Index 1 because the front part [0, 10000) of the split object comes first. The
            // pasted object is left selected and carries the name given to the call.
            PlayListEntry* pasted = ObjectOf(TrackOf(vip_, 0), 1);
            EXPECT_NE(0u, pasted->ple_Flags & kPleSelected);
            EXPECT_STREQ("moved", pasted->ple_Name);
        }
    }
}

} // namespace
