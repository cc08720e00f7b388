// The shortcut and menu editor in the running program with real keys and clicks: assigning
// Ctrl+K (asked before a taken key is replaced), Escape and Ctrl+Z in the key field, hidden
// items, ".ssc" and ".men" files, Cancel; and the shortcuts and the menu layout read back
// after a restart, a damaged section giving the defaults with a log line. Pictures are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "app/doc/DocMenus.h"
#include "app/doc/FrameMenus.h"
#include "app/frame/MainFrame.h"
#include "app/frame/MenuLayout.h"
#include "app/frame/ShortcutEditor.h"
#include "app/frame/Shortcuts.h"
#include "app/frame/ToolBars.h"
#include "app/doc/TrackMenus.h"
#include "app/frame/Workspaces.h"
#include "controls/FileDialogs.h"
#include "core/ErrorLog.h"
#include "core/UserServices.h"
#include "platform/ui/Input.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "view/TrackView.h"

namespace {

// Drives the running frame through synthesised input and then checks what its accelerator table,
// menus, tips and settings file hold. Edit arms a one-shot handler and sends the frame the
// editor's command; the handler then acts inside the modal dialog while that call is still
// blocked, so outcomes in the frame are checked after Edit returns. A handler for a nested dialog
// has to be armed before the click that opens it. AnsweringUser stands in for the program's
// message services and keeps their texts in call order, and tests that restart clear the
// in-process tables first so that the values must come from the file.
constexpr UINT kCmdUndoHistory = 33383, kCmdUndoLevels = 33046, kCmdUndo = 32968, kCmdDelete = 32804;

// Questions answered with a set choice, every text kept.
class AnsweringUser : public UserServices {
public:
    // Returns 1 whatever `answer` holds, so a plain message is acknowledged even while a test has
    // set the choice for questions to 2. A null text is kept as an empty string, so the number of
    // texts still equals the number of calls.
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return 1;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        texts.emplace_back(text ? text : "");
        return answer;
    }
    // Grows for the whole test and is not cleared between dialogs, so an expected size counts from
    // the call to Answering.
    std::vector<std::string> texts;
    // In the taken-key question 1 moves the combination to the new command and 2 leaves it with
    // its holder.
    int32_t answer = 1;
};

