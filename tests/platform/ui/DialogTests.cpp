// Dialogs from templates, standard controls and their notifications, modal loops ended
// by buttons and keys, data exchange, popup menus and dialog units.
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/qt/Window_qt.h"

#include <gtest/gtest.h>

#include "platform/ui/UiTestEnv.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QWidget>

#include <string>
#include <vector>

using namespace ui;

namespace {

// Enumerators without a value count up from the one before, so IDC_COUNT is 1002 and IDC_SCROLL
// 1013. Inserting one shifts those after it, which is harmless while code uses the names.
enum : int32_t {
    kDlgSettings = 100,
    IDC_NAME = 1001, IDC_COUNT, IDC_LOOP, IDC_MODE, IDC_LIST, IDC_GAIN, IDC_LEVEL,
    IDC_APPLY, IDC_A, IDC_B, IDC_C, IDC_LABEL, IDC_SCROLL,
};

void RegisterSettings() {
    // Positions and sizes are dialog units, not pixels. WS_GROUP on radio button A opens a group
    // that B joins, and the same flag on C closes it and opens another, which
    // ControlNotificationsReachTheParent relies on.
    DialogTemplate t{kDlgSettings, "Settings", 200, 150, "MS Sans Serif", 8, {}};
    t.items = {
        {ControlKind::kStatic, IDC_LABEL, "Name:", 5, 5, 40, 10, 0},
        {ControlKind::kEdit, IDC_NAME, "", 50, 5, 100, 12, WS_TABSTOP},
        {ControlKind::kEdit, IDC_COUNT, "", 50, 20, 40, 12, WS_TABSTOP},
        {ControlKind::kCheckBox, IDC_LOOP, "Loop", 5, 35, 60, 10, WS_TABSTOP},
        {ControlKind::kComboDropList, IDC_MODE, "", 5, 50, 80, 60, WS_TABSTOP},
        {ControlKind::kListBox, IDC_LIST, "", 100, 50, 80, 40, WS_TABSTOP},
        {ControlKind::kSlider, IDC_GAIN, "", 5, 95, 100, 15, 0},
        {ControlKind::kScrollBar, IDC_SCROLL, "", 180, 5, 10, 80, SBS_VERT},
        {ControlKind::kProgress, IDC_LEVEL, "", 5, 112, 100, 8, 0},
        {ControlKind::kGroupBox, 0, "Source", 110, 95, 80, 30, 0},
        {ControlKind::kRadioButton, IDC_A, "A", 115, 105, 20, 10, WS_GROUP},
        {ControlKind::kRadioButton, IDC_B, "B", 140, 105, 20, 10, 0},
        {ControlKind::kRadioButton, IDC_C, "C", 165, 105, 20, 10, WS_GROUP},
        {ControlKind::kButton, IDC_APPLY, "Apply", 5, 130, 40, 14, 0},
        {ControlKind::kDefButton, IDOK, "OK", 100, 130, 40, 14, 0},
        {ControlKind::kButton, IDCANCEL, "Cancel", 150, 130, 40, 14, 0},
    };
    RegisterDialogTemplate(t);
}

// One notification as the dialog received it. For WM_COMMAND the code is the control's
// notification, for scroll messages it is the scroll request, such as SB_LINEDOWN.
struct Note {
    UINT message;
    int id;
    UINT code;
    HWND from;
};

// Dialog with five members bound to controls and a log of the notifications it receives. The tests
// drive the controls, then read the members for data exchange and ask Saw() about messages.
class SettingsDialog : public Dialog {
public:
    // The base receives just the template's id, and the template is registered in the body, which
    // is early enough because the window is made later, by Create or DoModal. The bindings are
    // given the addresses of members, so those must stay in place while data is exchanged.
    explicit SettingsDialog(HWND owner = nullptr) : Dialog(kDlgSettings, owner) {
        RegisterSettings();
        BindString(IDC_NAME, &name);
        BindInt(IDC_COUNT, &count);
        BindBool(IDC_LOOP, &loop);
        BindInt(IDC_MODE, &mode);
        BindInt(IDC_GAIN, &gain);
    }
    bool OnInitDialog() override {
        // The entries go in before the base method runs, so that the bound mode of 2 has a third
        // entry, "Fast", to select.
        for (const char* s : {"Off", "Slow", "Fast"}) SendDlgItemMessage(*this, IDC_MODE, CB_ADDSTRING, 0, LPARAM(s));
        for (const char* s : {"one", "two"}) SendDlgItemMessage(*this, IDC_LIST, LB_ADDSTRING, 0, LPARAM(s));
        initSeen = true;
        return Dialog::OnInitDialog();
    }
    // Notes are taken before the base handles the message, so a message that closes the dialog is
    // recorded as well.
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        HWND from = reinterpret_cast<HWND>(l);
        if (m == WM_COMMAND) notes.push_back({m, LOWORD(w), HIWORD(w), from});
        // Scroll messages carry no control id, unlike WM_COMMAND, so it is taken from the
        // control's handle in the last parameter.
        if (m == WM_HSCROLL || m == WM_VSCROLL) notes.push_back({m, GetDlgCtrlID(from), LOWORD(w), from});
        // The high word holds the position sent with the message. Keeping it lets a test compare
        // it with what the slider itself reports.
        if (m == WM_HSCROLL) scrollPos = HIWORD(w);
        return Dialog::WindowProc(m, w, l);
    }
    // The sender's handle has to match as well as the id, so a notification with the right number
    // but a wrong window does not count.
    bool Saw(UINT message, int id, UINT code) const {
        for (const Note& n : notes)
            if (n.message == message && n.id == id && n.code == code && n.from == GetDlgItem(id)) return true;
        return false;
    }
    std::string name = "take 1";
    int count = 4;
    bool loop = true;
    int mode = 2;
    int gain = 30;
    int scrollPos = -1;
    bool initSeen = false;
    std::vector<Note> notes;
};

