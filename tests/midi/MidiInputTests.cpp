// MIDI inputs: the parser of incoming bytes (through a virtual input and the input pass), the
// thru to outputs with channel maps and transposition, and the record lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Digest.h"
#include "midi/MidiInput.h"
#include "midi/MidiLearn.h"
#include "midikern/MidiKern.h"
#include "platform/base/File.h"
#include "platform/midi/MidiPorts.h"
#include "support/PtyMaster.h"
#include "support/WaitUntil.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Got {
    uint32_t kind;
    Bytes bytes;
    uint32_t more;
    uint64_t stamp;
};
std::vector<Got> g_got;

void Record(void*, int32_t, const plat::midi::MidiInMessage& m) {
    g_got.push_back({m.im_Kind, Bytes(m.im_Bytes, m.im_Bytes + m.im_Count), m.im_More, m.im_StampNs});
}

class MidiInput : public ::testing::Test {
protected:
    void SetUp() override {
        const char* outs[] = {"Virtual A", "Virtual B"};
        const char* ins[] = {"Keys", "Pads"};
        plat::midi::VirtualSetPorts(outs, 2);
        plat::midi::VirtualSetInputs(ins, 2);
        plat::midi::SetSteppedClock(true);
        ASSERT_EQ(InitMidiEngine(0), 1);
        ASSERT_EQ(midictl::IO_InitMidiDevices(), 1);
        g_got.clear();
    }
    void TearDown() override {
        midictl::IO_RemoveMidiThru(-1, -1);
        midictl::IO_CloseAllMidiIn(midictl::kInUseSync | midictl::kInUseRecord);
        stopMidi();
    }
    static void Feed(int32_t port, const Bytes& b, uint64_t stamp = 0) {
        ASSERT_TRUE(plat::midi::VirtualFeedInput(port, b.data(), uint32_t(b.size()), stamp ? stamp : plat::midi::NowNs()));
    }
    static std::vector<Bytes> Sent(int32_t output) {
        plat::midi::StepClock(4000);
        std::vector<plat::midi::VirtualMessage> got(64);
        const int32_t n = plat::midi::VirtualTakeOutput(output, got.data(), int32_t(got.size()));
        std::vector<Bytes> out;
        for (int32_t i = 0; i < n; ++i) out.emplace_back(got[size_t(i)].vm_Bytes, got[size_t(i)].vm_Bytes + got[size_t(i)].vm_Count);
        return out;
    }
};

struct ParseCase {
    const char* name;
    std::vector<Bytes> reads;  // one VirtualFeedInput each
    std::vector<Bytes> expected;
};

