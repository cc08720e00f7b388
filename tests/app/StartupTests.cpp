// Start-up and shutdown headless: the fixed order, the command line, the main window and the
// settings written at the end; the dialog-control helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/CrashOffer.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "controls/DialogUtil.h"
#include "core/CrashGuard.h"
#include "core/GlobalInfo.h"
#include "core/ProjektInfo.h"
#include "platform/base/File.h"
#include "platform/ui/Png.h"
#include "platform/base/Ini.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Placement.h"
#include "platform/ui/TestDialog.h"
#include "AppTestEnv.h"

using apptest::AppFixture;

namespace {

std::vector<std::string> g_calls;
std::vector<std::string> g_opened;
int32_t g_openResult = 1;
int32_t g_startChoice = 0;
int32_t g_resamplerOk = 1;

#define RECORD(name) [] { g_calls.push_back(name); }

class StartupTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        g_calls.clear();
        g_opened.clear();
        g_openResult = 1;
        g_startChoice = 0;
        g_resamplerOk = 1;
        StartupHooks& h = StartupCalls;
        h = StartupHooks{};
        h.SetSplashAllowed = [](int32_t) { g_calls.push_back("SetSplashAllowed"); };
        h.InitTimerAndMidiTables = [] { g_calls.push_back("InitTimerAndMidiTables"); return int32_t(0); };
        h.StartCacheThread = RECORD("StartCacheThread");
        h.StartPlaybackThread = [] { g_calls.push_back("StartPlaybackThread"); return int32_t(0); };
        h.LoadRecentFileList = [](CKor4App*, int32_t n) { g_calls.push_back("LoadRecentFileList" + std::to_string(n)); };
        h.LoadWorkspaceList = [](CKor4App*) { g_calls.push_back("LoadWorkspaceList"); };
        h.FillRulerLabels = RECORD("FillRulerLabels");
        h.LoadAccelerators = [](CKor4App*) { g_calls.push_back("LoadAccelerators"); };
        h.StartMidiEngine = [] { g_calls.push_back("StartMidiEngine"); return int32_t(1); };
        h.ReadStartupLayout = [](CKor4App*, const char*, int32_t phase) {
            g_calls.push_back("ReadStartupLayout" + std::to_string(phase));
            return int32_t(0);
        };
        h.FillDitherNoiseTable = RECORD("FillDitherNoiseTable");
        h.PrepareObjectResampler = [] { g_calls.push_back("PrepareObjectResampler"); return g_resamplerOk; };
        h.ReportSplashCondition = [](int32_t) { g_calls.push_back("ReportSplashCondition"); };
        h.RunStartDialog = [](CKor4App*) { g_calls.push_back("RunStartDialog"); return g_startChoice; };
        h.OpenFileByPath = [](CKor4App*, const char* path, int32_t, int32_t) {
            g_opened.push_back(path);
            return g_openResult;
        };
        h.CreateDefaultVip = [](int32_t tracks) { g_calls.push_back("CreateDefaultVip" + std::to_string(tracks)); };
        h.CloseAsioDriver = RECORD("CloseAsioDriver");
        h.StopWaveInThread = RECORD("StopWaveInThread");
        h.FreeObjectResampler = RECORD("FreeObjectResampler");
        h.SaveRecentFileList = [](CKor4App*) { g_calls.push_back("SaveRecentFileList"); };
        h.FreeMixerSkin = RECORD("FreeMixerSkin");
        h.DeleteUndoTempFiles = RECORD("DeleteUndoTempFiles");
    }
    void TearDown() override {
        if (Global) app_->ExitInstance();
        StartupCalls = StartupHooks{};
        LeaveCrashGuard();
    }
    // Runs the main loop until the main frame got its close message.
    int CloseAndRun() {
        ui::FrameWindow* frame = ui::GetMainFrame();
        EXPECT_NE(frame, nullptr);
        if (frame) ui::PostMessage(frame->Handle(), WM_CLOSE, 0, 0);
        return app_->Run();
    }
    static bool Before(const std::vector<std::string>& v, const std::string& a, const std::string& b) {
        auto ia = std::find(v.begin(), v.end(), a), ib = std::find(v.begin(), v.end(), b);
        return ia != v.end() && ib != v.end() && ia < ib;
    }
};

