// The echo stage against references the tests compute themselves: the delay modes as a plain
// delay of the processed stream (in double, and in Q15 integers for the 16-bit engine), the
// five taps by an impulse, the reverb by a direct evaluation of its sixteen lines, and the
// set-up's sizes, lengths and gains; the per-buffer routines allocate nothing and survive set-ups
// and releases running beside them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "DSP/echo/EchoEngine.h"
#include "core/Memory.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/services/DspHostService.h"
#include "core/services/EngineService.h"
#include "engine/render/RtEcho.h"
#include "engine/render/VipMix.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

// Counting needs both switches: the global one opens the measured stretch, the thread-local one
// names the measured thread. An allocation on a thread that has not set t_Counted stays out of the
// total.
std::atomic<bool> g_Counting{false};
std::atomic<int64_t> g_Allocations{0};
thread_local bool t_Counted = false;
void CountAllocation() {
    if (g_Counting.load(std::memory_order_relaxed) && t_Counted) g_Allocations.fetch_add(1);
}
// The comma expression installs the hook while the file's globals are initialised, before a test
// body runs; the stored value is just true.
const bool g_Hooked = (kortest::SetAllocationHook(CountAllocation), true);

ProjektInfo g_Project{};

class EchoTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        g_Project.pi_Rate = 1000;  // 50 ms make a line of 100 samples
        svc::engine::Patch().GetPlayProject = [] { return &g_Project; };
        UseSampleBytes(4);
        ThreadClipCounters() = {};
    }
    void TearDown() override {
        // The buffers go back while the patched services are still in place; the reset comes
        // after.
        FreeEchoBuffers(&line, &reverb);
        kortest::ResetServices();
    }
    // The lambda captures nothing and reads the function's static, so a later call also changes
    // what an already installed patch returns. Call it before the set-up, which takes the line's
    // byte size from this value: 100 samples are 400 bytes with 4 and 200 with 2.
    static void UseSampleBytes(int32_t bytes) {
        static int32_t s_Bytes;
        s_Bytes = bytes;
        svc::dsphost::Patch().PlayMixSampleBytes = [] { return s_Bytes; };
    }
    // Feedback, wet and dry are given in Q15 steps. The set-up takes feedback as a fraction, so it
    // is divided by 32767 here and the assertion checks that it comes back as the same integer,
    // 32768 included. A failed assertion leaves this helper but not the calling test.
    void MakeLine(int32_t mode, int32_t feedback, int32_t wet, int32_t dry, uint32_t flags, float delayMs = 50.0f) {
        InitEchoSettings(&line);
        InitEchoParams(&reverb);
        line.el_DelayMs = delayMs;
        line.el_Mode = mode;
        line.el_Wet = wet;
        line.el_Dry = dry;
        line.el_Flags = flags;
        PrepareEchoBuffers(&line, &reverb, float(feedback) / 32767.0f, 0);
        ASSERT_EQ(line.el_Feedback, feedback);
    }

    EchoLine line{};
    EchoParams reverb{};
};

// ---- the set-up ----------------------------------------------------------------------------

struct SizeCase {
    const char* name;
    int32_t rate;  // 0: no play project
    float delayMs;
    int32_t sampleBytes;
    // The line interleaves two channels: samples = rate * delay in seconds * 2, and bytes =
    // samples * sampleBytes. At 44100 Hz, 250 ms give 11025 frames, 22050 samples and 88200 bytes
    // as float.
    int32_t samples, bytes;
};
const SizeCase kSizes[] = {
    {"Float44100", 44100, 250.0f, 4, 22050, 88200},
    {"Int16At44100", 44100, 250.0f, 2, 22050, 44100},
    {"NoProjectIs44100", 0, 250.0f, 4, 22050, 88200},
    {"Float48000", 48000, 2000.0f, 4, 192000, 768000},
};

