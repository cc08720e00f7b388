// The frame's mode, colour, font, window and help commands in the running program: through
// the menu bar, with pictures kept, and read back after a headless restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/AnalyzerWindows.h"
#include "analysis/LevelWindows.h"
#include "AppTestEnv.h"
#include "view/OpenFiles.h"
#include "controls/services/MixerUiService.h"
#include "app/frame/ColourCommands.h"
#include "app/frame/EditModes.h"
#include "app/doc/FrameMenus.h"
#include "app/settings/Settings.h"
#include "app/frame/ToolBars.h"
#include "view/ViewCommands.h"
#include "app/frame/FrameOptions.h"
#include "app/doc/RecentFiles.h"
#include "app/settings/ProgramSettings.h"
#include "app/frame/TimeDisplay.h"
#include "controls/ColorScheme.h"
#include "controls/MessageBoxes.h"
#include "core/services/SettingsService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/SampleInfo.h"
#include "platform/base/File.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Placement.h"
#include "platform/ui/Png.h"
#include "platform/ui/Shell.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "view/MouseEdit.h"
#include "view/ViewInput.h"
#include "view/ViewSetup.h"
#include "support/TestPaths.h"

namespace {

// Drives the running main frame as a user would: a test starts the program, chooses commands by id
// through the menu bar, and then reads the global settings, the view's colours or the item states
// back. Dialogs and opened addresses are caught by hooks, which have to be set before the command
// that raises them. The menu walk below derives from this fixture and uses the same helpers.
class ProgramFrameModeTest : public apptest::ProgramFixture {
protected:
    // An ASSERT that fails leaves a test early, so the hooks are taken out here and not only at a
    // test's end. The address hook often holds a reference to a local of the test, which is gone
    // by now, so it goes before the program is shut down.
    void TearDown() override {
        ui::test::InterceptOpenUrl(nullptr);
        ui::test::OnNextColorDialog(nullptr);
        ProgramFixture::TearDown();
    }
    HWND Frame() { return GetKorMainFrame()->Handle(); }
    // The ASSERT ends only this helper, not the calling test, which goes on after the failure. The
    // repeated pumping lets messages run that were posted while earlier ones were handled.
    void Menu(UINT id) {
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), id)) << id;
        for (int i = 0; i < 3; ++i) ui::PumpPendingMessages();
    }
    struct State {
        bool found = false, enabled = false, checked = false;
        std::string text;
    };
    // Both flags start false, so an item counts as enabled or checked only where the lookup says
    // so.
    State Item(UINT id) {
        State s;
        s.found = ui::test::GetMenuBarItemState(Frame(), id, &s.enabled, &s.checked, &s.text);
        return s;
    }
    // A virtual project of two tracks with an object each, from an edit list.
    ProjektInfo* StartWithVip() {
        // The wave is longer than the 40000 samples each object takes, so both entries of the edit
        // list lie within their source. Both tracks use source 1, the one file in the table.
        const std::string wav = dir_ + "song.wav";
        apptest::WriteStereoWav(wav, 44100 * 2);
        apptest::WriteAll(dir_ + "arr.edl", "Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                            "Source Table Entries:\n\"" + wav + "\"\n"
                                            "Track 1 \"A\"\n1 1 0 40000 0 40000\nTrack 2 \"B\"\n1 2 0 40000 0 40000\n");
        UseVirtualDevice();
        Start({dir_ + "arr.edl"});
        // The project is looked up by name: arr.edl becomes arr.VIP. A null Global gives an empty
        // walk and so the failure below. Callers still have to check for null, since ADD_FAILURE
        // does not stop the test.
        for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n; n = ListNext(n))
            if (std::strcmp(FromNode<ProjektInfo>(n)->pi_Name, "arr.VIP") == 0) return FromNode<ProjektInfo>(n);
        ADD_FAILURE() << "no virtual project";
        return nullptr;
    }
    // Pending messages run first, so that repainting still due is in the picture.
    void Picture(const char* name) {
        ui::PumpPendingMessages();
        plat::CreateFolders(kortest::ArtifactsDir());
        EXPECT_TRUE(ui::WriteWindowPng(((std::string(kortest::ArtifactsDir()) + "/") + name).c_str(), Frame()));
    }
};

// Tracks count from 0, so 1 is the second track. The result is null when there are fewer tracks or
// the track holds no object; pi itself must not be null.
PlayListEntry* FirstObject(ProjektInfo* pi, int track) {
    ListNode* t = ListFirst(&pi->pi_Tracks);
    while (t && track-- > 0) t = ListNext(t);
    ListNode* o = t ? ListFirst(&FromNode<SampleInfo>(t)->si_PlayList) : nullptr;
    return o ? FromNode<PlayListEntry>(o) : nullptr;
}