TEST(Dialog, DataExchangeRoundTripAndModelessLifetime) {
    SettingsDialog d;
    ASSERT_TRUE(d.Create());
    EXPECT_TRUE(d.initSeen);
    // Members reached the controls.
    EXPECT_EQ(d.GetDlgItemText(IDC_NAME), "take 1");
    bool ok = false;
    EXPECT_EQ(d.GetDlgItemInt(IDC_COUNT, &ok), 4);
    EXPECT_TRUE(ok);
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_LOOP), BST_CHECKED);
    EXPECT_EQ(SendDlgItemMessage(d, IDC_MODE, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendDlgItemMessage(d, IDC_GAIN, TBM_GETPOS, 0, 0), 30);
    char buf[16];
    GetDlgItemText(d, IDC_MODE, buf, sizeof buf);
    // The selected index and the shown text are checked separately: entry 2 of "Off", "Slow",
    // "Fast" must also be what the closed combo displays.
    EXPECT_STREQ(buf, "Fast");
    EXPECT_STREQ(GetClassName(d.GetDlgItem(IDC_NAME)), "Edit");

    // And back.
    d.SetDlgItemText(IDC_NAME, "take 2");
    d.SetDlgItemInt(IDC_COUNT, -17);
    d.CheckDlgButton(IDC_LOOP, BST_UNCHECKED);
    SendDlgItemMessage(d, IDC_MODE, CB_SETCURSEL, 0, 0);
    // The range is widened first because 150 lies beyond the default end of 100 and could not be
    // kept as the position.
    SendDlgItemMessage(d, IDC_GAIN, TBM_SETRANGE, 1, MAKELPARAM(0, 200));
    SendDlgItemMessage(d, IDC_GAIN, TBM_SETPOS, 1, 150);
    ASSERT_TRUE(d.UpdateData(true));
    EXPECT_EQ(d.name, "take 2");
    EXPECT_EQ(d.count, -17);
    EXPECT_FALSE(d.loop);
    EXPECT_EQ(d.mode, 0);
    EXPECT_EQ(d.gain, 150);

    // An int edit without a number fails and leaves every member alone.
    d.SetDlgItemText(IDC_COUNT, "12x");
    // The name is changed too because it is bound before the count. If members were written one
    // after another, "take 3" would already be stored when the count fails.
    d.SetDlgItemText(IDC_NAME, "take 3");
    EXPECT_FALSE(d.UpdateData(true));
    EXPECT_EQ(d.count, -17);
    EXPECT_EQ(d.name, "take 2");
    // The failed exchange also moves the focus to the field that could not be read, so the user
    // lands on what needs correcting.
    EXPECT_EQ(GetFocus(), d.GetDlgItem(IDC_COUNT));

    // Programmatic selections do not notify; the API text of an edit does.
    EXPECT_FALSE(d.Saw(WM_COMMAND, IDC_MODE, CBN_SELCHANGE));
    EXPECT_TRUE(d.Saw(WM_COMMAND, IDC_NAME, EN_CHANGE));

    // Modeless: OK ends it by destroying the window.
    d.SetDlgItemInt(IDC_COUNT, 5);
    EXPECT_TRUE(test::ClickControl(d.GetDlgItem(IDOK)));
    EXPECT_FALSE(IsWindow(d.Handle()));
}

