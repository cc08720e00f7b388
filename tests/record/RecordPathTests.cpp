// Recording a known ramp through the stepped virtual device into take files, the buffer
// order, the writers' conversions and aborts, a full disk, and a killed recording.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>

#include "RecordFixture.h"
#include "platform/audio/WaveDevice.h"
#include "core/ErrorLog.h"
#include "core/services/RecordingService.h"
#include "record/TakeWriters.h"
#include "support/AllocationCount.h"

// Drives a single record unit from open to stop and compares the take file on disk with the ramp
// that was fed in. Most tests let the stepped virtual device fill the buffers and
// DispatchRecordBuffers write them; two fill buffers by hand through IO_GetRecordFillBuffer and
// IO_ReturnRecordFillBuffer to force an odd order or a shortage. Written data passes through a
// cache, so tests that do not end in Stop call FlushRecordCache before they read the file. The
// tests share the global unit, settings and state flags, and the atomics behind the disk and
// allocation hooks. The last two tests form a pair: one spawns the other from this same binary and
// kills it.
extern char** environ;

namespace rectest {
namespace {

// The name field becomes the end of the test's name through the generator lambda at the
// instantiation, so GoogleTest needs it unique and made of letters and digits.
struct Layout {
    const char* name;
    int32_t rate;
    int32_t inputKind;   // 4 stereo, 8 mono, 1 + 2 a left and a right take on one unit
    bool floatTakes;     // 24-bit transfer into float takes, else 16-bit
};

class RampTest : public RecordFixture, public ::testing::WithParamInterface<Layout> {};

TEST_P(RampTest, TakeEqualsTheRampBitExactlyWithoutGap) {
    const Layout l = GetParam();
    // Kind 1 stands for the split case as a whole: one unit, two mono files. No parameter row uses
    // 2.
    const bool twoTakes = l.inputKind == 1;
    // A one-channel device serves kind 8 alone. The split case needs both channels, since its left
    // take is checked against channel 0 and its right take against channel 1.
    UseVirtualDevice(l.rate, l.inputKind == 8 ? 1 : 2);
    if (l.floatTakes) PlaySettings.Flags |= kRfFloatTakes;
    RecordUnit* u = &RecordUnits[0];
    // The file's sample size and the device's differ for float takes: the unit transfers 24 bits,
    // the file holds 32-bit floats, and the conversion happens on the way to the file.
    const int32_t bits = l.floatTakes ? 32 : 16;
    std::vector<SampleInfo*> takes;
    if (twoTakes) {
        takes = {MakeTake("left.wav", 1, bits, l.rate), MakeTake("right.wav", 1, bits, l.rate)};
    } else {
        takes = {MakeTake("take.wav", l.inputKind == 8 ? 1 : 2, bits, l.rate)};
    }
    for (SampleInfo* t : takes) ASSERT_NE(t, nullptr);
    // The index s picks the slot, the take and its project alike, and later the entry of channels.
    // The three lists must keep the same order, left before right.
    for (size_t s = 0; s < takes.size(); ++s) SetUnitTake(u, int32_t(s), takes[s], projects_[s].get());
    const InputLayout layout = InputKindLayout(l.inputKind);
    ASSERT_TRUE(StartUnit(u, l.rate, kRkAlways | kRkFile | layout.kind, layout.takes));
    EXPECT_EQ(u->ru_Bits, l.floatTakes ? 24 : 16);
    constexpr int32_t kBuffers = 12;
    ASSERT_TRUE(Step(u, kBuffers));
    Stop(u);

    const int32_t deviceBits = l.floatTakes ? 24 : 16;
    const int64_t frames = int64_t(kBuffers) * kFrames;
    std::vector<std::vector<int32_t>> channels;
    // Every inner list names the device channels of one take in interleaving order: {{0}, {1}} is
    // two mono files, {{0, 1}} one stereo file.
    if (twoTakes) channels = {{0}, {1}};
    else channels = {l.inputKind == 8 ? std::vector<int32_t>{0} : std::vector<int32_t>{0, 1}};
    for (size_t s = 0; s < takes.size(); ++s) {
        SCOPED_TRACE(PathOf(takes[s]));
        int32_t tag = 0;
        const std::vector<uint8_t> data = WavData(PathOf(takes[s]), &tag);
        const std::vector<uint8_t> expect = ExpectedTake(frames, channels[s], deviceBits, l.floatTakes);
        ASSERT_EQ(data.size(), expect.size());
        EXPECT_TRUE(data == expect);
        // These are the WAV format codes: 1 for integer PCM, 3 for IEEE float.
        EXPECT_EQ(tag, l.floatTakes ? 3 : 1);
        // Outside readers see the same frames and values.
        ASSERT_TRUE(HaveTool("sox") && HaveTool("sndfile-info")) << "sox and sndfile-programs are needed";
        EXPECT_EQ(std::atoll(Shell("soxi -s '" + PathOf(takes[s]) + "'").c_str()), frames);
        // The blanks before the colon are part of sndfile-info's output layout, so the search text
        // must keep them exactly.
        EXPECT_NE(Shell("sndfile-info '" + PathOf(takes[s]) + "'").find("Frames      : " + std::to_string(frames)),
                  std::string::npos);
        // With no format options for the output, sox keeps the encoding of the input. The raw
        // bytes can therefore be compared directly with the WAV data, float takes included.
        const std::string raw = Shell("sox '" + PathOf(takes[s]) + "' -t raw -");
        EXPECT_TRUE(std::vector<uint8_t>(raw.begin(), raw.end()) == expect) << "sox reads other values";
    }
}

// Each input kind runs once with 16-bit and once with float takes, and the two runs use different
// rates.
INSTANTIATE_TEST_SUITE_P(Layouts, RampTest,
                         ::testing::Values(Layout{"Stereo16At44k", 44100, 4, false},
                                           Layout{"Stereo24ToFloatAt48k", 48000, 4, true},
                                           Layout{"Mono16At48k", 48000, 8, false},
                                           Layout{"MonoFloatAt44k", 44100, 8, true},
                                           Layout{"LeftRight16At44k", 44100, 1, false},
                                           Layout{"LeftRightFloatAt48k", 48000, 1, true}),
                         [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
class RecordPathTest : public RecordFixture {};

// ALSA in the multimedia role: the "null" capture device records silence into the take, whole
// buffers in order, as any card would.
TEST_F(RecordPathTest, AlsaCaptureRecordsFromTheNullDevice) {
    const int32_t dev = plat::audio::AlsaFindDevice("null", true);
    if (dev < 0) GTEST_SKIP() << "alsa-lib lists no \"null\" capture PCM (package libasound2-data)";
    DeviceSettings d = IoSettings;
    d.WaveBackend = 2;
    d.Flags4 &= ~0x20000u;
    IO_ApplyDeviceSettings(d);
    BuildRecordDeviceMap();
    RecordUnit* u = &RecordUnits[0];
    SampleInfo* take = MakeTake("alsa.wav", 2, 16, 48000);
    SetUnitTake(u, 0, take, projects_[0].get());
    // OpenAIU is called directly here, not through StartUnit, so the test sets the recording state
    // itself. If the open fails, RecordingRunning goes back to 0 before the skip, so that the next
    // test does not find a recording running.
    RecordingRunning = 1;
    RecordStateFlags = kRecordStateActive;
    if (!OpenAIU(u, 48000, 16, kRkAlways | kRkFile | kRkStereo, 1, dev, 1, kFrames, 4, 1)) {
        RecordingRunning = 0;
        GTEST_SKIP() << "alsa-lib cannot open \"null\" for capture here";
    }
    ASSERT_TRUE(PreloadAIU(u, 2));
    ASSERT_TRUE(StartAIU(u, 0));
    // This device is not stepped by the test, so more than three buffers may arrive before Stop.
    // That is why the size below has only a lower bound and a check for whole buffers of 4-byte
    // frames.
    ASSERT_TRUE(kortest::WaitUntil([&] { return u->ru_Recorded[0] >= 3 * kFrames; }, [] { DispatchRecordBuffers(); }));
    Stop(u);
    const std::vector<uint8_t> data = WavData(PathOf(take));
    ASSERT_GE(data.size(), size_t(3 * kFrames * 4));
    EXPECT_EQ(data.size() % size_t(kFrames * 4), 0u) << "whole buffers";
    EXPECT_EQ(std::count(data.begin(), data.end(), uint8_t(0)), std::ptrdiff_t(data.size())) << "silence";
    EXPECT_EQ(std::atoll(Shell("soxi -s '" + PathOf(take) + "'").c_str()), int64_t(data.size() / 4));
}

// Two buffers are filled while their messages are swallowed, then the second buffer's message is
// delivered first. Each OnWimData call must write one buffer, the oldest that is waiting,
// whichever header it was given. Were the named buffer written instead, the counts would still
// match, and only the final comparison with the ramp would show the swap.
TEST_F(RecordPathTest, ALaterMessageFirstStillWritesTheEarlierBufferFirst) {
    UseVirtualDevice(44100);
    RecordUnit* u = &RecordUnits[0];
    SampleInfo* take = MakeTake("swap.wav", 2, 16, 44100);
    SetUnitTake(u, 0, take, projects_[0].get());
    RecordingRunning = 1;
    RecordStateFlags = kRecordStateActive;
    ASSERT_TRUE(OpenAIU(u, 44100, 16, kRkAlways | kRkFile | kRkStereo, 1, 0, 1, kFrames, 3, 1));
    ASSERT_TRUE(PreloadAIU(u, 2));
    // Filled buffers whose posts were lost; the second one's message arrives alone.
    svc::recording::Patch().PostRecordBuffer = [](uintptr_t, uintptr_t, plat::WaveHeader*) {};
    // The state is set by hand in place of StartAIU, so that the loop below is what fills the
    // buffers.
    u->ru_State = kRuRunning;
    std::vector<plat::WaveHeader*> filled;
    for (int32_t b = 0; b < 2; ++b) {
        DeviceLockGuard lock;
        int32_t room = 0;
        char* to = IO_GetRecordFillBuffer(u, &room);
        RampGenerator(nullptr, to, kFrames, 2, 16, 0, int64_t(b) * kFrames);
        // The header is picked up before the buffer is returned, while ru_FillIndex still names
        // it, and under the same lock as the fill.
        filled.push_back(&u->ru_Header[u->ru_FillIndex]);
        IO_ReturnRecordFillBuffer(u, to, room);
    }
    EXPECT_EQ(OnWimData(u->ru_Handle, filled[1]), 1);
    EXPECT_EQ(u->ru_Recorded[0], kFrames);
    EXPECT_EQ(OnWimData(u->ru_Handle, filled[0]), 1);
    EXPECT_EQ(u->ru_Recorded[0], 2 * kFrames);
    StopAIU(u);
    FlushRecordCache();
    EXPECT_TRUE(WavData(PathOf(take)) == ExpectedTake(2 * kFrames, {0, 1}, 16, false));
}

// Bytes that may still be written before the simulated disk is full. A negative value means no
// limit, and 0 refuses any write that is not empty.
std::atomic<int64_t> gAllowedBytes{-1};
// Returns 0 to let a write through or an errno value to fail it. A write that does not fit is
// refused whole and uses up nothing: with 100 bytes left, 60 pass and leave 40, then 50 get ENOSPC
// and 40 remain.
int FullDisk(int64_t bytes) {
    const int64_t left = gAllowedBytes.load();
    if (left < 0) return 0;
    if (bytes > left) return ENOSPC;
    gAllowedBytes.fetch_sub(bytes);
    return 0;
}

// The failure shows up late because of the cache. Three buffers are flushed, the fourth is still
// accepted, its flush fails, and the fifth buffer meets the error and ends the recording. The take
// must then hold exactly the first three buffers.
TEST_F(RecordPathTest, AFullDiskStopsWithTheMessageAndKeepsTheFlushedTake) {
    kortest::RecordingUser user;
    UseVirtualDevice(44100);
    RecordUnit* u = &RecordUnits[0];
    SampleInfo* take = MakeTake("full.wav", 2, 16, 44100);
    SetUnitTake(u, 0, take, projects_[0].get());
    ASSERT_TRUE(StartUnit(u, 44100, kRkAlways | kRkFile | kRkStereo, 1));
    ASSERT_TRUE(Step(u, 3));
    FlushRecordCache();
    plat::SetWriteFaultHook(FullDisk);
    gAllowedBytes = 0;
    ASSERT_TRUE(Step(u, 1));
    FlushRecordCache();  // the cache's write fails
    ASSERT_TRUE(Step(u, 1));  // the next buffer ends the recording
    EXPECT_EQ(RecordingRunning, 0);
    ASSERT_FALSE(user.boxes.empty());
    // The folder is searched without its last character, the trailing separator. The time in the
    // message is 0:00:00 because far less than a second was recorded.
    EXPECT_NE(user.boxes.back().text.find(folder_.substr(0, folder_.size() - 1)), std::string::npos) << user.boxes.back().text;
    EXPECT_NE(user.boxes.back().text.find("0:00:00"), std::string::npos);
    // The fault is lifted before CloseAIU, so closing the unit can write to the file again.
    plat::SetWriteFaultHook(nullptr);
    gAllowedBytes = -1;
    CloseAIU(u);
    const std::vector<uint8_t> data = WavData(PathOf(take));
    EXPECT_TRUE(data == ExpectedTake(3 * kFrames, {0, 1}, 16, false)) << data.size();
    EXPECT_EQ(std::atoll(Shell("soxi -s '" + PathOf(take) + "'").c_str()), 3 * kFrames);
}

// Counts the heap calls of the device side: the clock, the wave-in worker, the fill.
std::atomic<int32_t> gCounting{0};
std::atomic<int32_t> gAllocations{0};
// Runs inside heap calls on whichever thread makes them, so it must not allocate itself. It counts
// only while gCounting is set.
void CountAllocation() {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
// The global object installs the hook during static initialisation, before main runs.
struct HookAtStart {
    HookAtStart() { kortest::SetAllocationHook(CountAllocation); }
} gHookAtStart;

// Counting covers the time from the device step until the filled buffer is posted.
// DispatchRecordBuffers stays outside it, because the writing side may allocate. The waiting
// thread is counted too, so the condition passed to WaitUntil must not allocate either.
TEST_F(RecordPathTest, TheDeviceSideAllocatesNothingWhileRecording) {
    UseVirtualDevice(48000);
    RecordUnit* u = &RecordUnits[0];
    SampleInfo* take = MakeTake("rt.wav", 2, 16, 48000);
    SetUnitTake(u, 0, take, projects_[0].get());
    ASSERT_TRUE(StartUnit(u, 48000, kRkAlways | kRkFile | kRkStereo, 1));
    ASSERT_TRUE(Step(u, 2));  // first touches done
    for (int32_t i = 0; i < 8; ++i) {
        gCounting = 1;
        plat::VirtualStep(kFrames);
        const bool posted = kortest::WaitUntil([] { return PendingRecordBufferPosts() > 0; });
        gCounting = 0;
        ASSERT_TRUE(posted);
        DispatchRecordBuffers();
    }
    EXPECT_EQ(gAllocations.load(), 0);
    Stop(u);
    // Two warm-up buffers and eight counted ones.
    EXPECT_EQ(WavData(PathOf(take)).size(), size_t(10) * kFrames * 4);
}

TEST_F(RecordPathTest, AnEmptyOverflowPoolStopsAndStillDeliversWhatTheOverflowHolds) {
    UseVirtualDevice(44100);
    RecordUnit* u = &RecordUnits[0];
    SampleInfo* take = MakeTake("pool.wav", 2, 16, 44100);
    SetUnitTake(u, 0, take, projects_[0].get());
    RecordingRunning = 1;
    RecordStateFlags = kRecordStateActive;
    ASSERT_TRUE(OpenAIU(u, 44100, 16, kRkAlways | kRkFile | kRkStereo, 1, 0, 1, kFrames, 2, 1));
    ASSERT_TRUE(PreloadAIU(u, 2));
    EXPECT_GE(IO_RecordOverflowPoolCount(), 8) << "the pool is filled at the record start";
    // The pool made at the open is replaced by one of two nodes, so that the shortage comes after
    // a known number of buffers.
    IO_FreeRecordOverflowPool();
    ASSERT_EQ(IO_FillRecordOverflowPool(u->ru_BufferBytes, 2), 1);
    u->ru_State = kRuRunning;
    // The main thread lags: two unit buffers, two pool nodes, then nothing is left.
    auto feed = [&](int32_t b) {
        DeviceLockGuard lock;
        int32_t room = 0;
        char* to = IO_GetRecordFillBuffer(u, &room);
        if (!to) return false;
        RampGenerator(nullptr, to, kFrames, 2, 16, 0, int64_t(b) * kFrames);
        IO_ReturnRecordFillBuffer(u, to, room);
        return true;
    };
    gCounting = 1;
    gAllocations = 0;
    // Buffers 0 and 1 go into the unit's own two buffers, 2 and 3 into the pool nodes, and the
    // fifth request gets a null pointer.
    for (int32_t b = 0; b < 4; ++b) ASSERT_TRUE(feed(b)) << b;
    EXPECT_FALSE(feed(4));
    gCounting = 0;
    EXPECT_EQ(gAllocations.load(), 0);
    // The failed request only sets an abort flag. The recording is ended later, when
    // DispatchRecordBuffers handles the waiting buffers, which is how all four still reach the
    // file.
    EXPECT_NE(RecordStateFlags & kRecordStateAbort1, 0u);
    EXPECT_EQ(u->ru_OverflowCount, 2);
    // The next buffer stops the recording; the two nodes still reach the take.
    DispatchRecordBuffers();
    FlushRecordCache();
    EXPECT_EQ(RecordingRunning, 0);
    EXPECT_TRUE(WavData(PathOf(take)) == ExpectedTake(4 * kFrames, {0, 1}, 16, false)) << WavData(PathOf(take)).size();
}

// ---------------------------------------------------------------------------------------
TEST(TakeWriterTest, ConvertersKeepTheDeviceValues) {
    const uint8_t in24[] = {0x01, 0x00, 0x80, 0xFF, 0xFF, 0x7F};  // -2^23 + 1 and 2^23 - 1
    float f[2];
    // The last argument of the converters counts input bytes, not samples: 6 bytes are two 24-bit
    // samples.
    ConvertPcm24ToFloat(f, in24, 6);
    EXPECT_EQ(f[0], float(-8388607) / 8388608.0f);
    EXPECT_EQ(f[1], float(8388607) / 8388608.0f);
    int16_t s[2];
    ConvertPcm24To16(s, in24, 6);
    // Going to 16 bits drops the low byte without rounding: 0x800001 gives 0x8000 and 0x7FFFFF
    // gives 0x7FFF. Rounding up the second value would overflow.
    EXPECT_EQ(s[0], int16_t(0x8000));
    EXPECT_EQ(s[1], int16_t(0x7FFF));
    const int32_t in32[] = {int32_t(0x80000000u), 0x12345678};
    ConvertPcm32To16(s, in32, 8);
    EXPECT_EQ(s[0], int16_t(-32768));
    EXPECT_EQ(s[1], int16_t(0x1234));
    float l[1], r[1];
    SplitPcm24ToFloat(l, r, in24, 6);
    EXPECT_EQ(l[0], f[0]);
    EXPECT_EQ(r[0], f[1]);
    const int16_t st[] = {1, -2, 3, -4};
    int16_t a[2], b[2];
    SplitStereo16(st, a, b, 8);
    EXPECT_EQ(a[1], 3);
    EXPECT_EQ(b[1], -4);
}

// 300 samples make three blocks of 128, 128 and 44. Index 5 falls in the first and 200 in the
// second. The magnitude of -32768 does not fit 16 bits and is held at 32767. The expected average
// is 33767 / 4 = 8441, with a divisor one above the number of blocks.
TEST(TakeWriterTest, PeaksAreOnePerBlockOf128WithTheHighestMagnitude) {
    std::vector<int16_t> v(300, 0);
    v[5] = -32768;
    v[200] = 1000;
    int16_t peaks[3];
    int32_t average = 0;
    EXPECT_EQ(BuildPeaks16Mono(v.data(), peaks, 300, &average), 32767);
    EXPECT_EQ(peaks[0], 32767);
    EXPECT_EQ(peaks[1], 1000);
    EXPECT_EQ(peaks[2], 0);
    EXPECT_EQ(average, (32767 + 1000) / 4);
    std::vector<float> fv(256, 0.0f);
    fv[130] = -0.5f;
    float fp[2];
    // Float peaks stay floats, while the returned maximum is scaled to an integer: 0.5 * 32512 =
    // 16256.
    EXPECT_EQ(BuildPeaksFloatMono(fv.data(), fp, 256, &average), int32_t(0.5f * 32512));
    EXPECT_EQ(fp[1], 0.5f);
}

TEST_F(RecordPathTest, AMissingTakeSampleAbortsWithItsSlotInTheLog) {
    kortest::ClearCrashLog();
    UseVirtualDevice(44100);
    RecordUnit* u = &RecordUnits[0];
    ASSERT_TRUE(OpenAIU(u, 44100, 16, kRkAlways | kRkFile | kRkMono, 2, 0, 1, kFrames, 2, 1));
    // The writers are called directly, without a running device. Each must return 0 and log the
    // index of the slot that has no sample instead of using the null pointer.
    u->ru_SlotUsed[1] = 1;  // only the right slot records, and has no sample
    EXPECT_EQ(WriteStereoTakeBuffer(u, &u->ru_Instance[0]), 0);
    EXPECT_NE(kortest::ReadCrashLog().find("Record Abort - RU->ru_SI[1]==0"), std::string::npos);
    u->ru_SlotUsed[1] = 0;
    u->ru_Takes = 1;
    EXPECT_EQ(WriteMonoTakeBuffer(u, &u->ru_Instance[0]), 0);
    EXPECT_NE(kortest::ReadCrashLog().find("Record Abort - RU->ru_SI[0]==0"), std::string::npos);
}

// The recorded count runs on through the test, so each step is judged by its sum. After the first
// buffer, four buffers at factor 2.0 add 2 * kFrames, and one at 0.49 adds a full kFrames because
// it is written unchanged. The margin of 4 covers frames the resampler holds back between buffers.
TEST_F(RecordPathTest, ResamplingRunsOnlyOutsideTheToleranceAndJoinsBuffers) {
    UseVirtualDevice(44100);
    RecordUnit* u = &RecordUnits[0];
    SampleInfo* take = MakeTake("rs.wav", 2, 16, 44100);
    SetUnitTake(u, 0, take, projects_[0].get());
    ASSERT_TRUE(StartUnit(u, 44100, kRkAlways | kRkFile | kRkStereo, 1));
    RecordEngine.re_BaseFactor = 1.000005;
    ASSERT_TRUE(Step(u, 1));
    EXPECT_EQ(u->ru_Recorded[0], kFrames) << "1.000005 counts as 1";
    RecordEngine.re_BaseFactor = 2.0;
    ASSERT_TRUE(Step(u, 4));
    // Four buffers at half the frames each, within the frames the resampler carries.
    EXPECT_NEAR(u->ru_Recorded[0] - kFrames, 4 * kFrames / 2, 4);
    RecordEngine.re_BaseFactor = 0.49;
    ASSERT_TRUE(Step(u, 1));
    EXPECT_NEAR(u->ru_Recorded[0] - kFrames, 4 * kFrames / 2 + kFrames, 4) << "0.49 is never resampled";
    Stop(u);
}

// ---------------------------------------------------------------------------------------
// A recording in a child process that is killed: the take is read up to the last flushed buffer.
const char* const kChildEnv = "KOR_RECORD_CHILD_TAKE";

// In an ordinary run the variable is not set and the test skips. As a child it leaves the take's
// path in the named file and then records until it is killed; the loop has no other way out than a
// failed assertion.
TEST_F(RecordPathTest, ChildRecordingUntilKilled) {
    const char* path = std::getenv(kChildEnv);
    if (!path) GTEST_SKIP() << "runs as the child of KilledRecordingLeavesAReadableTake";
    UseVirtualDevice(44100);
    RecordUnit* u = &RecordUnits[0];
    SampleInfo* take = MakeTake("child.wav", 2, 16, 44100);
    ASSERT_NE(take, nullptr);
    SetUnitTake(u, 0, take, projects_[0].get());
    ASSERT_TRUE(StartUnit(u, 44100, kRkAlways | kRkFile | kRkStereo, 1));
    {
        std::ofstream where(path);
        where << PathOf(take) << "\n";
    }
    for (int64_t n = 1;; ++n) {
        ASSERT_TRUE(Step(u, 1));
        FlushRecordCache();
        // The count is written after the flush, so a reader that sees n knows that n buffers have
        // left the cache.
        std::ofstream progress(std::string(path) + ".n", std::ios::trunc);
        progress << n << "\n";
    }
}

TEST_F(RecordPathTest, KilledRecordingLeavesAReadableTake) {
    if (std::getenv(kChildEnv)) GTEST_SKIP();
    const std::string info = folder_ + "child";
    const std::string env = std::string(kChildEnv) + "=" + info;
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.push_back(env);
    std::vector<char*> envp;
    // The pointers refer to the strings in envs, so that vector must not change between here and
    // the spawn.
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=RecordPathTest.ChildRecordingUntilKilled";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    // Gives 0 while the file is missing or has just been truncated by the child. The wait then
    // simply polls again, and a 0 in the final reading only lowers the bound checked below.
    auto flushed = [&] {
        std::ifstream in(info + ".n");
        int64_t n = 0;
        in >> n;
        return n;
    };
    const bool going = kortest::WaitUntil([&] { return flushed() >= 20; });
    // The child is killed and reaped before any assertion can leave the test, so it is never left
    // recording on its own.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(going) << "the child did not record";
    const int64_t last = flushed();
    std::string take;
    std::ifstream(info) >> take;
    // Tells a child that was still recording from one that had already exited by itself.
    ASSERT_TRUE(WIFSIGNALED(status));
    const int64_t frames = std::atoll(Shell("soxi -s '" + take + "'").c_str());
    // The child may have flushed one more buffer after its last progress note, so the file can
    // hold more than last says, never less.
    EXPECT_GE(frames, last * kFrames);
    const std::string raw = Shell("sox '" + take + "' -t raw -");
    ASSERT_EQ(raw.size(), size_t(frames) * 4);
    EXPECT_TRUE(std::vector<uint8_t>(raw.begin(), raw.end()) == ExpectedTake(frames, {0, 1}, 16, false));
}

}  // namespace
}  // namespace rectest