class ProgramShortcutTest : public apptest::ProgramFixture {
protected:
    // user_ is a member of the fixture, so it has to be uninstalled before the fixture goes. The
    // comparison matters after a restart: previous_ then points to freed services, but user_ is no
    // longer the installed one, so the stale pointer is not used. Tests that never call Answering
    // leave previous_ null and skip this step.
    void TearDown() override {
        // A restart frees the services kept before it and installs the program's own again.
        if (previous_ && GetUserServices() == &user_) InstallUserServices(previous_);
        ProgramFixture::TearDown();
    }
    // Call it after Start, which installs the program's own services, and once per run: a second
    // call would save &user_ as the previous services, and TearDown would then put user_ back
    // instead of removing it.
    void Answering() {
        previous_ = GetUserServices();
        InstallUserServices(&user_);
    }
    // Runs the editor with fn acting in it; false when it did not open.
    bool Edit(const std::function<void(HWND)>& fn) {
        // Set by the handler, so the result tells that the dialog opened, not that fn succeeded.
        // An ASSERT failing inside fn leaves fn alone, and the test body after Edit still runs.
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
        });
        // The editor runs modally inside this call, so fn has finished and the dialog is closed by
        // the time it returns. The callers' handlers end with OK or Cancel for that reason.
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kCmdEditShortcuts, 0), 0);
        ui::PumpPendingMessages();
        // Disarms a handler that never fired. It holds references to seen and fn, which are gone
        // after the return, so a later dialog must not reach it.
        ui::test::OnNextModalDialog(nullptr);
        return seen;
    }
    // The item list's first entry for the command.
    static int Entry(HWND dlg, const char* name) {
        // Reads the rows back as displayed, so names are given without the ampersand that the menu
        // text carries. The first match wins when a label occurs twice, and a missing one records
        // a failure and gives -1.
        HWND list = ui::GetDlgItem(dlg, kScItemList);
        const int n = int(ui::SendMessage(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char text[512] = "";
            ui::SendMessage(list, LB_GETTEXT, WPARAM(i), LPARAM(text));
            std::string t(text);
            // The rows are indented by leading spaces, which are dropped before comparing. For a
            // blank row find_first_not_of gives npos and the erase empties the string.
            t.erase(0, t.find_first_not_of(' '));
            if (t == name || t == std::string(name) + std::string(100, '-')) return i;  // a sub-menu's rule
        }
        ADD_FAILURE() << name << " is not listed";
        return -1;
    }
    // Replaces the selection with this single entry. The assertion returns from Select and not
    // from the calling test, so later steps still run after a failure.
    static void Select(HWND dlg, const char* name) {
        ASSERT_TRUE(ui::test::SelectItems(ui::GetDlgItem(dlg, kScItemList), {Entry(dlg, name)}));
    }
    // A key pressed and released in the hot-key field.
    static void Press(HWND dlg, UINT vk, uint32_t mods) {
        // The field gets the focus first, then both halves of the keystroke, and the queue is
        // emptied so that the field's content can be read directly afterwards. mods takes the MK_
        // flags, or kAltKey for Alt.
        HWND field = ui::GetDlgItem(dlg, kScHotKey);
        ui::SetFocus(field);
        ASSERT_TRUE(ui::test::SendKey(field, vk, true, mods));
        ASSERT_TRUE(ui::test::SendKey(field, vk, false, mods));
        ui::PumpPendingMessages();
    }
    // The hot-key control packs the virtual key into the low byte and the HOTKEYF_ modifiers into
    // the next one; 0 means an empty field.
    static UINT HotKey(HWND dlg) { return UINT(ui::SendDlgItemMessage(dlg, kScHotKey, HKM_GETHOTKEY, 0, 0)); }
    static std::vector<std::string> Lines(HWND dlg, int32_t id) {
        HWND list = ui::GetDlgItem(dlg, id);
        std::vector<std::string> lines;
        for (int i = 0; i < int(ui::SendMessage(list, LB_GETCOUNT, 0, 0)); ++i) {
            char text[256] = "";
            ui::SendMessage(list, LB_GETTEXT, WPARAM(i), LPARAM(text));
            lines.emplace_back(text);
        }
        return lines;
    }
    // The next file dialog gets the path typed and Enter.
    static void TypeFileName(const std::string& path) {
        // Has to be called before the click that opens the file dialog, because that click does
        // not return until the dialog is closed. The path is captured by value since the handler
        // runs after this function has returned.
        ui::test::OnNextModalDialog([path](HWND files) {
            HWND name = ui::GetDlgItem(files, controls::kFileNameId);
            ui::SetFocus(name);
            // Selects the whole proposed name, so the typed path replaces it instead of being
            // added to it.
            ui::SendMessage(name, EM_SETSEL, 0, -1);
            EXPECT_TRUE(uitest::TypeKeys(name, path, true));
        });
    }
    // The item's text in the project windows' menu, "(none)" when it is not there.
    static std::string ItemText(UINT id) {
        // Loads the menu by its name on each call, so the text reflects the shortcuts and layout
        // in force at that moment. It is returned raw, with the ampersand and, for a bound
        // command, a tab and the keys.
        const std::vector<ui::MenuItem>* items = ui::GetMenuItems(ui::LoadMenu("PROJECT"));
        std::function<const ui::MenuItem*(const std::vector<ui::MenuItem>&)> find =
            [&](const std::vector<ui::MenuItem>& level) -> const ui::MenuItem* {
            for (const ui::MenuItem& m : level) {
                // Matches leaves only, so a sub-menu carrying the same id is passed over and
                // searched inside instead. The search is depth first and stops at the first hit.
                if (m.items.empty() && m.id == id) return &m;
                if (const ui::MenuItem* in = find(m.items)) return in;
            }
            return nullptr;
        };
        const ui::MenuItem* m = items ? find(*items) : nullptr;
        return m ? m->text : "(none)";
    }
    // True when a menu path leads to the command; the path itself is dropped. A menu that cannot
    // be loaded counts as not containing it.
    static bool InMenu(const char* name, UINT id) {
        std::string path;
        const std::vector<ui::MenuItem>* items = ui::GetMenuItems(ui::LoadMenu(name));
        return items && GetCommandMenuPath(&path, id, false, *items);
    }
    static bool Bound(uint8_t mods, UINT key, UINT cmd) {
        // The mask 0x1D keeps the virtual-key, Shift, Control and Alt bits and leaves out
        // FNOINVERT, which does not change what is pressed. For Ctrl+K mods is 8, so the masked
        // flags must be exactly 9; an entry for Ctrl+Shift+K gives 13 and does not count.
        const std::vector<ui::Accel> t = FrameShortcutTable();
        return std::any_of(t.begin(), t.end(), [&](const ui::Accel& a) {
            return a.key == key && (a.fVirt & 0x1D) == (mods | 1) && a.cmd == cmd;
        });
    }
    AnsweringUser user_;
    UserServices* previous_ = nullptr;
};