TEST(Dialog, ControlNotificationsReachTheParent) {
    SettingsDialog d;
    ASSERT_TRUE(d.Create());
    // Filling the controls during creation may already have left notes, so the log is emptied to
    // make the later checks speak for the simulated input alone.
    d.notes.clear();
    EXPECT_TRUE(test::ClickControl(d.GetDlgItem(IDC_APPLY)));
    EXPECT_TRUE(test::ClickControl(d.GetDlgItem(IDC_LOOP)));
    EXPECT_TRUE(test::SelectItem(d.GetDlgItem(IDC_MODE), 1));
    EXPECT_TRUE(test::SelectItem(d.GetDlgItem(IDC_LIST), 1));
    EXPECT_TRUE(test::TypeText(d.GetDlgItem(IDC_NAME), "vox"));
    EXPECT_TRUE(d.Saw(WM_COMMAND, IDC_APPLY, BN_CLICKED));
    EXPECT_TRUE(d.Saw(WM_COMMAND, IDC_LOOP, BN_CLICKED));
    EXPECT_TRUE(d.Saw(WM_COMMAND, IDC_MODE, CBN_SELCHANGE));
    EXPECT_TRUE(d.Saw(WM_COMMAND, IDC_LIST, LBN_SELCHANGE));
    EXPECT_TRUE(d.Saw(WM_COMMAND, IDC_NAME, EN_CHANGE));
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_LOOP), BST_UNCHECKED);  // was checked by the binding
    EXPECT_EQ(SendDlgItemMessage(d, IDC_LIST, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(d.GetDlgItemText(IDC_NAME), "vox");

    // Radio buttons of one group exclude each other; C starts a group of its own.
    test::ClickControl(d.GetDlgItem(IDC_C));
    test::ClickControl(d.GetDlgItem(IDC_A));
    test::ClickControl(d.GetDlgItem(IDC_B));
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_A), BST_UNCHECKED);
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_B), BST_CHECKED);
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_C), BST_CHECKED);

    // Slider: horizontal, the position is already final when the parent hears of it.
    SendDlgItemMessage(d, IDC_GAIN, TBM_SETPOS, 1, 10);
    EXPECT_TRUE(test::ScrollControl(d.GetDlgItem(IDC_GAIN), SB_LINEDOWN));
    EXPECT_TRUE(d.Saw(WM_HSCROLL, IDC_GAIN, SB_LINEDOWN));
    EXPECT_EQ(d.scrollPos, 11);
    EXPECT_EQ(SendDlgItemMessage(d, IDC_GAIN, TBM_GETPOS, 0, 0), 11);
    EXPECT_TRUE(test::ScrollControl(d.GetDlgItem(IDC_GAIN), SB_BOTTOM));
    // No range was set here, so the bottom is the slider's default maximum of 100.
    EXPECT_EQ(d.scrollPos, 100);
    // A vertical scroll bar sends WM_VSCROLL.
    EXPECT_TRUE(test::ScrollControl(d.GetDlgItem(IDC_SCROLL), SB_PAGEDOWN));
    EXPECT_TRUE(d.Saw(WM_VSCROLL, IDC_SCROLL, SB_PAGEDOWN));

    // Progress bar clamps to its range.
    SendDlgItemMessage(d, IDC_LEVEL, PBM_SETRANGE, 0, MAKELPARAM(0, 50));
    // PBM_SETPOS returns the position before the call. The first call therefore gives the initial
    // 0, and the second reveals that 80 was stored as 50.
    EXPECT_EQ(SendDlgItemMessage(d, IDC_LEVEL, PBM_SETPOS, 80, 0), 0);
    EXPECT_EQ(SendDlgItemMessage(d, IDC_LEVEL, PBM_SETPOS, 0, 0), 50);
    d.Destroy();
}

// Tab stops and a horizontal extent lay the rows out wider than the box; the caret follows
// the current item.
TEST(Dialog, ListBoxTabStopsExtentAndCaret) {
    SettingsDialog d;
    ASSERT_TRUE(d.Create());
    const int32_t stops[2] = {40, 100};
    EXPECT_EQ(SendDlgItemMessage(d, IDC_LIST, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops)), 1);
    // OnInitDialog already added "one" and "two", so this row gets index 2, which the calls below
    // use.
    SendDlgItemMessage(d, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("00:00:01:00    Verse \tsong"));
    SendDlgItemMessage(d, IDC_LIST, LB_SETHORIZONTALEXTENT, 1000, 0);
    EXPECT_EQ(SendDlgItemMessage(d, IDC_LIST, LB_GETHORIZONTALEXTENT, 0, 0), 1000);
    SendDlgItemMessage(d, IDC_LIST, LB_SETCURSEL, 2, 0);
    EXPECT_EQ(SendDlgItemMessage(d, IDC_LIST, LB_GETCARETINDEX, 0, 0), 2);
    // LB_GETTEXT takes no buffer size, so the array must hold the whole row and its terminating
    // null: 26 characters here.
    char text[64] = {};
    SendDlgItemMessage(d, IDC_LIST, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "00:00:01:00    Verse \tsong") << "the tab stays in the text";
    d.Destroy();
}

