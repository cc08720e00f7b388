// The resample effect's linear path against interpolation the test computes: output frame j
// is the input read at position (j + 1) x factor (the first frame after a reset is dropped),
// over blocks that carry phase and input between calls; 16-bit in 16.16 steps, exact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/ResampleEff.h"
#include "support/Services.h"

namespace {

// The read position counts single samples, not frames, and moves on across calls.
template <class S>
struct Source {
    std::vector<S> data;  // interleaved stereo
    size_t pos = 0;
};

// Serves the effect's requests for input. Past the end it delivers zeros and still counts them as
// read, so it does not fail when the effect reads ahead.
template <class S>
int32_t Fill(EffectSourceReader* r) {
    auto* s = static_cast<Source<S>*>(r->Source->Data);
    auto* d = static_cast<S*>(r->Destination);
    const size_t n = size_t(r->Bytes) / sizeof(S);
    for (size_t i = 0; i < n; ++i) d[i] = s->pos + i < s->data.size() ? s->data[s->pos + i] : S(0);
    s->pos += n;
    return 1;
}

class ResampleTest : public ::testing::Test {
protected:
    void SetUp() override { kortest::ResetServices(); }
    void TearDown() override {
        // A test that releases the effect itself must set the pointer to null, or it would be
        // released twice.
        if (fx) fx->Release();
        kortest::ResetServices();
    }
    // A made, switched-on effect pulled from `source` in blocks of `frames`.
    template <class S>
    std::vector<S> Pull(Source<S>& source, float factor, const std::vector<int32_t>& blocks) {
        // Replaces the fixture's pointer without releasing the old effect, so a test that calls
        // this in a loop releases it after each round.
        fx = CreateAudioEffect(kEffectTypeResample, nullptr);
        EXPECT_NE(fx, nullptr);
        // ASSERT macros cannot be used in a function that returns a value, hence the check by
        // hand.
        if (!fx) return {};
        fx->SetEnabled(true, true, false);
        fx->SetParameterValue(CResampleEff::kParamFactor, factor, true, false);
        AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
        EXPECT_EQ(fx->GlobalPlayStart(&s), 0);
        const int32_t type = sizeof(S) == 4 ? 7 : 6;
        // The record is a fixture member because the effect lives on after this call, until the
        // test or TearDown releases it.
        record = EffectSourceRecord{4, &source, int32_t(sizeof source), 0, nullptr};
        std::vector<S> out;
        for (int32_t frames : blocks) {
            std::vector<S> block(size_t(frames) * 2, S(-1));
            EXPECT_EQ(fx->RenderFromSource(block.data(), frames * 2 * int32_t(sizeof(S)), &record, 0, type, type,
                                           Fill<S>),
                      0);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }

    CAudioEffect* fx = nullptr;
    EffectSourceRecord record{};
};

// Uneven sizes put the block borders at different phases. The 976 frames in all need about 3221
// input frames at the largest factor of 3.3, well within the sources.
const std::vector<int32_t> kBlocks = {256, 64, 256, 100, 300};

TEST_F(ResampleTest, FloatInterpolatesAtTheStepPositions) {
    for (float factor : {1.0f, 0.5f, 0.37f, 2.0f, 3.3f}) {
        SCOPED_TRACE(factor);
        Source<float> src;
        for (int i = 0; i < 8000; ++i) {
            src.data.push_back(0.5f * std::sin(i * 0.03f));
            src.data.push_back(0.25f * std::cos(i * 0.011f));
        }
        const std::vector<float> out = Pull(src, factor, kBlocks);
        for (size_t j = 0; j < out.size() / 2; ++j) {
            // At factor 0.5, output frame 0 lies at 0.5, halfway between input frames 0 and 1, and
            // output frame 1 lies at 1.0, exactly on input frame 1.
            const double x = double(j + 1) * double(factor);
            const size_t k = size_t(x);
            const double frac = x - double(k);
            for (size_t c = 0; c < 2; ++c) {
                const double a = src.data[2 * k + c], b = src.data[2 * (k + 1) + c];
                ASSERT_NEAR(out[2 * j + c], a + frac * (b - a), 1e-5) << "frame " << j << " channel " << c;
            }
        }
        if (fx) fx->Release();
        fx = nullptr;
    }
}

TEST_F(ResampleTest, SixteenBitStepsInFixedPoint) {
    // These factors are exact in 1/65536 steps (0.75 is 49152), so the step loses nothing when cut
    // to an integer.
    for (float factor : {1.0f, 0.5f, 0.75f, 1.5f}) {
        SCOPED_TRACE(factor);
        Source<int16_t> src;
        for (int i = 0; i < 6000; ++i) {
            src.data.push_back(int16_t((i * 37) % 30000 - 15000));
            // Full-scale jumps give differences of 65535, which times a fraction of 32768 or more
            // no longer fits 32 bits. That is why the fraction is 64 bits wide.
            src.data.push_back(int16_t(i % 2 ? 32767 : -32768));
        }
        const std::vector<int16_t> out = Pull(src, factor, kBlocks);
        const int64_t step = int64_t(factor * 65536.0f);
        for (size_t j = 0; j < out.size() / 2; ++j) {
            const int64_t x = int64_t(j + 1) * step;
            const size_t k = size_t(x >> 16);
            const int64_t frac = x & 0xFFFF;
            for (size_t c = 0; c < 2; ++c) {
                const int32_t a = src.data[2 * k + c], b = src.data[2 * (k + 1) + c];
                // The shift rounds down, also for negative products. Halfway from 32767 to -32768
                // it is -32767.5, cut to -32768, so the result is -1 and not 0.
                ASSERT_EQ(out[2 * j + c], int16_t(a + ((frac * (b - a)) >> 16))) << "frame " << j << " channel " << c;
            }
        }
        if (fx) fx->Release();
        fx = nullptr;
    }
}

TEST_F(ResampleTest, PausedPlaysAtOneAndFactorZeroIsSilent) {
    Source<float> src;
    for (int i = 0; i < 2000; ++i) src.data.push_back(float(i) * 0.001f);
    fx = CreateAudioEffect(kEffectTypeResample, nullptr);
    ASSERT_NE(fx, nullptr);
    fx->SetParameterValue(CResampleEff::kParamFactor, 2.0f, false, false);
    fx->SetPaused(true, true, false);
    // PullBlock is called directly here, so formats and source are set by hand before the start.
    fx->SetFormat(4, 7);
    fx->SetFormat(5, 7);
    record = EffectSourceRecord{4, &src, int32_t(sizeof src), 0, nullptr};
    fx->SetSource(&record, 0, Fill<float>);
    AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
    ASSERT_EQ(fx->GlobalPlayStart(&s), 0);
    ASSERT_EQ(fx->LocalPlayStart(), 0);
    std::vector<float> block(64, -1.0f);
    float factor = -1;
    // 256 bytes are 32 float stereo frames. The factor written back is the one really used: 1
    // while paused, although 2 is set.
    ASSERT_EQ(fx->PullBlock(block.data(), 256, &factor), 0);
    EXPECT_EQ(factor, 1.0f);
    for (size_t j = 0; j < 32; ++j) ASSERT_FLOAT_EQ(block[2 * j], src.data[2 * (j + 1)]) << j;

    fx->SetPaused(false, true, false);
    fx->SetParameterValue(CResampleEff::kParamFactor, 0.0f, false, false);
    ASSERT_EQ(fx->PullBlock(block.data(), 256, &factor), 0);
    EXPECT_EQ(factor, 0.0f);
    for (float v : block) ASSERT_EQ(v, 0.0f);

    // Not stereo, no buffer, no source.
    fx->m_ProcessingType = 5;
    EXPECT_EQ(fx->PullBlock(block.data(), 256, &factor), kFxNoMemory);
    // The type is still 5 here, so the different code shows that the null buffer is checked first.
    EXPECT_EQ(fx->PullBlock(nullptr, 256, &factor), kFxBadPointer);
    fx->SetSource(nullptr, 0, nullptr);
    // Stereo is restored so that the missing source is the only reason left to refuse.
    fx->m_ProcessingType = 7;
    EXPECT_EQ(fx->PullBlock(block.data(), 256, &factor), kFxNoMemory);
}

TEST_F(ResampleTest, FactorAndPitchDescribeOneSpeed) {
    // Both ids create the same effect, which reports the first id as its type.
    for (int32_t type : {kEffectTypeResample, kEffectTypeResampleAlias}) {
        CAudioEffect* e = CreateAudioEffect(type, nullptr);
        ASSERT_NE(e, nullptr) << type;
        EXPECT_EQ(e->GetTypeId(), kEffectTypeResample);
        EXPECT_STREQ(e->GetName(), "Resample Effect");
        EXPECT_EQ(e->ShowEditor(nullptr), 4);
        EXPECT_FALSE(e->IsEnabled());
        e->SetEnabled(true, true, false);
        e->SetParameterValue(CResampleEff::kParamFactor, 2.0f, true, false);
        // Pitch is in semitones, 12 x log2(factor), and setting either one updates the other: 2
        // gives 12, and -12 gives 0.5.
        EXPECT_FLOAT_EQ(e->GetParameterValue(CResampleEff::kParamPitch), 12.0f);
        e->SetParameterValue(CResampleEff::kParamPitch, -12.0f, true, false);
        EXPECT_FLOAT_EQ(e->GetParameterValue(CResampleEff::kParamFactor), 0.5f);
        e->Release();
    }
}

}  // namespace
