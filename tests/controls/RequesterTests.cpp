// The small requesters, the preset lists and the property frame with its string list,
// driven through our dialogs like a user.
#include "controls/MessageBoxes.h"
#include "controls/Presets.h"
#include "controls/PropertyList.h"
#include "controls/Requesters.h"
#include "core/ProgramState.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"

#include "platform/ui/UiTestEnv.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

using namespace ui;

namespace {


using uitest::ItemText;

// Opens requesters, number prompts, preset lists and the property frame, operates their controls
// and compares what they show and return. For a modal dialog the test first hands
// OnNextModalDialog() a function; it runs while DoModal() or an Ask function is waiting, reads the
// controls and presses a button, and only then does the call return its result. Modeless dialogs
// are created from a template registered beforehand and are queried directly. User services,
// strings, templates, the data folder variable and ParaEqPresetIndex live outside the single test,
// so each test sets those it relies on before use.
RECT ChildRect(HWND dlg, int32_t id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dlg, id), &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dlg, &a);
    ScreenToClient(dlg, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

// A standard button takes the toolkit's click, an owner-drawn one the mouse.
void Click(HWND button) {
    ASSERT_NE(button, nullptr);
    // ClickControl() reports whether it could do the click. If not, a press and release are sent
    // to the middle of the button, in the button's own client coordinates.
    if (test::ClickControl(button)) return;
    RECT r{};
    GetClientRect(button, &r);
    test::SendMouse(button, test::kLeftDown, r.right / 2, r.bottom / 2, 0);
    test::SendMouse(button, test::kLeftUp, r.right / 2, r.bottom / 2, 0);
}

int WidestWord(const char* text, int32_t* lines) {
    DC* dc = CreateCompatibleDC(nullptr);
    // The width depends on the font selected into the DC, so every measurement here uses the same
    // stock font. The previous object goes back before the DC is deleted.
    HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    const int w = controls::MeasureWidestWord(dc, text, lines);
    SelectObject(dc, old);
    DeleteDC(dc);
    return w;
}

// What a two-button requester looked like: client size, control rectangles.
struct Layout {
    SIZE client{};
    RECT ok{}, cancel{}, text{};
    std::string shownText;
};

// Reads the layout while the requester is still open, since its controls are gone once the click
// has ended it. The id in click names the button to press and is also the result expected from
// DoModal().
Layout ShowTwoReq(const char* message, int click) {
    Layout l;
    test::OnNextModalDialog([&](HWND dlg) {
        RECT c{};
        GetClientRect(dlg, &c);
        l.client = SIZE{c.right, c.bottom};
        l.ok = ChildRect(dlg, IDOK);
        l.cancel = ChildRect(dlg, IDCANCEL);
        l.text = ChildRect(dlg, controls::kReqTextId);
        l.shownText = ItemText(dlg, controls::kReqTextId);
        test::ClickControl(GetDlgItem(dlg, click));
    });
    controls::CTwoReq req(message, "&Yes", "&No", 0, nullptr);
    EXPECT_EQ(req.DoModal(), click);
    return l;
}

TEST(Requesters, MeasureWidestWordCountsLines) {
    int32_t lines = 0;
    // The widest word is abcd, in the first line, so the whole text measures the same as that word
    // alone. The line count may be left out by passing null.
    EXPECT_EQ(WidestWord("ab abcd\nabc", &lines), WidestWord("abcd", nullptr));
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(WidestWord("", &lines), 0);
    // An empty text has no width but still counts as one line.
    EXPECT_EQ(lines, 1);
}

TEST(Requesters, TwoReqShrinksForShortTextsAndWidensForLongWords) {
    // The template's sizes are in dialog units; converting them here lets the expectations follow
    // the dialog font instead of fixed pixel numbers.
    const int tmplW = DialogUnitsToPixelsX(220), tmplH = DialogUnitsToPixelsY(88);
    const int textW = DialogUnitsToPixelsX(200), buttonY = DialogUnitsToPixelsY(64);
    // 30 characters, no long word: 25 pixels less, buttons up by 25.
    Layout l = ShowTwoReq("Save the changes to the take?", IDOK);
    EXPECT_EQ(l.shownText, "Save the changes to the take?");
    EXPECT_EQ(l.client.cx, tmplW);
    EXPECT_EQ(l.client.cy, tmplH - 25);
    EXPECT_EQ(l.ok.top, buttonY - 25);
    EXPECT_EQ(l.cancel.top, buttonY - 25);

    // A word wider than the control: b = (excess / 2 + 1) on each side.
    std::string word(60, 'W');
    const int excess = WidestWord(word.c_str(), nullptr) - textW;
    ASSERT_GT(excess, 0);
    // With an excess of 101, b is 50 + 1 = 51: the client area and the text grow by 102, OK moves
    // right by 25 and Cancel by 153 / 2 = 76. The gap between the buttons thus grows by b as well.
    const int b = excess / 2 + 1;
    l = ShowTwoReq(word.c_str(), IDCANCEL);
    EXPECT_EQ(l.client.cx, tmplW + 2 * b);
    EXPECT_EQ(l.text.right - l.text.left, textW + 2 * b);
    EXPECT_EQ(l.cancel.left, DialogUnitsToPixelsX(120) + 3 * b / 2);
    EXPECT_EQ(l.ok.left, DialogUnitsToPixelsX(45) + b / 2);

    // 80 characters or more in normal words: the template's own size.
    std::string sentence;
    while (sentence.size() < 90) sentence += "word ";
    // Eighteen rounds of five characters give a text of 90, and its longest word has only four
    // letters, so the height stays as in the template.
    l = ShowTwoReq(sentence.c_str(), IDOK);
    EXPECT_EQ(l.client.cy, tmplH);
    EXPECT_EQ(l.ok.top, buttonY);
}

TEST(Requesters, EscapeStillHeldDoesNotCloseANewQuestion) {
    uitest::Parent owner;
    ASSERT_TRUE(owner.Create("owner", WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr));
    // The key goes down without a release, so it still counts as held when the requester opens.
    test::SendKey(owner, VK_ESCAPE, true);  // held from the previous requester
    int cancels = 0;
    test::OnNextModalDialog([&](HWND dlg) {
        test::SendKey(dlg, VK_ESCAPE, true, 0, nullptr, true);  // its auto-repeat: ignored once
        // The result cannot tell the two cases apart, since an Escape that closed the requester
        // would also give IDCANCEL. Whether the window outlives the repeated key is therefore
        // recorded here, before the button is clicked.
        cancels += IsWindow(dlg) ? 0 : 1;
        test::SendKey(dlg, VK_ESCAPE, false);
        test::ClickControl(GetDlgItem(dlg, IDCANCEL));
    });
    controls::CTwoReq req("Overwrite?", "&OK", "&Cancel", 0, nullptr);
    EXPECT_EQ(req.DoModal(), IDCANCEL);
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(req.m_escapeGuard, 0);
}

TEST(Requesters, OptionVariantReportsTheCheckBox) {
    for (bool tick : {false, true}) {
        test::OnNextModalDialog([&](HWND dlg) {
            HWND check = GetDlgItem(dlg, controls::kReqDontShowId);
            ASSERT_NE(check, nullptr);
            EXPECT_EQ(ItemText(dlg, controls::kReqDontShowId), "Don't show this message again");
            if (tick) test::ClickControl(check);
            test::ClickControl(GetDlgItem(dlg, IDOK));
        });
        controls::CTwoReq req("Delete it?", "&OK", "&Cancel", controls::kTwoReqDontShow, nullptr);
        EXPECT_EQ(req.DoModal(), IDOK);
        // The result is the reverse of the tick: 1 while the box is left empty, 0 once the user
        // asks not to see the message again. DoModal() returns IDOK in both cases.
        EXPECT_EQ(req.m_result, tick ? 0 : 1);
    }
}

TEST(Requesters, ThreeReqEndsWithTheButtonsIdAndEscapeWithCancel) {
    struct Case {
        int click;  // 0: Escape
        int expected;
    };
    for (const Case c : {Case{IDOK, IDOK}, Case{IDIGNORE, IDIGNORE}, Case{IDCANCEL, IDCANCEL}, Case{0, IDCANCEL}}) {
        SCOPED_TRACE(c.click);
        std::string captions;
        test::OnNextModalDialog([&](HWND dlg) {
            // The captions are read before the dialog is closed. They also pin down which
            // constructor argument belongs to which id: the third label is the IDIGNORE button,
            // although it stands last in the argument list.
            captions = ItemText(dlg, IDOK) + "|" + ItemText(dlg, IDCANCEL) + "|" + ItemText(dlg, IDIGNORE) + "|" +
                       ItemText(dlg, controls::kReqTextId);
            if (c.click)
                Click(GetDlgItem(dlg, c.click));
            else {
                // Unlike in the held-key test, no Escape is down when this requester opens, so the
                // first press already counts.
                test::SendKey(dlg, VK_ESCAPE, true);
                test::SendKey(dlg, VK_ESCAPE, false);
            }
        });
        controls::CThreeReq req("File exists.", "&Replace", "&Cancel", "&Skip", nullptr);
        EXPECT_EQ(req.DoModal(), c.expected);
        EXPECT_EQ(captions, "&Replace|&Cancel|&Skip|File exists.");
    }
}

class EntryTest : public ::testing::Test {
protected:
    uitest::RecordingUser user;
    // With the recording user installed, the boxes that complain about bad input are collected in
    // user.boxes, where the tests count them.
    void SetUp() override { InstallUserServices(&user); }
    // Runs before the fixture's members are destroyed, so the services never point at a dead user
    // object.
    void TearDown() override { InstallUserServices(nullptr); }
    // Types each text in turn, pressing OK after each; Cancel at the end when asked.
    void Answer(int32_t editId, std::vector<std::string> texts, bool cancelAtEnd, std::string* startText) {
        // The function runs after Answer() has returned, hence the capture by value. Only the
        // pointer startText is copied, so the string behind it must live until the dialog has been
        // answered.
        test::OnNextModalDialog([=, this](HWND dlg) {
            if (startText) *startText = ItemText(dlg, editId);
            for (const std::string& t : texts) {
                test::TypeText(GetDlgItem(dlg, editId), t.c_str());
                test::ClickControl(GetDlgItem(dlg, IDOK));
                // An accepted text closes the dialog and ends the sequence; a refused one leaves
                // it open for the next text.
                if (!IsWindow(dlg)) return;
            }
            if (cancelAtEnd) test::ClickControl(GetDlgItem(dlg, IDCANCEL));
        });
    }
};

TEST_F(EntryTest, AskNumberStartsAtSixDecimalsAndRejectsNonNumbers) {
    RegisterString(5001, "Gain");
    RegisterString(5002, "Enter the gain:");
    float value = 0.1234567f;
    std::string start, caption, prompt;
    test::OnNextModalDialog([&](HWND dlg) {
        start = ItemText(dlg, controls::kNumberEditId);
        char c[64] = {};
        GetWindowText(dlg, c, int(sizeof c));
        caption = c;
        prompt = ItemText(dlg, controls::kReqTextId);
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, controls::kNumberEditId));
        test::TypeText(GetDlgItem(dlg, controls::kNumberEditId), "abc");
        test::ClickControl(GetDlgItem(dlg, IDOK));  // stays open
        ASSERT_TRUE(IsWindow(dlg));
        test::TypeText(GetDlgItem(dlg, controls::kNumberEditId), "-2.5");
        test::ClickControl(GetDlgItem(dlg, IDOK));
    });
    EXPECT_EQ(controls::AskNumber(&value, 5001, 5002), 1);
    // The float is shown rounded to six decimals. Trailing zeros are not shown, as the second
    // dialog's start text -2.5 proves.
    EXPECT_EQ(start, "0.123457");
    EXPECT_EQ(caption, "Gain");
    EXPECT_EQ(prompt, "Enter the gain:");
    EXPECT_EQ(value, -2.5f);
    // The one box is the complaint about abc; the accepted number raised none.
    EXPECT_EQ(user.boxes.size(), 1u);

    Answer(controls::kNumberEditId, {}, true, &start);
    EXPECT_EQ(controls::AskNumberWithText(&value, 5001, "Other prompt"), 0);
    EXPECT_EQ(start, "-2.5");
    // Cancel returns 0 and leaves the caller's value alone.
    EXPECT_EQ(value, -2.5f);
    EXPECT_EQ(controls::AskNumber(nullptr, 5001, 5002), 0);
}

