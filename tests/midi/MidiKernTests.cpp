// The MIDI engine library on virtual ports with the stepped clock: every case sets the ports
// and steps the clock by hand, so what each port received, and when, is exact.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "midikern/MidiKern.h"
#include "platform/midi/MidiPorts.h"

namespace {

using Bytes = std::vector<uint8_t>;
// One message a port received. GoogleTest compares these whole with ==, so both the stamp and the
// bytes must match for a case to pass.
struct Sent {
    int64_t us;  // since the engine's start
    Bytes bytes;
    bool operator==(const Sent& o) const { return us == o.us && bytes == o.bytes; }
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Sent.
// Without it a failed comparison would dump raw memory. The stream goes back to decimal after each
// byte, or later numbers would print in hex.
void PrintTo(const Sent& s, std::ostream* os) {
    *os << s.us << "us:";
    for (uint8_t b : s.bytes) *os << ' ' << std::hex << int(b) << std::dec;
}

// Each case starts from three empty virtual ports and a clock that stands still until Callbacks
// moves it. Without a Start the engine takes messages but makes no ticks.
class MidiKern : public ::testing::Test {
protected:
    void SetUp() override {
        // Deliberately out of order: the engine lists ports by name, so device 0 is Virtual A, 1
        // is B and 2 is C.
        const char* names[] = {"Virtual C", "Virtual A", "Virtual B"};
        plat::midi::VirtualSetPorts(names, 3);
        // The stepped clock is chosen before the engine starts and before start_ is read, so no
        // stamp comes from real time.
        plat::midi::SetSteppedClock(true);
        ASSERT_EQ(InitMidiEngine(0), 1);
        start_ = plat::midi::NowNs();
    }
    // The stop also closes devices opened as held, so nothing stays open when the next SetUp
    // replaces the ports.
    void TearDown() override { stopMidi(); }
    // Starts the ticks and moves the zero of the stamps to this moment. The stepped clock stands
    // still between the two calls, so start_ is exactly the timer's start.
    void Start() {
        const PositionLimits limits = {1000, 0, 1000, 1};
        ASSERT_EQ(startMidiTimer(&limits), 0);
        start_ = plat::midi::NowNs();
    }
    // One callback is 2000 us and covers two ticks of 1 ms, but the first after a start makes just
    // one. So n callbacks from the start make 2n - 1 ticks, numbered 0 to 2n - 2.
    static void Callbacks(int n) { plat::midi::StepClock(uint32_t(n) * 2000u); }
    // Empties the port: what is returned here is gone at the next call, which the cases use to
    // discard earlier output. One call fetches at most 64 messages.
    std::vector<Sent> Take(int device) {
        std::vector<plat::midi::VirtualMessage> got(64);
        std::vector<Sent> out;
        const int n = plat::midi::VirtualTakeOutput(device, got.data(), int32_t(got.size()));
        // The difference is taken unsigned and then made signed, so a stamp before start_ shows as
        // a negative time rather than a huge one.
        for (int i = 0; i < n; ++i)
            out.push_back({int64_t(got[i].vm_StampNs - start_) / 1000, Bytes(got[i].vm_Bytes, got[i].vm_Bytes + got[i].vm_Count)});
        return out;
    }
    static MidiEnginePosition Time() {
        MidiEnginePosition p;
        getMidiTime(&p);
        return p;
    }
    uint64_t start_ = 0;
};

// Builds an event at a position of three counters; 0xFFFF in one is a wildcard. The message is
// packed with the status in the low byte: 0x403C90 goes out as 90 3C 40.
MidiJobEvent Ev(uint16_t high, uint16_t middle, uint16_t tick, uint32_t message) {
    return {{high, middle, tick, 0}, message, 0};
}

TEST_F(MidiKern, DevicesAreInNameOrderAndOpensCountAsTheyShould) {
    EXPECT_STREQ(plat::midi::OutPortName(0), "Virtual A");
    EXPECT_STREQ(plat::midi::OutPortName(2), "Virtual C");
    EXPECT_EQ(InitMidiEngine(0), 1);  // a second start changes nothing
    DeactivateMidiEngine();
    EXPECT_EQ(isEngineActive(), 0);
    EXPECT_EQ(InitMidiEngine(0), 1);
    EXPECT_EQ(isEngineActive(), 1);
    EXPECT_EQ(is32BitVersion(), 1);

    const MidiJobEvent ev = Ev(0, 0, 0, 0x403C90);
    EXPECT_EQ(initMidiDevice(99, kMidiDevCounted), 2);  // refused: device 0 stays closed
    EXPECT_EQ(playEvent(&ev, 0), -1);
    EXPECT_EQ(closeMidiDevice(99, kMidiDevCounted), -1);

    // Two counted opens need two closes: after the first the device still plays, after the second
    // playEvent is refused.
    EXPECT_EQ(initMidiDevice(0, kMidiDevCounted), 0);
    EXPECT_EQ(initMidiDevice(0, kMidiDevCounted), 0);
    EXPECT_EQ(closeMidiDevice(0, kMidiDevCounted), 0);
    EXPECT_EQ(playEvent(&ev, 0), 0);
    EXPECT_EQ(closeMidiDevice(0, kMidiDevCounted), 0);
    EXPECT_EQ(playEvent(&ev, 0), -1);
    EXPECT_EQ(closeMidiDevice(0, kMidiDevCounted), 0);  // closed: nothing to do

    EXPECT_EQ(initMidiDevice(1, 0), 0);                  // held: only the stop closes it
    EXPECT_EQ(closeMidiDevice(1, kMidiDevCounted), 0);
    EXPECT_EQ(playEvent(&ev, 1), 0);
    EXPECT_EQ(playEvent(nullptr, 1), -1);
    stopMidi();
    EXPECT_EQ(playEvent(&ev, 1), -1);
    // Of the calls on device 0 just the one between the two closes got through. The output can
    // still be read after the stop.
    EXPECT_EQ(Take(0).size(), 1u);
    EXPECT_EQ(Take(1), (std::vector<Sent>{{0, {0x90, 0x3C, 0x40}}}));
}

TEST_F(MidiKern, AFailedCountedOpenChangesNoCount) {
    int32_t error = 0;
    plat::midi::MidiOut* taken = plat::midi::OpenOut(0, &error);  // another user holds the port
    ASSERT_TRUE(taken);
    // The refused open must leave the count at 0. Had it counted, the later success would make it
    // 2, the single close would leave 1, and playEvent would still answer 0 instead of -1.
    EXPECT_EQ(initMidiDevice(0, kMidiDevCounted), 4);
    plat::midi::CloseOut(taken);
    ASSERT_EQ(initMidiDevice(0, kMidiDevCounted), 0);
    const MidiJobEvent ev = Ev(0, 0, 0, 0x3C90);
    EXPECT_EQ(closeMidiDevice(0, kMidiDevCounted), 0);  // the one counted open that succeeded
    EXPECT_EQ(playEvent(&ev, 0), -1);
}

TEST_F(MidiKern, PositionCountsTicksThroughTheLimits) {
    Start();
    Callbacks(1);  // one tick: the tick counter goes from 0xFFFF to 0
    MidiEnginePosition p = Time();
    // The three counters are folded into one number so that one comparison checks them all: high
    // 1, middle 0, tick 0 reads as 1000000.
    EXPECT_EQ(p.mep_High * 1000000 + p.mep_Middle * 1000 + p.mep_Tick, 0);
    Callbacks(499);  // 999 ticks in all
    p = Time();
    EXPECT_EQ(p.mep_High * 1000000 + p.mep_Middle * 1000 + p.mep_Tick, 998);
    // Ticks 999 and 1000 pass here. At the limit of 1000 the tick counter wraps to 0 and the high
    // counter goes to 1, the middle one staying 0.
    Callbacks(1);  // 1001 ticks: the first second is full
    p = Time();
    EXPECT_EQ(p.mep_High * 1000000 + p.mep_Middle * 1000 + p.mep_Tick, 1000000);
    stopMidi();
    p = Time();
    EXPECT_EQ(p.mep_High + p.mep_Middle + p.mep_Tick, 0);
}

// One row of the job table. The callbacks must reach past the last expected tick, and for a loop
// stop short of the next repeat.
struct JobCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    std::vector<MidiJobEvent> events;
    int32_t flags;
    int callbacks;
    std::vector<Sent> expected;  // stamps in microseconds from the start
};

// Tick t plays at (t + 1) ms: the first callback at 2 ms makes tick 0 at its midpoint, 1 ms.
class MidiKernJobs : public MidiKern, public ::testing::WithParamInterface<JobCase> {};

// The job is queued before the first callback, so even an event at tick 0 would still lie ahead.
TEST_P(MidiKernJobs, PlaysDueEventsAtTheirTicks) {
    const JobCase& c = GetParam();
    ASSERT_EQ(initMidiDevice(0, kMidiDevCounted), 0);
    Start();
    ASSERT_GT(startMidiJob(int32_t(c.events.size()), c.flags, c.events.data(), 0), 0);
    Callbacks(c.callbacks);
    EXPECT_EQ(Take(0), c.expected);
}

// A wildcard in the middle counter leaves the high one out too: the event with high 0 plays again
// at 1501 ms, when high is 1. 1250 callbacks end at tick 2498, just before the third hit at 2500.
// In the blocked case the event for tick 2 waits behind the one for tick 8, and as its tick is
// past by then, both go out at 9 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiKernJobs,
    ::testing::Values(
        JobCase{"InOrder", {Ev(0, 0, 3, 0x7F3C90), Ev(0, 0, 5, 0x3C80), Ev(0, 0, 6, 0x05C0)}, 0, 5,
                {{4000, {0x90, 0x3C, 0x7F}}, {6000, {0x80, 0x3C, 0}}, {7000, {0xC0, 5}}}},
        JobCase{"TickWildcardPlaysAtOnce", {Ev(0, 0, 0xFFFF, 0x3C90)}, 0, 1, {{1000, {0x90, 0x3C, 0}}}},
        JobCase{"LaterEventInFrontBlocksTheRest", {Ev(0, 0, 8, 0x01B0), Ev(0, 0, 2, 0x02B0)}, 0, 6,
                {{9000, {0xB0, 1, 0}}, {9000, {0xB0, 2, 0}}}},
        JobCase{"MiddleWildcardRepeatsInALoopEverySecond",
                {Ev(0, 0xFFFF, 500, 0x3C90)}, kMidiJobLoop, 1250,
                {{501000, {0x90, 0x3C, 0}}, {1501000, {0x90, 0x3C, 0}}}},
        JobCase{"HighWildcardMatchesMiddleAndTick", {Ev(0xFFFF, 0, 4, 0x3C90)}, 0, 4, {{5000, {0x90, 0x3C, 0}}}},
        JobCase{"SecondsCountInTheHighCounter", {Ev(1, 0, 2, 0x3C90)}, 0, 1003, {{1003000, {0x90, 0x3C, 0}}}}),
    [](const ::testing::TestParamInfo<JobCase>& i) { return std::string(i.param.name); });