TEST(Dialog, EditsHearTheFocusComeAndGo) {
    SettingsDialog d;
    ASSERT_TRUE(d.Create());
    // The focus is placed on the name before the log is emptied, so what follows records a single
    // move from one edit to the other.
    ui::SetFocus(d.GetDlgItem(IDC_NAME));
    d.notes.clear();
    ui::SetFocus(d.GetDlgItem(IDC_COUNT));
    EXPECT_TRUE(d.Saw(WM_COMMAND, IDC_NAME, EN_KILLFOCUS));
    EXPECT_TRUE(d.Saw(WM_COMMAND, IDC_COUNT, EN_SETFOCUS));
    // Closing the dialog takes the focus away without telling the parent, which is going.
    d.notes.clear();
    d.Destroy();
    EXPECT_FALSE(d.Saw(WM_COMMAND, IDC_COUNT, EN_KILLFOCUS));
}

TEST(Dialog, DoModalEndsByOkButtonEnterAndEscape) {
    // act runs inside the modal loop and has to end it, or DoModal would not return. saved tells
    // whether the typed text must have reached the bound member.
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        int result;
        bool saved;
    };
    const Case cases[] = {
        {"OK clicked", [](HWND dlg) {
             test::TypeText(GetDlgItem(dlg, IDC_NAME), "edited");
             test::ClickControl(GetDlgItem(dlg, IDOK));
         }, IDOK, true},
        {"Enter", [](HWND dlg) {
             test::TypeText(GetDlgItem(dlg, IDC_NAME), "edited");
             test::SendKey(dlg, VK_RETURN, true);
         }, IDOK, true},
        {"Escape", [](HWND dlg) {
             test::TypeText(GetDlgItem(dlg, IDC_NAME), "edited");
             test::SendKey(dlg, VK_ESCAPE, true);
         }, IDCANCEL, false},
        // The key goes to the toolkit's own edit widget, which has the keyboard focus.
        {"Enter in the edit", [](HWND dlg) {
             test::TypeText(GetDlgItem(dlg, IDC_NAME), "edited");
             QLineEdit* w = qt::WidgetOf(GetDlgItem(dlg, IDC_NAME))->findChild<QLineEdit*>();
             // Without the inner widget the dialog is ended with -2, which fails the comparison
             // with IDOK instead of leaving the loop running. The trailing void() keeps the return
             // type void.
             if (!w) return static_cast<Dialog*>(FromHandle(dlg))->EndDialog(-2), void();
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
             QApplication::sendEvent(w, &press);
         }, IDOK, true},
        {"Cancel clicked", [](HWND dlg) { test::ClickControl(GetDlgItem(dlg, IDCANCEL)); }, IDCANCEL, false},
        {"EndDialog", [](HWND dlg) { static_cast<Dialog*>(FromHandle(dlg))->EndDialog(42); }, 42, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window owner;
        ASSERT_TRUE(owner.Create("owner", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 300, 300}, nullptr));
        // A new dialog for each case starts again with the name "take 1", so text saved by one
        // case cannot pass for the result of another.
        SettingsDialog d(owner);
        int depthInside = -1;
        bool ownerBlocked = false;
        // The callback must be set before DoModal, which does not return until the dialog ends. It
        // captures locals by reference, which stay alive because the loop runs within this scope.
        test::OnNextModalDialog([&](HWND dlg) {
            depthInside = ModalLoopDepth();
            ownerBlocked = QApplication::activeModalWidget() != nullptr;
            c.act(dlg);
        });
        EXPECT_EQ(d.DoModal(), c.result);
        // The starting value of -1 would remain if the callback had not run, so this also proves
        // that the loop was entered.
        EXPECT_EQ(depthInside, 1);
        EXPECT_TRUE(ownerBlocked);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(d.name, c.saved ? "edited" : "take 1");
        EXPECT_EQ(d.Handle(), nullptr);
    }
    // No template is registered under this id, so DoModal reports -1 without starting a loop.
    Dialog missing(4711);
    EXPECT_EQ(missing.DoModal(), -1);
}