TEST_F(EntryTest, PrerollTimeIsKeptWithinItsRange) {
    int32_t preroll = 2000;
    std::string start;
    // 100001 and -1 lie outside the range and are refused with a box each, which makes the two
    // boxes counted below; 1500 is accepted and closes the dialog.
    Answer(controls::kCutPlayTimeEditId, {"100001", "-1", "1500"}, false, &start);
    EXPECT_EQ(controls::AskCutPlayTime(&preroll), 1);
    EXPECT_EQ(start, "2000");
    EXPECT_EQ(preroll, 1500);
    EXPECT_EQ(user.boxes.size(), 2u);
    Answer(controls::kCutPlayTimeEditId, {}, true, nullptr);
    EXPECT_EQ(controls::AskCutPlayTime(&preroll), 0);
    EXPECT_EQ(preroll, 1500);
    EXPECT_EQ(controls::AskCutPlayTime(nullptr), 0);
}

// A box that cannot be made ends up in the status bar.
class NoBoxUser : public uitest::RecordingUser {
public:
    std::vector<std::string> status;
    // A return of 0 tells the caller that no box was shown, since a box that was answered gives
    // the id of a button.
    int32_t MessageBox(const char*, uint32_t, int32_t) override { return 0; }
    void PostStatusText(const char* text) override { status.push_back(text); }
};

