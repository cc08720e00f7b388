// The subcode decoder on synthetic user-data streams: CD packets (numbers, change flags,
// address kind, buffers cut anywhere, stale packets), DAT start markers with their hysteresis,
// the validity bit and the status bits cleared out of the samples.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "SubcodeStream.h"
#include "support/Services.h"

using namespace subcodetest;

namespace {

constexpr uint32_t kOtherStatus = kSubcodeChannelStatus | kSubcodeBlockStart | 0xE8;

class SubcodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        ResetSubcodeDecoder();
    }
    void TearDown() override { ResetSubcodeDecoder(); }
};

bool LowBytesClear(const std::vector<int32_t>& w) {
    for (int32_t x : w)
        if (x & 0xFF) return false;
    return true;
}

struct Reported {
    int64_t frame;  // in the stream
    int32_t track, index, minutes, seconds, trackChanged, indexChanged;
    bool operator==(const Reported&) const = default;
};

void PrintTo(const Reported& r, std::ostream* os) {
    *os << "{frame " << r.frame << " track " << r.track << " index " << r.index << " " << r.minutes << ":"
        << r.seconds << " changed " << r.trackChanged << r.indexChanged << "}";
}

// Four packets after `lead` zero bits, each completed by the next sync.
UserBitStream FourPackets(int32_t lead) {
    UserBitStream s;
    s.Zeros(lead);
    s.Packet(3, 1, 0, 2);
    s.Packet(3, 1, 0, 4);
    s.Packet(3, 2, 10, 0);
    s.Packet(12, 1, 59, 7);
    s.Sync();
    s.Zeros(40);
    return s;
}

// Each packet is complete at the next sync bit: 1176 bits (588 frames) on.
int64_t Completion(int32_t lead, int32_t k) { return (lead + 1176 * int64_t(k)) / 2; }

struct Split {
    const char* name;
    int32_t lead;         // zero bits before the first sync; odd puts syncs on the right word
    int64_t bufferFrames; // 0: cut 300 frames before each completion
};

class SubcodeSplitTest : public SubcodeTest, public ::testing::WithParamInterface<Split> {};

TEST_P(SubcodeSplitTest, PacketsReportedWhereTheyCompleteWhereverBuffersAreCut) {
    const Split p = GetParam();
    const UserBitStream s = FourPackets(p.lead);
    std::vector<int64_t> cuts{0};
    if (p.bufferFrames) {
        for (int64_t f = p.bufferFrames; f < s.Frames(); f += p.bufferFrames) cuts.push_back(f);
    } else {
        for (int32_t k = 1; k <= 4; ++k) cuts.push_back(Completion(p.lead, k) - 300);
    }
    cuts.push_back(s.Frames());
    std::vector<Reported> got;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        std::vector<int32_t> w = s.Words(cuts[i], cuts[i + 1], kOtherStatus);
        const SubcodeRecord r = Decode(w);
        ASSERT_TRUE(LowBytesClear(w));
        if (r.sc_Packet)
            got.push_back({cuts[i] + r.sc_EventFrame, r.sc_Track, r.sc_Index, r.sc_Minutes, r.sc_Seconds,
                           r.sc_TrackChanged, r.sc_IndexChanged});
    }
    const std::vector<Reported> want{{Completion(p.lead, 1), 3, 1, 0, 2, 1, 1},
                                     {Completion(p.lead, 2), 3, 1, 0, 4, 0, 0},
                                     {Completion(p.lead, 3), 3, 2, 10, 0, 0, 1},
                                     {Completion(p.lead, 4), 12, 1, 59, 7, 1, 1}};
    EXPECT_EQ(want, got);
}

