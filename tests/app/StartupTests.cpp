// Start-up and shutdown headless: the fixed order, the command line, the main window and the
// settings written at the end; the dialog-control helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/frame/CrashOffer.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "app/doc/RecentFiles.h"
#include "app/settings/Settings.h"
#include "app/frame/StartDialog.h"
#include "app/Startup.h"
#include "controls/DialogUtil.h"
#include "controls/services/AppService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/PlaybackUiService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/TrackViewService.h"
#include "controls/services/UndoUiService.h"
#include "controls/services/VideoUiService.h"
#include "controls/services/WorkspaceService.h"
#include "core/CrashGuard.h"
#include "core/GlobalInfo.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "platform/base/File.h"
#include "platform/ui/Png.h"
#include "platform/base/Ini.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Placement.h"
#include "platform/ui/TestDialog.h"
#include "AppTestEnv.h"
#include "support/TestPaths.h"

using apptest::AppFixture;

namespace {

// Starts the application object with its services hooked, runs its message loop on a posted close
// message, and compares what was logged with a fixed order. Two logs work side by side: the hooks
// and the dialog answerer append to g_calls, while the application fills its own m_Steps. A full
// cycle is InitInstance, CloseAndRun, then ExitInstance, and ExitInstance has to run before the
// next InitInstance. The globals here outlive a test, so SetUp resets them. The later tests leave
// the start-up out and exercise idle-message filtering, dialog controls, window placement, the
// crash dialog and held settings writes.
std::vector<std::string> g_calls;
int32_t g_startButton = 1;  // the start dialog's button the user presses (1 OK)
// What the PrepareObjectResampler hook returns; with 0 InitInstance gives up and returns false.
int32_t g_resamplerOk = 1;

// Fits hooks without parameters or result; the others need their own lambda. It can do without a
// capture because g_calls has namespace scope.
#define RECORD(name) [] { g_calls.push_back(name); }

using apptest::WriteWav;

// Answers every modal dialog of a start-up: the start dialog ("RunStartDialog" into the
// calls, then the chosen button) and the boxes about files that do not open ("Unopenable").
void AnswerDialogs() {
    // The handler covers one dialog only, so it arms itself again before it answers. A start that
    // shows several boxes in a row is thereby answered to the end.
    ui::test::OnNextModalDialog([](HWND dlg) {
        AnswerDialogs();
        // The recent-files control tells the start dialog from the message boxes. The command is
        // posted, not sent, so the dialog handles it from its queue after this handler has
        // returned.
        if (ui::GetDlgItem(dlg, kTipRecentList)) {
            g_calls.push_back("RunStartDialog");
            ui::PostMessage(dlg, WM_COMMAND, MAKEWPARAM(g_startButton, 0), 0);
        } else {
            g_calls.push_back("Unopenable");
            ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
        }
    });
}

// The start-up steps of subsystems not built yet record themselves; the built ones show in
// the application's own step list and their results.
class StartupTest : public AppFixture {
protected:
    // The hooks have to be in place before a test calls InitInstance, which runs them. The base
    // fixture goes first because it provides app_ and the settings path.
    void SetUp() override {
        AppFixture::SetUp();
        g_calls.clear();
        g_startButton = 1;
        g_resamplerOk = 1;
        svc::midiui::Patch().InitTimerAndMidiTables = [] { g_calls.push_back("InitTimerAndMidiTables"); return int32_t(0); };
        svc::midiui::Patch().StartMidiEngine = [] { g_calls.push_back("StartMidiEngine"); return int32_t(1); };
        svc::playbackui::Patch().StartCacheThread = RECORD("StartCacheThread");
        svc::workspaces::Patch().LoadWorkspaceList = [](CKor4App*) { g_calls.push_back("LoadWorkspaceList"); };
        svc::trackview::Patch().FillRulerLabels = RECORD("FillRulerLabels");
        // Reads g_resamplerOk when called, so a test can still change it after SetUp.
        svc::playbackui::Patch().PrepareObjectResampler = [] { g_calls.push_back("PrepareObjectResampler"); return g_resamplerOk; };
        // The track count becomes part of the logged name: "CreateVipForRecording6" proves both
        // the call and its six tracks.
        svc::recordui::Patch().CreateVipForRecording = [](int32_t tracks) { g_calls.push_back("CreateVipForRecording" + std::to_string(tracks)); };
        svc::videoui::Patch().EndVideoThread = RECORD("EndVideoThread");
        svc::playbackui::Patch().FreeObjectResampler = RECORD("FreeObjectResampler");
        svc::mixerui::Patch().FreeMixerSkin = RECORD("FreeMixerSkin");
        svc::undoui::Patch().DeleteUndoTempFiles = [](const char*) { g_calls.push_back("DeleteUndoTempFiles"); };
        AnswerDialogs();
    }
    void TearDown() override {
        // AnswerDialogs leaves a handler armed after the last dialog, which must not reach the
        // next test.
        ui::test::OnNextModalDialog(nullptr);
        // ExitInstance leaves Global null, so a test that already shut down is not shut down
        // twice, and one that ended after CloseAndRun gets its exit here.
        if (Global) app_->ExitInstance();
        LeaveCrashGuard();
    }
    // Runs the main loop until the main frame got its close message.
    int CloseAndRun() {
        // The close message is queued before the loop starts and is picked up once Run gets to it.
        // The check is an EXPECT because gtest's ASSERT macros need a function returning void.
        ui::FrameWindow* frame = ui::GetMainFrame();
        EXPECT_NE(frame, nullptr);
        if (frame) ui::PostMessage(frame->Handle(), WM_CLOSE, 0, 0);
        return app_->Run();
    }
    // Compares first occurrences. A name that is absent gives false, so a true result also proves
    // that both steps ran.
    static bool Before(const std::vector<std::string>& v, const std::string& a, const std::string& b) {
        auto ia = std::find(v.begin(), v.end(), a), ib = std::find(v.begin(), v.end(), b);
        return ia != v.end() && ib != v.end() && ia < ib;
    }
    // Paths in the order of the template's document list; documents without a project are left
    // out, and without a template the result is empty.
    static std::vector<std::string> OpenPaths() {
        std::vector<std::string> out;
        if (CKorMultiDocTemplate* t = GetProjectTemplate())
            for (ui::Document* d : t->GetDocuments())
                if (auto* doc = dynamic_cast<CKor4Doc*>(d); doc && doc->m_Projekt) out.push_back(GetProjektFilePath(doc->m_Projekt));
        return out;
    }
};

TEST_F(StartupTest, StartsInItsFixedOrderAndShutsDownInOrder) {
    app_->m_Args.clear();
    ASSERT_TRUE(app_->InitInstance());
    const std::vector<std::string> startOrder = {
        "InitTimerAndMidiTables", "StartCacheThread",
        "DeleteUndoTempFiles",  // the settings reader, for the temporary folder
        "LoadWorkspaceList", "FillRulerLabels", "StartMidiEngine", "PrepareObjectResampler",
        "RunStartDialog", "CreateVipForRecording6"};
    // Compares the whole list, so an extra, repeated or unanswered step fails too, as would an
    // "Unopenable" box.
    EXPECT_EQ(g_calls, startOrder);
    const std::vector<std::string>& steps = app_->m_Steps;
    // No step may be logged twice in a row.
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_NE(steps[i - 1], steps[i]);
    EXPECT_TRUE(Before(steps, "BuildGlobalInfo", "ReadProgramSettings"));
    EXPECT_TRUE(Before(steps, "ReadProgramSettings", "MainFrame"));
    EXPECT_TRUE(Before(steps, "MainFrame", "MainWindowShown"));
    EXPECT_EQ(steps.back(), "Ready");
    ASSERT_NE(GetRecentFileList(), nullptr) << "the recent-file list was read";
    EXPECT_EQ(GetRecentFileList()->GetSize(), kRecentFileEntries);
    EXPECT_FALSE(IsSplashScreenOpen()) << "start-up done: the splash window is not waiting for it";
    ASSERT_NE(Global, nullptr);
    EXPECT_EQ(Global->sb_Pages, 2) << "the first two page entries";
    EXPECT_EQ(Global->sb_MaxPages, 15) << "the page limit is [Special] MaxBlockNumber, 15 when not set";

    g_calls.clear();
    EXPECT_EQ(CloseAndRun(), 0) << "a close message ends the loop";
    // Cleared after the loop, so the list below holds the steps of ExitInstance alone. g_calls was
    // cleared before the loop and would also show a hook that ran while the window closed.
    app_->m_Steps.clear();
    EXPECT_EQ(app_->ExitInstance(), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"EndVideoThread", "FreeObjectResampler", "FreeMixerSkin",
                                                 "DeleteUndoTempFiles"}));
    EXPECT_EQ(app_->m_Steps, (std::vector<std::string>{"StopDevices", "WriteProgramSettings", "FreeRetired",
                                                  "FreeGlobalInfo", "Ended"}));
    EXPECT_EQ(Global, nullptr);
    char buf[16];
    plat::IniGetString(ini_.c_str(), "Special", "ENABLE_CM", "", buf, sizeof buf);
    EXPECT_STREQ(buf, "1") << "the settings were written at the end";
}

