// Track markers set on the object edges of a virtual project: the tracks taken (the first with
// objects, or the range's tracks), grouped objects skipped, the automatic first track and the
// end marker at the last object end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cd/CdMarkers.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "project/ProjectTestEnv.h"
#include "project/VipTestEnv.h"

namespace {

class CdObjectEdgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        vip_ = viptest::MakeProjekt(folder_, "edges.VIP", kProjektVip, 2, 44100 * 120);
        ASSERT_NE(vip_, nullptr);
        struct Obj {
            int32_t track, start, end;
            uint16_t group;
            const char* name;
        };
        const Obj objects[] = {{0, 44100, 441000, 0, "A"},    {0, 441000, 882000, 0, "B"},
                               {0, 900000, 1300000, 5, "C"},  {0, 1300000, 1800000, 5, "D"},
                               {1, 2000000, 2500000, 0, "E"}};
        for (const Obj& o : objects) {
            PlayListEntry* e = viptest::AddObject(viptest::TrackOf(vip_, o.track), o.start, o.end);
            ASSERT_NE(e, nullptr);
            e->ple_Group = o.group;
            std::snprintf(e->ple_Name, sizeof e->ple_Name, "%s", o.name);
        }
    }
    void TearDown() override {
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    std::vector<std::string> List() const {
        std::vector<std::string> out;
        for (ListNode* n = ListFirst(&vip_->pi_MarkerList); n; n = ListNext(n)) {
            const PlayListEntry* m = FromNode<PlayListEntry>(n);
            out.push_back(std::string(IsCdTrackMarker(m) ? "T" : IsCdEndMarker(m) ? "E" : "?") + "@" +
                          std::to_string(m->ple_SourceStart) + ":" + m->ple_Name);
        }
        return out;
    }
    std::string folder_ = kortest::MakeTempFolder("koredges");
    ProjektInfo* vip_ = nullptr;
};

TEST_F(CdObjectEdgeTest, WithoutARangeTheFirstTrackWithObjects) {
    vip_->pi_RangeInfo.ri_Left = vip_->pi_RangeInfo.ri_Right = 0;
    SetCdMarkersOnObjectEdges(vip_);
    // A starts within 4 s of the start: its track marker goes to 0. D shares C's group.
    EXPECT_EQ(List(), (std::vector<std::string>{"T@0:A", "T@441000:B", "T@899640:C", "E@2500176:"}));
}

TEST_F(CdObjectEdgeTest, ARangeTakesItsTracksAndEdgesInsideIt) {
    vip_->pi_RangeInfo.ri_Left = 400000, vip_->pi_RangeInfo.ri_Right = 1000000;
    vip_->pi_RangeInfo.ri_StartChannel = 0, vip_->pi_RangeInfo.ri_EndChannel = 1;
    SetCdMarkersOnObjectEdges(vip_);
    // B is 10 s in: an unnamed first track at 0 comes first.
    EXPECT_EQ(List(), (std::vector<std::string>{"T@0:", "T@441000:B", "T@899640:C", "E@2500176:"}));
    EXPECT_EQ(CountCdTracks(vip_), 3);
}

}  // namespace
