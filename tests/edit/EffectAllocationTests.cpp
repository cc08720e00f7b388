// The processing step allocates nothing block by block once it is prepared (allocations
// counted through kor_alloc_count, so not under AddressSanitizer).
#include <gtest/gtest.h>

#include "../effects/EffectFixtures.h"
#include "EditTestEnv.h"
#include "edit/EffectProcess.h"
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

} // namespace
