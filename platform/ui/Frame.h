#pragma once
// Frame windows: the top-level frame with menu bar, control bars (tool bars, status bar)
// and a client window, the MDI frame with its child frames, accelerator tables and the
// command route.
//
// Command route: a WM_COMMAND from the menu bar (code 0), an accelerator (code 1) or a
// tool bar button (code 0) reaches the frame that owns them; FrameWindow::OnCmdMsg hands
// it to the active view (which passes it to its document), then the active child frame,
// then the frame's own map and last the application object. Command-update requests
// (code kCommandUpdate, extra a CmdUI*) take the same route: before a menu of the menu
// bar opens (one per command item) and on idle for tool bar buttons.
//
// Everything here is for the ui thread.
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

class Document;
class View;
class StatusBar;
class MdiChild;

// Child window ids the frame layout knows.
constexpr int32_t kIdwToolBar = 0xE800;     // first tool bar
constexpr int32_t kIdwStatusBar = 0xE801;
constexpr int32_t kIdwPaneFirst = 0xE900;   // the view of a frame, the MDI client

// Command ids the framework handles itself.
constexpr UINT ID_FILE_NEW = 0xE100;
constexpr UINT ID_FILE_OPEN = 0xE101;
constexpr UINT ID_FILE_CLOSE = 0xE102;      // closes the active document (Document)
constexpr UINT ID_FILE_SAVE = 0xE103;
constexpr UINT ID_FILE_SAVE_AS = 0xE104;
constexpr UINT ID_WINDOW_NEW = 0xE130;
constexpr UINT ID_WINDOW_ARRANGE = 0xE131;
constexpr UINT ID_WINDOW_CASCADE = 0xE132;   // MdiFrame
constexpr UINT ID_WINDOW_TILE_HORZ = 0xE133; // MdiFrame
constexpr UINT ID_WINDOW_TILE_VERT = 0xE134; // MdiFrame
constexpr UINT ID_APP_ABOUT = 0xE140;
constexpr UINT ID_APP_EXIT = 0xE141;         // FrameWindow: WM_CLOSE to the main frame
constexpr UINT ID_HELP = 0xE146;
// The window list of an MdiFrame: one command per child frame from here on.
constexpr UINT kFirstMdiChildCommand = 0xFF00;

// WM_MDIACTIVATE: sent to the child frame losing (wParam: itself, lParam: the new one)
// and to the one gaining the activation (wParam: the old one, lParam: itself).
constexpr UINT WM_MDIACTIVATE = 0x0222;

// System commands besides SC_CLOSE (WPARAM of WM_SYSCOMMAND).
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_NEXTWINDOW = 0xF040;
constexpr UINT SC_MOUSEMENU = 0xF090;
constexpr UINT SC_KEYMENU = 0xF100;
constexpr UINT SC_RESTORE = 0xF120;

// Before a popup of the menu bar opens, the frame gets WM_INITMENU (wParam: the bar's
// HMENU), WM_MENUSELECT for the popup and WM_INITMENUPOPUP (wParam: the bar's HMENU,
// LOWORD(lParam): the popup's index on the bar), then the command updates of its items.
// WM_MENUSELECT: LOWORD(wParam) the command id (or popup index), HIWORD the MF_* flags
// of the item (MF_POPUP for a popup); HIWORD 0xFFFF with lParam 0 when the menu closed.
// The frame's default shows the command's prompt (its string up to the first line break)
// in the status bar and the idle text when the menu closes.

// ---- accelerators -------------------------------------------------------------------
constexpr uint8_t FVIRTKEY = 0x01;  // key is a virtual-key code; without it a character (WM_CHAR)
constexpr uint8_t FSHIFT = 0x04;
constexpr uint8_t FCONTROL = 0x08;
constexpr uint8_t FALT = 0x10;

struct Accel {
    uint8_t fVirt;  // FSHIFT | FCONTROL | FALT; the modifiers must match exactly
    UINT key;       // VK_* or an upper-case letter / digit
    UINT cmd;
};

struct AccelRecord;
using HACCEL = const AccelRecord*;

// Registering a name again replaces its table and keeps its handle.
HACCEL RegisterAccelerators(const char* name, const std::vector<Accel>& table);
HACCEL LoadAccelerators(const char* name);
const std::vector<Accel>* GetAccelerators(HACCEL table);
// For a WM_KEYDOWN / WM_SYSKEYDOWN: when the key with the current modifier state is in the
// table, runs the command update for it through target's OnCmdMsg and, unless that
// disabled it, sends WM_COMMAND (LOWORD id, HIWORD 1, lParam 0) to target. True when the
// key belonged to the table (the key is then used up, also for a disabled command).
bool TranslateAccelerator(HWND target, HACCEL table, const MSG& msg);
// The key of the first entry for cmd as text ("Ctrl+Shift+S"), empty when none.
std::string GetAcceleratorText(HACCEL table, UINT cmd);
// The same text of one key code with FSHIFT / FCONTROL / FALT modifiers.
std::string AcceleratorKeyText(uint8_t fVirt, UINT key);

