// The valve amplifier: its amplifier stage against an independent double-precision computation
// (tests/dsp/valve_amp_reference.py), the filter designs at the values the models name, the
// effect's parameters, presets and latency, and 1000 blocks through the effect allocating nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "DSP/EffectAdapters.h"
#include "DSP/FftBlocks.h"
#include "DSP/room/AmpStage.h"
#include "DSP/room/ValveAmplifier.h"
#include "core/services/DspHostService.h"
#include "dsp/DirectDsp.h"
#include "dsp/DynamicsRig.h"
#include "dsp/RoomRig.h"
#include "platform/base/File.h"
#include "support/AllocationCount.h"
#include "support/Services.h"
#include "support/TestPaths.h"

namespace valveamptest {

// |H| of a biquad at f Hz of 44100.
double Response(const Biquad& q, double f) {
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / 44100.0);
    const double b0 = q.b0, b1 = q.b1, b2 = q.b2, a1 = q.a1, a2 = q.a2;
    return std::abs((b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1));
}
double Db(double g) { return 20 * std::log10(g); }

// The models' own frequencies: the low peak at its centre, the high shelf far below and above
// its corner (a cut keeps the lows at unity).
TEST(ValveAmpStage, ToneStackGainsAtTheModelsFrequencies) {
    struct Case {
        float lowPct, highPct;
        double lowDb, highNyquistDb;
    } cases[] = {{50, 50, 0, 0}, {0, 0, -6, -20}, {100, 100, 6, 20}};
    for (const Case& c : cases) {
        float low, mid, high;
        AmpToneGains(0, c.lowPct, 50, c.highPct, &low, &mid, &high);
        Biquad t[3];
        ASSERT_EQ(DesignAmpToneStack(t, low, mid, high, 0), 1);
        EXPECT_NEAR(Db(Response(t[0], 100)), c.lowDb, 0.01) << c.lowPct;
        EXPECT_NEAR(Db(Response(t[2], 10)), 0, 0.01) << "below the corner, high " << c.highPct;
        EXPECT_NEAR(Db(Response(t[2], 22049)), c.highNyquistDb, 0.05) << "high " << c.highPct;
        EXPECT_NEAR(Db(Response(t[1], 550)), -8, 0.01) << "mid 50 % of -16..0";
    }
    Biquad unchanged{2, 3, 4, 1, 5, 6};
    EXPECT_EQ(DesignBiquad(&unchanged, 3, 0.1f, 1, 4), 0);
    EXPECT_EQ(unchanged.b0, 2);
    EXPECT_EQ(AmpModelIndex(-1), 0);
    EXPECT_EQ(AmpModelIndex(3.95f), 4);
    EXPECT_EQ(AmpModelIndex(10), 4);
}

