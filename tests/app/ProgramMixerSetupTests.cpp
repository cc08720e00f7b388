// "Project Mixer Setup" in the running program on an 8-track VIP: the track menu's command opens
// the dialog, real input sets it up (busses added, no master, tracks on the mono devices, the
// dynamics and latency boxes); a preset saved from the dialog is applied from the mixer's preset
// control through the document's popup dispatcher and read back into the dialog, then deleted;
// applying a setup keeps or assigns what each field says (a table of cases).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "ProgramMixerFixture.h"
#include "app/frame/MainFrame.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/render/TrackRouting.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerSetup.h"
#include "mixer/window/MixerTailGroup.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/model/SurroundLaw.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "record/RecordUnits.h"

namespace {

using dlgtest::Checked;
using dlgtest::Click;
using dlgtest::Text;

using mixertest::kRate;
// The command toggles the window: the tests in ProgramMixerTests.cpp send the same number a second
// time to close it, so a test that needs the window open sends it once.
constexpr UINT kCmdMixerWindow = 33271;

// Stands in for the program's own message and question boxes, so that a test runs on without a
// person to press a button, and keeps the texts for the checks.
class AnsweringUser : public UserServices {
public:
    // Answers OK at once; a null text is recorded as an empty string, because building a
    // std::string from a null pointer is undefined.
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        messages.emplace_back(text ? text : "");
        return kIdOk;
    }
    // Returns whatever answer holds at the time of the call, so a dialog handler can change the
    // reply between two clicks.
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        questions.emplace_back(text ? text : "");
        return answer;
    }
    // The reply to the next question. In the delete test 1 confirms and 2 declines; Start() sets
    // it to 1.
    int32_t answer = 1;
    // Both lists grow over the whole test and are not cleared, so a size check counts from Start()
    // on: one message after the 999 limit and still one after OK means that applying gave none.
    std::vector<std::string> questions, messages;
};

// Adds to the mixer fixture the two named devices, the answering user services and the helpers
// that work modal dialogs. Start() must have returned a project before RunDialog is used.
class ProgramMixerSetupTest : public mixertest::ProgramMixerTest {
protected:
    // The earlier services go back in before the base class tears the program down, because user_
    // dies with the fixture and the program must not keep a pointer to it.
    void TearDown() override {
        if (previous_) InstallUserServices(previous_);
        ProgramMixerTest::TearDown();
    }
    // The program on two virtual devices with an 8-track VIP and its mixer.
    ProjektInfo* Start() {
        // Becomes the default record device: the cases at the end expect input 1 for a table entry
        // beyond the devices and for the mode that assigns inputs.
        ini("Special", "RecordDevice", "1");
        std::snprintf(devices_[1].vd_Name, sizeof devices_[1].vd_Name, "Virtual Device 2");
        // The devices are set before the program opens its file, so that it comes up with two of
        // them; the mono and multi I/O checks need at least two outputs.
        plat::VirtualSetWaveDevices(devices_, 2);
        ui::test::OnNextModalDialog(nullptr);
        started_ = true;
        if (!OpenOnCommandLine(wav_)) return nullptr;
        ProjektInfo* vip = NewVip(8, kRate);
        if (!vip) return nullptr;
        // Makes the mixer's controls without opening its window, so that MixerRootOf() and the
        // master's visibility can be checked in tests which do not show the mixer.
        mixer::MixerCreateRoot(vip);
        user_.answer = 1;
        // Saved before the replacement and after the early returns above: if the start fails,
        // previous_ stays null and TearDown() puts nothing back.
        previous_ = GetUserServices();
        InstallUserServices(&user_);
        return vip;
    }
    // The dialog opened through the track menu's command, worked by fn.
    bool RunDialog(const std::function<void(HWND)>& fn) {
        bool ran = false;
        // The handler must be in place before the command is sent, as the dialog can come up
        // within that call. fn has to close the dialog itself, with OK, Cancel or a page button.
        // The result tells whether the dialog came up at all.
        ui::test::OnNextModalDialog([&](HWND dlg) {
            ran = true;
            fn(dlg);
        });
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, mixer::kCmdMixerSetup, 0);
        ui::PumpPendingMessages();
        return ran;
    }
    // Arms the answer for a file dialog that is still to open, so call it directly before the
    // click that opens one. The name is captured by value because the handler runs after this
    // function has returned, when the caller's string may be gone.
    static void AnswerFileDialog(const std::string& name) {
        ui::test::OnNextModalDialog([name](HWND dlg) {
            ui::test::TypeText(ui::GetDlgItem(dlg, controls::kFileNameId), name.c_str());
            ui::test::ClickControl(ui::GetDlgItem(dlg, 1));
        });
    }
    // The caller appends the file name straight to the result, so the folder has to come back with
    // its trailing separator.
    static std::string PresetFolder() {
        char folder[kMaxPath] = "";
        controls::GetFxPresetFolder(folder);
        return folder;
    }
    plat::VirtualDeviceConfig devices_[2]{};
    AnsweringUser user_;
    // Null as long as user_ is not installed; TearDown() tests it for that.
    UserServices* previous_ = nullptr;
};

