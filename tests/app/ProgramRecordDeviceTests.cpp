// The record device list in the running program on three virtual inputs: renamed, reordered
// and switched off on the recording page of the system options, kept across a restart, and
// shown by the record dialog's device list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "dialogs/SystemOptions.h"
#include "engine/RecordDevices.h"
#include "platform/base/Ini.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Window.h"
#include "record/ui/RecordDialog.h"

namespace {

using namespace dlgtest;
using Strings = std::vector<std::string>;
constexpr UINT kCmdRecordDialog = 32903;

// Reads the page's list as the user sees it. Order, shown name and check state end up in one
// string per row, so a single comparison covers renaming, moving and switching off.
Strings Rows(HWND dlg) {
    HWND list = ui::GetDlgItem(dlg, sysopt::kDeviceList);
    Strings rows;
    for (int i = 0; i < ui::ListView_GetItemCount(list); ++i) {
        std::string row = ui::ListView_GetItemText(list, i, 0);
        if (!ui::ListView_GetCheckState(list, i)) row += " (off)";
        rows.push_back(row);
    }
    return rows;
}

// CB_GETLBTEXT takes no buffer size, so an item must fit into 256 bytes with its terminator.
Strings ComboItems(HWND dlg, int32_t id) {
    Strings items;
    const int n = int(ui::SendDlgItemMessage(dlg, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char text[256] = "";
        ui::SendDlgItemMessage(dlg, id, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
        items.push_back(text);
    }
    return items;
}

// Asks the engine rather than a dialog, so a device that is switched off is missing here, where
// Rows would still show it with " (off)".
Strings Listed() {
    Strings names;
    for (int32_t i = 0; i < GetActiveAudioInDeviceCount(); ++i) {
        char b[128];
        GetAudioInDeviceName(i, b, int32_t(sizeof b), 0);
        names.push_back(b);
    }
    return names;
}

class ProgramRecordDeviceTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        UseVirtualDevice();
        plat::VirtualDeviceConfig inputs[3];
        const char* names[3] = {"Mic In", "Line In", "Guitar In"};
        for (int i = 0; i < 3; ++i) {
            std::snprintf(inputs[i].vd_Name, sizeof inputs[i].vd_Name, "%s", names[i]);
            inputs[i].vd_KeepOutput = 0;
        }
        plat::VirtualSetWaveDevices(inputs, 3);
        ClearRecordDeviceTables();  // what an earlier test of this process listed
    }
    // The process keeps running, so tables left filled would hide a list that was never saved.
    // They are cleared between exit and Start, which leaves the settings as the source of names
    // and order.
    void Restart() {
        app_->ExitInstance();
        ClearRecordDeviceTables();
        Start();
    }
    // The hook has to be set before the command is sent, because the modal dialog runs inside
    // SendMessage. fn must close the dialog itself. The hook is cleared before returning since it
    // refers to locals, and the result is false if no dialog opened.
    bool Run(UINT command, const std::function<void(HWND)>& fn) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
        });
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
        ui::PumpPendingMessages();
        ui::test::OnNextModalDialog(nullptr);
        return seen;
    }
    std::string IniText(const char* section, const char* key) {
        char value[300] = "";
        plat::IniGetString(ini_.c_str(), section, key, "", value, sizeof value);
        return value;
    }
};

TEST_F(ProgramRecordDeviceTest, InputNamesAndOrderSurviveARestartAndShowWhereInputsAreChosen) {
    Start();
    ASSERT_TRUE(Run(kCmdSystemRecording, [&](HWND dlg) {
        HWND list = ui::GetDlgItem(dlg, sysopt::kDeviceList);
        EXPECT_EQ(Rows(dlg), (Strings{"Mic In", "Line In", "Guitar In"}));
        ASSERT_TRUE(ui::test::ClickListItem(list, 1));
        // The moved row stays selected: "Line In" goes from row 1 to row 0, and the rename that
        // follows acts on it there.
        Click(dlg, sysopt::kOrderUp);
        Click(dlg, sysopt::kRename);
        ASSERT_TRUE(ui::test::EndListLabelEdit(list, "Vocals"));
        ASSERT_TRUE(ui::test::ClickListCheckBox(list, 2));
        EXPECT_EQ(Rows(dlg), (Strings{"Vocals", "Mic In", "Guitar In (off)"}));
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(Listed(), (Strings{"Vocals", "Mic In"}));
    // Place 0 of the active list is "Vocals", which is input 1 of the three set up, counted from
    // 0.
    EXPECT_EQ(MapRecordDeviceIndex(0), 1);

    Restart();
    EXPECT_EQ(Listed(), (Strings{"Vocals", "Mic In"})) << "the settings keep the record device list";
    EXPECT_EQ(MapRecordDeviceIndex(0), 1);
    // The keys follow the input's number, not its place: input 1 is in01 although it is listed
    // first. The entry holds the device's own name as well as the user's.
    EXPECT_EQ(IniText("AudioIn", "in01"), "\"Line In\",0,1,\"Vocals\"");
    // The 15 characters compared are exactly the quoted name and the two numbers; the rest of the
    // entry is left open.
    EXPECT_EQ(IniText("AudioIn", "in02").substr(0, 15), "\"Guitar In\",1,3");

    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        EXPECT_EQ(ComboItems(dlg, kRdDevice), (Strings{"Vocals", "Mic In"}));
        // Info shows the capabilities of the device at the chosen place of the list.
        std::string shown;
        // Set from within the running record dialog, so this hook catches the box that Info opens.
        ui::test::OnNextModalDialog([&](HWND caps) {
            shown = Text(caps, 209);
            Click(caps, IDOK);
        });
        // Place 0 reads "Vocals" but must lead to "Line In"; using the place as the input number
        // would show "Mic In".
        Choose(dlg, kRdDevice, 0);
        Click(dlg, kRdInfo);
        EXPECT_EQ(shown, "Line In");
        Click(dlg, IDOK);
    });
    EXPECT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdRecordDialog));
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_TRUE(seen);
}

}  // namespace