TEST_F(MidiInput, TheParserCutsStreamsIntoMessages) {
    const std::vector<ParseCase> cases = {
        {"RunningStatusAcrossReads", {{0x90, 60}, {100, 62}, {0, 0x80, 60, 0}}, {{0x90, 60, 100}, {0x90, 62, 0}, {0x80, 60, 0}}},
        {"RealTimeInsideAMessage", {{0x90, 0xF8, 60, 0xFA, 100}}, {{0xF8}, {0xFA}, {0x90, 60, 100}}},
        {"OneDataByteMessages", {{0xC3, 5, 6, 0xD0, 40}}, {{0xC3, 5}, {0xC3, 6}, {0xD0, 40}}},
        {"SystemCommonEndsRunningStatus", {{0xB0, 7, 100, 0xF2, 1, 2, 7, 99, 0xF6}}, {{0xB0, 7, 100}, {0xF2, 1, 2}, {0xF6}}},
        {"DataWithoutStatusIsDropped", {{1, 2, 3, 0x91, 1, 2}}, {{0x91, 1, 2}}},
        {"UndefinedStatusDropsItsData", {{0xF4, 1, 2, 0xF5}}, {}},
        {"StatusInsideSysExEndsIt", {{0xF0, 0x7D, 1, 0x90, 60, 1}}, {{0xF0, 0x7D, 1}, {0x90, 60, 1}}},
        {"SysExSplitAcrossReadsWithRealTime", {{0xF0, 0x7D}, {1, 0xF8, 2}, {3, 0xF7}}, {{0xF8}, {0xF0, 0x7D, 1, 2, 3, 0xF7}}},
        {"StrayEndOfExclusive", {{0xF7, 0x90, 1, 2}}, {{0x90, 1, 2}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t error = -1;
        plat::midi::MidiIn* in = plat::midi::OpenIn(0, Record, nullptr, &error);
        ASSERT_NE(in, nullptr);
        g_got.clear();
        for (const Bytes& r : c.reads) Feed(0, r);
        plat::midi::PumpInput();
        std::vector<Bytes> got;
        for (const Got& g : g_got) got.push_back(g.bytes);
        EXPECT_EQ(got, c.expected);
        plat::midi::CloseIn(in);
    }
}

// 2500 bytes arrive in reads of 700: blocks of 1024, 1024 and 452, the first two "more".
TEST_F(MidiInput, ALongSysExComesInBlocksWithTheFirstBytesTime) {
    plat::midi::MidiIn* in = plat::midi::OpenIn(1, Record, nullptr, nullptr);
    ASSERT_NE(in, nullptr);
    Bytes sx(2500, 0x11);
    sx.front() = 0xF0;
    sx.back() = 0xF7;
    const uint64_t t0 = plat::midi::NowNs();
    for (size_t at = 0, i = 0; at < sx.size(); at += 700, ++i)
        Feed(1, Bytes(sx.begin() + long(at), sx.begin() + long(std::min(sx.size(), at + 700))), t0 + i * 1000000);
    plat::midi::PumpInput();
    ASSERT_EQ(g_got.size(), 3u);
    EXPECT_EQ(g_got[0].bytes.size(), 1024u);
    EXPECT_EQ(g_got[1].bytes.size(), 1024u);
    EXPECT_EQ(g_got[2].bytes.size(), 452u);
    EXPECT_EQ(g_got[0].more + g_got[1].more + g_got[2].more, 2u);
    EXPECT_EQ(g_got[0].stamp, t0);
    EXPECT_EQ(g_got[2].bytes.back(), 0xF7);
    plat::midi::CloseIn(in);
    EXPECT_EQ(plat::midi::OpenIn(5, Record, nullptr, nullptr), nullptr);
}

// Mode 0x0003 with +12 on every channel: note 60 on channel 0 goes out as 72 on channels 0, 1.
// With the keep-channel bit, +70 pushes note 100 to 127 on its own channel.
TEST_F(MidiInput, ThruMapsChannelsAndTransposes) {
    using namespace midictl;
    ASSERT_EQ(IO_SetMidiThru(0, 1, 0x0003, 16, 12, 0, 0xFFFF), 0);
    EXPECT_EQ(IO_MidiInFlags(0) & (kInThru | kInStarted), kInThru | kInStarted);
    Feed(0, {0x90, 60, 100, 0x80, 60, 0, 0xB0, 7, 90});
    EXPECT_EQ(Sent(1), (std::vector<Bytes>{{0x90, 72, 100}, {0x91, 72, 100}, {0x80, 72, 0}, {0x81, 72, 0},
                                           {0xB0, 7, 90}, {0xB1, 7, 90}}));
    EXPECT_TRUE(Sent(0).empty());
    uint8_t peaks[2] = {0, 0};
    ASSERT_EQ(IO_TakeMidiInPeaks(peaks, 2), 0);
    EXPECT_EQ(peaks[0], 100);

    ASSERT_EQ(IO_SetMidiThru(1, 0, kThruKeepChannel, 16, 70, 0, 0xFFFF & ~0x0004), 0);
    Feed(1, {0x95, 100, 1, 0x92, 10, 1});  // channel 2 is masked off
    EXPECT_EQ(Sent(0), (std::vector<Bytes>{{0x95, 127, 1}}));

    // A second user of the same target; the port closes with the last one.
    ASSERT_EQ(IO_SetMidiThru(0, 1, 0x0003, 16, 12, 1, 0xFFFF), 0);
    EXPECT_EQ(IO_RemoveMidiThru(0, 1), 0);
    EXPECT_NE(IO_MidiInFlags(0) & kInThru, 0u);
    EXPECT_EQ(IO_RemoveMidiThru(0, 1), 0);
    EXPECT_EQ(IO_MidiInFlags(0), 0u);
    Feed(1, {0x95, 100, 1});
    EXPECT_EQ(Sent(1).size(), 0u);
    EXPECT_EQ(IO_SetMidiThru(0, 7, 0x3, 16, 0, 0, 0xFFFF), -1);
}

TEST_F(MidiInput, RecordListsTakeEventsAndSysExInBlocks) {
    using namespace midictl;
    ASSERT_EQ(IO_OpenMidiIn(0, kInUseRecord), 0);
    ASSERT_EQ(IO_StartMidiIn(0, 0, kInUseRecord), 0);
    plat::midi::StepClock(10000);  // 10 ms after the start
    // 1025 note-ons: the first block closes full, the last event opens a second one.
    Bytes notes;
    for (int i = 0; i < 1025; ++i) {
        notes.push_back(0x90);
        notes.push_back(uint8_t(i & 0x7F));
        notes.push_back(1);
    }
    Feed(0, notes);
    // A 2500-byte SysEx in three blocks: three nodes, all with the time of the first.
    Bytes sx(2500, 0x22);
    sx.front() = 0xF0;
    sx.back() = 0xF7;
    const uint64_t t = plat::midi::NowNs();
    for (size_t at = 0, i = 0; at < sx.size(); at += 1024, ++i)
        Feed(0, Bytes(sx.begin() + long(at), sx.begin() + long(std::min(sx.size(), at + 1024))), t + i * 5000000);
    plat::midi::PumpInput();

    MidiRecordList* l = IO_TakeMidiRecordList(2);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->rl_Blocks, nullptr);
    EXPECT_EQ(l->rl_Blocks->rb_State, kBlockClosed);
    EXPECT_EQ(l->rl_Blocks->rb_Count, 1024);
    ASSERT_NE(l->rl_Blocks->rb_Next, nullptr);
    const MidiRecordBlock* b2 = l->rl_Blocks->rb_Next;
    ASSERT_EQ(b2->rb_Count, 4);
    EXPECT_EQ(b2->rb_Events[0].re_Message, 0x010090u | uint32_t(1024 & 0x7F) << 8);
    EXPECT_EQ(l->rl_Blocks->rb_Events[0].re_Time, 10u);
    uint32_t numbers[3], lengths[3], n = 0;
    for (const MidiSysExNode* s = l->rl_SysEx; s && n < 3; s = s->sn_Next, ++n) {
        numbers[n] = s->sn_Number;
        lengths[n] = s->sn_Length;
    }
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(numbers[0], 1u);
    EXPECT_EQ(numbers[2], 3u);
    EXPECT_EQ(lengths[0] + lengths[1] + lengths[2], 2500u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(b2->rb_Events[i].re_Message, uint32_t(i) << 8 | 0xF0u);
        EXPECT_EQ(b2->rb_Events[i].re_Time, 10u) << "block " << i;
    }
    IO_FreeMidiRecordList(l);
    EXPECT_EQ(IO_DroppedRecords(), 0u);
    EXPECT_EQ(IO_CloseMidiIn(0, kInUseRecord), 0);
    EXPECT_EQ(IO_MidiInRefs(0), 0);
}

// The MIDI editor's listener hears every short message with its time, live play takes the
// channel messages only, each on a port opened for it alone and both together: the callback
// passes these seldom uses by with one test, which must still let each through.
TEST_F(MidiInput, TheEditorAndLivePlayHearWhatTheyOpenedFor) {
    using namespace midictl;
    struct Heard {
        std::vector<uint32_t> messages;
        static void Listen(void* self, int32_t, uint32_t message, uint32_t) {
            static_cast<Heard*>(self)->messages.push_back(message);
        }
    };
    const Bytes stream = {0x90, 0x3C, 0x40, 0xF8, 0x3E, 0x41, 0xC2, 0x05, 0xF2, 0x01, 0x02, 0xB1, 0x07, 0x64, 0xFE, 0x80, 0x3C, 0x00};
    const std::vector<uint32_t> shortOnes = {0x403C90, 0xF8, 0x413E90, 0x05C2, 0x0201F2, 0x6407B1, 0xFE, 0x003C80};
    const std::vector<uint32_t> channelOnes = {0x403C90, 0x413E90, 0x05C2, 0x6407B1, 0x003C80};
    const uint32_t uses[] = {kInEditor, kInLive, kInEditor | kInLive};
    for (uint32_t use : uses) {
        SCOPED_TRACE(use);
        Heard heard;
        IO_SetMidiInListener(1, Heard::Listen, &heard);
        ASSERT_EQ(IO_OpenMidiIn(1, use), 0);
        ASSERT_EQ(IO_StartMidiIn(1, 0, use), 0);
        LiveMidiEvent drop[64];
        IO_TakeLiveMidiInput(drop, 64);
        Feed(1, stream);
        plat::midi::PumpInput();
        LiveMidiEvent live[64];
        const int32_t n = IO_TakeLiveMidiInput(live, 64);
        std::vector<uint32_t> played;
        for (int32_t i = 0; i < n; ++i) played.push_back(live[i].lm_Message);
        EXPECT_EQ(heard.messages, (use & kInEditor) ? shortOnes : std::vector<uint32_t>{});
        EXPECT_EQ(played, (use & kInLive) ? channelOnes : std::vector<uint32_t>{});
        IO_SetMidiInListener(1, nullptr, nullptr);
        IO_StopMidiIn(1, use);
        IO_CloseMidiIn(1, use);
    }
}

// Streams of random bytes (statuses, data, real time, SysEx, cut into reads of 1..64) through
// the parser, thru to two outputs and recording, as one digest of everything sent and recorded:
// the queues' copies were made shorter for speed, and this digest is the old code's.
TEST_F(MidiInput, RandomStreamsReachOutputsAndRecordListsAsBefore) {
    using namespace midictl;
    ASSERT_EQ(IO_SetMidiThru(0, 0, 0x0003, 16, 12, 0, 0xFFFF), 0);
    ASSERT_EQ(IO_SetMidiThru(0, 1, kThruKeepChannel, 3, 100, 0, 0x00FF), 0);
    ASSERT_EQ(IO_OpenMidiIn(0, kInUseRecord), 0);
    ASSERT_EQ(IO_StartMidiIn(0, 0, kInUseRecord), 0);
    kortest::Fnv1a digest;
    const auto add = [&digest](const void* p, size_t n) { digest.Add(p, n); };
    kortest::XorShift64 next(0x2545F4914F6CDD1Dull);
    std::vector<plat::midi::VirtualMessage> got(64);
    for (int round = 0; round < 300; ++round) {
        Bytes stream(size_t(next() % 3000));
        for (uint8_t& b : stream) {
            const uint64_t r = next();
            b = r % 16 == 0 ? uint8_t(0xF0 | (r >> 8) % 16) : r % 4 == 0 ? uint8_t(0x80 | (r >> 8) % 128) : uint8_t((r >> 8) % 128);
        }
        if (round % 2) IO_StartMidiIn(0, 0, kInCtrlRecord);
        else IO_StopMidiIn(0, kInCtrlRecord);
        const size_t chunk = 1 + next() % 64;
        for (size_t at = 0, reads = 0; at < stream.size(); at += chunk) {
            plat::midi::VirtualFeedInput(0, stream.data() + at, uint32_t(std::min(chunk, stream.size() - at)), plat::midi::NowNs());
            if (++reads % 128 == 0) plat::midi::PumpInput();
        }
        plat::midi::PumpInput();
        plat::midi::StepClock(2000);
        for (int32_t port = 0; port < 2; ++port)
            for (int32_t n; (n = plat::midi::VirtualTakeOutput(port, got.data(), 64)) > 0;)
                for (int32_t i = 0; i < n; ++i) {
                    add(&got[size_t(i)].vm_Count, sizeof got[size_t(i)].vm_Count);
                    add(got[size_t(i)].vm_Bytes, got[size_t(i)].vm_Count);
                }
        for (int32_t kind : {2, 1}) {
            MidiRecordList* l = IO_TakeMidiRecordList(kind);
            if (!l) continue;
            for (const MidiRecordBlock* b = l->rl_Blocks; b; b = b->rb_Next)
                for (int32_t i = 0; i < b->rb_Count; ++i) add(&b->rb_Events[i].re_Message, 4);
            for (const MidiSysExNode* n = l->rl_SysEx; n; n = n->sn_Next) {
                add(&n->sn_Number, 4);
                add(n->sn_Data, n->sn_Length);
            }
            IO_FreeMidiRecordList(l);
        }
    }
    EXPECT_EQ(digest.h, 9246605102141087702ull);
    EXPECT_EQ(IO_CloseMidiIn(0, kInUseRecord), 0);
}

// The same kind of streams, each read with a time of its own, as two digests of the old code's:
// every parsed message with its kind, "more" and stamp (the parser on its own), and what the
// record lists hold with ports and times while recording, controller recording and thru with
// a default output for controller locks run on the same input.
TEST_F(MidiInput, RandomStreamsKeepTheirStampsAndRecordTimes) {
    using namespace midictl;
    const auto stream = [](kortest::XorShift64& next) {
        Bytes b(size_t(next() % 2000));
        for (uint8_t& c : b) {
            const uint64_t r = next();
            c = r % 16 == 0 ? uint8_t(0xF0 | (r >> 8) % 16) : r % 4 == 0 ? uint8_t(0x80 | (r >> 8) % 128) : uint8_t((r >> 8) % 128);
        }
        return b;
    };
    kortest::XorShift64 next(0x9E3779B97F4A7C15ull);
    kortest::Fnv1a parsed;
    plat::midi::MidiIn* in = plat::midi::OpenIn(1, Record, nullptr, nullptr);
    ASSERT_NE(in, nullptr);
    for (int round = 0; round < 100; ++round) {
        const Bytes b = stream(next);
        const size_t chunk = 1 + next() % 64;
        for (size_t at = 0, reads = 0; at < b.size(); at += chunk) {
            Feed(1, Bytes(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + chunk))), 2000000000ull + at * 1000);
            if (++reads % 128 == 0) plat::midi::PumpInput();
        }
        plat::midi::PumpInput();
        for (const Got& g : g_got) {
            parsed.Add(&g.kind, 4);
            parsed.Add(&g.more, 4);
            parsed.Add(&g.stamp, 8);
            parsed.Add(g.bytes.data(), g.bytes.size());
        }
        g_got.clear();
    }
    plat::midi::CloseIn(in);
    EXPECT_EQ(parsed.h, 6337219413258766030ull);

    ASSERT_EQ(IO_SetMidiThru(0, 0, 0x0005, 16, -5, 0, 0xFFFF), 0);
    ASSERT_EQ(IO_SetMidiThru(0, 1, 0, 0, 0, 2, 0), 0);
    ASSERT_EQ(IO_OpenMidiIn(0, kInUseRecord), 0);
    ASSERT_EQ(IO_StartMidiIn(0, 0, kInUseRecord), 0);
    IO_ResetMidiRecordLists();  // the input was already open for thru: SysEx numbers start again
    kortest::Fnv1a recorded;
    std::vector<plat::midi::VirtualMessage> got(64);
    for (int round = 0; round < 100; ++round) {
        if (round % 3) IO_StartMidiIn(0, 0, kInCtrlRecord);
        else IO_StopMidiIn(0, kInCtrlRecord);
        const Bytes b = stream(next);
        const size_t chunk = 1 + next() % 64;
        const uint64_t t0 = plat::midi::NowNs();
        for (size_t at = 0, reads = 0; at < b.size(); at += chunk) {
            Feed(0, Bytes(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + chunk))), t0 + at * 250000);
            if (++reads % 128 == 0) plat::midi::PumpInput();
        }
        plat::midi::StepClock(2000);
        for (int32_t port = 0; port < 2; ++port)
            for (int32_t n; (n = plat::midi::VirtualTakeOutput(port, got.data(), 64)) > 0;)
                for (int32_t i = 0; i < n; ++i) {
                    recorded.Add(&port, 4);
                    recorded.Add(got[size_t(i)].vm_Bytes, got[size_t(i)].vm_Count);
                }
        for (int32_t kind : {2, 1}) {
            MidiRecordList* l = IO_TakeMidiRecordList(kind);
            if (!l) continue;
            for (const MidiRecordBlock* blk = l->rl_Blocks; blk; blk = blk->rb_Next)
                recorded.Add(blk->rb_Events, sizeof(MidiRecordEvent) * size_t(blk->rb_Count));
            for (const MidiSysExNode* sx = l->rl_SysEx; sx; sx = sx->sn_Next) recorded.Add(sx->sn_Data, sx->sn_Length);
            IO_FreeMidiRecordList(l);
        }
    }
    EXPECT_EQ(recorded.h, 13546957691043511600ull);
    EXPECT_EQ(IO_CloseMidiIn(0, kInUseRecord), 0);
}

