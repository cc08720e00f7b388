// The MIDI sync engine on virtual ports with the stepped clock: what the clock and time-code
// outputs send and at which exact times, and what the sync input reports.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "midi/MidiInput.h"
#include "midikern/MidiKern.h"
#include "midikern/MidiSync.h"
#include "platform/midi/MidiPorts.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::vector<SyncReport> gReports;
void Collect(const SyncReport* r) { gReports.push_back(*r); }

class MidiSync : public ::testing::Test {
protected:
    void SetUp() override {
        const char* names[] = {"Virtual A", "Virtual B"};
        plat::midi::VirtualSetPorts(names, 2);
        const char* inputs[] = {"Sync In"};
        plat::midi::VirtualSetInputs(inputs, 1);
        plat::midi::SetSteppedClock(true);
        ASSERT_EQ(InitMidiEngine(0), 1);
        gReports.clear();
        IO_SetSyncReport(Collect);
    }
    void TearDown() override {
        IO_StopSyncTimer();
        IO_CloseSyncOutput(0);
        IO_CloseSyncOutput(1);
        IO_SetSyncMode(0, 44100, 120, 4, 0, 0);
        IO_SetSyncReport(nullptr);
    }
    // Messages of a port: ns since `from` and bytes.
    static std::vector<std::pair<int64_t, Bytes>> Take(int32_t port, uint64_t from) {
        std::vector<plat::midi::VirtualMessage> got(4096);
        std::vector<std::pair<int64_t, Bytes>> out;
        const int32_t n = plat::midi::VirtualTakeOutput(port, got.data(), int32_t(got.size()));
        for (int32_t i = 0; i < n; ++i)
            out.push_back({int64_t(got[size_t(i)].vm_StampNs - from), Bytes(got[size_t(i)].vm_Bytes, got[size_t(i)].vm_Bytes + got[size_t(i)].vm_Count)});
        return out;
    }
    static void Run(int32_t ms) {
        for (int32_t i = 0; i < ms; ++i) plat::midi::StepClock(1000);
    }
    // Quarter frames of one time code.
    static void FeedTimeCode(int32_t h, int32_t m, int32_t s, int32_t f, int32_t rateCode, uint64_t atNs) {
        const int32_t data[8] = {f & 15, 0x10 | f >> 4, 0x20 | (s & 15), 0x30 | s >> 4,
                                 0x40 | (m & 15), 0x50 | m >> 4, 0x60 | (h & 15), 0x70 | rateCode | h >> 4};
        for (int32_t d : data) IO_SyncInput(0xF1u | uint32_t(d) << 8, atNs);
    }
};

// 120 BPM: a clock every 20.833 ms from the start, each stamped at its exact time though the
// timer ticks every 4 ms; after 10 s clock 481 is due at 10,000 ms exactly (no drift).
TEST_F(MidiSync, ClockOutputAt120BpmKeepsItsExactTimes) {
    ASSERT_EQ(IO_OpenSyncOutput(1, 0), 0);
    IO_SetSyncMode(kSyncSendClock, 44100, 120.0, 4, 0, -1);
    ASSERT_EQ(IO_StartSyncTimer(4), 1);
    const uint64_t start = plat::midi::NowNs();
    IO_StartSyncOutput();
    EXPECT_TRUE(IO_SyncFlags() & kSyncOutputRunning);
    Run(100);
    const auto got = Take(1, start);
    ASSERT_EQ(got.size(), 5u);
    const int64_t want[] = {0, 20833333, 41666667, 62500000, 83333333};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].second, Bytes{0xF8});
        EXPECT_NEAR(got[i].first, want[i], 1) << i;
    }
    Run(9900);
    const auto later = Take(1, start);
    ASSERT_EQ(later.size(), 481u - 5u);
    EXPECT_NEAR(later.back().first, 10000000000, 1);
    EXPECT_TRUE(Take(0, start).empty()) << "only the clock port";
}

struct MtcCase {
    const char* name;
    int32_t frameType;
    double startMs;
    double quarterNs;
    double secondNs;  // the time of the second set's time code after the first's
    Bytes first, second;  // the data bytes of the first two sets of eight quarter frames
};

class MidiSyncMtc : public MidiSync, public ::testing::WithParamInterface<MtcCase> {};

