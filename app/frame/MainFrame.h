#pragma once
// The main frame: the program's one top-level window holding the project windows, its
// menus, tool bars and status bar with its text rules and progress, the 30 ms
// housekeeping timer, the drawing resources shared by the views, and the splash window.
//
// Everything here is for the ui thread unless it says otherwise; without a frame every
// operation does nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/frame/ToolBars.h"
#include "core/CommandIds.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Frame.h"

class CKor4App;
namespace controls { class CDIB; }

// Timer of the housekeeping duties.
constexpr uintptr_t kHousekeepingTimer = 5173;
constexpr uint32_t kHousekeepingPeriodMs = 30;
// Messages to the frame.
constexpr UINT kMsgStatusText = 0x400 + 120;
// Dock-bar ids of the dock state: the top and bottom rows of bars.
constexpr UINT kDockBarTop = 0xE81B;
constexpr UINT kDockBarBottom = 0xE81E;
// String of the status panes 1 and 2.
constexpr UINT kStrStatusPane = 21357;

// Status kinds: core/CommandIds.h.

class CKorStatusBar : public ui::StatusBar {};

// The MDI client tiles the frame's background bitmap.
class CMDIClientWnd : public ui::MdiClient {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int32_t m_Field = 0;
};

// Program-wide state of the timer that other Parts set.
extern int32_t MidiWarningCount;       // blink cycles left for "Midi-Device not available !"
extern int32_t SecondWindowPrompt;     // string 319 blinks in pane 0 while set

class CMainFrame : public ui::MdiFrame {
public:
    CMainFrame();
    ~CMainFrame() override;

    // The creation steps after the window exists; 0, or -1 when a required part is missing.
    int OnCreate();

    // Status pane 0..2 by the text rules; kind a StatusKind.
    void SetStatusText(const char* text, int32_t pane, uint32_t kind);
    // thread: any. Pane 0, kind 0, through the message queue.
    void PostStatusText(const char* text);
    void ClearStatusHint();
    void ShowMoveConflictHint();
    // The stored state of a pane (for the timer and for callers that test it).
    struct PaneState {
        uint32_t kind = 0;
        uint32_t time = 0;
        uint8_t autoClear = 0;
        char text[128] = {};
    };
    const PaneState& Pane(int32_t i) const { return m_Panes[i]; }

    // The progress bar in pane 0.
    int32_t BeginStatusProgress(int32_t textId, int32_t status);
    void ClearStatusProgress();
    void SetStatusProgressValue(int64_t value, int64_t start, int64_t end, int32_t quiet);
    void DrawStatusProgress(double fraction, int32_t textId, int32_t quiet);

    // One run of the housekeeping duties at clock value now (the timer's handler).
    void RunHousekeeping(uint32_t now);
    uint32_t HousekeepingTicks() const { return m_Ticks; }

    // ---- bar layout per workspace in the tool-bar file --------------------------------
    // profileName null: "W<current workspace>" (loading remembers that workspace). what
    // bit 0: the dock state; bit 1: the flat bars' buttons for workspace (0: the current).
    void LoadWorkspaceBars(int32_t workspace, const char* profileName, int32_t what);
    void SaveWorkspaceBars(int32_t workspace, const char* profileName);
    // The dock state of every bar through the application's settings functions (the
    // caller points them at the tool-bar file): sections "<profile>-Summary" and
    // "<profile>-Bar<n>".
    virtual void SaveBarStateToProfile(const char* profileName);
    virtual void LoadBarStateFromProfile(const char* profileName);
    // Docks bar in leftBar's row right after it.
    void DockControlBarLeftOf(ui::ControlBar* bar, ui::ControlBar* leftBar);
    int32_t LoadedWorkspace() const { return m_LoadedWorkspace; }
    void SetLoadedWorkspace(int32_t workspace) { m_LoadedWorkspace = workspace; }

    // ---- shared drawing resources ------------------------------------------------------
    // The picture of a bitmap, DIB or icon resource the frame loaded (null: none).
    const controls::CDIB* Picture(int32_t id) const;
    HPEN BlackPen() const { return m_BlackPen; }

    CKorStatusBar* StatusBarWnd() { return &m_StatusBar; }
    CUniToolBar* ToolBar(int i) { return m_Bars[i].get(); }
    // The tips of the five tool bars' buttons on or off (the tool-tips setting).
    void ShowBarToolTips(bool on);
    CWorkSpaceToolBar* WorkspaceBar() { return &m_WorkspaceBar; }
    CTextToolBar* TextBar() { return &m_TextBar; }
    ui::ControlBar* FindBar(UINT id);
    bool FlatBars() const { return m_FlatBars; }

    ui::MdiClient* CreateMdiClient() override;
    // Minimised project windows keep their distance to the client's bottom edge and stay in it.
    void RecalcLayout() override;
    // The window list shows a project window's caption up to its file extension.
    std::string WindowListText(ui::MdiChild* child, int index) override;
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    void OnClose() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowPaneText(int32_t pane, const char* text, bool popOut);
    void CreateBars();
    bool LoadPictures();
    void FreeResources();
    std::map<int32_t, std::unique_ptr<controls::CDIB>> m_Pictures;
    HPEN m_BlackPen = nullptr;
    PaneState m_Panes[3];
    bool m_HintShown = false;
    CKorStatusBar m_StatusBar;
    std::unique_ptr<CUniToolBar> m_Bars[5];
    CWorkSpaceToolBar m_WorkspaceBar;
    CTextToolBar m_TextBar;
    CMDIClientWnd* m_Client = nullptr;
    bool m_FlatBars = false;
    int32_t m_LoadedWorkspace = 0;
    // Progress in pane 0.
    int32_t m_ProgressLastX = -1;
    uint32_t m_ProgressStart = 0;
    bool m_ProgressRunning = false;
    // Housekeeping.
    uint32_t m_Ticks = 0;
    uint32_t m_BlinkTime = 0;
    int32_t m_BlinkPhase = 0;
    // Hand-over buffer of PostStatusText.
    char m_PostedText[128] = {};
};

// The frame, null before it is made and after it is gone.
CMainFrame* GetKorMainFrame();

// Registers the frame's menus, strings and bar images (again: nothing).
void EnsureMainFrameResources();
// The menu bars of the frame and of project windows, with the recent files of the moment.
void RegisterMainMenus();

// ---- drawing resources shared by the views ----------------------------------------------
// 128 colours from "Bitmaps/velocity_map.bmp" of the program folder, or the built-in ramp.
extern COLORREF VelocityColors[128];
void BuildVelocityColors(const char* bitmapPath);
// The 256-entry program palette as 0x00BBGGRR values.
extern COLORREF ProgramPalette[256];
void CreateProgramPalette();
// Loads a bitmap file into target (an empty picture stays there on failure); the path is
// taken relative to the program folder with inProgramFolder. 1 or 0.
int32_t LoadBitmapFile(const char* path, controls::CDIB* target, int32_t inProgramFolder);

// ---- splash window -------------------------------------------------------------------------
enum : int32_t { kSplashStartupDone = 1, kSplashFrameCreated = 2, kSplashSecondPassed = 4 };
void EnableSplashScreen(int32_t enable);
void ShowSplashScreen(HWND parent);
// Adds close conditions; the window goes when all three are there (0: at once).
void HideSplashScreen(int32_t bits);
bool IsSplashScreenOpen();

// thread: ui, before InitInstance. The project-window template and the seams of the
// engine tier the project windows answer.
void InstallAppWindowHooks();