TEST_F(ProgramMixerSetupTest, TheDialogAddsBussesDropsTheMasterAndAssignsMonoDevices) {
    ProjektInfo* vip = Start();
    ASSERT_NE(vip, nullptr);
    const int32_t a = GetActiveAudioOutDeviceCount();
    ASSERT_GE(a, 2);
    // Two mono tracks share a device, so 2a of the 8 tracks are assigned. With 3 devices tracks 0
    // to 5 are taken and track 6 is left to show the default; with 4 no track would be left.
    ASSERT_LT(a, 4) << "tracks from 2a on keep the default device";
    SampleInfo* routed = TrackAt(vip, 1);
    // Track 1 already feeds a bus. Its target 7 is a value the mono assignment cannot give here,
    // as k / 2 is at most 2, so finding 7 afterwards proves that the track was left alone.
    TrackBusFlags(routed) |= kBusToBus;
    TrackOutputTarget(routed) = 7;
    const int32_t routedPan = routed->si_Pan;
    ASSERT_EQ(mixer::IsMasterGroupVisible(vip), 1);
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        char title[256] = "";
        ui::GetWindowText(dlg, title, int(sizeof title));
        EXPECT_STREQ(title, "Project Mixer Setup");
        EXPECT_EQ(Text(dlg, mixer::kMsTracks), "8");
        EXPECT_EQ(Text(dlg, mixer::kMsSubmix), "0");
        for (int32_t keep : {mixer::kMsKeepTracks, mixer::kMsKeepBusses, mixer::kMsKeepAuxes, mixer::kMsKeepMasters})
            EXPECT_TRUE(Checked(dlg, keep)) << keep;
        EXPECT_TRUE(Checked(dlg, mixer::kMsStereoMaster));
        EXPECT_TRUE(Checked(dlg, mixer::kMsLatency));
        EXPECT_FALSE(Checked(dlg, mixer::kMsAdvancedDyn));
        EXPECT_TRUE(Checked(dlg, mixer::kMsPageMixer)) << "this page's button is pressed";
        EXPECT_FALSE(dlgtest::Visible(dlg, 761)) << "the hidden controls stay hidden";
        // Submix busses: + twice, - once, + again; the keep box clears.
        for (int32_t id : {mixer::kMsSubmixPlus, mixer::kMsSubmixPlus, mixer::kMsSubmixMinus, mixer::kMsSubmixPlus})
            Click(dlg, id);
        EXPECT_EQ(Text(dlg, mixer::kMsSubmix), "2");
        EXPECT_FALSE(Checked(dlg, mixer::kMsKeepBusses));
        // Past 999 submix busses the limit's message, and the number stays.
        dlgtest::Type(dlg, mixer::kMsSubmix, "999");
        Click(dlg, mixer::kMsSubmixPlus);
        EXPECT_EQ(Text(dlg, mixer::kMsSubmix), "999");
        ASSERT_EQ(user_.messages.size(), 1u);
        EXPECT_NE(user_.messages[0].find("999 Submix Busses"), std::string::npos) << user_.messages[0];
        // Back from the limit to 2, the number that OK applies: 8 tracks, 2 submix busses and the
        // 1 aux bus typed below make the 11 tracks expected afterwards.
        dlgtest::Type(dlg, mixer::kMsSubmix, "2");
        // "-" of the aux busses stops at 0; typing clears its keep box.
        Click(dlg, mixer::kMsAuxMinus);
        EXPECT_EQ(Text(dlg, mixer::kMsAux), "0");
        dlgtest::Type(dlg, mixer::kMsAux, "1");
        EXPECT_FALSE(Checked(dlg, mixer::kMsKeepAuxes));
        EXPECT_TRUE(Checked(dlg, mixer::kMsKeepTracks));
        Click(dlg, mixer::kMsNoMaster);
        EXPECT_FALSE(Checked(dlg, mixer::kMsKeepMasters)) << "a master button clears its keep box";
        dlgtest::Choose(dlg, mixer::kMsRouting, 4);  // "Assign tracks to different mono device"
        // Both boxes flip from the states checked above, dynamics from off to on and latency from
        // on to off. The latency bit works the other way round: clearing the box sets bit 0 of
        // pi_Flags.
        Click(dlg, mixer::kMsAdvancedDyn);
        Click(dlg, mixer::kMsLatency);
        dlgtest::Png(dlg, "mixer_setup.png");
        Click(dlg, IDOK);
    }));
    ASSERT_EQ(TrackCount(vip), 11);
    EXPECT_EQ(mixer::MixerRootOf(vip)->stripCount, 11) << "the mixer shows the new tracks";
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(TrackBusFlags(TrackAt(vip, i)) & (kBusIsBus | kBusIsAux), 0u) << i;
    // The new tracks stand behind the plain ones, submix busses before the aux bus: 8 and 9 are
    // submix, 10 is aux.
    EXPECT_TRUE(TrackBusFlags(TrackAt(vip, 8)) & kBusIsBus);
    EXPECT_TRUE(TrackBusFlags(TrackAt(vip, 9)) & kBusIsBus);
    EXPECT_TRUE(TrackBusFlags(TrackAt(vip, 10)) & kBusIsAux);
    // Mono devices from track 1: device k / 2, hard left for even k, right for odd; the track
    // routed to a bus is skipped.
    for (int32_t k = 0; k < 2 * a; ++k) {
        SampleInfo* t = TrackAt(vip, k);
        // The skipped track still uses up its place. Track 1 would have been device 0 right, and
        // track 2 gets device 1 left all the same, not the channel that stayed free.
        if (t == routed) continue;
        EXPECT_EQ(TrackOutputTarget(t), k / 2) << k;
        EXPECT_EQ(t->si_Pan, (k & 1) ? 32767 : -32768) << k;
    }
    EXPECT_EQ(TrackOutputTarget(routed), 7);
    EXPECT_EQ(routed->si_Pan, routedPan);
    // The first track past the mono pairs, index 4 with two devices, falls back to the default
    // output.
    EXPECT_EQ(TrackOutputTarget(TrackAt(vip, 2 * a)), PlaySettings.PlayDevice);
    // No master: the strip hidden, the section's output inactive.
    EXPECT_EQ(mixer::IsMasterGroupVisible(vip), 0);
    EXPECT_EQ(MasterDevice(GetMasterSection(vip, 0)), -2);
    EXPECT_TRUE(vip->pi_Flags & 0x40000000u) << "advanced dynamics";
    EXPECT_TRUE(vip->pi_Flags & 0x1u) << "latency compensation off";
    EXPECT_EQ(user_.messages.size(), 1u) << "no message from applying";
}

