// The track-wise rules of the track properties without windows: the pair partner, the output
// and record input "Track/Dev +" gives the next track, and the record file names the menu gives
// every track, unique in the project.
#include <gtest/gtest.h>

#include <string>

#include "EditTestEnv.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/SampleInfo.h"
#include "edit/TrackProperties.h"
#include "project/VipTestEnv.h"

namespace {

// Every test starts with a fresh project of four tracks. Its name has a space and a dot in it on
// purpose for the record names, where both turn into underscores: "My_Song_v1".
class TrackPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
        vip_ = viptest::MakeProjekt(folder_.path, "My Song.v1.VIP", kProjektVip, 4, 44100);
        ASSERT_NE(vip_, nullptr);
    }
    void TearDown() override {
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    SampleInfo* T(int32_t i) { return viptest::TrackOf(vip_, i); }
    edittest::Folder folder_;
    ProjektInfo* vip_ = nullptr;
};

TEST_F(TrackPropertiesTest, PairedTrackByTheFormatFlags) {
    // Clears the sides the tracks may have from their creation, so that only the flags set below
    // decide the pairs.
    for (int i = 0; i < 4; ++i) T(i)->si_Format &= ~(kSfLeft | kSfRight);
    T(0)->si_Format |= kSfLeft;
    T(1)->si_Format |= kSfRight;
    EXPECT_EQ(GetPairedTrack(vip_, T(0)), T(1));
    EXPECT_EQ(GetPairedTrack(vip_, T(1)), T(0));
    EXPECT_EQ(GetPairedTrack(vip_, T(2)), nullptr) << "no flags, no partner";
    T(3)->si_Format |= kSfLeft;
    EXPECT_EQ(GetPairedTrack(vip_, T(3)), nullptr) << "the last track has no next";
    // With both flags set, the right one wins and the previous track is returned. That track is a
    // right one itself, so the partner is found by position and its own flags are not asked.
    T(2)->si_Format |= kSfLeft | kSfRight;
    EXPECT_EQ(GetPairedTrack(vip_, T(2)), T(1)) << "the right flag is tested first";
}

TEST(TrackNextRouting, OutputAndInputRules) {
    // Channels 1 is a left track, 2 a right one. A left track counts as hard left at -32768 but
    // not at -32700; a right one as hard right at 32701 but not at 32700. Only then is a pan
    // returned, otherwise kKeepPan. Devices count from 0, so with four of them device 3 is held.
    const struct { const char* name; int32_t devices, d, channels, pan, device, nextPan; } outputs[] = {
        {"next device", 4, 1, 4, 0, 2, kKeepPan},
        {"held at the last", 4, 3, 4, 0, 3, kKeepPan},
        {"left hard left: same device, hard right", 4, 1, 1, -32768, 1, 32767},
        {"left not hard left", 4, 1, 1, -32700, 2, kKeepPan},
        {"right hard right: next device, hard left", 4, 1, 2, 32701, 2, -32768},
        {"right not hard right", 4, 1, 2, 32700, 2, kKeepPan},
    };
    for (const auto& o : outputs) {
        const NextOutput r = NextTrackOutput(o.devices, o.d, o.channels, o.pan);
        EXPECT_EQ(r.device, o.device) << o.name;
        EXPECT_EQ(r.pan, o.nextPan) << o.name;
    }
    // A left input needs no further device, as its right side is on the same one, and is armed
    // even on the last. A stereo input on the last device has nowhere to go: it stays on device 2
    // and is not armed.
    const struct { const char* name; int32_t devices, i, channels, device, nextChannels; bool arm; } inputs[] = {
        {"left: right on the same device", 3, 1, 1, 1, 2, true},
        {"right: left on the next", 3, 1, 2, 2, 1, true},
        {"stereo: stereo on the next", 3, 1, 4, 2, 4, true},
        {"mono: mono on the next", 3, 0, 8, 1, 8, true},
        {"stereo on the last device: not armed", 3, 2, 4, 2, 4, false},
        {"left on the last device: armed", 3, 2, 1, 2, 2, true},
    };
    for (const auto& in : inputs) {
        const NextInput r = NextTrackInput(in.devices, in.i, in.channels);
        EXPECT_EQ(r.device, in.device) << in.name;
        EXPECT_EQ(r.channels, in.nextChannels) << in.name;
        EXPECT_EQ(r.arm, in.arm) << in.name;
    }
}

