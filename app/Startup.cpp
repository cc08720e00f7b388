// Start-up in its fixed order, the guarded message pump and the orderly shutdown.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unistd.h>

#include "app/settings/App.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramState.h"
#include "app/doc/NewVip.h"
#include "app/doc/ProjectWindows.h"
#include "app/doc/RecentFiles.h"
#include "app/settings/Settings.h"
#include "app/frame/StartDialog.h"
#include "app/Startup.h"
#include "app/frame/Workspaces.h"
#include "app/frame/Shortcuts.h"
#include "app/doc/FrameMenus.h"
#include "app/frame/TimeDisplay.h"
#include "app/ViewHookup.h"
#include "view/OpenFiles.h"
#include "view/ViewCommands.h"
#include "controls/services/AnalyzerService.h"
#include "controls/services/AppService.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/MediaUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/PartnerService.h"
#include "app/LinkHost.h"
#include "controls/services/PlaybackUiService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/SurfacesUiService.h"
#include "controls/services/TrackViewService.h"
#include "controls/services/TransportUiService.h"
#include "ui/engine/PlaybackDialogs.h"
#include "controls/services/UndoUiService.h"
#include "controls/services/VideoUiService.h"
#include "controls/services/WorkspaceService.h"
#include "app/frame/CrashOffer.h"
#include "core/CrashGuard.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "app/frame/FrameCommands.h"
#include "platform/base/TermSignals.h"
#include "platform/ui/Messages.h"
#include "core/ErrorLog.h"
#include "core/GlobalInfo.h"
#include "core/RtRetire.h"
#include "core/OpenProjekts.h"
#include "core/ResourceStrings.h"
#include "engine/devices/RecordFill.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "view/ViewInstall.h"
#include "edit/EffectProcess.h"

namespace {

// Wave and MIDI driver messages that never start idle processing.
constexpr UINT kMmWomOpen = 0x3BB, kMmWomClose = 0x3BC, kMmWomDone = 0x3BD, kMmWimData = 0x3C0,
               kMmMimData = 0x3C3;

uint32_t g_startTick = 0;
uint32_t g_commandLineTick = 0;

ScreenFacts MachineScreen() {
    ScreenFacts s;
    RECT r{0, 0, 0, 0};
    if (ui::GetDesktopRect(&r) && r.right > r.left && r.bottom > r.top) {
        s.width = s.fullWidth = s.desktopRight = r.right - r.left;
        s.height = s.fullHeight = r.bottom - r.top;
    }
    return s;
}

// Relative names are taken from the current folder; the file need not exist.
std::string FullPath(const std::string& arg) {
    if (!arg.empty() && arg[0] == '/') return arg;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return arg;
    return std::string(cwd) + "/" + arg;
}

}  // namespace

namespace {
plat::ThreadId g_mainThread = 0;
}  // namespace

uint32_t ProgramStartTick() { return g_startTick; }