TEST_F(EchoTest, LineLengthAndBytesFollowRateDelayAndFormat) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.name);
        FreeEchoBuffers(&line, nullptr);
        g_Project.pi_Rate = c.rate;
        // A patch outlasts its loop pass, so the other branch has to put the project back after
        // the case that returned null.
        if (c.rate == 0) svc::engine::Patch().GetPlayProject = [] { return static_cast<ProjektInfo*>(nullptr); };
        else svc::engine::Patch().GetPlayProject = [] { return &g_Project; };
        UseSampleBytes(c.sampleBytes);
        InitEchoSettings(&line);
        line.el_DelayMs = c.delayMs;
        SetupEchoDelayLine(&line, 0.3f, 0);
        EXPECT_EQ(line.el_DelaySamples, c.samples);
        EXPECT_EQ(line.el_BufferBytes, c.bytes);
        EXPECT_NE(line.el_Buffer, nullptr);
        EXPECT_EQ(line.el_Feedback, 9830);
    }
}

TEST_F(EchoTest, ResizingStartsSilentWhileAnUnchangedSizeKeepsTheTail) {
    MakeLine(1, 16000, 32767, 32767, 0);
    std::vector<float> block(200, 0.0f);
    // Sample n is stored in cell (n + 98) % 100, so this impulse goes to cell 98. The 50 stereo
    // frames below are exactly 100 samples, one short of the sample that would overwrite it, and
    // it can still be found there afterwards.
    block[0] = 0.5f;
    RunEchoFloat(&line, block.data(), 50, 2, &reverb, 0);
    const int32_t position = line.el_Position;
    void* buffer = line.el_Buffer;

    // New feedback, same size: the line and its place stay.
    SetupEchoDelayLine(&line, 0.5f, 0);
    // 0.5 * 32767 is 16383.5, so this value also pins the rounding: truncation would give 16383.
    EXPECT_EQ(line.el_Feedback, 16384);
    EXPECT_EQ(line.el_Buffer, buffer);
    EXPECT_EQ(line.el_Position, position);
    EXPECT_EQ(static_cast<float*>(line.el_Buffer)[98], 0.5f);

    // Longer delay: a new, silent line read from its start.
    line.el_DelayMs = 60.0f;
    SetupEchoDelayLine(&line, 0.5f, 0);
    EXPECT_EQ(line.el_DelaySamples, 120);
    EXPECT_EQ(line.el_BufferBytes, 480);
    EXPECT_EQ(line.el_Position, 0);
    for (int i = 0; i < 120; ++i) ASSERT_EQ(static_cast<float*>(line.el_Buffer)[i], 0.0f);

    // Feedback 0 frees the line and switches it off whatever the mode.
    line.el_Mode = 3;
    SetupEchoDelayLine(&line, 0.0f, 0);
    EXPECT_EQ(line.el_Feedback, 0);
    EXPECT_EQ(line.el_Buffer, nullptr);
    EXPECT_EQ(line.el_BufferBytes, 0);
}

TEST_F(EchoTest, ReverbLinesGainsAndClamps) {
    g_Project.pi_Rate = 44100;
    InitEchoParams(&reverb);
    BuildReverb(&reverb, 0);
    // Entries 0 to 5 are the left combs, 6 to 11 the right combs, 12 and 13 the left all-passes,
    // 14 and 15 the right ones. The first is 20 ms at 44100 Hz, 882 samples, and the sixteen add
    // up to the total checked below.
    const int32_t lengths[16] = {882, 1001, 1144, 1191, 1430, 1573, 1764, 1907,
                                 929, 953,  1048, 1287, 617,  617,  617,  617};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(reverb.ep_Lengths[i], lengths[i]) << i;
    EXPECT_EQ(reverb.ep_TotalLength, 17577);
    EXPECT_NEAR(reverb.ep_Gains[0], 0.91201, 5e-6);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(reverb.ep_Gains[i], std::pow(10.0, -3.0 * lengths[i] / (44100 * 1.5)), 1e-6) << i;
    // The all-pass lines carry no gain of their own; they share ep_AllPassGain.
    for (int i = 12; i < 16; ++i) EXPECT_EQ(reverb.ep_Gains[i], 0.0f);
    EXPECT_FLOAT_EQ(reverb.ep_AllPassGain, float(1.0 / std::sqrt(2.0)));
    EXPECT_FLOAT_EQ(reverb.ep_CrossMix, 0.8f);
    ASSERT_NE(reverb.ep_Buffer, nullptr);

    struct Clamp { float baseIn, timeIn, baseOut, timeOut; };
    // A negative base delay is raised to 1 ms, while exactly 0 is kept as it is. The case with 0
    // has to stay last, because the checks after the loop look at the state it leaves.
    for (const Clamp& c : {Clamp{-5, 5, 1, 20}, Clamp{80, 20000, 50, 10000}, Clamp{0, 1500, 0, 1500}}) {
        reverb.ep_BaseDelay = c.baseIn;
        reverb.ep_ReverbTime = c.timeIn;
        BuildReverb(&reverb, 0);
        EXPECT_EQ(reverb.ep_BaseDelay, c.baseOut);
        EXPECT_EQ(reverb.ep_ReverbTime, c.timeOut);
        EXPECT_EQ(reverb.ep_Lengths[0], int32_t(c.baseOut * 0.001 * 44100));
    }
    // A base delay of 0 leaves no network at all.
    EXPECT_EQ(reverb.ep_TotalLength, 0);
    EXPECT_EQ(reverb.ep_Buffer, nullptr);
}

