/*
 * Builds and runs the program's main window with its menus, bars, status panes, pictures and
 * splash screen. CreateMainFrameWindow registers strings and menus, creates the window and calls
 * OnCreate; a failure there drops the frame. Afterwards a timer drives RunHousekeeping, which
 * steps the engine and the subsystems and keeps the status panes current, while OnCmdMsg offers a
 * command to a chain of handlers until one claims it. Texts from other threads arrive as posted
 * messages in WindowProc. Bar layouts are stored per workspace in a settings file of their own.
 */
#include "app/frame/MainFrame.h"
#include "app/frame/MenuLayout.h"
#include "controls/services/AnalyzerService.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/PlaybackUiService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/TransportUiService.h"
#include "controls/services/UndoUiService.h"
#include "engine/playback/Transport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app/settings/App.h"
#include "app/frame/EngineHookup.h"
#include "app/frame/FrameResources.h"
#include "app/doc/InfoDialogs.h"
#include "app/frame/FrameCommands.h"
#include "app/frame/EditModes.h"
#include "app/frame/ColourCommands.h"
#include "app/frame/FrameOptions.h"
#include "app/doc/VisuCommands.h"
#include "app/doc/FrameMenus.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "app/doc/RecentFiles.h"
#include "app/doc/DocTrackCommands.h"
#include "app/settings/Settings.h"
#include "app/frame/StartDialog.h"
#include "app/frame/Shortcuts.h"
#include "app/doc/NewVip.h"
#include "app/frame/TimeDisplay.h"
#include "app/doc/UndoDialogs.h"
#include "app/frame/Workspaces.h"
#include "dialogs/ProjectDialogs.h"
#include "engine/render/MasterSections.h"
#include "dialogs/SystemOptions.h"
#include "ui/engine/PlaybackDialogs.h"
#include "ui/engine/BounceDialog.h"
#include "view/ObjectMenu.h"
#include "controls/ColorScheme.h"
#include "controls/DIB.h"
#include "controls/MessageBoxes.h"
#include "controls/SkinFolders.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/Progress.h"
#include "core/ProgramState.h"
#include "core/ResourceStrings.h"
#include "core/SampleFile.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/base/Thread.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Timer.h"
#include "view/OpenFiles.h"
#include "view/ViewCommands.h"
#include "view/ViewInstall.h"

using controls::CDIB;

int32_t MidiWarningCount = 0;
int32_t SecondWindowPrompt = 0;
COLORREF VelocityColors[128];
COLORREF ProgramPalette[256];

namespace {

constexpr uintptr_t kSplashTimer = 1001;
constexpr int32_t kStrTitle = 47;
constexpr UINT kCmdTimeDisplay = 33140;
constexpr int32_t kStrSecondWindow = 319;
constexpr int32_t kStrMoveConflict = 21400;
constexpr int32_t kStrRemaining = 1087;
constexpr int32_t kStrPreloadCache = 1016;
constexpr int32_t kStrPreloading = 21373;
constexpr COLORREF kButtonFace = 0xC0C0C0;
constexpr COLORREF kProgressFill = 0x8C8CDC;
constexpr COLORREF kProgressQuiet = 0x8CB48C;

std::unique_ptr<CMainFrame> g_frame;
// g_frame owns the frame, while this pointer is what GetKorMainFrame looks at. OnCreate sets it
// and the destructor clears it.
CMainFrame* g_current = nullptr;
// Guards m_PostedText between the thread that posts a status text and the ui thread that copies it
// out in WindowProc.
std::mutex g_postLock;

std::string Str(int32_t id, const char* fallback) {
    const char* s = LoadResString(id, fallback);
    return s ? s : "";
}

// Only ids without a string are filled in, so a text from the program's own string table wins over
// the one given here.
void RegisterIfMissing(UINT id, const char* text) {
    if (!ui::LoadString(id)) ui::RegisterString(id, text);
}

ui::MenuItem Cmd(const char* text, UINT id) {
    ui::MenuItem m;
    m.text = text;
    m.id = id;
    return m;
}
ui::MenuItem Sep() {
    ui::MenuItem m;
    m.flags = ui::MF_SEPARATOR;
    return m;
}
ui::MenuItem Popup(const char* text, std::vector<ui::MenuItem> items) {
    ui::MenuItem m;
    m.text = text;
    m.flags = ui::MF_POPUP;
    m.items = std::move(items);
    return m;
}

std::vector<ui::MenuItem> FileItems(bool withProject) {
    std::vector<ui::MenuItem> items = {
        Cmd("&New Virtual Project (VIP)...", 32907), Sep(),
        Cmd("&Virtual Project (*.VIP)...", 32899), Cmd("&HD Wave (*.HDP)...", 32898),
        Cmd("&RAM Wave (*.RAP)...", 32897), Cmd("&Wave (*.WAV)...", 32983), Cmd("&Midi (*.MID)...", 33528),
        Cmd("&Import Audio...", 32803), Sep()};
    for (ui::MenuItem& m : FrameFileItems()) items.push_back(std::move(m));
    items.push_back(Sep());
    if (withProject) {
        items.push_back(Cmd("Save Project", kCmdSaveProject));
        items.push_back(Cmd("Save Project as...", kCmdSaveProjectAs));
        items.push_back(Sep());
        items.push_back(Popup("&Export", {Cmd("&Wave...", 33003), Cmd("Wave (compressed)...", 33518),
                                          Cmd("MP&3...", 33555), Cmd("&MPEG...", 33269),
                                          Cmd("AIFF file...", 33558), Cmd("Ogg Vorbis...", 39688),
                                          Cmd("Windows Media...", 33554), Cmd("Real Audio...", 33726)}));
        items.push_back(Sep());
    }
    items.push_back(Cmd("Record Options...", 32903));
    items.push_back(Sep());
    const std::vector<std::string> recent = RecentFileMenuTexts();
    // The position in the list becomes the offset from kCmdFirstRecentFile, so the third file gets
    // that id plus 2.
    for (size_t i = 0; i < recent.size(); ++i) items.push_back(Cmd(recent[i].c_str(), kCmdFirstRecentFile + UINT(i)));
    if (!recent.empty()) items.push_back(Sep());
    items.push_back(Cmd("E&xit", ui::ID_APP_EXIT));
    return items;
}

std::vector<ui::MenuItem> WindowItems() {
    std::vector<ui::MenuItem> items = {Cmd("Time Displa&y", kCmdTimeDisplay), Cmd("Playback Options", kCmdPlaybackOptions), Sep(), Cmd("Main &Toolbar", kBarTools), Cmd("&Positionbar", kBarPosition), Cmd("Punch/P&laybar", kBarPlayback),
            Cmd("Mouse Mode Toolbar", kBarMouseMode), Cmd("&Rangebar", kBarRange), Cmd("Workspacebar", kBarWorkspace),
            Cmd("Buttonbar", kBarText)};
    items.push_back(Sep());
    for (ui::MenuItem& m : FrameWindowItems()) items.push_back(std::move(m));
    return items;
}

std::vector<ui::MenuItem> OptionsItems() {
    std::vector<ui::MenuItem> items = {Cmd("Velorin settings...", kCmdCacheSettings),
                                       Cmd("Resampling Quality Options...", kCmdResamplingQuality),
                                       Cmd("Destructive effect calculation...", kCmdDestructiveOptions),
                                       Cmd("&Track Bouncing...", kCmdTrackBouncing), Sep()};
    for (ui::MenuItem& m : FrameOptionsItems()) items.push_back(std::move(m));
    return items;
}

// A small two-tone tile of our own for the empty MDI client.
HBITMAP BackgroundTile() {
    // Made once and kept, because the client asks for it at each erase of its background.
    static HBITMAP tile = nullptr;
    if (tile) return tile;
    ui::DC* screen = ui::CreateCompatibleDC(nullptr);
    tile = ui::CreateBitmap(32, 32, 1, 32, nullptr);
    HBITMAP old = ui::SelectObject(screen, tile);
    HBRUSH a = ui::CreateSolidBrush(RGB(112, 116, 124));
    HBRUSH b = ui::CreateSolidBrush(RGB(118, 122, 130));
    RECT all{0, 0, 32, 32};
    ui::FillRect(screen, &all, a);
    // Two opposite quarters in the second colour give a checker pattern of 16-pixel squares that
    // joins up when the tile is repeated.
    RECT q1{0, 0, 16, 16}, q2{16, 16, 32, 32};
    ui::FillRect(screen, &q1, b);
    ui::FillRect(screen, &q2, b);
    // The tile must leave this DC before the DC is deleted, because CMDIClientWnd selects it into
    // another one later.
    ui::SelectObject(screen, old);
    ui::DeleteObject(a);
    ui::DeleteObject(b);
    ui::DeleteDC(screen);
    return tile;
}

// ---- splash ---------------------------------------------------------------------------------

class CSplashWnd : public ui::Window {
public:
    // False when there is no bitmaps folder, no readable picture or no window. ShowSplashScreen
    // then discards the object, and the start goes on without a splash.
    bool CreateSplash(HWND parent) {
        char folder[kMaxPath];
        controls::GetBitmapsFolder(folder, int32_t(sizeof folder));
        if (!*folder || !LoadBitmapFile((std::string(folder) + "SplashScreen.bmp").c_str(), &m_Dib, 0)) return false;
        const int w = m_Dib.Width(), h = m_Dib.Height();
        RECT r{0, 0, w, h};
        RECT desk{0, 0, 0, 0};
        if (parent && ui::GetWindowRect(parent, &desk)) {
        } else {
            ui::GetDesktopRect(&desk);
        }
        // Centred over the parent, or over the desktop when there is no parent or its rectangle
        // cannot be read. A picture 400 wide over a frame from 40 to 1000 starts at x = (1040 -
        // 400) / 2 = 320.
        const int x = (desk.left + desk.right - w) / 2, y = (desk.top + desk.bottom - h) / 2;
        r = RECT{x, y, x + w, y + h};
        if (!Create("", WS_POPUP | WS_VISIBLE, r, parent, 0, WS_EX_TOPMOST)) return false;
        // The timer delivers kSplashSecondPassed, one of the three conditions HideSplashScreen
        // waits for. The picture is painted at once, as the start-up work that follows may not get
        // back to the message loop soon.
        ui::SetTimer(Handle(), kSplashTimer, 1000);
        UpdateWindow();
        return true;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT) {
            ui::PAINTSTRUCT ps{};
            if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
                m_Dib.Draw(dc, 0, 0);
                ui::EndPaint(Handle(), &ps);
            }
            return 0;
        }
        if (message == WM_TIMER && wParam == kSplashTimer) {
            ui::KillTimer(Handle(), kSplashTimer);
            HideSplashScreen(kSplashSecondPassed);
            return 0;
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }
    CDIB m_Dib;
    int32_t m_Bits = 0;
};