TEST_F(StartupTest, StartsInItsFixedOrderAndShutsDownInOrder) {
    app_->m_Args.clear();
    ASSERT_TRUE(app_->InitInstance());
    const std::vector<std::string> startOrder = {
        "SetSplashAllowed", "InitTimerAndMidiTables", "StartCacheThread", "StartPlaybackThread",
        "LoadRecentFileList10", "LoadWorkspaceList", "FillRulerLabels", "LoadAccelerators", "StartMidiEngine",
        "ReadStartupLayout1", "FillDitherNoiseTable", "PrepareObjectResampler", "ReadStartupLayout2",
        "ReportSplashCondition", "RunStartDialog", "CreateDefaultVip6"};
    EXPECT_EQ(g_calls, startOrder);
    const std::vector<std::string>& steps = app_->m_Steps;
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_NE(steps[i - 1], steps[i]);
    EXPECT_TRUE(Before(steps, "BuildGlobalInfo", "ReadProgramSettings"));
    EXPECT_TRUE(Before(steps, "ReadProgramSettings", "MainFrame"));
    EXPECT_TRUE(Before(steps, "MainFrame", "MainWindowShown"));
    EXPECT_EQ(steps.back(), "Ready");
    ASSERT_NE(Global, nullptr);
    EXPECT_EQ(Global->sb_Pages, 2) << "the first two page entries";
    EXPECT_EQ(Global->sb_MaxPages, 15) << "the page limit is [Special] MaxBlockNumber, 15 when not set";

    g_calls.clear();
    EXPECT_EQ(CloseAndRun(), 0) << "a close message ends the loop";
    app_->m_Steps.clear();
    EXPECT_EQ(app_->ExitInstance(), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"CloseAsioDriver", "StopWaveInThread", "FreeObjectResampler",
                                                 "SaveRecentFileList", "FreeMixerSkin", "DeleteUndoTempFiles"}));
    EXPECT_EQ(app_->m_Steps, (std::vector<std::string>{"StopDevices", "WriteProgramSettings", "FreeGlobalInfo", "Ended"}));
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
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> opened;
        bool startDialog;
    };
    // Switches are whole arguments; everything else is a path, also where it holds "/L".
    const Case cases[] = {
        {{"-e"}, {}, false},
        {{"-e", "a.vip"}, {"a.vip"}, false},
        {{"/E", "-Lx", "a.vip"}, {"-Lx", "a.vip"}, false},
        {{"/Ld"}, {"/Ld"}, false},
        {{"x.vip", "/L"}, {"x.vip"}, true},
        {{"-L"}, {}, true},
        {{"/l", "b.hdp"}, {"/l", "b.hdp"}, false},  // case-sensitive: both are paths
        {{"/tmp/a.vip", "/tmp/b.vip"}, {"/tmp/a.vip", "/tmp/b.vip"}, false},
        {{"/home/x/Live/Loops/take.wav"}, {"/home/x/Live/Loops/take.wav"}, false},
        {{"/Live/e.wav", "/L/e.wav"}, {"/Live/e.wav", "/L/e.wav"}, false},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        g_opened.clear();
        app_->m_Args = c.args;
        ASSERT_TRUE(app_->InitInstance());
        ASSERT_EQ(g_opened.size(), c.opened.size()) << c.args[0];
        for (size_t i = 0; i < std::min(g_opened.size(), c.opened.size()); ++i) {
            const std::string& want = c.opened[i];
            const std::string name = want.substr(want.rfind('/') + 1);
            EXPECT_EQ(g_opened[i].substr(g_opened[i].size() - name.size()), name) << c.args[0];
            EXPECT_EQ(g_opened[i][0], '/') << "opened with its full path";
        }
        const bool dialog = std::find(g_calls.begin(), g_calls.end(), "RunStartDialog") != g_calls.end();
        EXPECT_EQ(dialog, c.startDialog) << c.args[0];
        CloseAndRun();
        app_->ExitInstance();
    }
}

TEST_F(StartupTest, DefaultProjectOnlyWhenAskedAndNothingOpened) {
    const struct {
        std::vector<std::string> args;
        int32_t choice;
        int32_t openResult;
        bool created;
    } cases[] = {{{}, kStartNewProject, 1, true},
                 {{}, 2, 1, false},
                 {{}, kStartNothing, 1, true},  // the settings' Flags bit 0x2000 (on by default) decides
                 {{"a.vip"}, 0, 1, false},
                 {{"a.vip", "missing.vip"}, 0, 0, true}};
    for (const auto& c : cases) {
        std::remove(ini_.c_str());  // the previous case wrote its Flags back
        g_calls.clear();
        g_startChoice = c.choice;
        g_openResult = c.openResult;
        app_->m_Args = c.args;
        ASSERT_TRUE(app_->InitInstance());
        const bool created = std::find(g_calls.begin(), g_calls.end(), "CreateDefaultVip6") != g_calls.end();
        EXPECT_EQ(created, c.created) << c.args.size() << " " << c.choice;
        CloseAndRun();
        app_->ExitInstance();
    }
}

TEST_F(StartupTest, FailingResamplerEndsStartUp) {
    g_resamplerOk = 0;
    app_->m_Args.clear();
    EXPECT_FALSE(app_->InitInstance());
    app_->ExitInstance();
    EXPECT_EQ(Global, nullptr);
}