// Time code: a quarter frame every quarter period (10 ms at 25 fps), eight of them carry one
// time, the next eight the time two frames on, from that time's own place (at 30 drop two
// frames last 66.733 ms); 30 drop skips frames 0 and 1 of a new minute.
TEST_P(MidiSyncMtc, QuarterFramesCarryTheTimeAndAdvanceTwoFrames) {
    const MtcCase& c = GetParam();
    ASSERT_EQ(IO_OpenSyncOutput(0, 1), 0);
    IO_SetSyncMode(kSyncSendMtc, 44100, 120.0, c.frameType, c.startMs, -1);
    ASSERT_EQ(IO_StartSyncTimer(4), 1);
    const uint64_t start = plat::midi::NowNs();
    IO_StartSyncOutput();
    Run(int32_t(std::ceil(16 * c.quarterNs / 1e6)) + 4);
    const auto got = Take(0, start);
    ASSERT_GE(got.size(), 16u);
    Bytes data;
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(got[i].second.size(), 2u);
        EXPECT_EQ(got[i].second[0], 0xF1);
        const double want = i < 8 ? double(i + 1) * c.quarterNs : c.secondNs + double(i - 7) * c.quarterNs;
        EXPECT_NEAR(double(got[i].first), want, 1.0) << i;
        data.push_back(got[i].second[1]);
    }
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), c.first);
    EXPECT_EQ(Bytes(data.begin() + 8, data.end()), c.second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MidiSyncMtc,
    ::testing::Values(
        MtcCase{"Fps25FromZero", 4, 0, 10e6, 80e6, {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x72},
                {0x02, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x72}},
        // 00:00:59:28 in 30 drop (frame 1798), then 00:01:00:02.
        MtcCase{"Drop30OverTheMinute", 3, 1798 * 1000.0 / 29.97, 250e6 / 30, 2e9 / 29.97,
                {0x0C, 0x11, 0x2B, 0x33, 0x40, 0x50, 0x60, 0x74}, {0x02, 0x10, 0x20, 0x30, 0x41, 0x50, 0x60, 0x74}},
        // Hours taken modulo 24: 25:00:00:00 goes out as 01.
        MtcCase{"HoursModulo24", 5, 25 * 3600000.0, 250e6 / 24, 2e9 / 24, {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x61, 0x70},
                {0x02, 0x10, 0x20, 0x30, 0x40, 0x50, 0x61, 0x70}}),
    [](const ::testing::TestParamInfo<MtcCase>& i) { return std::string(i.param.name); });

// Following time code through the program's sync input: eight quarter frames make one time
// taken two frames on; one just after midnight with a reference a minute before is the next
// day's (86,401,000 ms); a piece out of order restarts the assembly; the time code stopping for
// more than 400 ms resets following, clears the chase bit and reports the stall once.
TEST_F(MidiSync, TimeCodeInputAssemblesWrapsRestartsAndStalls) {
    IO_SetSyncMode(kSyncFollowMtc | kSyncChaseStarted, 44100, 86340000.0, 4, 0, -1);  // 23:59:00:00
    ASSERT_EQ(midictl::IO_OpenMidiIn(0, midictl::kInUseSync), 0);
    ASSERT_EQ(midictl::IO_StartMidiIn(0, 0, midictl::kInUseSync), 0);
    gReports.clear();
    const Bytes restart = {0xF1, 0x00, 0xF1, 0x10, 0xF1, 0x25};  // three pieces, then a sixth
    const Bytes tail = {0xF1, 0x50};
    for (const Bytes& b : {restart, tail})
        ASSERT_TRUE(plat::midi::VirtualFeedInput(0, b.data(), uint32_t(b.size()), plat::midi::NowNs()));
    // 00:00:00:23 at 25 fps: 23 = 0x17.
    const Bytes code = {0xF1, 0x07, 0xF1, 0x11, 0xF1, 0x20, 0xF1, 0x30, 0xF1, 0x40, 0xF1, 0x50, 0xF1, 0x60, 0xF1, 0x72};
    ASSERT_TRUE(plat::midi::VirtualFeedInput(0, code.data(), uint32_t(code.size()), plat::midi::NowNs()));
    plat::midi::PumpInput();
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].sr_Message, kSyncReportTimeCode);
    EXPECT_EQ(gReports[0].sr_Code, 4) << "25 fps";
    EXPECT_EQ(gReports[0].sr_Value, 86401000.0);
    EXPECT_EQ(gReports[0].sr_Packed, 0x100u) << "00:00:01:00";

    gReports.clear();
    Run(400);
    IO_CheckTimeCodeTimeout();
    EXPECT_TRUE(gReports.empty()) << "400 ms is no stall yet";
    Run(1);
    IO_CheckTimeCodeTimeout();
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].sr_Message, kSyncReportStalled);
    EXPECT_FALSE(IO_SyncFlags() & kSyncChaseStarted);
    EXPECT_EQ(IO_SyncRatio(), 1.0);
    midictl::IO_StopMidiIn(0, midictl::kInUseSync);
    midictl::IO_CloseMidiIn(0, midictl::kInUseSync);
}