TEST_F(MidiKern, JobsAreRefusedOnBadDevicesWaitOnClosedOnesAndHandlesGoStale) {
    ASSERT_EQ(initMidiDevice(0, kMidiDevCounted), 0);
    Start();
    const MidiJobEvent ev[] = {Ev(0, 0, 0xFFFF, 0x3C90)};
    EXPECT_EQ(startMidiJob(1, 0, ev, 7), -1);
    const int32_t waiting = startMidiJob(1, 0, ev, 1);  // device 1 is closed: the job waits
    ASSERT_GT(waiting, 0);
    Callbacks(3);
    EXPECT_EQ(setMidiJobFlag(waiting, kMidiJobLoop), 0);  // still queued
    // The loop flag must be cleared again before the device opens: with it set, the wildcard event
    // would play at each tick and more than one message would arrive.
    EXPECT_EQ(setMidiJobFlag(waiting, 0), 0);
    ASSERT_EQ(initMidiDevice(1, kMidiDevCounted), 0);
    Callbacks(1);
    EXPECT_EQ(Take(1).size(), 1u);
    Callbacks(1);
    startMidiJob(1, 0, ev, 0);  // purges the finished job
    // Once a finished job is purged its handle is unknown, and the answer is 2 instead of 0.
    EXPECT_EQ(setMidiJobFlag(waiting, 0), 2);

    // A looping job stopped by its flag plays no more.
    const int32_t loop = startMidiJob(1, kMidiJobLoop, ev, 0);
    Callbacks(2);
    // Discards what both jobs on device 0 have played so far, so the last check sees only what
    // comes after the stop flag.
    Take(0);
    EXPECT_EQ(setMidiJobFlag(loop, kMidiJobStop), 0);
    Callbacks(2);
    EXPECT_TRUE(Take(0).empty());
}