TEST_F(ProgramMixerSetupTest, APresetSavedInTheDialogIsAppliedFromTheMixerAndDeleted) {
    ProjektInfo* vip = Start();
    ASSERT_NE(vip, nullptr);
    const int32_t a = GetActiveAudioOutDeviceCount();
    // The user types "Multi" without an extension, so this path also checks that saving adds
    // ".mis".
    const std::string preset = PresetFolder() + "Multi.mis";
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        EXPECT_EQ(ui::SendDlgItemMessage(dlg, mixer::kMsPresets, CB_GETCOUNT, 0, 0), 0);
        // Typing a count clears the keep box as a click on plus does; the file shows it as
        // KeepTracks=0, and the reopened dialog as an unchecked box.
        dlgtest::Type(dlg, mixer::kMsTracks, "10");
        dlgtest::Choose(dlg, mixer::kMsRouting, 3);  // Multi I/O
        // Armed inside the setup dialog's own handler, right before Save, so that it answers the
        // file dialog nested in the setup dialog.
        AnswerFileDialog("Multi");
        Click(dlg, mixer::kMsSave);
        EXPECT_EQ(ui::SendDlgItemMessage(dlg, mixer::kMsPresets, CB_GETCOUNT, 0, 0), 1) << "the list is refilled";
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(TrackCount(vip), 8) << "Cancel applies nothing";
    std::ifstream in(preset);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // rfind from position 0 can match only at the very start, so these three lines must head the
    // file, while the finds below accept their text at any place. If the file could not be opened
    // the string is empty and the check fails.
    EXPECT_EQ(s.rfind("MixerSetup=1\nDeviceMode=2\nDevicePlayRecord=0\n", 0), 0u) << s;
    EXPECT_NE(s.find("\nKeepTracks=0\n"), std::string::npos);
    EXPECT_NE(s.find("\nTracks=10\n"), std::string::npos);
    EXPECT_NE(s.find("\nTrack=7\nBus=0\nAux=0\n2Bus=0\n2Surround=0\n"), std::string::npos) << "a block per track";
    // The track blocks describe the project as it stands at saving, tracks 0 to 7, and not the 10
    // tracks typed into the dialog.
    EXPECT_EQ(s.find("Track=8\n"), std::string::npos);

    // The mixer window's controls.
    HWND frame = GetKorMainFrame()->Handle();
    ui::SendMessage(frame, WM_COMMAND, kCmdMixerWindow, 0);
    ui::PumpPendingMessages();
    ASSERT_EQ(mixer::GetMixerProject(), vip);
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    // The -1 stands where a fader lookup passes its strip's index; this control belongs to no
    // track strip.
    mixer::SctrlControl* control = mixer::SctrlFind(root, mixer::kElMixerPreset, -1, 0);
    ASSERT_NE(control, nullptr);
    ASSERT_GT(control->right, 0) << "the skin places the preset control";
    HWND window = mixer::GetMixerWindow(nullptr);
    // Static so that the lambda can use it without a capture and it outlives the test body. The
    // clock jumps 10000 at each reading, which keeps two clicks on the same control from counting
    // as a double click.
    static uint32_t now = 0;
    mixer::SetSctrlClock([] { return now += 10000; });
    auto click = [&](mixer::SctrlControl* c) {
        // The centre of the control in layout units, times the zoom, gives window pixels: left 10
        // and right 30 at zoom 1.5 give 20 * 1.5 = 30.
        const int32_t x = int32_t((c->left + c->right) / 2 * root->zoomX);
        const int32_t y = int32_t((c->top + c->bottom) / 2 * root->zoomY);
        ui::test::SendMouse(window, ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(window, ui::test::kLeftUp, x, y, 0);
        ui::PumpPendingMessages();
    };
    // The mixer's setup control opens the dialog; the list's preset shows its values.
    mixer::SctrlControl* setup = mixer::SctrlFind(root, mixer::kElMixerSetup, -1, 0);
    ASSERT_NE(setup, nullptr);
    bool opened = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        opened = true;
        EXPECT_EQ(Text(dlg, mixer::kMsTracks), "8");
        // Choosing from the list only fills the fields: the count turns to 10 in the dialog while
        // the project still has 8 tracks after Cancel.
        dlgtest::Choose(dlg, mixer::kMsPresets, 0);
        EXPECT_EQ(Text(dlg, mixer::kMsTracks), "10");
        EXPECT_EQ(dlgtest::Selected(dlg, mixer::kMsRouting), 3) << "mode 2 is list index 3";
        EXPECT_FALSE(Checked(dlg, mixer::kMsKeepTracks));
        Click(dlg, IDCANCEL);
    });
    click(setup);
    ASSERT_TRUE(opened);
    EXPECT_EQ(TrackCount(vip), 8);

    // The preset control's popup lists the preset; the choice applies it.
    ui::test::ChooseNextPopupItem(controls::kPresetFirstCommand);
    click(control);
    ASSERT_EQ(TrackCount(vip), 10) << "two plain tracks appended";
    // Multi I/O gives track k the device k while there is one. With two devices tracks 0 and 1 get
    // 0 and 1, and tracks 2 to 9, the two new ones included, get the default.
    for (int32_t k = 0; k < 10; ++k)
        EXPECT_EQ(TrackOutputTarget(TrackAt(vip, k)), k < a ? k : PlaySettings.PlayDevice) << k;
    // control is read, and setup clicked below, through the pointers found before the tracks were
    // added, so appending tracks has to keep these control objects alive.
    EXPECT_STREQ(control->caption, "Multi") << "the control shows the preset's name";

    // The mixer still takes clicks after the tracks were added: its setup control again, where
    // Delete asks, then removes the preset.
    opened = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        opened = true;
        EXPECT_EQ(Text(dlg, mixer::kMsTracks), "10");
        dlgtest::Choose(dlg, mixer::kMsPresets, 0);
        // Delete is clicked twice, first declined and then confirmed; both clicks ask, which makes
        // the two recorded questions.
        user_.answer = 2;
        Click(dlg, mixer::kMsDelete);
        EXPECT_TRUE(std::filesystem::exists(preset)) << "declined";
        user_.answer = 1;
        Click(dlg, mixer::kMsDelete);
        EXPECT_FALSE(std::filesystem::exists(preset));
        EXPECT_EQ(ui::SendDlgItemMessage(dlg, mixer::kMsPresets, CB_GETCOUNT, 0, 0), 0);
        Click(dlg, IDCANCEL);
    });
    click(setup);
    ASSERT_TRUE(opened);
    ASSERT_EQ(user_.questions.size(), 2u);
    EXPECT_EQ(user_.questions[0], "The preset will be deleted! Are you sure?");
}

