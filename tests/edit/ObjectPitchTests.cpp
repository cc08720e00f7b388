// An object's pitch, stretch and tempo entries without windows: what each entry does to the
// speed, pitch and length in and outside Resample mode, what it refuses or replaces (with the
// beep), the 64-bit bounds of Resample lengths, the modes and the knob mappings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EditTestEnv.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "edit/ObjectEditorValues.h"
#include "edit/ObjectPitch.h"
#include "engine/render/ObjectResampler.h"
#include "project/ObjectEdit.h"
#include "project/VipTestEnv.h"

namespace {

constexpr int32_t kLength = 44100;

class ObjectPitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
        source_ = viptest::MakeProjekt(folder_.path, "src.RAP", kProjektWave, 1, 44100 * 10);
        vip_ = viptest::MakeProjekt(folder_.path, "p.VIP", kProjektVip, 1, 44100 * 20);
        ASSERT_TRUE(source_ && vip_);
        o_ = viptest::AddObject(viptest::TrackOf(vip_, 0), 1000, 1000 + kLength, 0, source_);
        ASSERT_NE(o_, nullptr);
        o_->ple_FadeIn = 1000;
        o_->ple_FadeOut = 2000;
    }
    void TearDown() override {
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    int64_t Length() const { return int64_t(o_->ple_EndZeit) - o_->ple_StartZeit; }
    void Mode(int32_t m) { ChooseStretchMode(vip_, o_, m); }

    edittest::Folder folder_;
    ProjektInfo* source_ = nullptr;
    ProjektInfo* vip_ = nullptr;
    PlayListEntry* o_ = nullptr;
};

enum Entry { kPitch, kPitchFactor, kStretchFactor, kStretchLength, kTargetTempo };
struct Case {
    const char* name;
    int32_t mode;
    Entry entry;
    double value;
    bool taken, beep;
    double speed, pitch;
    int64_t length;  // -1: not checked
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ObjectPitchEntryTest : public ObjectPitchTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ObjectPitchEntryTest, EntryGivesSpeedPitchAndLength) {
    const Case& c = GetParam();
    Mode(c.mode);
    bool beep = false, taken = false;
    switch (c.entry) {
    case kPitch: taken = EnterPitchShift(vip_, o_, c.value, &beep); break;
    case kPitchFactor: taken = EnterPitchFactor(vip_, o_, c.value, &beep); break;
    case kStretchFactor: taken = EnterStretchFactor(vip_, o_, c.value, &beep); break;
    case kStretchLength: taken = EnterStretchLength(vip_, o_, int64_t(c.value), &beep); break;
    case kTargetTempo: taken = EnterTargetTempo(vip_, o_, c.value, 120, &beep); break;
    }
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(beep, c.beep);
    EXPECT_NEAR(ObjectSpeed(o_), c.speed, 1e-5);
    EXPECT_NEAR(ObjectPitchShift(o_), c.pitch, 0.011);
    if (c.length >= 0) { EXPECT_NEAR(double(Length()), double(c.length), 1.0); }
    EXPECT_EQ(ObjectRawLength(o_), kLength) << "the source region stays";
}

