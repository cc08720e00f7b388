// The main frame's services beyond the project windows: the bar layout in the tool-bar
// file, the shared pictures and machine facts, worker messages taken by the frame, the
// recent-file list, the time display's font, colours, units and surface output, the skin
// list of a project window's system menu and the shutdown order.
#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "core/RtRetire.h"
#include "support/HeldBuffer.h"
#include "app/frame/FrameResources.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "app/doc/RecentFiles.h"
#include "app/frame/StartDialog.h"
#include "app/Startup.h"
#include "app/frame/TimeDisplay.h"
#include "controls/DIB.h"
#include "controls/MessageBoxes.h"
#include "controls/services/SkinService.h"
#include "controls/services/SurfacesUiService.h"
#include "controls/services/VideoUiService.h"
#include "core/CrashGuard.h"
#include "core/FastMem.h"
#include "core/GlobalInfo.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/base/Thread.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "support/TestPaths.h"

using apptest::AppFixture;

namespace {

// A missing key and an empty value both come back as "", so the tests below can use the result to
// prove that a key or a whole section is absent. The buffer holds 599 characters and the
// terminator.
std::string IniValue(const std::string& file, const std::string& section, const char* key) {
    char buf[600] = {};
    plat::IniGetString(file.c_str(), section.c_str(), key, "", buf, sizeof buf);
    return buf;
}

// Start and the exit may run several times within one test. Each start makes a new frame and a new
// recent-file list, so pointers to them have to be fetched again afterwards.
class FrameServicesTest : public apptest::ProgramFixture {
protected:
    // Ends the program the way the user does: the frame's close, then the loop and the exit.
    void CloseAndExit() {
        // The close is posted, not sent, so it waits in the queue until Run takes it. It has to be
        // there before Run starts, since it is what ends the loop here. ExitInstance comes last,
        // after the loop has returned.
        ui::PostMessage(GetKorMainFrame()->Handle(), WM_CLOSE, 0, 0);
        app_->Run();
        app_->ExitInstance();
    }
    CKor4Doc* NewRamProject(const char* name) {
        // One size is passed although two buffers go in, so name_ and folder_ must keep the same
        // length.
        return apptest::NewRamProject(app_, name, dir_, name_, folder_, sizeof name_);
    }
    static bool Shown(ui::ControlBar* bar) { return ui::IsWindowVisible(bar->Handle()); }
    // The "W0-Bar<n>" section naming a bar id, or "" when none does.
    std::string SectionOf(UINT id) const {
        const std::string tb = app_->TbIniPath();
        // The scan trusts the stored count: sections W0-Bar0 to W0-Bar(n-1) are looked at and the
        // first match wins. A section left behind the last counted one stays unseen here, so a
        // test for leftovers has to read it by its own name.
        const int n = plat::IniGetInt(tb.c_str(), "W0-Summary", "Bars", 0);
        for (int i = 0; i < n; ++i) {
            const std::string s = "W0-Bar" + std::to_string(i);
            // A section without a BarID reads as 0, so the helper is of use for nonzero ids.
            if (plat::IniGetInt(tb.c_str(), s.c_str(), "BarID", 0) == int(id)) return s;
        }
        return "";
    }
    char name_[kMaxPath] = {};
    char folder_[kMaxPath] = {};
};

TEST_F(FrameServicesTest, BarStateIsSavedAtCloseAndRestoredAtTheNextStart) {
    Start();
    CMainFrame* f = GetKorMainFrame();
    EXPECT_FALSE(Shown(f->FindBar(kBarRange))) << "the range bar starts hidden";
    // One bar goes from shown to hidden and another from hidden to shown, so the saved file has to
    // differ from the starting layout in both directions.
    f->ShowControlBar(f->FindBar(kBarPosition), false);
    f->ShowControlBar(f->FindBar(kBarRange), true);
    CloseAndExit();

    const std::string tb = app_->TbIniPath();
    const std::string hidden = SectionOf(kBarPosition);
    ASSERT_FALSE(hidden.empty());
    EXPECT_EQ(IniValue(tb, hidden, "Visible"), "0");
    EXPECT_EQ(IniValue(tb, hidden, "MRUWidth"), "32767") << "every key is written";
    EXPECT_EQ(SectionOf(kBarRange), "") << "a shown, docked bar writes no section of its own";
    const std::string bottom = SectionOf(kDockBarBottom);
    ASSERT_FALSE(bottom.empty()) << "the bottom row lists its bars";
    // The count includes the row break, which is stored as an entry with the value 0: three bars
    // at Bar#0 to Bar#2, the break at Bar#3 and the range bar at Bar#4 make 5. The hidden position
    // bar keeps its entry, so its place in the row is not lost.
    EXPECT_EQ(IniValue(tb, bottom, "Bars"), "5") << "workspace, text and position bars, a row break, the range bar";
    EXPECT_EQ(IniValue(tb, bottom, "Bar#0"), std::to_string(kBarWorkspace));
    EXPECT_EQ(IniValue(tb, bottom, "Bar#3"), "0");

    // The second start reads the file that the close above has written. The old frame is gone by
    // then, so f is fetched again.
    Start();
    f = GetKorMainFrame();
    EXPECT_FALSE(Shown(f->FindBar(kBarPosition)));
    EXPECT_TRUE(Shown(f->FindBar(kBarRange))) << "shown again because its row names it";
    EXPECT_TRUE(Shown(f->FindBar(kBarTools)));

    // Two saves in a row give the same file; showing the bar again removes its section.
    f->SaveWorkspaceBars(0, nullptr);
    const std::string once = apptest::ReadAll(tb);
    f->SaveWorkspaceBars(0, nullptr);
    EXPECT_EQ(apptest::ReadAll(tb), once);
    // Sections are numbered from 0 without gaps, so removing one shifts those behind it. If before
    // is 4, after is 3 and the sections in use are W0-Bar0 to W0-Bar2. W0-Bar3, the former last
    // one, must then be gone from the file, which the final check reads directly.
    const int before = plat::IniGetInt(tb.c_str(), "W0-Summary", "Bars", 0);
    f->ShowControlBar(f->FindBar(kBarPosition), true);
    f->SaveWorkspaceBars(0, nullptr);
    EXPECT_EQ(SectionOf(kBarPosition), "");
    const int after = plat::IniGetInt(tb.c_str(), "W0-Summary", "Bars", 0);
    EXPECT_EQ(after, before - 1);
    EXPECT_EQ(IniValue(tb, "W0-Bar" + std::to_string(after), "BarID"), "") << "no stale section behind the last";
}

TEST_F(FrameServicesTest, LoadedRowsReorderTheBarsAndUnknownBarsAreDiscarded) {
    const std::string tb = apptest::App()->TbIniPath();
    const std::string top = std::to_string(kDockBarTop);
    // The file has to exist before Start, because the frame loads its bars while it is being made.
    // Id 4711 stands first on purpose: the two sections behind it must still take effect. The top
    // row holds playback, a break, tools and a final break, which gives 4 entries.
    apptest::WriteAll(tb,
                      "[W0-Summary]\nBars=3\n"
                      "[W0-Bar0]\nBarID=4711\nVisible=0\n"
                      "[W0-Bar1]\nBarID=" + top + "\nBars=4\nBar#0=" + std::to_string(kBarPlayback) +
                          "\nBar#1=0\nBar#2=" + std::to_string(kBarTools) + "\nBar#3=0\n"
                      "[W0-Bar2]\nBarID=" + std::to_string(kBarText) + "\nVisible=0\n");
    Start();
    CMainFrame* f = GetKorMainFrame();
    auto placeOf = [f](ui::ControlBar* bar) {
        for (const auto& p : f->GetControlBarPlaces())
            if (p.bar == bar) return p;
        // A bar that is not found gets row -1, so it fails each row check below and cannot pass
        // for a bar in row 0.
        return ui::FrameWindow::ControlBarPlace{nullptr, ui::kBarTop, -1};
    };
    const auto play = placeOf(f->FindBar(kBarPlayback));
    const auto tools = placeOf(f->FindBar(kBarTools));
    const auto mouse = placeOf(f->FindBar(kBarMouseMode));
    EXPECT_EQ(play.side, ui::kBarTop);
    EXPECT_EQ(play.row, 0) << "the first stored row";
    EXPECT_EQ(tools.row, 1) << "after the row break";
    // The mouse mode bar is named in no section. The break after the tools bar closes row 1, so
    // this bar has to land in row 2 or later.
    EXPECT_GT(mouse.row, tools.row) << "a bar the rows do not name keeps its place after them";
    EXPECT_FALSE(Shown(f->FindBar(kBarText)));
    EXPECT_TRUE(Shown(f->FindBar(kBarPosition)));
    // The number matches the W0 prefix of the sections, the same 0 that is passed to
    // SaveWorkspaceBars.
    EXPECT_EQ(f->LoadedWorkspace(), 0);
}

TEST_F(FrameServicesTest, FrameMakesItsPicturesAndRecordsTheMachine) {
    Start();
    CMainFrame* f = GetKorMainFrame();
    for (int32_t id : {227, 254, 334, 1924, 474}) {
        const controls::CDIB* p = f->Picture(id);
        // The check has to stop the test on null, because the next line uses the pointer.
        ASSERT_NE(p, nullptr) << id;
        EXPECT_EQ(p->BitCount(), 24) << id;
    }
    EXPECT_NE(f->BlackPen(), nullptr);
    EXPECT_NE(DarkGreyBrush, nullptr);
    EXPECT_EQ(OsVersion.ov_Size, 148u);
    EXPECT_GT(OsVersion.ov_Major, 0u);
    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // the prefix.
    EXPECT_EQ(std::string(OsVersion.ov_Text).rfind("Linux", 0), 0u) << OsVersion.ov_Text;
    EXPECT_GT(DisplayBitsPerPixel, 0);
#if defined(__x86_64__) || defined(__i386__)
    if (WidePathsOn()) {
        // The mask drops the low six bits, the sticky exception flags that earlier arithmetic may
        // have set. In 0x9F80, bit 15 (0x8000) is flush to zero and 0x1F80 are the six exception
        // masks. The rounding bits must be 0, which is round to nearest, and bit 6, denormals are
        // zero, must be off.
        EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x9F80u) << "flush to zero, all exceptions masked";
    }
#endif
    // The program ends here because the rest of the test needs fresh starts that meet damaged
    // pictures.
    app_->ExitInstance();

