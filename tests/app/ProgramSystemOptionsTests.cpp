// The system options in the running program on the virtual device: the page strip, buffers,
// driver system, device list, monitoring, paths with the folder browser, skins and the program
// settings, driven like a user; what they store read back after a restart. Pictures go to the
// artifacts folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "app/settings/ProgramSettings.h"
#include "app/settings/Settings.h"
#include "controls/MessageBoxes.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/SampleInfo.h"
#include "dialogs/PageStrip.h"
#include "dialogs/SystemOptions.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/devices/RecordUnit.h"
#include "engine/render/TrackRouting.h"
#include "engine/devices/WaveDevices.h"
#include "ui/engine/PlaybackDialogs.h"
#include "ui/record/RecordDialog.h"
#include "platform/base/Ini.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/TypeKeys.h"
#include "platform/ui/Window.h"

using namespace sysopt;

namespace {

using namespace dlgtest;

// Turns the device list into one string per row, top to bottom, with " (off)" added when the row's
// check box is clear. Comparing the whole vector therefore checks order, names and check marks at
// once, as in {"Card B", "Studio", "Card C (off)"}.
std::vector<std::string> Rows(HWND dlg) {
    HWND list = ui::GetDlgItem(dlg, kDeviceList);
    std::vector<std::string> rows;
    for (int i = 0; i < ui::ListView_GetItemCount(list); ++i) {
        std::string row = ui::ListView_GetItemText(list, i, 0);
        if (!ui::ListView_GetCheckState(list, i)) row += " (off)";
        rows.push_back(row);
    }
    return rows;
}
using Strings = std::vector<std::string>;

// SetUp only prepares the devices and the ini file. Each test calls Start() itself, so it can
// still change either one before the program comes up. The three cards have device numbers 0, 1
// and 2, and the tests compare these with the places the cards take in the list.
class ProgramSystemOptionsTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        UseVirtualDevice();
        plat::VirtualDeviceConfig cards[3];
        const char* names[3] = {"Card A", "Card B", "Card C"};
        for (int i = 0; i < 3; ++i) {
            std::snprintf(cards[i].vd_Name, sizeof cards[i].vd_Name, "%s", names[i]);
            cards[i].vd_KeepOutput = 0;
        }
        plat::VirtualSetWaveDevices(cards, 3);
        // Written before any test calls Start(), so the driver name is already in the ini file
        // when the program runs.
        ini("Special", "AsioDriverName", "Virtual");
        ClearAudioOutDeviceTables();  // what an earlier test of this process listed
        ClearRecordDeviceTables();
    }
    void ini(const char* section, const char* key, const char* value) {
        plat::IniWriteString(ini_.c_str(), section, key, value);
    }
    // Reads the ini file directly instead of the program's settings, so a test can tell what was
    // really written. A missing key comes back as an empty string, and values are cut at 299
    // characters.
    std::string IniText(const char* section, const char* key) {
        char value[300] = "";
        plat::IniGetString(ini_.c_str(), section, key, "", value, sizeof value);
        return value;
    }
    // Ends the program and starts it again inside the same test process. Nothing here clears the
    // device tables, so a test that needs them rebuilt from the stored settings has to clear them
    // between the exit and the start.
    void Restart() {
        app_->ExitInstance();
        Start();
    }
    // Runs the command with fn answering its dialog; false when no dialog came.
    bool Run(UINT command, const std::function<void(HWND)>& fn) { return apptest::RunWithDialog(command, fn); }
    // A VIP of `tracks` stereo tracks.
    ProjektInfo* NewVip(int32_t tracks) {
        // The name and folder are copied into members of the fixture, so the buffers passed on
        // stay valid for the whole test. The result is null when no project was created or when
        // the new one is not of kind kProjektVip, and callers must check for that.
        std::snprintf(name_, sizeof name_, "devices.VIP");
        std::snprintf(folder_, sizeof folder_, "%s", dir_.c_str());
        apptest::NewRamVip(app_, name_, folder_, tracks, 44100);
        return GlobalNewProjekt && GlobalNewProjekt->pi_Kind == kProjektVip ? GlobalNewProjekt : nullptr;
    }
    char name_[64] = {};
    char folder_[512] = {};
};

