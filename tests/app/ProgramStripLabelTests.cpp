// The strips' routing labels in the running program: the document's output, bus and input
// commands on the current track show in the open mixer's labels at once.
#include "ProgramMixerFixture.h"

#include "mixer/window/MixerMaster.h"
#include "view/HeaderLabels.h"

namespace {

using namespace mixertest;

// Sends routing commands to the main frame as WM_COMMAND messages and reads the captions back from
// the open mixer's control tree. Nothing pumps messages between a command and its check, so the
// labels must be right by the time SendMessage returns. The commands act on the current track, so
// each group selects its track first. Track 5 has to become a bus before track 0 is routed,
// because the bus command needs one after the track.
TEST_F(ProgramMixerTest, OutputBusAndInputCommandsShowInTheStripLabelsAtOnce) {
    ProjektInfo* vip = StartVipInMixer(0);
    ASSERT_NE(vip, nullptr);
    HWND frame = GetKorMainFrame()->Handle();
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    auto caption = [&](int32_t id, int32_t track) -> std::string {
        mixer::SctrlControl* c = mixer::SctrlFind(root, id, track, -1);
        return c ? c->caption : "(none)";
    };
    EXPECT_EQ(caption(mixer::kElTrackInfo, 5), "S:  6");
    std::snprintf(TrackAt(vip, 5)->si_Name, sizeof TrackAt(vip, 5)->si_Name, "Drums");
    SetCurrentTrack(vip, 5, -1, 1);
    ui::SendMessage(frame, WM_COMMAND, 33830, 0);  // "Submix Track"
    ASSERT_TRUE(TrackBusFlags(TrackAt(vip, 5)) & kBusIsBus);
    // The unnamed track showed its one-based number, index 5 as 6; once named, the name takes that
    // label and the number moves to the second one.
    EXPECT_EQ(caption(mixer::kElTrackInfo, 5), "Drums");
    EXPECT_EQ(caption(mixer::kElTrackInfo2, 5), "6");
    EXPECT_EQ(mixer::SctrlFindButtonState(root, mixer::kElTrackInfo, 5, -1), 1) << "a bus lights its name";

    SetCurrentTrack(vip, 0, -1, 1);
    ui::SendMessage(frame, WM_COMMAND, kCmdSubmixBus, 0);  // the first bus after the track
    ASSERT_TRUE(TrackBusFlags(TrackAt(vip, 0)) & kBusToBus);
    EXPECT_EQ(caption(mixer::kElTrackDest, 0), "Drums");
    ui::SendMessage(frame, WM_COMMAND, kCmdOutputDevice, 0);
    EXPECT_EQ(caption(mixer::kElTrackDest, 0), "StMast") << "back on the master's device";

    ui::SendMessage(frame, WM_COMMAND, kCmdRecordInput, 0);
    ui::SendMessage(frame, WM_COMMAND, kCmdInputLeft, 0);
    EXPECT_EQ(caption(mixer::kElTrackInput, 0), "   1 l");
    ui::SendMessage(frame, WM_COMMAND, kCmdInputMono, 0);
    EXPECT_EQ(caption(mixer::kElTrackInput, 0), "   1 m");
    EXPECT_NE(caption(mixer::kElMasterDestination, -1).find("1:"), std::string::npos)
        << caption(mixer::kElMasterDestination, -1);
}

}  // namespace