TEST_F(EchoTest, ReleaseReturnsEveryByte) {
    // The counter is compared with its value at the start, so memory of this type held elsewhere
    // does not disturb the result.
    const int32_t before = MemTypeCounter(kEchoMemType);
    MakeLine(4, 9830, 10000, 32767, 0);
    EXPECT_GT(MemTypeCounter(kEchoMemType), before);
    // Line and reverb are released by separate calls, which shows that either argument may be
    // null, and both at once.
    FreeEchoBuffers(&line, nullptr);
    FreeEchoBuffers(nullptr, &reverb);
    FreeEchoBuffers(nullptr, nullptr);
    EXPECT_EQ(line.el_Buffer, nullptr);
    EXPECT_EQ(line.el_BufferBytes, 0);
    EXPECT_EQ(reverb.ep_Buffer, nullptr);
    EXPECT_EQ(reverb.ep_TotalLength, 0);
    // The byte count is read after the reclaim has reported success; the test makes no claim about
    // the counter directly after a release.
    EXPECT_TRUE(ReclaimEchoBuffers());
    EXPECT_EQ(MemTypeCounter(kEchoMemType), before);
}

// ---- the delay modes -----------------------------------------------------------------------

struct ModeCase {
    const char* name;
    int32_t mode, feedback, wet, dry;
    uint32_t flags;
    // With channels 2 both interleaved samples are processed. With channels 1, oneChannel 0 takes
    // every second sample of a stereo buffer and oneChannel 1 takes contiguous samples.
    int32_t channels, oneChannel;
};
// Several rows hold values that must have no effect. The link-mix row has dry 1, yet 32767 - 12000
// = 20767 has to be used; the Delay rows have wet 0 and full dry, yet the output has to be the
// delayed signal alone. Ping-pong on a single channel must not shorten the delay.
const ModeCase kModes[] = {
    {"Echo", 0, 20000, 16000, 30000, 0, 2, 0},
    {"EchoDry0IsDelay", 0, 20000, 16000, 0, 0, 2, 0},
    {"Feedback", 1, 30000, 20000, 25000, 0, 2, 0},
    {"FeedbackPingPong", 1, 30000, 20000, 25000, kEchoPingPong, 2, 0},
    {"FeedbackLinkMix", 1, 30000, 12000, 1, kEchoLinkMix, 2, 0},
    {"Delay", 3, 32767, 0, 32767, 0, 2, 0},
    {"DelayPingPong", 3, 26000, 0, 32767, kEchoPingPong, 2, 0},
    {"MonoChannelEverySecondSample", 1, 28000, 20000, 20000, kEchoPingPong, 1, 0},
    {"OneStream", 1, 28000, 20000, 20000, 0, 1, 1},
    {"SurroundFullFeedback", 1, 32768, 32767, 32767, 0, 1, 0},
};

int32_t Sat(int64_t v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : int32_t(v); }

// The processed samples of a buffer, in the order the routine walks them.
std::vector<size_t> StreamIndexes(const ModeCase& c, int32_t frames) {
    std::vector<size_t> idx;
    if (c.channels == 2)
        for (int32_t i = 0; i < frames * 2; ++i) idx.push_back(size_t(i));
    else
        for (int32_t i = 0; i < frames; ++i) idx.push_back(size_t(c.oneChannel ? i : 2 * i));
    return idx;
}

