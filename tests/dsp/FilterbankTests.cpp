// The spectral filterbank: its gain rules on single bins, the bank against the plain delay it
// must be with no rule (every window mode, noise), a tone's bin through the vocoder, and the
// vocoder effect's impulse delay equal to its reported latency, without allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <initializer_list>
#include <thread>
#include <random>
#include <utility>
#include <vector>

#include "support/AllocationCount.h"
#include "AudioEffects/EffectFactory.h"
#include "DSP/DspEngine.h"
#include "DSP/compound/CompoundDenoisDehiss.h"
#include "DSP/EngineBuffers.h"
#include "DSP/filterbank/Filterbank.h"
#include "DSP/filterbank/SpectralRules.h"
#include "DSP/filterbank/Vocoder.h"
#include "DSP/filterbank/VocoderStage.h"
#include "dsp/DynamicsRig.h"
#include "core/Locks.h"
#include "core/services/DspHostService.h"
#include "platform/dsp/Fft.h"
#include "support/Services.h"

namespace fbanktest {

// A spectrum of n points with every bin (re, im) = (v, 0.5 v) and bin k of magnitude mag.
std::vector<float> Spectrum(int32_t n, float v) {
    std::vector<float> s(size_t(n) + 2);
    for (int32_t k = 0; k <= n / 2; ++k) s[2 * size_t(k)] = v, s[2 * size_t(k) + 1] = 0.5f * v;
    return s;
}
float Mag(const std::vector<float>& s, int32_t k) { return std::hypot(s[2 * size_t(k)], s[2 * size_t(k) + 1]); }

TEST(SpectralRules, DehisserLawAndItsTwoForms) {
    const DehissLaw l = DehissLawOf(35, 6);
    EXPECT_NEAR(l.c, 2.81, 0.01);
    EXPECT_NEAR(l.d, 0.501, 0.001);
    std::vector<float> work(66);
    DehissSettings s{35, 6, 0, 1, 0};
    struct Case {
        float magnitude;
        int32_t removed;
        float kept;
    } cases[] = {{2, 0, 0.501f}, {281, 0, 0.501f + 0.499f * (1 - 2.81f / 281)}, {2, 1, 1.0f},
                 {281, 1, 2.81f / 281}, {281, 2, 1.0f}};
    for (const Case& c : cases) {
        s.removed = c.removed;
        std::vector<float> f = Spectrum(64, c.magnitude / std::hypot(1.0f, 0.5f));
        DehissBins(f.data(), 64, s, nullptr, 0, work.data());
        EXPECT_NEAR(Mag(f, 5), c.kept * c.magnitude, 0.002 * c.magnitude) << c.magnitude << " " << c.removed;
        EXPECT_NEAR(Mag(f, 32), c.magnitude, 1e-3) << "the top bin stays";
    }
    // With reduction 0 dB the removed form is what a normal rule with floor 0 takes away.
    s = DehissSettings{35, 0, 0, 1, 1};
    std::vector<float> f = Spectrum(64, 4.0f);
    DehissBins(f.data(), 64, s, nullptr, 0, work.data());
    const float m = 4.0f * std::hypot(1.0f, 0.5f), c = DehissLawOf(35, 0).c;
    EXPECT_NEAR(Mag(f, 3), m * (1 - (1 - c / m)), 1e-4);
    // An exact zero becomes 0.0001 before the gain.
    f = Spectrum(64, 0.0f);
    s = DehissSettings{35, 6, 0, 1, 0};
    DehissBins(f.data(), 64, s, nullptr, 0, work.data());
    EXPECT_NEAR(f[6], 0.0001f * l.d, 1e-9);
}

TEST(SpectralRules, CompoundAndEditorSwitchTable) {
    std::vector<float> curve(32, 0.5f), work(34);
    const float m0 = 2.0f, m = m0 * std::hypot(1.0f, 0.5f);
    const DehissLaw l = DehissLawOf(35, 6);
    const float normal = l.d + l.e * std::max(0.0f, 1 - l.c / m), removed = 1 - std::max(0.0f, 1 - l.c / m);
    struct Case {
        int32_t b, f, r;
        float compound, editor;
    } cases[] = {
        {1, 1, 0, 1, 1},           {1, 1, 1, 1, 1},
        {0, 1, 0, normal, normal}, {0, 1, 1, removed, removed},
        {1, 0, 0, 0.5f, 0.5f},     {1, 0, 1, 1, 0.5f},
        {0, 0, 0, 0.5f * normal, 0.5f * normal}, {0, 0, 1, 0.5f * removed, 0.5f * removed},
    };
    for (const Case& c : cases) {
        const DehissSettings s{35, 6, c.b, c.f, c.r};
        std::vector<float> f = Spectrum(64, m0);
        CompoundBins(f.data(), 64, s, curve.data(), work.data());
        EXPECT_NEAR(Mag(f, 7), c.compound * m, 1e-4) << "compound " << c.b << c.f << c.r;
        f = Spectrum(64, m0);
        DehissBins(f.data(), 64, s, curve.data(), 1, work.data());
        EXPECT_NEAR(Mag(f, 7), c.editor * m, 1e-4) << "editor " << c.b << c.f << c.r;
    }
}

TEST(SpectralRules, MorphsBetweenStartAndEnd) {
    constexpr int32_t n = 512, half = n / 2;
    std::vector<float> start(half, 0.2f), end(half, 1.0f), one(half, 1.0f), work(half + 2), work2(half + 2);
    start[100] = 3.0f, end[200] = 5.0f;
    FilterCurves c;
    c.startCurve = start.data(), c.endCurve = end.data();
    const Morph m{10, 5};
    EXPECT_EQ(MorphShift(100, 200, m), -50);
    // Mode 1 halfway; mode 4 (polar) the same gains; mode 3 the start read 50 bins lower.
    for (int32_t mode : {1, 4}) {
        std::vector<float> f = Spectrum(n, 1.0f);
        FilterBinsDynamic(f.data(), n, mode, c, m, work.data(), work2.data());
        EXPECT_NEAR(Mag(f, 40) / Mag(Spectrum(n, 1.0f), 40), 0.6, 1e-5) << mode;
    }
    std::vector<float> f = Spectrum(n, 1.0f);
    FilterBinsDynamic(f.data(), n, 3, c, m, work.data(), work2.data());
    const float unit = std::hypot(1.0f, 0.5f);
    EXPECT_NEAR(Mag(f, 150), 3.0f * unit, 1e-5) << "the start peak now at bin 150";
    EXPECT_NEAR(Mag(f, 100), 0.2f * unit, 1e-5);
    // Match mode: target over analysis, the analyses left as they were; T 0 holds the start.
    std::vector<float> target(half, 4.0f), analysis(half, 2.0f);
    FilterCurves mc;
    mc.editMode = 3;
    mc.startTarget = target.data(), mc.startAnalysis = analysis.data();
    mc.endTarget = one.data(), mc.endAnalysis = one.data();
    for (int32_t mode : {1, 2, 3, 4}) {
        f = Spectrum(n, 1.0f);
        FilterBinsDynamic(f.data(), n, mode, mc, Morph{0, 5}, work.data(), work2.data());
        EXPECT_NEAR(Mag(f, 30), 2.0f * unit, 1e-5) << mode;
    }
    EXPECT_EQ(analysis, std::vector<float>(half, 2.0f));
}

// An engine of the vocoder kind whose bank runs no rule (no vocoder bound).
struct Bank {
    CDSPAEngine e{kDspKindVocoder};
    Bank(int32_t n, int32_t mode) {
        e.fftSetup->fftLength = n;
        e.fftSetup->windowMode = mode;
        EXPECT_EQ(RebuildFilterbank(e), 1);
    }
};

// The bank with no rule, computed directly in double precision from its definition: sinc-shaped
// Hamming windows (pi written 3.14159), every frame centred on a multiple of the hop folded onto
// N points and unfolded again, each output divided by what a constant gets at its place.
std::vector<double> DirectBank(const std::vector<float>& in, int32_t channel, int32_t n, int32_t length, int32_t hop,
                               int32_t outputs) {
    const int32_t w = (length - 1) / 2;
    const double pi = 3.14159;
    std::vector<double> a(2 * size_t(w) + 1), s(a.size());
    double sum = 0;
    for (int32_t i = -w; i <= w; ++i) {
        const double h = 0.54 + 0.46 * std::cos(M_PI * i / w);
        a[size_t(i + w)] = i ? h * n * std::sin(i * pi / n) / (i * pi) : h;
        s[size_t(i + w)] = i ? h * hop * std::sin(i * pi / hop) / (i * pi) : h;
        sum += a[size_t(i + w)];
    }
    for (size_t i = 0; i < a.size(); ++i) a[i] *= 2 / sum, s[i] *= sum / 2;
    const int32_t frames = int32_t(in.size() / 2);
    std::vector<double> y(static_cast<size_t>(outputs), 0.0);
    for (int32_t t = 0; t < outputs; ++t) {
        double num = 0, gain = 0;
        const int32_t first = int32_t(std::ceil(double(t - w) / hop)) * hop;
        for (int32_t c = first; c <= t + w; c += hop)
            for (int32_t x = t - ((t - (c - w)) / n) * n; x <= c + w; x += n) {
                const double k = s[size_t(t - c + w)] * a[size_t(x - c + w)];
                gain += k;
                if (x >= 0 && x < frames) num += k * in[2 * size_t(x) + size_t(channel)];
            }
        y[size_t(t)] = num / gain;
    }
    return y;
}

TEST(Filterbank, NoiseThroughEveryModeAsComputedDirectly) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-20000.0f, 20000.0f);
    for (int32_t mode : {2, 3, 4, 5, 6, 7, 8, 9, 10}) {
        constexpr int32_t n = 512;
        Bank b(n, mode);
        ASSERT_EQ(FilterbankMode(b.e), mode);
        FilterbankShape shape;
        ASSERT_TRUE(FilterbankShapeFor(n, mode, &shape));
        const int32_t latency = FilterbankLatency(n, mode);
        const int32_t frames = latency + 6000;
        std::vector<float> in(2 * size_t(frames)), out(in.size());
        for (float& v : in) v = u(rng);
        // Blocks of uneven length: the stream does not depend on them.
        for (int32_t at = 0, step = 333; at < frames; at += step, step = step == 333 ? 1024 : 333) {
            const int32_t m = std::min(step, frames - at);
            FilterbankFrames(b.e, 4, in.data() + 2 * at, out.data() + 2 * at, m);
        }
        for (int32_t i = 0; i < latency; ++i) ASSERT_EQ(out[2 * size_t(i)], 0.0f) << "mode " << mode;
        for (int c = 0; c < 2; ++c) {
            const std::vector<double> want = DirectBank(in, c, n, shape.length, shape.hop, frames - latency);
            double err = 0;
            for (int32_t t = 0; t < frames - latency; ++t)
                err = std::max(err, std::abs(out[2 * size_t(t + latency) + size_t(c)] - want[size_t(t)]));
            EXPECT_LT(err, 0.05) << "mode " << mode << " channel " << c;
        }
        if (shape.length <= n) {
            double err = 0;
            for (int32_t t = 0; t < frames - latency; ++t) err = std::max<double>(err, std::abs(out[2 * size_t(t + latency)] - in[2 * size_t(t)]));
            EXPECT_LT(err, 0.05) << "a window within the frame reconstructs the input, mode " << mode;
        }
    }
}

