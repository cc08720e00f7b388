// Multiple-selection list boxes, the delete command's file dialog driven like a user (list
// selection, the question, the refusal of an open project, the files on disk) and the reset
// of the colour scheme.
#include "controls/ColorScheme.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "controls/Requesters.h"
#include "controls/services/AppService.h"
#include "controls/services/SkinService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TestDialog.h"

#include "platform/ui/TypeKeys.h"
#include "platform/ui/UiTestEnv.h"
#include "controls/WindowServicesEnv.h"
#include "support/Services.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ui;

namespace {

using uitest::ItemText;

// List boxes, the delete dialog, the colour reset and the file name dialog are exercised through
// messages, simulated clicks and typed keys. The dialogs are modal and block their caller, so a
// handler that plays the user is registered before each one opens, and a handler registers the
// next one just before the click that opens another box. Results are checked in the return value,
// the texts read from the boxes, the folder and name buffers, and the files left in a temporary
// folder. Program flags, the last filter index and the list of open projects are global, so the
// fixtures set or clean up those they depend on.
std::vector<int32_t> SelItems(HWND list, WPARAM room = 16) {
    // The vector's size is the room offered to the list box; -1 is no valid index, so slots that
    // were not filled are easy to spot.
    std::vector<int32_t> items(room, -1);
    const LRESULT n = SendMessage(list, LB_GETSELITEMS, room, reinterpret_cast<LPARAM>(items.data()));
    // A negative answer such as LB_ERR becomes an empty vector; otherwise only the indices
    // actually written are kept.
    items.resize(n < 0 ? 0 : size_t(n));
    return items;
}

TEST(ListBoxSelection, MultipleSelectionMessagesAndUserClicks) {
    // Both multiple-selection styles must give the same answers, although they treat user clicks
    // differently.
    for (uint32_t style : {LBS_EXTENDEDSEL, LBS_MULTIPLESEL}) {
        SCOPED_TRACE(style);
        uitest::Parent parent;
        // Only WM_COMMAND is watched, the message in which a list box notifies its parent.
        parent.watch = {WM_COMMAND};
        ASSERT_TRUE(parent.Create("parent", WS_VISIBLE, RECT{0, 0, 200, 200}, nullptr));
        Control list(ControlKind::kListBox);
        ASSERT_TRUE(list.CreateControl("", style | WS_VISIBLE, RECT{5, 5, 150, 150}, parent.Handle(), 77));
        const HWND h = list.Handle();
        for (const char* s : {"a", "b", "c", "d", "e"}) SendMessage(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        EXPECT_EQ(SendMessage(h, LB_GETSELCOUNT, 0, 0), 0);

        // LB_SETSEL takes the on/off state in WPARAM and the index in LPARAM. Item 3 is selected
        // before item 1 so that the next check shows the indices come back in list order, not in
        // order of selection.
        EXPECT_EQ(SendMessage(h, LB_SETSEL, 1, 3), 0);
        EXPECT_EQ(SendMessage(h, LB_SETSEL, 1, 1), 0);
        EXPECT_EQ(SelItems(h), (std::vector<int32_t>{1, 3}));
        EXPECT_EQ(SelItems(h, 1), (std::vector<int32_t>{1}));  // no more than the room
        EXPECT_EQ(SendMessage(h, LB_GETSEL, 3, 0), 1);
        EXPECT_EQ(SendMessage(h, LB_GETSEL, 2, 0), 0);
        // Five items have indices 0 to 4, so 5 is the first one out of range, for reading and for
        // setting alike.
        EXPECT_EQ(SendMessage(h, LB_GETSEL, 5, 0), LB_ERR);
        EXPECT_EQ(SendMessage(h, LB_SETSEL, 1, 5), LB_ERR);
        EXPECT_EQ(SendMessage(h, LB_SETSEL, 0, 3), 0);
        EXPECT_EQ(SelItems(h), (std::vector<int32_t>{1}));
        // Index -1 addresses the whole list, here to select all five items and below to clear
        // them.
        EXPECT_EQ(SendMessage(h, LB_SETSEL, 1, -1), 0);
        EXPECT_EQ(SendMessage(h, LB_GETSELCOUNT, 0, 0), 5);
        EXPECT_EQ(SendMessage(h, LB_SETSEL, 0, -1), 0);
        EXPECT_EQ(SendMessage(h, LB_GETSELCOUNT, 0, 0), 0);
        EXPECT_TRUE(parent.Take().empty());  // changes through messages notify nothing

        // This goes through simulated user clicks, so the parent is notified this time. The order
        // given does not matter for the result.
        ASSERT_TRUE(test::SelectItems(h, {4, 0, 2}));
        EXPECT_EQ(SelItems(h), (std::vector<int32_t>{0, 2, 4}));
        const std::vector<uitest::Msg> log = parent.Take();
        // The number of notifications is left open, as it depends on how many clicks the selection
        // takes; only their sender and code are fixed.
        ASSERT_FALSE(log.empty());
        for (const uitest::Msg& m : log) {
            EXPECT_EQ(LOWORD(m.w), 77);
            EXPECT_EQ(HIWORD(m.w), LBN_SELCHANGE);
        }
        // One bad index rejects the whole request: item 1 is valid but is not selected, and the
        // earlier selection stays.
        EXPECT_FALSE(test::SelectItems(h, {1, 9}));
        EXPECT_EQ(SelItems(h), (std::vector<int32_t>{0, 2, 4}));
    }

    // A single-selection list box keeps its old answers.
    uitest::Parent parent;
    ASSERT_TRUE(parent.Create("parent", WS_VISIBLE, RECT{0, 0, 200, 200}, nullptr));
    Control single(ControlKind::kListBox);
    ASSERT_TRUE(single.CreateControl("", WS_VISIBLE, RECT{5, 5, 150, 150}, parent.Handle(), 78));
    for (const char* s : {"a", "b"}) SendMessage(single.Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessage(single.Handle(), LB_SETCURSEL, 1, 0);
    // Counting and LB_SETSEL belong to multiple selection and give LB_ERR here, while LB_GETSEL
    // works for either kind.
    EXPECT_EQ(SendMessage(single.Handle(), LB_GETSELCOUNT, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessage(single.Handle(), LB_SETSEL, 1, 0), LB_ERR);
    EXPECT_EQ(SendMessage(single.Handle(), LB_GETSEL, 1, 0), 1);
    // The helper refuses a single-selection list box too, even for a valid index.
    EXPECT_FALSE(test::SelectItems(single.Handle(), {0}));
}

// Both numbers are string ids under which SetUp registers the filter and the title.
constexpr int32_t kFilterId = 61500;
constexpr int32_t kTitleId = 21261;

// Project files in a fresh folder, open project records and the strings of the command.
class DeleteDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        controls::InstallWindowUserServices();
        // Cleared because the quiet flag makes the delete command return without showing a dialog.
        ProgramStateFlags = 0;
        // The global record is created once and then shared by later tests, which is why TearDown
        // takes its own projects out again.
        if (!Global) CreateGlobalInfo();
        // Description and pattern alternate, separated by '|'. The pattern of the first type is
        // the project extension.
        RegisterString(kFilterId, "Wave Projects|*.HDP|All files|*.*|");
        RegisterString(kTitleId, "Delete Wave Project");
        // The %s receives the chosen file or the list of files; the tests compare the finished
        // text.
        RegisterString(684, "Delete file(s) ?\n%s");
        RegisterString(501, "Delete");
        RegisterString(21248, "&Cancel");
        folder_ = uitest::UiEnvironment::TempFolder("kordel");
        // Paths are built as folder_ + "/" + name, so a slash left at the end would be doubled in
        // the expected texts.
        folder_.pop_back();  // without its '/'
        // Each stream is a temporary that closes at once, so the files are complete on disk before
        // a dialog lists them.
        for (const char* n : {"a.HDP", "b.HDP", "c.HDP"}) std::ofstream(folder_ + "/" + n) << "project";
        // The chosen file type outlives a dialog, and one of the tests changes it.
        controls::LastFilterIndex = 0;
    }
    void TearDown() override {
        for (ProjektInfo* pi : open_) {
            // A record must leave the global list before its memory is freed, or the list would
            // point to freed memory. The size and the last argument match those of the allocation.
            ListUnlink(AsNode(pi), &Global->sb_Projekts);
            MyGlobalFree(pi, int32_t(sizeof(ProjektInfo)), 7);
        }
        ProgramStateFlags = 0;
        std::error_code ec;
        // The overload with an error code does not throw if something cannot be removed.
        std::filesystem::remove_all(folder_, ec);
    }
    // Puts a minimal project record into the global list of open projects. Only the name, folder
    // and kind are filled in, with an empty track list; open_ remembers the record for TearDown.
    void OpenProjekt(const char* name) {
        auto* pi = static_cast<ProjektInfo*>(MyGlobalAlloc(int32_t(sizeof(ProjektInfo)), 7));
        std::memset(static_cast<void*>(pi), 0, sizeof *pi);
        // Must follow the memset, which would wipe out the list's initial links.
        ListInit(&pi->pi_Tracks, &pi->pi_Mode);
        std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", name);
        // The folder is stored with its trailing '/', unlike folder_ itself.
        std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s/", folder_.c_str());
        pi->pi_Kind = kProjektWave;
        ListPushBack(&Global->sb_ProjektList, AsNode(pi), &Global->sb_Projekts);
        open_.push_back(pi);
    }
    bool Exists(const char* name) const { return plat::FileExists((folder_ + "/" + name).c_str()); }

    // The file dialog selects list items (or types a name) and presses its OK button; the
    // question is answered with `answer` (0: no question expected); a message box is
    // recorded and closed.
    int32_t Run(const std::vector<int>& items, const char* typed, int32_t answer, char* folder) {
        // The handler runs while the delete dialog is open, inside the call further down, so the
        // captured references are still valid.
        test::OnNextModalDialog([&, answer](HWND dlg) {
            Window* w = FromHandle(dlg);
            okText_ = ItemText(dlg, IDOK);
            // Read before the handler changes anything, so it shows what the dialog opened with.
            recentAtStart_ = SendDlgItemMessage(dlg, controls::kRecentFolderId, CB_GETCURSEL, 0, 0);
            if (!items.empty()) {
                ASSERT_TRUE(test::SelectItems(w->GetDlgItem(controls::kFileListId), items));
            }
            if (typed) test::TypeText(w->GetDlgItem(controls::kFileNameId), typed);
            // Taken after selecting or typing and before OK, since the window is gone afterwards.
            nameField_ = ItemText(dlg, controls::kFileNameId);
            auto box = [this](HWND b) {
                boxText_ = ItemText(b, controls::kBoxTextId);
                test::ClickControl(FromHandle(b)->GetDlgItem(IDOK));
            };
            // With an answer, the question comes first and its handler arranges for the message
            // box; without one, a message box is the next window that may open. In either case the
            // handler is in place before the click.
            if (answer) {
                test::OnNextModalDialog([this, answer, box](HWND q) {
                    question_ = ItemText(q, controls::kReqTextId);
                    test::OnNextModalDialog(box);
                    test::ClickControl(FromHandle(q)->GetDlgItem(answer));
                });
            } else {
                test::OnNextModalDialog(box);
            }
            test::ClickControl(w->GetDlgItem(IDOK));
        });
        const int32_t r = controls::DeleteWaveProjectsDialog(kTitleId, folder, kFilterId);
        // The message box does not appear in every run. Its unused handler is removed here,
        // otherwise it would seize the next dialog opened by a test.
        test::OnNextModalDialog(nullptr);
        return r;
    }

    std::string folder_;
    std::vector<ProjektInfo*> open_;
    std::string okText_, nameField_, question_, boxText_;
    // The start value differs from CB_ERR (-1) and from any index, so a handler that never ran
    // cannot pass for a real answer.
    LRESULT recentAtStart_ = -2;
};

// The list shows ".." first, then a.HDP, b.HDP, c.HDP.
TEST_F(DeleteDialogTest, SelectionStopsAtAnOpenProjectAfterDeletingTheOnesBefore) {
    // The open project is in the middle of the selection, so the files before and after it show
    // where deletion stops.
    OpenProjekt("b.HDP");
    char folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s/", folder_.c_str());
    // Index 0 is the ".." entry, so 1 to 3 are the three projects. The result is 0 because of the
    // refusal, although a.HDP has already been deleted by then.
    EXPECT_EQ(Run({1, 2, 3}, nullptr, IDOK, folder), 0);
    EXPECT_EQ(okText_, "Delete");
    // Several names are quoted and separated by spaces; the question lists the folder first and
    // then one name per line.
    EXPECT_EQ(nameField_, "\"a.HDP\" \"b.HDP\" \"c.HDP\"");
    EXPECT_EQ(question_, "Delete file(s) ?\n" + folder_ + "\na.HDP\nb.HDP\nc.HDP");
    EXPECT_EQ(boxText_, "This project ist still open and cannot be deleted !");
    EXPECT_FALSE(Exists("a.HDP"));
    EXPECT_TRUE(Exists("b.HDP"));
    EXPECT_TRUE(Exists("c.HDP"));
    EXPECT_EQ(std::string(folder), folder_);  // only the trailing '/' went
}

TEST_F(DeleteDialogTest, CancelledQuestionOrDialogDeletesNothing) {
    char folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", folder_.c_str());
    // Files 1 and 3 leave a gap, so the question must name a.HDP and c.HDP but not b.HDP.
    EXPECT_EQ(Run({1, 3}, nullptr, IDCANCEL, folder), 0);
    EXPECT_EQ(question_, "Delete file(s) ?\n" + folder_ + "\na.HDP\nc.HDP");
    EXPECT_TRUE(boxText_.empty());

    // Here the file dialog itself is cancelled, before any question.
    test::OnNextModalDialog([](HWND dlg) { test::ClickControl(FromHandle(dlg)->GetDlgItem(IDCANCEL)); });
    EXPECT_EQ(controls::DeleteWaveProjectsDialog(kTitleId, folder, kFilterId), 0);

    // In quiet mode the command returns 1 without a dialog, so no handler is registered, and the
    // files must still be there.
    ProgramStateFlags |= kPsfQuiet;
    EXPECT_EQ(controls::DeleteWaveProjectsDialog(kTitleId, folder, kFilterId), 1);
    ProgramStateFlags = 0;
    for (const char* n : {"a.HDP", "b.HDP", "c.HDP"}) EXPECT_TRUE(Exists(n)) << n;
}

TEST_F(DeleteDialogTest, SingleNameTakesTheProjectExtensionAndReturnsTheFolder) {
    // Its name differs from the one typed below, so the open-project check must let the deletion
    // through.
    OpenProjekt("a.HDP");  // another open project does not stop it
    char folder[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", folder_.c_str());
    // The start folder does not exist, so the folder returned at the end can only come from what
    // was typed.
    char elsewhere[kMaxPath] = "/nonexistent-start";
    // The user picks the second file type, goes to the folder and types the name without
    // extension (with a '%' that must stay text): c.HDP goes, after the question.
    std::ofstream(folder_ + "/c%n.HDP") << "project";
    LRESULT recentAfterTyping = -2;
    test::OnNextModalDialog([&](HWND dlg) {
        Window* w = FromHandle(dlg);
        // Index 1 is "All files", whose pattern offers no extension; the project extension is
        // added all the same.
        test::SelectItem(w->GetDlgItem(controls::kFileTypeId), 1);
        test::TypeText(w->GetDlgItem(controls::kFileFolderId), folder);
        recentAfterTyping = SendDlgItemMessage(dlg, controls::kRecentFolderId, CB_GETCURSEL, 0, 0);
        test::TypeText(w->GetDlgItem(controls::kFileNameId), "c%n");
        test::OnNextModalDialog([&](HWND q) {
            question_ = ItemText(q, controls::kReqTextId);
            test::ClickControl(FromHandle(q)->GetDlgItem(IDOK));
        });
        test::ClickControl(w->GetDlgItem(IDOK));
    });
    EXPECT_EQ(controls::DeleteWaveProjectsDialog(kTitleId, elsewhere, kFilterId), 1);
    // The question shows the path as typed, without the extension, and with '%n' intact as plain
    // text.
    EXPECT_EQ(question_, "Delete file(s) ?\n" + folder_ + "/c%n");
    EXPECT_FALSE(Exists("c%n.HDP"));
    // The other projects stay, including c.HDP, whose name starts with the same letter.
    EXPECT_TRUE(Exists("c.HDP"));
    EXPECT_TRUE(Exists("a.HDP"));
    EXPECT_TRUE(Exists("b.HDP"));
    // The folder comes back without a trailing '/', replacing the start folder in the caller's
    // buffer.
    EXPECT_EQ(std::string(elsewhere), folder_);
    EXPECT_EQ(controls::LastFilterIndex, 1);
    EXPECT_EQ(recentAfterTyping, CB_ERR);  // a fresh folder is no recent one yet

    // A single chosen file that exists is asked about by its full path.
    EXPECT_EQ(Run({2}, nullptr, IDOK, folder), 1);
    EXPECT_EQ(recentAtStart_, 0);  // now it is the latest
    // A single name appears without quotes, unlike a multiple selection.
    EXPECT_EQ(nameField_, "b.HDP");
    EXPECT_EQ(question_, "Delete file(s) ?\n" + folder_ + "/b.HDP");
    EXPECT_FALSE(Exists("b.HDP"));
}

TEST(ColourScheme, DefaultsThenTheSkinOnTopAndTheOptionBitCleared) {
    using namespace controls;
    // Expected colours in the order of the scheme's indices.
    const COLORREF expected[kSchemeColours] = {
        0x41B5F3, 0, 0xEED5CA, 0xA06B5F, 0x5050FF, 0xFF, 0xA49090, 0xC0B6B6, 0, 0xDCDCDC, 0x11FFCA,
        0xFFFF, 0xFFFF00, 0x202020, 0xFF00, 0, 0xC0C0C0, 0xD2D2D2, 0, 0x5B9C3C, 0x54CAF0, 0x0B36F0};
    // Every entry is first filled with a colour that is not among the defaults, so one that the
    // reset skips is noticed.
    for (COLORREF& c : ProgramColourScheme.cs_Colours) c = 0x123456;
    for (COLORREF& c : ProgramColourScheme.cs_Extra) c = 0x123456;
    const COLORREF dialog = DialogColor, window = WindowColor;
    // Static because the service stubs below capture nothing and so could not reach ordinary
    // locals.
    static int32_t options;
    // Starts as 0x6001. Clearing 0x2000 must leave exactly 0x4001, which shows that the other bits
    // survive.
    options = 0x2000 | 0x4001;
    static COLORREF gridAtReload;
    gridAtReload = 0;
    kortest::ServiceScope services;
    svc::app::Patch().ClearDisplayOptionBits = [](int32_t bits) { options &= ~bits; };
    // Stands in for the skin: it notes the grid colour it finds and then overwrites it. The noted
    // colour reveals whether the defaults were already set, and the overwritten one whether the
    // skin has the last word.
    svc::skins::Patch().ReloadVipSkinColours = [] {
        gridAtReload = ProgramColourScheme.cs_Colours[kSchemeGrid];
        ProgramColourScheme.cs_Colours[kSchemeGrid] = 0x0A0B0C;
    };
    SetDefaultColours();
    kortest::ResetServices();
    EXPECT_EQ(gridAtReload, 0x202020u);  // the skin is read after the reset
    for (int i = 0; i < kSchemeColours; ++i)
        EXPECT_EQ(ProgramColourScheme.cs_Colours[i], i == kSchemeGrid ? 0x0A0B0Cu : expected[i]) << i;
    EXPECT_EQ(ProgramColourScheme.cs_Extra[0], 0xC0C0C0u);
    EXPECT_EQ(ProgramColourScheme.cs_Extra[1], 0xDCDCDCu);
    EXPECT_EQ(ProgramColourScheme.cs_Extra[2], 0xE6B4C0u);
    EXPECT_EQ(options, 0x4001);
    // The reset covers the program's scheme only; the dialog and window colours keep their values.
    EXPECT_EQ(DialogColor, dialog);
    EXPECT_EQ(WindowColor, window);

    SetDefaultColours();  // nothing installed: the colours alone
    // The grid still held the skin's 0x0A0B0C, so the default shows that the second reset wrote it
    // again.
    EXPECT_EQ(ProgramColourScheme.cs_Colours[kSchemeGrid], 0x202020u);
}



// The dialog as a user meets it: the focus is in the name field, so typing a name, a whole
// path or a folder and pressing Enter does what every file dialog does.
class TypedNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        controls::InstallWindowUserServices();
        ProgramStateFlags = 0;
        RegisterString(kFilterId, "Wave files (*.wav)|*.wav|All files|*.*|");
        RegisterString(kTitleId + 1, "Save as");
        folder_ = uitest::UiEnvironment::TempFolder("kortype");
        folder_.pop_back();
        // The two subfolders are the targets for the typed relative and absolute paths.
        std::filesystem::create_directory(folder_ + "/sub");
        std::filesystem::create_directory(folder_ + "/other");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    // Each entry is typed (Enter after it) into whatever has the focus; 1 when chosen.
    int32_t Run(const std::vector<std::string>& typed, char* folder, char* name) {
        // The entries are captured by value, so the handler has its own copy.
        test::OnNextModalDialog([this, typed](HWND dlg) {
            focusInName_ = GetFocus() == GetDlgItem(dlg, controls::kFileNameId);
            for (const std::string& t : typed) {
                // An entry that chooses a file closes the dialog, and nothing more can be typed
                // into it.
                if (!IsWindow(dlg)) return;
                // The focus is looked up anew for each entry, as the previous one may have moved
                // it; if nothing has it, the keys go to the dialog.
                EXPECT_TRUE(uitest::TypeKeys(GetFocus() ? GetFocus() : dlg, t, true)) << t;
                if (IsWindow(dlg)) shownFolder_ = ItemText(dlg, controls::kFileFolderId);
            }
            // If no entry chose a file, the dialog is cancelled so that the modal call returns.
            // The result is then 0 and the test fails instead of hanging.
            if (IsWindow(dlg)) test::ClickControl(FromHandle(dlg)->GetDlgItem(IDCANCEL));
        });
        // The filter parameter is a string pointer that also accepts a string id, passed here as a
        // pointer value.
        return controls::RequestFileName(kTitleId + 1, folder, name, reinterpret_cast<const char*>(kFilterId), 0,
                                         nullptr);
    }
    std::string folder_, shownFolder_;
    bool focusInName_ = false;
};

TEST_F(TypedNameTest, NamePathOrFolderTypedWithEnter) {
    // Several entries in one case are typed one after another into the same dialog. A folder is
    // entered and the dialog stays open; a file name ends it.
    struct Case {
        std::vector<std::string> typed;
        const char* folder;  // under folder_, "" itself
        const char* name;
    } cases[] = {
        {{"take.wav"}, "", "take.wav"},
        {{"sub/deeper.wav"}, "/sub", "deeper.wav"},
        {{"FOLDER/other/Mix 2.wav"}, "/other", "Mix 2.wav"},  // a whole path
        {{"sub", "in_sub.wav"}, "/sub", "in_sub.wav"},       // a folder is entered first
        {{"sub/../other/", "x.wav"}, "/other", "x.wav"},
    };
    for (const Case& c : cases) {
        // Worked on as a copy because the cases are const and the temporary folder is known only
        // at run time. "FOLDER" has six characters, so "FOLDER/other/Mix 2.wav" becomes folder_
        // followed by "/other/Mix 2.wav".
        std::vector<std::string> typed = c.typed;
        for (std::string& t : typed)
            if (t.rfind("FOLDER", 0) == 0) t = folder_ + t.substr(6);
        SCOPED_TRACE(typed.front());
        char folder[kMaxPath], name[kMaxPath] = "";
        // Filled again for each case, since the previous dialog wrote its chosen folder into the
        // buffer.
        std::snprintf(folder, sizeof folder, "%s", folder_.c_str());
        ASSERT_EQ(Run(typed, folder, name), 1);
        EXPECT_TRUE(focusInName_) << "the dialog opens with the focus in the name field";
        EXPECT_EQ(std::string(folder), folder_ + c.folder);
        EXPECT_STREQ(name, c.name);
        // On success the global buffer holds the full path, put together from the returned folder
        // and name.
        EXPECT_EQ(std::string(GlobalPathBuffer), folder_ + c.folder + "/" + c.name);
    }
    // A folder that is not there: the dialog says so and stays.
    char folder[kMaxPath], name[kMaxPath] = "";
    std::snprintf(folder, sizeof folder, "%s", folder_.c_str());
    std::string said;
    test::OnNextModalDialog([&](HWND dlg) {
        // Registered before typing, because Enter opens the message box while TypeKeys is still
        // running.
        test::OnNextModalDialog([&](HWND box) {
            said = ItemText(box, controls::kBoxTextId);
            test::ClickControl(FromHandle(box)->GetDlgItem(IDOK));
        });
        uitest::TypeKeys(GetFocus(), "nowhere/x.wav", true);
        // The refusal closes only the message box. The file dialog stays open for another try and
        // is cancelled here, which gives the result 0.
        EXPECT_TRUE(IsWindow(dlg));
        if (IsWindow(dlg)) test::ClickControl(FromHandle(dlg)->GetDlgItem(IDCANCEL));
    });
    EXPECT_EQ(controls::RequestFileName(kTitleId + 1, folder, name, reinterpret_cast<const char*>(kFilterId), 0,
                                        nullptr),
              0);
    EXPECT_EQ(said, "The folder does not exist.");
}

}  // namespace