bool g_splashEnabled = false;
std::unique_ptr<CSplashWnd> g_splash;

void StatusSink(const char* text) {
    // The text takes the posted route, so the pane itself is written on the frame's thread.
    if (CMainFrame* f = GetKorMainFrame()) f->PostStatusText(text);
}

// The step call carries only a position, so the range given at the start is kept here for it.
int64_t g_progressStart = 0, g_progressEnd = 0;

void ProgressStart(int64_t start, int64_t end, int32_t textId) {
    g_progressStart = start;
    g_progressEnd = end;
    if (CMainFrame* f = GetKorMainFrame()) f->BeginStatusProgress(textId, 0);
}

void ProgressStep(int64_t position) {
    if (CMainFrame* f = GetKorMainFrame()) f->SetStatusProgressValue(position, g_progressStart, g_progressEnd, 0);
}

void ProgressEnd() {
    if (CMainFrame* f = GetKorMainFrame()) f->ClearStatusProgress();
}

// Connects the user services to this frame, or with false cuts every one of these links again.
// OnCreate connects at its end, and WM_DESTROY disconnects, so that no service calls into a window
// that is gone. Services of another type have no such sinks and are left alone.
void InstallServiceSinks(bool on) {
    auto* services = dynamic_cast<controls::WindowUserServices*>(GetUserServices());
    if (!services) return;
    services->SetStatusTextSink(on ? StatusSink : nullptr);
    controls::WindowUserServices::ProgressSink sink;
    if (on) {
        sink.start = ProgressStart;
        sink.step = ProgressStep;
        sink.end = ProgressEnd;
    }
    services->SetProgressSink(sink);
    // Boxes and progress steps that workers post come to the frame while it exists.
    CMainFrame* f = GetKorMainFrame();
    services->SetMessageWindow(on && f ? f->Handle() : nullptr);
}

}  // namespace

// ---- resources ------------------------------------------------------------------------------

void EnsureMainFrameResources() {
    RegisterIfMissing(21281, "&Save project");
    RegisterIfMissing(21282, "Do&n\xC2\xB4t save");
    RegisterIfMissing(361, "Midi Files (*.mid)|*.mid|All Files (*.*)|*.*||");
    RegisterIfMissing(21264, "Virtual Projects (*.vip)|*.vip|All Files (*.*)|*.*||");
    // Titles and filters of the open and import dialogs the string table lacks.
    RegisterIfMissing(21274, "Load Wave Project...");
    RegisterIfMissing(21433, "All Files (*.*)|*.*||");
    RegisterIfMissing(21291, "Media filename... ");
    RegisterIfMissing(19411, "Video Files|*.avi;*.mpg;*.mpeg;*.mp2;*.wmv;*.asf;*.qt;*.mov|All Files (*.*)|*.*||");
    RegisterIfMissing(21298, "Export Audio File");
    RegisterIfMissing(kStrStatusPane, "WWWWWWWWWWW");
    RegisterIfMissing(608, "Tools");
    RegisterIfMissing(609, "Position");
    RegisterIfMissing(610, "Range");
    RegisterIfMissing(611, "Playback/Punch");
    RegisterIfMissing(612, "Mouse mode");
    RegisterIfMissing(59394, "Workspace");
    RegisterIfMissing(59395, "Buttonbar");
    RegisterIfMissing(1107, "Transport");
    RegisterIfMissing(1108, "Mixer");
    RegisterIfMissing(1110, "Visualization");
    RegisterIfMissing(kStrPreloadCache, "Preload file cache...");
    RegisterIfMissing(kStrPreloading, "Preloading data... ");
    EnsureDocCommandStrings();
    RegisterMainMenus();
    // Made anew, the menus lose the user's hidden items and keys until they are applied again.
    RecentFileListChanged = [] { RefreshMainMenus(); };
}

// Two bars come from the same helpers: MAINFRAME for a frame without a project, and PROJECT, which
// adds the save and export items and puts the project's own menus between File and Options.
void RegisterMainMenus() {
    ui::RegisterMenu("MAINFRAME", {Popup("&File", FileItems(false)), Popup("Optio&ns", OptionsItems()),
                                   Popup("W&indow", WindowItems()), Popup("&Help", FrameHelpItems())});
    std::vector<ui::MenuItem> bar = {Popup("&File", FileItems(true))};
    for (ui::MenuItem& m : ProjectMenuBar()) bar.push_back(std::move(m));
    bar.push_back(Popup("Optio&ns", OptionsItems()));
    bar.push_back(Popup("W&indow", WindowItems()));
    bar.push_back(Popup("&Help", FrameHelpItems()));
    ui::RegisterMenu("PROJECT", bar);
    RegisterProjectPopups();
    // Runs last, once the popups whose labels it rebuilds are registered.
    RebuildPopupShortcutLabels();
}

// ---- drawing resources -----------------------------------------------------------------------

int32_t LoadBitmapFile(const char* path, CDIB* target, int32_t inProgramFolder) {
    if (!path || !target) return 0;
    // The target is replaced before the file is looked for, so after a failure it does not show an
    // earlier picture. Only a return of 1 says that the file was read.
    target->Create(16, 16, 1);
    char full[kMaxPath];
    std::snprintf(full, sizeof full, "%s%s", inProgramFolder ? plat::ProgramFolder().c_str() : "", path);
    if (!plat::FileExists(full)) return 0;
    plat::MmioHandle h = OpenMmioFile(full, kOfRead, 0);
    if (!h) return 0;
    const int ok = target->Read(h);
    CloseMmioFile(h);
    return ok ? 1 : 0;
}

