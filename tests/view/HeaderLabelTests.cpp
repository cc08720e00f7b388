/*
 * Drives the track header code with a four-track project and three virtual audio devices, and
 * checks the label texts, track flags, menu ids and track values that come out. The fixture puts
 * the virtual devices in place before the device lists are built, because labels and menus depend
 * on those lists. Cases that need a window create a ViewWindow; the edit cases also publish its
 * handle in the global View for the hooks to return. Keys and menu commands get a pump of the
 * message queue before their effect on the window or the track is checked.
 */
#include <cstdio>
// Header labels, record-arming conflicts, the current track, popup menus chosen through the
// test hook, and the in-place value edit typed into with real keys.
#include "ViewTestEnv.h"
#include "controls/services/AppService.h"
#include "controls/services/DeviceUiService.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/SkinService.h"
#include "controls/services/TrackViewService.h"
#include "engine/render/TrackRouting.h"
#include "engine/devices/OutputDevices.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/audio/WaveDevice.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Window.h"
#include "support/Services.h"
#include "view/DrawModes.h"
#include "view/HeaderLabels.h"
#include "view/TrackHeader.h"

namespace {

// The view stand-in: logs menu commands and hands edit notifications to the in-place edits.
class ViewWindow : public ui::Window {
public:
    // Menu choices in the order they arrived. Notifications taken by the in-place edits are left
    // out, so a case can compare the whole list with its own choices.
    std::vector<UINT> commands;
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        if (m == WM_COMMAND) {
            // The edits come first: a notification they take must not be logged as a menu choice.
            if (HandleInPlaceEditCommand(w, l)) return 0;
            commands.push_back(LOWORD(w));
            return 0;
        }
        return Window::WindowProc(m, w, l);
    }
};
// Global because the GetViewWindow hooks below are lambdas without captures.
HWND View = nullptr;

// DrawModeTable is global and outlives the case, so the fixture changes entry 0 only between a
// saved copy and its return in TearDown().
class HeaderLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three virtual devices, for recording and playback.
        plat::VirtualDeviceConfig devices[3];
        const char* names[3] = {"Line", "Mic", "Digital"};
        for (int32_t i = 0; i < 3; ++i) std::snprintf(devices[i].vd_Name, sizeof devices[i].vd_Name, "%s", names[i]);
        // Devices and backend are set before the device layer starts and lists what it finds. A
        // count other than 3 ends the case here, since the labels and menu ids below rest on the
        // indices 0 to 2.
        plat::VirtualSetWaveDevices(devices, 3);
        plat::SelectWaveBackend(plat::WaveBackend::Virtual);
        IO_InitMultiChannelMMEOut();
        IO_InitMultiChannelMMEIn();
        BuildAudioOutDeviceList();
        ASSERT_EQ(GetAudioOutDeviceCount(), 3);
        saved_ = DrawModeTable[0];
        SetDrawModeWords(0, kDmButtons, 0, 200);
        ConfirmDrawModes();
    }
    void TearDown() override {
        // Controls are looked up by track and by project, so they are dropped while both still
        // exist: the project member is destroyed after TearDown().
        for (int32_t i = 0; i < 4; ++i) ForgetTrackControls(project.Track(i));
        ForgetProjectControls(project.pi);
        DrawModeTable[0] = saved_;
        // Copying the entry back does not touch the modes derived from it; confirming computes
        // them again.
        ConfirmDrawModes();
        // The window was a local of the case's body and is already gone, so a handle left here
        // would be stale.
        View = nullptr;
    }
    SampleInfo* T(int32_t i) { return project.Track(i); }
    // Sets the armed state directly and disarms nobody, so that a case can build a conflict first
    // and then have it resolved.
    void Arm(int32_t i, int32_t device, int32_t mode) {
        T(i)->si_TrackSettings[kTsRecordDeviceSlot] = device;
        T(i)->si_TrackSettings[kTsRecordChannels] = mode;
        T(i)->si_Flags |= kTrkArmed;
    }

    viewtest::TestProject project{kProjektVip, 4, 44100};
    viewtest::ViewCallsScope calls;

