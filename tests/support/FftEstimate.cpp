// Test programs that start the whole program plan their transforms by estimate: measuring
// every size at each case's start-up was a fifth of a program case's time, and the results
// differ only in rounding.
#include <gtest/gtest.h>

#include "platform/dsp/Fft.h"

namespace {

struct FftByEstimate : ::testing::Environment {
    void SetUp() override { plat::dsp::InitFft(false); }
};

[[maybe_unused]] ::testing::Environment* const g_fftByEstimate = ::testing::AddGlobalTestEnvironment(new FftByEstimate);

}  // namespace