// Two objects tell the two operations apart: one carries the default colours, the other its own.
// Changing a default takes along only the object that had it, while the reset overwrites both.
TEST_F(ProgramFrameModeTest, ObjectsFollowTheDefaultColoursAndTheResetTakesThemAll) {
    ProjektInfo* vip = StartWithVip();
    ASSERT_NE(vip, nullptr);
    PlayListEntry* plain = FirstObject(vip, 0);
    PlayListEntry* own = FirstObject(vip, 1);
    ASSERT_TRUE(plain && own);
    // The old defaults are kept before the dialog replaces them, because RecolourObjects needs
    // them to recognise the objects that still follow the defaults.
    const int32_t fg = Settings.Colors.ForeGround, bg = Settings.Colors.BackGround;
    plain->ple_WaveColor = uint32_t(fg), plain->ple_BackColor = uint32_t(bg);
    own->ple_WaveColor = 0x0000FF, own->ple_BackColor = 0x00FF00;

    // The comma expression stores the colour and then returns true, which stands for OK; a hook
    // returning false stands for Cancel.
    ui::test::OnNextColorDialog([](COLORREF* c) { return *c = 0x00AA00, true; });
    Menu(32930);
    EXPECT_EQ(Settings.Colors.ForeGround, 0x00AA00);
    EXPECT_EQ(ViewColours.cs_Waveform, COLORREF(0x00AA00)) << "the view draws the new colour";
    // What the object colour dialog does after replacing the defaults.
    RecolourObjects(fg, bg);
    EXPECT_EQ(plain->ple_WaveColor, 0x00AA00u);
    // Only the foreground was replaced. The old and the new background are equal, so this half of
    // the object keeps its value.
    EXPECT_EQ(plain->ple_BackColor, uint32_t(bg));
    EXPECT_EQ(own->ple_WaveColor, 0x0000FFu) << "an object's own colour stays";
    // Old and new defaults are the same here, so the call must leave every colour as it is.
    RecolourObjects(Settings.Colors.ForeGround, Settings.Colors.BackGround);  // nothing replaced
    EXPECT_EQ(own->ple_WaveColor, 0x0000FFu);

    ui::test::OnNextColorDialog([](COLORREF* c) { return *c = 0x102030, true; });
    Menu(32965);
    EXPECT_EQ(ViewColours.cs_Grid, COLORREF(0x102030));
    ui::test::OnNextColorDialog([](COLORREF*) { return false; });
    Menu(32931);
    EXPECT_EQ(Settings.Colors.BackGround, bg) << "cancelled";
    Picture("frame_colours_changed.png");

    // The object with its own colours is still red on green at this point, which shows that the
    // reset does not go through the comparison with the old defaults.
    Menu(33588);
    EXPECT_EQ(Settings.Colors.ForeGround, 0x41B5F3);
    EXPECT_EQ(Settings.Colors.Grid, 0x202020);
    EXPECT_EQ(own->ple_WaveColor, 0x41B5F3u) << "after the reset every object takes the defaults";
    EXPECT_EQ(own->ple_BackColor, uint32_t(Settings.Colors.BackGround));
    Picture("frame_colours_reset.png");
}

// Each menu of the frame's two bars underlines a letter of its own, and Alt with that letter
// opens it on the bar the frame shows, as real keys do.
TEST_F(ProgramFrameModeTest, EveryMenuOfTheBarsHasItsOwnLetterAndAltWithItOpensIt) {
    // With a project open the frame shows the PROJECT bar, and that is the bar the Alt keys are
    // tried on further down.
    ASSERT_NE(StartWithVip(), nullptr);
    // Points at the loaded menu's own items rather than a copy, and is used after the loop that
    // finds it.
    const std::vector<ui::MenuItem>* shown = nullptr;
    for (const char* name : {"MAINFRAME", "PROJECT"}) {
        const std::vector<ui::MenuItem>* bar = ui::GetMenuItems(ui::LoadMenu(name));
        ASSERT_NE(bar, nullptr) << name;
        std::map<char, std::string> letters;
        for (const ui::MenuItem& m : *bar) {
            const size_t amp = m.text.find('&');
            ASSERT_TRUE(amp != std::string::npos && amp + 1 < m.text.size()) << name << ": " << m.text;
            // Letters are compared in lower case, so "&F" and "&f" would clash. The cast is needed
            // because tolower is undefined for a negative char.
            const char letter = char(std::tolower(static_cast<unsigned char>(m.text[amp + 1])));
            // emplace keeps an existing entry, so on a clash the iterator leads to the earlier
            // title and the message can name both menus.
            const auto [at, fresh] = letters.emplace(letter, m.text);
            EXPECT_TRUE(fresh) << name << ": " << m.text << " and " << at->second << " share " << letter;
        }
        if (std::string(name) == "PROJECT") shown = bar;
    }
    ASSERT_NE(shown, nullptr);
    for (const ui::MenuItem& m : *shown) {
        // No check for a missing '&' is needed: the first loop has already asserted that each
        // title has one with a character after it. The key code of a letter is its upper case
        // form, while the typed text is the lower case one.
        const char letter = char(std::toupper(static_cast<unsigned char>(m.text[m.text.find('&') + 1])));
        const char typed[2] = {char(std::tolower(static_cast<unsigned char>(letter))), 0};
        EXPECT_TRUE(ui::test::SendShortcutKey(Frame(), UINT(letter), ui::test::kAltKey, typed)) << m.text;
        EXPECT_EQ(ui::test::ActiveMenuBarTitle(Frame(), true), m.text);
    }
    // The program's own Alt keys come first: Alt+V is "Overwrite with Clip", Alt+M "Mute".
    for (UINT key : {UINT('V'), UINT('M')}) {
        EXPECT_FALSE(ui::test::SendShortcutKey(Frame(), key, ui::test::kAltKey, nullptr)) << char(key);
        EXPECT_EQ(ui::test::ActiveMenuBarTitle(Frame(), true), "") << char(key);
    }
}