// A tone with a click, in uneven blocks, against the reference: within 0.1 % of the loudest
// value (single-precision stages against double precision through the eighth-order low-pass).
TEST(ValveAmpStage, BlockLawMatchesTheDirectComputation) {
    struct Case {
        int32_t model;
        float low, mid, high, distortion, volume;
        bool bright, speakerOff;
        float inDb, outDb;
        double amplitude;
    } cases[] = {
        {0, 50, 50, 50, 50, 90, false, true, 0, 0, 32767},   // British Stack: drive -42 dB, clipped
        {0, 0, 100, 0, 50, 90, true, false, 0, 0, 32767},    // with bright: -30 dB
        {4, 20, 80, 60, 30, 50, false, true, -6, 3, 8000},   // Solid State Jazz: identity shaper
        {2, 80, 40, 90, 80, 90, true, true, 0, -10, 2000},   // American Lead: the shaper's offset
        {3, 80, 50, 85, 80, 70, true, false, 12, 0, 300},
    };
    const std::string dir = std::string(kortest::ArtifactsDir()) + "/valveamp/";
    plat::CreateFolders(dir.c_str());
    constexpr int32_t frames = 3000;
    std::vector<float> input(2 * frames);
    for (int32_t i = 0; i < frames; ++i) {
        input[2 * size_t(i)] = float(std::sin(2 * M_PI * 1000 * i / 44100.0) + (i == 700 ? 0.5 : 0));
        input[2 * size_t(i) + 1] = float(0.7 * std::sin(2 * M_PI * 220 * i / 44100.0 + 1));
    }
    int index = 0;
    for (const Case& c : cases) {
        std::vector<float> x(input.size());
        for (size_t i = 0; i < x.size(); ++i) x[i] = float(input[i] * c.amplitude);
        const std::string in = dir + "in" + std::to_string(index) + ".f32", out = dir + "out" + std::to_string(index) + ".f32";
        ++index;
        FILE* f = std::fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(x.data(), sizeof(float), x.size(), f);
        std::fclose(f);
        char args[256];
        std::snprintf(args, sizeof args, " %d %g %g %g %g %g %d %d %g %g", c.model, c.low, c.mid, c.high, c.distortion,
                      c.volume, c.bright, c.speakerOff, c.inDb, c.outDb);
        const std::string cmd = std::string("python3 ") + kortest::SourceDir() + "/tests/dsp/valve_amp_reference.py '" +
                                in + "' '" + out + "'" + args;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::vector<float> want(x.size());
        f = std::fopen(out.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fread(want.data(), sizeof(float), want.size(), f), want.size());
        std::fclose(f);

        AmpStages s;
        float low, mid, high;
        AmpToneGains(c.model, c.low, c.mid, c.high, &low, &mid, &high);
        ASSERT_TRUE(UpdateAmpStages(s, c.model, low, mid, high, true));
        AmpSettings a;
        a.inputDb = c.inDb, a.outputDb = c.outDb, a.distortion = c.distortion, a.volume = c.volume;
        a.model = c.model, a.bright = c.bright, a.speakerOff = c.speakerOff;
        std::vector<float> wl(frames), wr(frames);
        for (int32_t at = 0, n = 1; at < frames; at += n, n = std::min(2 * n + 317, frames - at))
            ProcessAmpBlock(s, a, x.data() + 2 * size_t(at), std::min(n, frames - at), wl.data(), wr.data());
        double loudest = 0;
        for (float v : want) loudest = std::max(loudest, double(std::fabs(v)));
        ASSERT_GT(loudest, 100) << "case " << index - 1;
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(x[i], want[i], 1e-3 * loudest) << "case " << index - 1 << " value " << i;
    }
}

// A block below 2^-31 becomes zeros and leaves the filter states where they were; a bypassed
// stage leaves the block alone.
TEST(ValveAmpStage, SilentAndBypassedBlocks) {
    AmpStages s;
    ASSERT_TRUE(UpdateAmpStages(s, 0, 0, -8, 0, true));
    AmpSettings a;
    std::vector<float> tone(2 * 256), wl(256), wr(256);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(1000 * std::sin(0.05 * double(i)));
    ProcessAmpBlock(s, a, tone.data(), 256, wl.data(), wr.data());
    const AmpChannelState before = s.channel[0];
    std::vector<float> quiet(2 * 64, 1e-10f);
    ProcessAmpBlock(s, a, quiet.data(), 64, wl.data(), wr.data());
    for (float v : quiet) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(std::memcmp(&before, &s.channel[0], sizeof before), 0) << "states stood still";
    a.bypass = true;
    std::vector<float> kept(2 * 64, 123.0f);
    ProcessAmpBlock(s, a, kept.data(), 64, wl.data(), wr.data());
    for (float v : kept) ASSERT_EQ(v, 123.0f);
}

class ValveAmp : public ::testing::Test {
protected:
    void SetUp() override { kortest::ResetServices(); }
    void TearDown() override { kortest::ResetServices(); }
};