TEST_F(MidiKern, AFullJobPoolAnswersMinusTwo) {
    ASSERT_EQ(initMidiDevice(0, kMidiDevCounted), 0);
    const MidiJobEvent ev[] = {Ev(0, 0, 10, 0x3C90)};
    int32_t last = 0;
    int n = 0;
    // The clock is not started, so no job can finish and free its place. n goes up only after a
    // success, so it ends as the number of jobs accepted; the bound of 600 ends the loop should
    // none be refused.
    for (; n < 600 && (last = startMidiJob(1, 0, ev, 0)) > 0; ++n) {
    }
    EXPECT_EQ(last, -2);
    EXPECT_EQ(n, 512);
    resetMidiJobs();
    EXPECT_GT(startMidiJob(1, 0, ev, 0), 0);
}

TEST_F(MidiKern, LockedControllersAreDroppedUntilTheTimeoutPasses) {
    ASSERT_EQ(initMidiDevice(0, kMidiDevCounted), 0);
    Start();
    EXPECT_EQ(midikernSetControllerTimeout(100), 100);
    // Both arguments carry bits above their range: 0x11 counts as channel 1 and 0x87 as controller
    // 7, the pair the events below address with B1 07.
    midikernControllerSperre(0, 0x11, 0x87);   // channel 1, controller 7
    midikernControllerSperre(1, 0, 7);         // closed device: nothing
    // The lock holds for 100 ms. At tick 50 controller 7 is dropped while controller 8 in the same
    // tick passes; at tick 150 the lock has run out and controller 7 plays.
    const MidiJobEvent ev[] = {Ev(0, 0, 50, 0x4007B1), Ev(0, 0, 50, 0x4008B1), Ev(0, 0, 150, 0x5007B1)};
    ASSERT_GT(startMidiJob(3, 0, ev, 0), 0);
    Callbacks(100);
    EXPECT_EQ(Take(0), (std::vector<Sent>{{51000, {0xB1, 8, 0x40}}, {151000, {0xB1, 7, 0x50}}}));
}