    // A required picture that cannot be read stops the frame, and with it the start (the
    // picture reader says why in a box of its own).
    auto answerBox = [] { ui::test::OnNextModalDialog([](HWND box) { ui::PostMessage(box, WM_COMMAND, IDOK, 0); }); };
    // The bytes are copied before the replacement is registered, so the real picture can be put
    // back afterwards.
    const std::vector<uint8_t> good = *ui::FindBitmapResource(229);
    // Four bytes carry the BM signature but are shorter than the 14-byte bitmap file header, so
    // the picture cannot be read.
    ui::RegisterBitmapResource(229, std::vector<uint8_t>{'B', 'M', 0, 0});
    answerBox();
    EXPECT_FALSE(app_->InitInstance());
    // The exit also has to run after a start that failed, to clear what was already set up before
    // the next one.
    app_->ExitInstance();
    // A registered replacement outlasts the exit, so without this the next start would fail on the
    // same picture.
    ui::RegisterBitmapResource(229, good);
    // An optional one only leaves its member empty.
    const std::vector<uint8_t> icon = *ui::FindBitmapResource(642);
    ui::RegisterBitmapResource(642, std::vector<uint8_t>{'B', 'M', 0, 0});
    answerBox();
    Start();
    EXPECT_EQ(GetKorMainFrame()->Picture(642), nullptr);
    ui::RegisterBitmapResource(642, icon);
}