// A modal dialog that lets the other windows take input keeps its loop and blocks them again.
TEST(Dialog, AModalDialogLetsOtherWindowsTakeInputAndBlocksThemAgain) {
    Window owner;
    ASSERT_TRUE(owner.Create("owner", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 300, 300}, nullptr));
    SettingsDialog d(owner);
    // Each flag starts as the opposite of what is expected below, so a callback that does not run,
    // or stops early, makes the checks fail.
    bool blocked = false, freed = true, again = false, visible = false;
    test::OnNextModalDialog([&](HWND dlg) {
        auto* self = static_cast<Dialog*>(FromHandle(dlg));
        blocked = QApplication::activeModalWidget() != nullptr;
        self->BlockOtherWindows(false);
        freed = QApplication::activeModalWidget() != nullptr;
        visible = IsWindowVisible(dlg);
        self->BlockOtherWindows(true);
        again = QApplication::activeModalWidget() != nullptr;
        // The result 7 can come only from here, which shows that the loop survived both switches
        // of the blocking.
        self->EndDialog(7);
    });
    EXPECT_EQ(d.DoModal(), 7);
    EXPECT_TRUE(blocked);
    EXPECT_FALSE(freed);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(again);
}

// Window that records the commands a popup menu sends it and answers the menu's requests for item
// states. Commands arrive through WindowProc, which hands them to the message map below.
class MenuOwner : public Window {
    KOR_DECLARE_MESSAGE_MAP();

public:
    // The map covers the range from ID_CUT to ID_ZOOM_IN, 200 to 203, so a new command must be
    // placed between these two to be recorded.
    enum : UINT { ID_CUT = 200, ID_COPY, ID_SNAP, ID_ZOOM_IN };
    std::vector<UINT> commands;
    bool canCut = false;
    void OnCommandAny(UINT id) { commands.push_back(id); }
    void OnUpdateCut(CmdUI* ui) { ui->Enable(canCut); }
    void OnUpdateSnap(CmdUI* ui) { ui->SetCheck(1); }
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        // A true result means that the map found a handler, and the message ends here. Commands
        // without one go on to the base class.
        if (m == WM_COMMAND && OnCmdMsg(LOWORD(w), HIWORD(w), nullptr)) return 0;
        return Window::WindowProc(m, w, l);
    }
};
KOR_MESSAGE_MAP(MenuOwner, Window,
    ui::OnCommandRange<&MenuOwner::OnCommandAny>(MenuOwner::ID_CUT, MenuOwner::ID_ZOOM_IN),
    ui::OnUpdateCommand<&MenuOwner::OnUpdateCut>(MenuOwner::ID_CUT),
    ui::OnUpdateCommand<&MenuOwner::OnUpdateSnap>(MenuOwner::ID_SNAP));

TEST(Menu, PopupByNameDeliversTheChosenCommand) {
    // The separator and the "View" popup have id 0, which is also what TrackPopupMenu returns when
    // nothing was chosen, so no real command may use it.
    RegisterMenu("TrackContext", {
        {"Cu&t", MenuOwner::ID_CUT, 0, {}},
        {"&Copy", MenuOwner::ID_COPY, 0, {}},
        {"", 0, MF_SEPARATOR, {}},
        {"Snap", MenuOwner::ID_SNAP, 0, {}},
        {"View", 0, MF_POPUP, {{"Zoom in", MenuOwner::ID_ZOOM_IN, 0, {}}}},
    });
    MenuOwner owner;
    ASSERT_TRUE(owner.Create("owner", WS_OVERLAPPED, RECT{0, 0, 100, 100}, nullptr));

    // The choice is arranged beforehand because TrackPopupMenu shows the menu and returns only
    // once it has closed.
    test::ChooseNextPopupItem(MenuOwner::ID_ZOOM_IN);  // inside the nested popup
    EXPECT_EQ(TrackPopupMenu("TrackContext", 0, 10, 10, owner), int(MenuOwner::ID_ZOOM_IN));
    ASSERT_EQ(owner.commands.size(), 1u);
    EXPECT_EQ(owner.commands[0], UINT(MenuOwner::ID_ZOOM_IN));

    // The command update disabled Cut: it cannot be chosen.
    test::ChooseNextPopupItem(MenuOwner::ID_CUT);
    EXPECT_EQ(TrackPopupMenu("TrackContext", 0, 10, 10, owner), 0);
    // The state is asked for again at each popup, so changing the flag is enough to make Cut
    // available without registering the menu anew.
    owner.canCut = true;
    test::ChooseNextPopupItem(MenuOwner::ID_CUT);
    EXPECT_EQ(TrackPopupMenu("TrackContext", 0, 10, 10, owner), int(MenuOwner::ID_CUT));

    // Returned instead of sent.
    owner.commands.clear();
    test::ChooseNextPopupItem(MenuOwner::ID_COPY);
    EXPECT_EQ(TrackPopupMenu(LoadMenu("TrackContext"), TPM_RETURNCMD, 10, 10, owner), int(MenuOwner::ID_COPY));
    EXPECT_TRUE(owner.commands.empty());
    EXPECT_EQ(TrackPopupMenu("NoSuchMenu", 0, 0, 0, owner), 0);
    owner.Destroy();
}