TEST_F(StartupTest, IdleProcessingSkipsDriverTimerAndPrivateMessages) {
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
    t.items = {{ui::ControlKind::kEdit, 10, "abc", 5, 5, 80, 12, 0}, {ui::ControlKind::kButton, 11, "b", 5, 25, 40, 14, 0}};
    ui::RegisterDialogTemplate(t);
    ui::Dialog dlg(29901);
    ASSERT_TRUE(dlg.Create());
    HWND h = dlg.Handle();
    EXPECT_EQ(controls::EnableDlgItem(h, 99, 1), 0);
    EXPECT_EQ(controls::EnableDlgItem(h, 11, 0), 0) << "it was enabled before";
    EXPECT_FALSE(ui::IsWindowEnabled(dlg.GetDlgItem(11)));
    EXPECT_NE(controls::EnableDlgItem(h, 11, 1), 0);
    controls::ShowDlgItem(h, 99, 0);
    controls::ShowDlgItem(h, 11, 0);
    EXPECT_FALSE(ui::IsWindowVisible(dlg.GetDlgItem(11)));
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
    ASSERT_TRUE(w.Create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 120, 500, 420}, nullptr));
    EXPECT_EQ(LoadWindowPlacement(app_, w.Handle(), "Project", true, false), SW_SHOWNORMAL);
    RECT r{};
    ui::GetWindowRect(w.Handle(), &r);
    EXPECT_EQ(r.left, 100) << "without stored keys the window stays where it is";
    SaveWindowPlacement(app_, w.Handle(), "Project");
    char buf[16];
    plat::IniGetString(ini_.c_str(), "Windows", "ProjectRightEdge", "", buf, sizeof buf);
    EXPECT_STREQ(buf, "500");
    plat::IniWriteString(ini_.c_str(), "Windows", "ProjectLeftEdge", "200");
    plat::IniWriteString(ini_.c_str(), "Windows", "ProjectRightEdge", "900");
    LoadWindowPlacement(app_, w.Handle(), "Project", false, false);
    ui::GetWindowRect(w.Handle(), &r);
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.right - r.left, 400) << "moved, size kept";
    LoadWindowPlacement(app_, w.Handle(), "Project", true, false);
    ui::GetWindowRect(w.Handle(), &r);
    EXPECT_EQ(r.right, 900);
    SaveWindowPlacement(app_, nullptr, "Nothing");
    plat::IniGetString(ini_.c_str(), "Windows", "NothingLeftEdge", "none", buf, sizeof buf);
    EXPECT_STREQ(buf, "none");
}

ProjektInfo* g_savedAs = nullptr;

TEST_F(StartupTest, CrashGuardDialogListsTheOpenProjectsAndSavesTheSelectedOne) {
    RegisterCrashOffer();
    ASSERT_TRUE(CreateGlobalInfo());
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
    g_savedAs = nullptr;
    CrashSaveCalls.SaveProjectAs = [](ProjektInfo* pi) {
        g_savedAs = pi;
        return int32_t(1);
    };
    LRESULT rows = 0;
    std::string text;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        rows = ui::SendDlgItemMessage(dlg, kCrashProjectListId, LB_GETCOUNT, 0, 0);
        char buf[300];
        ui::GetDlgItemText(dlg, kCrashTextId, buf, sizeof buf);
        text = buf;
        HWND list = ui::GetDlgItem(dlg, kCrashProjectListId);
        ui::test::SelectItem(list, 0);  // a heading: nothing is saved
        ui::test::ClickControl(ui::GetDlgItem(dlg, kCrashSaveAsId));
        EXPECT_EQ(g_savedAs, nullptr);
        ui::test::SelectItem(list, 1);
        ui::test::ClickControl(ui::GetDlgItem(dlg, kCrashSaveAsId));
        const std::string png = std::string(KOR_ARTIFACTS_DIR) + "/crash_guard_dialog.png";
        plat::CreateFolders(KOR_ARTIFACTS_DIR);
        ui::PumpPendingMessages();
        EXPECT_TRUE(ui::WriteWindowPng(png.c_str(), dlg));
        ui::test::ClickControl(ui::GetDlgItem(dlg, 1));
    });
    RunCrashGuardDialog("Failure in module \"x\"");
    EXPECT_EQ(rows, 4) << "(VIP), its project, (WAV), its project";
    EXPECT_EQ(text, "Failure in module \"x\"");
    EXPECT_EQ(g_savedAs, vip.get());
    CrashSaveCalls = CrashSaveHooks{};
    ListUnlink(AsNode(vip.get()), &Global->sb_PLProjekts);
    ListUnlink(AsNode(wave.get()), &Global->sb_Projekts);
    FreeGlobalInfo();
}

TEST_F(StartupTest, HeldWritesReachTheFileOnceAtTheEnd) {
    plat::IniWriteString(ini_.c_str(), "A", "k", "1");
    ASSERT_TRUE(plat::IniHoldWrites(ini_.c_str(), true));
    app_->IniWriteInt("A", "k", 2);
    app_->IniWriteString("B", "s", "x");
    EXPECT_EQ(app_->IniGetInt("A", "k", 0), 2) << "reads see held writes";
    EXPECT_EQ(apptest::ReadAll(ini_), "[A]\nk=1\n");
    ASSERT_TRUE(plat::IniHoldWrites(ini_.c_str(), false));
    EXPECT_EQ(apptest::ReadAll(ini_), "[A]\nk=2\n[B]\ns=x\n");
}

}  // namespace