// The progress of a long operation in the status bar: its text stands inside the bar, none of
// it cut off at the bar's lower edge.
// A flag word typed in hexadecimal into the settings file takes effect at start: bit 0x80000
// opens the time display, bit 0x1 checks Autoscroll, the rest as typed.
TEST_F(ProgramFrameModeTest, AHexadecimalFlagWordOfTheSettingsFileTakesEffectAtStart) {
    // The word has to be in the file before Start, which is when the program reads it.
    plat::IniWriteString(ini_.c_str(), "Factors", "Flags", "0x24188C03");
    Start();
    // The start adds the bits 0x980 to the typed word. Of these 0x800 is already in 0x24188C03, so
    // 0x180 is new and the result is 0x24188D83.
    EXPECT_EQ(Settings.Flags, 0x24188C03 | 0x980);
    EXPECT_TRUE(IsTimeDisplayOpen(0));
    bool enabled = false, checked = false;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(Frame(), 33956, &enabled, &checked, nullptr));
    EXPECT_TRUE(checked) << "Autoscroll";
}

// Measures the drawn text by its dark pixels: the first and last rows that hold one must both lie
// strictly inside the pane.
TEST_F(ProgramFrameModeTest, StatusProgressTextStandsInsideTheBar) {
    Start();
    CMainFrame* f = GetKorMainFrame();
    // The text has capitals and digits for the upper extent and the descenders g, j, p, q and y
    // for the lower one; without descenders a cut at the lower edge could go unseen.
    ui::RegisterString(21999, "Reading 0123456789 gjpqy");
    f->BeginStatusProgress(21999, 0);
    f->DrawStatusProgress(0.5, 0, 0);
    RECT r{};
    ASSERT_TRUE(f->StatusBarWnd()->GetItemRect(0, &r));
    ui::DC* dc = ui::GetDC(f->StatusBarWnd()->Handle());
    ASSERT_NE(dc, nullptr);
    // The range starts inverted, so that it stays empty if no dark pixel is found. For a pane from
    // 2 to 20 it starts with top 20 and bottom 1, and the ASSERT_LE below then reports that
    // nothing was drawn.
    int top = r.bottom, bottom = r.top - 1;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left + 2; x < r.left + 200 && x < r.right; ++x) {
            const COLORREF c = ui::GetPixel(dc, x, y);
            // A pixel counts as text only if red, green and blue are all at most 0x50: black
            // counts, a light grey such as 0xC0C0C0 does not.
            if (c == CLR_INVALID || (c & 0xFF) > 0x50 || ((c >> 8) & 0xFF) > 0x50 || ((c >> 16) & 0xFF) > 0x50) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    // Released before the assertions, since a failing ASSERT returns at once and would leave the
    // device context held.
    ui::ReleaseDC(f->StatusBarWnd()->Handle(), dc);
    ASSERT_LE(top, bottom) << "no text drawn";
    EXPECT_GT(top, r.top) << "text from the top edge on";
    // The bottom of a RECT is exclusive, so r.bottom - 1 is the last row inside. Text that reaches
    // it may go on below and be cut.
    EXPECT_LT(bottom, r.bottom - 1) << "text cut off at the lower edge";
    f->ClearStatusProgress();
}

TEST_F(ProgramFrameModeTest, UntileGivesBackThePlacementsTileTook) {
    const std::string wav = dir_ + "take.wav";
    apptest::WriteWav(wav, 44100);
    Start({wav});
    CKorMultiDocTemplate* t = GetProjectTemplate();
    // Guards the front() below, which is undefined on an empty list.
    ASSERT_EQ(t->GetDocuments().size(), 1u);
    HWND child = static_cast<CKor4Doc*>(t->GetDocuments().front())->m_Frame->Handle();
    // Reads the normal position from the placement, which stays the restored rectangle even when a
    // window is maximised or minimised.
    auto rect = [child] {
        ui::WINDOWPLACEMENT p{};
        ui::GetWindowPlacement(child, &p);
        return p.rcNormalPosition;
    };
    ui::MoveWindow(child, 10, 10, 300, 200);
    // The expected rectangle is read back and not taken from the numbers passed to MoveWindow, so
    // the comparison holds whatever the window made of them.
    const RECT before = rect();
    EXPECT_FALSE(Item(33021).enabled) << "Untile before any Tile";
    EXPECT_FALSE(ProjectWindowsTiled());
    Menu(57651);
    EXPECT_TRUE(ProjectWindowsTiled());
    const RECT tiled = rect();
    EXPECT_NE(std::memcmp(&before, &tiled, sizeof before), 0) << "the MDI frame tiled the window";
    // The second round shows that Untile does not use up the kept placement: it can be chosen
    // again and gives the same rectangle.
    for (int i = 0; i < 2; ++i) {
        // Moves the window away from the kept placement, as otherwise an Untile that did nothing
        // would pass in the second round.
        ui::MoveWindow(child, 50, 60, 100, 100);
        Menu(33021);
        const RECT back = rect();
        EXPECT_EQ(back.left, before.left) << i;
        EXPECT_EQ(back.right - back.left, before.right - before.left) << i;
        EXPECT_EQ(back.bottom - back.top, before.bottom - before.top) << i;
    }
}