TEST_F(ProgramSystemOptionsTest, PageStripSwitchesInPlaceAndOpensTheOtherPages) {
    Start();
    bool program = false;
    // The handler runs while the dialog is open and has to close it on every path, because the
    // dialog is modal and Run returns after it ends. Run's result only says that a dialog came,
    // hence the separate flags and strings set inside.
    ASSERT_TRUE(Run(kCmdSystemPlayback, [&](HWND dlg) {
        EXPECT_TRUE(Checked(dlg, dialogs::kPsPlayback));
        EXPECT_FALSE(Checked(dlg, dialogs::kPsRecording));
        EXPECT_TRUE(Visible(dlg, kVipBuffer));
        EXPECT_FALSE(Visible(dlg, kMonitorMode));
        Png(dlg, "system_playback_page.png");
        // Recording Devices switches the same dialog to the recording page.
        Click(dlg, dialogs::kPsRecording);
        EXPECT_TRUE(ui::IsWindow(dlg));
        EXPECT_TRUE(Checked(dlg, dialogs::kPsRecording));
        EXPECT_FALSE(Checked(dlg, dialogs::kPsPlayback));
        EXPECT_FALSE(Visible(dlg, kVipBuffer));
        EXPECT_TRUE(Visible(dlg, kMonitorMode));
        Png(dlg, "system_recording_page.png");
        // Options ends it like OK; the program settings come after it.
        ui::test::OnNextModalDialog([&](HWND next) {
            // This handler is registered before the click on kPsOptions. The program settings are
            // modal too, so something must already be waiting to answer them when they appear.
            program = true;
            EXPECT_TRUE(Checked(next, dialogs::kPsOptions));
            EXPECT_NE(ui::GetDlgItem(next, kPreroll), nullptr);
            Png(next, "system_program_settings.png");
            Click(next, IDCANCEL);
        });
        Click(dlg, dialogs::kPsOptions);
    }));
    // The next page is opened by a posted command, so the message queue has to be emptied before
    // the flag is checked.
    ui::PumpPendingMessages();
    EXPECT_TRUE(program) << "the posted command opened the program settings";

    // A single page switches nothing.
    bool again = false;
    // OpenSystemOptionsDialog is called directly here with 1 as its second argument, which gives a
    // page whose strip does not switch. The click on kPsColors must leave both the dialog and the
    // checked button as they were.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        Click(dlg, dialogs::kPsColors);
        EXPECT_TRUE(ui::IsWindow(dlg));
        EXPECT_TRUE(Checked(dlg, dialogs::kPsPaths));
        EXPECT_FALSE(Checked(dlg, dialogs::kPsColors));
        Png(dlg, "system_paths_single_page.png");
        // A trap rather than an answer: any dialog that opened after the page is cancelled would
        // set the flag.
        ui::test::OnNextModalDialog([&](HWND) { again = true; });
        Click(dlg, IDCANCEL);
    });
    OpenSystemOptionsDialog(int32_t(kCmdSystemPaths), 1);
    ui::PumpPendingMessages();
    // Removes the trap, which would otherwise still be waiting and catch the message box of the
    // next step. It comes after the pump so that a dialog opened by a posted command would still
    // be noticed.
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_FALSE(again);

    // While recording only the message comes.
    RecordStateFlags |= kRecordStateActive;
    std::string message;
    // The dialog that Run answers here is the message box itself, not the options page.
    EXPECT_TRUE(Run(kCmdSystemPlayback, [&](HWND box) {
        message = Text(box, controls::kBoxTextId);
        Click(box, IDOK);
    }));
    RecordStateFlags &= ~kRecordStateActive;
    EXPECT_EQ(message, "This function is not available during recording !");
}

