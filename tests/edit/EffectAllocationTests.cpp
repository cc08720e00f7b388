// The processing step allocates nothing block by block once it is prepared (allocations
// counted through kor_alloc_count, so not under AddressSanitizer).
#include <gtest/gtest.h>

#include <vector>

#include "../effects/EffectFixtures.h"
#include "EditTestEnv.h"
#include "edit/EffectProcess.h"
#include "edit/MultibandProcess.h"
#include "core/RtRetire.h"
#include "engine/devices/PlayUnit.h"
#include "support/AllocationCount.h"

namespace {

int32_t g_Allocations = 0;
bool g_Counting = false;

// Counts from its first block to its end.
class CountingGain : public FrameworkEffectProcessor {
public:
    using FrameworkEffectProcessor::FrameworkEffectProcessor;
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        g_Counting = true;
        return FrameworkEffectProcessor::Process(in, frames, out, capacity);
    }
    void Finish() override {
        g_Counting = false;
        FrameworkEffectProcessor::Finish();
    }
};

TEST(EffectAllocation, NoAllocationAfterPrepare) {
    wavtest::Settings settings;
    settings.Set("Factors/PhysicalUndoLevels", 10);
    fxtest::Registered reg;
    reg.Add(fxtest::kGain, fxtest::Make<fxtest::Gain>);
    edittest::Folder folder;
    kortest::SetAllocationHook([] {
        if (g_Counting) ++g_Allocations;
    });
    ProjektInfo* pi = wavtest::MakeProject(folder.path, "a.RAP", 16, 2, 1, 20 * kEffectBlockFrames, true);
    ASSERT_NE(nullptr, pi);
    for (int32_t mode : {kChannelsAll, kChannelsLeft}) {
        CountingGain fx(fxtest::NewGain(0.25f));
        ASSERT_EQ(kRunDone, RunEffectProcessing(pi, 2, 100, pi->pi_Length - 100, mode, &fx, EffectRunTarget{}));
        EXPECT_EQ(0, g_Allocations) << mode;
    }
    kortest::SetAllocationHook(nullptr);
    DeleteProjekt(pi);
    ResetEditFlags();
}

// The multiband dialog's preview fill over 1000 buffers, a band edit handed to its engine and
// later the engine swapped for a new one (the fill then primes it from the source): nothing
// allocated, the unit moved on by its frames each time.
TEST(EffectAllocation, MultibandPreviewFillAllocatesNothing) {
    wavtest::Settings settings;
    settings.Set("Factors/PhysicalUndoLevels", 10);
    edittest::Folder folder;
    ProjektInfo* pi = wavtest::MakeProject(folder.path, "mb.RAP", 16, 2, 1, 44100, true);
    ASSERT_NE(nullptr, pi);
    MultibandWorking& w = OfflineMultibandWorking();
    w = MultibandWorking{};
    w.settings.Filtertype = 3;
    ASSERT_TRUE(PrepareMultibandPreview(pi));
    static std::vector<int16_t> buffer(2 * 1024);
    PlayUnit u{};
    u.pu_Project = pi;
    u.pu_Buffer[0] = reinterpret_cast<char*>(buffer.data());
    u.pu_BufferBytes = int32_t(buffer.size() * 2);
    u.pu_Channels = 2;
    u.pu_Frames = 1024;
    kortest::SetAllocationHook([] {
        if (g_Counting) ++g_Allocations;
    });
    g_Allocations = 0;
    for (int32_t b = 0; b < 1000; ++b) {
        if (b == 500) {
            // A band-only edit reaches the engine playing: nothing is made for it.
            w.settings.Vol = -6.0f;
            w.bands[2].ratio = 3.0f;
            g_Counting = true;
            UpdateMultibandPreview();
            g_Counting = false;
            EXPECT_EQ(0, g_Allocations) << "no new engine for a band edit";
        }
        if (b == 750) {
            w.settings.Freq_1 = 300;  // new crossovers: a new engine, swapped in
            UpdateMultibandPreview();
        }
        g_Counting = true;
        ASSERT_EQ(FillMultibandPreview(&u), 1);
        g_Counting = false;
    }
    EXPECT_EQ(0, g_Allocations);
    EXPECT_EQ(u.pu_ReadPos, 1000 * 1024);
    kortest::SetAllocationHook(nullptr);
    EndMultibandPreview();
    RtFreeAllRetired();
    w = MultibandWorking{};
    DeleteProjekt(pi);
    ResetEditFlags();
}

} // namespace