// The line is a plain delay of the stream: a sample written now is read d - 2 samples later,
// one earlier when the channels swap.
int32_t StreamDelay(const ModeCase& c, int32_t d) {
    // For a line of 100 samples this is 98, or 97 with ping-pong. An even distance returns to the
    // same channel of the interleaved stream, an odd one to the other: left sample 0 comes back as
    // sample 97, on the right. A single-channel stream has nothing to swap.
    return d - 2 - ((c.flags & kEchoPingPong) && c.channels == 2 ? 1 : 0);
}

// Keeps the whole written history, indexed by time, so there is no wrap-around to get wrong. With
// double nothing saturates and clips may be null; with int32_t the Q15 branch runs and needs a
// valid counter.
template <class T>
std::vector<T> ReferenceEcho(const ModeCase& c, const std::vector<T>& in, int32_t d, int32_t* clips) {
    const int32_t delay = StreamDelay(c, d);
    const int32_t dry = (c.flags & kEchoLinkMix) ? 32767 - c.wet : c.dry;
    // Mode 0 with dry 0 gives the same output as mode 3: the delayed sample times feedback, with
    // wet left out.
    const bool delayOnly = c.mode == 3 || (c.mode == 0 && dry == 0);
    std::vector<T> out(in.size()), written(in.size());
    for (size_t n = 0; n < in.size(); ++n) {
        // Until the delay has passed once, the line yields silence.
        const T y = n >= size_t(delay) ? written[n - delay] : T(0);
        if constexpr (std::is_same_v<T, double>) {
            const double m = c.feedback / 32767.0, e = c.wet / 32767.0, t = dry / 32767.0;
            // Mode 1 stores the scaled echo together with the input, so an impulse repeats at m, m
            // * m and so on. Modes 0 and 3 store the bare input and repeat it once.
            written[n] = c.mode == 1 ? m * y + in[n] : in[n];
            out[n] = delayOnly ? m * y : e * m * y + t * in[n];
        } else {
            auto sat = [clips](int64_t v) {
                const int32_t s = Sat(v);
                if (s != v) ++*clips;
                return s;
            };
            // The shift rounds towards minus infinity. Feedback 32768 returns y unchanged, while
            // 32767 already loses a step: 1000 becomes 999.
            const int32_t fy = sat((int64_t(y) * c.feedback) >> 15);
            // The stored sum is saturated and counted apart from the output below, so one sample
            // can add two clips in mode 1.
            written[n] = T(c.mode == 1 ? sat(fy + in[n]) : in[n]);
            // Each product is shifted before the addition. Shifting the sum instead could come out
            // one step higher and break the exact comparison.
            out[n] = T(delayOnly ? fy : sat(((int64_t(fy) * c.wet) >> 15) + ((int64_t(in[n]) * dry) >> 15)));
        }
    }
    return out;
}

// Buffers of uneven lengths, so that the stored position is carried across calls.
const int32_t kCalls[] = {1, 63, 200, 136, 300};
// Has to equal the sum of kCalls: 1 + 63 + 200 + 136 + 300. The test buffers are sized from it,
// and the calls walk through them without a bounds check.
constexpr int32_t kTotalFrames = 700;

TEST_F(EchoTest, FloatModesMatchTheDelayedStream) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(c.name);
        MakeLine(c.mode, c.feedback, c.wet, c.dry, c.flags);
        std::vector<float> buffer(kTotalFrames * 2);
        for (float& v : buffer) v = u(rng);
        const std::vector<float> original = buffer;
        float* p = buffer.data();
        for (int32_t frames : kCalls) {
            RunEchoFloat(&line, p, frames, c.channels, &reverb, c.oneChannel);
            // A one-stream call uses one sample per frame. The other calls step over whole stereo
            // frames, even when a single channel is processed.
            p += c.oneChannel ? frames : frames * 2;
        }
        // One stream over all the calls (a one-stream call walks its frames contiguously).
        std::vector<size_t> idx;
        if (c.oneChannel) {
            for (int32_t i = 0; i < kTotalFrames; ++i) idx.push_back(size_t(i));
        } else {
            idx = StreamIndexes(c, kTotalFrames);
        }
        std::vector<double> in;
        for (size_t i : idx) in.push_back(original[i]);
        // 100 is the line length that MakeLine's default of 50 ms gives at 1000 Hz.
        const std::vector<double> ref = ReferenceEcho(c, in, 100, nullptr);
        std::vector<bool> processed(buffer.size());
        for (size_t k = 0; k < idx.size(); ++k) {
            processed[idx[k]] = true;
            ASSERT_NEAR(buffer[idx[k]], ref[k], 1e-6) << "sample " << k;
        }
        for (size_t i = 0; i < buffer.size(); ++i) {
            // Covers the odd samples of the single-channel cases and the second half of the buffer
            // in the one-stream case: they must keep their exact value.
            if (!processed[i]) { ASSERT_EQ(buffer[i], original[i]) << "untouched sample " << i; }
        }
        FreeEchoBuffers(&line, &reverb);
    }
}

