// The routing rows of a master section: its chain's effects in chain order, moved with the move
// operation, written to a ".eo2" preset, put back by Reset (the master key list) and brought
// back by reading the preset; and the track rows' fixed stages and FX Inserts jump.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/ProjectChains.h"
#include "core/EffectOrder.h"
#include "core/IntTable.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/RtRetire.h"
#include "core/RtTrackSets.h"
#include "engine/render/TrackChain.h"
#include "mixer/window/EffectRouting.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/window/MixerStrip.h"
#include "model/MixerModelFixture.h"

namespace {

using namespace mixer;

// Lists the type ids of the chain's entries in chain order, so an order can be kept as a plain
// vector and compared before and after a move. The cast is unchecked and the pointer is used at
// once, so the caller must have asserted a chain that exists.
std::vector<int> Types(CAudioEffect* chain) {
    std::vector<int> types;
    auto* c = static_cast<CAudioEffChain*>(chain);
    for (int32_t i = 0; i < c->GetEffectCount(); ++i) types.push_back(c->GetEffectAt(i)->GetTypeId());
    return types;
}

class EffectRoutingTest : public mixertest::VipFixture {
protected:
    // The chains go first, while the project and its tracks can still be reached through pi_ and
    // tracks_; the retired blocks are freed after that, and the base fixture comes last.
    // FxInsertsExpanded is a global, so an expanded list would otherwise carry over into the next
    // test's row count.
    void TearDown() override {
        if (pi_) FreeMasterEffectChains(pi_.get());
        for (auto& t : tracks_) FreeTrackRtResources(t.get(), 0);
        RtFreeAllRetired();
        FxInsertsExpanded = false;
        VipFixture::TearDown();
    }
};

// Stopping the local effect playback (a jog's release) stops the master's and the objects'
// chains; the tracks' chains play on.
TEST_F(EffectRoutingTest, StoppingTheLocalEffectPlaybackLeavesTheTrackChainsPlaying) {
    ProjektInfo* pi = Vip({{}});
    SampleInfo* si = T(0);
    // The object lives on the stack and is linked into the track's list by hand, so that the stop,
    // which is given just the project, can reach its chain.
    ListInitUnlocked(&si->si_PlayList, &si->si_Objects);
    PlayListEntry object{};
    ListPushBack(&si->si_PlayList, AsNode(&object), &si->si_Objects);
    ASSERT_EQ(CreateMasterEffectChain(pi), 1);
    CreateTrackEffectChain(si, nullptr, -1);
    CreateObjectEffectChain(&object, nullptr, -1);
    CAudioEffect* master = MasterChain(pi, 0);
    ASSERT_NE(master, nullptr);
    ASSERT_GT(si->si_Rt.tr_ChainCount, 0);
    ASSERT_GT(object.ple_EffectCount, 0);
    auto* track = static_cast<CAudioEffect*>(si->si_Rt.tr_Chains[0]);
    auto* own = static_cast<CAudioEffect*>(object.ple_Effects[0]);
    // All three chains are brought to the same playing state, in the order global start, formats,
    // local start. The flag is asserted here so that a cleared flag further down can be put down
    // to the stop.
    for (CAudioEffect* c : {master, track, own}) {
        ASSERT_NE(c, nullptr);
        c->GlobalPlayStart(nullptr);
        c->SetFormat(4, 7);
        c->SetFormat(5, 7);
        c->LocalPlayStart();
        ASSERT_TRUE(c->TestFlags(EFFECT_LOCAL_PLAYING));
    }
    StopLocalEffectPlayback(pi);
    EXPECT_FALSE(master->TestFlags(EFFECT_LOCAL_PLAYING));
    EXPECT_FALSE(own->TestFlags(EFFECT_LOCAL_PLAYING));
    EXPECT_TRUE(track->TestFlags(EFFECT_LOCAL_PLAYING));
    // Undoes the starts in reverse order, local before global, also for the chains that the call
    // above has already stopped.
    for (CAudioEffect* c : {master, track, own}) {
        c->LocalPlayStop();
        c->GlobalPlayStop();
    }
    // Both steps must come before the object goes out of scope, or the track's list would keep a
    // node in dead stack memory.
    FreeObjectEffectChain(&object);
    ListUnlink(AsNode(&object), &si->si_Objects);
}

TEST_F(EffectRoutingTest, MasterRowsMoveAndTheirOrderRoundTripsThroughAPreset) {
    ProjektInfo* pi = Vip({{}});
    ASSERT_EQ(CreateMasterEffectChain(pi), 1);
    CAudioEffect* chain = MasterChain(pi, 0);
    ASSERT_NE(chain, nullptr);
    const std::vector<int> made = Types(chain);
    // Row 2 is selected and swapped with row 1 below, so three entries are the least this test can
    // work with.
    ASSERT_GE(made.size(), 3u);
    EffectRoutingModel m(pi, nullptr, 0);
    m.Fill();
    ASSERT_EQ(m.Rows().size(), made.size());
    for (const RoutingRow& r : m.Rows()) EXPECT_EQ(r.kind, RoutingRow::kMaster);
    EXPECT_EQ(m.RowCommand(kRowMove, 0), 0) << "the first row has nothing before it";
    // With entries a, b, c the move gives a, c, b. The selection goes along with the moved effect,
    // from row 2 to row 1.
    m.Select(2);
    m.MoveUp();
    std::vector<int> moved = made;
    std::swap(moved[1], moved[2]);
    EXPECT_EQ(Types(chain), moved);
    EXPECT_EQ(m.Selected(), 1);

    const std::string path = (std::filesystem::temp_directory_path() / "kor_master_order.eo2").string();
    ASSERT_EQ(WriteMasterOrderPreset(pi, path.c_str()), 1);
    // The reset takes the chain out of the moved order before the preset is read. Without it the
    // last comparison would hold even if reading and applying did nothing.
    ASSERT_EQ(ApplyMasterEffectOrder(pi, kMasterKeyList), 1);
    const std::vector<int> reset = Types(chain);
    EXPECT_NE(reset, moved);
    uint8_t codes[kEffectOrderBytes] = {};
    // The preset is read into a code buffer, which then goes through the same
    // ApplyMasterEffectOrder as the key list did.
    ASSERT_EQ(ReadMasterOrderPreset(pi, path.c_str(), 0, codes), 1);
    ASSERT_EQ(ApplyMasterEffectOrder(pi, codes), 1);
    EXPECT_EQ(Types(chain), moved) << "the preset brings the moved order back";
    std::filesystem::remove(path);
    EXPECT_EQ(ReadMasterOrderPreset(pi, path.c_str(), 0, codes), 0);
}

TEST_F(EffectRoutingTest, TrackRowsKeepFixedStagesAndFxInsertsJumpsItsInserts) {
    ProjektInfo* pi = Vip({{}});
    SampleInfo* t = T(0);
    InitTrackRtBlock(&t->si_Rt);
    EffectRoutingModel m(pi, t, 0);
    m.Fill();
    ASSERT_EQ(m.Rows().size(), 12u);
    // While the inserts are not listed, a stage's row number equals its position in
    // tr_EffectOrder, so the found position serves directly as the row.
    const int32_t volume = FindOrderCode(t->si_Rt.tr_EffectOrder, kOrderVolume);
    EXPECT_EQ(m.RowCommand(kRowOnOff, volume), 0) << "fixed stages have no switch";
    const int32_t fx = FindOrderCode(t->si_Rt.tr_EffectOrder, kOrderInserts);
    // On the inserts row the on/off command answers 2 and opens the list instead of switching
    // anything. The rows are a snapshot, so Fill must run again: 12 stages plus 7 inserts make 19.
    EXPECT_EQ(m.RowCommand(kRowOnOff, fx), 2);
    m.Fill();
    ASSERT_EQ(m.Rows().size(), 19u) << "the seven offered inserts listed";
    EXPECT_EQ(m.Rows()[size_t(fx) + 1].icon, kIconAbsent);
    // The inserts now take rows fx + 1 to fx + 7, so the next stage stands at fx + 8. One move
    // down has to pass that stage, yet it changes the stored order by a single position.
    m.Select(fx);
    m.MoveDown();
    EXPECT_EQ(FindOrderCode(t->si_Rt.tr_EffectOrder, kOrderInserts), fx + 1) << "past the echo after its inserts";
    ASSERT_GE(m.Selected(), 0);
    EXPECT_EQ(m.Rows()[size_t(m.Selected())].code, kOrderInserts) << "and still selected";
    EXPECT_EQ(PlayedEffectOrder(t->si_Rt)[fx + 1], kOrderInserts) << "published for the render";
}

TEST_F(EffectRoutingTest, PastedEffectSettingsKeepTheTracksSendsMuteAndLevel) {
    ProjektInfo* pi = Vip({{}, {}, {kBusIsAux}});
    SampleInfo* from = T(0);
    SampleInfo* to = T(1);
    InitTrackRtBlock(&from->si_Rt);
    InitTrackRtBlock(&to->si_Rt);
    // The source gets the values that should arrive and the target gets a volume, a mute and a
    // send that should survive, so the checks can tell what came from where.
    from->si_Rt.tr_Flags = kStripDynOn | kStripDistOn;
    from->si_Rt.tr_Dynamics.ratio = 4.0f;
    to->si_Volume = 1234;
    to->si_Rt.tr_MixFlags = 0x2;  // muted
    int32_t at = -1;
    ASSERT_NE(IntTableFindOrAdd(&to->si_Rt.tr_Sends, 2, 1, &at), nullptr);
    // The table's address is kept, because the paste has to leave this very table in place and not
    // swap in another with equal entries.
    int32_t* sends = to->si_Rt.tr_Sends;
    EXPECT_EQ(PasteTrackEffectSettings(pi, to), 0) << "nothing copied yet";
    CopyTrackEffectSettings(pi, from);
    ASSERT_EQ(PasteTrackEffectSettings(pi, to), 1);
    EXPECT_EQ(to->si_Rt.tr_Flags, from->si_Rt.tr_Flags);
    EXPECT_FLOAT_EQ(to->si_Rt.tr_Dynamics.ratio, 4.0f);
    EXPECT_EQ(to->si_Rt.tr_Sends, sends);
    EXPECT_EQ(to->si_Rt.tr_MixFlags, 0x2u);
    EXPECT_EQ(to->si_Volume, 1234);
    // The clipboards live outside the fixture. Emptying them keeps the "nothing copied yet" check
    // true if the test runs again in the same process.
    FreeEffectSettingsClipboards();
}

}  // namespace