// The dehisser rule in the bank: alone it is the compound's rule with a flat filter curve; in
// its curve-editor form it applies the curve too, as the compound does; and it acts.
TEST(Filterbank, DehisserRuleAsTheCompoundRunsIt) {
    RegisterCompoundEffectType();
    CAudioEffect* fx = CreateAudioEffect(kEffectTypeCompound, nullptr);
    ASSERT_NE(fx, nullptr);
    auto* compound = static_cast<CCompoundDenoisDehiss*>(fx);
    compound->Part(kEffectTypeDehisser)->SetEnabled(true, false, false);
    auto* curve = static_cast<float*>(compound->Part(kEffectTypeFftFilter)->GetParameterBufferData(10, 4));
    ASSERT_NE(curve, nullptr);
    std::mt19937 rng(11);
    // Quiet enough that most bins lie below the dehisser's threshold.
    std::uniform_real_distribution<float> u(-0.2f, 0.2f);
    constexpr int32_t n = 512, frames = 12000;
    std::vector<float> in(2 * size_t(frames));
    for (float& v : in) v = u(rng);
    auto run = [&](int32_t kind, int32_t editor) {
        CDSPAEngine e{kDspKindCompound};
        e.fftSetup->fftLength = n;
        e.fftSetup->windowMode = 3;
        e.stream->curveEditorMode = editor;
        e.dehisserEffect = compound->Part(kEffectTypeDehisser);
        e.fftFilterEffect = compound->Part(kEffectTypeFftFilter);
        EXPECT_EQ(RebuildFilterbank(e), 1);
        std::vector<float> out(in.size());
        FilterbankFrames(e, kind, in.data(), out.data(), frames);
        return out;
    };
    const std::vector<float> dry = run(4, 0);
    EXPECT_EQ(run(2, 0), run(3, 0)) << "flat curve";
    for (int32_t i = 0; i < n / 2; ++i) curve[i] = 0.5f;
    const std::vector<float> editor = run(2, 1);
    EXPECT_EQ(editor, run(3, 0)) << "the curve applied with the dehisser";
    double moved = 0;
    for (size_t i = 0; i < dry.size(); ++i) moved = std::max(moved, double(std::fabs(editor[i] - dry[i])));
    EXPECT_GT(moved, 0.05);
    fx->Release();
    RegisterAudioEffectType(kEffectTypeCompound, nullptr);
}