TEST_F(ProgramSystemOptionsTest, BufferStepsAndRanges) {
    Start();
    // Each row sets a start value, presses one button and compares the edit. The VIP buffer moves
    // to the neighbour in a doubling series, so 5000 goes down to 4000 and up to 8000, while the
    // test buffer doubles what it holds: 16738 gives 33476. Other rows mark the limits: 131072
    // still steps up to 256000, but 131073 stays, and so do 16739 and 4095. The number of buffers
    // stops at 2 and 9.
    struct Case {
        int32_t edit;
        const char* start;
        int32_t button;
        const char* result;
    } cases[] = {
        {kVipBuffer, "8000", kVipMinus, "4000"},     {kVipBuffer, "5000", kVipMinus, "4000"},
        {kVipBuffer, "5000", kVipPlus, "8000"},      {kVipBuffer, "16", kVipMinus, "16"},
        {kVipBuffer, "300000", kVipMinus, "256000"}, {kVipBuffer, "131072", kVipPlus, "256000"},
        {kVipBuffer, "131073", kVipPlus, "131073"},  {kHdBuffer, "10", kHdPlus, "16"},
        {kTestBuffer, "16738", kTestPlus, "33476"},  {kTestBuffer, "16739", kTestPlus, "16739"},
        {kTestBuffer, "4095", kTestMinus, "4095"},   {kTestBuffer, "8000", kTestMinus, "4000"},
        {kBufferNumber, "9", kNumberPlus, "9"},      {kBufferNumber, "2", kNumberMinus, "2"},
    };
    ASSERT_TRUE(Run(kCmdSystemPlayback, [&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kVipBuffer), std::to_string(Settings.StudioBuffer));
        for (const Case& c : cases) {
            ui::SetDlgItemText(dlg, c.edit, c.start);
            Click(dlg, c.button);
            EXPECT_EQ(Text(dlg, c.edit), c.result) << c.start << " button " << c.button;
        }
        // The test buffer outside 16..262144 keeps the dialog open with the range message.
        ui::SetDlgItemText(dlg, kVipBuffer, "4000");
        ui::SetDlgItemText(dlg, kHdBuffer, "2000");
        ui::SetDlgItemText(dlg, kBufferNumber, "3");
        std::string message;
        // The answer to the range message has to be in place before OK is clicked, because the
        // message box is modal and holds up that click.
        ui::test::OnNextModalDialog([&](HWND box) {
            message = Text(box, controls::kBoxTextId);
            Click(box, IDOK);
        });
        Type(dlg, kTestBuffer, "300000");
        Click(dlg, IDOK);
        EXPECT_TRUE(ui::IsWindow(dlg));
        EXPECT_NE(message.find("262144"), std::string::npos) << message;
        // 16 is the lowest value the page accepts, so this OK closes the dialog. The engine's own
        // minimum is higher, which the checks below show.
        Type(dlg, kTestBuffer, "16");
        Click(dlg, IDOK);
    }));
    // The edit names and the settings fields do not match one to one: kTestBuffer is stored in
    // RealTimeBufferSize, kHdBuffer in TestBuffer and kVipBuffer in StudioBuffer. So the 16 typed
    // last is expected here, and the 2000 from kHdBuffer appears in TestBuffer.
    EXPECT_EQ(Settings.RealTimeBufferSize, 16);
    EXPECT_EQ(Settings.StudioBuffer, 4000);
    EXPECT_EQ(Settings.TestBuffer, 2000);
    EXPECT_EQ(Settings.BufferNumber, 3);
    EXPECT_EQ(PlaySettings.StudioBuffer, 4000) << "the engine takes them on OK";
    EXPECT_EQ(PlaySettings.RealTimeBufferSize, 64) << "below the smallest size: the nearest one";
    // Before the exit, Settings holds the typed 16 and PlaySettings the corrected 64. After the
    // restart both hold 64, so the size the engine really used is the one that was kept.
    Restart();
    EXPECT_EQ(Settings.RealTimeBufferSize, 64) << "kept through the exit, never the default";
    EXPECT_EQ(PlaySettings.RealTimeBufferSize, 64);
    // The resolutions with them.
    ASSERT_TRUE(Run(kCmdSystemPlayback, [&](HWND dlg) {
        EXPECT_TRUE(Checked(dlg, kRes32));
        EXPECT_TRUE(Checked(dlg, kDev24));
        Click(dlg, kRes16);
        Click(dlg, kDev32);
        Type(dlg, kTestBuffer, "2048");
        Click(dlg, IDOK);
    }));
    // The mask 0x300 covers two bits and the comparison fixes both: the lower one must be set and
    // the upper one clear. Testing only for 0x100 would also pass if both were set.
    EXPECT_EQ(Settings.Flags & 0x40, 0x40);
    EXPECT_EQ(Settings.Flags2 & 0x300, 0x100);
    Restart();
    EXPECT_EQ(Settings.Flags & 0x40, 0x40);
    EXPECT_EQ(Settings.Flags2 & 0x300, 0x100);
    EXPECT_EQ(Settings.RealTimeBufferSize, 2048);
    EXPECT_EQ(Settings.StudioBuffer, 4000);
    EXPECT_EQ(Settings.BufferNumber, 3);
}

// MME -> ASIO -> MME: each system's buffers come back from its backups (which outlive the
// program), and every track gets the devices it had under each system.
TEST_F(ProgramSystemOptionsTest, DriverSystemSwitchKeepsBuffersAndTrackDevices) {
    Start();
    ProjektInfo* vip = NewVip(3);
    ASSERT_NE(vip, nullptr);
    SampleInfo* t0 = FirstTrack(vip);
    SampleInfo* t1 = TrackAt(vip, 1);
    SampleInfo* bus = TrackAt(vip, 2);
    ASSERT_NE(bus, nullptr);
    // With this flag the track's output number is the index of another track, not of a device.
    // Changing the driver system must leave such a number alone, or the bus would feed a different
    // track.
    TrackBusFlags(bus) |= kBusToBus;
    bus->si_TrackSettings[kTsOutputDevice] = 0;  // feeds track 0
    // Number 2 is the third card, which has no counterpart under the virtual driver with its
    // single output pair. The switch therefore has to fall back to 0 and still remember the 2 for
    // the way back.
    t0->si_TrackSettings[kTsOutputDevice] = 2;
    t0->si_TrackSettings[kTsRecordDevice] = 1;
    t0->si_Flags |= kTrackArmed;
    t1->si_TrackSettings[kTsOutputDevice] = 1;
    ASSERT_TRUE(Run(kCmdSystemPlayback, [&](HWND dlg) {
        EXPECT_TRUE(Checked(dlg, kMme));
        EXPECT_EQ(Rows(dlg), (Strings{"Card A", "Card B", "Card C"}));
        // The 6000 is never confirmed with OK. It has to reach the MME backup through the click on
        // kAsio, which saves the values shown before it loads the other system's.
        Type(dlg, kVipBuffer, "6000");
        Click(dlg, kAsio);
        EXPECT_TRUE(IO_IsAsioMode());
        EXPECT_EQ(Text(dlg, kVipBuffer), "2000") << "the driver's own backups";
        EXPECT_EQ(Text(dlg, kDriverInfo), "24 Bit / 512 S.");
        EXPECT_EQ(Rows(dlg), (Strings{"Virtual ( 1+ 2)"}));
        EXPECT_EQ(t0->si_TrackSettings[kTsOutputDevice], 0) << "one pair in use";
        EXPECT_EQ(t0->si_TrackSettings[kTsRecordDevice], 0);
        EXPECT_FALSE(t0->si_Flags & kTrackArmed) << "its input changed";
        Png(dlg, "system_asio_page.png");
        // Gives the driver system a value of its own, so that the 6000 expected after the switch
        // back cannot be confused with it.
        Type(dlg, kVipBuffer, "1024");
        Click(dlg, kMme);
        EXPECT_FALSE(IO_IsAsioMode());
        EXPECT_EQ(Text(dlg, kVipBuffer), "6000");
        EXPECT_EQ(t0->si_TrackSettings[kTsOutputDevice], 2);
        EXPECT_EQ(t0->si_TrackSettings[kTsRecordDevice], 1);
        EXPECT_EQ(t1->si_TrackSettings[kTsOutputDevice], 1);
        EXPECT_EQ(bus->si_TrackSettings[kTsOutputDevice], 0) << "a track into a bus keeps its target";
        Click(dlg, IDCANCEL);
    }));
    // The dialog ended with Cancel, yet both backups are in the ini file, because they belong to
    // the switch and not to OK. The key ending in 0 belongs to MME and the one ending in 1 to
    // ASIO.
    EXPECT_EQ(IniText("SystemDialog", "BufferSizeBackup0"), "6000");
    EXPECT_EQ(IniText("SystemDialog", "BufferSizeBackup1"), "1024");
    Restart();
    ASSERT_TRUE(Run(kCmdSystemPlayback, [&](HWND dlg) {
        // Leaving MME saves the value shown at that moment. The page opened with 8000, so this
        // click replaces the 6000 in the MME backup, and 8000 is what the second switch brings
        // back. The ASIO side still has the 1024 from before the restart.
        Click(dlg, kAsio);
        EXPECT_EQ(Text(dlg, kVipBuffer), "1024");
        Click(dlg, kMme);
        EXPECT_EQ(Text(dlg, kVipBuffer), "8000") << "the value shown before: Cancel stored no 6000";
        Click(dlg, IDCANCEL);
    }));
}