TEST_F(MidiKern, FlushSendsWhatIsLeftButNoteOns) {
    ASSERT_EQ(initMidiDevice(0, kMidiDevCounted), 0);
    Start();
    // The four kinds a flush tells apart: a sounding note-on, which is dropped, a note-on with
    // velocity 0, which ends a note and is sent, a note-off, and a controller. None is due in the
    // 10 callbacks before the flush.
    const MidiJobEvent ev[] = {Ev(0, 0, 100, 0x7F3C90), Ev(0, 0, 200, 0x003C90), Ev(0, 0, 300, 0x403E80),
                               Ev(0, 0, 400, 0x0040B0)};
    const int32_t job = startMidiJob(4, 0, ev, 0);
    Callbacks(10);
    flushAllJobs();
    const std::vector<Sent> got = Take(0);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, (Bytes{0x90, 0x3C, 0}));
    EXPECT_EQ(got[1].bytes, (Bytes{0x80, 0x3E, 0x40}));
    EXPECT_EQ(got[2].bytes, (Bytes{0xB0, 0x40, 0}));
    // Runs well past tick 400, the last event's, to show that flushed events do not play a second
    // time.
    Callbacks(300);
    EXPECT_TRUE(Take(0).empty());
    // A job of no events is used here just to purge finished jobs, which makes the flushed job's
    // handle stale.
    startMidiJob(0, 0, ev, 0);
    EXPECT_EQ(setMidiJobFlag(job, 0), 2);
}

// One row: a block is remembered, time passes, and a block that may differ is sent. With the
// timeout of 100 ms, 10 callbacks (20 ms) lie within it and 60 (120 ms) beyond.
struct SysXCase {
    const char* name;
    int32_t rememberLength;   // 0: nothing remembered first
    int32_t sendLength;
    int32_t flags;
    int32_t changedByte;      // -1: the same block, -2: two bytes changed
    int callbacksBetween;
    int32_t expectedSent;
};