// A page button closes the page as OK (its settings applied) and opens the other page, whose
// Mixersetup button opens this page again; text that is no number keeps the dialog open.
TEST_F(ProgramMixerSetupTest, ThePageButtonsJoinTheProjectPages) {
    ProjektInfo* vip = Start();
    ASSERT_NE(vip, nullptr);
    bool statusShown = false, backAgain = false;
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        Click(dlg, mixer::kMsPageMixer);
        EXPECT_TRUE(Checked(dlg, mixer::kMsPageMixer)) << "this page's button stays pressed";
        dlgtest::Type(dlg, mixer::kMsTracks, "x");
        Click(dlg, IDOK);
        ASSERT_EQ(user_.messages.size(), 1u) << "no number: the message, and the dialog stays";
        EXPECT_TRUE(ui::IsWindowVisible(dlg));
        dlgtest::Type(dlg, mixer::kMsTracks, "9");
        // The handlers are nested in the order of the pages: each is armed just before the click
        // that opens its page. The third dialog reads 9 from the project, which shows that leaving
        // by the page button had applied the typed count.
        ui::test::OnNextModalDialog([&](HWND page) {
            char title[256] = "";
            ui::GetWindowText(page, title, int(sizeof title));
            statusShown = std::string(title).find("Status") != std::string::npos;
            ui::test::OnNextModalDialog([&](HWND again) {
                backAgain = true;
                EXPECT_EQ(Text(again, mixer::kMsTracks), "9");
                ui::test::ClickControl(ui::GetDlgItem(again, IDCANCEL));
            });
            ui::test::ClickControl(ui::GetDlgItem(page, mixer::kMsPageMixer));
        });
        Click(dlg, mixer::kMsPageStatus);
    }));
    // Messages still queued from the page changes are worked off before the track count and the
    // flags are read.
    for (int i = 0; i < 3; ++i) ui::PumpPendingMessages();
    EXPECT_EQ(TrackCount(vip), 9);
    EXPECT_TRUE(statusShown);
    EXPECT_TRUE(backAgain) << "the status page's Mixersetup button";
}