bool CKor4App::InitInstance() {
    m_Steps.clear();
    // Run-as-another-user, desktop effects, COM and the Windows 9x checks have no meaning
    // here and are not done (README lists them).
    g_startTick = plat::TickCount();
    EnableSplashScreen(1);
    m_Steps.push_back("CommandLine");
    EnterCrashGuard(kCrashRoleMain);
    m_Steps.push_back("CrashGuard");
    svc::midiui::InitTimerAndMidiTables();
    m_Steps.push_back("TimerAndMidiTables");

    InstallAppResources(this);
    m_Steps.push_back("Resources");
    const ScreenFacts screen = MachineScreen();
    if (!BuildGlobalInfo(this, screen)) return false;
    m_GlobalBuilt = true;
    m_Steps.push_back("BuildGlobalInfo");

    m_LogFont = LOGFONT{};
    ReadProgramSettings(this, "Font", &m_LogFont);
    m_SavedLogFont = m_LogFont;
    m_Steps.push_back("ReadProgramSettings");
    LoadRecentFileList(this, kRecentFileEntries);
    if (m_LogFont.lfHeight != 0) {
        m_DisplayFont = ui::CreateFontIndirect(&m_LogFont);
        LOGFONT small = m_LogFont;
        small.lfHeight = 10;
        std::snprintf(small.lfFaceName, sizeof small.lfFaceName, "%s", "SMALL FONTS");
        m_SmallFont = ui::CreateFontIndirect(&small);
    }
    svc::workspaces::LoadWorkspaceList(this);
    m_Steps.push_back("Fonts");
    InstallTrackViewInApp(this);
    m_Steps.push_back("TrackView");

    ui::Window* frame = CreateMainFrameWindow(this);
    if (!frame || !frame->Handle()) return false;
    ui::DragAcceptFiles(frame->Handle(), true);
    m_Steps.push_back("MainFrame");
    svc::trackview::FillRulerLabels();
    svc::mixerui::LoadMixerSkin();
    // The view's keys on the main frame (its menus carry the same labels).
    ApplyShortcutTable(DefaultShortcutTable());
    // The user's table over the default, when one is stored.
    LoadShortcuts(nullptr);
    if (svc::workspaces::LoadMenuLayout(this)) svc::workspaces::RemoveHiddenMenuItems();
    if (!svc::midiui::StartMidiEngine()) Settings.MidiDisable = 1;
    m_Steps.push_back("MidiEngine");
    if (!IniGetInt("Setup", "NoInternetInit", 0)) svc::partner::InitInternetLayer();
    svc::partner::RegisterPartnerMessages();
    if (Settings.ControlPanel_Flags & 0x2) svc::surfacesui::LoadControlPanel();
    // The remote links, when folders are shared.
    StartLinkServices(m_IniPath);

    const std::string layout = plat::ProgramFolder() + "STARTUP.KOR";
    const bool haveLayout = ReadStartupLayoutFile(layout.c_str(), 1) != 0;
    if (!haveLayout) {
        frame->SetWindowText(LoadResString(47, "Koravant"));
        LoadWindowPlacement(this, frame->Handle(), "Main", true, true);
        frame->UpdateWindow();
    }
    m_Steps.push_back("MainWindowShown");

    if (Settings.Flags & 0x80000) OpenTimeDisplay(0);
    if (Settings.VisualisationEnabled) svc::analyzers::RestoreAnalyzerWindowSet(0);
    svc::mixerui::OpenMixerWindow();  // it opens when its own open flag is set
    if (Settings.Flags & 0x100000) svc::transportui::ToggleTransportConsole();
    frame->SetFocus();
    // The dither noise table was filled with the playback settings (track view step).
    if (!svc::playbackui::PrepareObjectResampler()) return false;
    m_Steps.push_back("ObjectResampler");
    ReadStartupLayoutFile(layout.c_str(), 2);
    HideSplashScreen(kSplashStartupDone);

    // Command line. Switches are whole arguments: "/L" or "-L" asks for the start dialog,
    // "-e", "/e", "-E" or "/E" opens nothing; every other argument is a file, and an argument
    // that names an existing file is always that file (absolute paths start with '/').
    m_FileOpenedFromCommandLine = false;
    bool startDialog = m_Args.empty();
    std::vector<std::string> files;
    for (const std::string& arg : m_Args) {
        std::string path = FullPath(arg);
        if (!plat::FileExists(path.c_str())) {
            if (arg == "/L" || arg == "-L") {
                startDialog = true;
                continue;
            }
            if (arg == "-e" || arg == "/e" || arg == "-E" || arg == "/E") continue;
        }
        files.push_back(std::move(path));
    }
    if (!files.empty()) {
        g_commandLineTick = plat::TickCount();
        int32_t opened = 0;
        for (const std::string& path : files) {
            opened = 0;
            OpenFileByPath(path.c_str(), 1, 0, nullptr, &opened, 1);
        }
        m_FileOpenedFromCommandLine = opened != 0;
    }
    if (startDialog) {
        // No dialog, or nothing chosen: the setting decides about the new project.
        int32_t choice = kStartNothing;
        ShowStartDialog(&choice);
        if (choice == kChoiceTutorialProject) OpenTutorialFile(kTutorialProject, 0);
        if (choice == kStartNewProject) Settings.Flags |= 0x2000;
        else if (choice != kStartNothing) Settings.Flags &= ~0x2000;
    }
    m_Steps.push_back("CommandLineFiles");
    const int32_t blocked = svc::app::AutomaticProjectBlocked();
    if (!blocked && (Settings.Flags & 0x2000) && !m_FileOpenedFromCommandLine) svc::recordui::CreateVipForRecording(6);
    if (ui::FrameWindow* main = ui::GetMainFrame()) main->SetMessageText("");
    // The end of the session, a closed terminal or `kill` ends the program as Exit does.
    g_mainThread = plat::CurrentThreadId();
    plat::WatchTermSignals([](int) { ui::PostThreadMessage(g_mainThread, kMsgEndSession, 0, 0); });
    // The program's own cursors come with the track view that uses them.
    m_Cursors[0] = ui::LoadCursor(nullptr, ui::IDC_ARROW);
    m_Steps.push_back("Ready");
    return true;
}