// Following MIDI clock: start, clocks, song position and stop are reported in order; clocks
// arriving faster than the audio plays raise the ratio above 1, clocks in step keep it at 1.
TEST_F(MidiSync, ClockInputReportsTransportAndFollowsTheSpeed) {
    IO_SetSyncMode(kSyncFollowClock, 44100, 120.0, 4, -1, 100);
    gReports.clear();
    const uint64_t t0 = plat::midi::NowNs();
    IO_SyncInput(0xFA, t0);
    std::vector<int32_t> codes;
    for (const SyncReport& r : gReports) codes.push_back(r.sr_Code);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 0xFA}));
    // 24 clocks a beat at 120 BPM: 20.833 ms apart, while the audio plays 1024 frames a buffer.
    const auto play = [&](double speed, int32_t buffers) {
        uint32_t position = 0;
        double clockAt = 0, audioMs = 0;
        for (int32_t b = 0; b < buffers; ++b) {
            audioMs += 1024 * 1000.0 / 44100;
            while (clockAt + 60000.0 / (120 * 24) / speed <= audioMs) {
                clockAt += 60000.0 / (120 * 24) / speed;
                plat::midi::StepClock(0);
                IO_SyncInput(0xF8, t0 + uint64_t(clockAt * 1e6));
            }
            const uint64_t now = t0 + uint64_t(audioMs * 1e6);
            plat::midi::StepClock(uint32_t((now - plat::midi::NowNs()) / 1000));
            position += 1024;
            IO_TrackPlaySync(position, 1024);
        }
    };
    play(1.0, 40);
    EXPECT_NEAR(IO_SyncRatio(), 1.0, 0.01) << "in step";
    play(1.05, 40);
    EXPECT_GT(IO_SyncRatio(), 1.0) << "the outside clock runs 5 % fast";
    gReports.clear();
    IO_SyncInput(0xF2 | 0x10u << 8 | 0x01u << 16, plat::midi::NowNs());
    IO_SyncInput(0xFC, plat::midi::NowNs());
    ASSERT_EQ(gReports.size(), 3u);
    EXPECT_EQ(gReports[0].sr_Value, 1.0);
    EXPECT_EQ(gReports[1].sr_Code, 0xF2);
    EXPECT_EQ(gReports[1].sr_Value, double(0x10 | 0x01 << 7)) << "the song position";
    EXPECT_EQ(gReports[2].sr_Code, 0xFC);
}

// Following time code while recording: with the record position in step with the incoming
// time code the ratio stays 1; a recording that runs 5 % slow is sped up (ratio above 1); a
// time code that stops ends the chase.
TEST_F(MidiSync, RecordingFollowsTheTimeCodesSpeed) {
    for (const double speed : {1.0, 0.95}) {
        SCOPED_TRACE(speed);
        IO_SetSyncMode(kSyncFollowMtc | kSyncChaseStarted, 44100, 0.0, 4, 0, 100);
        double position = 0;
        for (int32_t q = 0; q < 8 * 25; ++q) {  // two seconds of quarter frames at 25 fps
            plat::midi::StepClock(10000);
            const int32_t frame = (q / 8) * 2, piece = q % 8;
            const int32_t s = frame / 25, f = frame % 25;
            const int32_t data[8] = {f & 15, 0x10 | f >> 4, 0x20 | (s & 15), 0x30 | s >> 4, 0x40, 0x50, 0x60, 0x72};
            IO_SyncInput(0xF1u | uint32_t(data[piece]) << 8, plat::midi::NowNs());
            position += 441.0 * speed;
            IO_TrackRecordSync(uint32_t(position));
        }
        if (speed == 1.0) {
            EXPECT_NEAR(IO_SyncRatio(), 1.0, 0.02);
        } else {
            EXPECT_GT(IO_SyncRatio(), 1.02);
        }
        EXPECT_TRUE(IO_SyncFlags() & kSyncChaseStarted);
    }
    Run(401);
    IO_TrackRecordSync(0);
    EXPECT_FALSE(IO_SyncFlags() & kSyncChaseStarted) << "stalled";
}

}  // namespace