// ApplyMixerSetup on the program's VIP, case by case.
struct ApplyCase {
    // Also the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores, as GoogleTest requires.
    const char* name;
    // Runs on the record from Keeping() after the tracks' devices are reset and before the setup
    // is applied; it may prepare the project as well as the record.
    std::function<void(MixerSetupRecord&, ProjektInfo*)> setup;
    std::function<void(ProjektInfo*)> check;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

class ApplyMixerSetupTest : public ProgramMixerSetupTest, public ::testing::WithParamInterface<ApplyCase> {};

// A record that keeps tracks, busses, auxes and masters, so that a case changes just the fields it
// is about. The start track counts from 1, with 0 for the current track. The track count stays 0,
// which sets no limit: the record device case below reaches all 8 tracks with it.
MixerSetupRecord Keeping() {
    MixerSetupRecord r{};
    r.msr_KeepTracks = r.msr_KeepBusses = r.msr_KeepAuxes = r.msr_KeepMasters = 1;
    r.msr_StartTrack = 1;
    return r;
}

TEST_P(ApplyMixerSetupTest, DoesWhatTheRecordSays) {
    ProjektInfo* vip = Start();
    ASSERT_NE(vip, nullptr);
    for (int32_t i = 0; i < TrackCount(vip); ++i) {
        // A known start, output 0 and no input, so that a check can tell a device that was
        // assigned from one that was left.
        TrackOutputTarget(TrackAt(vip, i)) = 0;
        TrackAt(vip, i)->si_TrackSettings[kTsRecordDevice] = -1;
    }
    MixerSetupRecord r = Keeping();
    GetParam().setup(r, vip);
    ASSERT_EQ(mixer::ApplyMixerSetup(vip, &r), 1);
    GetParam().check(vip);
    // The record owns the table that a case allocated. Most cases leave the pointer null, and they
    // come through here too.
    FreeMixerSetupTable(r.msr_Table);
}

int32_t Out(ProjektInfo* vip, int32_t i) { return TrackOutputTarget(TrackAt(vip, i)); }
int32_t In(ProjektInfo* vip, int32_t i) { return TrackAt(vip, i)->si_TrackSettings[kTsRecordDevice]; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyMixerSetupTest,
    ::testing::Values(
        ApplyCase{"FewerTracksAddNothingAndRemoveNothing",
                  [](MixerSetupRecord& r, ProjektInfo*) { r.msr_KeepTracks = 0, r.msr_Tracks = 3; },
                  [](ProjektInfo* vip) { EXPECT_EQ(TrackCount(vip), 8); }},
        ApplyCase{"PresetModeWithoutATableChangesNoDevice",
                  [](MixerSetupRecord& r, ProjektInfo*) { r.msr_DeviceMode = kMisDevPreset, r.msr_PlayRecord = 2; },
                  [](ProjektInfo* vip) {
                      // Packs both devices into one comparison: the untouched pair 0 and -1 gives
                      // 0 * 10 - 1 = -1, while output 1 with no input would give 9.
                      for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(Out(vip, i) * 10 + In(vip, i), -1) << i;
                  }},
        ApplyCase{"PresetTableSetsOutputsAndInputsBelowTheCounts",
                  [](MixerSetupRecord& r, ProjektInfo*) {
                      // Value 2 of msr_PlayRecord sets outputs and inputs, where 1 sets inputs
                      // alone. The size has to be in the record before the allocation below, which
                      // is handed it along with the table pointer.
                      r.msr_DeviceMode = kMisDevPreset, r.msr_PlayRecord = 2, r.msr_TableSize = 3;
                      AllocMixerSetupTable(&r.msr_Table, &r.msr_TableSize);
                      // An entry starts with the output, the input and the flags: this one gives
                      // track 0 output 1 and input 0. In the third entry the bus flag makes its
                      // output 1 ignored, so track 2 stays on 0.
                      r.msr_Table[0] = {1, 0, 0, 0};
                      r.msr_Table[1] = {50, 50, 0, 0};        // beyond the devices: the defaults
                      r.msr_Table[2] = {1, -1, kMisToBus, 0};  // the entry's track fed a bus
                  },
                  [](ProjektInfo* vip) {
                      EXPECT_EQ(Out(vip, 0), 1);
                      EXPECT_EQ(In(vip, 0), 0);
                      EXPECT_EQ(Out(vip, 1), PlaySettings.PlayDevice);
                      EXPECT_EQ(In(vip, 1), 1) << "[Special] RecordDevice";
                      EXPECT_EQ(Out(vip, 2), 0);
                      EXPECT_EQ(In(vip, 2), -1);
                  }},
        ApplyCase{"StartTrackZeroIsTheCurrentTrackAndTheCountLimits",
                  [](MixerSetupRecord& r, ProjektInfo* vip) {
                      // CurrentTrack is an index from 0, so the range is tracks 4 and 5. The
                      // devices are counted from the range's first track: 4 gets device 0, which
                      // it already had, and 5 gets device 1, which is what shows the new start.
                      vip->pi_ViewRecord.pvr_CurrentTrack = 4;
                      r.msr_DeviceMode = kMisDevMultiIo, r.msr_StartTrack = 0, r.msr_TrackCount = 2;
                  },
                  [](ProjektInfo* vip) {
                      const int32_t a = GetActiveAudioOutDeviceCount();
                      for (int32_t i = 0; i < 8; ++i)
                          EXPECT_EQ(Out(vip, i), i == 4 ? 0 : i == 5 ? (1 < a ? 1 : PlaySettings.PlayDevice) : 0) << i;
                  }},
        ApplyCase{"RecordDevicesOnlyLeaveTheOutputs",
                  [](MixerSetupRecord& r, ProjektInfo*) {
                      // Moves the default away from the 0 the outputs were reset to; otherwise an
                      // output wrongly set to the default device would go unnoticed.
                      PlaySettings.PlayDevice = 1;
                      r.msr_DeviceMode = kMisDevStereoMaster, r.msr_PlayRecord = 1;
                  },
                  [](ProjektInfo* vip) {
                      // PlaySettings is shared by the whole program, so the default goes back to 0
                      // for the tests that follow; the comparisons below do not read it.
                      PlaySettings.PlayDevice = 0;
                      for (int32_t i = 0; i < 8; ++i) {
                          EXPECT_EQ(Out(vip, i), 0) << i;
                          EXPECT_EQ(In(vip, i), 1) << i;
                      }
                  }},
        ApplyCase{"StereoMasterShowsTheStripAgainOnTheDefaultDevice",
                  [](MixerSetupRecord& r, ProjektInfo* vip) {
                      mixer::MixerShowMaster(vip, 1);
                      // The inactive value that a setup without a master leaves behind, so the
                      // check sees it replaced by the default device.
                      MasterDevice(GetMasterSection(vip, 0)) = -2;
                      r.msr_KeepMasters = 0, r.msr_MasterMode = kMisStereoMaster;
                  },
                  [](ProjektInfo* vip) {
                      EXPECT_EQ(mixer::IsMasterGroupVisible(vip), 1);
                      EXPECT_EQ(MasterDevice(GetMasterSection(vip, 0)), PlaySettings.PlayDevice);
                  }},
        ApplyCase{"SurroundMasterPlacesSixTracksOnTheSpeakers",
                  [](MixerSetupRecord& r, ProjektInfo*) {
                      r.msr_KeepMasters = 0, r.msr_MasterMode = kMisSurroundMaster, r.msr_DeviceMode = kMisDevSurround;
                  },
                  [](ProjektInfo* vip) {
                      EXPECT_EQ(vip->pi_Surround.sl_Switch, 1);
                      EXPECT_EQ(mixer::IsSurroundGroupVisible(vip), 1);
                      const int32_t x[6] = {221, 500, 778, 361, 640, 0};
                      // Tracks 0 to 4 get a place of their own, and track 5 is the one routed to
                      // the LFE alone, with its position at 0.
                      for (int32_t i = 0; i < 6; ++i) {
                          EXPECT_EQ(TrackAt(vip, i)->si_Panner.tp.XSourcePositionStatic[0], x[i]) << i;
                          EXPECT_EQ(GetTrackSurroundRouting(TrackAt(vip, i)) & kRouteLfeOnly, i == 5 ? 1u : 0u) << i;
                      }
                  }}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

// The mixer's "Save Setup" asks with "Save Mixer..." in the project's folder with its name and
// writes the mixer setup file the user names; "Load Setup" asks with "Load Mixer..." and brings
// the saved fader back; Cancel writes and loads nothing.
TEST_F(ProgramMixerSetupTest, TheMixersSaveAndLoadSetupButtonsAskForTheFileAndKeepTheFader) {
    ProjektInfo* vip = Start();
    ASSERT_NE(vip, nullptr);
    HWND frame = GetKorMainFrame()->Handle();
    ui::SendMessage(frame, WM_COMMAND, kCmdMixerWindow, 0);
    ui::PumpPendingMessages();
    ASSERT_EQ(mixer::GetMixerProject(), vip);
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    mixer::SctrlControl* save = mixer::SctrlFind(root, mixer::kSaveSetupButton, -1, 0);
    mixer::SctrlControl* load = mixer::SctrlFind(root, mixer::kLoadSetupButton, -1, 0);
    mixer::SctrlControl* fader = mixer::SctrlFind(root, mixer::kElVolumeFader, 2, 0);
    ASSERT_TRUE(save && load && fader);
    ASSERT_GT(save->right, 0) << "the skin places the button";
    ASSERT_GT(load->right, 0);
    HWND window = mixer::GetMixerWindow(nullptr);
    static uint32_t now = 0;
    mixer::SetSctrlClock([] { return now += 10000; });
    auto click = [&](mixer::SctrlControl* c) {
        const int32_t x = int32_t((c->left + c->right) / 2 * root->zoomX);
        const int32_t y = int32_t((c->top + c->bottom) / 2 * root->zoomY);
        ui::test::SendMouse(window, ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(window, ui::test::kLeftUp, x, y, 0);
        ui::PumpPendingMessages();
    };
    SampleInfo* track = TrackAt(vip, 2);
    // The call flag makes the move run the change handler, so that the track's volume follows the
    // fader; the volume is what the test compares after loading.
    mixer::SctrlSetPosition(fader, 0.25, mixer::kSctrlCallChange);
    const int32_t saved = track->si_Volume;
    ASSERT_NE(saved, 0);
    // A full path without an extension: Save has to add ".MIX" itself, while Load is given the
    // complete name.
    const std::string folder = std::string(vip->pi_Folder), named = folder + "/chosen";

    int asked = 0;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ++asked;
        EXPECT_EQ(dlgtest::Caption(dlg), "Save Mixer...");
        EXPECT_EQ(Text(dlg, controls::kFileNameId), "mix.MIX") << "the project's name";
        Click(dlg, IDCANCEL);
    });
    click(save);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(std::filesystem::exists(folder + "/mix.MIX"));

    AnswerFileDialog(named);
    click(save);
    ASSERT_TRUE(std::filesystem::exists(named + ".MIX")) << "the extension is given";
    const std::string bytes = apptest::ReadAll(named + ".MIX");
    ASSERT_GE(bytes.size(), 16u);
    // Bytes 4 to 7 are left out because a RIFF file holds its length there, which changes with the
    // content. The size check above makes sure that bytes 8 to 15 exist.
    EXPECT_EQ(bytes.substr(0, 4) + bytes.substr(8, 8), "RIFFTOLMSMIX") << "a mixer setup file";

    // The fader is moved away from the saved place, so that only a real load can bring the old
    // volume back.
    mixer::SctrlSetPosition(fader, 0.9, mixer::kSctrlCallChange);
    ASSERT_NE(track->si_Volume, saved);
    // The fader moves may already have counted as edits; from zero, a count above 0 at the end
    // comes from what happens after this point.
    vip->pi_EditCount = 0;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ++asked;
        EXPECT_EQ(dlgtest::Caption(dlg), "Load Mixer...");
        Click(dlg, IDCANCEL);
    });
    click(load);
    EXPECT_EQ(asked, 2);
    EXPECT_NE(track->si_Volume, saved) << "Cancel loads nothing";