class MidiKernSysX : public MidiKern, public ::testing::WithParamInterface<SysXCase> {};

TEST_P(MidiKernSysX, RemembersSuppressesAndBoundsBlocks) {
    const SysXCase& c = GetParam();
    ASSERT_EQ(initMidiDevice(0, kMidiDevCounted), 0);
    Start();
    midikernSetControllerTimeout(100);
    // Larger than the longest length in the table, 1025, so even the refused block points at real
    // data.
    std::vector<uint8_t> data(2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i & 0x7F);
    if (c.rememberLength) {
        SysXBlock b = {data.data(), 0, uint32_t(c.rememberLength)};
        // Remembering alone sends nothing, or the suppressed case would find one message. It
        // answers 0 even for the 40-byte block, which is too long to be kept.
        EXPECT_EQ(midikernThruSysXBlock(&b, 0, kSysXRemember), 0);
    }
    Callbacks(c.callbacksBetween);
    std::vector<uint8_t> other = data;
    // Flipping with 0x55 changes the byte but keeps it below 0x80. A block counts as the
    // remembered one with one byte different, but not with two.
    if (c.changedByte >= 0) other[size_t(c.changedByte)] ^= 0x55;
    if (c.changedByte == -2) other[3] ^= 0x55, other[4] ^= 0x55;
    SysXBlock b = {other.data(), 0, uint32_t(c.sendLength)};
    midikernThruSysXBlock(&b, 0, c.flags);
    Callbacks(1);
    const std::vector<Sent> got = Take(0);
    ASSERT_EQ(int32_t(got.size()), c.expectedSent);
    if (!got.empty()) {
        EXPECT_EQ(got[0].bytes.size(), size_t(c.sendLength));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MidiKernSysX,
    ::testing::Values(SysXCase{"OneByteApartWithinTimeoutIsSuppressed", 10, 10, kSysXSend | kSysXSuppress, 7, 10, 0},
                      SysXCase{"AfterTheTimeoutItIsSent", 10, 10, kSysXSend | kSysXSuppress, 7, 60, 1},
                      SysXCase{"TwoBytesApartIsAnotherBlock", 10, 10, kSysXSend | kSysXSuppress, -2, 10, 1},
                      SysXCase{"RememberAndSuppressTogetherNeverSend", 0, 10, 7, -1, 0, 0},
                      SysXCase{"LongBlocksAreNotRemembered", 40, 40, kSysXSend | kSysXSuppress, -1, 0, 1},
                      SysXCase{"TooLong", 0, 1025, kSysXSend, -1, 0, 0},
                      SysXCase{"Empty", 0, 0, kSysXSend, -1, 0, 0},
                      SysXCase{"Longest", 0, 1024, kSysXSend, -1, 0, 1}),
    [](const ::testing::TestParamInfo<SysXCase>& i) { return std::string(i.param.name); });

TEST_F(MidiKern, SuppressAfterTheTimeoutRemovesTheRememberedCopy) {
    ASSERT_EQ(initMidiDevice(0, kMidiDevCounted), 0);
    Start();
    midikernSetControllerTimeout(10);
    uint8_t data[10] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7};
    SysXBlock b = {data, 0, 10};
    midikernThruSysXBlock(&b, 0, kSysXSend | kSysXRemember);  // remembered and sent
    Callbacks(10);
    midikernThruSysXBlock(&b, 0, kSysXSend | kSysXSuppress);  // expired: sent, copy dropped
    // The clock has not moved since the call before. Had that call renewed the copy, this one
    // would be suppressed and only two blocks would arrive.
    midikernThruSysXBlock(&b, 0, kSysXSend | kSysXSuppress);  // nothing remembered: sent
    Callbacks(1);
    EXPECT_EQ(Take(0).size(), 3u);
}