INSTANTIATE_TEST_SUITE_P(Subcode, SubcodeSplitTest,
                         ::testing::Values(Split{"OnePacketEach", 30, 0}, Split{"OnePacketEachRightWord", 31, 0},
                                           Split{"SingleFrames", 30, 1}, Split{"SevenFrames", 31, 7},
                                           Split{"NotAPacketLength", 30, 589}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubcodeTest, AddressPacketsSupplyNoNumbers) {
    UserBitStream s;
    s.Zeros(30);
    s.Packet(5, 5, 5, 5, true);
    s.Packet(3, 1, 0, 0);
    s.Packet(7, 7, 7, 7, true);
    s.Sync();
    // A call whose only packet is of the address kind reports none.
    std::vector<int32_t> first = s.Words(0, Completion(30, 1) + 10);
    SubcodeRecord r = Decode(first);
    EXPECT_EQ(0, r.sc_Packet);
    EXPECT_EQ(0, r.sc_Track);
    EXPECT_EQ(0, r.sc_TrackChanged);
    // The address kind ends with its packet; a later one in the call does not hide this one.
    std::vector<int32_t> rest = s.Words(Completion(30, 1) + 10, s.Frames());
    r = Decode(rest);
    EXPECT_EQ(1, r.sc_Packet);
    EXPECT_EQ(3, r.sc_Track);
    EXPECT_EQ(1, r.sc_Index);
    EXPECT_EQ(588 - 10, r.sc_EventFrame);
}

TEST_F(SubcodeTest, ValidityOfTheLastFrameReportsNothing) {
    UserBitStream s;
    s.Zeros(30);
    s.Packet(3, 1, 0, 0);
    s.Sync();
    const int64_t frames = Completion(30, 1) + 5;
    struct Row {
        const char* name;
        int64_t word;  // the word given the validity bit
        int32_t packet;
    } rows[] = {{"last left", 2 * frames - 2, 0}, {"last right", 2 * frames - 1, 0}, {"first frame", 0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetSubcodeDecoder();
        std::vector<int32_t> w = s.Words(0, frames);
        w[size_t(row.word)] |= int32_t(kSubcodeValidity);
        const SubcodeRecord r = Decode(w);
        EXPECT_EQ(row.packet, r.sc_Packet);
        EXPECT_EQ(row.packet ? 3 : 0, r.sc_Track);
        EXPECT_TRUE(LowBytesClear(w));
    }
}

TEST_F(SubcodeTest, StatusBitsClearedSamplesKept) {
    std::mt19937 rng(7);
    std::vector<int32_t> w(2001);
    for (int32_t& x : w) x = int32_t(rng());
    const std::vector<int32_t> before = w;
    SubcodeRecord r;
    // A trailing word that makes no whole frame is not touched.
    ASSERT_EQ(1, DecodeSubcodeBlock(w.data(), 8004, &r, 0));
    for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(before[i] & ~0xFF, w[i]) << i;
    EXPECT_EQ(before[2000], w[2000]);

    std::vector<int32_t> untouched = before;
    EXPECT_EQ(0, DecodeSubcodeBlock(untouched.data(), 8000, nullptr, 0));
    EXPECT_EQ(before, untouched);
    r.sc_Run = 5;
    EXPECT_EQ(1, DecodeSubcodeBlock(nullptr, 8000, &r, 0));
    EXPECT_EQ(0, r.sc_Run);
}

// A packet 11759 frames before the end of its call still counts; one frame more and it is stale.
TEST_F(SubcodeTest, PacketGoesStaleWithinALongCall) {
    UserBitStream s;
    s.Zeros(30);
    s.Packet(3, 1, 0, 0);
    s.Sync();
    for (int64_t extra : {int64_t(11759), int64_t(11760)}) {
        SCOPED_TRACE(extra);
        ResetSubcodeDecoder();
        std::vector<int32_t> w = s.Words(0, Completion(30, 1) + extra);
        EXPECT_EQ(extra == 11759 ? 1 : 0, Decode(w).sc_Packet);
    }
}

// Calls in sequence, the decoder's state carried from one to the next.
TEST_F(SubcodeTest, DatStartMarkersReportedOnceWithHysteresis) {
    enum Kind : uint32_t { kSilence = 0x00, kPairs = 0xC0, kSingles = 0x80, kLong = 0xE0 };
    struct Row {
        const char* name;
        Kind kind;
        int64_t frames;
        int32_t suppress, run, start, eventFrame;
    } rows[] = {
        {"silence", kSilence, 40, 0, 0, 0, 0},
        {"pairs after 10 frames", kPairs, 40, 0, 1, 1, 9},
        {"pairs held", kPairs, 40, 0, 1, 0, 0},
        {"singles end the marker", kSingles, 40, 0, 1, 0, 0},
        {"pairs again", kPairs, 40, 0, 1, 1, 0},
        {"silence keeps the marker", kSilence, 40, 0, 0, 0, 0},
        {"singles end it", kSingles, 40, 0, 1, 0, 0},
        {"pairs suppressed", kPairs, 40, 1, 1, 0, 0},
        {"pairs after a suppressed start", kPairs, 40, 0, 1, 0, 0},
        {"long runs", kLong, 40, 0, 0, 0, 0},
        {"pairs too short after long runs", kPairs, 8, 0, 0, 0, 0},
        {"singles", kSingles, 40, 0, 1, 0, 0},
        {"pairs start at once", kPairs, 40, 0, 1, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UserBitStream s;
        s.Repeat(row.kind, 8, row.frames);
        std::vector<int32_t> w = s.Words(0, row.frames);
        const SubcodeRecord r = Decode(w, row.suppress);
        EXPECT_EQ(row.run, r.sc_Run);
        EXPECT_EQ(row.start, r.sc_Start);
        EXPECT_EQ(row.eventFrame, r.sc_EventFrame);
        EXPECT_EQ(0, r.sc_Packet);
    }
}

}  // namespace