TEST_F(StartupTest, WithoutAStoredPlacementTheMainWindowOpensMaximized) {
    app_->m_Args.clear();
    ASSERT_TRUE(app_->InitInstance());
    ui::WINDOWPLACEMENT wp{};
    ASSERT_TRUE(ui::GetWindowPlacement(ui::GetMainFrame()->Handle(), &wp));
    EXPECT_EQ(wp.showCmd, SW_SHOWMAXIMIZED);
    char title[64];
    ui::GetWindowText(ui::GetMainFrame()->Handle(), title, sizeof title);
    EXPECT_STREQ(title, "Koravant");
    CloseAndRun();
}

TEST_F(StartupTest, CommandLineDecidesWhatOpens) {
    const std::string a = dir_ + "a.wav", b = dir_ + "b.wav";
    // A folder named "Live" and one named "L": their paths hold "/L" and are still paths.
    const std::string live = dir_ + "Live/take.wav", l = dir_ + "L/e.wav";
    ASSERT_TRUE(plat::CreateFolders((dir_ + "Live").c_str()));
    ASSERT_TRUE(plat::CreateFolders((dir_ + "L").c_str()));
    for (const std::string& f : {a, b, live, l}) WriteWav(f, 1000);
    // One command line and its outcome. In {"/E", "-Lx", a} the first is a switch, "-Lx" is not
    // exactly "-L" and so counts as a path that fails, and a opens: one box, no start dialog. {a,
    // "/L"} shows that the switch brings up the dialog even when a file was opened.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> opened;
        int unopenable;
        bool startDialog;
    };
    // Switches are whole arguments; everything else is a path (one that does not exist says so).
    const Case cases[] = {
        {{"-e"}, {}, 0, false},
        {{"-e", a}, {a}, 0, false},
        {{"/E", "-Lx", a}, {a}, 1, false},
        {{"/Ld"}, {}, 1, false},
        {{a, "/L"}, {a}, 0, true},
        {{"-L"}, {}, 0, true},
        {{"/l", b}, {b}, 1, false},  // case-sensitive: "/l" is a path
        {{a, b}, {a, b}, 0, false},
        {{live, l}, {live, l}, 0, false},
    };
    // Flags is rewritten for each case because the exit before it wrote the settings back.
    // 605064195 is 36930 * 16384 + 3075, and 3075 is below 8192, so bit 0x2000 is clear and no new
    // project is added to the opened paths.
    for (const Case& c : cases) {
        g_calls.clear();
        AnswerDialogs();
        // The default settings without their new-project bit: only the command line opens.
        plat::IniWriteString(ini_.c_str(), "Factors", "Flags", "605064195");
        app_->m_Args = c.args;
        ASSERT_TRUE(app_->InitInstance());
        // The first argument labels a failure; indexing it is valid because no case has an empty
        // command line.
        EXPECT_EQ(OpenPaths(), c.opened) << c.args[0];
        EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "Unopenable"), c.unopenable) << c.args[0];
        const bool dialog = std::find(g_calls.begin(), g_calls.end(), "RunStartDialog") != g_calls.end();
        EXPECT_EQ(dialog, c.startDialog) << c.args[0];
        CloseAndRun();
        app_->ExitInstance();
    }
}