TEST_F(ProgramSystemOptionsTest, DeviceListClickMoveRenameReset) {
    Start();
    ASSERT_TRUE(Run(kCmdSystemPlayback, [&](HWND dlg) {
        HWND list = ui::GetDlgItem(dlg, kDeviceList);
        // Clears the check mark of Card C. The next line selects row 0, because the order and
        // rename buttons work on the selected row.
        ASSERT_TRUE(ui::test::ClickListCheckBox(list, 2));
        ASSERT_TRUE(ui::test::ClickListItem(list, 0));
        Click(dlg, kOrderUp);  // the first row stays
        Click(dlg, kOrderDown);
        EXPECT_EQ(Rows(dlg), (Strings{"Card B", "Card A", "Card C (off)"}));
        // The selection travels with the moved row, so no new click is needed. Card A goes from
        // row 1 to row 2, the second press does nothing, and the move up puts it back in row 1,
        // which gives the same order as before.
        Click(dlg, kOrderDown);
        Click(dlg, kOrderDown);  // the last row stays
        Click(dlg, kOrderUp);
        EXPECT_EQ(Rows(dlg), (Strings{"Card B", "Card A", "Card C (off)"}));
        // Rename the selected row (Card A); Escape keeps the name.
        Click(dlg, kRename);
        // A null text ends the label edit the way Escape does, while a string is entered as the
        // new name.
        ASSERT_TRUE(ui::test::EndListLabelEdit(list, nullptr));
        EXPECT_EQ(Rows(dlg)[1], "Card A");
        Click(dlg, kRename);
        ASSERT_TRUE(ui::test::EndListLabelEdit(list, "Studio"));
        EXPECT_EQ(Rows(dlg), (Strings{"Card B", "Studio", "Card C (off)"}));
        Png(dlg, "system_device_list.png");
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(GetActiveAudioOutDeviceCount(), 2) << "Card C not used";
    // Maps a place in the list to a device number. Card B is device 1 and was moved to the first
    // place, so place 0 gives 1.
    EXPECT_EQ(MapAudioOutDevice(0), 1);
    char name[64];
    // The name is asked for by place, not by device number: place 1 is Card A, which now answers
    // with its new name.
    GetAudioOutDeviceName(1, name, sizeof name, 0);
    EXPECT_STREQ(name, "Studio");
    // Reset shows every device again, in order, with its own name; Cancel keeps the tables.
    ASSERT_TRUE(Run(kCmdSystemPlayback, [&](HWND dlg) {
        EXPECT_EQ(Rows(dlg), (Strings{"Card B", "Studio", "Card C (off)"}));
        // Device Info shows the capabilities of the device at the selected row.
        std::string shown;
        ui::test::OnNextModalDialog([&](HWND caps) {
            shown = Text(caps, kCapsName);
            ui::SendMessage(caps, WM_CLOSE, 0, 0);
        });
        // Row 0 holds Card B, which is device 1. If the row number were used as the device number,
        // the capabilities of Card A would come up instead.
        ASSERT_TRUE(ui::test::ClickListItem(ui::GetDlgItem(dlg, kDeviceList), 0));
        Click(dlg, kDeviceInfo);
        EXPECT_NE(shown.find("Card B"), std::string::npos) << shown;
        Click(dlg, kReset);
        EXPECT_EQ(Rows(dlg), (Strings{"Card A", "Card B", "Card C"}));
        Click(dlg, IDCANCEL);
    }));
    // Still the order stored by the earlier OK: Reset changed only the rows in the dialog, and
    // Cancel dropped them.
    EXPECT_EQ(MapAudioOutDevice(0), 1);
    Restart();
    EXPECT_EQ(MapAudioOutDevice(0), 1) << "the order survives the restart";
    GetAudioOutDeviceName(1, name, sizeof name, 0);
    EXPECT_STREQ(name, "Studio");
}

// On the recording page Device Info opens the record capabilities of the selected input.
TEST_F(ProgramSystemOptionsTest, RecordDeviceInfoShowsTheRecordCapabilities) {
    Start();
    ASSERT_TRUE(Run(kCmdSystemRecording, [&](HWND dlg) {
        std::string caption, shown;
        ui::test::OnNextModalDialog([&](HWND caps) {
            char text[64];
            ui::GetWindowText(caps, text, sizeof text);
            caption = text;
            shown = Text(caps, 209);
            Click(caps, IDOK);
        });
        // The order is untouched in this test, so row 1 is Card B. The row differs from 0 to show
        // that the selection counts and not simply the first device.
        ASSERT_TRUE(ui::test::ClickListItem(ui::GetDlgItem(dlg, kDeviceList), 1));
        Click(dlg, kDeviceInfo);
        EXPECT_EQ(caption, "Record Capabilities");
        EXPECT_EQ(shown, "Card B");
        Click(dlg, IDCANCEL);
    }));
}

TEST_F(ProgramSystemOptionsTest, MonitoringChoicesApplyAtOnce) {
    Start();
    ASSERT_TRUE(Run(kCmdSystemRecording, [&](HWND dlg) {
        // The number of choices depends on the driver system: two under MME, four once the ASIO
        // driver is in use, as checked further down.
        EXPECT_EQ(ui::SendDlgItemMessage(dlg, kMonitorMode, CB_GETCOUNT, 0, 0), 2);
        Choose(dlg, kMonitorMode, 1);
        EXPECT_TRUE(Settings.Flags2 & 0x4);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_TRUE(Settings.Flags2 & 0x4) << "kept on Cancel";
    // The driver system is chosen at once too; with the driver the software choices appear,
    // and FX monitoring while monitoring is off switches it on with the FX bit.
    ASSERT_TRUE(Run(kCmdSystemPlayback, [&](HWND dlg) {
        // The priority box is disabled under MME. It can be clicked here only after kAsio has
        // switched the system within the same dialog.
        EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, kPriority)));
        Click(dlg, kAsio);
        Click(dlg, kPriority);
        Click(dlg, IDCANCEL);
    }));
    ASSERT_TRUE(IO_IsAsioMode());
    EXPECT_TRUE(uint32_t(Settings.Flags4) & kFlags4AsioPriority) << "the priority, at once too";
    // The flag is held in both Settings and IoSettings, so it is cleared in both. Otherwise
    // monitoring might not start as off, and the page could open with an entry other than 0
    // selected.
    Settings.Flags4 = int32_t(uint32_t(Settings.Flags4) & ~kFlags4AsioMonitor);
    IoSettings.Flags4 &= ~kFlags4AsioMonitor;
    ASSERT_TRUE(Run(kCmdSystemRecording, [&](HWND dlg) {
        ASSERT_EQ(ui::SendDlgItemMessage(dlg, kMonitorMode, CB_GETCOUNT, 0, 0), 4);
        EXPECT_EQ(Selected(dlg, kMonitorMode), 0);
        // Entry 3 must set two bits, the one that turns monitoring on and the one for the software
        // path. Both are checked after Cancel, since these choices do not wait for OK.
        Choose(dlg, kMonitorMode, 3);
        EXPECT_EQ(Selected(dlg, kMonitorMode), 3);
        Choose(dlg, kMonitorModel, 0);
        EXPECT_EQ(Selected(dlg, kMonitorModel), 0);
        Png(dlg, "system_monitoring.png");
        Click(dlg, IDCANCEL);
    }));
    EXPECT_TRUE(uint32_t(Settings.Flags4) & kFlags4AsioMonitor);
    EXPECT_TRUE(uint32_t(Settings.Flags4) & kFlags4SoftwareMonitor);
    EXPECT_TRUE(uint32_t(Settings.Flags4) & (1u << 16)) << "manual monitoring";
    Restart();
    EXPECT_TRUE(IO_IsAsioMode());
    EXPECT_TRUE(uint32_t(Settings.Flags4) & kFlags4SoftwareMonitor);
}

TEST_F(ProgramSystemOptionsTest, FolderBrowserCreatesAndCancels) {
    Start();
    // A path ending in a file name is put in on purpose. OK on the paths page stores the folder
    // part only, so "x/take.wav" becomes "x/", even though the test never touches that row.
    std::snprintf(Settings.ImportDirectory, sizeof Settings.ImportDirectory, "%s", (dir_ + "x/take.wav").c_str());
    // Two levels below the test folder, so the button that creates it has to make the parent "new"
    // as well as "inner".
    const std::string made = dir_ + "new/inner";
    ASSERT_TRUE(Run(kCmdSystemPaths, [&](HWND dlg) {
        const std::string before = Text(dlg, kPathEdits[0]);
        bool reopened = false;
        // Creating a folder makes the browser come up a second time with the new path in its edit.
        // The handler for that second browser is therefore registered inside the first, before the
        // click on 168.
        ui::test::OnNextModalDialog([&](HWND browser) {
            Type(browser, 1002, made.c_str());
            ui::test::OnNextModalDialog([&](HWND again) {
                reopened = true;
                EXPECT_EQ(Text(again, 1002), made);
                Png(again, "folder_browser.png");
                Click(again, IDCANCEL);
            });
            Click(browser, 168);
        });
        Click(dlg, kBrowseButtons[0]);
        EXPECT_TRUE(reopened);
        EXPECT_TRUE(std::filesystem::is_directory(made));
        EXPECT_EQ(Text(dlg, kPathEdits[0]), before) << "cancelled: 0, nothing taken";
        ui::test::OnNextModalDialog([&](HWND browser) {
            Type(browser, 1002, (dir_ + "new").c_str());
            ui::SetFocus(ui::GetDlgItem(browser, 1003));  // leaving the edit selects it in the tree
            // Lets work that the focus change may have posted finish before OK takes the selected
            // folder.
            ui::PumpPendingMessages();
            Click(browser, IDOK);
        });
        Click(dlg, kBrowseButtons[0]);
        // The path was typed without a separator at the end, and the page adds one.
        EXPECT_EQ(Text(dlg, kPathEdits[0]), dir_ + "new/");
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(std::string(Settings.NewVIPBaseDirectory), dir_ + "new/");
    EXPECT_EQ(std::string(Settings.ImportDirectory), dir_ + "x/") << "its hidden row holds the folder part";
    char path[kMaxPath] = "/tmp/";
    // Without a path buffer the call returns 0 and no dialog has to be answered, so no handler is
    // registered for it.
    EXPECT_EQ(BrowseForFolder(1120, nullptr, nullptr, nullptr), 0);
    ui::test::OnNextModalDialog([](HWND b) { Click(b, IDCANCEL); });
    // Cancel returns 0 but does not leave the buffer as it was: "/tmp/" has already been cut to
    // "/tmp". A caller that needs the original text has to keep its own copy.
    EXPECT_EQ(BrowseForFolder(1120, path, nullptr, nullptr), 0);
    EXPECT_STREQ(path, "/tmp") << "the start less its trailing separator";
    Restart();
    EXPECT_EQ(std::string(Settings.NewVIPBaseDirectory), dir_ + "new/");
}

TEST_F(ProgramSystemOptionsTest, ProgramSettingsTimesBoxesAndSkins) {
    Start();
    // Sets two of the bits that Reset clears, so the check after Cancel proves a change. Reset
    // also sets bit 0x2 of Flags2.
    Settings.Flags3 |= 0x1 | 0x4;
    ASSERT_TRUE(Run(kCmdSystemProgram, [&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kPreroll), "2");
        // Reset of the message boxes happens at once and stays after Cancel.
        Click(dlg, kResetBoxes);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(Settings.Flags3 & 0x5, 0);
    EXPECT_TRUE(Settings.Flags2 & 0x2);
    // The edit takes seconds and the setting holds milliseconds, so "0.1" gives 100. The limits
    // 0.1 and 30 are accepted, and 0.05 and 31 are refused. The rows depend on their order: a
    // refused value must leave the 30000 from the second row.
    struct Time {
        const char* typed;
        bool taken;
        int32_t millis;
    } times[] = {{"0.1", true, 100}, {"30", true, 30000}, {"0.05", false, 30000}, {"31", false, 30000}};
    for (const Time& t : times) {
        std::string message;
        ASSERT_TRUE(Run(kCmdSystemProgram, [&](HWND dlg) {
            ui::test::OnNextModalDialog([&](HWND box) {
                message = Text(box, controls::kBoxTextId);
                Click(box, IDOK);
            });
            Type(dlg, kPreroll, t.typed);
            Click(dlg, IDOK);
            // A refused time leaves the page open after the message, so it has to be cancelled
            // here or Run would not return. An accepted time has already closed it.
            if (!message.empty()) Click(dlg, IDCANCEL);
        }));
        EXPECT_EQ(Settings.PreRollMillis, t.millis) << t.typed;
        EXPECT_EQ(message.empty(), t.taken) << t.typed;
    }
    // Boxes show their bits inverted where the label says the opposite.
    Settings.Flags4 &= ~(1 << 10);
    ASSERT_TRUE(Run(kCmdSystemProgram, [&](HWND dlg) {
        // Bit 10 is clear, so box 268 shows as checked, and the click that unchecks it sets the
        // bit. Box 264 and bit 9 are checked in the same OK.
        EXPECT_TRUE(Checked(dlg, 268));
        Click(dlg, 268);
        Click(dlg, 264);
        Type(dlg, kReverbTime, "0");
        Click(dlg, IDOK);
    }));
    EXPECT_TRUE(Settings.Flags4 & (1 << 10));
    EXPECT_TRUE(Settings.Flags4 & (1 << 9));
    EXPECT_EQ(Settings.MilliSecondsAfterObject, 0);

    // "Object Lock Definitions ..." opens the lock definitions over the page.
    std::string locks;
    ASSERT_TRUE(Run(kCmdSystemProgram, [&](HWND dlg) {
        EXPECT_TRUE(Enabled(dlg, 762));
        ui::test::OnNextModalDialog([&](HWND d) {
            char caption[200] = "";
            ui::GetWindowText(d, caption, sizeof caption);
            locks = caption;
            EXPECT_NE(ui::GetDlgItem(d, 277), nullptr) << "Disable Moving";
            Click(d, IDCANCEL);
        });
        Click(dlg, 762);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_FALSE(locks.empty()) << "the lock definitions opened";
    // "Undo Definitions ..." and "Keyboard Shortcuts and Menu ..." open the frame's dialogs over
    // the page, which stays open under them.
    const struct {
        int32_t button;
        const char* caption;
    } opened[] = {{761, "Undo Options"}, {3878, "Edit Keyboard Shortcuts"}};
    for (const auto& o : opened) {
        std::string caption;
        bool pageOpen = false;
        ASSERT_TRUE(Run(kCmdSystemProgram, [&](HWND dlg) {
            EXPECT_TRUE(Enabled(dlg, o.button)) << o.button;
            ui::test::OnNextModalDialog([&](HWND d) {
                char text[200] = "";
                ui::GetWindowText(d, text, sizeof text);
                caption = text;
                // Taken while the second dialog is still open, because the page underneath is
                // cancelled soon afterwards and could no longer be examined.
                pageOpen = ui::IsWindow(dlg) && ui::IsWindowVisible(dlg);
                Click(d, IDCANCEL);
            });
            Click(dlg, o.button);
            // If the button opened nothing, the unused handler would answer some later dialog.
            // Removing it keeps such a failure within this entry of the table.
            ui::test::OnNextModalDialog(nullptr);
            Click(dlg, IDCANCEL);
        }));
        EXPECT_EQ(caption, o.caption) << o.button;
        EXPECT_TRUE(pageOpen) << o.button;
    }

    // A skin chosen on the paths page stays after Cancel.
    ASSERT_TRUE(Run(kCmdSystemPaths, [&](HWND dlg) {
        // Entry 1 is chosen next, so the list needs at least two skins.
        ASSERT_GE(ui::SendDlgItemMessage(dlg, kSkinCombos[0], CB_GETCOUNT, 0, 0), 2);
        Choose(dlg, kSkinCombos[0], 1);
        Click(dlg, IDCANCEL);
    }));
    EXPECT_STREQ(Settings.VIPSkin, "Compact");
    Restart();
    EXPECT_EQ(Settings.PreRollMillis, 30000);
    EXPECT_TRUE(Settings.Flags4 & (1 << 10));
    // Zero must come back as a stored value and not be taken for a missing one that gets a
    // default.
    EXPECT_EQ(Settings.MilliSecondsAfterObject, 0);
    EXPECT_STREQ(Settings.VIPSkin, "Compact");
}

// The recording page's names and order are the record inputs' everywhere: kept across a
// restart, listed by the record dialog, and its Info shows the device at the chosen place.
TEST_F(ProgramSystemOptionsTest, RecordInputNamesAndOrderSurviveARestartAndShowInTheRecordDialog) {
    // Collects the names of the inputs in use, in list order. An input that was switched off does
    // not appear, and a renamed one appears under its new name.
    auto listed = [] {
        Strings names;
        for (int32_t i = 0; i < GetActiveAudioInDeviceCount(); ++i) {
            char b[128];
            GetAudioInDeviceName(i, b, int32_t(sizeof b), 0);
            names.push_back(b);
        }
        return names;
    };
    Start();
    ASSERT_TRUE(Run(kCmdSystemRecording, [&](HWND dlg) {
        HWND list = ui::GetDlgItem(dlg, kDeviceList);
        EXPECT_EQ(Rows(dlg), (Strings{"Card A", "Card B", "Card C"}));
        // Selects Card B. It stays selected while it moves to the first row, so the rename that
        // follows applies to it and not to Card A.
        ASSERT_TRUE(ui::test::ClickListItem(list, 1));
        Click(dlg, kOrderUp);
        Click(dlg, kRename);
        ASSERT_TRUE(ui::test::EndListLabelEdit(list, "Vocals"));
        ASSERT_TRUE(ui::test::ClickListCheckBox(list, 2));
        EXPECT_EQ(Rows(dlg), (Strings{"Vocals", "Card A", "Card C (off)"}));
        Png(dlg, "system_record_device_list.png");
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(listed(), (Strings{"Vocals", "Card A"}));
    EXPECT_EQ(MapRecordDeviceIndex(0), 1);

    // The steps of Restart() with the record tables cleared in between. With empty tables, the
    // names and the order can only come from the stored settings.
    app_->ExitInstance();
    ClearRecordDeviceTables();
    Start();
    EXPECT_EQ(listed(), (Strings{"Vocals", "Card A"})) << "the settings keep the record device list";
    EXPECT_EQ(MapRecordDeviceIndex(0), 1);
    // The key follows the device number, not the place: Card B is device 1 and stays under in01
    // although it is listed first. The numbers 1 and 3 match the places counted from one, and the
    // field before them is 0 for Card B, which is in use, and 1 for Card C, which is off.
    EXPECT_EQ(IniText("AudioIn", "in01"), "\"Card B\",0,1,\"Vocals\"");
    // Compares only the first 12 characters, the quoted name plus ",1,3", and leaves the rest of
    // the entry open.
    EXPECT_EQ(IniText("AudioIn", "in02").substr(0, 12), "\"Card C\",1,3");

    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        EXPECT_EQ(ComboItems(dlg, kRdDevice), (Strings{"Vocals", "Card A"}));
        Png(dlg, "record_dialog_input_alias.png");
        std::string shown;
        ui::test::OnNextModalDialog([&](HWND caps) {
            shown = Text(caps, 209);
            Click(caps, IDOK);
        });
        // Place 0 reads "Vocals" in the combo, but the capabilities must show the device's own
        // name, "Card B". This proves that the place is mapped to device 1 before the device is
        // asked.
        Choose(dlg, kRdDevice, 0);
        Click(dlg, kRdInfo);
        EXPECT_EQ(shown, "Card B");
        Click(dlg, IDOK);
    });
    EXPECT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 32903));  // "Record..."
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_TRUE(seen);
}

// "DirectX / VST Settings ..." opens the plug-in host's setup over the page: its values come
// from the settings, a number outside its range keeps it open, OK stores all seven, and the
// restart reads them back (the exit does not write the old ones over them).
TEST_F(ProgramSystemOptionsTest, PluginSetupStoresItsSevenValues) {
    Start();
    // Fixes the start state: with this bit clear, box 643 is checked. The click further down
    // unchecks it and so sets the bit.
    Settings.Flags3 &= ~0x80u;
    struct Field {
        int32_t id;
        const char* key;
        const char* shown;
        const char* refused;  // just outside the range
        const char* typed;
    } const fields[] = {{644, "VSTAutoBufferSize", "256", "31", "512"},
                        {4190, "VSTMaxBufferSize", "0", "-2", "-1"},
                        {4192, "DirectXMaxBufferSize", "0", "128001", "128000"},
                        {4193, "DirectXStartBufferSize", "125", "200000", "-1"}};
    int32_t refusals = 0;
    ASSERT_TRUE(Run(kCmdSystemProgram, [&](HWND dlg) {
        EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, 4114)));
        ui::test::OnNextModalDialog([&](HWND setup) {
            char caption[64] = "";
            ui::GetWindowText(setup, caption, sizeof caption);
            EXPECT_STREQ(caption, "DirectX / VST Plugin Setup");
            EXPECT_TRUE(Checked(setup, 643));  // bit 0x80 clear: effects off while scrubbing
            EXPECT_FALSE(Checked(setup, 518));
            Png(setup, "plugin_setup_dialog.png");
            // One field at a time gets a refused value while the others hold accepted ones, so
            // each message can only come from the field under test. The accepted value is typed
            // before the loop goes on.
            for (const Field& f : fields) {
                EXPECT_EQ(Text(setup, f.id), f.shown) << f.key;
                Type(setup, f.id, f.refused);
                ui::test::OnNextModalDialog([&](HWND box) {
                    ++refusals;
                    Click(box, IDOK);
                });
                Click(setup, IDOK);
                ASSERT_TRUE(ui::IsWindow(setup)) << f.key << " " << f.refused << " was taken";
                Type(setup, f.id, f.typed);
            }
            Click(setup, 643);
            Click(setup, 518);
            Click(setup, 519);
            Click(setup, IDOK);
        });
        Click(dlg, 4114);
        // The page itself is cancelled. What the setup dialog stored with its own OK has to remain
        // all the same.
        Click(dlg, IDCANCEL);
    }));
    // One refusal for each of the four number fields; the three boxes make up the rest of the
    // seven values.
    EXPECT_EQ(refusals, 4);
    EXPECT_TRUE(Settings.Flags3 & 0x80);
    Restart();
    for (const Field& f : fields) EXPECT_EQ(IniText("Factors", f.key), f.typed) << f.key;
    EXPECT_EQ(IniText("DirectX", "Logging"), "1");
    EXPECT_EQ(IniText("DirectX", "ImmObjectStart"), "1");
    // Index 11 returns the 512 typed into field 644. Two fields were given -1, so it is the ini
    // comparison above that tells those two apart by key.
    EXPECT_EQ(GetExtraSetting(11), 512);
    EXPECT_EQ(GetExtraSetting(13), -1);
    EXPECT_TRUE(Settings.Flags3 & 0x80);
}

}  // namespace