// ---- control bars -------------------------------------------------------------------

enum BarSide : uint8_t { kBarTop, kBarBottom };

// A window the frame places at its top or bottom edge (tool bars, the status bar, bars
// of the program's own). Bars of one row sit side by side in the order added; rows stack
// from the edge inwards; hidden bars take no room.
class ControlBar : public Window {
public:
    ~ControlBar() override;  // leaves the frames' layouts
    // The size the bar wants; a stretching bar gets the whole row's width.
    virtual SIZE CalcFixedSize() const { return SIZE{100, 24}; }
    virtual bool Stretches() const { return false; }
    // Command updates of its items (tool bar buttons); target is the frame.
    virtual void OnUpdateCmdUI(CmdTarget* target) { (void)target; }
    // WM_COMMAND and WM_NOTIFY of the bar's child controls that its own map does not take
    // go on to the frame (and so along the command route).
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// ---- frames ---------------------------------------------------------------------------

class FrameWindow : public Window {
public:
    FrameWindow();
    ~FrameWindow() override;

    // The caption the frame shows before any document title is added.
    void SetTitle(const char* title);
    const std::string& GetTitle() const { return title_; }
    // Adds the active document's title to the caption ("Title - Doc") when set (default).
    bool addToTitle = true;

    // Menu bar from a registered menu; null removes it. The bar is rebuilt from the
    // registered items (DrawMenuBar after the items changed). The client area shrinks by
    // the bar's height.
    bool SetMenu(HMENU menu);
    HMENU GetMenu() const { return menu_; }
    void DrawMenuBar();
    // The menu the frame shows when no child frame brings its own (MdiFrame).
    HMENU defaultMenu = nullptr;

    // Keys of this table are translated before dispatch for every message aimed at the
    // frame or one of its descendants.
    void SetAccelerators(HACCEL table) { accel_ = table; }
    HACCEL GetAccelerators() const { return accel_; }
    // A virtual key with exactly these FSHIFT / FCONTROL / FALT bits is one of the frame's keys
    // (an MDI frame's active child's too): it goes to the frame before the menu bar's letters.
    bool HasKey(UINT vk, uint8_t mods) const;

    // Bars: row -1 starts a new row at the side. The frame does not own them.
    void AddControlBar(ControlBar* bar, BarSide side = kBarTop, int row = -1);
    // Puts bar into the row of leftBar, right after it.
    bool DockControlBarAfter(ControlBar* bar, ControlBar* leftBar);
    void RemoveControlBar(ControlBar* bar);
    void ShowControlBar(ControlBar* bar, bool show);
    // The bars the frame holds with their side and row, in docking order (so the bars of a
    // row come left to right).
    struct ControlBarPlace {
        ControlBar* bar;
        BarSide side;
        int row;
    };
    std::vector<ControlBarPlace> GetControlBarPlaces() const;
    // Places the bars and the client window (view or MDI client) in what is left.
    virtual void RecalcLayout();
    // The part of the client area left for the view after the bars.
    RECT GetInnerRect() const;
    StatusBar* GetStatusBar() const;

    // The view (frames with one view) and its document; MdiFrame answers for its active
    // child frame.
    virtual View* GetActiveView() const { return activeView_; }
    virtual void SetActiveView(View* view, bool notify = true);
    virtual Document* GetActiveDocument() const;
    // The frame whose view is active: an MdiFrame's active child, else this frame.
    virtual FrameWindow* GetActiveFrame() { return this; }
    // The window filling the inner rectangle: the view, or the MDI client.
    virtual HWND GetClientWindow() const;

    // Pane 0 of the status bar: text null or empty shows the idle text.
    void SetMessageText(const char* text);
    void SetIdleText(const char* text);  // default "Ready"
    const std::string& GetIdleText() const { return idleText_; }

    // Runs the command updates of every bar now (also done on idle).
    void UpdateControlBarsCmdUI();
    // Runs the update of one command through the route; what the handlers left in ui.
    bool UpdateCommand(CmdUI* ui);

    // Caption of the frame from its title and the active document.
    virtual void OnUpdateFrameTitle();
    // The frame is about to close (WM_CLOSE): the default asks the documents of its views
    // (CanCloseFrame) and then destroys the frame; a main frame closes every document
    // first and posts the quit message when it is gone.
    virtual void OnClose();

