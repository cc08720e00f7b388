// The combo box with not selectable items: what it draws grey, what mouse and keys may
// choose, and the accepted message it sends its parent.
#include "controls/ComboBox.h"
#include "controls/ColorScheme.h"
#include "platform/ui/Input.h"
#include "platform/ui/TestInput.h"

#include "platform/ui/UiTestEnv.h"

#include <string>

using namespace ui;
using namespace controls;
using LogWindow = uitest::Parent;
using uitest::PixelOf;

namespace {

constexpr int kId = 600;

class ComboTest : public ::testing::Test {
protected:
    LogWindow dialog;
    Window item;
    // Declared last, so it is destroyed before the item it was attached to and before the dialog.
    XQ_ComboBox combo;

    void SetUp() override {
        dialog.watch = {WM_COMMAND, WM_COMBO_ACCEPTED};
        ASSERT_TRUE(dialog.Create("dialog", WS_VISIBLE, RECT{100, 100, 400, 300}, nullptr));
        ASSERT_TRUE(item.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 130, 30}, dialog, kId));
        ASSERT_EQ(1, combo.Attach(dialog, kId));
        for (const char* t : {"44100", "48000", "96000", "192000"}) combo.SendMessage(CB_ADDSTRING, 0, LPARAM(t));
        // Item data 0 would leave all of them not selectable: the owner marks them.
        for (int i : {0, 1, 3}) combo.EnableItem(i, 1);
    }
    // Accepted messages (wParam) and whether any selection change was announced.
    std::vector<WPARAM> Accepted(bool* changed = nullptr) {
        // Takes the dialog's record and empties it, so a second call sees only newer messages. The
        // caller's flag is reset here first, whatever it held before.
        std::vector<WPARAM> v;
        if (changed) *changed = false;
        for (const auto& m : dialog.Take()) {
            if (m.m == WM_COMBO_ACCEPTED) {
                EXPECT_EQ(0, m.l);
                v.push_back(m.w);
            } else if (m.m == WM_COMMAND && HIWORD(m.w) == CBN_SELCHANGE && changed) {
                *changed = true;
            }
        }
        return v;
    }
    // Opens the list if it is closed, then presses and releases at the middle of the row, in the
    // list window's own coordinates. Messages still waiting are handled before the caller looks at
    // the result.
    void ClickItem(int index) {
        if (!combo.IsDropped()) test::SendMouse(combo, test::kLeftDown, 20, 10, 0);
        ASSERT_TRUE(combo.IsDropped());
        const RECT r = combo.ListItemRect(index);
        const int y = (r.top + r.bottom) / 2;
        test::SendMouse(combo.ListWindow(), test::kLeftDown, 20, y, 0);
        test::SendMouse(combo.ListWindow(), test::kLeftUp, 20, y, MK_LBUTTON);
        PumpPendingMessages();
    }
    // Counts exact matches of one colour; right and bottom of the rectangle are not included.
    static int Count(HWND w, const RECT& r, COLORREF c) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += PixelOf(w, x, y) == c;
        return n;
    }
};

TEST_F(ComboTest, ItemsMarkedNotSelectable) {
    EXPECT_EQ(1u, combo.StyleWord() & 1);
    EXPECT_EQ(0, combo.IsItemEnabled(2));
    EXPECT_EQ(1, combo.IsItemEnabled(1));
    // Indexes outside the list, here -1 and 4 with four items, count as enabled.
    EXPECT_EQ(1, combo.IsItemEnabled(-1));
    EXPECT_EQ(1, combo.IsItemEnabled(4));
    combo.EnableItem(7, 0);  // ignored
    // The mark lives in the item data: item 1 holds the flag set through EnableItem, while item 2
    // still has the 0 it was added with.
    EXPECT_EQ(LRESULT(kComboItemSelectable), combo.SendMessage(kCbGetItemData, 1));
    EXPECT_EQ(0, combo.SendMessage(kCbGetItemData, 2));
}