TEST_F(FrameServicesTest, WorkerBoxesAndProgressStepsAreHandledByTheFrame) {
    Start();
    CMainFrame* f = GetKorMainFrame();
    // The cast also checks that the start has installed the window-based services, whose message
    // window must be the frame for worker messages to arrive there.
    auto* services = dynamic_cast<controls::WindowUserServices*>(GetUserServices());
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(services->MessageWindow(), f->Handle());

    // The record is static so that the worker's function, which captures nothing, can reach it. It
    // is set up afresh in case the test runs more than once in a process.
    static ProgressRecord record;
    ProgressRecordInit(&record);
    plat::Thread worker;
    ASSERT_TRUE(worker.Start([](void*) {
        ProgressRecordStart(&record, 0, 1000, 0, kPrToBar);
        DeferMessageBox("from a worker", kMbOk);
    }, nullptr));
    // The main thread handles no messages while it waits here. Both calls in the worker must
    // therefore return without an answer from the frame, or the join would hang.
    worker.Join();
    std::string shown;
    // The handler is set before the messages are pumped, as the deferred box opens during the
    // pumping. It reads the text while the box still exists and then closes it.
    ui::test::OnNextModalDialog([&shown](HWND dlg) {
        char buf[200] = {};
        ui::GetWindowText(ui::GetDlgItem(dlg, controls::kBoxTextId), buf, sizeof buf);
        shown = buf;
        ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    // Pumping goes on until the progress step is taken and the box has been seen. The limit of ten
    // rounds turns a lost message into a failed check and not an endless loop.
    for (int i = 0; i < 10 && (record.pr_Pending || shown.empty()); ++i) ui::PumpPendingMessages();
    EXPECT_EQ(record.pr_Pending, 0);
    EXPECT_TRUE(services->Bar().running);
    EXPECT_EQ(shown, "from a worker");
    ProgressRecordStop(&record);
    GetUserServices()->EndProgressBar();

    app_->ExitInstance();
    EXPECT_NE(services, nullptr);
}

TEST(RecentFileList, AddMovesToTheFrontAndNamesAreShortenedToTheirLength) {
    // With room for 3, the first three calls leave one, two: the repeated name moves up and takes
    // no second slot. Adding three and four gives four, three, one, and two drops out. Removing
    // slot 0 leaves three, one and an empty last slot.
    CRecentFileList list(3);
    list.Add("/a/one.vip");
    list.Add("/a/two.vip");
    list.Add("/a/one.vip");
    EXPECT_EQ(list.Path(0), "/a/one.vip");
    EXPECT_EQ(list.Path(1), "/a/two.vip");
    EXPECT_EQ(list.Path(2), "");
    list.Add("/a/three.vip");
    list.Add("/a/four.vip");
    EXPECT_EQ(list.Path(2), "/a/one.vip") << "the oldest falls out";
    list.Remove(0);
    EXPECT_EQ(list.Path(0), "/a/three.vip");
    EXPECT_EQ(list.Path(2), "");

    // The long path has 31 characters. At 25, ".../Projects/take.vip" fits with 21, while one more
    // folder would make 27. At 12, ".../take.vip" fits exactly, and at 11 the bare name is left.
    // The name itself is not cut, even when it is longer than the limit, as the 20 characters at
    // limit 8 show. A length of 0 means no shortening.
    struct Case {
        const char* path;
        int length;
        const char* shown;
    } cases[] = {
        {"/home/u/Audio/take.vip", 30, "/home/u/Audio/take.vip"},
        {"/home/u/Audio/Projects/take.vip", 25, ".../Projects/take.vip"},
        {"/home/u/Audio/Projects/take.vip", 12, ".../take.vip"},
        {"/home/u/Audio/Projects/take.vip", 11, "take.vip"},
        {"/home/u/Audio/a-very-long-name.vip", 8, "a-very-long-name.vip"},
        {"/home/u/Audio/Projects/take.vip", 0, "/home/u/Audio/Projects/take.vip"},
    };
    for (const Case& c : cases) {
        CRecentFileList one(1);
        one.Add(c.path);
        // The length is set after the path was added, so the shortening has to happen when the
        // name is asked for and not when it is stored.
        one.m_DisplayLength = c.length;
        EXPECT_EQ(one.DisplayName(0), c.shown) << c.path << " " << c.length;
    }
}

TEST_F(FrameServicesTest, RecentFilesAreKeptListedAndOpenedFromTheMenu) {
    Start();
    CKor4Doc* doc = NewRamProject("kept.RAP");
    ASSERT_NE(doc, nullptr);
    // Nothing below adds kept.RAP by hand, yet it is expected in slot 2: it has entered the list
    // on its own by the time the two other files are added.
    ASSERT_EQ(SaveProject(doc->m_Projekt, 1, 0), 1);
    // A side file goes in under the file the user opened, in the case it has on disk.
    apptest::WriteAll(dir_ + "tone.wav", "x");
    app_->AddToRecentFileList((dir_ + "tone.HDP").c_str());
    // No such file is written, and the list takes it all the same. That makes it the entry that
    // fails to open further down.
    app_->AddToRecentFileList((dir_ + "gone.RAP").c_str());
    CRecentFileList* list = GetRecentFileList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Path(0), dir_ + "gone.RAP");
    EXPECT_EQ(list->Path(1), dir_ + "tone.wav");
    EXPECT_EQ(list->Path(2), dir_ + "kept.RAP");
    ui::SendMessage(doc->m_Frame->Handle(), WM_CLOSE, 0, 0);
    bool enabled = false, checked = false;
    std::string text;
    // Command offsets and Path slots count from 0 while the menu text counts from 1, so offset 2
    // is shown as "&3 ". The keys File1 and File3 in the settings file also count from 1.
    ASSERT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), kCmdFirstRecentFile + 2, &enabled, &checked,
                                              &text));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(text.rfind("&3 ", 0), 0u) << text;
    CloseAndExit();
    EXPECT_EQ(IniValue(ini_, "Recent File List", "File1"), dir_ + "gone.RAP");
    EXPECT_EQ(IniValue(ini_, "Recent File List", "File3"), dir_ + "kept.RAP");

    Start();
    list = GetRecentFileList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Path(2), dir_ + "kept.RAP") << "read back at start";
    // The start dialog lists the slots.
    char display[300] = {}, path[300] = {};
    // The slot is counted from 0 here as well, so 1 names the second entry, tone.wav.
    ASSERT_EQ(GetRecentFileForDialog(1, 100, display, path, sizeof path), 1);
    EXPECT_EQ(std::string(path), dir_ + "tone.wav");
    // A file that no longer opens leaves the list; one that opens moves to the front.
    ui::test::OnNextModalDialog([](HWND box) { ui::PostMessage(box, WM_COMMAND, IDOK, 0); });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFirstRecentFile));
    EXPECT_EQ(list->Path(0), dir_ + "tone.wav");
    ui::test::OnNextModalDialog([](HWND box) { ui::PostMessage(box, WM_COMMAND, IDOK, 0); });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFirstRecentFile));  // tone.wav: no audio
    // The test stops here if the order is wrong, because the next choice would open something
    // else.
    ASSERT_EQ(list->Path(0), dir_ + "kept.RAP");
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdFirstRecentFile));
    ProjektInfo* opened = GetActiveProject();
    ASSERT_NE(opened, nullptr);
    EXPECT_STREQ(opened->pi_Name, "kept.RAP");
    EXPECT_EQ(list->Path(0), dir_ + "kept.RAP");
}