TEST_F(MidiKern, JobSysExBlocksGoOutByKeyUnlessRemembered) {
    ASSERT_EQ(initMidiDevice(0, kMidiDevCounted), 0);
    Start();
    // The keys are 5 and 6, the lengths 4 and 5. An event names its block by the key above the
    // status byte: 0x5F0 is F0 with key 5.
    uint8_t a[] = {0xF0, 0x43, 0x10, 0xF7}, bb[] = {0xF0, 0x41, 0x20, 0x30, 0xF7};
    SysXList list{};
    SysXEntry ea{nullptr, nullptr, 0, 5, 4, 0, a}, eb{nullptr, nullptr, 0, 6, 5, 0, bb};
    // Header-is-both-ends: the last node's next is the header's tail field (null).
    list.sxl_Head = &ea;
    ea.sxe_Next = &eb;
    eb.sxe_Next = reinterpret_cast<SysXEntry*>(&list.sxl_Tail);
    list.sxl_Count = 2;
    const MidiJobEvent ev[] = {Ev(0, 0, 2, 0x5F0), Ev(0, 0, 3, 0x6F0), Ev(0, 0, 4, 0x9F0), Ev(0, 0, 5, 0x5F0)};
    ASSERT_GT(startMidiJobEx(4, 0, ev, 0, &list), 0);
    Callbacks(2);  // ticks 0..2
    SysXBlock remember = {bb, 0, 5};
    // Done between tick 2 and tick 3, so key 5 has already gone out and key 6 is still to come.
    // The call itself sends nothing, which the count of two confirms.
    midikernThruSysXBlock(&remember, 0, kSysXRemember);
    Callbacks(3);
    const std::vector<Sent> got = Take(0);
    ASSERT_EQ(got.size(), 2u);  // key 6 suppressed, key 9 has no block
    EXPECT_EQ(got[0], (Sent{3000, Bytes(a, a + 4)}));
    EXPECT_EQ(got[1], (Sent{6000, Bytes(a, a + 4)}));
}

// The clock is not stepped here, so the tick count changes only by a resync. The traced values fit
// x = 1 + gain/100 * deviation/step, where step is the new position less the last one and
// deviation the new position less the tick count. Near 1 the rate becomes 2000 * x and the answer
// is the change in percent; far from 1 the engine resyncs and answers -100.
TEST_F(MidiKern, SynchronisationFollowsOrResyncs) {
    Start();
    int32_t rate = -1;
    EXPECT_EQ(synchMidiEngine(1000, 100, &rate), 0);  // the pending resync: tick count 1000
    EXPECT_EQ(rate, 2000);
    EXPECT_EQ(synchMidiEngine(990, 100, &rate), -100);  // step -10, deviation -10: x = 2
    EXPECT_EQ(synchMidiEngine(1010, 100, &rate), -100);  // step 20, deviation 20: x = 2
    EXPECT_EQ(synchMidiEngine(1010, 100, &rate), 0);  // no step
    // The case of the table: tick count 1000, last 990, position 1010.
    resetMidiSynch();
    synchMidiEngine(1000, 100, nullptr);
    synchMidiEngine(990, 0, nullptr);  // gain 0: only moves the last position (x = 1)
    // Step 20, deviation 10: 1 + 10/20 = 1.5, too far to follow. The resync sets the rate back to
    // 2000 and the tick count to the position, 1010.
    EXPECT_EQ(synchMidiEngine(1010, 100, &rate), -100);  // x = 1.5
    EXPECT_EQ(rate, 2000);
    EngineStatus s;
    ASSERT_EQ(checkMidiPlayback(&s), 1);
    EXPECT_EQ(s.es_TickCount, 1010u);

    resetMidiSynch();
    synchMidiEngine(1000, 10, nullptr);
    synchMidiEngine(990, 0, nullptr);
    // The same step and deviation as before, but gain 10 damps them: 1 + 0.1 * 10/20 = 1.05, so
    // the rate is 2100 and the answer 5.
    EXPECT_EQ(synchMidiEngine(1010, 10, &rate), 5);  // x = 1.05
    EXPECT_EQ(rate, 2100);
    // A marker value: when the position has not moved, the caller's rate is left as it was.
    rate = -7;
    EXPECT_EQ(synchMidiEngine(1010, 10, &rate), 0);
    EXPECT_EQ(rate, -7);
    // A 1.5 % slow-down is a speed change, not a lost sync.
    resetMidiSynch();
    synchMidiEngine(1000, 100, nullptr);
    synchMidiEngine(800, 0, nullptr);
    // 1 - 3/197 = 0.9848 is close enough to follow. The change of -1.52 percent is cut to -1 and
    // the rate of 1969.5 to 1969.
    EXPECT_EQ(synchMidiEngine(997, 100, &rate), -1);  // step 197, deviation -3: x = 0.9848
    EXPECT_EQ(rate, 1969);
}