void BuildVelocityColors(const char* bitmapPath) {
    CDIB dib;
    // The picture must have 24 bits and at least 128 pixels in a row, as pixel i of the first row
    // in memory gives the colour of velocity i. Anything else selects the computed colours for all
    // 128 entries.
    const bool have = bitmapPath && LoadBitmapFile(bitmapPath, &dib, 1) && dib.Width() >= 128 && dib.BitCount() == 24 &&
                      dib.Bits();
    for (int i = 0; i < 128; ++i) {
        if (have) {
            // The pixel bytes are blue, green, red, so the order is turned round for RGB.
            const uint8_t* px = dib.Bits() + 3 * i;
            VelocityColors[i] = RGB(px[2], px[1], px[0]);
        } else {
            // Blue falls from 255 to 128 while red rises from 0 to 254; velocity 100 gives blue
            // 155 and red 200.
            VelocityColors[i] = (COLORREF(255 - i) << 16) | COLORREF((2 * i) & 0xFF);
        }
    }
}

namespace {
void FillPaletteRamp(int first, COLORREF from, COLORREF to) {
    const int fr = int(from & 0xFF), fg = int((from >> 8) & 0xFF), fb = int((from >> 16) & 0xFF);
    const int tr = int(to & 0xFF), tg = int((to >> 8) & 0xFF), tb = int((to >> 16) & 0xFF);
    // Sixteen steps start at the first colour and stop one step short of the second, and the
    // division drops the rest: 0x80 to 0xC8 is 72 / 16 = 4 a step, so the last entry is 188 and
    // not 200.
    const int sr = (tr - fr) / 16, sg = (tg - fg) / 16, sb = (tb - fb) / 16;
    for (int n = 0; n < 16; ++n) ProgramPalette[first + n] = RGB(fr + n * sr, fg + n * sg, fb + n * sb);
}
}  // namespace