TEST_F(FrameServicesTest, TimeDisplayFontColoursUnitsAndSurfaceOutput) {
    Start();
    // The row has to be set up before the display is opened, since the surface texts checked at
    // the end are taken from the row that shows the position.
    Settings.TimeDisplays.TimeDisplayRows[3] = 1;
    Settings.TimeDisplays.TimeEditMap[3][0] = kTdPosition;
    CKor4Doc* doc = NewRamProject("clock.RAP");
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = doc->m_Projekt;
    CurrentProjekt = pi;
    HWND frame = GetKorMainFrame()->Handle();

    // The font command opens the display and takes the chosen face.
    ui::test::OnNextFontDialog([](LOGFONT* lf) {
        std::snprintf(lf->lfFaceName, sizeof lf->lfFaceName, "%s", "DejaVu Sans Mono");
        return true;
    });
    ui::SendMessage(frame, WM_COMMAND, MAKEWPARAM(kCmdTimeDisplayFont, 0), 0);
    ASSERT_NE(GetTimeDisplay(), nullptr);
    EXPECT_STREQ(Settings.TimeWindowFontName, "DejaVu Sans Mono");
    EXPECT_STREQ(GetTimeDisplay()->Font().lfFaceName, "DejaVu Sans Mono");
    // Colours: a cancelled dialog keeps the colour, a chosen one paints the display.
    const int32_t back = Settings.Colors.TimeWindowBack;
    // The handler changes the colour and still returns false, so the check proves that the
    // dialog's result decides and not the value left in the variable.
    ui::test::OnNextColorDialog([](COLORREF* c) { *c = RGB(1, 2, 3); return false; });
    ui::SendMessage(frame, WM_COMMAND, MAKEWPARAM(kCmdTimeDisplayBackColor, 0), 0);
    EXPECT_EQ(Settings.Colors.TimeWindowBack, back);
    ui::test::OnNextColorDialog([](COLORREF* c) { *c = RGB(0, 0, 96); return true; });
    ui::SendMessage(frame, WM_COMMAND, MAKEWPARAM(kCmdTimeDisplayBackColor, 0), 0);
    EXPECT_EQ(Settings.Colors.TimeWindowBack, int32_t(RGB(0, 0, 96)));
    ui::test::OnNextColorDialog([](COLORREF* c) { *c = RGB(0, 0, 0); return true; });
    ui::SendMessage(frame, WM_COMMAND, MAKEWPARAM(kCmdTimeDisplayFontColor, 0), 0);
    EXPECT_EQ(Settings.Colors.TimeWindowFont, 0) << "black text is a colour like any other";
    // Painting comes through the message queue, so it needs these rounds before a pixel can show
    // the new colour.
    for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    HWND td = GetTimeDisplay()->Handle();
    const RECT c = GetTimeDisplay()->GetClientRect();
    if (ui::DC* dc = ui::GetDC(td)) {
        EXPECT_EQ(ui::GetPixel(dc, 1, 1), RGB(0, 0, 96)) << c.right << "x" << c.bottom;
        ui::ReleaseDC(td, dc);
    }
    plat::CreateFolders(kortest::ArtifactsDir());
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/time_display_font.png").c_str(), td));

    // A unit of the menu becomes the project's unit.
    ui::SendMessage(frame, WM_COMMAND, MAKEWPARAM(32884, 0), 0);
    EXPECT_EQ(pi->pi_TimeUnit, 1);

    // Position texts reach a control surface: the panel library when it wants them, else
    // the older surface kind 15 while the display is open.
    static std::vector<std::string> sent, legacy;
    static int32_t connected = 0;
    sent.clear();
    legacy.clear();
    SurfacesUiService& surface = svc::surfacesui::Patch();
    surface.SurfaceConnected = [] { return connected; };
    surface.IsSurfaceTimeWanted = [] { return int32_t(1); };
    surface.ConfiguredSurfaceKind = [] { return int32_t(15); };
    surface.SendSurfaceTime = [](ProjektInfo*, const char* t) { sent.push_back(t); };
    surface.SendSurfaceTimeLegacy = [](ProjektInfo*, const char* t) { legacy.push_back(t); };
    // Four calls are traced. The connected surface gets the position, so sent has 1 entry. The end
    // position goes to neither. With the panel library disconnected and the display open, 88200
    // goes to the older surface, so legacy has 1. After the display is closed, the same call
    // reaches neither.
    connected = 1;
    ShowTimeDisplayPosition(pi, 44100, kTdPosition);
    ShowTimeDisplayPosition(pi, 100, kTdEnd);
    connected = 0;
    ShowTimeDisplayPosition(pi, 88200, kTdPosition);
    CloseTimeDisplay();
    ShowTimeDisplayPosition(pi, 88200, kTdPosition);
    // The count must hold before the first element is read.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "44.100") << "the row's text in the project's unit";
    EXPECT_EQ(legacy.size(), 1u) << "the older surface only while the display is open";
    // The global is cleared so that it does not go on pointing at the project once that is
    // deleted.
    CurrentProjekt = nullptr;
}