private:
    DrawModeEntry saved_{};
};

TEST_F(HeaderLabelTest, InputAndOutputLabels) {
    struct Case {
        int32_t device, mode;
        const char* label;
    };
    // The device number is shown one higher than the slot: slot 2 gives 3. Left, right and mono
    // add l, r or m. Stereo puts an R before a single digit, while 12 stands alone behind three
    // spaces. Slot 11 is labelled although only three devices exist.
    for (const Case& c : {Case{2, kChStereo, " R3"}, Case{2, kChLeft, " 3l"}, Case{11, kChMono, "   12m"},
                          Case{11, kChStereo, "   12"}, Case{0, kChRight, " 1r"}}) {
        T(0)->si_TrackSettings[kTsRecordDeviceSlot] = c.device;
        T(0)->si_TrackSettings[kTsRecordChannels] = c.mode;
        UpdateTrackInputLabel(project.pi, T(0), 0);
        EXPECT_STREQ(c.label, TrackControlsOf(T(0))->tc_Controls[kTcRecordDevice].he_Text);
    }
    // A wide button adds the device name.
    svc::skins::Patch().LabelButtonWidth = [](int32_t) { return int32_t(80); };
    // The channel mode is still kChRight from the last case of the loop, hence the r. Slot 1 is
    // the second device, Mic.
    T(0)->si_TrackSettings[kTsRecordDeviceSlot] = 1;
    UpdateTrackInputLabel(project.pi, T(0), 0);
    EXPECT_STREQ(" 2r: Mic", TrackControlsOf(T(0))->tc_Controls[kTcRecordDevice].he_Text);
    svc::skins::Patch().LabelButtonWidth = nullptr;
    // Outputs: on the master's device "M", elsewhere "P", routed into a bus "B".
    T(0)->si_TrackSettings[kTsOutputDeviceSlot] = 0;
    UpdateTrackOutputLabel(project.pi, T(0), 0);
    EXPECT_STREQ(" M1", TrackControlsOf(T(0))->tc_Controls[kTcPlayDevice].he_Text);
    T(0)->si_TrackSettings[kTsOutputDeviceSlot] = 1;
    UpdateTrackOutputLabel(project.pi, T(0), 0);
    EXPECT_STREQ(" P2", TrackControlsOf(T(0))->tc_Controls[kTcPlayDevice].he_Text);
    // The output slot still holds device 1, so the label shows that the bus flag wins over it. The
    // target is printed as stored, 3 giving B3, while device slots are printed one higher.
    TrackBusFlags(T(0)) |= kBusToBus;  // routed into a bus
    TrackOutputTarget(T(0)) = 3;
    UpdateTrackOutputLabel(project.pi, T(0), 0);
    EXPECT_STREQ(" B3", TrackControlsOf(T(0))->tc_Controls[kTcPlayDevice].he_Text);
    // Mute state words.
    T(1)->si_Flags |= 0x1 | kTrkSecondMute;
    UpdateTrackMuteButton(project.pi, T(1), 0, 0);
    EXPECT_EQ(kHeOn | kHeSecondState, TrackControlsOf(T(1))->tc_Controls[kTcMute].he_State & 0x3);
    // kTrkSecondMute stays set, yet both state bits go out: it shows only while 0x1 is set too.
    T(1)->si_Flags &= ~0x1u;
    UpdateTrackMuteButton(project.pi, T(1), 0, 0);
    EXPECT_EQ(0u, TrackControlsOf(T(1))->tc_Controls[kTcMute].he_State & 0x3);
}