int CKor4App::ExitInstance() {
    plat::StopWatchingTermSignals();
    // The end of the session answered every question quietly; a program started again asks.
    if (m_EndingSession) ProgramStateFlags &= ~kPsfQuiet;
    m_EndingSession = false;
    // Normally the frame closed before the loop ended. When it is still up (the loop ended
    // another way, or start-up failed after the frame), its documents are closed and their
    // projects deleted while the program state they live in still exists.
    if (ui::FrameWindow* main = ui::GetMainFrame(); main && main->Handle()) {
        m_Steps.push_back("CloseFrame");
        // The layout on screen is kept as closing the frame keeps it.
        SaveWorkspacesAtExit(this);
    }
    StopLinkServices();
    DestroyMainFrameWindow();
    if (Global) CloseAllProjekts();
    StopTrackViewEngine();
    IO_StopWaveInThread();
    svc::videoui::EndVideoThread();
    m_Steps.push_back("StopDevices");
    svc::playbackui::FreeObjectResampler();
    svc::partner::AnnouncePartnerClose();
    svc::surfacesui::UnloadControlPanel();
    if (m_GlobalBuilt) {
        WriteProgramSettings(this, "Font", &m_LogFont, &m_SavedLogFont);
        m_Steps.push_back("WriteProgramSettings");
    }
    SaveRecentFileList(this);
    svc::effectsui::FreeVstPluginCache();
    ReleaseRtEffectChains();
    svc::midiui::StopMidiSyncOutput();
    // No render runs any more: the blocks it was handed and that still wait for its buffer end
    // go now (the effect chains released above retire theirs too).
    RtFreeAllRetired();
    m_Steps.push_back("FreeRetired");
    if (Global) {
        FreeProgramState();
        m_Steps.push_back("FreeGlobalInfo");
        svc::mixerui::FreeMixerSkin();
        svc::mixerui::FreeMixerBuffers();
        svc::mediaui::FreeMediaLayer();
        svc::partner::FreeInternetLibraries();
        svc::undoui::DeleteUndoTempFiles(Settings.TempFilePath);
        svc::analyzers::FreeAnalyzerLocks();
        svc::effectsui::FreeEffectInstances();
    }
    m_GlobalBuilt = false;
    if (m_DisplayFont) ui::DeleteObject(m_DisplayFont);
    if (m_SmallFont) ui::DeleteObject(m_SmallFont);
    m_DisplayFont = m_SmallFont = nullptr;
    m_Steps.push_back("Ended");
    return 0;
}

void CKor4App::ProcessMessage(MSG& msg) {
    // Faults of the main thread are the crash guard's; a C++ exception that escapes a
    // handler is reported and the loop goes on with the next message.
    try {
        ui::Application::ProcessMessage(msg);
    } catch (const std::exception& e) {
        ReportMainThreadException(e.what());
    } catch (...) {
        ReportMainThreadException("unknown exception");
    }
}

void CKor4App::OnThreadMessage(const MSG& msg) {
    if (msg.message == kMsgEndSession) EndSessionWithoutAsking();
}

// Nobody is there to answer: every changed project is kept as the crash offer keeps it, and
// the frame closes as Exit closes it, its questions taking their first answer.
void CKor4App::EndSessionWithoutAsking() {
    CMainFrame* frame = GetKorMainFrame();
    if (!frame || !frame->Handle()) return;
    KeepChangedProjectsQuietly();
    m_EndingSession = true;
    ProgramStateFlags |= kPsfQuiet;
    // What could not be written is lost either way; a question would keep the program up.
    for (ListHeader* list : {&Global->sb_PLProjektList, &Global->sb_ProjektList})
        for (ListNode* n = ListFirst(list); n && n != ListEnd(list); n = n->ln_Succ) FromNode<ProjektInfo>(n)->pi_EditCount = 0;
    ui::PostMessage(frame->Handle(), WM_CLOSE, 0, 0);
}

bool CKor4App::IsIdleMessage(const MSG& msg) {
    const UINT m = msg.message;
    if (m >= WM_USER || m == WM_PAINT || m == WM_SETCURSOR || m == WM_NCHITTEST || m == WM_TIMER) return false;
    if (m == kMmWomOpen || m == kMmWomClose || m == kMmWomDone || m == kMmWimData || m == kMmMimData) return false;
    return ui::Application::IsIdleMessage(msg);
}