TEST_F(EchoTest, SixteenBitModesMatchTheQ15Stream) {
    UseSampleBytes(2);
    std::mt19937 rng(11);
    // Loud enough that a sum of dry signal and echo can pass 32767, so the saturating paths are
    // compared too.
    std::uniform_int_distribution<int> u(-24000, 24000);
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(c.name);
        ThreadClipCounters() = {};
        MakeLine(c.mode, c.feedback, c.wet, c.dry, c.flags);
        EXPECT_EQ(line.el_BufferBytes, 200);
        std::vector<int16_t> buffer(kTotalFrames * 2);
        for (int16_t& v : buffer) v = int16_t(u(rng));
        const std::vector<int16_t> original = buffer;
        int16_t* p = buffer.data();
        for (int32_t frames : kCalls) {
            RunEcho16(&line, p, frames, c.channels, &reverb, c.oneChannel);
            p += c.oneChannel ? frames : frames * 2;
        }
        std::vector<size_t> idx;
        if (c.oneChannel) {
            for (int32_t i = 0; i < kTotalFrames; ++i) idx.push_back(size_t(i));
        } else {
            idx = StreamIndexes(c, kTotalFrames);
        }
        // The int32_t element type selects the integer branch of ReferenceEcho.
        std::vector<int32_t> in;
        for (size_t i : idx) in.push_back(original[i]);
        int32_t clips = 0;
        const std::vector<int32_t> ref = ReferenceEcho(c, in, 100, &clips);
        for (size_t k = 0; k < idx.size(); ++k) ASSERT_EQ(buffer[idx[k]], ref[k]) << "sample " << k;
        // Compares whether clipping happened, not how often. The delay modes book their clips
        // under left even for stereo buffers, hence the zero expected for right.
        EXPECT_EQ(ThreadClipCounters().left > 0, clips > 0);
        EXPECT_EQ(ThreadClipCounters().right, 0);
        FreeEchoBuffers(&line, &reverb);
    }
}

// An impulse through the five taps: after its frame the line holds it at 29, 44, 56, 72 and
// 99 % of the line ahead of the read pointer, times each tap's gain (with ping-pong the taps
// alternate between the channels); the first tap comes back when the read pointer reaches it.
TEST_F(EchoTest, FiveTapsLandAtTheirDistances) {
    struct TapCase { const char* name; uint32_t flags; };
    const TapCase cases[] = {{"Straight", 0}, {"PingPong", kEchoPingPong}};
    const int32_t D = 100;  // frames: 100 ms at 1000 Hz is a line of 200 samples
    // The steps are distances from one tap to the next, cut to whole frames. In double, 100 * 0.29
    // lies just below 29, so the first step becomes 28.
    const int32_t steps[5] = {int32_t(D * 0.29), int32_t(D * 0.15), int32_t(D * 0.12), int32_t(D * 0.16),
                              int32_t(D * 0.27)};
    const double k[5] = {0.3, -0.25, 0.16, -0.09, 0.07};
    const double m = 16384 / 32767.0;
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool pp = c.flags & kEchoPingPong;
        MakeLine(2, 16384, 32767, 0, c.flags, 100.0f);
        std::vector<float> buffer(2 * 200, 0.0f);
        buffer[0] = 1.0f;
        // One frame on its own, so that the line holds nothing but the five taps when it is
        // inspected.
        RunEchoFloat(&line, buffer.data(), 1, 2, &reverb, 0);
        std::vector<double> want(200, 0.0);
        int32_t at = pp ? 1 : 0;  // the read pointer of the impulse
        int32_t first = 0;
        for (int i = 0; i < 5; ++i) {
            // Two samples per frame, plus or minus one to change channel. The straight taps land
            // on 56, 86, 110, 142 and 196; with ping-pong they land on 58, 87, 112, 143 and 197,
            // the last step keeping its channel.
            at += 2 * steps[i] + (pp && i < 4 ? (i % 2 == 0 ? 1 : -1) : 0);
            want[size_t(at)] = 1.2 * m * k[i];
            if (i == 0) first = at;
            EXPECT_EQ(at % 2, pp && i != 0 && i != 2 ? 1 : 0) << "channel of tap " << i;
        }
        const float* taps = static_cast<const float*>(line.el_Buffer);
        // Compares the whole line, so a stray write beside the taps fails as well.
        for (int i = 0; i < 200; ++i) ASSERT_NEAR(taps[i], want[size_t(i)], 1e-7) << "line sample " << i;
        // Plays the remaining 199 frames to hear the first tap, at sample 56 straight and 57 with
        // ping-pong. Reading applies the feedback gain a second time: about 1.2 * 0.5 * 0.3 = 0.18
        // in the line becomes about 0.09 in the output.
        RunEchoFloat(&line, buffer.data() + 2, 199, 2, &reverb, 0);
        // Read at step first - 1 with ping-pong (the read pointer runs one sample ahead).
        EXPECT_NEAR(buffer[size_t(first - (pp ? 1 : 0))], m * 1.2 * m * k[0], 1e-6);
        FreeEchoBuffers(&line, &reverb);
    }
}