// Left and right of one device can go to two armed tracks at once, in either order. The same
// channel twice, or stereo over one side, is a conflict.
TEST_F(HeaderLabelTest, ArmingKeepsLeftWithRightAndStereoDisarmsBoth) {
    EXPECT_EQ(0, ChannelsConflict(kChLeft, kChRight));
    EXPECT_EQ(0, ChannelsConflict(kChRight, kChLeft));
    EXPECT_EQ(1, ChannelsConflict(kChLeft, kChLeft));
    EXPECT_EQ(1, ChannelsConflict(kChStereo, kChRight));
    EXPECT_EQ(1, ChannelsConflict(kChMono, kChMono));
    Arm(0, 1, kChLeft);
    Arm(1, 1, kChRight);
    Arm(3, 2, kChStereo);  // another device stays armed
    DisarmConflictingTracks(project.pi, 1, 1, kChRight);
    EXPECT_TRUE(T(0)->si_Flags & kTrkArmed);
    EXPECT_TRUE(T(1)->si_Flags & kTrkArmed);
    Arm(2, 1, kChStereo);
    // The arguments are the device, the track just armed and its mode. Track 2 is named so that it
    // is spared, though its own stereo would clash with itself; tracks 0 and 1 lose their arming,
    // and track 3 records from device 2.
    DisarmConflictingTracks(project.pi, 1, 2, kChStereo);
    EXPECT_FALSE(T(0)->si_Flags & kTrkArmed);
    EXPECT_FALSE(T(1)->si_Flags & kTrkArmed);
    EXPECT_TRUE(T(2)->si_Flags & kTrkArmed);
    EXPECT_TRUE(T(3)->si_Flags & kTrkArmed);
}

TEST_F(HeaderLabelTest, CurrentTrackAndTheRangeSpan) {
    EXPECT_EQ(0, SetCurrentTrack(project.pi, 4, 0, 0));  // outside 0..3
    EXPECT_EQ(0, GetCurrentTrack(project.pi));
    project.pi->pi_ViewRecord.pvr_CurrentTrack = 9;  // stale: beyond the track count
    EXPECT_EQ(0, GetCurrentTrack(project.pi));
    project.pi->pi_RangeInfo.ri_Left = 100;
    project.pi->pi_RangeInfo.ri_Right = 900;
    project.pi->pi_RangeInfo.ri_StartChannel = 0;
    project.pi->pi_RangeInfo.ri_EndChannel = 1;
    // Track 1 lies inside the span 0 to 1 and the last argument is 0, so the span stays. Editing
    // therefore still addresses track 0 although another track was made current.
    EXPECT_EQ(1, SetCurrentTrack(project.pi, 1, 0, 0));
    EXPECT_EQ(0, GetEditTrack(project.pi));  // the span's first track
    EXPECT_EQ(0, project.pi->pi_RangeInfo.ri_StartChannel);
    std::vector<std::string> status;
    // A lambda without captures can still name a static. The pointer is set on each run because
    // the vector it points to is a local.
    static std::vector<std::string>* log;
    log = &status;
    svc::app::Patch().SetStatusText = [](int32_t pane, const char* text, uint32_t) {
        if (pane == 2) log->push_back(text);
    };
    // Track 3 lies outside the span and the last argument is 1: the track span goes to -1, while
    // the borders 100 and 900 stay. Without a span the edit track is the current one.
    EXPECT_EQ(1, SetCurrentTrack(project.pi, 3, 0, 1));
    EXPECT_EQ(3, GetCurrentTrack(project.pi));
    EXPECT_EQ(-1, project.pi->pi_RangeInfo.ri_StartChannel);
    EXPECT_EQ(100, project.pi->pi_RangeInfo.ri_Left);
    EXPECT_EQ(900, project.pi->pi_RangeInfo.ri_Right);
    EXPECT_EQ(3, GetEditTrack(project.pi));
    // One text for pane 2, with the track index 3 shown one-based.
    ASSERT_EQ(1u, status.size());
    EXPECT_EQ("Track 4", status[0]);
}

