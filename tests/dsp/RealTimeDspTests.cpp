// Once prepared, the FFT filter, the partitioned convolution and the dynamics block allocate
// nothing per block.
// The link wraps malloc, calloc and realloc (see CMakeLists.txt) and operator new is
// replaced here; only this thread's calls while counting are counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "support/AllocationCount.h"
#include "core/TestEnv.h"
#include "dsp/ConvRig.h"
#include "dsp/DirectDsp.h"
#include "dsp/DynamicsRig.h"

namespace {
thread_local bool t_Counting = false;
thread_local int64_t t_Allocations = 0;
void Count() {
    if (t_Counting) ++t_Allocations;
}
}  // namespace

// Every allocation of the program passes the test's count.
namespace {
const bool g_CountHooked = (kortest::SetAllocationHook(Count), true);
}  // namespace

TEST(RealTimeDsp, TheCountSeesAllocations) {
    t_Allocations = 0;
    t_Counting = true;
    int* volatile q = new (std::nothrow) int(1);
    void* volatile p = std::malloc(16);
    t_Counting = false;
    delete q;
    std::free(p);
    EXPECT_EQ(t_Allocations, 2);
}

TEST(RealTimeDsp, FftFilterAndConvolutionAllocateNothingPerBlock) {
    kortest::UsePrivateConfigFolder();
    plat::dsp::InitFft(false);
    // FFT filter, 512-frame blocks.
    const int32_t n = 512;
    const std::vector<float> taps = dsptest::RandomSignal(200, 1);
    std::vector<float> block = dsptest::RandomSignal(size_t(2 * n), 2);
    std::vector<float> specA(2 * n + 2), specB(2 * n + 2), work(2 * n + 2), ovA(n + 2), ovB(n + 2);
    FftFilterStereoBlock(1, 0, n, 200, taps.data(), taps.data(), block.data(), specA.data(), specB.data(), ovA.data(),
                         ovB.data(), work.data(), 0, 0);
    // Convolution of a 65536-sample impulse in 256-frame blocks.
    std::vector<float> h[2] = {dsptest::RandomSignal(65536, 3), dsptest::RandomSignal(65536, 4)};
    dsptest::ConvRig rig;
    ASSERT_TRUE(rig.Prepare(1, 256, 4096, h));
    std::vector<float> in = dsptest::RandomSignal(512, 5), out(512);
    t_Allocations = 0;
    t_Counting = true;
    bool ran = true;
    for (int i = 0; i < 1000; ++i) {
        FftFilterStereoBlock(0, i % 100 == 0, n, 200, taps.data(), taps.data(), block.data(), specA.data(),
                             specB.data(), ovA.data(), ovB.data(), work.data(), 0, 0);
        ran &= rig.Process(in.data(), out.data());
    }
    t_Counting = false;
    EXPECT_TRUE(ran);
    EXPECT_EQ(t_Allocations, 0);
}

TEST(RealTimeDsp, TheDynamicsBlockAllocatesNothingPerBlock) {
    const int32_t block = 512;
    const std::vector<float> signal = dsptest::RandomSignal(size_t(2 * 1010 * block), 6, 0.8f);
    DynamicsRecord law;
    law.type = 1;
    law.thresholdDb = -12;
    law.ratio = 4;
    law.attackMs = 2;
    law.releaseMs = 60;
    dsptest::DynamicsRig rig(signal, 176, block, law);
    rig.engine.controlWords[kCwOldDynamicsWindow] = 1;  // the meters are stored too
    ASSERT_EQ(rig.Run(1).size(), size_t(2 * block));  // the first block sizes the input buffer
    t_Allocations = 0;
    t_Counting = true;
    int32_t done = 0;
    for (int i = 0; i < 1000; ++i) done += rig.Pull();
    t_Counting = false;
    EXPECT_EQ(done, 1000);
    EXPECT_EQ(t_Allocations, 0);
}