// The compound's FFT filter curve holds the gains of the 1024 bins of 2048: a bank of another
// size reads each of its bins from the bin of 2048 its frequency falls in. A curve that passes
// below 5512 Hz and stops above keeps a 4 kHz tone and takes a 10 kHz one away at 4096 and
// 8192 alike (read per bin of those sizes, 4096 would stop the 4 kHz tone, 8192 pass both).
TEST(Filterbank, CompoundCurveMapsOntoTheBinsOfAnotherSize) {
    RegisterCompoundEffectType();
    CAudioEffect* fx = CreateAudioEffect(kEffectTypeCompound, nullptr);
    ASSERT_NE(fx, nullptr);
    auto* compound = static_cast<CCompoundDenoisDehiss*>(fx);
    CAudioEffect* filter = compound->Part(kEffectTypeFftFilter);
    ASSERT_TRUE(filter->SetEnabled(true, false, false));
    auto* curve = static_cast<float*>(filter->GetParameterBufferData(10, 2048 * 4));
    ASSERT_NE(curve, nullptr);
    for (int32_t k = 0; k < 2048; ++k) curve[k] = k < 256 ? 1.0f : 0.0f;
    auto tone = [](double hz, int32_t i) { return 8000.0 * std::sin(2 * M_PI * hz * i / 44100.0); };
    for (int32_t n : {4096, 8192}) {
        CDSPAEngine e{kDspKindCompound};
        e.fftSetup->fftLength = n;
        e.fftSetup->windowMode = 3;
        e.fftFilterEffect = filter;
        ASSERT_EQ(RebuildFilterbank(e), 1);
        const int32_t latency = FilterbankLatency(n, 3), frames = latency + 3 * n;
        std::vector<float> in(2 * size_t(frames)), out(in.size());
        for (int32_t i = 0; i < frames; ++i) in[2 * size_t(i)] = in[2 * size_t(i) + 1] = float(tone(4000, i) + tone(10000, i));
        for (int32_t at = 0; at < frames; at += 1024)
            FilterbankFrames(e, 3, in.data() + 2 * at, out.data() + 2 * at, std::min(1024, frames - at));
        double err = 0;
        for (int32_t t = latency + n; t < frames; ++t)
            err = std::max(err, std::abs(double(out[2 * size_t(t)]) - tone(4000, t - latency)));
        EXPECT_LT(err, 80.0) << "n " << n;
    }
    fx->Release();
    RegisterAudioEffectType(kEffectTypeCompound, nullptr);
}