void CreateProgramPalette() {
    static const uint8_t kSystem[20][3] = {
        {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
        {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
        {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
        {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    // Entries 0 to 19 take the fixed colours, 20 to 83 four computed ramps, and 84 to 163 the five
    // ramps made by FillPaletteRamp. The entries from 164 on stay black from this fill.
    std::fill(std::begin(ProgramPalette), std::end(ProgramPalette), COLORREF(0));
    for (int i = 0; i < 20; ++i) ProgramPalette[i] = RGB(kSystem[i][0], kSystem[i][1], kSystem[i][2]);
    for (int i = 0; i < 16; ++i) {
        ProgramPalette[20 + i] = RGB(255 - 16 * i, 8 * i, 8 * i);
        ProgramPalette[36 + i] = RGB(8 * i, 8 * i, 255 - 16 * i);
        ProgramPalette[52 + i] = RGB(128 - 6 * i, 8 * i, 128 - 6 * i);
        ProgramPalette[68 + i] = RGB(8 * i, 128 - 6 * i, 128 - 6 * i);
    }
    FillPaletteRamp(84, 0x808080, 0xC8C8C8);
    FillPaletteRamp(100, 0x808080, 0x000000);
    FillPaletteRamp(116, 0x422931, 0xC6A5AD);
    FillPaletteRamp(132, 0x392118, 0xEFA573);
    FillPaletteRamp(148, 0x182994, 0x4A8CF7);
}

// ---- MDI client --------------------------------------------------------------------------------

LRESULT CMDIClientWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND && wParam) {
        auto* dc = reinterpret_cast<ui::DC*>(wParam);
        const RECT r = GetClientRect();
        HBITMAP tile = BackgroundTile();
        constexpr int kTile = 32;
        ui::DC* mem = ui::CreateCompatibleDC(dc);
        HBITMAP old = ui::SelectObject(mem, tile);
        // Tiling starts at the client's top left corner. The last column and row may reach past
        // the edge, where the drawing is clipped. Returning 1 afterwards says the background is
        // done.
        for (int y = r.top; y < r.bottom; y += kTile)
            for (int x = r.left; x < r.right; x += kTile) ui::BitBlt(dc, x, y, kTile, kTile, mem, 0, 0, SRCCOPY);
        ui::SelectObject(mem, old);
        ui::DeleteDC(mem);
        return 1;
    }
    return ui::MdiClient::WindowProc(message, wParam, lParam);
}

// ---- the frame ---------------------------------------------------------------------------------

CMainFrame::CMainFrame() {
    // The bar objects live as long as the frame, but their windows come only in CreateBars and may
    // fail there. Loops over m_Bars therefore test Handle().
    for (auto& b : m_Bars) b = std::make_unique<CUniToolBar>();
}

CMainFrame::~CMainFrame() {
    // Must run here and not in the base destructor: WM_DESTROY still has to reach this class's
    // WindowProc, which stops the timer, removes the service sinks and frees the resources.
    Destroy();
    // The client this frame made is its own to free (the base frees only its default one).
    delete m_Client;
    m_Client = nullptr;
    FreeResources();
    if (g_current == this) g_current = nullptr;
}

// Registering first gives a number without a resource its generated picture. A required picture
// that still cannot be loaded makes OnCreate fail, while the icons and the optional pictures are
// loaded with the result ignored.
bool CMainFrame::LoadPictures() {
    EnsureFrameBitmapResources();
    auto load = [this](int32_t id) {
        auto dib = std::make_unique<CDIB>();
        if (!dib->LoadResource(id)) return false;
        m_Pictures[id] = std::move(dib);
        return true;
    };
    for (int32_t id : {227, 228, 229, 356})
        if (!load(id)) return false;
    for (int32_t id : kFrameDibsFirst)
        if (!load(id)) return false;
    BuildVelocityColors("Bitmaps/velocity_map.bmp");
    for (int32_t id : kFrameDibsSecond)
        if (!load(id)) return false;
    for (int32_t id : {237, 254})
        if (!load(id)) return false;
    for (int32_t id : kFrameIcons) load(id);
    for (int32_t id : kFrameOptionalDibs) load(id);
    return true;
}

// Runs both from WM_DESTROY and from the destructor, so the handles are set to null once deleted
// and the second run finds nothing to do. The two brushes are globals shared with the views, which
// must not draw with them after this.
void CMainFrame::FreeResources() {
    m_Pictures.clear();
    if (m_BlackPen) ui::DeleteObject(m_BlackPen);
    m_BlackPen = nullptr;
    if (DarkGreyBrush) ui::DeleteObject(DarkGreyBrush);
    if (NearBlackBrush) ui::DeleteObject(NearBlackBrush);
    DarkGreyBrush = NearBlackBrush = nullptr;
    controls::FreeColorScheme();
}

// Null for a number that was not loaded. Otherwise the frame keeps ownership, and the pointer ends
// with FreeResources.
const CDIB* CMainFrame::Picture(int32_t id) const {
    auto it = m_Pictures.find(id);
    return it == m_Pictures.end() ? nullptr : it->second.get();
}

// Also null while the object exists without a window, as during the end of its destruction, so
// callers need one test only.
CMainFrame* GetKorMainFrame() { return g_current && g_current->Handle() ? g_current : nullptr; }

ui::MdiClient* CMainFrame::CreateMdiClient() {
    m_Client = new CMDIClientWnd;
    return m_Client;
}

// Finds a bar only while it has a window. The bar's id doubles as the menu command that shows or
// hides it, and as the BarID in a saved layout.
ui::ControlBar* CMainFrame::FindBar(UINT id) {
    for (auto& b : m_Bars)
        if (b->BarId() == id && b->Handle()) return b.get();
    if (id == kBarWorkspace && m_WorkspaceBar.Handle()) return &m_WorkspaceBar;
    if (id == kBarText && m_TextBar.Handle()) return &m_TextBar;
    return nullptr;
}

void CMainFrame::CreateBars() {
    // Catalogue order of creation: Tools, Playback/Punch, Position, Range, Mouse mode.
    struct BarDef {
        UINT id;
        int32_t resource;
        int32_t title;
        const char* name;
    };
    static const BarDef kDefs[5] = {{kBarTools, 2, 608, "Tools"},
                                    {kBarPlayback, 211, 611, "Playback/Punch"},
                                    {kBarPosition, 3, 609, "Position"},
                                    {kBarRange, 165, 610, "Range"},
                                    {kBarMouseMode, 258, 612, "Mouse mode"}};
    // The catalogue of buttons has to be there before the bars that take their buttons from it are
    // created.
    BuildToolBarButtonTable();
    for (int i = 0; i < 5; ++i) {
        // A bar that cannot be created is passed over, and the frame comes up without it.
        if (!m_Bars[i]->CreateBar(this, kDefs[i].id, kDefs[i].resource, m_FlatBars)) continue;
        m_Bars[i]->SetWindowText(Str(kDefs[i].title, kDefs[i].name).c_str());
    }
    // 0x400 is the bit for tool tips switched off, the same one that FrameOptions.cpp flips.
    ShowBarToolTips(!(Settings.Flags2 & 0x400));
    // m_Bars follows the order of kDefs, so 4 is Mouse mode, 0 Tools and 1 Playback. These two
    // calls make the row read Tools, Mouse mode, Playback.
    DockControlBarLeftOf(m_Bars[4].get(), m_Bars[0].get());
    DockControlBarLeftOf(m_Bars[1].get(), m_Bars[4].get());
    if (m_WorkspaceBar.CreateBar(this)) {
        m_WorkspaceBar.SetWindowText(Str(59394, "Workspace").c_str());
        AddControlBar(&m_WorkspaceBar, ui::kBarBottom, -1);
    }
    if (m_TextBar.CreateBar(this)) {
        m_TextBar.SetWindowText(Str(59395, "Buttonbar").c_str());
        AddControlBar(&m_TextBar, ui::kBarBottom, -1);
        DockControlBarLeftOf(&m_TextBar, &m_WorkspaceBar);
    }
    // Position follows the Buttonbar, which itself follows the Workspacebar in the bottom row. The
    // first of them must be in place before the next can be put after it.
    DockControlBarLeftOf(m_Bars[2].get(), &m_TextBar);
    // The range bar shows when the saved layout says so.
    RemoveControlBar(m_Bars[3].get());
    AddControlBar(m_Bars[3].get(), ui::kBarBottom, -1);
    ShowControlBar(m_Bars[3].get(), false);
}

void CMainFrame::ShowBarToolTips(bool on) {
    for (auto& bar : m_Bars)
        if (bar && bar->Handle()) bar->ShowToolTips(on);
}

int CMainFrame::OnCreate() {
    // Set first, so that GetKorMainFrame already finds this frame for the code called further
    // down. A return of -1 from here on makes CreateMainFrameWindow drop the frame.
    g_current = this;
    ForgetTiling();
    ShowSplashScreen(Handle());
    if (!GetMdiClient()) return -1;
    // The scheme's face and window brushes, unless a colour scheme made them already.
    if (!DialogBrush || !WindowBrush) controls::SetColorScheme(DialogColor, WindowColor);
    if (!DarkGreyBrush) DarkGreyBrush = ui::CreateSolidBrush(0x7C7C7C);
    if (!NearBlackBrush) NearBlackBrush = ui::CreateSolidBrush(0x010101);
    // Taken once here. The bars, the pane width and the loading and saving of button layouts all
    // go by this copy, not by the setting.
    m_FlatBars = (Settings.Flags2 & 0x8) != 0;
    if (!m_StatusBar.CreateBar(this, WS_CHILD | WS_VISIBLE, ui::kIdwStatusBar)) return -1;
    const UINT indicators[3] = {ui::ID_SEPARATOR, kStrStatusPane, kStrStatusPane};
    if (!m_StatusBar.SetIndicators(indicators, 3)) return -1;
    UINT id = 0, style = 0;
    int width = 0;
    m_StatusBar.GetPaneInfo(0, &id, &style, &width);
    // Pane 0 takes the width the others leave, as it carries the longer messages and the progress
    // display.
    m_StatusBar.SetPaneInfo(0, id, style | ui::SBPS_STRETCH, width);
    if (m_FlatBars) {
        m_StatusBar.GetPaneInfo(1, &id, &style, &width);
        m_StatusBar.SetPaneInfo(1, id, style, width + 20);
    }
    for (int i = 0; i < 3; ++i) m_StatusBar.SetPaneText(i, "");
    CreateBars();
    // Needs the bars to exist, since it moves and hides them. Value 1 loads only the bar
    // positions; 3 adds the button layouts, which only flat bars have.
    LoadWorkspaceBars(0, nullptr, m_FlatBars ? 3 : 1);
    SetFrameFloatingPointMode();
    ReadOsVersion(&OsVersion);
    // The frame draws at the display's depth; its own context tells it.
    if (ui::DC* dc = ui::GetDC(Handle())) {
        DisplayBitsPerPixel = ui::GetDeviceCaps(dc, BITSPIXEL);
        ui::ReleaseDC(Handle(), dc);
    }
    m_BlackPen = ui::CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    if (!m_BlackPen || !LoadPictures()) return -1;
    CreateProgramPalette();
    RecalcLayout();
    ui::SetTimer(Handle(), kHousekeepingTimer, kHousekeepingPeriodMs);
    // Placed behind the last step that can return -1, because the sinks hand out this frame's
    // handle.
    InstallServiceSinks(true);
    HideSplashScreen(kSplashFrameCreated);
    return 0;
}

void CMainFrame::ShowPaneText(int32_t pane, const char* text, bool popOut) {
    UINT id = 0, style = 0;
    int width = 0;
    if (!m_StatusBar.GetPaneInfo(pane, &id, &style, &width)) return;
    const UINT wanted = popOut ? (style | ui::SBPS_POPOUT) : (style & ~ui::SBPS_POPOUT);
    if (wanted != style) m_StatusBar.SetPaneStyle(pane, wanted);
    m_StatusBar.SetPaneText(pane, text ? text : "");
}

// Decides whether a new text may replace the one on show, and may return without showing it. The
// low 24 bits of kind say what sort of message it is; the bits above, such as a blink request,
// take no part in the comparison. Callers cannot count on their text being visible after the call.
void CMainFrame::SetStatusText(const char* text, int32_t pane, uint32_t kind) {
    if (pane < 0 || pane > 2 || !m_StatusBar.Handle()) return;
    if (!text) text = "";
    PaneState& p = m_Panes[pane];
    const uint32_t cur = p.kind & 0xFFFFFF, neu = kind & 0xFFFFFF;
    // Unsigned subtraction stays right when the tick counter wraps: now 5 and a time of 0xFFFFFFFB
    // give 10.
    const uint32_t age = plat::TickCount() - p.time;
    bool straight = false;
    if (cur == kStatusPlaySpeed) {
        // While playback runs, the track position must not push out the play speed. A lost sync
        // waits until the speed has stood for a second and then skips the rules below.
        if (PlaybackRunning && neu == kStatusTrackPosition) return;
        if (neu == kStatusSyncLost) {
            if (age < 1000) return;
            straight = true;
        }
    }
    if (!straight) {
        if (cur == kStatusCent && neu == kStatusPlaySpeed) return;
        // The track position waits until a text of another kind is a second old, and it does not
        // replace the notice of a lost ASIO buffer at all.
        if (neu == kStatusTrackPosition && ((cur != neu && age < 1000) || cur == kStatusLostAsioBuffer)) return;
        // An unchanged text returns before the time is renewed, so its age still counts from when
        // it first appeared.
        if (std::strncmp(text, p.text, sizeof p.text) == 0) return;
        const bool held = cur == kStatusZoomLevel || cur == kStatusPlayBuffer || cur == kStatusRecordBuffer ||
                          cur == kStatusPlayBits || cur == kStatusCacheReads;
        // The held kinds stay for a second against other kinds, while a newer text of the same
        // kind gets through at once. A zoom level can thus follow the mouse without a delay.
        if (held && neu != cur && age < 1000) return;
    }
    p.kind = kind;
    p.time = plat::TickCount();
    std::snprintf(p.text, sizeof p.text, "%s", text);
    // Only the locked-objects notice removes itself; RunHousekeeping clears it after two seconds.
    p.autoClear = neu == kStatusObjectsLocked ? 1 : 0;
    ShowPaneText(pane, p.text, neu == kStatusCachePreloaded);
}

void CMainFrame::PostStatusText(const char* text) {
    {
        std::lock_guard<std::mutex> lock(g_postLock);
        std::snprintf(m_PostedText, sizeof m_PostedText, "%s", text ? text : "");
    }
    // The message carries the address of the frame's single buffer, not a copy. Two posts before
    // the first is handled therefore both show the later text. The zero wParam means pane 0 and no
    // special kind.
    ui::PostMessage(Handle(), kMsgStatusText, 0, reinterpret_cast<LPARAM>(m_PostedText));
}

void CMainFrame::ClearStatusHint() {
    // Without a hint on show this leaves the pane alone. Clearing the flag also lets
    // ShowMoveConflictHint speak again at the next refused move.
    if (!m_HintShown) return;
    SetStatusText("", 0, 0);
    m_HintShown = false;
}

void CMainFrame::ShowMoveConflictHint() {
    // Once until the hint is cleared: a drag refused at every mouse move says it once.
    if (m_HintShown) return;
    SetStatusText(Str(kStrMoveConflict, "").c_str(), 0, kStatusMoveConflict);
    m_HintShown = true;
}

// ---- progress in pane 0 -----------------------------------------------------------------------

int32_t CMainFrame::BeginStatusProgress(int32_t textId, int32_t status) {
    // Comes first because it resets the running flag and the last drawn position, both of which
    // are set anew below.
    ClearStatusProgress();
    // No pixel has position -1, so the first value is drawn even when it lies at the very start.
    m_ProgressLastX = -1;
    // The name is left in pane 0's text, where DrawStatusProgress finds it when it gets no text
    // id.
    std::snprintf(m_Panes[0].text, sizeof m_Panes[0].text, "%s", Str(textId, "").c_str());
    m_ProgressStart = plat::TickCount();
    // Marks a run that quiet progress must not draw over. With another status the flag stays off,
    // and the caller gets its status back.
    if (status == 0) m_ProgressRunning = true;
    return status;
}

void CMainFrame::ClearStatusProgress() {
    RECT r;
    if (!m_StatusBar.GetItemRect(0, &r)) return;
    if (ui::DC* dc = ui::GetDC(m_StatusBar.Handle())) {
        HBRUSH face = ui::CreateSolidBrush(kButtonFace);
        RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        ui::FillRect(dc, &in, face);
        ui::DeleteObject(face);
        ui::ReleaseDC(m_StatusBar.Handle(), dc);
    }
    // This is the position of a fraction of zero, so a value at the start of the range leaves the
    // cleared pane as it is.
    m_ProgressLastX = r.left + 1;
    m_ProgressRunning = false;
}

void CMainFrame::SetStatusProgressValue(int64_t value, int64_t start, int64_t end, int32_t quiet) {
    if (quiet && m_ProgressRunning) return;
    RECT r;
    if (!m_StatusBar.GetItemRect(0, &r)) return;
    const int64_t width = r.right - r.left - 2;
    int64_t span = end - start;
    int64_t pos = value - start;
    // A range that runs downwards is mirrored: start 100, end 0 and value 75 give span 100 and
    // position 25. The zero span below becomes 1, which avoids a division by zero.
    if (span < 0) {
        span = -span;
        pos = -pos;
    }
    if (span == 0) span = 1;
    // The right end of the fill in pixels. A pane from 0 to 202 has 200 usable pixels, so half way
    // gives 0 + 1 + 100 = 101. Drawing happens only when this pixel changes, which keeps frequent
    // calls cheap.
    const int x = int(std::min<int64_t>(r.left + 1 + width * pos / span, r.right - 2));
    if (x == m_ProgressLastX) return;
    m_ProgressLastX = x;
    DrawStatusProgress(double(pos) / double(span), 0, quiet);
}

void CMainFrame::DrawStatusProgress(double fraction, int32_t textId, int32_t quiet) {
    const uint32_t now = plat::TickCount();
    // Quiet progress leaves a message in pane 0 alone until it has stood for three seconds.
    if (quiet && now - m_Panes[0].time < 3000) return;
    // Written as a negated test so that a value that is not a number also becomes 0.
    if (!(fraction >= 0.0)) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    RECT r;
    if (!m_StatusBar.GetItemRect(0, &r)) return;
    char remaining[96] = "";
    const uint32_t elapsed = now - m_ProgressStart;
    if (fraction > 0.01 && elapsed > 1000) {
        // Scales the elapsed time up to the whole and takes away what has passed, plus one second:
        // 5000 ms at a quarter gives 20000 - 5000 + 1000 = 16000, shown as 0:00:16. In the first
        // second or the first percent the estimate would jump about, so it is left out.
        const double rest = double(elapsed) / fraction - double(elapsed) + 1000.0;
        const uint32_t s = uint32_t(rest / 1000.0);
        std::snprintf(remaining, sizeof remaining, "   %s: %u:%02u:%02u", Str(kStrRemaining, "Remaining Time").c_str(),
                      s / 3600, (s / 60) % 60, s % 60);
    }
    const std::string name = textId ? Str(textId, "") : std::string(m_Panes[0].text);
    char line[257];
    std::snprintf(line, sizeof line, "%s  %d%% %s", name.c_str(), int(fraction * 100.0), remaining);
    const int w = r.right - r.left, h = r.bottom - r.top;
    ui::DC* target = ui::GetDC(m_StatusBar.Handle());
    if (!target) return;
    // The pane is put together in memory and copied over in one go, so the bar and its text do not
    // flicker.
    ui::DC* mem = ui::CreateCompatibleDC(target);
    HBITMAP bmp = ui::CreateCompatibleBitmap(target, w, h);
    HBITMAP old = ui::SelectObject(mem, bmp);
    HBRUSH fill = ui::CreateSolidBrush(quiet ? kProgressQuiet : kProgressFill);
    HBRUSH face = ui::CreateSolidBrush(kButtonFace);
    const int filled = int(w * fraction);
    RECT a{0, 0, filled, h}, b{filled, 0, w, h};
    ui::FillRect(mem, &a, fill);
    ui::FillRect(mem, &b, face);
    ui::SetBkMode(mem, TRANSPARENT);
    // The panes' own font: a new DC's default is taller than the bar.
    HFONT font = m_StatusBar.Font();
    HFONT oldFont = font ? ui::SelectObject(mem, font) : nullptr;
    RECT text{4, 0, w - 5, h};
    ui::DrawText(mem, line, -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    ui::BitBlt(target, r.left, r.top, w, h, mem, 0, 0, SRCCOPY);
    // The old font and bitmap go back first, because objects still selected into a DC must not be
    // deleted.
    if (oldFont) ui::SelectObject(mem, oldFont);
    ui::SelectObject(mem, old);
    ui::DeleteObject(bmp);
    ui::DeleteObject(fill);
    ui::DeleteObject(face);
    ui::DeleteDC(mem);
    ui::ReleaseDC(m_StatusBar.Handle(), target);
}

// ---- housekeeping ------------------------------------------------------------------------------

void CMainFrame::RunHousekeeping(uint32_t now) {
    // The steps run one after another on the ui thread, so one that waits holds up the ones behind
    // it as well as the blinking and the play marker.
    ++m_Ticks;
    RunEngineHousekeeping(this);
    // The duties of the other subsystems, in their order.
    CloseFinishedUnits(now);
    FollowPlaybackStep(now);
    svc::analyzers::RefreshRecordAnalyzers(now);
    svc::analyzers::RefreshAnalyzerWindows(now);
    svc::transportui::StepTransport(now);
    svc::transportui::WatchSpaceBar(now);
    ViewHeldMouseStep(now);
    ViewEdgeScrollStep(now);
    svc::recordui::StepPunchFlashing(now);
    svc::midiui::StepMidiRecordDisplay(now);
    svc::midiui::StepControllerCurves(now);
    svc::recordui::StepTimedRecording(now);
    svc::recordui::Step100ms(now);
    svc::recordui::StepRecordUnits(now);
    svc::midiui::WatchTimeCodeChase(now);
    svc::midiui::SendMtcFullFrameStep(now);
    svc::effectsui::RefreshPluginEditorTexts(now);
    svc::effectsui::StepMasterSpectralStage();
    ReleaseSelectedObjectPlay();

    // Blinking: shown 1500 ms, hidden 300 ms.
    const uint32_t interval = m_BlinkPhase == 1 ? 1500 : 300;
    // Phase 1 is the shown one. When its time is over the texts are blanked and the phase turns to
    // 0; 300 ms later phase 0 puts them back. Only the display is blanked, as m_Panes keeps the
    // text.
    if (now - m_BlinkTime > interval) {
        for (int i = 0; i < 3; ++i)
            if (m_Panes[i].kind & kStatusBlink) m_StatusBar.SetPaneText(i, m_BlinkPhase == 1 ? "" : m_Panes[i].text);
        if (MidiWarningCount != 0) {
            // The count is the number of blink steps left. A count of 5 met in phase 0 gives text,
            // blank, text, blank, and the last step at 1 is blank in either phase, so the pane
            // ends empty. The prompt for a second window waits until the count is used up.
            SetStatusText(m_BlinkPhase == 0 && MidiWarningCount != 1 ? "Midi-Device not available !" : "", 2, 0);
            --MidiWarningCount;
        } else if (SecondWindowPrompt) {
            SetStatusText(m_BlinkPhase == 0 ? Str(kStrSecondWindow, "").c_str() : "", 0, 0);
        }
        m_BlinkTime = now;
        m_BlinkPhase ^= 1;
    }
    for (int i = 0; i < 3; ++i) {
        PaneState& p = m_Panes[i];
        if (p.autoClear && now - p.time > 2000) {
            // Both marks are taken off before the call, because SetStatusText returns early when
            // the pane's text is already empty and would leave them standing.
            p.autoClear = 0;
            p.kind &= ~kStatusBlink;
            SetStatusText("", i, 0);
        }
    }
    svc::playbackui::UpdatePlayMarker(now);
}

// ---- commands and messages ------------------------------------------------------------------------

void CMainFrame::RecalcLayout() {
    // Minimized project windows follow the client's bottom edge when bars come or go. If the edge
    // moves from 700 to 660, dy is -40 and an icon at y 600 goes to 560. The rectangle must
    // therefore be read before the base class lays the frame out.
    HWND client = GetMdiClient();
    RECT before{};
    const bool had = client && ui::GetWindowRect(client, &before);
    ui::MdiFrame::RecalcLayout();
    RECT after{}, inside{};
    if (!had || !ui::GetWindowRect(client, &after) || !ui::GetClientRect(client, &inside)) return;
    const int dy = after.bottom - before.bottom;
    if (dy == 0) return;
    for (ui::MdiChild* child : GetMdiChildren()) {
        auto* doc = dynamic_cast<CKor4Doc*>(child->GetActiveDocument());
        if (!child->IsMinimized() || !ui::IsWindowVisible(child->Handle()) || !doc || !doc->m_Projekt) continue;
        RECT r{};
        if (!ui::GetWindowRect(child->Handle(), &r)) continue;
        POINT at{r.left, r.top};
        ui::ScreenToClient(client, &at);
        int y = at.y + dy;
        const int height = r.bottom - r.top;
        // A moved icon that would hang over the lower edge is set on it: a client height of 600,
        // an icon height of 30 and y 590 give 570.
        if (y + height > inside.bottom) y = inside.bottom - height;
        if (y != at.y) ui::SetWindowPos(child->Handle(), nullptr, at.x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
}

std::string CMainFrame::WindowListText(ui::MdiChild* child, int index) {
    return TrimWindowListText(ui::MdiFrame::WindowListText(child, index));
}

bool CMainFrame::OnCmdMsg(UINT id, int code, void* extra) {
    // The first handler that returns true ends the search, so the order of these calls is the
    // order of precedence. The refusal stands in front so that it can hold a command back from the
    // others.
    if (MainFrameRefuses(id, code, extra)) return true;
    if (VisuOutputCommand(id, code, extra)) return true;
    // Tile takes the placements before the MDI frame tiles.
    if (id == ui::ID_WINDOW_TILE_HORZ && FrameOptionCommand(id, code, extra)) return true;
    // The base class comes before the frame's own handlers. That is why an id FrameOptions.cpp
    // keeps disabled can still be taken by a document or view.
    if (ui::MdiFrame::OnCmdMsg(id, code, extra)) return true;
    if (MainFrameCommand(id, code, extra)) return true;
    if (EditModeCommand(id, code, extra)) return true;
    if (ColourCommand(id, code, extra)) return true;
    if (FrameOptionCommand(id, code, extra)) return true;
    if (VisuCommand(id, code, extra)) return true;
    // The playback thread asks for its stop here: the stop draws and waits, which that
    // thread must not.
    if (id == kCmdPlaybackEnded && code == 0) {
        StopPlay(17);
        return true;
    }
    if (id == kCmdNewProjectWindow && (code == 0 || code == 1)) {
        if (CKor4App* app = TheApp()) app->OpenNewProjectWindow();
        return true;
    }
    // The open and import commands of the File menu, the tool bar and the start dialog;
    // the track view's versions of the same loaders, for the active project.
    switch (id) {
    case kCmdOpenHdWave: case kCmdOpenRamWave: case kCmdOpenVirtual: case kCmdImportWave:
    case kCmdImportVideo: case kCmdImportMidi: case kCmdImportAudio: case kCmdImportAudio2:
        if (code == ui::kCommandUpdate) {
            // These commands are enabled even without an active project.
            if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(true);
            return true;
        }
        if (code == 0 || code == 1) return OnOpenCommand(GetActiveProject(), id);
        break;
    default:
        break;
    }
    if (OnTimeDisplayCommand(id, code, extra)) return true;
    if (PlaybackDialogCommand(id, code, extra)) return true;
    if (ProjectDialogCommand(GetActiveProject(), id, code, extra)) return true;
    if (DeleteProjectCommand(GetActiveProject(), id, code, extra)) return true;
    if (MidiOptionsCommand(GetPlayProject(), id, code, extra)) return true;
    if (NewVipCommand(id, code, extra)) return true;
    if (SystemOptionsCommand(id, code, extra)) return true;
    if (InfoDialogCommand(id, code, extra)) return true;
    if (BounceDialogCommand(id, code, extra)) return true;
    if (id == kCmdTimeDisplay) {
        if (code == ui::kCommandUpdate) {
            if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->SetCheck(IsTimeDisplayOpen(0));
            return true;
        }
        if (code == 0 || code == 1) {
            if (IsTimeDisplayOpen(0)) CloseTimeDisplay();
            else OpenTimeDisplay(0);
            return true;
        }
    }
    if (UndoFrameCommand(GetActiveProject(), id, code, extra)) return true;
    // A bar's id used as a command: the update shows whether the bar is visible, and a run turns
    // its visibility round.
    if (ui::ControlBar* bar = FindBar(id)) {
        if (code == ui::kCommandUpdate) {
            if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->SetCheck(ui::IsWindowVisible(bar->Handle()) ? 1 : 0);
            return true;
        }
        if (code == 0 || code == 1) {
            ShowControlBar(bar, !ui::IsWindowVisible(bar->Handle()));
            return true;
        }
    }
    return UnhandledMenuCommand(id, code, extra);
}

void CMainFrame::OnClose() {
    // Kept in a local because the base class may destroy the window, and the test below asks
    // whether it still exists.
    HWND self = Handle();
    CKor4App* app = TheApp();
    ui::KillTimer(self, kHousekeepingTimer);
    if (app) {
        // Positions and workspaces are saved while the windows still stand. This also happens when
        // the close is refused later, and the next attempt simply saves again.
        SaveWindowPlacement(app, self, "Main");
        IsTimeDisplayOpen(1);
        svc::transportui::SaveTransportConsoleState();
        ClosePlaybackDialogs();
        SaveWorkspacesAtExit(app);
    }
    ui::MdiFrame::OnClose();
    // A project that refused to close keeps the program running, and with it its heartbeat.
    if (ui::IsWindow(self)) {
        ui::SetTimer(self, kHousekeepingTimer, kHousekeepingPeriodMs);
        return;
    }
    // Projects without a window (hidden or made by a worker) are closed the same way, so a
    // file-backed one is written before the program ends.
    CloseAllProjekts();
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITMENU:
        NoteMenuOpened();
        break;
    case kMsgMixerNotify:
        // The skin-change message (wParam: the kind) shares its number with the mixer's.
        if (lParam == 0) controls::ApplySkinChange(int32_t(wParam));
        // The mixer gets the message in either case, after a skin change has been applied.
        svc::mixerui::FrameMessage(message, wParam, lParam);
        return 1;
    case kMsgOpenObjectEditor: case kMsgSurroundTarget: case kMsgObjectTrackValue:
        svc::mixerui::FrameMessage(message, wParam, lParam);
        return 1;
    case kMsgPluginNotify:
        svc::mixerui::FrameMessage(message, wParam, lParam);
        return 0;
    case WM_TIMER:
        if (wParam == kHousekeepingTimer) {
            RunHousekeeping(plat::TickCount());
            return 0;
        }
        break;
    case kMsgStatusText: {
        // The text is copied out under the lock that PostStatusText writes with. SetStatusText
        // runs after the lock is released, so a posting thread waits only for the copy.
        char text[128] = {};
        {
            std::lock_guard<std::mutex> lock(g_postLock);
            if (lParam) std::snprintf(text, sizeof text, "%s", reinterpret_cast<const char*>(lParam));
        }
        SetStatusText(text, int32_t(wParam & 0xFFFF), uint32_t(wParam));
        return 0;
    }
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->code == ui::TBN_DROPDOWN) {
            const auto* tb = reinterpret_cast<const ui::NMTOOLBAR*>(lParam);
            // The menu opens at the button's lower left corner. The rectangle is relative to the
            // tool bar, while the menu wants screen coordinates.
            POINT pt{tb->rcButton.left, tb->rcButton.bottom};
            ui::ClientToScreen(hdr->hwndFrom, &pt);
            if (UINT(tb->iItem) == kCmdSaveProject)
                ui::TrackPopupMenu("POPUP_SAVE", ui::TPM_LEFTALIGN | ui::TPM_RIGHTBUTTON, pt.x, pt.y, Handle());
            else
                svc::undoui::ShowHistoryMenu(UINT(tb->iItem) == kCmdRedo ? 1 : 0, pt.x, pt.y);
            return 0;
        }
        break;
    }
    case WM_DROPFILES:
        // Outside a project window: every file opens on its own.
        HandleDropFilesMessage(nullptr, wParam);
        return 0;
    case kMsgDeferredBox:
        if (auto* services = dynamic_cast<controls::WindowUserServices*>(GetUserServices()))
            services->OnDeferredBox(uint32_t(wParam));
        return 0;
    case kMsgProgressRecord:
        ProgressRecordPosted(reinterpret_cast<ProgressRecord*>(lParam), int32_t(wParam));
        return 0;
    case WM_DESTROY:
        // The timer and the sinks go before the resources, so neither a housekeeping step nor a
        // service uses what is being freed.
        ui::KillTimer(Handle(), kHousekeepingTimer);
        InstallServiceSinks(false);
        FreeResources();
        if (ui::GetMainFrame() == this) ui::SetMainFrame(nullptr);
        break;
    default:
        break;
    }
    return ui::MdiFrame::WindowProc(message, wParam, lParam);
}

// ---- bar layout per workspace ------------------------------------------------------------------

namespace {

// Limits for the counts read from the layout file, so a damaged number cannot lead to an endless
// run of reads.
constexpr int32_t kMaxBarSections = 256;
constexpr int32_t kMaxRowIds = 100;

// The application's settings functions point at the tool-bar file for one call sequence.
class TbFileSwitch {
public:
    // Swaps the path that the application's settings calls use, from construction to the end of
    // the scope. Code run in that scope reads and writes the tool-bar file even when it wants a
    // general setting, so the scope has to stay small. The destructor restores the old path on an
    // early return too.
    explicit TbFileSwitch(CKor4App* app) : app_(app) {
        if (!app_) return;
        std::snprintf(saved_, sizeof saved_, "%s", app_->m_IniPath);
        tb_ = app_->TbIniPath();
        std::snprintf(app_->m_IniPath, sizeof app_->m_IniPath, "%s", tb_.c_str());
    }
    ~TbFileSwitch() {
        if (app_) std::snprintf(app_->m_IniPath, sizeof app_->m_IniPath, "%s", saved_);
    }
    const char* Path() const { return tb_.c_str(); }

private:
    CKor4App* app_;
    char saved_[260] = {};
    std::string tb_;
};

// Without a name the current workspace gives one: workspace 2 becomes "W2", with the sections
// "W2-Summary", "W2-Bar0" and so on.
std::string Profile(const char* profileName) {
    if (profileName && *profileName) return profileName;
    return "W" + std::to_string(CurrentWorkspace());
}

std::string BarSection(const std::string& profile, int32_t index) {
    return profile + "-Bar" + std::to_string(index);
}

}  // namespace

void CMainFrame::DockControlBarLeftOf(ui::ControlBar* bar, ui::ControlBar* leftBar) {
    // The second bar is the left neighbour, and the first one is placed behind it. The layout runs
    // beforehand so that the neighbour already has its place.
    RecalcLayout();
    DockControlBarAfter(bar, leftBar);
}

void CMainFrame::SaveBarStateToProfile(const char* profileName) {
    CKor4App* app = TheApp();
    if (!app || !Handle()) return;
    const std::string profile = Profile(profileName);
    const std::string summary = profile + "-Summary";
    const int32_t old = std::clamp(app->IniGetInt(summary.c_str(), "Bars", 0), 0, kMaxBarSections);
    // The sections of the former layout are dropped first. A new layout with fewer sections would
    // otherwise leave the old ones behind its last.
    for (int32_t i = 0; i < old; ++i) app->IniWriteStringEx(BarSection(profile, i).c_str(), nullptr, nullptr, nullptr);

    // A bar's own state differs from the default only when it is hidden: bars here are
    // always docked, horizontal and placed by their row. The rows of a side are the list
    // of its dock bar, 0 between rows.
    struct Section {
        UINT id;
        int32_t visible;
        std::vector<UINT> ids;
    };
    std::vector<Section> sections;
    const std::vector<ui::FrameWindow::ControlBarPlace> places = GetControlBarPlaces();
    for (ui::BarSide side : {ui::kBarTop, ui::kBarBottom}) {
        std::vector<ui::FrameWindow::ControlBarPlace> list;
        for (const auto& p : places)
            if (p.side == side && p.bar != &m_StatusBar && p.bar->Handle()) list.push_back(p);
        // A stable sort orders by row and keeps the bars of one row in their sequence from left to
        // right.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
        Section dock{side == ui::kBarTop ? kDockBarTop : kDockBarBottom, 1, {}};
        for (size_t i = 0; i < list.size() && dock.ids.size() < size_t(kMaxRowIds); ++i) {
            // A zero marks the change to the next row: bars A and B in one row and C in the next
            // are stored as A, B, 0, C.
            if (i > 0 && list[i].row != list[i - 1].row) dock.ids.push_back(0);
            if (dock.ids.size() < size_t(kMaxRowIds)) dock.ids.push_back(UINT(ui::GetDlgCtrlID(list[i].bar->Handle())));
        }
        if (dock.ids.size() > 1) sections.push_back(dock);
    }
    for (const auto& p : places) {
        // Only hidden bars get a section of their own. When loading, a bar that a row names
        // without such a section counts as visible.
        if (!p.bar->Handle() || ui::IsWindowVisible(p.bar->Handle())) continue;
        sections.push_back(Section{UINT(ui::GetDlgCtrlID(p.bar->Handle())), 0, {}});
    }
    for (size_t n = 0; n < sections.size(); ++n) {
        const Section& sec = sections[n];
        const std::string name = BarSection(profile, int32_t(n));
        const char* sn = name.c_str();
        app->IniWriteIntEx(sn, "BarID", int32_t(sec.id), nullptr);
        app->IniWriteIntEx(sn, "Visible", sec.visible, nullptr);
        // LoadBarStateFromProfile reads back only BarID, Visible, Bars and the Bar# entries. The
        // values from here to Docking are constants.
        app->IniWriteIntEx(sn, "Horz", 1, nullptr);
        app->IniWriteIntEx(sn, "Floating", 0, nullptr);
        app->IniWriteIntEx(sn, "XPos", -1, nullptr);
        app->IniWriteIntEx(sn, "YPos", -1, nullptr);
        app->IniWriteIntEx(sn, "MRUWidth", 32767, nullptr);
        app->IniWriteIntEx(sn, "Docking", 0, nullptr);
        app->IniWriteIntEx(sn, "Bars", sec.ids.size() > 1 ? int32_t(sec.ids.size()) : 0, nullptr);
        if (sec.ids.size() > 1)
            for (size_t k = 0; k < sec.ids.size(); ++k)
                app->IniWriteIntEx(sn, ("Bar#" + std::to_string(k)).c_str(), int32_t(sec.ids[k]), nullptr);
    }
    RECT desk{0, 0, 0, 0};
    ui::GetDesktopRect(&desk);
    app->IniWriteIntEx(summary.c_str(), "Bars", int32_t(sections.size()), nullptr);
    app->IniWriteIntEx(summary.c_str(), "ScreenCX", desk.right - desk.left, nullptr);
    app->IniWriteIntEx(summary.c_str(), "ScreenCY", desk.bottom - desk.top, nullptr);
}

void CMainFrame::LoadBarStateFromProfile(const char* profileName) {
    CKor4App* app = TheApp();
    if (!app || !Handle()) return;
    const std::string profile = Profile(profileName);
    // The sections are read completely into the two collections below before a bar is moved, so
    // moving bars does not disturb the reading.
    const int32_t count =
        std::clamp(app->IniGetInt((profile + "-Summary").c_str(), "Bars", 0), 0, kMaxBarSections);
    auto barOf = [this](UINT id) -> ui::ControlBar* {
        // The status bar is not among the bars FindBar knows, but its visibility is stored as
        // well. The rows below leave it out.
        if (id == UINT(ui::kIdwStatusBar)) return m_StatusBar.Handle() ? &m_StatusBar : nullptr;
        return FindBar(id);
    };
    std::map<ui::ControlBar*, int32_t> visible;  // from a bar's own section, or 1 when a row names it
    std::vector<std::pair<ui::BarSide, std::vector<UINT>>> rows;
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = BarSection(profile, i);
        const char* sn = name.c_str();
        const UINT id = UINT(app->IniGetIntEx(sn, "BarID", 0));
        const bool dock = id == kDockBarTop || id == kDockBarBottom;
        ui::ControlBar* bar = dock ? nullptr : barOf(id);
        if (!dock && !bar) continue;  // names no bar of this frame
        const int32_t n = std::clamp(app->IniGetIntEx(sn, "Bars", 0), 0, kMaxRowIds);
        std::vector<UINT> ids;
        for (int32_t k = 0; k < n; ++k) ids.push_back(UINT(app->IniGetIntEx(sn, ("Bar#" + std::to_string(k)).c_str(), 0)));
        while (!ids.empty() && ids.back() == 0) ids.pop_back();
        if (dock) rows.emplace_back(id == kDockBarTop ? ui::kBarTop : ui::kBarBottom, ids);
        else visible[bar] = app->IniGetIntEx(sn, "Visible", 1) != 0 ? 1 : 0;
    }
    for (const auto& [side, ids] : rows) {
        // The named bars in their rows first, then the side's other bars in their old order.
        std::vector<std::vector<ui::ControlBar*>> lines(1);
        std::vector<ui::ControlBar*> named;
        for (UINT id : ids) {
            if (id == 0) {
                // A new row is begun only when the last one has bars, so repeated zeros or unknown
                // ids do not leave empty rows.
                if (!lines.back().empty()) lines.emplace_back();
                continue;
            }
            ui::ControlBar* bar = barOf(id);
            // Ids without a live bar are passed over, and a bar named twice keeps its first place.
            if (!bar || bar == &m_StatusBar || std::find(named.begin(), named.end(), bar) != named.end()) continue;
            lines.back().push_back(bar);
            named.push_back(bar);
            // Adds an entry only if there is none, so a bar hidden by its own section stays hidden
            // although a row names it.
            visible.emplace(bar, 1);
        }
        if (lines.back().empty()) lines.pop_back();
        std::vector<ui::FrameWindow::ControlBarPlace> rest;
        for (const auto& p : GetControlBarPlaces())
            if (p.side == side && p.bar != &m_StatusBar && std::find(named.begin(), named.end(), p.bar) == named.end())
                rest.push_back(p);
        std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
        // The bars are taken out before they are added again, since their new order comes from the
        // order of adding. A named bar that sat on the other side changes sides this way.
        for (ui::ControlBar* bar : named) RemoveControlBar(bar);
        for (const auto& p : rest) RemoveControlBar(p.bar);
        const int base = int(lines.size());
        for (size_t r = 0; r < lines.size(); ++r)
            for (ui::ControlBar* bar : lines[r]) AddControlBar(bar, side, int(r));
        // The bars the layout does not name go below the named rows and keep their distance: with
        // two named rows, one from old row 1 lands in row 3.
        for (const auto& p : rest) AddControlBar(p.bar, side, base + p.row);
    }
    // Visibility comes last, after the bars were taken out and added again.
    for (const auto& [bar, shown] : visible) ShowControlBar(bar, shown != 0);
    RecalcLayout();
}

void CMainFrame::LoadWorkspaceBars(int32_t workspace, const char* profileName, int32_t what) {
    CKor4App* app = TheApp();
    if (!app) return;
    TbFileSwitch tb(app);
    const std::string profile = Profile(profileName);
    // Noted only when the layout belongs to the workspace itself. A named profile does not change
    // which workspace counts as loaded.
    if (!profileName || !*profileName) m_LoadedWorkspace = CurrentWorkspace();
    if (what & 1) LoadBarStateFromProfile(profile.c_str());
    if (m_FlatBars && (what & 2)) {
        BuildToolBarButtonTable();
        // Workspace 0 stands for the current one. The bars get the file's path directly, besides
        // the switch made above.
        const int32_t ws = workspace ? workspace : CurrentWorkspace();
        for (auto& b : m_Bars)
            if (b->Handle()) b->LoadLayout(b->BarId(), b->ResourceId(), ws, tb.Path());
    }
}

void CMainFrame::SaveWorkspaceBars(int32_t workspace, const char* profileName) {
    CKor4App* app = TheApp();
    if (!app) return;
    TbFileSwitch tb(app);
    // Many keys at once: the file is replaced once at the end.
    plat::IniHoldWrites(tb.Path(), true);
    SaveBarStateToProfile(Profile(profileName).c_str());
    if (m_FlatBars) {
        const int32_t ws = workspace ? workspace : CurrentWorkspace();
        for (auto& b : m_Bars)
            if (b->Handle()) b->SaveLayout(b->BarId(), ws, tb.Path());
    }
    // Ends the hold begun above. No return may come between the two calls, or the held keys would
    // not be written.
    plat::IniHoldWrites(tb.Path(), false);
}

// ---- splash -----------------------------------------------------------------------------------------

void EnableSplashScreen(int32_t enable) { g_splashEnabled = enable != 0; }

void ShowSplashScreen(HWND parent) {
    // Does nothing when the splash is switched off or already open. The object is kept only if its
    // window could be made, so g_splash being set means that it is on screen.
    if (!g_splashEnabled || g_splash) return;
    auto w = std::make_unique<CSplashWnd>();
    if (w->CreateSplash(parent)) g_splash = std::move(w);
}

void HideSplashScreen(int32_t bits) {
    if (!g_splash) return;
    // Zero closes the splash at once. Other values report a condition, and the splash goes when
    // all three are in, whatever their order, so it stays for at least a second even if the start
    // is quicker.
    if (bits != 0) {
        g_splash->m_Bits |= bits;
        const int32_t all = kSplashStartupDone | kSplashFrameCreated | kSplashSecondPassed;
        if ((g_splash->m_Bits & all) != all) return;
    }
    g_splash.reset();
    // Paints the frame at once where the splash has covered it.
    if (CMainFrame* f = GetKorMainFrame()) f->UpdateWindow();
}

bool IsSplashScreenOpen() { return g_splash != nullptr; }

// ---- the start-up seam ---------------------------------------------------------------------------

ui::Window* CreateMainFrameWindow(CKor4App* app) {
    (void)app;
    // Has to come before LoadMenu, because it registers the MAINFRAME menu that is loaded below.
    EnsureMainFrameResources();
    InstallProjectWindows();
    g_frame = std::make_unique<CMainFrame>();
    g_frame->defaultMenu = ui::LoadMenu("MAINFRAME");
    g_frame->windowMenuIndex = 1;
    const RECT r{40, 40, 1000, 700};
    if (!g_frame->CreateFrame(Str(kStrTitle, "Koravant").c_str(), WS_OVERLAPPEDWINDOW, r)) {
        g_frame.reset();
        return nullptr;
    }
    // Made known before OnCreate, whose steps may look for the main frame. If OnCreate fails, the
    // entry is taken back before the object is freed.
    ui::SetMainFrame(g_frame.get());
    if (g_frame->OnCreate() != 0) {
        ui::SetMainFrame(nullptr);
        g_frame.reset();
        return nullptr;
    }
    return g_frame.get();
}

void DestroyMainFrameWindow() {
    // The splash has the frame as its parent, so it is closed first. The project window hooks are
    // removed next, while the frame still exists.
    HideSplashScreen(0);
    UninstallProjectWindows();
    g_frame.reset();
}

void InstallAppWindowHooks() { InstallProjectWindows(); }