// ---- the reverb ----------------------------------------------------------------------------

// The sixteen lines evaluated directly, each in a buffer of its own, in double.
struct DirectReverb {
    std::vector<double> lines[16];
    size_t pos[16] = {};
    double gains[16], states[16] = {};
    double h, g, s;
    // Takes lengths and gains from a finished set-up, so build it after PrepareEchoBuffers. Each
    // length must be above 0, since Advance divides by it. The gains themselves are checked in the
    // set-up test, not here.
    explicit DirectReverb(const EchoParams& p) : h(p.ep_Damping), g(p.ep_AllPassGain), s(p.ep_CrossMix) {
        for (int i = 0; i < 16; ++i) {
            lines[i].assign(size_t(p.ep_Lengths[i]), 0.0);
            gains[i] = p.ep_Gains[i];
        }
    }
    // Returns the old cell undamped; just the feedback goes through the one-pole smoothing, and it
    // is subtracted. With damping 0.6, an impulse of 1 returns as 1 after one round and leaves
    // -0.6 times the gain in the line.
    double Comb(int i, double x) {
        double& cell = lines[i][pos[i]];
        const double v = cell;
        states[i] = h * v + (1 - h) * states[i];
        cell = x - states[i] * gains[i];
        return v;
    }
    // Reads the cell before overwriting it. With an empty cell, an input of 1 gives -1 at once and
    // stores g, about 0.707, for one line length later.
    double AllPass(int i, double sum) {
        double& cell = lines[i][pos[i]];
        const double v = cell;
        cell = (sum + v) * g;
        return v - sum;
    }
    // Called once per frame, after the lines have been read and written, because Comb and AllPass
    // both use the current position.
    void Advance() {
        for (int i = 0; i < 16; ++i) pos[i] = (pos[i] + 1) % lines[i].size();
    }
    // Two channels in place.
    void Frame(double& l, double& r, double W, double V) {
        double sl = 0, sr = 0;
        // Each side sums its own six combs and takes their mean, then passes it through its two
        // all-passes in series. The sides meet in the output mix alone: with a cross mix of 0.8,
        // left gets 0.8 of its own reverb and 0.2 of the right one.
        for (int i = 0; i < 6; ++i) sl += Comb(i, l);
        for (int i = 6; i < 12; ++i) sr += Comb(i, r);
        sl /= 6;
        sr /= 6;
        for (int i = 12; i < 14; ++i) sl = AllPass(i, sl);
        for (int i = 14; i < 16; ++i) sr = AllPass(i, sr);
        Advance();
        const double xl = l, xr = r;
        l = W * (sr * (1 - s) + s * sl) + V * xl;
        r = W * (sl * (1 - s) + s * sr) + V * xr;
    }
    // Uses the left half of the network, without the cross mix. The right lines stay silent.
    double Mono(double x, double W, double V) {
        double sl = 0;
        for (int i = 0; i < 6; ++i) sl += Comb(i, x);
        sl /= 6;
        for (int i = 12; i < 14; ++i) sl = AllPass(i, sl);
        Advance();
        return V * x + W * sl;
    }
};