// Learning from an input opened for controller recording: what the input sends, in one call
// of the learner each (the dialog asks once a second), and what it answers after each.
struct LearnCase {
    const char* name;
    std::vector<Bytes> sends;
    std::vector<int32_t> answers;
    int32_t valueOffset = -1;  // of the learned pattern
};

class MidiLearnTable : public MidiInput, public ::testing::WithParamInterface<LearnCase> {};

TEST_P(MidiLearnTable, FiveInARowAreLearned) {
    using namespace midictl;
    const LearnCase& c = GetParam();
    ASSERT_EQ(StartControllerLearn(0), 1);
    SysExPattern pattern{};
    std::vector<int32_t> answers;
    for (const Bytes& b : c.sends) {
        Feed(0, b);
        plat::midi::PumpInput();
        answers.push_back(LearnController(&pattern, false));
    }
    EXPECT_EQ(answers, c.answers);
    if (c.valueOffset >= 0) {
        EXPECT_EQ(pattern.sp_ValueOffset, c.valueOffset);
        EXPECT_EQ(pattern.sp_Length, 7);
    }
    EXPECT_EQ(StopControllerLearn(0), 1);
    EXPECT_EQ(IO_MidiInRefs(0), 0);
}

const Bytes kCc7{0xB1, 7, 100}, kCc10{0xB1, 10, 5}, kNote{0x91, 60, 90}, kCc7Ch0{0xB0, 7, 1};
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiLearnTable,
    ::testing::Values(
        // Notes between them do not count, nor break the run.
        LearnCase{"FiveControlChangesWithNotesBetween", {kCc7, kNote, kCc7, kCc7, kNote, kCc7, kCc7},
                  {-1, -1, -1, -1, -1, -1, 0x07B1}},
        LearnCase{"FourAreNot", {kCc7, kCc7, kCc7, kCc7}, {-1, -1, -1, -1}},
        // Another controller, or the same one on another channel, starts the count again.
        LearnCase{"AnotherControllerRestarts", {kCc7, kCc7, kCc7, kCc7, kCc10, kCc10, kCc10, kCc10, kCc10},
                  {-1, -1, -1, -1, -1, -1, -1, -1, 0x0AB1}},
        LearnCase{"AnotherChannelRestarts", {kCc7, kCc7, kCc7, kCc7, kCc7Ch0, kCc7}, {-1, -1, -1, -1, -1, -1}},
        // SysEx messages that differ in their sixth byte: the value is at offset 5.
        LearnCase{"FiveSysExDifferingInOneByte",
                  {{0xF0, 0x7D, 1, 2, 3, 0x10, 0xF7}, {0xF0, 0x7D, 1, 2, 3, 0x15, 0xF7}, {0xF0, 0x7D, 1, 2, 3, 0x16, 0xF7},
                   {0xF0, 0x7D, 1, 2, 3, 0x17, 0xF7}, {0xF0, 0x7D, 1, 2, 3, 0x18, 0xF7}},
                  {-1, -1, -1, -1, midictl::kLearnedSysEx}, 5},
        // A message of another kind starts a new pattern.
        LearnCase{"AnOtherMessageStartsANewPattern",
                  {{0xF0, 0x7D, 1, 2, 3, 0x10, 0xF7}, {0xF0, 0x7D, 1, 2, 3, 0x15, 0xF7}, {0xF0, 0x7D, 9, 9, 3, 0x15, 0xF7},
                   {0xF0, 0x7D, 1, 2, 3, 0x17, 0xF7}, {0xF0, 0x7D, 1, 2, 3, 0x18, 0xF7}},
                  {-1, -1, -1, -1, -1}}),
    [](const ::testing::TestParamInfo<LearnCase>& info) { return std::string(info.param.name); });