TEST(Filterbank, ShapesAndLatencies) {
    FilterbankShape s;
    ASSERT_TRUE(FilterbankShapeFor(2048, 10, &s));
    EXPECT_EQ(s.length, 3071);
    EXPECT_EQ(s.hop, 1536);
    EXPECT_FALSE(FilterbankShapeFor(2048, 1, &s));
    EXPECT_FALSE(FilterbankShapeFor(2000, 3, &s));
    EXPECT_EQ(VocoderLatency(7, 2048), 8144);
    EXPECT_EQ(VocoderLatency(1, 2048), 13240);
    EXPECT_EQ(VocoderLatency(3, 2048), 21432);
    EXPECT_EQ(VocoderLatency(8, 2048), 8140);
    // Mode 7's windows are 8192 long: the bank alone delays 8190, more than the rule's 8144.
    EXPECT_EQ(FilterbankLatency(2048, 7), 8190);
    EXPECT_EQ(FilterbankLatency(2048, 3), 21432);
}

// The vocoder effect pulled from a fixture source, as a chain pulls it.
struct VocoderRig {
    CVocoder fx;
    dsptest::DynamicsInput input;
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    VocoderRig(const std::vector<float>& signal, bool on, std::initializer_list<std::pair<int32_t, float>> params = {}) {
        for (const auto& p : params) fx.SetParameterValue(p.first, p.second, true, true);
        input.data = signal.data();
        input.count = signal.size();
        fx.SetEnabled(on, false, false);
        AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
        fx.GlobalPlayStart(&s);
        fx.SetSource(&record, 0, dsptest::FillDynamicsInput);
        fx.SetFormat(4, 7);
        fx.SetFormat(5, 7);
        fx.LocalPlayStart();
    }
    ~VocoderRig() {
        fx.LocalPlayStop();
        fx.GlobalPlayStop();
    }
    std::vector<float> Pull(int32_t frames, int32_t block) {
        std::vector<float> all, out(2 * size_t(block));
        for (int32_t at = 0; at < frames; at += block) {
            EXPECT_EQ(fx.RenderBlock(out.data(), 8 * block, nullptr), 0);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }
};

class Vocoder : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        DspHostService host;
        FillFilterbankHostEntries(host);
        svc::dsphost::Install(host);
    }
    void TearDown() override { kortest::ResetServices(); }
};

