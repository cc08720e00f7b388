// The fader law read both ways, the level, pan and aux codings at their edges and knee.
#include <gtest/gtest.h>

#include <string>

#include "mixer/model/FaderLaw.h"

namespace {

TEST(FaderLaw, PositionToDecibelsAcrossTheKnee) {
    struct Row {
        double x, db;
    };
    for (const Row& r : {Row{0.0, -70.0}, Row{1.0, 6.0}, Row{90.0 / 110, 0.0}, Row{62.0 / 110, -8.0},
                         Row{62.0001 / 110, -8.39997}, Row{30.0 / 110, -40.0}, Row{100.0 / 110, 3.0},
                         Row{-0.5, -70.0}, Row{2.0, 6.0}})
        EXPECT_NEAR(FaderPosToDb(float(r.x)), r.db, 1e-4) << r.x;
    // The strict comparison: just above p = 62 the value drops, not at the meeting point.
    EXPECT_LT(FaderPosToDb(62.01f / 110), FaderPosToDb(62.0f / 110));
    EXPECT_NEAR(FaderPosToLevel(90.0f / 110), 70.0 / 76, 1e-6);
}

TEST(FaderLaw, DecibelsToPositionUsesItsOwnThreshold) {
    struct Row {
        double db, x;
    };
    for (const Row& r : {Row{0.0, 90.0 / 110}, Row{-8.0, 63.3333333 / 110}, Row{-8.2, 61.8 / 110},
                         Row{-90.0, 0.0}, Row{10.0, 1.0}, Row{6.0, 1.0}, Row{-70.0, 0.0}})
        EXPECT_NEAR(DbToFaderPos(float(r.db)), r.x, 1e-5) << r.db;
    // Values between -8.4 and -8 dB land just below the knee when read back.
    EXPECT_LT(DbToFaderPos(float(FaderPosToDb(62.5f / 110))), 62.0 / 110);
}

TEST(FaderLaw, VolumeCodingAndTheUnitySnap) {
    // A single-precision unity position lands a step below unity; storing snaps it.
    EXPECT_EQ(SnapVolumeLevel(FaderPosToVolumeLevel(float(DbToFaderPos(0)))), 32767);
    EXPECT_EQ(GainToVolumeLevel(1.0), 32767);
    EXPECT_EQ(FaderPosToVolumeLevel(0.0f), -32748);
    EXPECT_EQ(FaderPosToVolumeLevel(1.0f), 97991);
    EXPECT_EQ(GainToVolumeLevel(0.0), -32768);
    struct Row {
        int32_t in, stored;
    };
    for (const Row& r : {Row{32600, 32767}, Row{32501, 32767}, Row{32999, 32767}, Row{32500, 32500},
                         Row{33000, 33000}, Row{-32768, -32768}})
        EXPECT_EQ(SnapVolumeLevel(r.in), r.stored) << r.in;
    EXPECT_EQ(VolumeLevelToFaderPos(-32768), 0.0);
    EXPECT_EQ(VolumeLevelToDb(-32768), -90.0);
    // The reading divisor is 65536: unity comes back a hair below 0 dB.
    EXPECT_NEAR(VolumeLevelToDb(32767), -0.000133, 1e-6);
    EXPECT_NEAR(VolumeLevelToFaderPos(32767), 90.0 / 110, 1e-4);
}

TEST(FaderLaw, PanCodingTruncatesTowardsZero) {
    EXPECT_EQ(PanPosToValue(0.0), -32768);
    EXPECT_EQ(PanPosToValue(1.0), 32767);
    EXPECT_EQ(PanPosToValue(0.5), 0);  // -0.5 truncated
    EXPECT_EQ(PanPosToValue(0.49999), -1);
    EXPECT_NEAR(PanValueToPos(PanPosToValue(0.25)), 0.25, 1e-4);
}

TEST(FaderLaw, TextsOfFaderAndAuxKnob) {
    char text[32];
    FaderText(float(DbToFaderPos(0)), text, sizeof text);
    EXPECT_STREQ(text, " 0.0");
    FaderText(0.0f, text, sizeof text);
    EXPECT_STREQ(text, " -70.0");
    struct Row {
        float x;
        const char* text;
        double db;
    };
    for (const Row& r : {Row{0.5f, "0.0", 0.0}, Row{1.0f, "6.0", 6.0206}, Row{0.0f, "off", -40.0},
                         Row{0.004f, "-41.9", -40.0}, Row{0.25f, "-6.0", -6.0206}}) {
        AuxKnobText(r.x, text, sizeof text);
        EXPECT_STREQ(text, r.text) << r.x;
        EXPECT_NEAR(AuxKnobToDb(r.x), r.db, 1e-3) << r.x;
    }
    EXPECT_DOUBLE_EQ(AuxDbToKnob(0.0), 0.5);
    EXPECT_EQ(AuxDbToKnob(-41.0), 0.0);  // gain below 0.01
    EXPECT_NEAR(AuxDbToKnob(AuxKnobToDb(0.8f)), 0.8, 1e-6);
}

}  // namespace