TEST_F(TrackPropertiesTest, NextTrackRoutingNeedsDevicesAndANextTrack) {
    T(0)->si_TrackSettings[kTsOutputDevice] = 0;
    T(0)->si_TrackSettings[kTsRecordDevice] = 0;
    T(0)->si_TrackSettings[kTsInputMode] = 1;
    T(0)->si_Pan = -32768;
    T(0)->si_Flags |= kTrackArmedAudio;
    // A value that differs from track 0's device, so it shows whether the call wrote to the track
    // or left it alone.
    T(1)->si_TrackSettings[kTsOutputDevice] = 5;
    // True even though nothing is changed: the result says that there is a next track, not that
    // its routing was set. Only the call for track 3, the last, gives false.
    EXPECT_TRUE(ApplyNextTrackRouting(vip_, 0, 3, 0, 0));
    EXPECT_EQ(T(1)->si_TrackSettings[kTsOutputDevice], 5) << "without devices nothing changes";
    EXPECT_FALSE(T(1)->si_Flags & kTrackArmedAudio);
    EXPECT_TRUE(ApplyNextTrackRouting(vip_, 0, 3, 2, 2));
    EXPECT_EQ(T(1)->si_TrackSettings[kTsOutputDevice], 0);
    EXPECT_EQ(T(1)->si_Pan, 32767);
    EXPECT_EQ(T(1)->si_TrackSettings[kTsInputMode], 2);
    EXPECT_TRUE(T(1)->si_Flags & kTrackArmedAudio);
    EXPECT_FALSE(ApplyNextTrackRouting(vip_, 3, 3, 2, 2)) << "the last track";
}

TEST_F(TrackPropertiesTest, RecordNamesForEveryTrackAreUnique) {
    // Each name tests one rule. "Gtr" and "gtr" differ only in case and still count as equal, so
    // the second gets "_2". The colon and the space in "Bass: DI" each become an underscore. The
    // empty name falls back to "Track_04" where the track name stands alone.
    const char* names[4] = {"Gtr", "gtr", "Bass: DI", ""};
    for (int i = 0; i < 4; ++i) std::snprintf(T(i)->si_Name, sizeof T(i)->si_Name, "%s", names[i]);
    std::snprintf(T(1)->si_TakeName, sizeof T(1)->si_TakeName, "/takes/Take_02.HDP");
    const struct { int32_t command; const char* expected[4]; } cases[] = {
        {kRecNameTrack, {"Gtr.wav", "gtr_2.wav", "Bass__DI.wav", "Track_04.wav"}},
        {kRecNameNumberTrack, {"01_Gtr.wav", "02_gtr.wav", "03_Bass__DI.wav", "04_.wav"}},
        {kRecNameProjectTrack, {"My_Song_v1_Gtr.wav", "My_Song_v1_gtr_2.wav", "My_Song_v1_Bass__DI.wav", "My_Song_v1_.wav"}},
        {kRecNameProjectNumber, {"My_Song_v1_01.wav", "My_Song_v1_02.wav", "My_Song_v1_03.wav", "My_Song_v1_04.wav"}},
        // From track 2's file: its own "_02" goes, every track gets its number.
        {kRecNameTrackNumber, {"Take_01.wav", "Take_02.wav", "Take_03.wav", "Take_04.wav"}},
    };
    for (const auto& c : cases) {
        // Set again for every case, because each command overwrites the take names of all tracks,
        // and kRecNameTrackNumber builds on this one. Folder, extension and "_02" are dropped,
        // which leaves "Take" for "Take_01.wav" to "Take_04.wav".
        std::snprintf(T(1)->si_TakeName, sizeof T(1)->si_TakeName, "/takes/Take_02.HDP");
        ASSERT_TRUE(NameTrackRecordFiles(vip_, c.command, 1)) << c.command;
        for (int i = 0; i < 4; ++i) EXPECT_STREQ(T(i)->si_TakeName, c.expected[i]) << c.command << " track " << i + 1;
    }
    EXPECT_FALSE(NameTrackRecordFiles(vip_, 39765, 0));
}

}  // namespace