TEST_F(MidiKern, StatusIsRateLimitedAndTellsWhetherTheClockRuns) {
    EngineStatus s;
    // The answers: 3 while the clock does not run, 1 when the status was filled in, and 2 for a
    // null pointer or a call too soon after the last.
    EXPECT_EQ(checkMidiPlayback(&s), 3);
    EXPECT_EQ(checkMidiPlayback(nullptr), 2);
    Start();
    Callbacks(5);
    ASSERT_EQ(checkMidiPlayback(&s), 1);
    EXPECT_EQ(s.es_Callbacks, 5u);
    EXPECT_EQ(s.es_DeviceCount, 3);
    EXPECT_EQ(s.es_Rate, 2000.0);
    EXPECT_EQ(s.es_Limits.pl_TickLimit, 1000);
    // No time has passed on the stepped clock since the successful call, so this one is refused.
    EXPECT_EQ(checkMidiPlayback(&s), 2);
}

TEST_F(MidiKern, MetronomeClicksWithTheDefaults) {
    ASSERT_EQ(initMidiDevice(0, kMidiDevCounted), 0);
    Start();
    startMetronom();
    Callbacks(500);  // 1 s: four clicks
    Callbacks(125);  // the fifth
    const std::vector<Sent> got = Take(0);
    // Five note-ons and four note-offs: the fifth click at 1250 ms is still sounding when the port
    // is read. Beats are 250 ms apart, and the louder velocity 127 returns on the fifth, so the
    // bar has four.
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[0], (Sent{250000, {0x9A, 48, 127}}));
    EXPECT_EQ(got[1], (Sent{302000, {0x8A, 48, 127}}));
    EXPECT_EQ(got[2], (Sent{500000, {0x9A, 48, 64}}));
    EXPECT_EQ(got[8], (Sent{1250000, {0x9A, 48, 127}}));
    // A stop sends the pending note-off at once.
    Callbacks(1);
    stopMetronom();
    EXPECT_EQ(Take(0).size(), 1u);
}

TEST_F(MidiKern, MetronomeFollowsItsParametersAndGuardsZeros) {
    // The clicks are to show on the device named in the parameters, so device 2 is opened rather
    // than the default 0.
    ASSERT_EQ(initMidiDevice(2, kMidiDevCounted), 0);
    Start();
    MetronomParam p = {2, 3, 60, 62, 100, 50, {0, 0, 0}, 0, 4000, 100000, 90000};  // beats 0 count 4
    EXPECT_EQ(setMetronomParam(&p), 0);
    // A null pointer is accepted and changes nothing: the clicks below still follow p.
    EXPECT_EQ(setMetronomParam(nullptr), 0);
    startMetronom();
    Callbacks(210);  // the first click after 10 ms, then every 100 ms
    std::vector<Sent> got = Take(2);
    // 420 ms hold five clicks, at 10, 110, 210, 310 and 410 ms, each with its note-off 6 ms later.
    // The fifth, got[8], has the accent's note 60 again, as a count of 0 beats is taken as 4.
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[0], (Sent{10000, {0x93, 60, 100}}));
    EXPECT_EQ(got[1], (Sent{16000, {0x83, 60, 100}}));
    EXPECT_EQ(got[2].bytes, (Bytes{0x93, 62, 50}));
    EXPECT_EQ(got[8].bytes, (Bytes{0x93, 60, 100}));
    // The last note-off was already taken above, so this stop has nothing to send and the final
    // check starts from an empty port.
    stopMetronom();
    p.mp_BeatLength = 0;  // no beat: no clicks, no endless loop
    setMetronomParam(&p);
    startMetronom();
    Callbacks(100);
    EXPECT_TRUE(Take(2).empty());
}

}  // namespace