// A new one: the speaker off, model 0, the declared defaults; preset 1 switches the speaker
// on, preset 0 off again with the impedance switch kept on.
TEST_F(ValveAmp, DefaultsPresetsAndLatency) {
    CValveAmplifier fx;
    EXPECT_STREQ(fx.GetName(), "Valve Amplifier");
    EXPECT_EQ(fx.GetTypeId(), 241);
    EXPECT_EQ(fx.GetParameterValue(1000), 1.0f);
    EXPECT_EQ(fx.GetParameterValue(1106), 0.0f);
    EXPECT_EQ(fx.GetParameterValue(1105), 90.0f);
    EXPECT_EQ(fx.GetParameterValue(1111), 100.0f);
    EXPECT_STREQ(static_cast<const char*>(fx.GetParameterBufferData(17, 1)), "va_Closed 1x12.wav");
    ASSERT_EQ(fx.GetPresetCount(), 6);
    EXPECT_STREQ(fx.GetPresetName(1), "British Stack");
    EXPECT_STREQ(fx.GetPresetName(5), "Solid State Jazz");
    fx.ApplyPreset(1);
    EXPECT_EQ(fx.GetParameterValue(1000), 0.0f);
    EXPECT_EQ(fx.GetParameterValue(1104), 82.0f);
    fx.ApplyPreset(0);
    EXPECT_EQ(fx.GetParameterValue(1000), 1.0f);
    EXPECT_EQ(fx.GetParameterValue(1108), 1.0f);
    fx.ApplyPreset(4);
    EXPECT_EQ(fx.GetParameterValue(1106), 3.0f);
    // The room simulation's rule over the defaults: half rate (16 taps) over 8 values: 2 x (4 + 8).
    EXPECT_EQ(fx.ConvolutionRuleLatency(), 2 * ConvolutionLatency(0, 2, 1, 0, 64, 32768, 8));
    EXPECT_EQ(fx.ConvolutionRuleLatency(), 24);
    // Without a speaker impulse nothing delays the output.
    EXPECT_EQ(fx.GetLatency(), 0);
}

// The effect pulled in float blocks gives the stage run directly on the same input (16-bit
// scale), from cleared states; 1000 more blocks allocate nothing.
TEST_F(ValveAmp, EffectBlocksAreTheStageAndAllocateNothing) {
    constexpr int32_t frames = 6000, block = 512;
    std::vector<float> signal(2 * frames);
    for (int32_t i = 0; i < frames; ++i)
        signal[2 * size_t(i)] = signal[2 * size_t(i) + 1] = float(0.8 * std::sin(2 * M_PI * 440 * i / 44100.0));
    CValveAmplifier fx;
    fx.ApplyPreset(3);  // American Lead
    fx.SetEnabled(true, false, false);
    dsptest::DynamicsInput input;
    input.data = signal.data();
    input.count = signal.size();
    input.cycle = true;
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    AudioEffectPlaySettings ps{kPlayPull, -1, -1, 0};
    fx.GlobalPlayStart(&ps);
    fx.SetSource(&record, 0, dsptest::FillDynamicsInput);
    fx.SetFormat(4, 7);
    fx.SetFormat(5, 7);
    fx.LocalPlayStart();
    std::vector<float> got, out(2 * block);
    for (int32_t at = 0; at < frames; at += block) {
        ASSERT_EQ(fx.RenderBlock(out.data(), 8 * block, nullptr), 0);
        got.insert(got.end(), out.begin(), out.end());
    }
    AmpStages s;
    float low, mid, high;
    AmpToneGains(2, 80, 40, 90, &low, &mid, &high);
    UpdateAmpStages(s, 2, low, mid, high, true);
    AmpSettings a;
    a.model = 2, a.distortion = 80, a.volume = 90, a.speakerOff = true;
    std::vector<float> want(signal.begin(), signal.end()), wl(block), wr(block);
    for (float& v : want) v *= 32768.0f;
    for (int32_t at = 0; at < frames; at += block)
        ProcessAmpBlock(s, a, want.data() + 2 * size_t(at), std::min(block, frames - at), wl.data(), wr.data());
    double loudest = 0;
    for (int32_t i = 0; i < 2 * frames; ++i) {
        ASSERT_EQ(got[size_t(i)], want[size_t(i)] / 32768.0f) << i;
        loudest = std::max(loudest, double(std::fabs(got[size_t(i)])));
    }
    EXPECT_GT(loudest, 0.05);
    kortest::MarkRenderThread(true);
    kortest::CountRenderAllocations(true);
    for (int i = 0; i < 1000; ++i) fx.RenderBlock(out.data(), 8 * block, nullptr);
    kortest::CountRenderAllocations(false);
    kortest::MarkRenderThread(false);
    EXPECT_EQ(kortest::RenderAllocations(), 0);
    fx.LocalPlayStop();
    fx.GlobalPlayStop();
}