TEST_F(StartupTest, CommandLinePathsOpenWithTheirFullPath) {
    WriteWav(dir_ + "rel.wav", 1000);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    app_->m_Args = {"rel.wav"};
    const bool started = app_->InitInstance();
    // The working directory is restored before the start result is asserted. Otherwise a failed
    // start would leave the whole process, and the tests after it, in this test's folder.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(started);
    const std::vector<std::string> opened = OpenPaths();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], dir_ + "rel.wav");
    EXPECT_TRUE(app_->m_FileOpenedFromCommandLine);
    CloseAndRun();
}

TEST_F(StartupTest, DefaultProjectOnlyWhenAskedAndNothingOpened) {
    const std::string a = dir_ + "a.wav";
    WriteWav(a, 1000);
    // The last two rows differ only in the second path: a alone opens and suppresses the default
    // project, while a followed by a path that fails still gets one. The outcome of the last file
    // counts, not whether something opened.
    const struct {
        std::vector<std::string> args;
        int32_t button;  // of the start dialog
        bool created;
    } cases[] = {{{}, kTipEmptyAndRecord, true},
                 {{}, kTipUserHelp, false},
                 {{}, 1, true},  // nothing chosen: the settings' Flags bit 0x2000 (on by default) decides
                 {{a}, 1, false},
                 {{a, dir_ + "missing.wav"}, 1, true}};  // the last file did not open
    for (const auto& c : cases) {
        // Without the file the next start falls back to the default Flags, where bit 0x2000 is on;
        // rows with button 1 depend on that.
        std::remove(ini_.c_str());  // the previous case wrote its Flags back
        g_calls.clear();
        g_startButton = c.button;
        app_->m_Args = c.args;
        ASSERT_TRUE(app_->InitInstance());
        const bool created = std::find(g_calls.begin(), g_calls.end(), "CreateVipForRecording6") != g_calls.end();
        EXPECT_EQ(created, c.created) << c.args.size() << " " << c.button;
        CloseAndRun();
        app_->ExitInstance();
    }
}

