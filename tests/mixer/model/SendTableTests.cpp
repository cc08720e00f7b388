// The counted send table, the choice of a bus for a send, the knob's path to a new bus, and the
// hand-over to the render: a buffer keeps the table it first read; a replaced table is freed
// only after the render passed a buffer boundary.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MixerModelFixture.h"
#include "core/Memory.h"
#include "core/RtRetire.h"
#include "core/services/CommandsService.h"
#include "engine/render/TrackRouting.h"
#include "mixer/model/AuxSends.h"
#include "core/IntTable.h"

namespace {

using mixertest::TrackSpec;

// Exercises the integer table behind a track's AUX sends from three sides: its storage, the model
// that picks buses for sends, and the render that reads it. A table is one count followed by
// entries, grows and shrinks in steps of four, and marks a free entry with key -1; the helper here
// answers -99 where there is no entry, so the two cases stay apart. Replacing a table only retires
// the old one, and RtCollectRetired frees it once no render buffer can still hold it. The last two
// tests run a render thread against the main thread to check that.
int32_t Keys(const int32_t* t, int32_t n) { return IntTableAt(t, n) ? IntTableAt(t, n)->it_Key : -99; }

class SendTableTest : public mixertest::VipFixture {
protected:
    void FreeTable(SampleInfo* si) override { IntTableFree(&si->si_Rt.tr_Sends); }
    void TearDown() override {
        IntTableFree(&table_);
        VipFixture::TearDown();
        // This comes last so that whatever the two steps before it retired is freed as well.
        RtFreeAllRetired();
    }
    int32_t* table_ = nullptr;
};

TEST_F(SendTableTest, ResizeRoundsUpToFourAndKeepsEntries) {
    struct Row {
        int32_t ask, count;
    };
    // The same table passes through all rows, so the asks also cover growing and shrinking: 8, 4,
    // 8, 4 and finally 12 entries, the count the next check starts from.
    for (const Row& r : {Row{5, 8}, Row{1, 4}, Row{8, 8}, Row{4, 4}, Row{9, 12}}) {
        ASSERT_TRUE(IntTableResize(&table_, r.ask));
        EXPECT_EQ(IntTableCount(table_), r.count) << r.ask;
    }
    EXPECT_TRUE(IntTableResize(&table_, 0));
    EXPECT_EQ(IntTableCount(table_), 12) << "n <= 0 does nothing";
    IntTableFree(&table_);
    ASSERT_TRUE(IntTableResize(&table_, 2));
    // Asking for 2 made 4 entries, so index 3 is the last valid one; it is also the last to
    // survive the shrink from 8 to 4 below.
    IntTableAt(table_, 3)->it_Key = 7;
    IntTableAt(table_, 3)->it_Word1 = 5;
    ASSERT_TRUE(IntTableResize(&table_, 6));
    EXPECT_EQ(Keys(table_, 3), 7);
    EXPECT_EQ(IntTableAt(table_, 3)->it_Word1, 5);
    EXPECT_EQ(Keys(table_, 4), -1) << "new entries are free";
    ASSERT_TRUE(IntTableResize(&table_, 1));
    EXPECT_EQ(Keys(table_, 3), 7) << "4 entries kept on shrinking to 4";
    IntTableFree(&table_);
    EXPECT_EQ(table_, nullptr);
}

TEST_F(SendTableTest, FindOrAddGrowsAFullTableAndMakesAnAbsentOne) {
    int32_t index = 0;
    // With 0 as the third argument the call only searches: an absent table stays absent and the
    // index comes back as -1.
    EXPECT_EQ(IntTableFindOrAdd(&table_, 3, 0, &index), nullptr);
    EXPECT_EQ(index, -1);
    IntTableEntry* e = IntTableFindOrAdd(&table_, 3, 1, &index);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(IntTableCount(table_), 4);
    EXPECT_EQ(index, 0);
    // Key 3 holds entry 0, so 10, 11 and 12 fill entries 1 to 3. Key 20 then finds no free entry,
    // and the table grows to 8 with the new key at index 4.
    for (int32_t k = 10; k < 13; ++k) IntTableFindOrAdd(&table_, k, 1, nullptr);
    // The level is set before the growth, so reading 1.5 at the end shows that the entry was
    // carried over with its contents.
    SetSendEntryLevel(IntTableAt(table_, 1), 1.5f);
    e = IntTableFindOrAdd(&table_, 20, 1, &index);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(IntTableCount(table_), 8);
    EXPECT_EQ(e->it_Word1 | e->it_Word2, 0);
    EXPECT_EQ(IntTableFindOrAdd(&table_, 10, 1, &index), IntTableAt(table_, 1));
    EXPECT_EQ(index, 1);
    EXPECT_FLOAT_EQ(SendEntryLevel(IntTableAt(table_, 1)), 1.5f);

    int32_t* copy = nullptr;
    ASSERT_TRUE(IntTableClone(&copy, table_));
    ASSERT_NE(copy, table_);
    // An entry takes 12 bytes and the count in front takes 4, so the 8 entries compare over 100
    // bytes, count included.
    EXPECT_EQ(0, std::memcmp(copy, table_, size_t(IntTableCount(table_)) * 12 + 4));
    IntTableFree(&copy);
    // Starting from a non-null pointer shows that cloning an absent table writes null instead of
    // leaving the target alone.
    int32_t* none = table_;
    EXPECT_TRUE(IntTableClone(&none, nullptr));
    EXPECT_EQ(none, nullptr);
}

TEST_F(SendTableTest, ActiveSendNeedsDestinationLevelAndOnBit) {
    struct Row {
        int32_t key, flags;
        float level;
        bool active, activePre;
    };
    // The second argument of HasActiveAuxSend set to 1 asks for pre-fader sends only. The last row
    // has a level that is not zero but too small to count as active.
    for (const Row& r : {Row{2, 0, 1.0f, true, false}, Row{2, kSendPre, 1.0f, true, true},
                         Row{-1, 0, 1.0f, false, false}, Row{2, kSendOff, 1.0f, false, false},
                         Row{2, kSendPre | kSendOff, 1.0f, false, false}, Row{2, 0, 0.000005f, false, false}}) {
        // Each row needs a fresh table, since a send left active by an earlier row would satisfy
        // the check for this one.
        IntTableFree(&table_);
        IntTableEntry* e = IntTableFindOrAdd(&table_, r.key, 1, nullptr);
        e->it_Word1 = r.flags;
        SetSendEntryLevel(e, r.level);
        EXPECT_EQ(HasActiveAuxSend(table_, 0), r.active) << r.key << " " << r.flags << " " << r.level;
        EXPECT_EQ(HasActiveAuxSend(table_, 1), r.activePre) << r.key << " " << r.flags;
    }
    EXPECT_FALSE(HasActiveAuxSend(nullptr, 0));
}

// Tracks: 0 plain, 1 bus, 2 the sender, 3 bus, 4 plain, 5 bus.
TEST_F(SendTableTest, FreeSendsTakeTheBusesToTheRightInOrder) {
    ProjektInfo* pi = Vip({{}, {kBusIsAux}, {}, {kBusIsAux}, {}, {kBusIsAux}});
    // GetBusTrack counts the buses from the left of the whole project, whichever track sends:
    // buses 0, 1 and 2 are tracks 1, 3 and 5.
    EXPECT_EQ(GetBusTrack(pi, 0), T(1));
    EXPECT_EQ(GetBusTrack(pi, 2), T(5));
    EXPECT_EQ(GetBusTrack(pi, 3), nullptr);
    // Kept as a pointer to the track's field, so that *sends gives the current table even after a
    // resize has replaced it.
    int32_t** sends = &T(2)->si_Rt.tr_Sends;
    ASSERT_TRUE(IntTableResize(sends, 4));
    // Sends 0 and 1 are both free, so send 1 skips track 3, which falls to send 0, and takes track
    // 5. Send 0 gets track 3 in the next call, and nothing to the right remains for send 2.
    EXPECT_EQ(AssignAuxBus(pi, T(2), *sends, 1), 1) << "second free send: the second bus to the right";
    EXPECT_EQ(Keys(*sends, 1), 5);
    EXPECT_EQ(AssignAuxBus(pi, T(2), *sends, 0), 1);
    EXPECT_EQ(Keys(*sends, 0), 3);
    EXPECT_EQ(AssignAuxBus(pi, T(2), *sends, 2), 0) << "bus 1 lies left of the sender";
    EXPECT_EQ(Keys(*sends, 2), -1);
    EXPECT_EQ(AssignAuxBus(pi, T(2), *sends, 4), 0) << "beyond the count";
    SetVisibleAuxes(1);
    EXPECT_EQ(AssignAuxBus(pi, T(5), *sends, 2), 0) << "beyond the visible sends";
    SetVisibleAuxes(4);
    // A value that is neither 0 nor 1 shows that GetAuxSend really writes the pre-fader state.
    int32_t pre = 7;
    EXPECT_EQ(GetAuxSend(pi, T(2), 1, &pre), 5);
    EXPECT_EQ(pre, 0);
    EXPECT_EQ(GetAuxSend(pi, T(2), 9, &pre), -1);
    EXPECT_EQ(GetAuxSend(pi, T(0), 0, &pre), -1);
}

// The posting lambda captures nothing, so it records into a variable at namespace scope.
std::vector<uint32_t> g_Posted;

TEST_F(SendTableTest, KnobWithoutAFreeBusAsksTheFrameForOne) {
    ProjektInfo* pi = Vip({{}, {kBusIsAux}, {}});
    svc::commands::Patch().PostToMainFrame = [](uint32_t m, uintptr_t, intptr_t) -> intptr_t {
        g_Posted.push_back(m);
        return 1;
    };
    g_Posted.clear();
    EXPECT_EQ(AuxKnobChanged(pi, T(0), 2, 0.0f), kAuxIgnored) << "silent move past the count";
    EXPECT_EQ(T(0)->si_Rt.tr_Sends, nullptr);
    // The knob position is not the gain: 0.5 stores a level of 1.0. The move also makes the
    // missing table and picks track 1 as target.
    EXPECT_EQ(AuxKnobChanged(pi, T(0), 0, 0.5f), kAuxSet);
    EXPECT_EQ(GetAuxSend(pi, T(0), 0, nullptr), 1);
    EXPECT_FLOAT_EQ(SendEntryLevel(IntTableAt(T(0)->si_Rt.tr_Sends, 0)), 1.0f);
    // Send 0 already uses the only bus, so send 1 has to ask for a new one. The request leaves
    // this track and send current, which the next three checks read.
    EXPECT_EQ(AuxKnobChanged(pi, T(0), 1, 0.5f), kAuxBusRequested);
    EXPECT_EQ(g_Posted, std::vector<uint32_t>{kMsgNewAuxBus});
    EXPECT_EQ(CurrentAuxSendIndex(), 1);
    EXPECT_EQ(GetCurrentVipTrack(pi), T(0));
    EXPECT_EQ(AuxPreFaderState(pi), -1) << "no destination";
    // The destination switch and the menu on a send that has one.
    SetCurrentAuxSend(pi, T(0), 0);
    // Switching the destination to 0 only silences the send; its target and level survive, or it
    // could not be active again after the switch back to 1.
    EXPECT_EQ(AuxDestChanged(pi, T(0), 0, 0.0f), kAuxSet);
    EXPECT_FALSE(HasActiveAuxSend(T(0)->si_Rt.tr_Sends, 0));
    EXPECT_EQ(AuxDestChanged(pi, T(0), 0, 1.0f), kAuxSet);
    EXPECT_EQ(ToggleAuxPreFader(pi), 1);
    EXPECT_EQ(AuxPreFaderState(pi), 1);
    EXPECT_TRUE(HasActiveAuxSend(T(0)->si_Rt.tr_Sends, 1));
    ResetAuxSends(pi);
    EXPECT_EQ(T(0)->si_Rt.tr_Sends, nullptr);
}

TEST_F(SendTableTest, ARenderBufferKeepsTheTableItReadUntilItEnds) {
    ProjektInfo* pi = Vip({{}, {kBusIsAux}});
    // Taken before the first table is made, so the counter returns to this value only if the table
    // has really been freed.
    const int32_t before = MemTypeCounter(kIntTableMemType);
    int32_t** sends = &T(0)->si_Rt.tr_Sends;
    IntTableFindOrAdd(sends, 1, 1, nullptr);
    int32_t* first = *sends;
    TrackSendList lists[2]{};
    // Step 1 means the render has read its lists, step 2 that the main thread has replaced the
    // table and tried to collect it. The atomic also orders the plain writes to lists before the
    // main thread's read of them.
    std::atomic<int32_t> step{0};
    std::thread render([&] {
        // The scope lasts until the lambda returns, so both reads belong to one buffer and the
        // join marks its end.
        const RtBufferScope buffer;
        GetTrackSendLists(pi, T(0), lists, 2);
        step = 1;
        while (step.load() != 2) std::this_thread::yield();
        TrackSendList again[2]{};
        GetTrackSendLists(pi, T(0), again, 2);
        EXPECT_EQ(again[0].tsl_Sends, lists[0].tsl_Sends) << "one set per buffer";
        EXPECT_EQ(again[0].tsl_Sends[0].ts_Target, 1) << "and still readable";
    });
    while (step.load() != 1) std::this_thread::yield();
    // The render is handed the entries in place, directly behind the leading count, and not a
    // copy; freeing the table early would pull them away from under it.
    EXPECT_EQ(lists[0].tsl_Sends, reinterpret_cast<TrackSend*>(first + 1));
    SetTrackSendTable(T(0), nullptr);
    // The return value is the number of tables still waiting to be freed.
    EXPECT_EQ(RtCollectRetired(), 1) << "the buffer still runs";
    step = 2;
    render.join();
    EXPECT_EQ(RtCollectRetired(), 0);
    EXPECT_EQ(MemTypeCounter(kIntTableMemType), before);
    EXPECT_EQ(GetTrackSendLists(pi, T(0), lists, 2), 1);
    EXPECT_EQ(lists[0].tsl_Count, 0);
}

// Run under ThreadSanitizer too: the main thread grows, refills and frees the table while a
// render thread reads it buffer by buffer.
TEST_F(SendTableTest, SwapsWhileARenderReadsAreNeverTorn) {
    ProjektInfo* pi = Vip({{}, {kBusIsAux}, {kBusIsAux}});
    std::atomic<bool> stop{false};
    std::atomic<int64_t> bad{0}, reads{0};
    std::thread render([&] {
        while (!stop.load()) {
            // A new scope on each turn gives the main thread the buffer boundaries it needs to
            // free replaced tables.
            const RtBufferScope buffer;
            TrackSendList lists[1]{};
            GetTrackSendLists(pi, T(0), lists, 1);
            for (int32_t i = 0; i < lists[0].tsl_Count; ++i) {
                // The atomic load keeps a key stored at the same moment from being a data race.
                // Only -1 for a free entry and the two keys added below may appear.
                const int32_t key = __atomic_load_n(&lists[0].tsl_Sends[i].ts_Target, __ATOMIC_ACQUIRE);
                if (key != -1 && key != 1 && key != 2) ++bad;
            }
            if (lists[0].tsl_Count % 4) ++bad;
            ++reads;
        }
    });
    // Going on until 100 reads are done keeps the test from passing merely because the render
    // thread started late.
    for (int32_t round = 0; round < 2000 || reads.load() < 100; ++round) {
        int32_t index = 0;
        IntTableFindOrAdd(&T(0)->si_Rt.tr_Sends, 1 + round % 2, 1, &index);
        // The asks cycle through 4, 8 and 12, so the table keeps growing and then drops back to 4.
        IntTableResize(&T(0)->si_Rt.tr_Sends, 4 + (round % 3) * 4);
        if (round % 7 == 0) IntTableFree(&T(0)->si_Rt.tr_Sends);
        RtCollectRetired();
    }
    stop = true;
    render.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(RtCollectRetired(), 0);
}

}  // namespace
