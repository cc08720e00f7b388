// Deleting markers: one with the function-key range it owns, and a span by kind mask and name,
// with the CD markers renumbered through the engine's wiring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/wiring/Wiring.h"
#include "cd/CdMarkers.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/TestEnv.h"
#include "edit/MarkerDelete.h"
#include "support/Services.h"

namespace {

// Each test gets its own project with empty track, range and marker lists; Fill adds the markers,
// and Names turns the remaining list into one string to compare.
class MarkerDeleteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Being static, the global scope is built by the first test and then shared by the later
        // ones, while the wiring is set again for each test.
        static kortest::GlobalScope global;
        kortest::UseWiring(WireEngineTierProviders);
        pi_ = new ProjektInfo{};
        ListInit(&pi_->pi_Tracks, nullptr);
        ListInit(&pi_->pi_RangeList, &pi_->pi_Ranges);
        ListInit(&pi_->pi_MarkerList, &pi_->pi_Markers);
        pi_->pi_Kind = kProjektVip;
        pi_->pi_Rate = 44100;
        pi_->pi_Length = 44100 * 60;
    }
    void TearDown() override {
        // The entries go first, because the list heads and the counters that belong to them lie
        // inside pi_.
        FreePlayList(&pi_->pi_RangeList, &pi_->pi_Ranges);
        FreePlayList(&pi_->pi_MarkerList, &pi_->pi_Markers);
        delete pi_;
        kortest::ResetServices();
    }
    // One marker of every kind, 100 samples apart, named after the kind.
    void Fill() {
        // The table order fixes the positions: plain stands at 100, track at 200, and so on up to
        // track two at 700.
        const struct {
            const char* name;
            uint32_t flags;
        } kinds[] = {{"plain", 0},           {"track", kMarkerCdTrack}, {"sub", kMarkerCdSubIndex},
                     {"pause", kMarkerCdPause}, {"end", kMarkerCdEnd},  {"punch", 0x2000},
                     {"track two", kMarkerCdTrack}};
        int32_t at = 100;
        for (const auto& k : kinds) {
            PlayListEntry* m = NewCursorEntry(pi_, CursorRequest{at, k.name, 1});
            m->ple_Flags = k.flags;
            at += 100;
        }
        // The flags are written straight into the entries, so numbering has to wait until all are
        // set; the two track markers then get groups 1 and 2.
        RenumberCdMarkers(pi_);
    }
    // Joins the names in list order with commas. Only track markers carry their number, with no
    // space before it, so "track two" in group 2 reads "track two2".
    std::string Names() const {
        std::string out;
        for (ListNode* n = ListFirst(&pi_->pi_MarkerList); n; n = ListNext(n)) {
            const PlayListEntry* m = FromNode<PlayListEntry>(n);
            if (!out.empty()) out += ",";
            out += m->ple_Name;
            if (IsCdTrackMarker(m)) out += std::to_string(m->ple_Group);
        }
        return out;
    }
    ProjektInfo* pi_ = nullptr;
};

TEST_F(MarkerDeleteTest, SpanMaskAndName) {
    // The field left is the expected Names() text; deleted is both the expected return value and
    // the expected edit count.
    struct Case {
        const char* what;
        int32_t from, to;
        const char* name;
        int32_t mask;
        const char* left;
        int32_t deleted;
    };
    // A mask of -1 takes every kind, even plain, whose flags are 0. With 512 only the markers at
    // 200 and 700 match, so two go and five stay.
    const Case cases[] = {
        {"every marker", 0, 10000, nullptr, -1, "", 7},
        // Mask 0: no track, sub-index or pause bit; the end and punch markers go too.
        {"mask 0", 0, 10000, nullptr, 0, "track1,sub,pause,track two2", 3},
        {"mask 512: track markers", 0, 10000, nullptr, 512, "plain,sub,pause,end,punch", 2},
        {"mask of two kinds", 0, 10000, nullptr, 0x400 | 0x800, "plain,track1,end,punch,track two2", 2},
        // The upper bound is included, the lower one too; the second track renumbers as 1.
        {"bounds included", 200, 300, nullptr, -1, "plain,pause,end,punch,track two1", 2},
        {"outside the span", 801, 10000, nullptr, -1, "plain,track1,sub,pause,end,punch,track two2", 0},
        {"name contained", 0, 10000, "track", -1, "plain,sub,pause,end,punch", 2},
        {"name and mask", 0, 10000, "two", 512, "plain,track1,sub,pause,end,punch", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Entries left by the previous case are removed, so each case starts from the same seven
        // markers.
        FreePlayList(&pi_->pi_MarkerList, &pi_->pi_Markers);
        Fill();
        // Cleared after Fill, so the count covers the deletion alone.
        pi_->pi_EditCount = 0;
        EXPECT_EQ(DeleteMarkersInRange(pi_, c.from, c.to, c.name, c.mask, 0), c.deleted);
        EXPECT_EQ(Names(), c.left);
        EXPECT_EQ(pi_->pi_EditCount, c.deleted) << "one change per marker of a VIP";
    }
}

// The project kind stays VIP; only the state bit makes it a view. The seven markers still go, but
// the edit count stays 0.
TEST_F(MarkerDeleteTest, AViewOfAWaveProjectCountsNoChange) {
    Fill();
    pi_->pi_State |= kPsVipView;
    DeleteMarkersInRange(pi_, 0, 10000, nullptr, -1, 1);
    EXPECT_EQ(pi_->pi_EditCount, 0);
    EXPECT_EQ(pi_->pi_Markers, 0);
}

TEST_F(MarkerDeleteTest, ATrackMarkerTakesTheRangeItOwns) {
    Fill();
    for (const char* name : {"F1", "F2", "F3"}) NewRangeEntry(pi_, RangeRequest{0, 50, 0, 0, name, 1});
    PlayListEntry* owner = FindMarkerByName(pi_, "track two", 0);
    ASSERT_NE(owner, nullptr);
    // This replaces the 2 that Fill's renumbering gave, so the owned range is F3 and not F2.
    owner->ple_Group = 3;  // its range number as it was stored
    owner->ple_Flags2 |= kMarkerHasRange;
    pi_->pi_CurrentMarker = owner;
    // F1 is not the owned range and survives, yet the current range is cleared along with the
    // current marker.
    pi_->pi_CurrentRange = FindRangeByName(pi_, "F1");
    DeleteMarker(pi_, owner);
    EXPECT_EQ(pi_->pi_CurrentMarker, nullptr);
    EXPECT_EQ(pi_->pi_CurrentRange, nullptr);
    EXPECT_EQ(FindRangeByName(pi_, "F3"), nullptr);
    EXPECT_NE(FindRangeByName(pi_, "F2"), nullptr);
    EXPECT_EQ(pi_->pi_Ranges, 2);
    EXPECT_EQ(pi_->pi_Markers, 6);
    // A marker without the option keeps the ranges; one not in the list is left alone.
    DeleteMarker(pi_, FindMarkerByName(pi_, "track", 0));
    EXPECT_EQ(pi_->pi_Ranges, 2);
    // The stray entry lives on the stack and was never linked, so deleting it must neither free it
    // nor lower the count of 5.
    PlayListEntry stray{};
    DeleteMarker(pi_, &stray);
    EXPECT_EQ(pi_->pi_Markers, 5);
}

}  // namespace