// The speaker on: the response the loader reads for the stored file is convolved (at half the
// rate) with the stage at the speaker's level (6 dB above the speaker-off stage), the dry path at -40 dB, as
// late as the effect reports; a missing file leaves the speaker off and undelayed. With the
// speaker running no block allocates.
TEST_F(ValveAmp, SpeakerConvolvesTheStageWithItsResponse) {
    static const float kResponse[3] = {0.5f, 0.0f, -0.25f};
    svc::dsphost::Patch().ReadImpulseFile = [](const char*, int32_t, float* l, float* r, int32_t max) -> int32_t {
        if (l && r)
            for (int32_t i = 0; i < std::min(max, 3); ++i) l[i] = r[i] = kResponse[i];
        return 3;
    };
    const std::string file =
        (std::filesystem::temp_directory_path() / ("kor_speaker_" + std::to_string(::getpid()) + ".wav")).string();
    if (FILE* f = std::fopen(file.c_str(), "wb")) std::fclose(f);
    constexpr int32_t frames = 8192, block = 512;
    std::vector<float> signal(2 * frames);
    for (int32_t i = 0; i < frames; ++i)
        signal[2 * size_t(i)] = signal[2 * size_t(i) + 1] = float(0.5 * std::sin(2 * M_PI * 330 * i / 44100.0));
    auto run = [&](const char* path, bool speaker, std::vector<float>* got) {
        CValveAmplifier fx;
        std::memset(fx.GetParameterBufferData(17, 260), 0, 260);
        std::strcpy(static_cast<char*>(fx.GetParameterBufferData(17, 260)), path);
        fx.SetParameterValue(1000, speaker ? 0.0f : 1.0f, false, false);
        fx.SetEnabled(true, false, false);
        dsptest::DynamicsInput input;
        input.data = signal.data();
        input.count = signal.size();
        input.cycle = true;
        EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
        AudioEffectPlaySettings ps{kPlayPull, -1, -1, 0};
        fx.GlobalPlayStart(&ps);
        fx.SetSource(&record, 0, dsptest::FillDynamicsInput);
        fx.SetFormat(4, 7);
        fx.SetFormat(5, 7);
        fx.LocalPlayStart();
        std::vector<float> out(2 * block);
        for (int32_t at = 0; at < frames; at += block) {
            EXPECT_EQ(fx.RenderBlock(out.data(), 8 * block, nullptr), 0);
            got->insert(got->end(), out.begin(), out.end());
        }
        const int32_t latency = fx.GetLatency();
        if (speaker && fx.HasSpeaker()) {
            kortest::MarkRenderThread(true);
            kortest::CountRenderAllocations(true);
            for (int i = 0; i < 1000; ++i) fx.RenderBlock(out.data(), 8 * block, nullptr);
            kortest::CountRenderAllocations(false);
            kortest::MarkRenderThread(false);
            EXPECT_EQ(kortest::RenderAllocations(), 0);
        }
        const bool has = fx.HasSpeaker();
        fx.LocalPlayStop();
        fx.GlobalPlayStop();
        return has ? latency : -1;
    };
    struct Gone {
        std::string path;
        ~Gone() { std::remove(path.c_str()); }
    } gone{file};
    std::vector<float> off, on, missing;
    EXPECT_EQ(run(file.c_str(), false, &off), -1);
    EXPECT_EQ(run((file + ".gone").c_str(), true, &missing), -1) << "no file, no speaker";
    EXPECT_EQ(missing, off);
    const int32_t latency = run(file.c_str(), true, &on);
    ASSERT_GE(latency, 0);
    // At half the rate (the default): the stage through the half-band chain with 16 taps, 17
    // frames late (the 32-frame step divides the play block).
    EXPECT_EQ(latency, 17);
    const double level = std::pow(10.0, 0.3);
    const std::vector<float> h = {kResponse[0], kResponse[0], kResponse[1], kResponse[1], kResponse[2], kResponse[2]};
    const std::vector<double> want = dsptest::HalfRateRoom(off, h, 16, 32, latency, 0, level, 0.01 * level);
    EXPECT_LE(dsptest::RelativeRms(on, want, on.size()), 1e-4);
}

}  // namespace valveamptest
