// The library's boundary: the record copy, the queue, and the exports of the built library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "controlpanel/ControlPanel.h"
#include "controlpanel/HWQueue.h"
#include "controlpanel/Panel.h"

namespace {

// The XOR changes every challenge, so a real call can be told from an echoed challenge and, for
// the input used below, from the 0 that stands for no answer: Answer(1) is 0x5A5A5A5B.
uint32_t Answer(uint32_t challenge) { return challenge ^ 0x5A5A5A5Au; }

// The six device numbers are all different, so a field read from the wrong offset shows up as a
// wrong number. The record only borrows name, so the caller's buffer must outlive it.
InitControlPanelStruct FullRecord(char* name) {
    InitControlPanelStruct r{};
    r.size = sizeof r;
    r.hostWindow = 0x1234;
    r.midiIn = 1;
    r.midiOut = 2;
    r.setupName = name;
    r.surfaceOn = 1;
    r.handshakeAnswer = Answer;
    r.midiInXT = 3;
    r.midiOutXT = 4;
    r.midiInC4 = 5;
    r.midiOutC4 = 6;
    return r;
}

TEST(PanelInitRecord, ShorterRecordsLeaveTheLaterFieldsZeroLongerOnesAreCut) {
    char name[kSetupNameChars] = "template";
    // Each flag says whether the field ends within the declared size. On this layout the setup
    // name pointer ends at byte 32 and the answer pointer at byte 48, so size 40 has the first but
    // not the second.
    struct Case {
        uint32_t size;
        bool hasName, hasSurfaceOn, hasAnswer, hasExtenders;
    } cases[] = {
        {0, false, false, false, false},
        {24, false, false, false, false},   // up to the main unit's devices
        {32, true, false, false, false},    // the older record's end after the setup name
        {40, true, true, false, false},
        {48, true, true, true, false},
        {72, true, true, true, true},
        {200, true, true, true, true},      // a newer host: only what we know is read
    };
    for (const Case& c : cases) {
        // A newer host's record is longer than ours: give the copy real bytes to stop at.
        std::vector<unsigned char> buffer(256, 0xEE);
        InitControlPanelStruct full = FullRecord(name);
        // Only the declared size shrinks; the bytes behind it stay filled. A field that comes back
        // zero was therefore left out because of the size, not because its source was zero.
        full.size = c.size;
        std::memcpy(buffer.data(), &full, sizeof full);
        const InitControlPanelStruct r = panel::CopyInitRecord(reinterpret_cast<InitControlPanelStruct*>(buffer.data()));
        SCOPED_TRACE(c.size);
        // The copy keeps the size the host declared, even 200, instead of replacing it with the
        // size of our own record.
        EXPECT_EQ(r.size, c.size);
        EXPECT_EQ(r.midiOut, c.size >= 24 ? 2 : 0);
        EXPECT_EQ(r.setupName, c.hasName ? name : nullptr);
        EXPECT_EQ(r.surfaceOn, c.hasSurfaceOn ? 1 : 0);
        EXPECT_EQ(r.handshakeAnswer, c.hasAnswer ? &Answer : nullptr);
        EXPECT_EQ(r.midiOutC4, c.hasExtenders ? 6 : 0);
        EXPECT_EQ(r.reserved, c.hasExtenders ? full.reserved : 0u);
    }
}

// The queue is shared by the whole process, so it is emptied on both sides of each test and no
// entry or count carries over.
class PanelQueue : public ::testing::Test {
protected:
    void SetUp() override { panel::HWQueueReset(); }
    void TearDown() override { panel::HWQueueReset(); }
    // A failed ASSERT in this helper leaves only the helper, not the test that called it. The
    // number n travels as the entry's value, which lets the tests check the order.
    static void Push(int32_t n) { ASSERT_TRUE(panel::HWQueuePush(HWMessageEntry{213, n, 0, 0})); }
};

TEST_F(PanelQueue, GrowsBy32AndKeepsTheOrderAcrossGrowthAndCompaction) {
    for (int32_t i = 0; i < 32; ++i) Push(i);
    EXPECT_EQ(panel::HWQueueCapacity(), 32);
    Push(32);
    EXPECT_EQ(panel::HWQueueCapacity(), 64);
    HWMessageEntry e{};
    // Takes 0 to 9 and leaves the 23 entries 10 to 32 in a queue with room for 64.
    for (int32_t i = 0; i < 10; ++i) ASSERT_TRUE(panel::HWQueuePop(&e));
    EXPECT_EQ(e.value, 9);
    // Refilling past the end reuses the popped room before growing.
    for (int32_t i = 33; i < 74; ++i) Push(i);
    // 23 entries left plus 41 new ones make exactly 64, so the capacity stays put only if the room
    // of the ten popped entries is used again.
    EXPECT_EQ(panel::HWQueueCapacity(), 64);
    for (int32_t want = 10; want < 74; ++want) {
        ASSERT_TRUE(panel::HWQueuePop(&e));
        ASSERT_EQ(e.value, want);
    }
    EXPECT_FALSE(panel::HWQueuePop(&e));
}

TEST_F(PanelQueue, EmptyOrNullTargetsTakeNothing) {
    HWMessageEntry e{7, 7, 7, 7};
    EXPECT_FALSE(panel::HWQueuePop(&e));
    // A pop from an empty queue must not touch the target, so the caller's 7 is still there.
    EXPECT_EQ(e.code, 7);
    Push(1);
    // A null target must not use up the entry either: the count below is still 1.
    EXPECT_FALSE(panel::HWQueuePop(nullptr));
    EXPECT_EQ(panel::HWQueueCount(), 1);
}

TEST_F(PanelQueue, AFailedGrowthOrTheLimitDropsOnlyTheNewEntry) {
    // Fills the first 32 places so that the next push has to grow the queue.
    for (int32_t i = 0; i < 32; ++i) Push(i);
    panel::HWQueueFailNextGrowth();
    EXPECT_FALSE(panel::HWQueuePush(HWMessageEntry{213, 99, 0, 0}));
    EXPECT_EQ(panel::HWQueueCount(), 32);
    EXPECT_EQ(panel::HWQueueDropped(), 1u);
    Push(32);  // the next growth succeeds
    // With 0 to 32 already queued, the values 33 to the limit less one fill the queue exactly to
    // its limit.
    for (int32_t i = 33; i < panel::kHWQueueLimit; ++i) Push(i);
    EXPECT_FALSE(panel::HWQueuePush(HWMessageEntry{213, -1, 0, 0}));
    EXPECT_EQ(panel::HWQueueCount(), panel::kHWQueueLimit);
    EXPECT_EQ(panel::HWQueueDropped(), 2u);
    HWMessageEntry e{};
    ASSERT_TRUE(panel::HWQueuePop(&e));
    // The oldest entry is still first, so neither refused push overwrote or moved what was queued.
    EXPECT_EQ(e.value, 0);
}

TEST_F(PanelQueue, ParametersAreQueuedOnlyWhileOpenAndTheAnswerNeedsARoutine) {
    panel::PanelState& s = panel::State();
    // An empty record has no answer routine, so the call below must give 0 instead of jumping
    // through a null pointer.
    s.record = InitControlPanelStruct{};
    s.open = false;
    EXPECT_FALSE(panel::PushPackedParameter(0x1234));
    EXPECT_EQ(panel::CallHandshakeAnswer(1), 0u);
    s.open = true;
    s.record.handshakeAnswer = Answer;
    EXPECT_TRUE(panel::PushPackedParameter(0x1234));
    EXPECT_EQ(panel::CallHandshakeAnswer(1), Answer(1));
    HWMessageEntry e{};
    ASSERT_TRUE(panel::HWQueuePop(&e));
    EXPECT_EQ(e.code, 213);
    EXPECT_EQ(e.value, 0x1234);
    EXPECT_EQ(e.value2, 0);
    // The state is global, so the test closes it again before others run.
    s.open = false;
}

// The built library, opened the way the host opens it.
struct Library {
    // RTLD_NOW resolves all function references at once, so a missing one fails here and not in a
    // later call. RTLD_LOCAL keeps the library's symbols out of lookups by other libraries.
    void* handle = dlopen(KOR_PANEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~Library() {
        if (handle) dlclose(handle);
    }
    // F must match the exported function's real signature, since nothing checks the cast. An
    // unknown name gives null, which the caller has to test.
    template <class F>
    F Get(const char* name) {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
};

TEST(PanelLibrary, TheExportsAnswerAsTheHostExpects) {
    Library lib;
    // This has to come before any lookup: dlsym with a null handle can search the whole program
    // instead of failing.
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    for (const char* name : {"InitControlPanel", "CloseControlPanel", "HideControlPanel", "GetHWMessage",
                             "SendHWMessage", "OpenLearnDlg", "DllDialog", "MidiInput", "MidiOutput"})
        EXPECT_NE(dlsym(lib.handle, name), nullptr) << name;
    // This is the mangled C++ name of panel::State().
    EXPECT_EQ(dlsym(lib.handle, "_ZN5panel5StateEv"), nullptr) << "internals stay hidden";

    auto init = lib.Get<void (*)(InitControlPanelStruct*)>("InitControlPanel");
    auto close = lib.Get<void (*)()>("CloseControlPanel");
    auto get = lib.Get<int (*)(HWMessageEntry*)>("GetHWMessage");
    auto send = lib.Get<void (*)(HWMessageEntry*)>("SendHWMessage");
    auto dialog = lib.Get<int (*)()>("DllDialog");
    ASSERT_TRUE(init && close && get && send && dialog);

    init(nullptr);
    char name[kSetupNameChars] = "template";
    InitControlPanelStruct r = FullRecord(name);
    // FullRecord's window number is made up, and here the record goes to the real library, so it
    // is set to none.
    r.hostWindow = 0;
    init(&r);
    HWMessageEntry e{5, 5, 5, 5};
    ASSERT_EQ(get(&e), 1) << "opening the surface's ports tells the host (event 402)";
    EXPECT_EQ(e.code, 213);
    EXPECT_EQ(uint32_t(e.value), 0x00928000u);
    // Fresh marker values show that an empty queue returns 0 and leaves the entry as it was.
    e = HWMessageEntry{5, 5, 5, 5};
    EXPECT_EQ(get(&e), 0);
    EXPECT_EQ(e.code, 5);
    EXPECT_EQ(get(nullptr), 0);
    // These two calls return nothing to check; the test only asks that a null message and one with
    // code 5 are survived.
    send(nullptr);
    send(&e);
    EXPECT_EQ(dialog(), 1);
    EXPECT_EQ(dialog(), 1);  // also when it is already open
    close();
    // A second round with the same record shows that closing leaves the library able to open
    // again.
    init(&r);
    close();
    EXPECT_STREQ(name, "template");
}

}  // namespace