TEST(Resources, DialogUnitsStringsAndTemplates) {
    // Horizontally 4 units make 6 pixels, vertically 8 units make 13, and halves round away from
    // zero. So 1 gives 1.5 and 1.625, both 2, while 100 gives 150 and 162.5, thus 163, and -4
    // gives -6 and -6.5, thus -7.
    struct {
        int du, x, y;
    } const units[] = {{0, 0, 0}, {4, 6, 7}, {8, 12, 13}, {1, 2, 2}, {100, 150, 163}, {-4, -6, -7}};
    for (const auto& u : units) {
        EXPECT_EQ(DialogUnitsToPixelsX(u.du), u.x) << u.du;
        EXPECT_EQ(DialogUnitsToPixelsY(u.du), u.y) << u.du;
    }
    // The edges are converted one by one as positions: the bottom is 22 * 13 / 8 = 35.75, rounded
    // to 36.
    RECT r{10, 8, 50, 22};
    ASSERT_TRUE(MapDialogRect(&r));
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 13);
    EXPECT_EQ(r.right, 75);
    EXPECT_EQ(r.bottom, 36);

    // A dialog's controls sit at their converted rectangles.
    SettingsDialog d;
    ASSERT_TRUE(d.Create());
    RECT c{};
    // The template's size describes the client area, so the caption and frame must not be counted:
    // 200 by 150 units become 300 by 244 pixels.
    GetClientRect(d, &c);
    EXPECT_EQ(c.right, DialogUnitsToPixelsX(200));
    EXPECT_EQ(c.bottom, DialogUnitsToPixelsY(150));
    RECT e{}, dlg{};
    GetWindowRect(d.GetDlgItem(IDC_NAME), &e);
    GetWindowRect(d, &dlg);
    // GetWindowRect gives screen coordinates, whereas the template places controls relative to the
    // dialog's client area, so the corner is converted before comparing.
    POINT p{e.left, e.top};
    ScreenToClient(d, &p);
    EXPECT_EQ(p.x, DialogUnitsToPixelsX(50));
    EXPECT_EQ(p.y, DialogUnitsToPixelsY(5));
    d.Destroy();

    EXPECT_TRUE(RegisterString(61, "Record"));
    EXPECT_STREQ(LoadString(61), "Record");
    EXPECT_EQ(LoadString(62), nullptr);
    EXPECT_EQ(FindDialogTemplate(4711), nullptr);
}

}  // namespace

// A vertical track bar keeps its minimum at the top and Up moves towards it, as the dialogs
// laid out for it expect (the toolkit's own slider puts it at the bottom).
TEST(Dialog, VerticalSliderHasItsMinimumAtTheTop) {
    constexpr int32_t kDlgVertical = 101, IDC_VERT = 1101;
    RegisterDialogTemplate({kDlgVertical, "Vertical", 60, 120, "MS Sans Serif", 8,
                            {{ControlKind::kSlider, IDC_VERT, "", 10, 5, 20, 100, TBS_VERT | WS_TABSTOP}}});
    Dialog d(kDlgVertical, nullptr);
    ASSERT_TRUE(d.Create());
    HWND s = d.GetDlgItem(IDC_VERT);
    SendMessage(s, TBM_SETRANGE, 1, MAKELPARAM(0, 100));
    // Sliders of earlier tests may still wait for their deletion: take this dialog's own.
    QWidget* slider = qt::WidgetOf(s);
    // The control's widget may be the slider itself or a container around it, so the search among
    // the children is made only in the second case.
    if (slider && !slider->inherits("QSlider")) slider = slider->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    // The rows where the picture at 0 differs from the one at 50 hold both thumbs; the
    // first of them is the thumb at 0.
    SendMessage(s, TBM_SETPOS, 1, 50);
    const QImage middle = slider->grab().toImage();
    SendMessage(s, TBM_SETPOS, 1, 0);
    const QImage atMin = slider->grab().toImage();
    int firstRow = -1;
    // The break leaves just the inner loop, and the outer one ends through its check of firstRow,
    // so the topmost differing row is kept.
    for (int y = 0; y < middle.height() && firstRow < 0; ++y)
        for (int x = 0; x < middle.width(); ++x)
            if (middle.pixel(x, y) != atMin.pixel(x, y)) { firstRow = y; break; }
    ASSERT_GE(firstRow, 0);
    // With the minimum at the bottom, the first differing row would belong to the thumb at 50,
    // near the middle of the height, and miss the upper quarter.
    EXPECT_LT(firstRow, middle.height() / 4);

    SendMessage(s, TBM_SETPOS, 1, 50);
    // Starting from the middle lets the key move the thumb either way, so 49 proves the direction
    // and not just a stop at an end.
    ui::SetFocus(s);
    test::SendKey(s, VK_UP, true);
    test::SendKey(s, VK_UP, false);
    EXPECT_EQ(SendMessage(s, TBM_GETPOS, 0, 0), 49);
    d.Destroy();
}