TEST_F(StartupTest, FailingResamplerEndsStartUp) {
    g_resamplerOk = 0;
    app_->m_Args.clear();
    EXPECT_FALSE(app_->InitInstance());
    // A failed start still needs its ExitInstance, which releases the Global it had already
    // created.
    app_->ExitInstance();
    EXPECT_EQ(Global, nullptr);
}

TEST_F(StartupTest, IdleProcessingSkipsDriverTimerAndPrivateMessages) {
    // The u suffixes matter: a loop over a braced list needs all its entries to have one type.
    for (UINT m : {WM_USER, WM_USER + 7, WM_PAINT, WM_SETCURSOR, WM_NCHITTEST, WM_TIMER, 0x3BBu, 0x3BDu, 0x3C0u, 0x3C3u}) {
        MSG msg{};
        msg.message = m;
        EXPECT_FALSE(app_->IsIdleMessage(msg)) << m;
    }
    MSG key{};
    key.message = WM_KEYDOWN;
    EXPECT_TRUE(app_->IsIdleMessage(key));
}

TEST_F(StartupTest, DialogItemHelpersTolerateMissingControls) {
    ui::DialogTemplate t;
    t.id = 29901;
    t.caption = "t";
    t.cx = 100;
    t.cy = 60;
    // The template has controls 10 and 11 only; 99 below stands for a control that does not exist.
    t.items = {{ui::ControlKind::kEdit, 10, "abc", 5, 5, 80, 12, 0}, {ui::ControlKind::kButton, 11, "b", 5, 25, 40, 14, 0}};
    ui::RegisterDialogTemplate(t);
    ui::Dialog dlg(29901);
    ASSERT_TRUE(dlg.Create());
    HWND h = dlg.Handle();
    // The result is the earlier disabled state, as with EnableWindow. A 0 therefore means either
    // no such control or one that was enabled, and only the call after the disabling gives
    // nonzero.
    EXPECT_EQ(controls::EnableDlgItem(h, 99, 1), 0);
    EXPECT_EQ(controls::EnableDlgItem(h, 11, 0), 0) << "it was enabled before";
    EXPECT_FALSE(ui::IsWindowEnabled(dlg.GetDlgItem(11)));
    EXPECT_NE(controls::EnableDlgItem(h, 11, 1), 0);
    controls::ShowDlgItem(h, 99, 0);
    controls::ShowDlgItem(h, 11, 0);
    EXPECT_FALSE(ui::IsWindowVisible(dlg.GetDlgItem(11)));
    // Room for two characters and the terminator: "abc" is cut to "ab", and the returned 2 leaves
    // the terminator out.
    char buf[3];
    EXPECT_EQ(controls::GetDlgItemTextBuf(h, 10, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(controls::GetDlgItemTextBuf(nullptr, 10, buf, sizeof buf), 0);
    EXPECT_NE(controls::SetDlgItemTextBuf(h, 10, "xy"), 0);
    EXPECT_EQ(dlg.GetDlgItemText(10), "xy");
    EXPECT_EQ(controls::SetDlgItemTextBuf(nullptr, 10, "xy"), 0);
    dlg.EndDialog(0);
}

TEST_F(StartupTest, WindowPlacementRoundTripAndTheSizeFlag) {
    ui::Window w;
    // The rectangle is left, top, right, bottom, so the window is 400 wide, from 100 to 500.
    ASSERT_TRUE(w.Create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 120, 500, 420}, nullptr));
    EXPECT_EQ(LoadWindowPlacement(app_, w.Handle(), "Project", true, false), SW_SHOWNORMAL);
    RECT r{};
    ui::GetWindowRect(w.Handle(), &r);
    EXPECT_EQ(r.left, 100) << "without stored keys the window stays where it is";
    SaveWindowPlacement(app_, w.Handle(), "Project");
    char buf[16];
    plat::IniGetString(ini_.c_str(), "Windows", "ProjectRightEdge", "", buf, sizeof buf);
    EXPECT_STREQ(buf, "500");
    // The stored edges now describe a width of 700. With the size flag off, only the position is
    // taken: left 200 and the old width of 400, so right is 600. With it on, right becomes 900.
    plat::IniWriteString(ini_.c_str(), "Windows", "ProjectLeftEdge", "200");
    plat::IniWriteString(ini_.c_str(), "Windows", "ProjectRightEdge", "900");
    LoadWindowPlacement(app_, w.Handle(), "Project", false, false);
    ui::GetWindowRect(w.Handle(), &r);
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.right - r.left, 400) << "moved, size kept";
    LoadWindowPlacement(app_, w.Handle(), "Project", true, false);
    ui::GetWindowRect(w.Handle(), &r);
    EXPECT_EQ(r.right, 900);
    // A null window stores nothing, so the read returns its default.
    SaveWindowPlacement(app_, nullptr, "Nothing");
    plat::IniGetString(ini_.c_str(), "Windows", "NothingLeftEdge", "none", buf, sizeof buf);
    EXPECT_STREQ(buf, "none");
}