TEST(MessageFallback, UnshownBoxesGoToTheStatusBar) {
    NoBoxUser user;
    InstallUserServices(&user);
    RegisterString(5100, "Disk full");
    EXPECT_EQ(ShowMessage("Could not write the take", kMbOk), 0);
    EXPECT_EQ(ShowMessageHelp("help text", 17), 0);
    EXPECT_EQ(ShowMessageId(5100, kMbOk), 0);
    // Uninstalled before the local user goes out of scope.
    InstallUserServices(nullptr);
    // Only ShowMessage() passes its own text on. The help and the string id variants post the same
    // fixed text instead, so neither "help text" nor "Disk full" reaches the status bar.
    EXPECT_EQ(user.status, (std::vector<std::string>{"Could not write the take", "Katastrophe: Kein Speicher",
                                                     "Katastrophe: Kein Speicher"}));
}

// ---- presets ------------------------------------------------------------------------

constexpr int32_t kPresetDialog = 29501;

class PresetTest : public ::testing::Test {
protected:
    std::string data;
    std::unique_ptr<ui::Dialog> dlg;
    void SetUp() override {
        data = uitest::UiEnvironment::TempFolder("kordata");
        // The last argument lets the new folder replace a value set by an earlier test. It has to
        // be set before any preset function runs, as the tests expect the presets below this
        // folder.
        setenv("KORAVANT_DATA_DIR", data.c_str(), 1);
        DialogTemplate t;
        t.id = kPresetDialog;
        t.caption = "Parametric EQ";
        t.cx = 160;
        t.cy = 60;
        t.items.push_back({ControlKind::kComboDropList, controls::kParaEqPresetCombo, "", 5, 5, 150, 60, 0});
        t.items.push_back({ControlKind::kButton, controls::kParaEqDeleteButton, "Delete", 5, 30, 50, 14, 0});
        // Create() needs the template under this id, so it is registered first.
        RegisterDialogTemplate(t);
        dlg = std::make_unique<ui::Dialog>(kPresetDialog);
        ASSERT_TRUE(dlg->Create());
    }
    void TearDown() override { dlg.reset(); }
    // The parts are joined without a separator, so data must end in a slash.
    std::string Folder() const { return data + "fx-preset/"; }
    // The folder has to exist already: the stream does not create it, and a failure to open goes
    // unnoticed here.
    void Touch(const std::string& name) { std::ofstream(Folder() + name) << "[x]\n"; }
    LRESULT Count() { return SendDlgItemMessage(*dlg, controls::kParaEqPresetCombo, CB_GETCOUNT, 0, 0); }
};