namespace {
// A dialog with a hot-key field and the notes of its changes.
class HotKeyDialog : public Dialog {
public:
    HotKeyDialog() : Dialog(102) {
        DialogTemplate t{102, "Keys", 120, 40, "MS Sans Serif", 8, {}};
        t.items = {{ControlKind::kHotKey, 449, "", 5, 5, 100, 12, WS_TABSTOP},
                   {ControlKind::kButton, IDCANCEL, "Cancel", 5, 22, 40, 14, 0}};
        RegisterDialogTemplate(t);
    }
    // Counts the field's change notifications and passes them on, so the dialog's normal handling
    // still takes place.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == 449 && code == int(EN_CHANGE)) ++changes;
        return Dialog::OnCmdMsg(id, code, extra);
    }
    int changes = 0;
};
}  // namespace

TEST(Dialog, HotKeyFieldTakesTheCombinationTyped) {
    HotKeyDialog d;
    ASSERT_TRUE(d.Create());
    HWND field = d.GetDlgItem(449);
    SetFocus(field);
    test::SendKey(field, VK_CONTROL, true, MK_CONTROL);
    EXPECT_EQ(SendMessage(field, HKM_GETHOTKEY, 0, 0), HOTKEYF_CONTROL << 8);  // a modifier alone: no key yet
    // The key comes with its text "K" on purpose: the field must take it as a combination and not
    // insert the letter.
    test::SendKey(field, 'K', true, MK_CONTROL | MK_SHIFT, "K");
    test::SendKey(field, 'K', false, MK_CONTROL | MK_SHIFT);
    test::SendKey(field, VK_CONTROL, false);
    // The key code sits in the low byte and the modifier flags in the byte above it, hence the
    // shift by 8.
    EXPECT_EQ(SendMessage(field, HKM_GETHOTKEY, 0, 0), 'K' | (HOTKEYF_CONTROL | HOTKEYF_SHIFT) << 8);
    EXPECT_EQ(d.GetDlgItemText(449), "Ctrl+Shift+K");  // nothing typed as text
    // How many notes one combination causes is left open. The count is kept so that the calls
    // below can be shown to add none.
    const int changes = d.changes;
    EXPECT_GT(changes, 0);
    SendMessage(field, HKM_SETHOTKEY, VK_F5, 0);
    EXPECT_EQ(d.GetDlgItemText(449), "F5");
    // A value of 0 means no key and empties the field.
    SendMessage(field, HKM_SETHOTKEY, 0, 0);
    EXPECT_EQ(d.GetDlgItemText(449), "");
    EXPECT_EQ(d.changes, changes);  // set through the API: no notes
    d.Destroy();
}