TEST_F(ComboTest, NotSelectableItemsAreGreyAndClickingOneSendsNothing) {
    test::SendMouse(combo, test::kLeftDown, 20, 10, 0);
    ASSERT_TRUE(combo.IsDropped());
    HWND list = combo.ListWindow();
    const RECT grey = combo.ListItemRect(2), black = combo.ListItemRect(3);
    EXPECT_GT(Count(list, grey, kSysGrayText), 10);
    EXPECT_EQ(0, Count(list, grey, kSysWindowText));
    EXPECT_GT(Count(list, black, kSysWindowText), 10);
    // Just the text of such a row is grey; its background is still the normal window colour.
    EXPECT_EQ(WindowColor, PixelOf(list, 1, grey.top + 1));
    uitest::WriteArtifact(list, "combo_list.png");

    ClickItem(2);
    EXPECT_FALSE(combo.IsDropped());
    // Starts as true, so the false expected below shows that Accepted really looked and found no
    // change.
    bool changed = true;
    EXPECT_TRUE(Accepted(&changed).empty());
    EXPECT_FALSE(changed);
    EXPECT_EQ(-1, combo.GetCurSel());

    // A click beside the open list closes it, choosing nothing.
    test::SendMouse(combo, test::kLeftDown, 20, 10, 0);
    test::SendMouse(combo.ListWindow(), test::kLeftDown, 300, 5, 0);
    PumpPendingMessages();
    EXPECT_FALSE(combo.IsDropped());
    EXPECT_TRUE(Accepted().empty());

    ClickItem(1);
    EXPECT_EQ((std::vector<WPARAM>{kId}), Accepted(&changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(1, combo.GetCurSel());
    // Once a choice is accepted, PreviousText already gives the new text and not the one before
    // it.
    EXPECT_EQ("48000", combo.PreviousText());
    char text[16] = {};
    GetWindowText(combo, text, sizeof text);
    EXPECT_STREQ("48000", text);
    EXPECT_EQ(1, combo.SendMessage(kCbFindStringExact, WPARAM(-1), LPARAM("48000")));
    // "4800" is the beginning of "48000", so a search by prefix would find it, while the exact
    // search must not. The start index -1 makes the search cover the list from its first item.
    EXPECT_EQ(CB_ERR, combo.SendMessage(kCbFindStringExact, WPARAM(-1), LPARAM("4800")));
}

TEST_F(ComboTest, KeysNeverReachANotSelectableItem) {
    combo.SendMessage(CB_SETCURSEL, 1);
    EXPECT_TRUE(Accepted().empty());  // set by the program: no message
    combo.SetFocus();
    // The steps build on each other, starting from item 1. Down would reach item 2 and is refused,
    // up goes to 0, '9' matches only item 2 and is refused, '1' finds 192000 at item 3, and Home
    // returns to 0.
    struct Step {
        UINT vk;
        const char* text;
        int selection;
        bool accepted;
    } steps[] = {
        {VK_DOWN, nullptr, 1, false},  // onto 96000: refused
        {VK_UP, nullptr, 0, true},
        {'9', "9", 0, false},          // 96000 again
        {'1', "1", 3, true},
        {VK_HOME, nullptr, 0, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.vk);
        test::SendKey(combo, s.vk, true, 0, s.text);
        test::SendKey(combo, s.vk, false);
        EXPECT_EQ(s.selection, combo.GetCurSel());
        // Accepted also empties the record, so a message from one step is not counted again in the
        // next.
        EXPECT_EQ(s.accepted ? 1u : 0u, Accepted().size());
    }
}

TEST_F(ComboTest, DisabledComboDrawsGrey) {
    combo.SendMessage(CB_SETCURSEL, 1);
    // The text area of the 120 x 20 combo, without a two pixel edge and without the drop button.
    const RECT field{2, 2, 120 - XQ_ComboBox::kButtonWidth, 18};
    // The text may be drawn in the normal or the highlighted colour, so either one counts as
    // enabled.
    EXPECT_GT(Count(combo, field, kSysWindowText) + Count(combo, field, kSysHighlightText), 10);
    EnableWindow(combo, false);
    EXPECT_EQ(0, Count(combo, field, kSysWindowText));
    EXPECT_GT(Count(combo, field, kSysGrayText), 10);
    uitest::WriteArtifact(combo, "combo_disabled.png");
    test::SendMouse(combo, test::kLeftDown, 20, 10, 0);
    EXPECT_FALSE(combo.IsDropped());
}

}  // namespace