TEST_F(ProgramFrameModeTest, HelpOpensTheShippedPageAndNothingOutsideIt) {
    Start();
    std::vector<std::string> opened;
    // Returning true reports the address as opened, so the commands run to their end without a
    // browser being started.
    ui::test::InterceptOpenUrl([&opened](const std::string& url) { return opened.push_back(url), true; });
    for (UINT id : {57670u, 57666u, 39694u}) {
        EXPECT_TRUE(Item(id).enabled) << id;
        Menu(id);
    }
    ASSERT_EQ(opened.size(), 3u);
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
    EXPECT_EQ(opened[0].rfind("file://", 0), 0u) << opened[0];
    EXPECT_NE(opened[0].find("/resources/help/index.html"), std::string::npos) << opened[0];
    const std::string page = HelpPagePath();
    EXPECT_NE(apptest::ReadAll(page).find("Edit Keyboard Shortcuts and Menu..."), std::string::npos);
    // Files outside the help folder are never handed over, links or not.
    const std::string folder = page.substr(0, page.rfind('/') + 1);
    apptest::WriteAll(dir_ + "other.html", "<p>x</p>");
    // This file was just written and exists, so the refusal comes from where it lies.
    EXPECT_FALSE(ui::OpenLocalFile((dir_ + "other.html").c_str(), folder.c_str()));
    // The path begins with the folder's own name and leaves it only through "..", so comparing the
    // beginnings of the two strings would not be enough to refuse it.
    EXPECT_FALSE(ui::OpenLocalFile((folder + "../StringTable.cpp").c_str(), folder.c_str()));
    const std::string inside = dir_ + "help/";
    plat::CreateFolders(inside.c_str());
    // By its name the link lies in the allowed folder; only the file it leads to is outside. The
    // check has to follow links to notice.
    std::filesystem::create_symlink(dir_ + "other.html", inside + "link.html");
    EXPECT_FALSE(ui::OpenLocalFile((inside + "link.html").c_str(), inside.c_str())) << "a link leading out";
    EXPECT_EQ(opened.size(), 3u);
    // The counterpart to the refusals: an ordinary file in the same folder is opened, so the link
    // was not refused because of the folder.
    apptest::WriteAll(inside + "page.html", "<p>y</p>");
    EXPECT_TRUE(ui::OpenLocalFile((inside + "page.html").c_str(), inside.c_str()));
    EXPECT_EQ(opened.size(), 4u);
    for (UINT id : {57668u, 57669u}) EXPECT_FALSE(Item(id).enabled) << id;
}

// Each choice is made through its command, the program is shut down and started again, and then
// both the stored settings and what is derived from them, such as view colours and check marks,
// are compared.
TEST_F(ProgramFrameModeTest, ModesColoursRowsAndFontAreBackAfterARestart) {
    Start();
    Menu(33351);  // universal
    EXPECT_TRUE(Item(33351).checked);
    Menu(33672);  // link until silence
    Menu(32896);  // dash-dot grid lines
    Menu(33222);  // video 200
    Menu(33957);  // soft scrolling: its bit cleared
    Menu(33258);  // 16-bit precision
    ui::test::OnNextColorDialog([](COLORREF* c) { return *c = 0x0A0B0C, true; });
    Menu(32931);
    // Runs in place of the font dialog and fills the structure as a user's choice would; snprintf
    // bounds the name to the fixed array and terminates it.
    ui::test::OnNextFontDialog([](LOGFONT* lf) {
        std::snprintf(lf->lfFaceName, sizeof lf->lfFaceName, "%s", "DejaVu Sans");
        lf->lfHeight = -40;  // above 11 points: limited
        return true;
    });
    Menu(32950);
    // The time display's menu, as its right click opens it for row 2 (project windows: row 1).
    auto popup = [this](UINT id) {
        // The choice is set up beforehand because TrackPopupMenu returns only once the menu has
        // been answered; its result is the chosen id.
        ui::test::ChooseNextPopupItem(id);
        EXPECT_EQ(ui::TrackPopupMenu("POPUP_TIMEDISPLAY", ui::TPM_RIGHTBUTTON, 0, 0, Frame()), int(id));
    };
    EnsureTimeDisplayResources();
    // The target decides which slot the next popup commands write to. With (3, 1) these are
    // TimeDisplayRows[3] and TimeEditMap[3][1], with (0, 0) it is TimeEditMap[0][0], as the checks
    // after the restart show.
    SetTimeDisplayMenuTarget(3, 1);
    popup(33793);  // five rows
    popup(33787);  // range end
    SetTimeDisplayMenuTarget(0, 0);
    popup(33794);  // mixer value
    const int32_t mode = ViewInputSettings.vis_MouseMode;
    ASSERT_EQ(mode, 2054);
    const int32_t flags = Settings.Flags;
    const LOGFONT font = app_->m_LogFont;
    // A negative height is the character height in pixels. At 96 dots per inch 11 points are 11 *
    // 96 / 72 = 14.67, rounded to 15, so the requested 40 comes down to 15.
    EXPECT_EQ(font.lfHeight, -15);
    Picture("frame_modes_before_restart.png");

    // Both runs share one process, so brushes that outlived the first frame would still be found
    // in these globals. They must be null before the second Start makes new ones.
    app_->ExitInstance();
    EXPECT_EQ(DialogBrush, nullptr) << "the scheme's brushes go with the frame";
    EXPECT_EQ(WindowBrush, nullptr);
    Start();
    EXPECT_NE(DialogBrush, nullptr);
    EXPECT_EQ(ViewInputSettings.vis_MouseMode, 2054);
    EXPECT_EQ(Settings.ObjectMode, 32);
    EXPECT_EQ(Settings.NewGridType, 3);
    EXPECT_EQ(ViewColours.cs_GridLineStyle, PS_DASHDOT);
    EXPECT_EQ(Settings.VideoHeight, 200);
    // Only the bits 0x40 and 0x02 are compared; the rest of the word is not required to be the
    // same in both runs.
    EXPECT_EQ(Settings.Flags & 0x42, flags & 0x42);
    EXPECT_EQ(Settings.Colors.BackGround, 0x0A0B0C);
    EXPECT_EQ(ViewColours.cs_WaveBackground, COLORREF(0x0A0B0C)) << "the saved colour wins over the skin's";
    EXPECT_STREQ(app_->m_LogFont.lfFaceName, "DejaVu Sans");
    EXPECT_EQ(app_->m_LogFont.lfHeight, -15);
    EXPECT_EQ(Settings.TimeDisplays.TimeDisplayRows[3], 5);
    EXPECT_EQ(Settings.TimeDisplays.TimeEditMap[3][1], 2);
    EXPECT_EQ(Settings.TimeDisplays.TimeEditMap[0][0], 8);
    for (UINT id : {33351u, 33672u, 32896u, 33222u, 33258u}) EXPECT_TRUE(Item(id).checked) << id;
    EXPECT_TRUE(Item(33957).checked) << "the soft scroll bit was cleared";
}