namespace {

// A static's '&' marks its letter: Alt and the letter reach the control after it, and "&&" is
// a plain '&' that takes no key.
TEST(Dialog, StaticLettersReachTheControlAfterThem) {
    // This id, 102, is also used by HotKeyDialog, so the template has to be registered right
    // before the dialog that needs it is made.
    DialogTemplate t{kDlgSettings + 2, "Letters", 160, 80, "MS Sans Serif", 8, {}};
    t.items = {
        {ControlKind::kStatic, IDC_LABEL, " Recent &projects:", 5, 5, 80, 10, 0},
        {ControlKind::kEdit, IDC_NAME, "", 90, 5, 60, 12, WS_TABSTOP},
        {ControlKind::kStatic, IDC_A, "Salt && &pepper", 5, 20, 80, 10, 0},
        {ControlKind::kEdit, IDC_COUNT, "", 90, 20, 60, 12, WS_TABSTOP},
        {ControlKind::kStatic, IDC_B, "Rock && roll", 5, 35, 80, 10, 0},
        {ControlKind::kEdit, IDC_LEVEL, "", 90, 35, 60, 12, WS_TABSTOP},
        {ControlKind::kStatic, IDC_C, "&Used:", 5, 50, 80, 10, 0},
        {ControlKind::kListBox, IDC_LIST, "", 90, 50, 60, 24, WS_TABSTOP},
    };
    RegisterDialogTemplate(t);
    Dialog d(kDlgSettings + 2);
    ASSERT_TRUE(d.Create());
    // Qt delivers shortcuts to the active window, so the dialog is activated and the pending
    // events are handled before any key is sent.
    qt::WidgetOf(d.Handle())->activateWindow();
    QApplication::processEvents();
    // The focus starts on an edit that neither P label belongs to, so the first press has to move
    // it to pass.
    SetFocus(d.GetDlgItem(IDC_LEVEL));
    EXPECT_TRUE(test::SendShortcutKey(d.Handle(), 'P', test::kAltKey, "p"));
    // Two statics share P: the desktop's way is to go from one to the next.
    const HWND first = GetFocus();
    EXPECT_TRUE(first == d.GetDlgItem(IDC_NAME) || first == d.GetDlgItem(IDC_COUNT));
    EXPECT_TRUE(test::SendShortcutKey(d.Handle(), 'P', test::kAltKey, "p"));
    // The second press must reach the other of the two edits. Which one comes first is left open,
    // so both orders are accepted.
    EXPECT_NE(GetFocus(), first);
    EXPECT_TRUE(GetFocus() == d.GetDlgItem(IDC_NAME) || GetFocus() == d.GetDlgItem(IDC_COUNT));
    EXPECT_FALSE(test::SendShortcutKey(d.Handle(), 'R', test::kAltKey, "r")) << "\"&&\" marks no letter";
    EXPECT_EQ(d.GetDlgItemText(IDC_LABEL), " Recent &projects:") << "the window text keeps its '&'";
    EXPECT_TRUE(test::SendShortcutKey(d.Handle(), 'U', test::kAltKey, "u"));
    EXPECT_EQ(GetFocus(), d.GetDlgItem(IDC_LIST)) << "a list takes its static's letter too";
    d.Destroy();
}

TEST(Dialog, EditableCombosSayWhenTheFocusGoesAndWindowsTakeToolTips) {
    DialogTemplate t{kDlgSettings + 1, "Combo", 120, 60, "MS Sans Serif", 8, {}};
    t.items = {
        {ControlKind::kComboDropDown, IDC_MODE, "", 5, 5, 80, 60, WS_TABSTOP},
        {ControlKind::kComboDropList, IDC_LIST, "", 5, 20, 80, 60, WS_TABSTOP},
        {ControlKind::kEdit, IDC_NAME, "", 5, 35, 80, 12, WS_TABSTOP},
    };
    RegisterDialogTemplate(t);
    // Collects the ids of the controls that report CBN_KILLFOCUS, in the order in which the
    // reports arrive.
    struct Recorder : Dialog {
        Recorder() : Dialog(kDlgSettings + 1) {}
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            if (m == WM_COMMAND && HIWORD(w) == CBN_KILLFOCUS) left.push_back(LOWORD(w));
            return Dialog::WindowProc(m, w, l);
        }
        std::vector<int> left;
    } d;
    ASSERT_TRUE(d.Create());
    // The focus passes through both combos and ends on the edit, so each combo loses it once and
    // the list shows which of them reported it.
    ui::SetFocus(d.GetDlgItem(IDC_MODE));
    ui::SetFocus(d.GetDlgItem(IDC_LIST));
    ui::SetFocus(d.GetDlgItem(IDC_NAME));
    EXPECT_EQ(d.left, std::vector<int>{IDC_MODE}) << "only the editable combo";
    EXPECT_TRUE(SetWindowToolTip(d.GetDlgItem(IDC_LIST), "line one\nline two"));
    EXPECT_EQ(GetWindowToolTip(d.GetDlgItem(IDC_LIST)), "line one\nline two");
    // A null text takes the tip away, after which the query gives an empty string.
    EXPECT_TRUE(SetWindowToolTip(d.GetDlgItem(IDC_LIST), nullptr));
    EXPECT_EQ(GetWindowToolTip(d.GetDlgItem(IDC_LIST)), "");
    d.Destroy();
}

}  // namespace