TEST_F(Vocoder, ParametersLatencyAndCommands) {
    CVocoder v;
    EXPECT_STREQ(v.GetName(), "Vocoder");
    EXPECT_EQ(v.GetParameterValue(15), 2.0f);
    EXPECT_EQ(v.GetParameterValue(1202), -10.0f);
    EXPECT_EQ(v.GetParameterValue(1206), 75.0f);
    struct { float index; int32_t latency; } cases[] = {{1, 8140}, {2, 21432}, {3, 8190}};
    for (auto c : cases) {
        v.SetParameterValue(15, c.index, true, true);
        EXPECT_EQ(v.GetLatency(), c.latency) << c.index;
    }
    EXPECT_EQ(v.Command(1, nullptr), -3);
    CAECInterface* a = reinterpret_cast<CAECInterface*>(&v);
    EXPECT_EQ(v.Command(1, &a), -1);
    EXPECT_EQ(a, v.GetAdapter());
    EXPECT_EQ(v.Command(3, &a), -1);
    EXPECT_EQ(v.OnParameterChanged(1201), 0) << "no adapter yet";
}

// Without a carrier (none loaded, none taken from the input) an impulse comes out as itself at
// its own frame, for each window index: pulled, the vocoder reads its latency ahead of the
// output. Started again (an edit copy taking over), it reads that latency again from the
// rewound input and a later impulse is still at its own frame.
TEST_F(Vocoder, WithoutCarrierAnImpulseComesOutAtItsOwnFrameAcrossARestart) {
    for (float index : {1.0f, 2.0f, 3.0f}) {
        std::vector<float> signal(2 * 80000, 0.0f);
        signal[2 * 100] = 0.5f, signal[2 * 100 + 1] = -0.25f;
        signal[2 * 6000] = -0.5f, signal[2 * 6000 + 1] = 0.25f;
        VocoderRig rig(signal, true, {{15, index}});
        std::vector<float> out = rig.Pull(4096, 512);
        rig.fx.LocalExit();
        const std::vector<float> rest = rig.Pull(4096, 512);
        out.insert(out.end(), rest.begin(), rest.end());
        for (int32_t at : {100, 6000}) {
            int32_t peak = at - 50;
            for (int32_t i = at - 50; i < at + 50; ++i)
                if (std::abs(out[2 * size_t(i)]) > std::abs(out[2 * size_t(peak)])) peak = i;
            EXPECT_EQ(peak, at) << "index " << index;
            EXPECT_NEAR(out[2 * size_t(peak)], signal[2 * size_t(at)], 5e-3) << at;
            EXPECT_NEAR(out[2 * size_t(peak) + 1], signal[2 * size_t(at) + 1], 5e-3) << at;
        }
        double stray = 0;
        for (int32_t i = 0; i < int32_t(out.size() / 2); ++i)
            if (std::abs(i - 100) > 8 && std::abs(i - 6000) > 8) stray = std::max(stray, double(std::abs(out[2 * size_t(i)])));
        // Only the folded windows' small echoes a transform length away; no impulse repeated.
        EXPECT_LT(stray, 0.05) << "index " << index << ": nothing else";
    }
}