TEST_F(HeaderLabelTest, PopupChoicesReachTheOwner) {
    ViewWindow owner;
    ASSERT_TRUE(owner.Create("view", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr));
    // Record inputs: the devices, then the built-in channel items.
    ui::test::ChooseNextPopupItem(kCmdRecordInput + 2);
    // The choice is set before the menu opens, as the call returns only once the menu is done. The
    // id comes back as the result and also reaches the owner as WM_COMMAND, which the list at the
    // end checks.
    EXPECT_EQ(int32_t(kCmdRecordInput + 2), ShowRecordInputMenu(project.pi, 0, POINT{10, 10}, owner));
    ui::test::ChooseNextPopupItem(kCmdInputLeft);
    EXPECT_EQ(int32_t(kCmdInputLeft), ShowRecordInputMenu(project.pi, 0, POINT{10, 10}, owner));
    // A device that is not there is not offered.
    ui::test::ChooseNextPopupItem(kCmdRecordInput + 3);
    // Three devices take the offsets 0 to 2, so offset 3 matches no item: the result is 0 and the
    // owner gets no command.
    EXPECT_EQ(0, ShowRecordInputMenu(project.pi, 0, POINT{10, 10}, owner));
    // Outputs of a track: devices and the submix busses after the current track.
    T(2)->si_StripGroup.sg_Kind = 2;
    std::snprintf(T(2)->si_Name, sizeof T(2)->si_Name, "Drums");
    T(3)->si_StripGroup.sg_Kind = 2;
    // The offset counts busses and not tracks: here tracks 2 and 3 are the busses, and track 1 is
    // none.
    ui::test::ChooseNextPopupItem(kCmdSubmixBus + 1);
    EXPECT_EQ(int32_t(kCmdSubmixBus + 1), ShowTrackOutputMenu(project.pi, 0, POINT{5, 5}, owner, 0, -1, 0x1, nullptr));
    EXPECT_EQ(-1, GetOutputMenuTarget());
    EXPECT_EQ(1, GetOutputMenuKind());
    ui::test::ChooseNextPopupItem(kCmdOutputDevice + 1);
    EXPECT_EQ(int32_t(kCmdOutputDevice + 1), ShowTrackOutputMenu(project.pi, 0, POINT{5, 5}, owner, 0, -1, 0x1, nullptr));
    // A named menu from the registered resources; an unknown one shows nothing.
    ui::RegisterMenu("POPUP_TRACK", {ui::MenuItem{"Track", 0, 0, {ui::MenuItem{"&Delete Track", 33001, 0, {}}}}});
    ui::test::ChooseNextPopupItem(33001);
    EXPECT_EQ(33001, ShowTrackPopup(project.pi, owner, POINT{20, 20}, 0));
    EXPECT_EQ(0, TrackNamedPopupMenu("POPUP_NOT_THERE", POINT{0, 0}, 0, owner));
    ui::PumpPendingMessages();
    // Instrument outputs in pairs under "VSTi Outputs".
    svc::effectsui::Patch().GetInstrument = [](ProjektInfo*, int32_t n, int32_t* index, char* name, int32_t size,
                                               int32_t* outputs) -> int32_t {
        // Instruments are asked for by number from 0, and the answer 0 means there is none with
        // that number.
        if (n > 0) return 0;
        *index = 1;
        std::snprintf(name, size_t(size), "Synth");
        *outputs = 4;
        return 1;
    };
    std::vector<ui::MenuItem> extra;
    AppendVstiOutputsMenu(project.pi, &extra);
    ASSERT_EQ(1u, extra.size());
    // Four outputs make two pairs. The second one, 3 + 4, stands at position 2 but has the id
    // offset 1, so position and offset must not be mixed up.
    ASSERT_EQ(3u, extra[0].items.size());
    EXPECT_EQ("VSTi  1: Synth ( 3 + 4)", extra[0].items[2].text);
    EXPECT_EQ(kCmdInstrumentOutput + 1, extra[0].items[2].id);
    // The same instrument outputs are also offered as record inputs.
    ui::test::ChooseNextPopupItem(kCmdInstrumentOutput + 1);
    EXPECT_EQ(int32_t(kCmdInstrumentOutput + 1), ShowRecordInputMenu(project.pi, 0, POINT{10, 10}, owner));
    // The menu helpers.
    std::vector<ui::MenuItem> menu{ui::MenuItem{"A", 0, 0, {ui::MenuItem{"x", 5, 0, {}}}}, ui::MenuItem{"y", 6, 0, {}}};
    // The result is the list that directly holds the id, not the item: 6 stands at the top level,
    // 5 inside the submenu of A, and 7 nowhere.
    EXPECT_EQ(&menu, FindMenuWithCommand(&menu, 6));
    EXPECT_EQ(&menu[0].items, FindMenuWithCommand(&menu, 5));
    EXPECT_EQ(nullptr, FindMenuWithCommand(&menu, 7));
    ui::PumpPendingMessages();
    // The refused device and the unknown menu leave no entry; the other choices stand in the order
    // they were made.
    const std::vector<UINT> expected{kCmdRecordInput + 2, kCmdInputLeft, kCmdSubmixBus + 1, kCmdOutputDevice + 1,
                                     33001, kCmdInstrumentOutput + 1};
    EXPECT_EQ(expected, owner.commands);
}