TEST_F(FrameServicesTest, ProjectWindowSystemMenuListsTheSkins) {
    Start();
    CKor4Doc* doc = NewRamProject("skinned.RAP");
    ASSERT_NE(doc, nullptr);
    static int32_t selected = -1;
    // The value -1 is no menu index, so a menu that calls nothing cannot look like a choice of the
    // default skin.
    selected = -1;
    // The folder index counts from 0, and a return of 0 tells the caller that there are no more
    // folders. This gives the menu exactly two names.
    svc::skins::Patch().EnumSkinFolders = [](int32_t i, char* name, int32_t size) {
        static const char* const kSkins[] = {"Blue", "Green"};
        if (i < 0 || i >= 2) return int32_t(0);
        std::snprintf(name, size_t(size), "%s", kSkins[i]);
        return int32_t(1);
    };
    svc::skins::Patch().SelectSkin = [](int32_t index) { selected = index; };
    // The choice is arranged first, because the menu opens and closes within the SendMessage
    // below. The default skin stands before the folders, so Green, folder 1 of the enumeration,
    // has the command offset 2, and that offset is what SelectSkin receives.
    ui::test::ChooseNextPopupItem(kCmdFirstSkin + 2);
    ui::SendMessage(doc->m_Frame->Handle(), WM_SYSCOMMAND, ui::SC_MOUSEMENU, 0);
    EXPECT_EQ(selected, 2) << "the second skin folder";
    const std::vector<ui::MenuItem>& m = doc->m_Frame->systemMenu;
    // The skin entries are counted from the end, as the window's other system commands stand
    // before them. The size check keeps these indexes inside the list.
    ASSERT_GE(m.size(), 4u);
    EXPECT_EQ(m[m.size() - 3].text, "Default Skin");
    EXPECT_TRUE(m[m.size() - 3].flags & ui::MF_CHECKED) << "no skin chosen";
    EXPECT_EQ(m.back().text, "Green");
    EXPECT_EQ(m.back().id, kCmdFirstSkin + 2);
}