TEST_F(ProgramShortcutTest, CtrlKAssignedAndTakenOverAfterTheQuestion) {
    Start();
    Answering();
    ASSERT_TRUE(Edit([&](HWND dlg) {
        Select(dlg, "Undo History...");
        Press(dlg, 'K', MK_CONTROL);
        // The shift binds tighter than the or: 0x4B | (0x02 << 8) is 0x24B.
        EXPECT_EQ(HotKey(dlg), UINT('K' | HOTKEYF_CONTROL << 8));
        EXPECT_EQ(dlgtest::Text(dlg, kScHotKey), "Ctrl+K");
        dlgtest::Click(dlg, kScAssign);
        EXPECT_EQ(Lines(dlg, kScShortcutList), std::vector<std::string>{"Ctrl+K"});
        EXPECT_TRUE(user_.texts.empty());

        // The same combination for another command asks, naming the holder's menu path.
        Select(dlg, "Delete Undo Levels");
        Press(dlg, 'K', MK_CONTROL);
        // Declining first shows that the question alone changes nothing: the new command's list
        // stays empty. The same click is then repeated with the other answer, the combination
        // still standing in the field.
        user_.answer = 2;
        dlgtest::Click(dlg, kScAssign);
        ASSERT_EQ(user_.texts.size(), 1u);
        EXPECT_NE(user_.texts[0].find("'Edit -> Undo History...'"), std::string::npos) << user_.texts[0];
        EXPECT_TRUE(Lines(dlg, kScShortcutList).empty());
        user_.answer = 1;
        dlgtest::Click(dlg, kScAssign);
        EXPECT_EQ(Lines(dlg, kScShortcutList), std::vector<std::string>{"Ctrl+K"});
        dlgtest::Png(dlg, "shortcut_editor_ctrl_k.png");
        dlgtest::Click(dlg, IDOK);
    }));
    // These look at the frame's live table, after OK has closed the editor.
    EXPECT_TRUE(Bound(ui::FCONTROL, 'K', kCmdUndoLevels));
    EXPECT_FALSE(Bound(ui::FCONTROL, 'K', kCmdUndoHistory));
    const std::vector<ui::Accel> t = FrameShortcutTable();
    // Counts plain Ctrl+K entries whatever their command, which also catches a leftover copy under
    // a third command that the two checks above would miss.
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const ui::Accel& a) {
                  return a.key == 'K' && (a.fVirt & (ui::FCONTROL | ui::FSHIFT | ui::FALT)) == ui::FCONTROL;
              }),
              1);
    // The menus show the key behind the new holder only.
    EXPECT_EQ(ItemText(kCmdUndoLevels), "Delete Undo &Levels\tCtrl+K");
    EXPECT_EQ(ItemText(kCmdUndoHistory), "Undo History...");
    // Stored at once, in the settings file.
    EXPECT_EQ(ReadShortcutTable(ini_.c_str()).size(), t.size());
}