    bool OnCmdMsg(UINT id, int code, void* extra) override;
    bool PreTranslateMessage(MSG& msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    WindowClass GetWindowClass() const override;

    struct Bars;  // layout records

protected:
    // Heap-made frames (template-made child frames) delete themselves after destruction.
    bool autoDelete_ = false;
    void OnFinalDestroy() override;
    // Route steps: the active view; the frame's own map; the application (top-level only).
    bool RouteToView(UINT id, int code, void* extra);
    bool RouteToApplication(UINT id, int code, void* extra);

    std::string title_;
    std::string idleText_ = "Ready";
    HMENU menu_ = nullptr;
    HACCEL accel_ = nullptr;
    View* activeView_ = nullptr;
    Bars* bars_ = nullptr;
    friend class View;
    friend class DocTemplate;
};

// The main frame of the program (set by the application; cleared when it is destroyed).
FrameWindow* GetMainFrame();
void SetMainFrame(FrameWindow* frame);

// The client area of an MdiFrame, parent of the child frames. Derive to paint its
// background (WM_ERASEBKGND).
class MdiClient : public Window {
public:
    WindowClass GetWindowClass() const override;
};

class MdiFrame : public FrameWindow {
public:
    MdiFrame();
    ~MdiFrame() override;

    // Creates the frame (top-level) and its MDI client (CreateMdiClient).
    bool CreateFrame(const char* title, uint32_t style, const RECT& rect);
    virtual MdiClient* CreateMdiClient();  // default: a plain MdiClient, owned by the frame
    HWND GetMdiClient() const;

    // Child frames in creation order.
    std::vector<MdiChild*> GetMdiChildren() const;
    MdiChild* MdiGetActive(bool* maximized = nullptr) const;
    // Makes child the active one (WM_MDIACTIVATE to the old and the new child, its menu
    // on the bar, the focus to its view, the caption); null deactivates.
    void MdiActivate(MdiChild* child);
    void MdiNext();  // the next child in creation order
    void MdiCascade();
    void MdiTile(bool horizontal);
    void MdiMaximize(MdiChild* child);
    void MdiRestore(MdiChild* child);
    // The popup of the menu bar (index) that lists the child frames.
    int windowMenuIndex = -1;
    // Text of a child's entry in the window list ("&1 Caption" by default).
    virtual std::string WindowListText(MdiChild* child, int index);

    View* GetActiveView() const override;
    Document* GetActiveDocument() const override;
    FrameWindow* GetActiveFrame() override;
    HWND GetClientWindow() const override;
    void OnUpdateFrameTitle() override;
    void RecalcLayout() override;  // also fits maximised children to the client
    // Puts the active child's menu (or defaultMenu) on the bar.
    virtual void OnUpdateFrameMenu();
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    bool PreTranslateMessage(MSG& msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class MdiChild;
    void ChildGone(MdiChild* child);
    void GetWindowRectInParent(MdiChild* child);  // into its normal rectangle
    MdiClient* client_ = nullptr;
    bool ownsClient_ = false;
    MdiChild* active_ = nullptr;
};

// A frame inside the MDI client: a child window with its own caption (title, close and
// maximise boxes), holding one view.
class MdiChild : public FrameWindow {
public:
    MdiChild();
    ~MdiChild() override;
    // style: WS_OVERLAPPEDWINDOW-like bits (WS_CHILD is added); WS_MINIMIZE / WS_MAXIMIZE
    // start minimised / maximised; rect null = a cascaded default place.
    bool CreateChild(const char* title, uint32_t style, MdiFrame* frame, const RECT* rect = nullptr,
                     int32_t resourceId = 0);
    MdiFrame* GetMdiFrame() const { return frame_; }
    int32_t ResourceId() const { return resourceId_; }
    // The menu the main frame shows while this child is active (null: the frame's default).
    HMENU childMenu = nullptr;
    // The window menu of the caption (its icon, or a right click on the caption, sends
    // WM_SYSCOMMAND SC_MOUSEMENU, whose default shows it). The choice arrives as
    // WM_SYSCOMMAND with the item's id. ResetSystemMenu puts back Restore, Minimize,
    // Maximize and Close; a WM_SYSCOMMAND handler may append items before the default runs.
    std::vector<MenuItem> systemMenu;
    void ResetSystemMenu();

    void MdiActivate();
    void MdiMaximize();
    void MdiRestore();
    bool IsMaximized() const { return maximized_; }
    bool IsMinimized() const { return minimized_; }
    // The normal (not maximised) rectangle in the MDI client.
    RECT GetNormalRect() const { return normal_; }

    Document* GetActiveDocument() const override;
    void OnUpdateFrameTitle() override;
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    WindowClass GetWindowClass() const override;

    struct Caption;  // toolkit side of the caption

private:
    friend class MdiFrame;
    void SetState(bool maximized, bool minimized);
    void ShowSystemMenu();
    MdiFrame* frame_ = nullptr;
    int32_t resourceId_ = 0;
    bool maximized_ = false;
    bool minimized_ = false;
    RECT normal_{0, 0, 0, 0};
};

// WM_MDIACTIVATE for child as the framework's activation does it.
bool ActivateChildFrame(MdiChild* child);

}  // namespace ui