TEST_F(HeaderLabelTest, ValueEditAppliesTypedDecibels) {
    // These conversions are the reference for the typed values below: -6 has to give the volume
    // 77, and 6 the pan 16344.
    EXPECT_EQ(32767, VolumeFromDb(0));
    EXPECT_EQ(77, VolumeFromDb(-6));
    EXPECT_EQ(0, PanFromDb(0));
    EXPECT_EQ(16344, PanFromDb(6));
    ViewWindow view;
    ASSERT_TRUE(view.Create("view", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr));
    View = view.Handle();
    ViewCalls.GetViewWindow = [](ProjektInfo*) { return View; };
    SampleInfo* si = T(0);
    si->si_Volume = 32767;
    HeaderElement& box = TrackControlsOf(si)->tc_Controls[kTcVolumeLabel];
    EXPECT_EQ(0, OpenValueEdit(project.pi, si, 0));  // no height: no edit
    box.he_X = 20, box.he_Y = 20, box.he_Width = 50, box.he_Height = 16;
    FormatTrackVolume(project.pi, si);
    // The last argument picks the value to edit, 0 for the volume and 1 for the pan, and each uses
    // its own header box.
    ASSERT_EQ(1, OpenValueEdit(project.pi, si, 0));
    HWND edit = GetValueEditWindow();
    ASSERT_NE(nullptr, edit);
    EXPECT_EQ(&box, GetValueEditElement());
    // Captures edit by reference, so the handle must be fetched again after each reopening or the
    // keys go to the closed window. The character travels with the press only, and the pump lets
    // the edit's notifications reach the view before the next check.
    auto key = [&](UINT vk, const char* text = nullptr) {
        ui::test::SendKey(edit, vk, true, 0, text);
        ui::test::SendKey(edit, vk, false, 0);
        ui::PumpPendingMessages();
    };
    // Typing applies at once; Enter keeps it.
    key(VK_OEM_MINUS, "-");
    key('6', "6");
    // The same as VolumeFromDb(-6), so the typed text replaced what the box held instead of being
    // added to it. The edit is still open here.
    EXPECT_EQ(77, si->si_Volume);
    key(VK_RETURN);
    EXPECT_EQ(nullptr, GetValueEditElement());
    EXPECT_EQ(77, si->si_Volume);
    // Escape restores the remembered value.
    ASSERT_EQ(1, OpenValueEdit(project.pi, si, 0));
    edit = GetValueEditWindow();
    key('3', "3");
    // Plus 3 dB lies above the 32767 of 0 dB. The track already has the new volume, so Escape must
    // write back the 77 from the time of opening, not merely close the edit.
    EXPECT_GT(si->si_Volume, 32767);
    key(VK_ESCAPE);
    EXPECT_EQ(nullptr, GetValueEditElement());
    EXPECT_EQ(77, si->si_Volume);
    // Pan: typing 6 gives 16344.
    HeaderElement& pbox = TrackControlsOf(si)->tc_Controls[kTcPanLabel];
    // The pan box needs a height of its own, as a box without one opens no edit.
    pbox.he_X = 20, pbox.he_Y = 50, pbox.he_Width = 50, pbox.he_Height = 16;
    ASSERT_EQ(1, OpenValueEdit(project.pi, si, 1));
    edit = GetValueEditWindow();
    key('6', "6");
    key(VK_RETURN);
    EXPECT_EQ(16344, si->si_Pan);
    // Losing the focus closes the edit and keeps what was typed.
    ASSERT_EQ(1, OpenValueEdit(project.pi, si, 1));
    edit = GetValueEditWindow();
    key('0', "0");
    EXPECT_EQ(0, si->si_Pan);
    // The pan was 16344 when this edit opened, so a remaining 0 proves that losing the focus keeps
    // the entry, unlike Escape.
    ui::SetFocus(view);
    ui::PumpPendingMessages();
    EXPECT_EQ(nullptr, GetValueEditElement());
    EXPECT_EQ(0, si->si_Pan);
}