TEST_F(PresetTest, ListingCreatesTheFolderAndNamesOnlyMatchingFiles) {
    char folder[260] = {};
    controls::GetFxPresetFolder(folder);
    EXPECT_EQ(std::string(folder), Folder());
    // Asking for the folder's name does not create it; the first listing does, and then finds
    // nothing in it.
    EXPECT_FALSE(plat::IsDirectory(Folder().c_str()));
    EXPECT_EQ(controls::FillPresetComboBox(*dlg, controls::kParaEqPresetCombo, "vis"), 0);
    EXPECT_TRUE(plat::IsDirectory(Folder().c_str()));

    Touch("a.vis");
    Touch("b.VIS");
    Touch("c.visx");
    plat::CreateFolders((Folder() + "d.vis").c_str());           // a folder
    ASSERT_EQ(symlink("/etc/hostname", (Folder() + "e.vis").c_str()), 0);  // a link out

    std::vector<MenuItem> menu;
    // Of the five entries only a.vis and b.VIS count: the extension is compared in full but
    // without regard to case, and folders and symbolic links are left out.
    EXPECT_EQ(controls::BuildPresetMenu(&menu, "vis", nullptr, 0, 0), 1);
    ASSERT_EQ(menu.size(), 2u);
    std::vector<std::string> names{menu[0].text, menu[1].text};
    // The order of a directory listing is not fixed, so the names are sorted for the comparison.
    // For the same reason the lookup below is checked against menu[1] and not against a literal
    // name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(menu[0].id, 34600u);
    EXPECT_EQ(menu[1].id, 34601u);
    // A command maps back to its name by the same listing.
    char name[3] = {};
    EXPECT_EQ(controls::BuildPresetMenu(nullptr, "vis", name, int32_t(sizeof name), 1), 1);
    EXPECT_EQ(std::string(name), menu[1].text);
    // With two files the valid indices are 0 and 1; index 2 finds nothing and returns 0.
    EXPECT_EQ(controls::BuildPresetMenu(nullptr, "vis", name, int32_t(sizeof name), 2), 0);

    std::vector<MenuItem> shared;
    // When a menu is built, the last argument is an offset for the ids, 34600 + 300 = 34900, so
    // several lists can share one menu. When a name is looked up, it is the index.
    EXPECT_EQ(controls::BuildPresetMenu(&shared, "vis", nullptr, 0, 300), 1);
    EXPECT_EQ(shared[0].id, 34900u);

    EXPECT_EQ(controls::FillPresetComboBox(*dlg, controls::kParaEqPresetCombo, "vis"), 1);
    EXPECT_EQ(controls::FillPresetComboBox(*dlg, controls::kParaEqPresetCombo, "vis"), 1);
    EXPECT_EQ(Count(), 2);  // twice: no name twice

    // A long name is cut, never overrun.
    Touch("averyverylongpresetname.mis");
    char small[8];
    // The filler makes a write past the given size visible: with a size of 5, four letters and the
    // terminator fit, and small[5] must still hold its z.
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(controls::BuildPresetMenu(nullptr, "mis", small, 5, 0), 1);
    EXPECT_EQ(std::string(small), "aver");
    EXPECT_EQ(small[5], 'z');

    char path[260] = "/base/";
    // The name with path parts is refused with 0, yet the folder is still appended to the buffer.
    // The next call starts from that longer path, which is why fx-preset appears twice in the
    // final result.
    EXPECT_EQ(controls::AppendFxPresetPath(path, "../../etc/passwd"), 0);
    EXPECT_EQ(std::string(path), "/base/fx-preset/");
    controls::AppendFxPresetPath(path, "eq.peq");
    EXPECT_EQ(std::string(path), "/base/fx-preset/fx-preset/eq.peq");
}