TEST_F(ProgramShortcutTest, EscapeEmptiesTheFieldAndKeysNeverReachTheProject) {
    const std::string wav = dir_ + "take.wav";
    apptest::WriteWav(wav, 88200);
    CKor4Doc* doc = OpenOnCommandLine(wav);
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    // Deleting samples 1000 to 2000 of channel 0 shortens the project by 1000 and leaves one step
    // to undo. An undo slipping through the editor would therefore show up as a changed pi_Length.
    pi->pi_RangeInfo.ri_Left = 1000, pi->pi_RangeInfo.ri_Right = 2000;
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = 0;
    const int32_t length = pi->pi_Length;
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdDelete));
    ASSERT_EQ(pi->pi_Length, length - 1000);
    const std::vector<ui::Accel> before = FrameShortcutTable();
    ASSERT_TRUE(Edit([&](HWND dlg) {
        // Ctrl+Z is the key that undoes outside the editor, so here it has to land in the field
        // and leave the project alone.
        Press(dlg, 'Z', MK_CONTROL);
        EXPECT_EQ(HotKey(dlg), UINT('Z' | HOTKEYF_CONTROL << 8));
        // Whatever reaches the frame while the field has the focus does nothing.
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kCmdUndo, 1), 0);
        EXPECT_EQ(pi->pi_Length, length - 1000);
        Press(dlg, VK_ESCAPE, 0);
        EXPECT_EQ(HotKey(dlg), 0u);
        EXPECT_TRUE(ui::IsWindowVisible(dlg)) << "Escape closed the editor";
        // Space is refused as a hot key: the field was emptied by Escape just before and stays at
        // 0.
        Press(dlg, VK_SPACE, 0);
        EXPECT_EQ(HotKey(dlg), 0u);
        // The keys the field would not take: with the modifiers held, Alt ones with Alt.
        Press(dlg, VK_RETURN, MK_SHIFT);
        EXPECT_EQ(HotKey(dlg), UINT(VK_RETURN | HOTKEYF_SHIFT << 8));
        Press(dlg, VK_F1, 0);
        EXPECT_EQ(HotKey(dlg), UINT(VK_F1));
        Press(dlg, 'Q', ui::test::kAltKey);
        // The mask 0x4FF keeps the key byte and the Alt bit, 0x400, so other modifier bits the
        // field may add are ignored. Alt+Q gives 0x51 | 0x400, which is 0x451.
        EXPECT_EQ(HotKey(dlg) & 0x4FF, UINT('Q' | HOTKEYF_ALT << 8));
        EXPECT_TRUE(ui::IsWindowVisible(dlg));
        dlgtest::Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(pi->pi_Length, length - 1000);
    EXPECT_EQ(FrameShortcutTable().size(), before.size());
    // Outside the editor the same key undoes.
    auto* view = dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    // The view needs the focus for the keystroke to run as the frame's shortcut.
    view->SetFocus();
    ASSERT_TRUE(ui::test::SendKey(view->Handle(), 'Z', true, MK_CONTROL));
    ASSERT_TRUE(ui::test::SendKey(view->Handle(), 'Z', false, MK_CONTROL));
    // The one deletion is undone and the full length is back, which proves that the undo step was
    // still waiting after the editor closed.
    EXPECT_EQ(pi->pi_Length, length);
}

