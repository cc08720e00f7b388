#pragma once
// Real input into the editing dialogs for the tests that drive them through the window layer:
// texts, states, clicks, typing, leaving an edit, pictures kept for review. ui thread.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "support/TestPaths.h"

namespace editdlg {

inline std::string Text(HWND dlg, int32_t id) {
    char buf[2048] = {};
    ui::GetWindowText(ui::GetDlgItem(dlg, id), buf, sizeof buf);
    return buf;
}
inline bool Checked(HWND dlg, int32_t id) { return ui::IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
inline bool Visible(HWND dlg, int32_t id) { return ui::IsWindowVisible(ui::GetDlgItem(dlg, id)); }
inline bool Enabled(HWND dlg, int32_t id) { return ui::IsWindowEnabled(ui::GetDlgItem(dlg, id)); }
inline void Click(HWND dlg, int32_t id) { ASSERT_TRUE(ui::test::ClickControl(ui::GetDlgItem(dlg, id))) << id; }
inline void Type(HWND dlg, int32_t id, const char* text) {
    ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(dlg, id), text)) << id;
}
// The user leaves an edit.
inline void Leave(HWND dlg, int32_t id) {
    ui::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(uint32_t(id), EN_KILLFOCUS),
                    reinterpret_cast<LPARAM>(ui::GetDlgItem(dlg, id)));
}
inline void Picture(HWND dlg, const char* name) {
    mkdir(kortest::ArtifactsDir(), 0755);
    ui::PumpPendingMessages();
    EXPECT_TRUE(ui::WriteWindowPng(((std::string(kortest::ArtifactsDir()) + "/") + name).c_str(), dlg));
}

}  // namespace editdlg