TEST_F(FrameServicesTest, ExitWithTheFrameStillOpenClosesItsProjectsFirst) {
    static int32_t projectsLeft = -1;
    static size_t docsLeft = 99;
    // Neither start value is the expected 0, so the test also fails if the probe below is never
    // called.
    projectsLeft = -1;
    docsLeft = 99;
    Start();
    // The first shutdown step after the frame: the video thread.
    svc::videoui::Patch().EndVideoThread = [] {
        projectsLeft = Global ? Global->sb_Projekts : -1;
        docsLeft = GetProjectTemplate() ? GetProjectTemplate()->GetDocuments().size() : 0;
    };
    CKor4Doc* doc = NewRamProject("open.RAP");
    ASSERT_NE(doc, nullptr);
    // A nonzero edit count marks the project as changed, which is what would otherwise bring up
    // the question whether to save.
    doc->m_Projekt->pi_EditCount = 1;
    bool asked = false;
    // If a box did open, Cancel would close it, so the failure would show in the flag and not as a
    // hanging test.
    ui::test::OnNextModalDialog([&asked](HWND box) {
        asked = true;
        ui::PostMessage(box, WM_COMMAND, IDCANCEL, 0);
    });
    // The steps noted so far are dropped, so front() below is the first step of this exit.
    app_->m_Steps.clear();
    EXPECT_EQ(app_->ExitInstance(), 0);
    // The unused handler refers to the local variable asked and has to be removed before that goes
    // out of scope.
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_FALSE(asked) << "the program is ending; nobody is asked";
    EXPECT_EQ(projectsLeft, 0) << "deleted while the program state existed";
    EXPECT_EQ(docsLeft, 0u);
    const std::vector<std::string>& s = app_->m_Steps;
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), "CloseFrame");
    EXPECT_NE(std::find(s.begin(), s.end(), "FreeGlobalInfo"), s.end());
    EXPECT_EQ(GetKorMainFrame(), nullptr);
}