// Saving the selected projects runs through the program (ProgramEngineTests).
TEST_F(StartupTest, CrashGuardDialogListsTheOpenProjects) {
    RegisterCrashOffer();
    ASSERT_TRUE(CreateGlobalInfo());
    // The test owns both records and the global lists merely link them. They have to be unlinked
    // before FreeGlobalInfo and before the pointers release them.
    auto vip = std::make_unique<ProjektInfo>();
    auto wave = std::make_unique<ProjektInfo>();
    vip->pi_Kind = kProjektVip;
    vip->pi_EditCount = 1;
    std::snprintf(vip->pi_Folder, sizeof vip->pi_Folder, "/p/");
    std::snprintf(vip->pi_Name, sizeof vip->pi_Name, "a.VIP");
    wave->pi_Kind = kProjektWave;
    std::snprintf(wave->pi_Name, sizeof wave->pi_Name, "b.HDP");
    ListPushBack(&Global->sb_PLProjektList, AsNode(vip.get()), &Global->sb_PLProjekts);
    ListPushBack(&Global->sb_ProjektList, AsNode(wave.get()), &Global->sb_Projekts);
    LRESULT rows = 0;
    std::string text;
    // Replaces the handler from SetUp. It runs while RunCrashGuardDialog is still showing the
    // dialog, so capturing the locals by reference is sound, and it must end with the click that
    // closes the dialog.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        rows = ui::SendDlgItemMessage(dlg, kCrashProjectListId, LB_GETCOUNT, 0, 0);
        char buf[300];
        ui::GetDlgItemText(dlg, kCrashTextId, buf, sizeof buf);
        text = buf;
        const std::string png = std::string(kortest::ArtifactsDir()) + "/crash_guard_dialog.png";
        plat::CreateFolders(kortest::ArtifactsDir());
        // Handles pending messages first, so the controls are painted before the picture is taken.
        ui::PumpPendingMessages();
        EXPECT_TRUE(ui::WriteWindowPng(png.c_str(), dlg));
        ui::test::ClickControl(ui::GetDlgItem(dlg, 1));
    });
    RunCrashGuardDialog("Failure in module \"x\"");
    EXPECT_EQ(rows, 4) << "(VIP), its project, (WAV), its project";
    EXPECT_EQ(text, "Failure in module \"x\"");
    ListUnlink(AsNode(vip.get()), &Global->sb_PLProjekts);
    ListUnlink(AsNode(wave.get()), &Global->sb_Projekts);
    FreeGlobalInfo();
}

TEST_F(StartupTest, HeldWritesReachTheFileOnceAtTheEnd) {
    // Written before the hold begins, so the file has a known content to stay at while k is
    // already read as 2.
    plat::IniWriteString(ini_.c_str(), "A", "k", "1");
    ASSERT_TRUE(plat::IniHoldWrites(ini_.c_str(), true));
    app_->IniWriteInt("A", "k", 2);
    app_->IniWriteString("B", "s", "x");
    EXPECT_EQ(app_->IniGetInt("A", "k", 0), 2) << "reads see held writes";
    EXPECT_EQ(apptest::ReadAll(ini_), "[A]\nk=1\n");
    ASSERT_TRUE(plat::IniHoldWrites(ini_.c_str(), false));
    // Releasing the hold writes both changes: k is replaced in its place and the new section
    // follows at the end.
    EXPECT_EQ(apptest::ReadAll(ini_), "[A]\nk=2\n[B]\ns=x\n");
}

}  // namespace
