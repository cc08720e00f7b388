/*
 * Checks effects through a counting fixture and a gain from the factory, then the guarded list.
 * The state tests follow the order global start, formats, local start, blocks, and look at the
 * results when a step is missing or fails. The lock test shares one held effect between threads
 * and replaces the sleep by a counter. The list test drives the list and a plain vector with the
 * same random steps and compares them after each one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "AudioEffects/MRList.h"
#include "EffectFixtures.h"
#include "core/Locks.h"
#include "platform/base/Atomic.h"
#include "platform/base/Thread.h"
#include "support/WaitUntil.h"

using namespace fxtest;

namespace {

// Counts the init calls and can be told to fail its local init or to drop a reference inside a
// block. destroyed points to a counter outside the object, which can still be read once the effect
// is gone.
struct Counting : CAudioEffect {
    explicit Counting(uint16_t attrs = kAttrRender | kAttrInPlace) : CAudioEffect(0, attrs) {}
    int32_t OnGlobalInit() override { return ++globalInits, 0; }
    int32_t OnLocalInit() override { return ++localInits, localInitResult; }
    int32_t CalcBlock(void*, int32_t) override {
        if (releaseInBlock) Release();
        return 0;
    }
    ~Counting() override {
        if (destroyed) ++*destroyed;
    }
    int globalInits = 0, localInits = 0, localInitResult = 0;
    bool releaseInBlock = false;
    int* destroyed = nullptr;
};

TEST(EffectInterface, ResultsAndStates) {
    {  // references
        auto* e = new Counting;
        // Duplicate with 0 adds a reference to the same effect: 1 becomes 3, and the three
        // releases return 2, 1 and 0.
        e->Duplicate(0);
        e->Duplicate(0);
        AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
        ASSERT_EQ(e->GlobalPlayStart(&s), 0);
        EXPECT_EQ(e->Release(), 2);
        EXPECT_TRUE(e->TestFlags(EFFECT_GLOBAL_PLAYING));
        EXPECT_EQ(e->Release(), 1);
        int gone = 0;
        e->destroyed = &gone;
        EXPECT_EQ(e->Release(), 0);
        EXPECT_EQ(gone, 1);
    }
    struct Row {
        const char* name;
        AudioEffectPlaySettings settings;
        int32_t result;
        bool playing;
        // Read back from the caller's settings, as GlobalPlayStart corrects the struct it is
        // given: a maximum of 100 under a minimum of 200 becomes 200.
        int32_t maxAfter;
    };
    const Row rows[] = {
        {"in-place and pull together", {0x30, -1, -1, 0}, kFxBadPlayMode, false, -1},
        {"no mode", {0x200, 100, 0, 0}, kFxBadPlayMode, false, 100},
        {"maximum below minimum", {kPlayPull, 100, 200, 0}, 0, true, 200},
        {"fifo", {kPlayAsyncFifo, -1, -1, 48000}, 0, true, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Counting e;
        AudioEffectPlaySettings s = row.settings;
        EXPECT_EQ(e.GlobalPlayStart(&s), row.result);
        EXPECT_EQ(e.TestFlags(EFFECT_GLOBAL_PLAYING), row.playing);
        EXPECT_EQ(s.MaximumBlock, row.maxAfter);
        if (!row.playing) {  // left with the program-wide defaults
            EXPECT_EQ(e.GetPlaySettings().Flags, kDefaultPlaySettings.Flags);
            EXPECT_EQ(e.globalInits, 0);
        } else {
            EXPECT_EQ(e.globalInits, 1);
            AudioEffectPlaySettings other{kPlayInPlace, 5, 5, 0};
            EXPECT_EQ(e.GlobalPlayStart(&other), 0);  // a second start takes nothing over
            EXPECT_EQ(e.GetPlaySettings().Flags, row.settings.Flags);
        }
    }
    {  // local start before global, float into 16-bit, missing output type
        Counting e;
        EXPECT_EQ(e.LocalPlayStart(), kFxNotPlaying);
        ASSERT_EQ(e.GlobalPlayStart(nullptr), 0);
        e.SetFormat(4, 5);
        e.SetFormat(5, 6);
        EXPECT_EQ(e.LocalPlayStart(), kFxUnsupported);
        // The refused 9 does not leave the earlier 6 in force: the next start fails for the sample
        // type, no longer as unsupported.
        EXPECT_EQ(e.SetFormat(5, 9), kFxBadSampleType);
        EXPECT_EQ(e.LocalPlayStart(), kFxBadSampleType);
        e.SetFormat(5, 7);
        EXPECT_EQ(e.LocalPlayStart(), 0);
        EXPECT_TRUE(e.TestFlags(EFFECT_LOCAL_PLAYING | LOCAL_INIT_DONE));
    }
    {  // a failing local init is the result and is not tried again each buffer
        Counting e;
        e.localInitResult = -2;
        AudioEffectPlaySettings s{kPlayAsyncFifo, -1, -1, 0};
        e.GlobalPlayStart(&s);
        e.SetFormat(4, 7);
        e.SetFormat(5, 7);
        EXPECT_EQ(e.LocalPlayStart(), -2);
        EXPECT_FALSE(e.TestFlags(EFFECT_LOCAL_PLAYING));
        float buf[64] = {};
        EffectSourceRecord src{3, nullptr, 0, 0, nullptr};
        // The failed init has to be remembered: after five blocks and another start the counter is
        // still 1 and the result still -2.
        for (int i = 0; i < 5; ++i) e.ProcessBuffer(buf, sizeof buf, -1, &src);
        EXPECT_EQ(e.LocalPlayStart(), -2);
        EXPECT_EQ(e.localInits, 1);
        e.LocalPlayStop();  // stopping allows a new try
        e.localInitResult = 0;
        e.SetFormat(4, 7);
        e.SetFormat(5, 7);
        EXPECT_EQ(e.LocalPlayStart(), 0);
    }
    {  // never disabled; capability bits stay the class's
        Counting e(kAttrRender | kAttrInPlace | kAttrNeverDisabled);
        EXPECT_FALSE(e.SetEnabled(false, false, false));
        EXPECT_TRUE(e.IsEnabled());
        // Both bits are passed in, but kAttrNeedsFloat is a capability and is ignored, while
        // kAttrInactiveInCompound is taken and the effect then counts as modified.
        e.SetAttributes(kAttrNeedsFloat | kAttrInactiveInCompound);
        EXPECT_FALSE(e.TestAttributes(kAttrNeedsFloat));
        EXPECT_TRUE(e.TestAttributes(kAttrInactiveInCompound));
        EXPECT_TRUE(e.TestModified(true, false));
        e.ClearAttributes(kAttrNeverDisabled);
        EXPECT_TRUE(e.TestAttributes(kAttrNeverDisabled));
    }
}

// Counting starts with one reference, so the Release in CalcBlock is the last. The object must
// outlive the rest of ProcessBuffer, which still returns all 64 bytes; gone is 1 right after, and
// e may not be used or released again.
TEST(EffectInterface, LastReleaseDuringABlockWaitsForItsEnd) {
    int gone = 0;
    auto* e = new Counting;
    e->destroyed = &gone;
    e->releaseInBlock = true;
    AudioEffectPlaySettings s{kPlayInPlace, -1, -1, 0};
    ASSERT_EQ(e->GlobalPlayStart(&s), 0);
    e->SetFormat(4, 7);
    e->SetFormat(5, 7);
    ASSERT_EQ(e->LocalPlayStart(), 0);
    float buf[16] = {};
    EXPECT_EQ(e->ProcessBuffer(buf, sizeof buf, -1, nullptr), int32_t(sizeof buf));
    EXPECT_EQ(gone, 1);
}

// Takes the place of the real sleep, so the waiting time is added up instead of spent.
std::atomic<uint32_t> g_SteppedMs{0};
void SteppedSleep(uint32_t ms) { g_SteppedMs += ms; }

TEST(EffectInterface, LockGivesUpWithoutRunningTheBody) {
    Counting e;
    plat::Event held, release;
    // The owner thread keeps the lock until release is set, and held.Wait below makes sure it has
    // the lock before the test tries for it.
    std::thread owner([&] {
        e.Lock(0, false);
        held.Set();
        release.Wait();
        e.Unlock(0);
    });
    held.Wait();
    EffectLockSleep old = SetEffectLockSleep(SteppedSleep);
    g_SteppedMs = 0;
    ProgramLock& play = GetProgramLock(kPlayLock);
    // Raised by hand, and lowered again before the last part of the test, where a lock attempt has
    // to block instead of giving up.
    plat::AtomicAdd(play.Waiting, 1);  // a thread waits for a program lock
    AudioEffectPlaySettings s = kDefaultPlaySettings;
    EXPECT_EQ(e.GlobalPlayStart(&s), kFxWrongState);
    EXPECT_EQ(g_SteppedMs.load(), 450u);
    EXPECT_FALSE(e.TestFlags(EFFECT_GLOBAL_PLAYING));
    EXPECT_EQ(e.globalInits, 0);
    EXPECT_EQ(e.SetOptions(kOptDisabled, true), 0);  // nothing changed
    // an audio thread does not wait at all: its block passes through
    std::thread audio([&] {
        SetEffectAudioThread(true);
        const int32_t skips = GetEffectLockSkips();
        float buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(e.ProcessBuffer(buf, sizeof buf, -1, nullptr), int32_t(sizeof buf));
        EXPECT_EQ(buf[7], 8.0f);
        EXPECT_EQ(GetEffectLockSkips(), skips + 1);
        EXPECT_FALSE(e.Lock(0, true));
    });
    audio.join();
    plat::AtomicAdd(play.Waiting, -1);
    SetEffectLockSleep(old);
    // without waiters a second thread blocks until the owner lets go
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        got = e.Lock(0, true);
        e.Unlock(0);
    });
    // Waits until the waiter is really blocked; otherwise got could be false just because the
    // thread had not run yet.
    ASSERT_TRUE(kortest::WaitUntil([] { return plat::AtomicLoad(EffectLockWaiting) > 0; }));
    EXPECT_FALSE(got.load());
    release.Set();
    owner.join();
    waiter.join();
    EXPECT_TRUE(got.load());
}

TEST(EffectInterface, EditInASlot) {
    Registered reg;
    reg.Add(kGain, Make<Gain>);
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "revert");
        CAudioEffect* e = NewGain(2.0f);
        CAudioEffect* slot = e;
        // The slot now holds the copy while e stays available for a revert. The edit to 3 then
        // either stays in the slot or goes with the copy, which puts e back with a single
        // reference.
        CAudioEffect* copy = e->BeginEditInSlot(&slot, false);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(slot, copy);
        EXPECT_TRUE(copy->IsEditCopy());
        EXPECT_EQ(copy->GetParameterValue(0), 2.0f);
        copy->SetParameterValue(0, 3.0f, true, false);
        if (commit) {
            EXPECT_EQ(copy->CommitEdit(), 0);
            EXPECT_FALSE(copy->IsEditCopy());
            EXPECT_EQ(slot->GetParameterValue(0), 3.0f);
        } else {
            EXPECT_EQ(copy->RevertEdit(&slot), e);
            EXPECT_EQ(slot, e);
            EXPECT_EQ(e->GetRefCount(), 1);
        }
        slot->Release();
    }
}

} // namespace

// The guarded list, its first elements in its own room and the rest on the heap, against a
// plain sequence over random inserts, removals and walks.
TEST(MRListTest, RandomStepsKeepTheOrderOfAPlainSequence) {
    uint32_t seed = 99;
    // A linear generator with a fixed seed, so a failing run can be repeated; the shift drops the
    // low bits, which repeat after few steps.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    static int32_t values[64];
    for (int32_t round = 0; round < 40; ++round) {
        CMRList<int32_t> list;
        std::vector<int32_t*> model;
        size_t cursor = 0;  // model index of the cursor + 1 (0: the sentinel)
        for (int32_t step = 0; step < 200; ++step) {
            int32_t* v = &values[next() % 64];
            switch (next() % 6) {
            case 0:
                if (list.Has(v)) break;
                ASSERT_TRUE(list.Append(v));
                model.push_back(v);
                break;
            case 1: {
                if (list.Has(v)) break;
                int32_t* after = model.empty() || next() % 4 == 0 ? nullptr : model[next() % model.size()];
                ASSERT_TRUE(list.InsertAfter(v, after));
                // at is the index the new element gets, 0 for the front. With a, b, c and the
                // cursor on b (cursor 2), inserting after a gives at 1, so the cursor moves to 3
                // and still means b.
                const size_t at = after ? size_t(std::find(model.begin(), model.end(), after) - model.begin()) + 1 : 0;
                model.insert(model.begin() + long(at), v);
                if (cursor > at) ++cursor;
                break;
            }
            case 2:
            // Two of the six draws remove, as many as append and insert together, so the list
            // shrinks back as well as growing.
            case 3: {
                if (model.empty()) break;
                int32_t* gone = model[next() % model.size()];
                ASSERT_TRUE(list.Remove(gone));
                const size_t at = size_t(std::find(model.begin(), model.end(), gone) - model.begin());
                model.erase(model.begin() + long(at));
                // Removing the element under the cursor moves it back to the one before, or to the
                // sentinel: with a, b, c and cursor 2, removing b leaves cursor 1, and Next goes
                // on to c.
                if (cursor == at + 1) cursor = at;
                else if (cursor > at + 1) --cursor;
                break;
            }
            case 4:
                ASSERT_EQ(list.First(), model.empty() ? nullptr : model[0]);
                cursor = model.empty() ? 0 : 1;
                break;
            default:
                if (cursor < model.size()) {
                    ASSERT_EQ(list.Next(), model[cursor]);
                    ++cursor;
                }
                break;
            }
            ASSERT_EQ(list.Count(), int32_t(model.size()));
            ASSERT_EQ(list.Cursor(), cursor ? model[cursor - 1] : nullptr);
        }
        // The walk uses the list's own cursor and ends on the null after the last element;
        // comparing the whole sequence finds a lost, doubled or misplaced entry.
        MRListWalk walk(list);
        std::vector<int32_t*> seen;
        for (int32_t* p = list.First(); p; p = list.Next()) seen.push_back(p);
        ASSERT_EQ(seen, model);
    }
}