const double k15 = std::exp2(15.0 / 12.0);
INSTANTIATE_TEST_SUITE_P(
    Entries, ObjectPitchEntryTest,
    ::testing::Values(
        Case{"PitchOutsideResampleIsHeldAt12", kStretchStandard, kPitch, 15, true, true, 1, 12, kLength},
        Case{"PitchInResampleSpeedsUp", kStretchResample, kPitch, 15, true, false, k15, 15, int64_t(kLength / k15)},
        Case{"PitchFactorHalfIsAnOctaveDown", kStretchStandard, kPitchFactor, 0.5, true, false, 1, -12, kLength},
        Case{"PitchFactorZeroIsNoEntry", kStretchStandard, kPitchFactor, 0, false, false, 1, 0, kLength},
        Case{"StretchFactor3IsHeldAt2", kStretchStandard, kStretchFactor, 3, true, true, 0.5, 0, 2 * kLength},
        Case{"StretchFactorNegativeIsSpeed1", kStretchStandard, kStretchFactor, -2, true, true, 1, 0, kLength},
        Case{"StretchFactorInResampleTiesPitch", kStretchResample, kStretchFactor, 4, true, false, 0.25, -24, 4 * kLength},
        Case{"StretchLength0IsSpeed1", kStretchStandard, kStretchLength, 0, true, false, 1, 0, kLength},
        Case{"StretchLengthDoubles", kStretchStandard, kStretchLength, kLength, true, false, 0.5, 0, 2 * kLength},
        Case{"StretchLengthMinusLIsRefused", kStretchResample, kStretchLength, -kLength, false, true, 1, 0, kLength},
        Case{"StretchLengthBelowMinusLIsRefused", kStretchStandard, kStretchLength, -3 * kLength, false, true, 1, 0, kLength},
        Case{"TempoGivingSpeed4IsHeldAt2", kStretchStandard, kTargetTempo, 480, true, true, 2, 0, kLength / 2},
        Case{"TempoOfZeroIsNoEntry", kStretchStandard, kTargetTempo, 0, false, false, 1, 0, kLength},
        // Resample keeps larger values, held so that the object ends by the largest start.
        Case{"ResampleHugeStretchEndsAtTheLargestStart", kStretchResample, kStretchFactor, 1e9, true, true,
             double(kLength) / (kMaxObjectStart - 1000), FactorToSemitones(double(kLength) / (kMaxObjectStart - 1000)), -1},
        Case{"ResampleHugeSpeedKeepsOneSample", kStretchResample, kStretchFactor, 1e-9, true, true, kLength, FactorToSemitones(kLength), 1}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST_F(ObjectPitchTest, ResampleLengthsStayWithinTheLargestStart) {
    Mode(kStretchResample);
    bool beep = false;
    ASSERT_TRUE(EnterStretchLength(vip_, o_, int64_t(3) << 32, &beep));
    EXPECT_TRUE(beep);
    EXPECT_GT(o_->ple_EndZeit, o_->ple_StartZeit);
    EXPECT_LE(int64_t(o_->ple_EndZeit), int64_t(kMaxObjectStart));
    EXPECT_GE(int64_t(o_->ple_EndZeit), int64_t(kMaxObjectStart) - 8) << "truncated, not short";
}

TEST_F(ObjectPitchTest, SpeedKeepsFadesAndResetComesBack) {
    const double ratio1 = o_->ple_Ratio1;
    bool beep = false;
    ASSERT_TRUE(EnterStretchFactor(vip_, o_, 2, &beep));
    EXPECT_EQ(Length(), 2 * kLength);
    EXPECT_EQ(o_->ple_FadeIn, 1000);
    EXPECT_EQ(o_->ple_FadeOut, 2000);
    EXPECT_EQ(o_->ple_Ratio1, ratio1);
    EXPECT_EQ(o_->ple_StartZeit, 1000) << "the start stays";
    EXPECT_FLOAT_EQ(GetObjectExtension(o_)->oe_Stretch, 1.0f) << "the previous speed is kept";
    ResetObjectPitch(vip_, o_);
    EXPECT_EQ(Length(), kLength);
    EXPECT_DOUBLE_EQ(ObjectSpeed(o_), 1.0);
    EXPECT_EQ(o_->ple_Resampler.rs_Mode, kResampleNone);
}

TEST_F(ObjectPitchTest, ModesSetTheirBitsAndTieOrUntiePitch) {
    const struct { int32_t mode; uint32_t bits; } modes[] = {
        {kStretchResample, 0x20}, {kStretchStandard, 0}, {kStretchSmooth, 0x200000},
        {kStretchSlicing, 0x10}, {kStretchBeatStretching, 0x20000}, {kStretchMonoVoice, 0x10000},
    };
    for (const auto& m : modes) {
        Mode(m.mode);
        EXPECT_EQ(o_->ple_Flags2 & kStretchModeMask, m.bits) << m.mode;
        EXPECT_EQ(GetStretchMode(o_), m.mode);
    }
    // Resample ties the pitch to the speed; Standard after it drops the pitch.
    Mode(kStretchStandard);
    bool beep = false;
    EnterStretchFactor(vip_, o_, 0.5, &beep);
    Mode(kStretchResample);
    EXPECT_NEAR(ObjectPitchShift(o_), 12, 0.01);
    Mode(kStretchStandard);
    EXPECT_EQ(ObjectPitchShift(o_), 0);
    EXPECT_NEAR(ObjectSpeed(o_), 2, 1e-6);
    // A Resample speed outside 0.5..2 is held again when Standard applies the factor.
    Mode(kStretchResample);
    EnterStretchFactor(vip_, o_, 8, &beep);
    Mode(kStretchStandard);
    EXPECT_NEAR(ObjectSpeed(o_), 0.5, 1e-6);
}

TEST_F(ObjectPitchTest, TempoFromBeatsAndKnobs) {
    EXPECT_EQ(TempoFromBeats(vip_, o_, 4), 0) << "no loop, no range";
    vip_->pi_RangeInfo.ri_Left = 0, vip_->pi_RangeInfo.ri_Right = 2 * 44100;
    EXPECT_NEAR(TempoFromBeats(vip_, o_, 4), 120, 1e-9);
    EXPECT_NEAR(TempoFromBeats(vip_, o_, 0), 30, 1e-9) << "below 1 beat counts as 1";
    o_->ple_Flags |= kPleLoop, o_->ple_LoopStart = 0, o_->ple_LoopEnd = 44100;
    EXPECT_NEAR(TempoFromBeats(vip_, o_, 2), 120, 1e-9);
    o_->ple_Tempo = 0, vip_->pi_Tempo = 0;
    EXPECT_EQ(ObjectMaterialTempo(vip_, o_), 120);

    const struct { int32_t position; double semitones, factor; } knobs[] = {{0, -12, 0.5}, {120, 0, 1}, {240, 12, 2}};
    for (const auto& k : knobs) {
        EXPECT_NEAR(PitchKnobSemitones(k.position), k.semitones, 1e-9);
        EXPECT_EQ(PitchKnobPosition(k.semitones), k.position);
        EXPECT_NEAR(StretchKnobFactor(k.position), k.factor, 1e-9);
        EXPECT_EQ(StretchKnobPosition(1.0 / k.factor), k.position);
    }
}

}  // namespace

namespace {

TEST_F(ObjectPitchTest, ApplyToTheSelectionTakesSpeedPitchAndMode) {
    PlayListEntry* other = viptest::AddObject(viptest::TrackOf(vip_, 0), 100000, 100000 + kLength, 0, source_);
    ASSERT_NE(other, nullptr);
    o_->ple_Flags |= kPleSelected;
    other->ple_Flags |= kPleSelected;
    PlayListEntry* saved = CopyObjectForEditor(vip_, o_);
    bool beep = false;
    ChooseStretchMode(vip_, o_, kStretchSmooth);
    EnterStretchFactor(vip_, o_, 2, &beep);
    EnterPitchShift(vip_, o_, 3, &beep);
    EXPECT_TRUE(HasObjectChanged(o_, saved));
    ASSERT_TRUE(ApplyToSelectedObjects(vip_, o_, saved));
    EXPECT_NEAR(ObjectSpeed(other), 0.5, 1e-6);
    EXPECT_EQ(int64_t(other->ple_EndZeit) - other->ple_StartZeit, 2 * kLength) << "once, not the length change again";
    EXPECT_NEAR(ObjectPitchShift(other), 3, 1e-9);
    EXPECT_EQ(GetStretchMode(other), kStretchSmooth);
    EXPECT_NE(other->ple_Resampler.rs_Mode, kResampleNone);
    // Cancel's restore puts speed, pitch and mode back.
    RestoreObjectFromSaved(o_, saved);
    EXPECT_DOUBLE_EQ(ObjectSpeed(o_), 1.0);
    EXPECT_EQ(ObjectPitchShift(o_), 0);
    EXPECT_EQ(Length(), kLength);
    EXPECT_FALSE(HasObjectChanged(o_, saved));
    FreePlayListEntry(saved);
}

}  // namespace