TEST_F(PresetTest, ParaEqListStartsUnsavedAndKeepsTheRememberedIndexInRange) {
    plat::CreateFolders(Folder().c_str());
    Touch("warm.peq");
    Touch("bright.peq");
    // The remembered index is deliberately too high. The list holds the unsaved entry and two
    // presets, so 7 is brought down to the last index, 2.
    controls::ParaEqPresetIndex = 7;
    int32_t filling = -1;
    controls::FillParaEqPresetList(*dlg, &filling);
    EXPECT_EQ(filling, 0);
    EXPECT_EQ(Count(), 3);
    // CB_GETLBTEXT copies the whole entry without knowing the buffer's size, so the buffer must be
    // long enough for the longest text read.
    char first[128] = {};
    SendDlgItemMessage(*dlg, controls::kParaEqPresetCombo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
    EXPECT_STREQ(first, "Unsaved Parameters  (Offline Editing) ");
    EXPECT_EQ(controls::ParaEqPresetIndex, 2);
    EXPECT_EQ(SendDlgItemMessage(*dlg, controls::kParaEqPresetCombo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(IsWindowEnabled(dlg->GetDlgItem(controls::kParaEqDeleteButton)));

    // A new name is added at the end and selected, so the index becomes 3. The same name in other
    // letter case finds the existing entry and adds nothing.
    controls::AddAndSelectPreset(*dlg, "Night", controls::kParaEqPresetCombo);
    EXPECT_EQ(Count(), 4);
    EXPECT_EQ(controls::ParaEqPresetIndex, 3);
    controls::AddAndSelectPreset(*dlg, "night", controls::kParaEqPresetCombo);  // held already
    EXPECT_EQ(Count(), 4);
    controls::SelectPreset(*dlg, "Unsaved Parameters  (Offline Editing) ", controls::kParaEqPresetCombo);
    EXPECT_EQ(controls::ParaEqPresetIndex, 0);
    // A name the list does not hold leaves the index at 0, where the call before had put it.
    controls::SelectPreset(*dlg, "missing", controls::kParaEqPresetCombo);
    EXPECT_EQ(controls::ParaEqPresetIndex, 0);
}

// ---- property frame and string list ---------------------------------------------------

constexpr int32_t kFrameDialog = 29502;

TEST(PropertyFrame, AttachesToTheDialogItemAndDrawsTheRaisedFrame) {
    DialogTemplate t;
    t.id = kFrameDialog;
    t.caption = "Dynamics";
    t.cx = 120;
    t.cy = 80;
    t.items.push_back({ControlKind::kStatic, 640, "", 5, 5, 100, 60, 0});
    RegisterDialogTemplate(t);
    ui::Dialog dlg(kFrameDialog);
    ASSERT_TRUE(dlg.Create());
    controls::CMBProperty frame;
    // The template has no item 641, so attaching fails with 0, and the same object can still be
    // attached to 640 afterwards.
    EXPECT_EQ(frame.Attach(641, &dlg, 9), 0);
    ASSERT_EQ(frame.Attach(640, &dlg, 9), 1);
    EXPECT_EQ(dlg.GetDlgItem(640), frame.Handle());
    EXPECT_EQ(frame.OwnerValue(), 9u);
    // The bottom and right edges are double lines counted from the far side. With a width of 150,
    // column 148 is the nearly black line and column 147 the grey one.
    RECT r = frame.GetClientRect();
    EXPECT_EQ(uitest::PixelOf(frame, 0, 5), RGB(255, 255, 255));           // left and top edge
    EXPECT_EQ(uitest::PixelOf(frame, 10, 5), RGB(255, 255, 255));
    EXPECT_EQ(uitest::PixelOf(frame, 10, r.bottom - 2), COLORREF(0x010101));  // bottom
    EXPECT_EQ(uitest::PixelOf(frame, 10, r.bottom - 3), COLORREF(0x646464));
    EXPECT_EQ(uitest::PixelOf(frame, r.right - 2, 20), COLORREF(0x010101));   // right
    EXPECT_EQ(uitest::PixelOf(frame, r.right - 3, 20), COLORREF(0x646464));
    EXPECT_NE(uitest::PixelOf(frame, 10, 4), RGB(255, 255, 255));           // room for a caption
    EXPECT_TRUE(uitest::WriteArtifact(frame, "property_frame.png"));
}

TEST(ComboBoxList, AppendGetAtAssignAndSelection) {
    controls::CComboBoxList list;
    EXPECT_EQ(list.Append("noise 1"), 1);
    EXPECT_EQ(list.Append("noise 2"), 1);
    EXPECT_STREQ(list.GetAt(1), "noise 2");
    EXPECT_EQ(list.GetAt(2), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);

    // Without a dialog the list keeps the selection itself, under the control id. A refused index
    // returns -1 and leaves the stored one as it was, which is why 1 is read back after the
    // attempt with -1.
    EXPECT_EQ(list.SetCurSel(502, 1), 1);
    EXPECT_EQ(list.SetCurSel(502, -1), -1);
    EXPECT_EQ(list.GetCurSel(502), 1);
    EXPECT_EQ(list.SetCurSel(502, 2), 2);  // the count itself is allowed
    EXPECT_EQ(list.SetCurSel(502, 3), -1);

    EXPECT_EQ(list.Assign(list), 1);  // itself: nothing changes
    EXPECT_EQ(list.Count(), 2);
    EXPECT_STREQ(list.GetAt(0), "noise 1");

    controls::CComboBoxList copy;
    copy.Append("old");
    // Assigning replaces the old entry instead of adding to it, and takes the stored selections
    // along.
    EXPECT_EQ(copy.Assign(list), 1);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_STREQ(copy.GetAt(0), "noise 1");
    EXPECT_NE(copy.GetAt(0), list.GetAt(0));  // its own copies
    EXPECT_EQ(copy.GetCurSel(502), 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetAt(0), nullptr);
    EXPECT_STREQ(copy.GetAt(1), "noise 2");
}

TEST(ComboBoxList, CopyingWhileAnotherThreadAppendsSeesAWholeList) {
    controls::CComboBoxList source;
    // These entries exist before the writer starts, so each copy must hold at least 200, however
    // the threads interleave.
    for (int i = 0; i < 200; ++i) source.Append("x");
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) source.Append("y");
    });
    for (int i = 0; i < 50; ++i) {
        controls::CComboBoxList copy;
        copy.Assign(source);
        int32_t n = 0;
        while (copy.GetAt(n)) ++n;
        // Walking to the first null entry must give the same number as Count(); a copy taken
        // halfway through an append could make the two differ.
        EXPECT_EQ(n, copy.Count());
        EXPECT_GE(n, 200);
    }
    // The writer uses source by reference, so it is joined before the final count, 200 + 2000, and
    // before source is destroyed.
    writer.join();
    EXPECT_EQ(source.Count(), 2200);
}

TEST(ComboBoxList, WithADialogTheComboBoxAnswers) {
    ui::Dialog dlg(kPresetDialog);
    DialogTemplate t;
    t.id = kPresetDialog;
    t.caption = "Denoiser";
    t.cx = 160;
    t.cy = 60;
    t.items.push_back({ControlKind::kComboDropList, 502, "", 5, 5, 150, 60, 0});
    // Takes over the preset dialog's id with a different template. Only Create() needs it, so the
    // Dialog object may be built earlier; PresetTest registers its own template again for each of
    // its tests.
    RegisterDialogTemplate(t);
    ASSERT_TRUE(dlg.Create());
    SendDlgItemMessage(dlg, 502, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a"));
    SendDlgItemMessage(dlg, 502, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("b"));
    controls::CComboBoxList list;
    list.AttachDialog(dlg);
    // The list itself holds no strings, so index 1 can be accepted only because the attached
    // dialog's combo box, with its two entries, decides. Index 5 is refused by the same measure.
    EXPECT_EQ(list.SetCurSel(502, 1), 1);
    EXPECT_EQ(SendDlgItemMessage(dlg, 502, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(list.GetCurSel(502), 1);
    EXPECT_EQ(list.SetCurSel(502, 5), -1);
}

}  // namespace