// A window index changed while playing: the block keeps the bank it has and asks once for the
// new one, which the main thread makes.
TEST_F(Vocoder, ModeChangeWhilePlayingIsRebuiltOffTheAudioThread) {
    static int posted = 0;
    posted = 0;
    svc::dsphost::Patch().PostBufferReallocation = [](CDSPAEngine* e) {
        if (!__atomic_exchange_n(&e->reallocPosted, 1, __ATOMIC_ACQ_REL)) ++posted;
    };
    std::vector<float> signal(2 * 8192, 0.1f);
    VocoderRig rig(signal, true);
    rig.Pull(1024, 512);
    CDSPAEngine* e = rig.fx.GetAdapter()->Engine();
    ASSERT_EQ(FilterbankMode(*e), 3);
    rig.fx.SetParameterValue(15, 3, true, true);
    rig.Pull(1536, 512);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(FilterbankMode(*e), 3) << "still the old bank";
    ReallocatePassedEngine(e);
    EXPECT_EQ(FilterbankMode(*e), 7);
}

// One channel carries two tones; the other's envelope holds only the lower one's bin, so the
// output keeps the carrier's lower tone and loses the upper one. 1000 blocks allocate nothing.
TEST_F(Vocoder, ChannelCarrierKeepsTheModulatorsBin) {
    constexpr int32_t n = 2048, low = 80, high = 400, frames = 60000;
    std::vector<float> signal(2 * size_t(frames));
    for (int32_t i = 0; i < frames; ++i) {
        const double t = 2 * M_PI * i / n;
        signal[2 * size_t(i)] = float(0.5 * std::sin(low * t));                                    // modulator
        signal[2 * size_t(i) + 1] = float(0.2 * std::sin(low * t) + 0.2 * std::sin(high * t));  // carrier
    }
    // The right channel carries; no smoothing across frequency or in time.
    VocoderRig rig(signal, true, {{1207, 1}, {1202, 0}, {1206, 100}, {1201, 0}, {15, 3}});
    const int32_t latency = rig.fx.GetLatency();
    std::vector<float> out = rig.Pull(latency + 3 * n, 512);
    ASSERT_GE(out.size(), 2 * size_t(latency + 3 * n));
    std::vector<float> f(n + 2);
    for (int c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < n; ++i) f[size_t(i)] = out[2 * size_t(latency + n + i) + c];
        plat::dsp::RealFftForward(f.data(), n);
        const double a = std::hypot(f[2 * low], f[2 * low + 1]), b = std::hypot(f[2 * high], f[2 * high + 1]);
        EXPECT_GT(a, 50 * b) << "channel " << c;
        EXPECT_GT(a, 0.01 * n) << "channel " << c;
    }
    std::vector<float> block(2 * 512);
    kortest::MarkRenderThread(true);
    kortest::CountRenderAllocations(true);
    for (int i = 0; i < 1000; ++i) rig.fx.RenderBlock(block.data(), 8 * 512, nullptr);
    kortest::CountRenderAllocations(false);
    kortest::MarkRenderThread(false);
    EXPECT_EQ(kortest::RenderAllocations(), 0);
}

// A block that misses the DSP lock (a dialog holds it) plays what a transparent bank would: its
// input at its own frame (the read-ahead delayed by the latency), exactly and in step with the
// blocks around it, instead of what its buffer held.
TEST_F(Vocoder, BlockThatMissesTheLockPlaysTheInputDelayedByTheLatency) {
    std::vector<float> signal(2 * 80000);
    for (size_t i = 0; i < signal.size(); ++i) signal[i] = float(int32_t((i * 37) % 2001) - 1000) / 32768.0f;
    VocoderRig rig(signal, true);
    const int32_t latency = rig.fx.GetLatency(), block = 512;
    const int32_t start = int32_t(rig.Pull(latency + 2048, block).size() / 2);

    std::atomic<int> stage{0};
    std::thread dialog([&] {
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
    });
    while (stage.load() != 1) std::this_thread::yield();
    std::vector<float> out(2 * size_t(block), 12345.0f);
    ASSERT_EQ(rig.fx.RenderBlock(out.data(), 8 * block, nullptr), 0);
    stage = 2;
    dialog.join();
    for (int32_t k = 0; k < 2 * block; ++k)
        ASSERT_EQ(out[size_t(k)], signal[size_t(2 * start + k)]) << "missed block " << k;
    // The bank got the missed block afterwards: what follows, the bank's output again, stays in
    // step past its latency.
    const std::vector<float> next = rig.Pull(latency + 2 * block, block);
    for (int32_t k = 0; k < int32_t(next.size()); ++k)
        ASSERT_NEAR(next[size_t(k)], signal[size_t(2 * (start + block) + k)], 5e-3) << "the bank again " << k;
}

}  // namespace fbanktest