    AnswerFileDialog(named + ".MIX");
    click(load);
    EXPECT_EQ(TrackAt(vip, 2)->si_Volume, saved);
    // Looked up afresh from the project and not through the earlier pointer, so that the check
    // holds even if loading builds the controls anew.
    mixer::SctrlControl* shown = mixer::SctrlFind(mixer::MixerRootOf(vip), mixer::kElVolumeFader, 2, 0);
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR(shown->position, 0.25, 1e-3) << "the mixer shows the loaded fader";
    EXPECT_GT(vip->pi_EditCount, 0) << "the project is changed";
}

TEST_F(ProgramMixerSetupTest, WithoutAMasterSectionNothingChanges) {
    ProjektInfo* vip = Start();
    ASSERT_NE(vip, nullptr);
    MixerSetupRecord r = Keeping();
    // Asks for 20 tracks, so that a call which went ahead would show in the track count. The two
    // calls lack the project and the record in turn; both return 0 and the 8 tracks stay.
    r.msr_KeepTracks = 0, r.msr_Tracks = 20;
    EXPECT_EQ(mixer::ApplyMixerSetup(nullptr, &r), 0);
    EXPECT_EQ(mixer::ApplyMixerSetup(vip, nullptr), 0);
    EXPECT_EQ(TrackCount(vip), 8);
}

}  // namespace
