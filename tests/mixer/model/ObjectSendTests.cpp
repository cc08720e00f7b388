// An object's two AUX sends as the object editor shows and moves them: labels and edit states by
// target, the table made on the first move, targets only on later AUX tracks, one request for a
// new AUX track until the frame served it, the edit's entries, and the render's lists: one per
// object after the track's own, one set per buffer while the main thread replaces tables.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "MixerModelFixture.h"
#include "core/IntTable.h"
#include "core/PlayListEntry.h"
#include "core/RtRetire.h"
#include "core/services/CommandsService.h"
#include "edit/TrackEdit.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/ObjectSends.h"

namespace {

class ObjectSendTest : public mixertest::VipFixture {
protected:
    void SetUp() override {
        VipFixture::SetUp();
        std::memset(static_cast<void*>(&o_), 0, sizeof o_);
    }
    void TearDown() override {
        IntTableFree(&o_.ple_LoopTable);
        VipFixture::TearDown();
        RtFreeAllRetired();
    }
    IntTableEntry* Send(int32_t n) { return IntTableAt(o_.ple_LoopTable, n); }
    PlayListEntry o_;
};

TEST_F(ObjectSendTest, TheViewFollowsTheTarget) {
    ProjektInfo* vip = Vip({{}, {}, {kBusIsAux}, {kBusIsAux}});
    std::snprintf(T(2)->si_Name, sizeof T(2)->si_Name, "Reverb AUX Hall long");
    std::snprintf(T(3)->si_Name, sizeof T(3)->si_Name, "Delay");
    ASSERT_TRUE(IntTableResize(&o_.ple_LoopTable, 4));
    struct Row {
        int32_t key;
        float gain;
        bool mini;
        const char* label;
        bool editable;
        const char* text;
        int32_t fader;
    } rows[] = {
        {-1, 0.7f, false, "No AUX", false, "-100", 0},
        {2, 1.0f, false, "Reverb AU", true, "0.00", 100},
        {2, 0.5f, true, " Hall lon", true, "-6.02", 50},
        {3, 0.0f, true, "Delay", true, "off", 0},
        {5, 2.0f, false, " 6", true, "6.02", 200},  // a track that is not there
        {0, 1.0f, false, "", false, "0.00", 100},    // left of the object's track
    };
    for (const Row& r : rows) {
        *Send(1) = IntTableEntry{r.key, 0, 0};
        SetSendEntryLevel(Send(1), r.gain);
        const ObjectSendView v = ShowObjectSend(vip, &o_, 1, 1, r.mini);
        EXPECT_EQ(v.label, r.label) << r.key;
        EXPECT_EQ(v.editable, r.editable) << r.key;
        EXPECT_EQ(v.text, r.text) << r.key;
        EXPECT_EQ(v.fader, r.fader) << r.key;
    }
    EXPECT_EQ(ShowObjectSend(vip, &o_, 1, 0, false).label, "No AUX");
}

std::vector<std::pair<uintptr_t, intptr_t>> g_Posted;

TEST_F(ObjectSendTest, FaderMovesChooseLaterAuxTracksOrAskForOne) {
    ProjektInfo* vip = Vip({{kBusIsAux}, {}, {}, {kBusIsAux}, {kBusIsAux}});
    svc::commands::Patch().PostToMainFrame = [](uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
        if (m == kMsgNewAuxBus) g_Posted.emplace_back(w, l);
        return 1;
    };
    g_Posted.clear();
    EXPECT_EQ(ObjectSendFaderMoved(vip, &o_, 1, 0, 0), kAuxIgnored);
    EXPECT_EQ(o_.ple_LoopTable, nullptr) << "no table for a move to 0";
    EXPECT_EQ(ObjectSendFaderMoved(vip, &o_, 1, 0, 50), kAuxSet);
    EXPECT_EQ(IntTableCount(o_.ple_LoopTable), 4);
    EXPECT_EQ(Send(0)->it_Key, 3) << "the AUX track left of the object is never chosen";
    EXPECT_FLOAT_EQ(SendEntryLevel(Send(0)), 0.5f);
    EXPECT_EQ(ObjectSendFaderMoved(vip, &o_, 1, 1, 20), kAuxSet);
    EXPECT_EQ(Send(1)->it_Key, 4) << "the next free one";
    // A target that is no AUX track any more is dropped and chosen anew.
    TrackBusFlags(T(4)) = 0;
    EXPECT_EQ(ObjectSendFaderMoved(vip, &o_, 1, 1, 30), kAuxBusRequested);
    EXPECT_EQ(Send(1)->it_Key, -1);
    EXPECT_FLOAT_EQ(SendEntryLevel(Send(1)), 0.0f);
    EXPECT_EQ(ObjectSendFaderMoved(vip, &o_, 1, 1, 40), kAuxBusRequested);
    ASSERT_EQ(g_Posted.size(), 1u) << "one request until it is served";
    EXPECT_EQ(g_Posted[0].first, 1u);
    EXPECT_EQ(g_Posted[0].second, intptr_t(&o_));
    CreateAuxBusForSend(&o_, 1);  // not an open project: served without a track
    EXPECT_EQ(ObjectSendFaderMoved(vip, &o_, 1, 1, 40), kAuxBusRequested);
    EXPECT_EQ(g_Posted.size(), 2u);
    CreateAuxBusForSend(&o_, 1);
}

TEST_F(ObjectSendTest, TypedGainsWithinTwoAreTaken) {
    EXPECT_FALSE(ObjectSendTyped(&o_, 0, "0")) << "no table";
    ASSERT_TRUE(IntTableResize(&o_.ple_LoopTable, 4));
    SetSendEntryLevel(Send(0), 0.25f);
    struct Row {
        const char* text;
        bool taken;
        float gain;
    } rows[] = {
        {"7", false, 0.25f}, {"-6.0206", true, 0.5f}, {"-6.0206", false, 0.5f},
        {"6", true, 1.9952623f}, {"abc", true, 0.0f}, {"0", true, 1.0f},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ObjectSendTyped(&o_, 0, r.text), r.taken) << r.text;
        EXPECT_NEAR(SendEntryLevel(Send(0)), r.gain, 1e-4) << r.text;
    }
}