// A block retired while a render buffer was still open waits for that buffer's end; when the
// program ends first, the shutdown frees it (the leak checker would see it otherwise).
TEST_F(FrameServicesTest, ExitFreesBlocksStillWaitingForARenderBuffer) {
    Start();
    static int32_t released = 0;
    // The counter is static because the release function captures nothing, and it is reset for
    // repeated runs.
    released = 0;
    kortest::HeldRenderBuffer render;
    // RtRetire takes over the block together with the function that frees it. The render buffer is
    // opened first, so the block has to wait and is not freed at once.
    RtRetire(new int32_t(7), [](void* p) {
        delete static_cast<int32_t*>(p);
        ++released;
    });
    EXPECT_EQ(released, 0) << "the open buffer may still read it";
    // The render buffer is still held during the exit, so the block cannot have been freed by the
    // normal end of a buffer; the shutdown must do it.
    EXPECT_EQ(app_->ExitInstance(), 0);
    EXPECT_EQ(released, 1) << "freed at the program's end";
    const std::vector<std::string>& s = app_->m_Steps;
    EXPECT_NE(std::find(s.begin(), s.end(), "FreeRetired"), s.end());
    // The buffer ends after the program has. The collection then finds nothing, which shows that
    // the block left the waiting list when it was freed and is not freed a second time.
    render.Release();
    EXPECT_EQ(RtCollectRetired(), 0);
}

}  // namespace