TEST_F(HeaderLabelTest, TimeEditOnlyForRangeDisplays) {
    ViewWindow view;
    ASSERT_TRUE(view.Create("view", WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr));
    View = view.Handle();
    ViewCalls.GetViewWindow = [](ProjektInfo*) { return View; };
    static int32_t kind;
    static std::vector<int64_t> applied;
    // Statics keep their contents when the case is repeated in one process, so the list is emptied
    // first.
    applied.clear();
    ViewCalls.GetTimeDisplay = [](ProjektInfo*, int32_t, int32_t, int32_t* k, RECT* r) {
        *k = kind;
        *r = RECT{10, 150, 90, 165};
        return 1;
    };
    svc::trackview::Patch().ApplyTimeDisplayEntry = [](ProjektInfo*, int32_t, int32_t, int64_t v) { applied.push_back(v); };
    project.pi->pi_RangeInfo.ri_Left = 4410;
    project.pi->pi_RangeInfo.ri_Right = 8820;
    kind = 5;  // not a value of the marked range
    EXPECT_EQ(0, OpenTimeEdit(project.pi, 0, 0));
    EXPECT_EQ(nullptr, GetTimeEditWindow());
    kind = 1;  // the length
    ASSERT_EQ(1, OpenTimeEdit(project.pi, 0, 0));
    HWND edit = GetTimeEditWindow();
    ASSERT_NE(nullptr, edit);
    RECT r{};
    ui::GetWindowRect(edit, &r);
    // The display given by the hook is 80 x 15, which makes the edit 100 x 25.
    EXPECT_EQ(100, r.right - r.left);  // the display enlarged by 20 x 10
    EXPECT_EQ(25, r.bottom - r.top);
    // Escape must close the edit without a call to ApplyTimeDisplayEntry.
    ui::test::SendKey(edit, VK_ESCAPE, true);
    ui::PumpPendingMessages();
    EXPECT_EQ(nullptr, GetTimeEditWindow());
    EXPECT_TRUE(applied.empty());
    ASSERT_EQ(1, OpenTimeEdit(project.pi, 0, 0));
    ui::test::SendKey(GetTimeEditWindow(), VK_RETURN, true);
    ui::PumpPendingMessages();
    EXPECT_EQ(nullptr, GetTimeEditWindow());
    // Enter on untouched text hands back the length it was opened with, 8820 - 4410 = 4410. The
    // single entry also shows that the value is applied once and not again when the edit closes.
    EXPECT_EQ(std::vector<int64_t>{4410}, applied);
}

}  // namespace
