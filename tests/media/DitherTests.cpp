// Export dither: the noise table by mode and depth, and the slots of the noise-shaping objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/wiring/Wiring.h"
#include "core/ProgramState.h"
#include "core/services/EffectsService.h"
#include "engine/devices/SampleConvert.h"
#include "media/ExportDither.h"
#include "support/Services.h"

namespace {

class ExportDither : public ::testing::Test {
protected:
    // The noise table and its mode are shared by the whole process, so each test hands them back
    // in the same triangular setting at depth 0.5.
    void TearDown() override { FillDitherTable(kDitherTriangular, 0.5); }
};

TEST_F(ExportDither, DepthIsLimited) {
    struct Row {
        double in, out;
    };
    // The depth is held between 0 and 16. NaN fails every ordinary comparison, so a plain clamp
    // could let it through; it has to come out as 0.
    for (const Row& r : {Row{20, 16}, Row{-1, 0}, Row{0.5, 0.5}, Row{16, 16}, Row{0.01, 0.01}, Row{NAN, 0}})
        EXPECT_EQ(LimitDitherDepth(r.in), r.out) << r.in;
}

TEST_F(ExportDither, NoiseTableByMode) {
    FillDitherTable(kDitherNone, 0.5);
    EXPECT_TRUE(std::all_of(DitherNoiseTable, DitherNoiseTable + kDitherNoiseTableSize, [](float v) { return v == 0; }));
    for (int32_t mode : {kDitherRectangular, kDitherTriangular, kDitherShaped2}) {
        FillDitherTable(mode, 0.5);
        EXPECT_EQ(DitherMode, mode);
        double sum = 0, peak = 0;
        for (float v : DitherNoiseTable) {
            sum += v;
            peak = std::max(peak, double(std::fabs(v)));
        }
        // 16384 x 2^0.5 / 128 at most, the mean removed.
        EXPECT_LT(peak, 182.0) << mode;
        // The lower bound shows that the noise really fills its range: the limit works out at
        // about 181, and a table left at zero would pass the upper bound.
        EXPECT_GT(peak, 150.0) << mode;
        EXPECT_NEAR(sum / kDitherNoiseTableSize, 0.0, 1e-3) << mode;
    }
    FillDitherTable(9, 0.5);
    EXPECT_EQ(DitherMode, kDitherTriangular) << "a mode out of range takes the default";
}

TEST_F(ExportDither, SlotsByModeWidthAndRate) {
    struct Row {
        const char* name;
        int32_t mode, bits, rate;
        bool filled;
    };
    // A slot is filled when three things agree: a shaped mode, a width of 8, 16 or 24 bits, and a
    // rate the objects take, here 44100, 48000 and 96000. Each false row breaks one of them.
    const Row rows[] = {
        {"table_mode", kDitherTriangular, 16, 44100, false}, {"rounding", kDitherNone, 16, 44100, false},
        {"powr1_16", kDitherShaped1, 16, 44100, true},        {"powr3_24", kDitherShaped3, 24, 96000, true},
        {"powr2_8", kDitherShaped2, 8, 48000, true},          {"float_32", kDitherShaped1, 32, 44100, false},
        {"low_rate", kDitherShaped2, 16, 22050, false},       {"high_rate", kDitherShaped3, 16, 192000, false},
    };
    for (const Row& r : rows) {
        FillDitherTable(r.mode, 0.5);
        // Starts from empty slots in each row, because a filled slot would be reused and not
        // created.
        CPOWrDither* a = nullptr;
        CPOWrDither* b = nullptr;
        CreateExportDither(r.bits, r.rate, &a, &b);
        EXPECT_EQ(a != nullptr, r.filled) << r.name;
        EXPECT_EQ(b != nullptr, r.filled) << r.name;
        if (a) {
            EXPECT_EQ(a->bits, r.bits) << r.name;
            // The objects count their types separately from the table's modes, shifted by 3.
            EXPECT_EQ(a->type, r.mode - 3) << r.name;
        }
        FreeExportDither(&a, &b);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
    }
}

TEST_F(ExportDither, SlotsAreKeptReconfiguredOrEmptied) {
    FillDitherTable(kDitherShaped2, 0.5);
    CPOWrDither* a = nullptr;
    // A null second slot is allowed, for output with a single channel.
    CreateExportDither(16, 44100, &a, nullptr);
    ASSERT_NE(a, nullptr);
    CPOWrDither* const first = a;
    // Leaves a trace in the filter state. The second call keeps the object, so the trace would
    // survive if the state were not cleared for the new width and rate.
    a->history[0] = 1234;
    CreateExportDither(24, 48000, &a, nullptr);
    EXPECT_EQ(a, first) << "a filled slot is set up again";
    EXPECT_EQ(a->bits, 24);
    EXPECT_EQ(a->history[0], 0) << "and reset";
    // The object is gone after this call, so first must not be dereferenced any more; the slot
    // itself is set to null.
    CreateExportDither(32, 48000, &a, nullptr);
    EXPECT_EQ(a, nullptr) << "a width the objects refuse empties the slot";
    // Null slot addresses are accepted and do nothing.
    FreeExportDither(nullptr, nullptr);
}

// The WAVE writer's dither entries, as the program wires them: a state per channel in the POW-r
// modes, converting as the objects do; none in the table modes.
TEST_F(ExportDither, TheWriterGetsTheObjects) {
    kortest::UseWiring(WireEngineTierProviders);
    kortest::ServiceScope services;
    FillDitherTable(kDitherTriangular, 0.5);
    EXPECT_EQ(svc::effects::CreateExportDither(16, 44100), nullptr);
    FillDitherTable(kDitherShaped3, 0.5);
    std::vector<float> in(2000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(std::sin(double(i) * 0.01) * 0.3);
    // Both conversions start from the same seed, set again before the direct one, so they draw the
    // same random numbers and can be compared exactly. Anything else drawing from the generator in
    // between would break the match.
    SeedEngineRandom(99);
    void* left = svc::effects::CreateExportDither(16, 44100);
    void* right = svc::effects::CreateExportDither(16, 44100);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    std::vector<int16_t> wired(in.size()), direct(in.size()), rounded(in.size());
    svc::effects::DitherFloatToPcm(left, right, in.data(), reinterpret_cast<uint8_t*>(wired.data()), int32_t(in.size()), 16, 2);
    svc::effects::FreeExportDither(left);
    svc::effects::FreeExportDither(right);
    SeedEngineRandom(99);
    CPOWrDither* a = nullptr;
    CPOWrDither* b = nullptr;
    CreateExportDither(16, 44100, &a, &b);
    ConvertFloatToPcm16(in.data(), direct.data(), int32_t(in.size()), a, b);
    FreeExportDither(&a, &b);
    EXPECT_EQ(wired, direct);
    // Plain rounding for comparison. The sine peaks at 0.3, about 9830 in 16 bits, so no limiting
    // is needed.
    for (size_t i = 0; i < in.size(); ++i) rounded[i] = int16_t(std::lrint(in[i] * 32768.0));
    EXPECT_NE(wired, rounded) << "noise shaped, not rounded";
}

}  // namespace