TEST_F(ProgramShortcutTest, ShortcutsAndMenuLayoutBackAfterARestart) {
    Start();
    Answering();
    ASSERT_TRUE(InMenu("PROJECT", kCmdUndoHistory));
    ASSERT_TRUE(Edit([&](HWND dlg) {
        Select(dlg, "Undo History...");
        Press(dlg, 'K', MK_CONTROL | MK_SHIFT);
        dlgtest::Click(dlg, kScAssign);
        // Acts on the entry that is still marked, so the same command ends up with both a new key
        // and a hidden item.
        dlgtest::Click(dlg, kScHideItems);
        // Hiding the editor's own item leaves it shown.
        Select(dlg, "Edit Keyboard Shortcuts and Menu...");
        dlgtest::Click(dlg, kScHideItems);
        dlgtest::Png(dlg, "shortcut_editor_hidden_item.png");
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_FALSE(InMenu("PROJECT", kCmdUndoHistory));
    EXPECT_TRUE(InMenu("PROJECT", kCmdEditShortcuts));
    EXPECT_TRUE(InMenu("MAINFRAME", kCmdEditShortcuts));
    // The layout is the list of hidden command ids. The editor's own command is absent from it,
    // although Hide was clicked on that item too.
    EXPECT_EQ(MenuLayout(), std::vector<uint32_t>{kCmdUndoHistory});
    const std::vector<ui::Accel> table = FrameShortcutTable();
    ASSERT_TRUE(Bound(ui::FCONTROL | ui::FSHIFT, 'K', kCmdUndoHistory));

    // The restart happens within one process, so the layout and the accelerators would survive in
    // memory. Both are set back to their defaults between exit and start; without that the checks
    // below could pass with nothing read from the settings file.
    app_->ExitInstance();
    SetMenuLayout({});
    ui::RegisterAccelerators("MAINFRAME", DefaultShortcutTable());
    Start();
    const std::vector<ui::Accel> back = FrameShortcutTable();
    // Equal sizes are asserted first because the loop indexes both tables with the same i. Order
    // counts too: the stored table comes back entry by entry.
    ASSERT_EQ(back.size(), table.size());
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_TRUE(back[i].fVirt == table[i].fVirt && back[i].key == table[i].key && back[i].cmd == table[i].cmd) << i;
    EXPECT_EQ(MenuLayout(), std::vector<uint32_t>{kCmdUndoHistory});
    EXPECT_FALSE(InMenu("PROJECT", kCmdUndoHistory));
    EXPECT_TRUE(InMenu("PROJECT", kCmdUndoLevels));
}

TEST_F(ProgramShortcutTest, DamagedStoredTableGivesTheDefaultsWithALogLine) {
    // The broken section has to be written before Start, which reads it. The count announces two
    // entries and both are unusable, so nothing of the section is kept.
    plat::IniWriteString(ini_.c_str(), "Accelerators", "AccelNumbers", "2");
    plat::IniWriteString(ini_.c_str(), "Accelerators", "Acc000", "9 zz");
    plat::IniWriteString(ini_.c_str(), "Accelerators", "Acc001", "99 41 8047");
    Start();
    const std::vector<ui::Accel> t = FrameShortcutTable();
    // The expected table is the default one reduced to the first entry for each combination. If
    // two defaults share a combination, the later one is dropped here, and the table in use is
    // expected to lack it as well.
    std::vector<ui::Accel> d;
    for (const ui::Accel& a : DefaultShortcutTable())
        if (std::none_of(d.begin(), d.end(), [&](const ui::Accel& b) { return SameCombination(a, b); })) d.push_back(a);
    ASSERT_EQ(t.size(), d.size());
    for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].cmd, d[i].cmd) << i;
    EXPECT_NE(apptest::ReadAll(CrashLogPath()).find("Keyboard shortcuts: 2 of 2 entries"), std::string::npos);
}

TEST_F(ProgramShortcutTest, ShortcutAndMenuFilesRoundTripThroughTheEditor) {
    Start();
    Answering();
    // The layouts belong to the active workspace of the program's list.
    Workspaces().active = 3;
    // Neither name carries the editor's own extension. "mine" is saved as "mine.ssc" and
    // "layout.txt" as "layout.men", as the names used for loading further down show.
    const std::string keys = dir_ + "mine", menu = dir_ + "layout.txt";
    ASSERT_TRUE(Edit([&](HWND dlg) {
        Select(dlg, "Undo History...");
        Press(dlg, 'J', MK_CONTROL);
        dlgtest::Click(dlg, kScAssign);
        TypeFileName(keys);
        dlgtest::Click(dlg, kScSaveKeys);
        // Going back to the default keys takes Ctrl+J off the command, so its return after loading
        // can only come from the file.
        dlgtest::Click(dlg, kScRestoreKeys);
        EXPECT_TRUE(Lines(dlg, kScShortcutList).empty());
        TypeFileName(keys + ".ssc");
        dlgtest::Click(dlg, kScLoadKeys);
        EXPECT_EQ(Lines(dlg, kScShortcutList), std::vector<std::string>{"Ctrl+J"});

        dlgtest::Click(dlg, kScHideItems);
        TypeFileName(menu);
        dlgtest::Click(dlg, kScSaveMenu);
        // Shows the hidden item again after the layout was saved. The file now says hidden while
        // the editor says shown, which lets the later load make a visible difference.
        dlgtest::Click(dlg, kScRestoreMenu);
        // Another workspace finds no section: a message, and the marks stay as they are.
        Workspaces().active = 5;
        TypeFileName(dir_ + "layout.men");
        dlgtest::Click(dlg, kScLoadMenu);
        ASSERT_EQ(user_.texts.size(), 1u);
        EXPECT_NE(user_.texts[0].find("[MenuConfig5]"), std::string::npos);
        dlgtest::Click(dlg, IDOK);
    }));
    // The failed load left the restored marks alone, so OK applies a layout in which the item is
    // shown.
    EXPECT_TRUE(InMenu("PROJECT", kCmdUndoHistory));
    // Each workspace has its own section in the file. The save was made with workspace 3 active,
    // so the hidden id stands under MenuConfig3 as L0.
    EXPECT_EQ(plat::IniGetInt((dir_ + "layout.men").c_str(), "MenuConfig3", "L0", 0), int32_t(kCmdUndoHistory));
    ASSERT_TRUE(Edit([&](HWND dlg) {
        // With the saving workspace active again the same file is accepted, and OK then hides the
        // item.
        Workspaces().active = 3;
        TypeFileName(dir_ + "layout.men");
        dlgtest::Click(dlg, kScLoadMenu);
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_FALSE(InMenu("PROJECT", kCmdUndoHistory));
    // The loaded table went into the settings file too.
    EXPECT_TRUE(Bound(ui::FCONTROL, 'J', kCmdUndoHistory));
    EXPECT_EQ(ReadShortcutTable(ini_.c_str()).size(), FrameShortcutTable().size());
}

TEST_F(ProgramShortcutTest, DeleteTakesTheMarkedLineAndRefusalsSayWhy) {
    Start();
    Answering();
    ASSERT_TRUE(Edit([&](HWND dlg) {
        dlgtest::Click(dlg, kScAssign);  // nothing marked
        // "Edit" is a sub-menu heading, which the list shows followed by a rule of dashes; Entry
        // accepts that form as well.
        Select(dlg, "Edit");
        dlgtest::Click(dlg, kScDelete);  // a sub-menu
        EXPECT_EQ(dlgtest::Text(dlg, kScDescription), "Popup");
        // One message per refused click, in the order of the clicks.
        ASSERT_EQ(user_.texts.size(), 2u);
        EXPECT_EQ(user_.texts[0], "There is no item for this shortcut marked!");
        EXPECT_EQ(user_.texts[1], "The marked item is a popup menu and cannot be assigned to a shortcut.");

        Select(dlg, "Undo History...");
        Press(dlg, 'K', MK_CONTROL);
        dlgtest::Click(dlg, kScAssign);
        Press(dlg, 'Y', MK_CONTROL | MK_SHIFT);
        dlgtest::Click(dlg, kScAssign);
        EXPECT_EQ(Lines(dlg, kScShortcutList), (std::vector<std::string>{"Ctrl+K", "Ctrl+Shft+Y"}));
        // Marks the second line, Ctrl+Shft+Y, in the shortcut list. The command stays marked in
        // the item list, so Delete removes that one key and not the first.
        ASSERT_TRUE(ui::test::SelectItem(ui::GetDlgItem(dlg, kScShortcutList), 1));
        dlgtest::Click(dlg, kScDelete);
        EXPECT_EQ(Lines(dlg, kScShortcutList), std::vector<std::string>{"Ctrl+K"});
        // Two marked entries: neither button applies.
        ASSERT_TRUE(ui::test::SelectItems(ui::GetDlgItem(dlg, kScItemList),
                                          {Entry(dlg, "Undo History..."), Entry(dlg, "Delete Undo Levels")}));
        EXPECT_FALSE(dlgtest::Enabled(dlg, kScAssign));
        EXPECT_FALSE(dlgtest::Enabled(dlg, kScDelete));
        // With two commands marked the shortcut list shows neither's keys, although one of them
        // still has Ctrl+K.
        EXPECT_TRUE(Lines(dlg, kScShortcutList).empty());
        dlgtest::Click(dlg, IDOK);
    }));
    EXPECT_TRUE(Bound(ui::FCONTROL, 'K', kCmdUndoHistory));
    EXPECT_FALSE(Bound(ui::FCONTROL | ui::FSHIFT, 'Y', kCmdUndoHistory));
    EXPECT_EQ(ItemText(kCmdUndoHistory), "Undo History...\tCtrl+K");
}

TEST_F(ProgramShortcutTest, CancelKeepsTheKeyAndPutsBackTheHiddenItems) {
    // Answering is not called here: Ctrl+K is free in the defaults, so assigning it raises no
    // question.
    Start();
    // Starts with one item already hidden, so Cancel has to undo a change in each direction: this
    // item was shown and another one hidden.
    SetMenuLayout({kCmdUndoLevels});
    ASSERT_TRUE(Edit([&](HWND dlg) {
        Select(dlg, "Delete Undo Levels");
        dlgtest::Click(dlg, kScShowItems);
        Select(dlg, "Undo History...");
        dlgtest::Click(dlg, kScHideItems);
        Press(dlg, 'K', MK_CONTROL);
        dlgtest::Click(dlg, kScAssign);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    // The two kinds of edit differ. Hide and Show are provisional until OK, so the starting layout
    // is back, while a key takes effect with the click on Assign and outlives Cancel.
    EXPECT_EQ(MenuLayout(), std::vector<uint32_t>{kCmdUndoLevels});
    EXPECT_TRUE(Bound(ui::FCONTROL, 'K', kCmdUndoHistory));
}

TEST_F(ProgramShortcutTest, ShortcutListShowsEveryAssignedKey) {
    Start();
    std::string text;
    bool opened = false;
    // Through the Options menu, as the user opens it.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        opened = true;
        dlgtest::Click(dlg, IDCANCEL);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdEditShortcuts));
    ui::PumpPendingMessages();
    EXPECT_TRUE(opened);
    ASSERT_TRUE(Edit([&](HWND dlg) {
        Select(dlg, "Edit Keyboard Shortcuts and Menu...");
        Press(dlg, 'K', MK_CONTROL);
        dlgtest::Click(dlg, kScAssign);
        // Armed from within the editor's own handler, for the list dialog that the next button
        // opens on top of it. The text is copied out there because the dialog is gone once the
        // click returns.
        ui::test::OnNextModalDialog([&](HWND list) {
            text = dlgtest::Text(list, kScListText);
            dlgtest::Png(list, "shortcut_list.png");
            dlgtest::Click(list, IDOK);
        });
        dlgtest::Click(dlg, kScShowList);
        dlgtest::Click(dlg, IDCANCEL);
    }));
    // The frame's menu bar and its levels, a tab per level; labels after the padding.
    EXPECT_NE(text.find("\r\nOptions\r\n"), std::string::npos) << text.substr(0, 600);
    // The label is 35 characters long, so 70 - 4 - 35 gives 31 spaces between it and the tab
    // before the key. A renamed item needs the 35 changed along with the text.
    EXPECT_NE(text.find("\tEdit Keyboard Shortcuts and Menu..." + std::string(70 - 4 - 35, ' ') + "\tCtrl+K\r\n"),
              std::string::npos);
}

// A tool-bar button's tip names the keys that run its command, and follows a new assignment.
TEST_F(ProgramShortcutTest, ToolBarTipsNameTheirKeys) {
    Start();
    CUniToolBar* bar = GetKorMainFrame()->ToolBar(0);
    ASSERT_NE(bar, nullptr);
    const std::vector<UINT> ids = bar->Commands();
    // With a null target GetShortcutText is used for its return value alone, the number of keys
    // bound to the command. Zero ids in the bar's list are skipped.
    const auto hasNoKey = [](UINT id) { return id && GetShortcutText(nullptr, id) == 0; };
    auto unbound = std::find_if(ids.begin(), ids.end(), hasNoKey);
    if (unbound == ids.end()) {
        // Every button's command has a key: the first one's are taken away.
        const auto first = std::find_if(ids.begin(), ids.end(), [](UINT id) { return id != 0; });
        ASSERT_NE(first, ids.end());
        // ids is a local copy, so its iterators stay valid while the table is changed and the same
        // search can be repeated afterwards.
        std::vector<ui::Accel> keys = FrameShortcutTable();
        keys.erase(std::remove_if(keys.begin(), keys.end(), [&](const ui::Accel& a) { return a.cmd == *first; }), keys.end());
        ASSERT_TRUE(ApplyShortcutTable(keys));
        unbound = std::find_if(ids.begin(), ids.end(), hasNoKey);
    }
    ASSERT_NE(unbound, ids.end()) << "a button whose command has no key";
    const UINT id = *unbound;
    const std::string plain = ui::test::GetToolBarTip(bar->Handle(), id);
    ASSERT_FALSE(plain.empty());
    // The untouched tip must hold no parenthesis, since the keys are appended in a pair of them
    // later.
    EXPECT_EQ(plain.find('('), std::string::npos) << plain;

    std::vector<ui::Accel> table = FrameShortcutTable();
    const ui::Accel added[] = {{uint8_t(ui::FVIRTKEY | ui::FCONTROL | ui::FSHIFT), 'K', id},
                               {uint8_t(ui::FVIRTKEY | ui::FALT), VK_F11, id}};
    // Earlier holders of each combination are removed before it is added, so a combination does
    // not stand for two commands. The comparison ignores FNOINVERT: Ctrl+Shift+K is found whether
    // or not the old entry has that bit.
    for (const ui::Accel& n : added) {
        table.erase(std::remove_if(table.begin(), table.end(),
                                   [&](const ui::Accel& a) { return a.key == n.key && (a.fVirt & 0x1D) == (n.fVirt & 0x1D); }),
                    table.end());
        table.push_back(n);
    }
    ASSERT_TRUE(ApplyShortcutTable(table));
    std::string keys;
    // The return value counts both new keys; the text joins them with a comma, and the tip must
    // repeat it exactly.
    ASSERT_EQ(GetShortcutText(&keys, id), 2);
    EXPECT_EQ(ui::test::GetToolBarTip(bar->Handle(), id), plain + " (" + keys + ")");
    EXPECT_NE(keys.find(", "), std::string::npos) << keys;
}

// Every item names the keys the table gives its command and no other, in the menu bar and in
// the popups alike: the recall-range items show no F4 to F8, which run the cut previews.
TEST_F(ProgramShortcutTest, MenuAndPopupItemsNameOnlyTheirOwnKeys) {
    Start();
    // The menu bar and the popups from the three name lists go through the same check.
    std::vector<std::string> menus = {"PROJECT"};
    for (const auto* names : {&ProjectPopupNames(), &TrackPopupNames(), &DocPopupNames()})
        for (const std::string& name : *names) menus.push_back(name);
    // Counts the recall-range items met on the way. The nine ids from 32832 to 32840 must turn up
    // at least nine times in total, so the comparison cannot pass merely because no such item was
    // visited.
    int recall = 0;
    for (const std::string& name : menus) {
        std::function<void(const std::vector<ui::MenuItem>&)> walk = [&](const std::vector<ui::MenuItem>& level) {
            for (const ui::MenuItem& m : level) {
                // Goes into the sub-menu before the filter below skips its heading, which has no
                // key of its own.
                walk(m.items);
                if (!m.id || !m.items.empty() || (m.flags & ui::MF_SEPARATOR)) continue;
                if (m.id >= 32832 && m.id <= 32840) ++recall;
                // The part after the tab is what the item shows as its keys. Without a tab it is
                // empty, and it then matches only a command for which GetShortcutText leaves keys
                // empty.
                const size_t tab = m.text.find('\t');
                const std::string shown = tab == std::string::npos ? "" : m.text.substr(tab + 1);
                std::string keys;
                GetShortcutText(&keys, m.id);
                EXPECT_EQ(shown, keys) << name << ": " << m.text;
            }
        };
        if (const std::vector<ui::MenuItem>* items = ui::GetMenuItems(ui::LoadMenu(name.c_str()))) walk(*items);
    }
    EXPECT_GE(recall, 9);
    std::string f4;
    GetShortcutText(&f4, 32834);
    EXPECT_EQ(f4.find("F 4"), std::string::npos) << "F4 belongs to the cut preview";
}


// Options' tool-tip toggle (33553) takes the tips off the bars' buttons and puts them back; the
// choice is kept through a restart, and its item shows it checked while tips are on.
TEST_F(ProgramShortcutTest, ToolTipToggleTakesTheButtonTipsOffAndKeepsItThroughARestart) {
    Start();
    // Picks a button that has a tip to begin with, since an empty tip would make the later checks
    // meaningless. It gives 0 when there is none.
    const auto firstButton = [](CUniToolBar* bar) {
        for (UINT id : bar->Commands())
            if (id && !ui::test::GetToolBarTip(bar->Handle(), id).empty()) return id;
        return UINT(0);
    };
    CUniToolBar* bar = GetKorMainFrame()->ToolBar(0);
    ASSERT_NE(bar, nullptr);
    const UINT id = firstButton(bar);
    ASSERT_NE(id, 0u) << "a button with a tip";
    const std::string tip = ui::test::GetToolBarTip(bar->Handle(), id);
    // Sends the command as the menu would; each call flips the setting, so the two calls in this
    // test end with tips on again.
    const auto toggle = [] {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33553, 0), 0);
        ui::PumpPendingMessages();
    };
    toggle();
    EXPECT_EQ(ui::test::GetToolBarTip(bar->Handle(), id), "");
    // Goes through the bar slots 0 to 4, passing over those without a bar or a window, to show
    // that the toggle is not limited to the first bar.
    for (int b = 0; b < 5; ++b)
        if (CUniToolBar* other = GetKorMainFrame()->ToolBar(b); other && other->Handle())
            for (UINT c : other->Commands()) {
                if (c) {
                    EXPECT_EQ(ui::test::GetToolBarTip(other->Handle(), c), "") << "bar " << b << " command " << c;
                }
            }

    app_->ExitInstance();
    Start();
    // The restart builds a new frame, so the bar is fetched again; the old pointer belongs to the
    // closed one. The command id stays usable.
    bar = GetKorMainFrame()->ToolBar(0);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(ui::test::GetToolBarTip(bar->Handle(), id), "") << "off after the restart";
    toggle();
    // The text is compared with the one taken before the first toggle, so the tips must return
    // unchanged and not merely be non-empty.
    EXPECT_EQ(ui::test::GetToolBarTip(bar->Handle(), id), tip);
}

}  // namespace
