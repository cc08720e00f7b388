#pragma once
// Real input into the program's dialogs for the program tests: texts, clicks, choices, typing,
// pictures. ui thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TypeKeys.h"
#include "platform/ui/Window.h"
#include "support/TestPaths.h"

namespace dlgtest {

inline std::string Text(HWND dlg, int32_t id) {
    std::string buffer(40000, '\0');
    ui::GetWindowText(ui::GetDlgItem(dlg, id), buffer.data(), int(buffer.size()));
    return buffer.c_str();
}
inline std::string Caption(HWND dlg) {
    char buffer[400] = "";
    ui::GetWindowText(dlg, buffer, sizeof buffer);
    return buffer;
}
// A press and release in the middle of the control where the layer cannot click it (the
// picture and colour buttons are ours).
inline void Click(HWND dlg, int32_t id) {
    HWND c = ui::GetDlgItem(dlg, id);
    ASSERT_NE(c, nullptr) << id;
    if (ui::test::ClickControl(c)) return;
    RECT r{};
    ui::GetClientRect(c, &r);
    ui::test::SendMouse(c, ui::test::kLeftDown, r.right / 2, r.bottom / 2, 0);
    ui::test::SendMouse(c, ui::test::kLeftUp, r.right / 2, r.bottom / 2, MK_LBUTTON);
    ui::PumpPendingMessages();
}
inline void Choose(HWND dlg, int32_t id, int index) {
    ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, id), index)) << id;
}
inline int Selected(HWND dlg, int32_t id) { return int(ui::SendDlgItemMessage(dlg, id, CB_GETCURSEL, 0, 0)); }
// The texts of a combo box's list.
inline std::vector<std::string> ComboItems(HWND dlg, int32_t id) {
    std::vector<std::string> items;
    const int n = int(ui::SendDlgItemMessage(dlg, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char text[256] = "";
        ui::SendDlgItemMessage(dlg, id, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
        items.push_back(text);
    }
    return items;
}
inline bool Checked(HWND dlg, int32_t id) { return ui::IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
inline bool Enabled(HWND dlg, int32_t id) { return ui::IsWindowEnabled(ui::GetDlgItem(dlg, id)); }
inline bool Visible(HWND dlg, int32_t id) { return ui::IsWindowVisible(ui::GetDlgItem(dlg, id)); }
// The edit's text replaced by typing.
inline void Type(HWND dlg, int32_t id, const char* text) {
    HWND edit = ui::GetDlgItem(dlg, id);
    ui::SetFocus(edit);
    ui::SendMessage(edit, EM_SETSEL, 0, -1);
    ASSERT_TRUE(uitest::TypeKeys(edit, text)) << id;
}
// The control's text typed through the layer's own typing (ui::test::TypeText).
inline void TypeText(HWND dlg, int32_t id, const std::string& text) {
    ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(dlg, id), text.c_str())) << id;
}
inline void Png(HWND dlg, const char* name) {
    std::filesystem::create_directories(kortest::ArtifactsDir());
    ui::PumpPendingMessages();
    EXPECT_TRUE(ui::WriteWindowPng(((std::string(kortest::ArtifactsDir()) + "/") + name).c_str(), dlg));
}

}  // namespace dlgtest