TEST_F(ProgramFrameModeTest, TheMoveConflictHintShowsOnceUntilCleared) {
    Start();
    CMainFrame* f = GetKorMainFrame();
    f->ShowMoveConflictHint();
    EXPECT_STREQ(f->Pane(0).text, "Move impossible! Conflict between stereo and mono tracks!");
    // Overwriting the pane does not make the hint due again. It stays away until ClearStatusHint
    // is called, after which it shows once more.
    f->SetStatusText("other", 0, 0);
    f->ShowMoveConflictHint();
    EXPECT_STREQ(f->Pane(0).text, "other") << "shown once";
    f->ClearStatusHint();
    f->ShowMoveConflictHint();
    EXPECT_STREQ(f->Pane(0).text, "Move impossible! Conflict between stereo and mono tracks!");
}

TEST_F(ProgramFrameModeTest, AFileOfUnknownKindDroppedOnTheFrameIsRefused) {
    Start();
    const std::string odd = dir_ + "plugin.so";
    // The literal is split after \x7f because the E would otherwise be read as a further
    // hexadecimal digit. The length 7 covers exactly the bytes written, and 200 zero bytes follow.
    apptest::WriteAll(odd, std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(200, '\0'));
    std::string said;
    // Set before the drop, because the message box is modal and has to be answered while it is
    // open. The text is copied before the click, which ends the dialog and its controls.
    ui::test::OnNextModalDialog([&said](HWND dlg) {
        char buf[600] = {};
        ui::GetWindowText(ui::GetDlgItem(dlg, controls::kBoxTextId), buf, sizeof buf);
        said = buf;
        ui::test::ClickControl(ui::GetDlgItem(dlg, 1));
    });
    ASSERT_TRUE(ui::test::DropFiles(Frame(), {odd}, 200, 200));
    for (int i = 0; i < 3; ++i) ui::PumpPendingMessages();
    EXPECT_NE(said.find("Wrong file format!"), std::string::npos) << said;
    EXPECT_TRUE(GetProjectTemplate()->GetDocuments().empty());
}

}  // namespace

// ---- every item of both menus and every key ----------------------------------------------------

