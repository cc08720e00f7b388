// A MIDI object's channel settings without windows, on a hand-made object: what each row
// edit stores and which output channels it marks for sending again, linked rows, the track
// choice, the options and the quantize choice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EditTestEnv.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "edit/MidiObjectSettings.h"
#include "project/VipTestEnv.h"

namespace {

// Each test works on one bare entry without a project, so the settings functions are seen to need
// nothing but the object.
class MidiObjectSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
        o_ = CreatePlayListEntry("TEST", __LINE__);
        ASSERT_NE(o_, nullptr);
        for (int32_t k = 0; k < 16; ++k) {
            // Row 1 sends each channel to the output of the same number, counted from 0. The other
            // rows start at 255, which stands for "no change".
            o_->ple_ChannelMap[1][k] = uint8_t(k);
            o_->ple_ChannelMap[2][k] = 255;
            o_->ple_ChannelMap[3][k] = o_->ple_ChannelMap[4][k] = 255;
        }
        // The channel mask with all sixteen bits set: all channels on.
        o_->ple_Short1 = int16_t(0xFFFF);
        o_->ple_Short2 = -1;
    }
    void TearDown() override {
        FreePlayListEntry(o_);
        kortest::ResetServices();
    }
    // Called between edits, so that the next check sees just the marks of the edit before it. The
    // extension may be missing, and then there is no resend mask to clear. ple_Byte1 is cleared
    // too, or a changed flag from an earlier edit would satisfy the check.
    void ClearResend() {
        if (o_->ple_Extension) o_->ple_Extension->oe_MidiResend = 0;
        o_->ple_Byte1 = 0;
    }
    PlayListEntry* o_ = nullptr;
};

TEST_F(MidiObjectSettingsTest, RowEditsStoreAndMarkTheirOutputChannel) {
    o_->ple_ChannelMap[1][2] = 9;  // channel 3 plays on output 10
    // Values are limited to -127..127, so 200 is stored as 127 and -300 as -127. The setter
    // returns what it stored.
    const struct { const char* name; int32_t entered, stored; } transposes[] = {
        {"within", -5, -5}, {"above", 200, 127}, {"below", -300, -127}};
    for (const auto& t : transposes) {
        ClearResend();
        EXPECT_EQ(SetMidiTranspose(o_, 2, t.entered, false), t.stored) << t.name;
        EXPECT_EQ(MidiTranspose(o_, 2), t.stored) << t.name;
        EXPECT_EQ(MidiResendMask(o_), 1u << 9) << "the row's output channel, " << t.name;
        EXPECT_TRUE(MidiOptions(o_) & kMidiSettingsChanged);
    }
    // 0 to 127 are kept. Anything outside becomes 255, no change, instead of being cut to the
    // nearest value.
    const struct { int32_t entered, stored; } banks[] = {{0, 0}, {127, 127}, {128, 255}, {-1, 255}};
    for (const auto& b : banks) {
        EXPECT_EQ(SetMidiBank(o_, 4, true, b.entered, false), b.stored) << b.entered;
        EXPECT_EQ(MidiBank(o_, 4, true), b.stored);
        EXPECT_EQ(MidiBank(o_, 4, false), 255) << "the low byte stays";
    }
    // The choice counts from 1 because entry 0 is "no change": choice 128 is program 127, whose
    // name is shown with 128 again.
    SetMidiProgramChoice(o_, 0, 0, false);
    EXPECT_EQ(MidiProgram(o_, 0), 255) << "no change";
    SetMidiProgramChoice(o_, 0, 128, false);
    EXPECT_EQ(MidiProgram(o_, 0), 127);
    EXPECT_STREQ(MidiProgramName(127), "128 Gunshot");

    // A new output marks the old one; switching a channel off marks its output.
    ClearResend();
    SetMidiOutChannel(o_, 2, 4, false);
    EXPECT_EQ(MidiOutChannel(o_, 2), 4);
    // Bit 9 alone: the output the row leaves is marked, not the new output 4.
    EXPECT_EQ(MidiResendMask(o_), 1u << 9);
    ClearResend();
    SetMidiChannelOn(o_, 2, false, false);
    EXPECT_EQ(MidiChannelMask(o_), 0xFFFFu & ~(1u << 2));
    EXPECT_EQ(MidiResendMask(o_), 1u << 4);
}

TEST_F(MidiObjectSettingsTest, LinkedRowsAllTakeTheValue) {
    SetMidiOutChannel(o_, 0, 3, true);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(MidiOutChannel(o_, i), 3) << i;
    SetMidiTranspose(o_, 0, 7, true);
    EXPECT_EQ(MidiTranspose(o_, 15), 7);
    ClearResend();
    SetMidiChannelOn(o_, 0, false, true);
    EXPECT_EQ(MidiChannelMask(o_), 0);
    // The rows were all linked to output 3 above, yet the full mask is set: a linked switch marks
    // all sixteen outputs.
    EXPECT_EQ(MidiResendMask(o_), 0xFFFF);
    // Any row can lead when linked; here row 5 switches the others on.
    SetMidiChannelOn(o_, 5, true, true);
    EXPECT_EQ(MidiChannelMask(o_), 0xFFFF);
}

TEST_F(MidiObjectSettingsTest, TrackChoiceOptionsAndQuantize) {
    // Track 9 of a file with 4 tracks becomes 3, the last one. With a track count of 0 there is no
    // upper limit and 9 stays; -1 is kept as it is.
    const struct { int32_t entered, fileTracks, stored; } tracks[] = {{0, 4, 0}, {9, 4, 3}, {9, 0, 9}, {-1, 4, -1}};
    for (const auto& t : tracks) {
        // Leaves a single channel on, so that the check below proves the choice switches the
        // others on again.
        o_->ple_Short1 = 1;
        ClearResend();
        // Each case starts from the choice the last one stored. Outputs are marked just when the
        // choice really changes.
        const int32_t before = MidiTrackSelect(o_);
        SetMidiTrackSelect(o_, t.entered, t.fileTracks);
        EXPECT_EQ(MidiTrackSelect(o_), t.stored) << t.entered;
        EXPECT_EQ(MidiChannelMask(o_), 0xFFFF) << "all channels on again";
        EXPECT_EQ(MidiResendMask(o_), before != t.stored ? 0xFFFF : 0) << t.entered;
    }
    ClearResend();
    SetMidiOption(o_, kMidiBypassEffects, true);
    // An exact comparison: no other option may be set along with it.
    EXPECT_EQ(MidiOptions(o_), kMidiBypassEffects | kMidiSettingsChanged);
    EXPECT_EQ(MidiResendMask(o_), 0xFFFF);
    SetMidiOption(o_, kMidiMuteSysEx, true);
    SetMidiOption(o_, kMidiBypassEffects, false);
    EXPECT_TRUE(MidiOptions(o_) & kMidiMuteSysEx);
    EXPECT_FALSE(MidiOptions(o_) & kMidiBypassEffects);
    o_->ple_Byte2 = 0x50;  // crossfade edges in the high bits stay
    // Choice 8 reads back as 32, and the upper four bits must come through unchanged.
    SetMidiQuantizeChoice(o_, 8);
    EXPECT_EQ(MidiQuantize(o_), 32);
    EXPECT_EQ(o_->ple_Byte2 & 0xF0, 0x50);
}

}  // namespace