TEST_F(EchoTest, ReverbMatchesTheDirectEvaluation) {
    g_Project.pi_Rate = 8000;
    struct ReverbCase { const char* name; int32_t wet, dry, channels; uint32_t flags; };
    const ReverbCase cases[] = {{"Stereo", 20000, 30000, 2, 0},
                                {"StereoLinkMix", 12000, 5, 2, kEchoLinkMix},
                                {"MonoChannel", 25000, 32767, 1, 0}};
    for (const ReverbCase& c : cases) {
        SCOPED_TRACE(c.name);
        InitEchoSettings(&line);
        InitEchoParams(&reverb);
        line.el_Mode = 4;
        line.el_Wet = c.wet;
        line.el_Dry = c.dry;
        line.el_Flags = c.flags;
        // Set between InitEchoParams and the preparation, since the comb gains are derived from
        // the reverb time when the network is built.
        reverb.ep_ReverbTime = 800.0f;
        reverb.ep_Damping = 0.6f;
        PrepareEchoBuffers(&line, &reverb, 0.3f, 0);
        ASSERT_NE(reverb.ep_Buffer, nullptr);
        DirectReverb direct(reverb);
        const double W = c.wet / 32767.0;
        const double V = (c.flags & kEchoLinkMix) ? 1 - W : c.dry / 32767.0;

        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        const int32_t frames = 1200;  // past every line's length, so the feedback is heard
        std::vector<float> buffer(frames * 2);
        for (float& v : buffer) v = u(rng);
        // Starts as a copy of the whole input. In the single-channel case the odd samples stay as
        // copied, so the final comparison also shows that the routine left them alone.
        std::vector<double> ref(buffer.begin(), buffer.end());
        for (int32_t f = 0; f < frames; ++f) {
            if (c.channels == 2) direct.Frame(ref[2 * f], ref[2 * f + 1], W, V);
            else ref[2 * f] = direct.Mono(ref[2 * f], W, V);
        }
        // Blocks of 100 frames carry positions and filter states across twelve calls. The block
        // size has to divide the frame count, or the last call would run past the buffer.
        for (int32_t done = 0, n = 100; done < frames; done += n)
            RunEchoFloat(&line, buffer.data() + 2 * done, n, c.channels, &reverb, 0);
        for (size_t i = 0; i < buffer.size(); ++i) ASSERT_NEAR(buffer[i], ref[i], 2e-6) << "sample " << i;
        FreeEchoBuffers(&line, &reverb);
    }
}

TEST_F(EchoTest, SixteenBitReverbSaturatesAndCountsTheRightChannelRight) {
    g_Project.pi_Rate = 8000;
    UseSampleBytes(2);
    MakeLine(4, 9830, 32767, 32767, 0);
    DirectReverb direct(reverb);
    const int32_t frames = 900;
    std::vector<int16_t> buffer(frames * 2);
    for (int32_t f = 0; f < frames; ++f) {
        buffer[2 * f] = int16_t(f % 7 == 0 ? 12000 : -3000);
        // The right input is kept near full scale so that adding the reverb at full wet and dry
        // pushes it over the limit.
        buffer[2 * f + 1] = int16_t(f % 5 == 0 ? 32000 : 20000);
    }
    std::vector<double> ref(buffer.begin(), buffer.end());
    int32_t rightClips = 0;
    for (int32_t f = 0; f < frames; ++f) {
        direct.Frame(ref[2 * f], ref[2 * f + 1], 1.0, 1.0);
        if (ref[2 * f + 1] > 32767 || ref[2 * f + 1] < -32768) ++rightClips;
        // The network keeps the unsaturated values; only the output is limited.
    }
    RunEcho16(&line, buffer.data(), frames, 2, &reverb, 0);
    for (size_t i = 0; i < buffer.size(); ++i) {
        // The expected conversion limits first and then cuts towards zero. A tolerance of one step
        // absorbs the difference between the routine's arithmetic and double.
        const double want = std::trunc(std::clamp(ref[i], -32768.0, 32767.0));
        ASSERT_NEAR(buffer[i], want, 1.0) << "sample " << i;
    }
    // Without a single clip the counter check below would prove nothing. That check allows a
    // difference of 2, as samples right at the limit may fall on either side.
    ASSERT_GT(rightClips, 0);
    EXPECT_NEAR(ThreadClipCounters().right, rightClips, 2);
}