// The matcher's table: the value a received message carries for a pattern.
TEST(MidiSysExPattern, TheValueIsWhereTheMessagesDiffer) {
    using midictl::SysExPattern;
    const Bytes base{0xF0, 0x7D, 0x01, 0x02, 0x03, 0x10, 0xF7};
    const auto pattern = [&](int32_t offset, uint32_t flags, const Bytes& b) {
        SysExPattern p{int32_t(b.size()), offset, flags, {}};
        std::copy(b.begin(), b.end(), p.sp_Bytes);
        return p;
    };
    const struct {
        const char* what;
        SysExPattern p;
        Bytes received;
        int32_t value, offsetAfter;
    } cases[] = {
        {"the first difference gives the offset", pattern(-1, 0, base), {0xF0, 0x7D, 1, 2, 3, 0x15, 0xF7}, 0x15, 5},
        {"no difference, no offset yet", pattern(-1, 0, base), base, -1, -1},
        {"a known offset reads its byte", pattern(5, 0, base), {0xF0, 0x7D, 1, 2, 3, 0x33, 0xF7}, 0x33, 5},
        {"the same message at a known offset", pattern(5, 0, base), base, 0x10, 5},
        {"a difference elsewhere", pattern(5, 0, base), {0xF0, 0x7D, 1, 9, 3, 0x10, 0xF7}, -1, 5},
        {"two differences", pattern(-1, 0, base), {0xF0, 0x7D, 1, 2, 4, 0x15, 0xF7}, -1, -1},
        {"another length", pattern(-1, 0, base), {0xF0, 0x7D, 1, 2, 3, 0x15, 0x00, 0xF7}, -1, -1},
        {"split into two nibbles", pattern(-1, 1, base), {0xF0, 0x7D, 1, 2, 0x05, 0x0A, 0xF7}, 0x5A, 4},
        {"a difference in the first byte", pattern(-1, 0, base), {0xF1, 0x7D, 1, 2, 3, 0x10, 0xF7}, -1, -1},
    };
    for (const auto& c : cases) {
        SysExPattern p = c.p;
        EXPECT_EQ(midictl::MatchSysExPattern(c.received.data(), int32_t(c.received.size()), &p), c.value) << c.what;
        EXPECT_EQ(p.sp_ValueOffset, c.offsetAfter) << c.what;
    }
    // A message longer than 32 bytes never drives an assignment.
    Bytes longer(40, 1);
    SysExPattern p = pattern(-1, 0, base);
    p.sp_Length = 40;
    EXPECT_EQ(midictl::MatchSysExPattern(longer.data(), 40, &p), -1);
}