namespace {

// Entries with id 0 are left out, but their children are still visited, so nested menus are
// covered to any depth. An id that appears twice is kept once in the set, and its caption is the
// last one met.
void CollectMenuIds(const std::vector<ui::MenuItem>& items, std::set<UINT>* ids,
                    std::map<UINT, std::string>* captions = nullptr) {
    for (const ui::MenuItem& m : items) {
        if (m.id) ids->insert(m.id);
        if (m.id && captions) (*captions)[m.id] = m.text;
        CollectMenuIds(m.items, ids, captions);
    }
}

// Why a frame item is grey where the walk finds it so: a subsystem that waits for its
// provider (an entry docs/SEAMS.md lists as waiting), or the state the walk starts in.
struct GreyItem {
    UINT id;
    const char* waitingEntry;  // "svc::<service>::<Entry>", or null
    const char* state;         // otherwise: what makes it grey now
};
// One table serves all three walks, so it holds items that are grey in only one of them: 33135
// with a virtual project, 33351 with a wave. A row allows an item to be grey; it does not demand
// it.
const GreyItem kGreyItems[] = {
    {57668, nullptr, "help on help: the framework's, no help viewer here"},
    {57669, nullptr, "context help mode: the framework's, no help viewer here"},
    {33021, nullptr, "Untile: nothing was tiled yet"},
    {33813, nullptr, "Delete Workspace: the first workspace cannot be deleted"},
    {33897, nullptr, "video window size: no video window is open"},
    {33898, nullptr, "video window size: no video window is open"},
    {33899, nullptr, "video window size: no video window is open"},
    {33900, nullptr, "video window size: no video window is open"},
    {33521, "svc::midiui::RunMidiOptionsDialog", nullptr},
    {33535, nullptr, "TOC import: a command of the project windows, and no project is open"},
    {39756, nullptr, "DDP import: a command of the project windows, and no project is open"},
    {33236, "svc::app::ReadAudioCdTracks", nullptr},
    {32961, nullptr, "Bar Definitions: the bars are a project's, and no project is open"},
    {32973, nullptr, "Object Editor: no object chosen (none selected, none at the cursor)"},
    {33271, nullptr, "Mixer: it shows a virtual project, and none is open"},
    {57651, nullptr, "Tile: no project window to tile"},
    {33588, nullptr, "Reset all colors: the colours and every object's are the defaults"},
    {33520, nullptr, "Reset all bars: every bar shows its own buttons"},
    {33522, nullptr, "Reset Main Toolbar: it shows its own buttons"},
    {33523, nullptr, "Reset Positionsbar: it shows its own buttons"},
    {33524, nullptr, "Reset Punch/Play: it shows its own buttons"},
    {33525, nullptr, "Reset Mouse Mode: it shows its own buttons"},
    {33526, nullptr, "Reset Rangebar: it shows its own buttons"},
    {33135, nullptr, "Draw Wave: a wave project's mode, and the project is virtual"},
    {33139, nullptr, "Draw Panorama/Automation: a virtual project's mode, and the project is a wave"},
    {33351, nullptr, "Universal Mouse Mode: a virtual project's mode, and the project is a wave"},
    {33353, nullptr, "MouseMode 4.00: a virtual project's mode, and the project is a wave"},
    {33578, nullptr, "Cut Mode: a virtual project's mode, and the project is a wave"},
    {33740, nullptr, "Pitchshift/Timestretch mode: a virtual project's mode, and the project is a wave"},
};
// Null means that no reason is on record, which the walk reports as a failure for a grey frame
// item.
const GreyItem* FindGreyItem(UINT id) {
    for (const GreyItem& g : kGreyItems)
        if (g.id == id) return &g;
    return nullptr;
}

// The entry's row in its service's section of docs/SEAMS.md says *waiting*.
bool SeamListsAsWaiting(const std::string& entry) {
    // Splits at the last "::": "svc::app::ReadAudioCdTracks" gives the service "svc::app" and the
    // name "ReadAudioCdTracks". A name without a service, such as "svc::Foo", has its last "::" at
    // 3 and is rejected by the test against 5.
    const size_t last = entry.rfind("::");
    if (entry.rfind("svc::", 0) != 0 || last == std::string::npos || last < 5) return false;
    const std::string service = entry.substr(0, last), name = entry.substr(last + 2);
    const std::string seams = apptest::ReadAll(std::string(kortest::SourceDir()) + "/docs/SEAMS.md");
    // The blank after the two signs keeps deeper headings such as "###" from starting a section.
    const size_t section = seams.find("\n## ", 0);
    for (size_t at = section; at != std::string::npos; at = seams.find("\n## ", at + 1)) {
        const size_t end = seams.find("\n## ", at + 1);
        const std::string body = seams.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The body begins with the line break before its heading, so the search for the heading's
        // end starts at 1. The backticks around the service keep it from matching a longer name
        // that begins the same way.
        if (body.substr(0, body.find('\n', 1)).find("`" + service + "`") == std::string::npos) continue;
        // The first section whose heading names the service decides, and later ones are not read.
        // The row must match to the character, including the blanks around the bars.
        return body.find("\n| `" + name + "` | *waiting* |") != std::string::npos;
    }
    return false;
}

// What a command can change that a user would see or find again.
struct Seen {
    std::string settings, file, status;  // status: pane 0 and the tool bars' buttons
    size_t docs = 0;
    int32_t edits = 0;
    std::vector<bool> bars;
    int32_t frame[4] = {};
    bool tiled = false, timeDisplay = false, mixer = false;
    int32_t analyzers = 0;
    HWND focus = nullptr;
    // Everything is compared by value, down to the bytes of the settings, so a single changed
    // field anywhere makes two looks differ.
    bool operator==(const Seen& o) const {
        return analyzers == o.analyzers && settings == o.settings && file == o.file && status == o.status && docs == o.docs && edits == o.edits &&
               bars == o.bars && std::memcmp(frame, o.frame, sizeof frame) == 0 && tiled == o.tiled &&
               timeDisplay == o.timeDisplay && mixer == o.mixer && focus == o.focus;
    }
};

class ProgramMenuWalkTest : public ProgramFrameModeTest {
protected:
    // Takes a snapshot without running a command or pumping messages, so two calls with one
    // command between them differ only by what happened in between.
    Seen Look() {
        Seen s;
        // The structures are copied as raw bytes, so a field added later is covered without a
        // change here. Values behind a pointer would be seen only as an address.
        s.settings.assign(reinterpret_cast<const char*>(&Settings), sizeof Settings);
        s.settings.append(reinterpret_cast<const char*>(&SettingsDerived), sizeof SettingsDerived);
        s.settings.append(reinterpret_cast<const char*>(&ViewInputSettings), sizeof ViewInputSettings);
        s.settings.append(reinterpret_cast<const char*>(&MouseEditSettings), sizeof MouseEditSettings);
        s.settings.append(reinterpret_cast<const char*>(&ViewSettings), sizeof ViewSettings);
        s.file = apptest::ReadAll(ini_) + apptest::ReadAll(app_->TbIniPath());
        s.status = GetKorMainFrame()->Pane(0).text;
        s.mixer = svc::mixerui::IsMixerWindowOpen() != 0;
        s.docs = GetProjectTemplate()->GetDocuments().size();
        // Documents of another class, and those without a project, add nothing. The edit counts
        // are summed, so an edit in any open project shows.
        for (ui::Document* d : GetProjectTemplate()->GetDocuments())
            if (auto* k = dynamic_cast<CKor4Doc*>(d); k && k->m_Projekt) s.edits += k->m_Projekt->pi_EditCount;
        for (UINT bar : {kBarTools, kBarPosition, kBarPlayback, kBarMouseMode, kBarRange, kBarWorkspace, kBarText})
            s.bars.push_back(GetKorMainFrame()->FindBar(bar) && ui::IsWindowVisible(GetKorMainFrame()->FindBar(bar)->Handle()));
        RECT r{};
        ui::GetWindowRect(Frame(), &r);
        s.frame[0] = r.left, s.frame[1] = r.top, s.frame[2] = r.right, s.frame[3] = r.bottom;
        s.tiled = ProjectWindowsTiled();
        // The leading comma keeps the ids apart: 12 and 3 become ",12,3", which cannot be confused
        // with 1 and 23.
        for (int i = 0; i < 5; ++i)
            if (CUniToolBar* bar = GetKorMainFrame()->ToolBar(i))
                for (UINT id : bar->Commands()) s.status += "," + std::to_string(id);
        s.timeDisplay = IsTimeDisplayOpen(0) != 0;
        s.analyzers = CountVisuWindows(1, -1) + CountLevelWindows(1);
        s.focus = ui::GetFocus();
        return s;
    }
    // Every id of the two menu bars and the key table: disabled, or answered; the frame's
    // own enabled items change something or show a window when run.
    // The frame's menu with no project; with one, the project window's menu and the keys.
    void Walk(const char* state, const std::set<UINT>& skip) {
        // ids is what the walk runs; own is the part that belongs to the frame and must also show
        // an effect when enabled. The rest only has to be answered.
        std::set<UINT> ids, own;
        std::map<UINT, std::string> captions;
        const bool project = !GetProjectTemplate()->GetDocuments().empty();
        if (const std::vector<ui::MenuItem>* m = ui::GetMenuItems(ui::LoadMenu(project ? "PROJECT" : "MAINFRAME")))
            CollectMenuIds(*m, &ids, &captions);
        if (project)
            for (const ui::Accel& a : DefaultKeyTable()) ids.insert(a.cmd);
        for (const auto& items : {FrameOptionsItems(), FrameWindowItems(), FrameFileItems(), FrameHelpItems()})
            CollectMenuIds(items, &own);
        int shown = 0;
        std::vector<std::string> opened;
        ui::test::InterceptOpenUrl([&opened](const std::string& url) { return opened.push_back(url), true; });
        size_t ran = 0;
        // The set gives ascending order, and the program is not reset between commands, so each
        // one runs in the state the earlier ones left. This is why every comparison takes a fresh
        // look just before the command.
        for (UINT id : ids) {
            // The sixteen ids from kCmdFirstRecentFile on stand for files in the recent list, and
            // the exit command would end the program in mid-walk.
            if (skip.count(id) || (id >= kCmdFirstRecentFile && id < kCmdFirstRecentFile + 16) || id == ui::ID_APP_EXIT)
                continue;
            ++ran;
            ui::CmdUI cmd;
            cmd.id = id;
            // The state is asked before the first look, so that anything the update itself changes
            // is not counted as the command's work.
            GetKorMainFrame()->UpdateCommand(&cmd);
            EXPECT_TRUE(cmd.handled || !cmd.enabled || TrackViewCommand(nullptr, id))
                << state << ": " << id << " is enabled with nobody answering it";
            const Seen before = Look();
            const int dialogs = shown;
            const size_t urls = opened.size();
            // Every dialog is closed unanswered, a box after a box too.
            std::function<void(HWND)> closer = [&shown, &closer](HWND dlg) {
                ++shown;
                // The hook serves one dialog, so it is set again before this one is closed;
                // closing may bring up the next box at once. The function refers to itself by
                // reference and must be taken out before the loop's round ends.
                ui::test::OnNextModalDialog(closer);
                ui::SendMessage(dlg, WM_CLOSE, 0, 0);
            };
            ui::test::OnNextModalDialog(closer);
            // Colour and font dialogs have hooks of their own. They count as shown and return
            // false, so the settings stay unchanged and the dialog itself is the effect.
            ui::test::OnNextColorDialog([&shown](COLORREF*) { return ++shown, false; });
            ui::test::OnNextFontDialog([&shown](LOGFONT*) { return ++shown, false; });
            // The command is sent straight to the frame, past the menu, so it arrives even when
            // its item is grey. Only so can the walk tell that a disabled command does nothing.
            ui::SendMessage(Frame(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
            for (int i = 0; i < 3; ++i) ui::PumpPendingMessages();
            ui::test::OnNextModalDialog(nullptr);
            // A dialog or an opened address is enough to count as an effect, even if it was
            // cancelled and left the snapshot equal.
            const bool changed = !(Look() == before) || shown != dialogs || opened.size() != urls;
            if (!own.count(id)) continue;  // the project's own items: their walk is the document's
            if (!cmd.enabled) {
                EXPECT_FALSE(changed) << state << ": disabled " << id << " (" << captions[id] << ") did something";
                const GreyItem* grey = FindGreyItem(id);
                if (!grey) {
                    ADD_FAILURE() << state << ": " << id << " \"" << captions[id] << "\" is grey for no reason";
                } else if (grey->waitingEntry) {
                    EXPECT_TRUE(SeamListsAsWaiting(grey->waitingEntry))
                        << state << ": " << id << " waits for " << grey->waitingEntry << ", which is no waiting entry";
                }
            } else if (!cmd.checked) {  // a chosen choice chosen again stays
                EXPECT_TRUE(changed) << state << ": " << id << " (" << cmd.text << ") is enabled and does nothing";
            }
        }
        ui::test::OnNextModalDialog(nullptr);
        ui::test::OnNextColorDialog(nullptr);
        ui::test::OnNextFontDialog(nullptr);
        // Guards against a walk that passes because a menu could not be loaded and there was
        // little or nothing to run.
        EXPECT_GT(ran, project ? 300u : 100u) << state;
    }
};

// Closing and exiting leave the walk nothing to walk; their work is tested elsewhere.
// Items that take the project away from the rest of the walk (close, hide the wave projects), and
// "Load Accel", which only rebuilds the labels the walk's table already has.
const std::set<UINT> kLeaves = {ui::ID_FILE_CLOSE, 57602, 57665, 33206, 33237, 33312};

// Without a document the walk reads the MAINFRAME menu and leaves out the key table.
TEST_F(ProgramMenuWalkTest, WithNoProject) {
    Start();
    Walk("no project", kLeaves);
    Picture("frame_walk_no_project.png");
}

// A wave project brings in the PROJECT menu and the keys, with the modes of virtual projects grey.
TEST_F(ProgramMenuWalkTest, WithAWaveProject) {
    const std::string wav = dir_ + "take.wav";
    apptest::WriteWav(wav, 44100);
    Start({wav});
    Walk("wave project", kLeaves);
    Picture("frame_walk_wave.png");
}

// The same menu and keys as for the wave, but here the modes for virtual projects can be chosen
// and Draw Wave is the grey one.
TEST_F(ProgramMenuWalkTest, WithAVirtualProject) {
    ASSERT_NE(StartWithVip(), nullptr);
    Walk("virtual project", kLeaves);
    Picture("frame_walk_vip.png");
}

}  // namespace

namespace {

// Command 33903 opens the welcome page of the settings with the language query, and only an
// http or https address.
TEST_F(ProgramFrameModeTest, TheWelcomePageOpensWithItsLanguageQueryAndOnlyOverTheWeb) {
    Start();
    std::vector<std::string> opened;
    ui::test::InterceptOpenUrl([&opened](const std::string& url) { return opened.push_back(url), true; });
    const std::string query = "language=US&genre=_welcome&filename=none&danger=0";
    // There are three ways to join the query. An address ending in "language=" gets the rest from
    // position 9 on, the length of that word, so the name is not doubled. One without a question
    // mark gets "?" first, and one that already has parameters gets "&". An empty result means
    // that nothing may be opened.
    const std::pair<const char*, std::string> cases[] = {
        {"https://koravant.test/welcome?language=", "https://koravant.test/welcome?language=" + query.substr(9)},
        {"http://koravant.test/w", "http://koravant.test/w?" + query},
        {"https://koravant.test/w?a=1", "https://koravant.test/w?a=1&" + query},
        {"", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
    };
    for (const auto& [setting, want] : cases) {
        // Emptied for each case, so the comparison also catches a second address or one left from
        // the case before.
        opened.clear();
        // Written while the program runs; the command has to read the setting each time it is
        // chosen for the next case to take effect.
        svc::settings::IniWriteString("Internet Connection", "WelcomePage", setting);
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33903, 0), 0);
        ui::PumpPendingMessages();
        EXPECT_EQ(opened, want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want}) << setting;
    }
    ui::test::InterceptOpenUrl(nullptr);
    // Without a dial-up service "Internet Connection" (a project's menu) stays grey and offers to connect.
    apptest::WriteStereoWav(dir_ + "tone.wav", 4410);
    // The item belongs to the project's menu, so a file has to be open before its state can be
    // asked.
    ASSERT_NE(OpenFileByPath((dir_ + "tone.wav").c_str(), 1, 0, nullptr, nullptr, 0), nullptr);
    // enabled starts as true, so the check for false holds only if the lookup really wrote the
    // state.
    bool enabled = true, checked = false;
    std::string text;
    ASSERT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), 33747, &enabled, &checked, &text));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(text, "Connect to the Internet...");
}

}  // namespace