TEST_F(ObjectSendTest, TheRenderReadsEachObjectsTableAfterTheTracksOneSetPerBuffer) {
    ProjektInfo* vip = Vip({{}, {kBusIsAux}, {kBusIsAux}});
    SampleInfo* track = T(0);
    ListInitUnlocked(&track->si_PlayList, &track->si_Objects);
    PlayListEntry second;
    std::memset(static_cast<void*>(&second), 0, sizeof second);
    ListPushBack(&track->si_PlayList, AsNode(&o_), &track->si_Objects);
    ListPushBack(&track->si_PlayList, AsNode(&second), &track->si_Objects);
    ASSERT_EQ(ObjectSendFaderMoved(vip, &second, 0, 0, 100), kAuxSet);
    TrackSendList lists[4]{};
    ASSERT_EQ(GetTrackSendLists(vip, track, lists, 4), 3);
    EXPECT_EQ(lists[0].tsl_Count, 0) << "the track's own";
    EXPECT_EQ(lists[1].tsl_Count, 0) << "the first object sends nothing";
    ASSERT_EQ(lists[2].tsl_Count, 4);
    EXPECT_EQ(lists[2].tsl_Sends[0].ts_Target, 1);
    EXPECT_EQ(GetTrackSendLists(vip, track, lists, 2), 2) << "no more lists than asked for";

    // Run under ThreadSanitizer too: the editor moves, drops and makes the table anew while a
    // render reads it buffer by buffer.
    std::atomic<bool> stop{false};
    std::atomic<int64_t> bad{0}, reads{0};
    std::thread render([&] {
        while (!stop.load()) {
            const RtBufferScope buffer;
            TrackSendList seen[3]{}, again[3]{};
            GetTrackSendLists(vip, track, seen, 3);
            for (int32_t i = 0; i < seen[2].tsl_Count; ++i) {
                const int32_t key = __atomic_load_n(&seen[2].tsl_Sends[i].ts_Target, __ATOMIC_ACQUIRE);
                if (key != -1 && key != 1 && key != 2) ++bad;
            }
            GetTrackSendLists(vip, track, again, 3);
            if (again[2].tsl_Sends != seen[2].tsl_Sends || seen[2].tsl_Count % 4) ++bad;
            ++reads;
        }
    });
    for (int32_t round = 0; round < 2000 || reads.load() < 100; ++round) {
        ObjectSendFaderMoved(vip, &second, 0, round % 2, 1 + round % 200);
        if (round % 5 == 0) TrackBusFlags(T(1 + round % 2)) ^= kBusIsAux;
        if (round % 7 == 0) IntTableFree(&second.ple_LoopTable);
        CreateAuxBusForSend(&second, 0);  // serves a pending request: none is made here
        RtCollectRetired();
    }
    stop = true;
    render.join();
    EXPECT_EQ(bad.load(), 0);
    IntTableFree(&second.ple_LoopTable);
    EXPECT_EQ(RtCollectRetired(), 0);
}

}  // namespace