// A terminal the panel's profile names is a MIDI port both ways: what is sent arrives as raw
// bytes on the line, and the line's bytes are parsed into messages, running status and a
// system-exclusive message included. (The table is built once per process: the case runs in
// one of its own.)
TEST(SerialMidiPort, AProfilesTerminalCarriesRawMidiBothWays) {
    kortest::PtyMaster line;
    ASSERT_TRUE(line.Ok());
    const std::string profile = plat::ConfigFolder() + "KorControlpanel.ini";
    std::ofstream(profile) << "[Serial MIDI]\nPorts=" << line.SlavePath() << "\n";
    // The cases after this one in the same settings folder see the devices without the terminal.
    struct Gone {
        const std::string& path;
        ~Gone() { std::remove(path.c_str()); }
    } gone{profile};
    int32_t out = -1, in = -1;
    for (int32_t i = 0; i < plat::midi::OutPortCount(); ++i)
        if (plat::midi::OutPortName(i) == line.SlavePath()) out = i;
    for (int32_t i = 0; i < plat::midi::InPortCount(); ++i)
        if (plat::midi::InPortName(i) == line.SlavePath()) in = i;
    ASSERT_GE(out, 0) << "the port table was built before the profile was written";
    ASSERT_GE(in, 0);
    EXPECT_EQ(plat::midi::OutPortKind(out), plat::midi::PortKind::Serial);
    EXPECT_EQ(plat::midi::InPortKind(in), plat::midi::PortKind::Serial);

    plat::midi::SetSteppedClock(true);
    g_got.clear();
    int32_t error = 0;
    plat::midi::MidiOut* o = plat::midi::OpenOut(out, &error);
    ASSERT_NE(o, nullptr) << error;
    plat::midi::MidiIn* i = plat::midi::OpenIn(in, Record, nullptr, &error);
    ASSERT_NE(i, nullptr) << "the output and input share the one terminal";
    const Bytes note{0x90, 60, 100}, sysex{0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7};
    ASSERT_TRUE(plat::midi::Send(o, note.data(), 3, plat::midi::NowNs()));
    ASSERT_TRUE(plat::midi::Send(o, sysex.data(), 6, plat::midi::NowNs()));
    Bytes wire;
    ASSERT_TRUE(kortest::WaitUntil([&] {
        line.ReadInto(&wire);
        return wire.size() >= 9;
    }));
    EXPECT_EQ(wire, (Bytes{0x90, 60, 100, 0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7}));

    ASSERT_TRUE(line.Write({0x90, 64, 90, 64, 0, 0xF0, 0x43, 0x10, 0xF7}));
    ASSERT_TRUE(kortest::WaitUntil([&] { return g_got.size() >= 3; }, [] { plat::midi::PumpInput(); }));
    ASSERT_EQ(g_got.size(), 3u);
    EXPECT_EQ(g_got[0].bytes, (Bytes{0x90, 64, 90}));
    EXPECT_EQ(g_got[1].bytes, (Bytes{0x90, 64, 0})) << "running status";
    EXPECT_EQ(g_got[2].bytes, (Bytes{0xF0, 0x43, 0x10, 0xF7}));
    plat::midi::CloseIn(i);
    plat::midi::CloseOut(o);
    plat::midi::SetSteppedClock(false);
}

}  // namespace