TEST_F(EchoTest, ReverbLeavesUnheardBuffersAndClearsDecayedNetworks) {
    MakeLine(4, 9830, 0, 32767, 0);
    // Wet 0 and full dry: nothing runs, not even the positions move.
    std::vector<float> buffer(400, 0.25f);
    const std::vector<float> original = buffer;
    RunEchoFloat(&line, buffer.data(), 200, 2, &reverb, 0);
    EXPECT_EQ(buffer, original);
    EXPECT_EQ(reverb.ep_Positions[0], 0);

    // A network below the silence threshold is cleared before the buffer runs.
    for (int32_t i = 0; i < reverb.ep_TotalLength; ++i) reverb.ep_Buffer[i] = 1e-9f;
    // The comb filter states must be tiny as well as the buffer, since both belong to the
    // network's stored energy.
    for (float& s : reverb.ep_CombStates) s = 1e-9f;
    line.el_Wet = 16000;
    std::vector<float> silence(400, 0.0f);
    RunEchoFloat(&line, silence.data(), 200, 2, &reverb, 0);
    // Exact zero is the point: a network that ran on with its 1e-9 residue would leave tiny
    // non-zero samples.
    for (float v : silence) ASSERT_EQ(v, 0.0f);
    for (int32_t i = 0; i < reverb.ep_TotalLength; ++i) ASSERT_EQ(reverb.ep_Buffer[i], 0.0f) << i;
}

// ---- the audio thread ----------------------------------------------------------------------

TEST_F(EchoTest, BuffersAllocateNothing) {
    std::vector<float> f(2048, 0.1f);
    std::vector<int16_t> s(2048, 1000);
    for (int mode = 0; mode <= 4; ++mode) {
        MakeLine(mode, 20000, 16000, 30000, kEchoPingPong);
        // Counting is switched on after MakeLine and off before the release, so the set-up's own
        // allocations do not count. The total runs on over the five modes and is checked once at
        // the end.
        t_Counted = true;
        g_Counting = true;
        for (int i = 0; i < 300; ++i) {
            RunEchoFloat(&line, f.data(), 1024, 2, &reverb, 0);
            RunEcho16(&line, s.data(), 512, 1, &reverb, 0);
        }
        g_Counting = false;
        t_Counted = false;
        FreeEchoBuffers(&line, &reverb);
    }
    EXPECT_EQ(g_Allocations.load(), 0);
}

// Set-ups and releases beside a running echo: the routine never sees a freed or half-made
// line (AddressSanitizer would report the first).
TEST_F(EchoTest, SetupsAndReleasesBesideTheAudioThread) {
    for (int mode : {1, 4}) {
        SCOPED_TRACE(mode);
        MakeLine(mode, 20000, 16000, 30000, 0);
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            std::vector<float> block(512, 0.1f);
            while (!stop.load()) RunEchoFloat(&line, block.data(), 256, 2, &reverb, 0);
        });
        for (int i = 0; i < 200; ++i) {
            // Delays run from 20 to 319 ms and change on each pass, so the line's size keeps
            // changing under the running echo: pass 0 asks for 20 ms, pass 1 for 57 ms.
            line.el_DelayMs = float(20 + (i * 37) % 300);
            // Every fifth pass sets feedback 0, which takes the delay line away through the
            // set-up; every seventh takes both buffers away by a release. The next set-up has to
            // bring them back while the other thread keeps processing.
            PrepareEchoBuffers(&line, &reverb, (i % 5 == 4) ? 0.0f : 0.4f, 0);
            if (i % 7 == 0) FreeEchoBuffers(&line, &reverb);
        }
        stop = true;
        // The thread is joined before the last release, so no buffer is in use by then and the
        // reclaim is expected to succeed.
        audio.join();
        FreeEchoBuffers(&line, &reverb);
        EXPECT_TRUE(ReclaimEchoBuffers());
    }
}

}  // namespace
