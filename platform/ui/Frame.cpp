// Frames: command route, control-bar layout, menu bar and accelerators, status texts,
// MDI child management and captions.
#include "platform/ui/Frame.h"

#include "platform/ui/CommonControls.h"
#include "platform/ui/Document.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <map>
#include <memory>

namespace ui {

namespace qt {
// Backend of the menu bar, raising and child captions (qt/Frame_qt.cpp).
void SetMenuBar(HWND frame, const std::vector<MenuItem>* items);
void RaiseWindow(HWND hwnd);
void SetChildCaption(HWND child, bool on);
}  // namespace qt

// An accelerator handle is a plain pointer to this record. The records sit in the map of
// AccelTables, which never drops one, so a handle stays valid once it has been given out.
struct AccelRecord {
    std::vector<Accel> table;
};

// The bars of one frame. The pointers are not owned: a bar takes itself out in its destructor. The
// order of the entries matters, since bars that share a row are placed from left to right in that
// order.
struct FrameWindow::Bars {
    struct Entry {
        ControlBar* bar;
        BarSide side;
        int row;
    };
    std::vector<Entry> entries;
};

namespace {

FrameWindow* g_mainFrame = nullptr;
std::vector<FrameWindow*> g_frames;  // live frame objects, for the idle update
// Takes the result of AddIdleHandler, so the handler is hooked once for all frames, and a failed
// attempt is repeated by the next frame constructed.
bool g_idleHooked = false;

// Built on first use, so tables can be registered during static initialisation without depending
// on the order in which source files are initialised.
std::map<std::string, std::unique_ptr<AccelRecord>>& AccelTables() {
    static std::map<std::string, std::unique_ptr<AccelRecord>> m;
    return m;
}

void IdleUpdate(void*) {
    // An update handler may create or destroy frames. The loop therefore runs over a copy and
    // looks each frame up in the live list before touching it; a pointer that has left the list is
    // skipped without being dereferenced.
    std::vector<FrameWindow*> frames = g_frames;
    for (FrameWindow* f : frames)
        if (std::find(g_frames.begin(), g_frames.end(), f) != g_frames.end() && f->Handle())
            f->UpdateControlBarsCmdUI();
}

// The code is the high word of WM_COMMAND: 0 comes from a menu, 1 from an accelerator. Other
// values are notifications of a control and must not run a command that merely shares the id.
bool IsCommandCode(int code) { return code == 0 || code == 1; }

// The prompt of a command: its string up to the first line break.
std::string PromptOf(UINT id) {
    const char* s = LoadString(id);
    if (!s) return {};
    std::string t = s;
    size_t nl = t.find('\n');
    return nl == std::string::npos ? t : t.substr(0, nl);
}

}  // namespace

// ---- accelerators -------------------------------------------------------------------

HACCEL RegisterAccelerators(const char* name, const std::vector<Accel>& table) {
    if (!name) return nullptr;
    if (auto it = AccelTables().find(name); it != AccelTables().end()) {
        // The record is kept and only its content replaced, so handles obtained earlier under this
        // name see the new keys at once.
        it->second->table = table;
        return it->second.get();
    }
    auto rec = std::make_unique<AccelRecord>();
    rec->table = table;
    // The handle is taken before the move, because rec is empty afterwards. The record itself
    // stays at the same address when its ownership goes to the map.
    HACCEL h = rec.get();
    AccelTables()[name] = std::move(rec);
    return h;
}

HACCEL LoadAccelerators(const char* name) {
    if (!name) return nullptr;
    auto it = AccelTables().find(name);
    return it == AccelTables().end() ? nullptr : it->second.get();
}

const std::vector<Accel>* GetAccelerators(HACCEL table) { return table ? &table->table : nullptr; }

// True means that the key is used up and must not be dispatched further. Entries are tried in
// table order and the first one that fits in kind, key and modifiers decides, even when its
// command turns out to be disabled.
bool TranslateAccelerator(HWND target, HACCEL table, const MSG& msg) {
    if (!table || !IsWindow(target)) return false;
    const bool character = msg.message == WM_CHAR || msg.message == WM_SYSCHAR;
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN && !character) return false;
    uint8_t mods = 0;
    // GetKeyState reports a held key in its top bit, which makes the result negative.
    if (GetKeyState(VK_SHIFT) < 0) mods |= FSHIFT;
    if (GetKeyState(VK_CONTROL) < 0) mods |= FCONTROL;
    if (GetKeyState(VK_MENU) < 0 || (msg.lParam & KF_ALTDOWN_BIT)) mods |= FALT;
    // Virtual-key entries go with key messages and character entries with character messages. The
    // first test below is true when the two kinds differ, so a character code is never compared
    // with a virtual key of the same number.
    for (const Accel& a : table->table) {
        // A character entry stands for the typed character, whatever Shift made it.
        if (((a.fVirt & FVIRTKEY) != 0) == character || a.key != UINT(msg.wParam)) continue;
        // Modifiers have to match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S. For
        // characters Shift is dropped on both sides, so an entry for '?' without modifiers fits
        // although Shift was held to type it (mods FSHIFT, held 0).
        const uint8_t held = character ? uint8_t(mods & ~FSHIFT) : mods;
        if ((a.fVirt & (character ? FCONTROL | FALT : FSHIFT | FCONTROL | FALT)) != held) continue;
        // A command its update disables is not sent: the key still counts as used.
        CmdUI ui;
        ui.id = a.cmd;
        if (Window* w = FromHandle(target)) w->OnCmdMsg(a.cmd, kCommandUpdate, &ui);
        // The update handler that ran just before may have destroyed the target, hence the second
        // IsWindow. The 1 in the high word marks the command as coming from an accelerator.
        if (ui.enabled && IsWindow(target)) SendMessage(target, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return true;
    }
    return false;
}

namespace {
// Considers virtual-key entries alone, and the modifiers must be equal, not merely included:
// asking for F5 with no modifiers does not find Ctrl+F5.
bool TableHasKey(HACCEL table, UINT vk, uint8_t mods) {
    if (!table) return false;
    for (const Accel& a : table->table)
        if ((a.fVirt & FVIRTKEY) && a.key == vk && (a.fVirt & (FSHIFT | FCONTROL | FALT)) == mods) return true;
    return false;
}
}  // namespace

// Looks in the active child's table before the frame's own, the same order in which
// MdiFrame::PreTranslateMessage tries them.
bool FrameWindow::HasKey(UINT vk, uint8_t mods) const {
    if (auto* mdi = dynamic_cast<const MdiFrame*>(this))
        if (MdiChild* c = mdi->MdiGetActive(); c && TableHasKey(c->GetAccelerators(), vk, mods)) return true;
    return TableHasKey(accel_, vk, mods);
}

// Builds the text shown beside a menu item. The prefixes have a fixed order whatever the order of
// the flags: FCONTROL and FSHIFT with 'S' give "Ctrl+Shift+S", and VK_F1 + 4 gives "F5". A key
// without a name appears as its number after '#'.
std::string AcceleratorKeyText(uint8_t fVirt, UINT key) {
    std::string s;
    if (fVirt & FCONTROL) s += "Ctrl+";
    if (fVirt & FSHIFT) s += "Shift+";
    if (fVirt & FALT) s += "Alt+";
    UINT k = key;
    // The virtual-key codes of letters and digits equal their upper-case ASCII codes, so the code
    // can be appended as a character.
    if ((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9')) s += char(k);
    else if (k >= VK_F1 && k <= VK_F24) s += "F" + std::to_string(k - VK_F1 + 1);
    else if (k >= VK_NUMPAD0 && k <= VK_NUMPAD9) s += "Num " + std::to_string(k - VK_NUMPAD0);
    else {
        switch (k) {
        case VK_SPACE: s += "Space"; break;
        case VK_RETURN: s += "Enter"; break;
        case VK_ESCAPE: s += "Esc"; break;
        case VK_TAB: s += "Tab"; break;
        case VK_BACK: s += "Backspace"; break;
        case VK_DELETE: s += "Del"; break;
        case VK_INSERT: s += "Ins"; break;
        case VK_HOME: s += "Home"; break;
        case VK_END: s += "End"; break;
        case VK_PRIOR: s += "PgUp"; break;
        case VK_NEXT: s += "PgDn"; break;
        case VK_LEFT: s += "Left"; break;
        case VK_RIGHT: s += "Right"; break;
        case VK_UP: s += "Up"; break;
        case VK_DOWN: s += "Down"; break;
        case VK_ADD: s += "Num +"; break;
        case VK_SUBTRACT: s += "Num -"; break;
        case VK_MULTIPLY: s += "Num *"; break;
        case VK_DIVIDE: s += "Num /"; break;
        default: s += "#" + std::to_string(k); break;
        }
    }
    return s;
}

// With several keys for one command the first in the table is the one shown. The result is empty
// when the command has no key.
std::string GetAcceleratorText(HACCEL table, UINT cmd) {
    if (!table) return {};
    for (const Accel& a : table->table)
        if (a.cmd == cmd) return AcceleratorKeyText(a.fVirt, a.key);
    return {};
}

// ---- FrameWindow ---------------------------------------------------------------------------

ControlBar::~ControlBar() {
    // The window goes first, while the object is still a ControlBar and its overrides can answer
    // the last messages.
    Destroy();
    // The bar does not know which frame holds it, so every live frame is asked to forget it.
    // Without this a frame would keep a dangling pointer and use it at the next layout or idle
    // update.
    for (FrameWindow* f : g_frames) f->RemoveControlBar(this);
}

LRESULT ControlBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND parent = GetParent(Handle());
    // The controls on a bar send their commands to the bar. Its own map has the first chance; what
    // it does not take goes on to the parent unchanged, so the frame can route it like a menu
    // command.
    if (message == WM_COMMAND) {
        if (OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr)) return 0;
        return parent ? ui::SendMessage(parent, message, wParam, lParam) : 0;
    }
    if (message == WM_NOTIFY) {
        LRESULT r = 0;
        if (DispatchToMap(message, wParam, lParam, &r)) return r;
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        // The bar's own notifications (TBN_DROPDOWN) are sent to the frame directly.
        return parent && hdr && hdr->hwndFrom != Handle() ? ui::SendMessage(parent, message, wParam, lParam) : 0;
    }
    return Window::WindowProc(message, wParam, lParam);
}

FrameWindow* GetMainFrame() { return g_mainFrame; }
void SetMainFrame(FrameWindow* frame) { g_mainFrame = frame; }

FrameWindow::FrameWindow() : bars_(new Bars) {
    g_frames.push_back(this);
    if (!g_idleHooked) g_idleHooked = AddIdleHandler(&IdleUpdate, nullptr);
}

FrameWindow::~FrameWindow() {
    // The window is destroyed while bars_ still exists, because layout and status bar lookups
    // during the teardown read it. The frame then leaves g_frames, so bars that outlive it no
    // longer reach it from their destructors.
    Destroy();
    g_frames.erase(std::remove(g_frames.begin(), g_frames.end(), this), g_frames.end());
    if (g_mainFrame == this) g_mainFrame = nullptr;
    delete bars_;
}

WindowClass FrameWindow::GetWindowClass() const {
    WindowClass wc;
    wc.name = "Frame";
    wc.background = RGB(212, 208, 200);
    return wc;
}

// Last call for a window that is gone. The main frame pointer is cleared here as well as in the
// destructor, since a frame without autoDelete_ lives on as an object. With autoDelete_ the object
// no longer exists when this returns, so callers must not touch it.
void FrameWindow::OnFinalDestroy() {
    if (g_mainFrame == this) g_mainFrame = nullptr;
    if (autoDelete_) delete this;
}

void FrameWindow::SetTitle(const char* title) {
    // Only the base text is stored, also before there is a window. OnUpdateFrameTitle puts the
    // caption together from it each time, so document names never pile up in title_.
    title_ = title ? title : "";
    if (Handle()) OnUpdateFrameTitle();
}

// Needs an existing window: without one the menu is not remembered and the call fails.
bool FrameWindow::SetMenu(HMENU menu) {
    if (!Handle()) return false;
    menu_ = menu;
    DrawMenuBar();
    return true;
}

void FrameWindow::DrawMenuBar() {
    if (!Handle()) return;
    qt::SetMenuBar(Handle(), GetMenuItems(menu_));
    // The menu bar can change the height of the client area, so bars and client window are placed
    // anew.
    RecalcLayout();
}

void FrameWindow::AddControlBar(ControlBar* bar, BarSide side, int row) {
    if (!bar) return;
    // A bar already on this frame is moved rather than entered twice.
    RemoveControlBar(bar);
    if (row < 0) {
        row = 0;
        // A negative row asks for a new row further in than the existing ones of that side. With
        // rows 0 and 2 in use the bar gets row 3; on an empty side it gets row 0. Stored rows are
        // thus never negative, which GetInnerRect relies on.
        for (const Bars::Entry& e : bars_->entries)
            if (e.side == side) row = std::max(row, e.row + 1);
    }
    bars_->entries.push_back(Bars::Entry{bar, side, row});
    RecalcLayout();
}

bool FrameWindow::DockControlBarAfter(ControlBar* bar, ControlBar* leftBar) {
    if (!bar || bar == leftBar) return false;
    // The removal comes before the search, because erasing from the vector would invalidate the
    // iterator found there.
    RemoveControlBar(bar);
    auto& v = bars_->entries;
    auto it = std::find_if(v.begin(), v.end(), [leftBar](const Bars::Entry& e) { return e.bar == leftBar; });
    if (it == v.end()) return false;
    Bars::Entry e{bar, it->side, it->row};
    // The new entry takes over side and row of leftBar and stands directly behind it. LayoutSide
    // sorts stably, so this position in the vector is what puts the bar to its right.
    v.insert(it + 1, e);
    RecalcLayout();
    return true;
}

// Only drops the entry and does not lay out again, as it also runs while a bar is being destroyed.
// Callers that want the gap closed call RecalcLayout afterwards.
void FrameWindow::RemoveControlBar(ControlBar* bar) {
    auto& v = bars_->entries;
    v.erase(std::remove_if(v.begin(), v.end(), [bar](const Bars::Entry& e) { return e.bar == bar; }), v.end());
}

std::vector<FrameWindow::ControlBarPlace> FrameWindow::GetControlBarPlaces() const {
    std::vector<ControlBarPlace> out;
    for (const Bars::Entry& e : bars_->entries) out.push_back(ControlBarPlace{e.bar, e.side, e.row});
    return out;
}

void FrameWindow::ShowControlBar(ControlBar* bar, bool show) {
    if (!bar || !bar->Handle()) return;
    // SW_SHOWNA shows the bar without activating it, so the focus stays where the user is working.
    // The layout that follows gives the space of a hidden bar back to the client window.
    ShowWindow(bar->Handle(), show ? SW_SHOWNA : SW_HIDE);
    RecalcLayout();
}

StatusBar* FrameWindow::GetStatusBar() const {
    // The control id alone is not enough: the bar must also really be a StatusBar, otherwise the
    // search goes on.
    for (const Bars::Entry& e : bars_->entries)
        if (e.bar->Handle() && GetDlgCtrlID(e.bar->Handle()) == kIdwStatusBar)
            if (auto* sb = dynamic_cast<StatusBar*>(e.bar)) return sb;
    return nullptr;
}

namespace {
// Lays out the rows of one side; inner is narrowed by what they take.
void LayoutSide(std::vector<FrameWindow::Bars::Entry*> bars, BarSide side, RECT* inner) {
    // The status bar is outermost; then rows in order, from the edge inwards.
    std::stable_sort(bars.begin(), bars.end(), [](auto* a, auto* b) {
        bool sa = GetDlgCtrlID(a->bar->Handle()) == kIdwStatusBar;
        bool sb = GetDlgCtrlID(b->bar->Handle()) == kIdwStatusBar;
        if (sa != sb) return sa;
        return a->row < b->row;
    });
    size_t i = 0;
    while (i < bars.size()) {
        // The bars from i up to j form one strip: same row and same answer to being the status
        // bar. A status bar entered with row 0 thus does not share a strip with a tool bar of row
        // 0.
        size_t j = i;
        int row = bars[i]->row;
        bool status = GetDlgCtrlID(bars[i]->bar->Handle()) == kIdwStatusBar;
        while (j < bars.size() && bars[j]->row == row &&
               (GetDlgCtrlID(bars[j]->bar->Handle()) == kIdwStatusBar) == status)
            ++j;
        int h = 0;
        // The tallest bar sets the height of the strip and all bars in it get that height. It is
        // then cut to the space left, so inner can shrink to nothing but never turn inside out.
        for (size_t k = i; k < j; ++k) h = std::max(h, int(bars[k]->bar->CalcFixedSize().cy));
        if (h > inner->bottom - inner->top) h = std::max(0, inner->bottom - inner->top);
        // Top strips grow downwards and bottom strips upwards. With inner from 0 to 600, a status
        // bar of 20 lands at y 580 and the next bottom row of 30 at y 550.
        int y = side == kBarTop ? inner->top : inner->bottom - h;
        int x = inner->left;
        for (size_t k = i; k < j; ++k) {
            ControlBar* b = bars[k]->bar;
            // A stretching bar takes the whole rest of the strip, so bars after it in the same row
            // end up with width 0. The others get their own width, cut at the right edge.
            int w = b->Stretches() ? inner->right - x : std::min<int>(b->CalcFixedSize().cx, inner->right - x);
            MoveWindow(b->Handle(), x, y, std::max(0, w), h, true);
            x += std::max(0, w);
        }
        if (side == kBarTop) inner->top += h;
        else inner->bottom -= h;
        i = j;
    }
}
}  // namespace

RECT FrameWindow::GetInnerRect() const {
    RECT inner{0, 0, 0, 0};
    ui::GetClientRect(Handle(), &inner);
    // Same arithmetic as RecalcLayout, without moving anything.
    int top = 0, bottom = 0;
    std::map<std::pair<int, int>, int> rows;  // (side, row) -> height
    for (const Bars::Entry& e : bars_->entries) {
        if (!e.bar->Handle() || !IsWindowVisible(e.bar->Handle())) continue;
        // The key -1 gives the status bar a strip of its own, as in LayoutSide. It cannot clash
        // with a real row, since stored rows start at 0.
        int key = GetDlgCtrlID(e.bar->Handle()) == kIdwStatusBar ? -1 : e.row;
        int& h = rows[{int(e.side), key}];
        h = std::max(h, int(e.bar->CalcFixedSize().cy));
    }
    // Picks one of the two totals by side and adds the height of the strip to it, the height being
    // that of the tallest bar found for the key.
    for (auto& r : rows) (r.first.first == kBarTop ? top : bottom) += r.second;
    // Clamped in this order, so a frame too small for its bars yields an empty rectangle and not
    // one with top below bottom.
    inner.top = std::min(inner.bottom, inner.top + top);
    inner.bottom = std::max(inner.top, inner.bottom - bottom);
    return inner;
}

void FrameWindow::RecalcLayout() {
    HWND self = Handle();
    if (!self) return;
    RECT inner{0, 0, 0, 0};
    ui::GetClientRect(self, &inner);
    // Both sides narrow the same rectangle, the top first. In a frame too low for everything the
    // top bars therefore keep their height and the bottom ones are cut.
    for (BarSide side : {kBarTop, kBarBottom}) {
        std::vector<Bars::Entry*> list;
        // Tests the style bit of the bar and not IsWindowVisible, which also depends on the
        // parents. Bars are thus placed properly even while the frame itself is still hidden.
        for (Bars::Entry& e : bars_->entries)
            if (e.side == side && e.bar->Handle() && (GetWindowStyle(e.bar->Handle()) & WS_VISIBLE))
                list.push_back(&e);
        LayoutSide(list, side, &inner);
    }
    // The client window is moved last, as it fills whatever the bars have left.
    HWND client = GetClientWindow();
    if (client && IsWindow(client))
        MoveWindow(client, inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top, true);
}

// The active view fills the frame; before there is one, the child with the id of the first pane
// does. MdiFrame overrides this with its MDI client.
HWND FrameWindow::GetClientWindow() const {
    if (activeView_ && activeView_->Handle()) return activeView_->Handle();
    return ui::GetDlgItem(Handle(), kIdwPaneFirst);
}

void FrameWindow::SetActiveView(View* view, bool notify) {
    View* old = activeView_;
    if (old == view) return;
    // Set before the views are told, so a handler that asks the frame already gets the new view.
    // Choosing the same view again tells nobody.
    activeView_ = view;
    if (!notify) return;
    if (old && old->Handle()) old->OnActivateView(false, view, old);
    if (view && view->Handle()) view->OnActivateView(true, view, old);
}

Document* FrameWindow::GetActiveDocument() const {
    View* v = GetActiveView();
    return v ? v->GetDocument() : nullptr;
}

void FrameWindow::SetMessageText(const char* text) {
    StatusBar* sb = GetStatusBar();
    if (!sb) return;
    // Null and empty text both bring back the idle text, so a command without a prompt does not
    // leave the bar blank.
    sb->SetPaneText(0, text && *text ? text : idleText_.c_str());
}

// Stores the text only. It appears the next time SetMessageText is called without a text, for
// instance when a menu closes.
void FrameWindow::SetIdleText(const char* text) { idleText_ = text ? text : ""; }

void FrameWindow::UpdateControlBarsCmdUI() {
    // Copy: an update handler may add or remove bars.
    std::vector<ControlBar*> bars;
    for (const Bars::Entry& e : bars_->entries) bars.push_back(e.bar);
    for (ControlBar* b : bars)
        if (b->Handle() && IsWindowVisible(b->Handle())) b->OnUpdateCmdUI(this);
}

bool FrameWindow::UpdateCommand(CmdUI* ui) {
    if (!ui) return false;
    ui->handled = OnCmdMsg(ui->id, kCommandUpdate, ui);
    return ui->handled;
}

// Title "App" with a document "take1" becomes "App - take1". Without a document, with an untitled
// one or with addToTitle off, the base title stands alone.
void FrameWindow::OnUpdateFrameTitle() {
    std::string t = title_;
    Document* d = GetActiveDocument();
    if (addToTitle && d && !d->GetTitle().empty()) t += " - " + d->GetTitle();
    ui::SetWindowText(Handle(), t.c_str());
}

void FrameWindow::OnClose() {
    // The handle is kept in a local because destroying the window can delete this object when
    // autoDelete_ is set. After each DestroyWindow or OnCloseDocument below only locals are used.
    HWND self = Handle();
    if (this == g_mainFrame) {
        // Closing the documents can be refused. The main frame then stays and the program goes on;
        // otherwise its window goes and the message loop is told to end.
        if (!CloseAllDocuments()) return;
        DestroyWindow(self);
        PostQuitMessage(0);
        return;
    }
    Document* d = GetActiveDocument();
    if (d && !d->CanCloseFrame(this)) return;
    // The document's last frame closes the document (which destroys the frame).
    if (d) {
        // Counts the document's views that sit in other frames. If there are some, only this frame
        // closes and the document stays open in the others.
        int frames = 0;
        for (View* v : d->GetViews())
            if (v->GetParentFrame() && v->GetParentFrame() != this) ++frames;
        if (frames == 0) {
            d->OnCloseDocument();
            // Closing the document normally takes the frame along, so the window is destroyed here
            // only if it still exists.
            if (IsWindow(self)) DestroyWindow(self);
            return;
        }
    }
    DestroyWindow(self);
}

bool FrameWindow::RouteToView(UINT id, int code, void* extra) {
    View* v = GetActiveView();
    return v && v->Handle() && v->OnCmdMsg(id, code, extra);
}

bool FrameWindow::RouteToApplication(UINT id, int code, void* extra) {
    Application* app = Application::Instance();
    return app && app->OnCmdMsg(id, code, extra);
}

// The route of a command: active view, the frame's own map, then the application. The first that
// takes it ends the route. Update queries (kCommandUpdate) travel the same way, so the state of an
// item comes from the place that would run it.
bool FrameWindow::OnCmdMsg(UINT id, int code, void* extra) {
    if (RouteToView(id, code, extra)) return true;
    if (Window::OnCmdMsg(id, code, extra)) return true;
    bool topLevel = Handle() && !(GetWindowStyle(Handle()) & WS_CHILD);
    // A child frame stops here and lets its top-level frame go on. Otherwise the application would
    // be asked before the main frame's own map.
    if (!topLevel) return false;
    if (id == ID_APP_EXIT && (IsCommandCode(code) || code == kCommandUpdate)) {
        // Posted rather than sent, so the command has returned through the whole route before the
        // close begins to destroy the window. An update query is only answered as handled.
        if (code != kCommandUpdate) PostMessage(WM_CLOSE);
        return true;
    }
    return RouteToApplication(id, code, extra);
}

bool FrameWindow::PreTranslateMessage(MSG& msg) {
    HWND self = Handle();
    // Child frames leave the keys to the top-level frame, which routes to them.
    if (!self || (GetWindowStyle(self) & WS_CHILD)) return false;
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN && msg.message != WM_CHAR && msg.message != WM_SYSCHAR)
        return false;
    // Keys of windows outside this frame, such as another top-level window, are left alone.
    if (msg.hwnd != self && !IsChild(self, msg.hwnd)) return false;
    return TranslateAccelerator(self, accel_, msg);
}

LRESULT FrameWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT r = 0;
    // WM_COMMAND is held back from the direct dispatch, because OnCmdMsg reaches the same map
    // after the view. Dispatching it here would let the frame take commands ahead of its view.
    if (message != WM_COMMAND && DispatchToMap(message, wParam, lParam, &r)) return r;
    switch (message) {
    case WM_COMMAND:
        if (OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr)) return 0;
        return DefWindowProc(Handle(), message, wParam, lParam);
    case WM_SIZE:
        RecalcLayout();
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_SETFOCUS:
        // The frame passes the focus on to its view, so that typing arrives there after the frame
        // has been activated.
        if (View* v = GetActiveView(); v && v->Handle() && IsWindowVisible(v->Handle())) ui::SetFocus(v->Handle());
        return 0;
    case WM_MENUSELECT: {
        UINT flags = HIWORD(wParam);
        // All flag bits set together with a null menu is how WM_MENUSELECT reports that the menu
        // was closed; the idle text returns then. Submenus and separators leave the present text
        // as it is.
        if (flags == 0xFFFF && lParam == 0) {
            SetMessageText(nullptr);
        } else if (!(flags & MF_POPUP) && !(flags & MF_SEPARATOR)) {
            std::string p = PromptOf(LOWORD(wParam));
            SetMessageText(p.c_str());
        }
        return 0;
    }
    default:
        return DefWindowProc(Handle(), message, wParam, lParam);
    }
}

// ---- MDI -----------------------------------------------------------------------------

WindowClass MdiClient::GetWindowClass() const {
    WindowClass wc;
    wc.name = "MdiClient";
    wc.background = RGB(128, 128, 128);
    return wc;
}

MdiFrame::MdiFrame() = default;

MdiFrame::~MdiFrame() {
    // The client's window goes down with the frame's, so the client object may be deleted only
    // afterwards. Calling Destroy here also keeps the MdiFrame overrides in force during the
    // teardown, which a base class destructor could not do.
    Destroy();
    if (ownsClient_) delete client_;
}

bool MdiFrame::CreateFrame(const char* title, uint32_t style, const RECT& rect) {
    title_ = title ? title : "";
    // WS_CHILD is removed because command routing and key translation treat a frame with that
    // style as a child and would stop short of the application and the accelerators.
    if (!Create(title, style & ~WS_CHILD, rect, nullptr)) return false;
    client_ = CreateMdiClient();
    if (!client_) return false;
    // The client starts in the space the bars leave. RecalcLayout at the end places it again,
    // which is also needed when no menu was set.
    RECT inner = GetInnerRect();
    if (!client_->Create("", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, inner, Handle(), kIdwPaneFirst,
                         WS_EX_CLIENTEDGE))
        return false;
    if (menu_ == nullptr && defaultMenu) SetMenu(defaultMenu);
    RecalcLayout();
    return true;
}

MdiClient* MdiFrame::CreateMdiClient() {
    // Marks the client for deletion in the destructor. An override that returns a client with
    // another owner must leave the flag alone, or the object is deleted twice.
    ownsClient_ = true;
    return new MdiClient;
}

HWND MdiFrame::GetMdiClient() const { return client_ ? client_->Handle() : nullptr; }

HWND MdiFrame::GetClientWindow() const { return GetMdiClient(); }

// Lists the children in the sibling order of their windows, hidden and minimised ones included.
// Tiling, cycling and the window list commands all start from this order.
std::vector<MdiChild*> MdiFrame::GetMdiChildren() const {
    std::vector<MdiChild*> out;
    for (HWND c = GetFirstChild(GetMdiClient()); c; c = GetNextSibling(c))
        if (auto* m = dynamic_cast<MdiChild*>(FromHandle(c)); m && m->frame_ == this) out.push_back(m);
    return out;
}

MdiChild* MdiFrame::MdiGetActive(bool* maximized) const {
    // A child whose window is gone counts as no active child, so callers can use the handle of the
    // result.
    MdiChild* a = active_ && active_->Handle() ? active_ : nullptr;
    if (maximized) *maximized = a && a->maximized_;
    return a;
}

View* MdiFrame::GetActiveView() const {
    MdiChild* c = MdiGetActive();
    return c ? c->GetActiveView() : nullptr;
}

Document* MdiFrame::GetActiveDocument() const {
    MdiChild* c = MdiGetActive();
    return c ? c->GetActiveDocument() : nullptr;
}

FrameWindow* MdiFrame::GetActiveFrame() {
    MdiChild* c = MdiGetActive();
    return c ? static_cast<FrameWindow*>(c) : this;
}

void MdiFrame::MdiActivate(MdiChild* child) {
    // Null is allowed and means that no child is active. A child without a window or of another
    // frame is ignored.
    if (child && (!child->Handle() || child->frame_ != this)) return;
    MdiChild* old = MdiGetActive();
    // For a child already active just the focus is put back into its view, without messages or
    // changes of state.
    if (old == child) {
        if (child && child->GetActiveView() && child->GetActiveView()->Handle())
            ui::SetFocus(child->GetActiveView()->Handle());
        return;
    }
    // A maximised child hands the maximised state on, as one child fills the client.
    bool keepMax = old && old->maximized_ && child;
    // Switched before any message goes out, so handlers that ask for the active child get the new
    // one. The handles are saved first because those handlers may destroy either window; after
    // each message IsWindow decides whether the object may still be used.
    active_ = child;
    HWND oldH = old ? old->Handle() : nullptr;
    HWND newH = child ? child->Handle() : nullptr;
    if (old) {
        ui::SendMessage(oldH, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(oldH), reinterpret_cast<LPARAM>(newH));
        if (IsWindow(oldH)) {
            if (View* v = old->GetActiveView(); v && v->Handle()) v->OnActivateView(false, nullptr, v);
            // The old child is restored before the new one is maximised, so two children are never
            // maximised at once.
            if (keepMax) MdiRestore(old);
            ui::InvalidateRect(oldH, nullptr, false);
            qt::SetChildCaption(oldH, !old->maximized_);
        }
    }
    if (child && IsWindow(newH)) {
        qt::RaiseWindow(newH);
        // Comes before the activation message, so the child is already at its final size when it
        // hears of it.
        if (keepMax) MdiMaximize(child);
        ui::SendMessage(newH, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(oldH), reinterpret_cast<LPARAM>(newH));
        if (IsWindow(newH)) {
            qt::SetChildCaption(newH, !child->maximized_);
            View* v = child->GetActiveView();
            if (v && v->Handle()) v->OnActivateView(true, v, nullptr);
            else ui::SetFocus(newH);
        }
    }
    // Runs for a null child too, which brings back the default menu and the plain title.
    OnUpdateFrameMenu();
    OnUpdateFrameTitle();
}

void MdiFrame::MdiNext() {
    std::vector<MdiChild*> v;
    for (MdiChild* c : GetMdiChildren())
        if (IsWindowVisible(c->Handle())) v.push_back(c);
    if (v.empty()) return;
    auto it = std::find(v.begin(), v.end(), MdiGetActive());
    // Steps to the next visible child and wraps around: from the last of three it goes to the
    // first. An active child not in the list also leads to the first; the test for end comes first
    // so that end is never incremented.
    if (it == v.end() || ++it == v.end()) it = v.begin();
    MdiActivate(*it);
}

void MdiFrame::MdiCascade() {
    RECT rc{0, 0, 0, 0};
    ui::GetClientRect(GetMdiClient(), &rc);
    int step = 24, n = 0;
    for (MdiChild* c : GetMdiChildren()) {
        if (!IsWindowVisible(c->Handle()) || c->minimized_) continue;
        if (c->maximized_) MdiRestore(c);
        // Each child gets two thirds of the client area, but at least 100 by 80, and is shifted by
        // 24 from the one before. In a client of 900 by 600 they are 600 by 400 at 0, 24, 48 and
        // so on.
        int w = std::max(100, (rc.right - rc.left) * 2 / 3), h = std::max(80, (rc.bottom - rc.top) * 2 / 3);
        MoveWindow(c->Handle(), n * step, n * step, w, h, true);
        qt::RaiseWindow(c->Handle());
        ++n;
    }
    // Each child was raised in turn, which would leave the last one on top, so the active child is
    // raised again.
    if (MdiChild* a = MdiGetActive()) qt::RaiseWindow(a->Handle());
}

void MdiFrame::MdiTile(bool horizontal) {
    RECT rc{0, 0, 0, 0};
    ui::GetClientRect(GetMdiClient(), &rc);
    std::vector<MdiChild*> v;
    for (MdiChild* c : GetMdiChildren())
        if (IsWindowVisible(c->Handle()) && !c->minimized_) v.push_back(c);
    int n = int(v.size());
    for (int i = 0; i < n; ++i) {
        MdiChild* c = v[size_t(i)];
        if (c->maximized_) MdiRestore(c);
        int W = rc.right - rc.left, H = rc.bottom - rc.top;
        // The size is the difference of two rounded edges, not H / n, so no gap remains. With H
        // 100 and three children the edges are 0, 33, 66 and 100 and the heights 33, 33 and 34.
        // With no children the loop never runs and nothing is divided by 0.
        if (horizontal) MoveWindow(c->Handle(), 0, H * i / n, W, H * (i + 1) / n - H * i / n, true);
        else MoveWindow(c->Handle(), W * i / n, 0, W * (i + 1) / n - W * i / n, H, true);
    }
}

void MdiFrame::MdiMaximize(MdiChild* child) {
    // A second call must not get past this point: it would save the full client area as the normal
    // position and the child could not return to its old place.
    if (!child || !child->Handle() || child->maximized_) return;
    // Saved before the move. A minimised child is left out, since its window is just the small box
    // and normal_ still holds the position to go back to.
    if (!child->minimized_) GetWindowRectInParent(child);
    child->SetState(true, false);
    RECT rc{0, 0, 0, 0};
    ui::GetClientRect(GetMdiClient(), &rc);
    MoveWindow(child->Handle(), 0, 0, rc.right, rc.bottom, true);
    qt::RaiseWindow(child->Handle());
    OnUpdateFrameTitle();
}

void MdiFrame::MdiRestore(MdiChild* child) {
    if (!child || !child->Handle() || (!child->maximized_ && !child->minimized_)) return;
    // Clears both states, so this brings a child back from maximised as well as from minimised to
    // the rectangle in normal_.
    child->SetState(false, false);
    const RECT& r = child->normal_;
    MoveWindow(child->Handle(), r.left, r.top, r.right - r.left, r.bottom - r.top, true);
    OnUpdateFrameTitle();
}

void MdiFrame::GetWindowRectInParent(MdiChild* child) {
    RECT wr{0, 0, 0, 0};
    if (!GetWindowRect(child->Handle(), &wr)) return;
    POINT p{wr.left, wr.top};
    // GetWindowRect gives screen coordinates, MoveWindow wants those of the client. With the
    // client at 100,200 on the screen, a window from 110,220 to 310,320 is stored as 10,20 to
    // 210,120.
    ScreenToClient(GetMdiClient(), &p);
    child->normal_ = RECT{p.x, p.y, p.x + wr.right - wr.left, p.y + wr.bottom - wr.top};
}

void MdiFrame::RecalcLayout() {
    // The base class sizes the client window first; a maximised child then has to follow its new
    // size.
    FrameWindow::RecalcLayout();
    RECT rc{0, 0, 0, 0};
    if (!ui::GetClientRect(GetMdiClient(), &rc)) return;
    for (MdiChild* c : GetMdiChildren())
        if (c->maximized_) MoveWindow(c->Handle(), 0, 0, rc.right, rc.bottom, true);
}

std::string MdiFrame::WindowListText(MdiChild* child, int index) {
    char caption[256];
    ui::GetWindowText(child->Handle(), caption, sizeof caption);
    // The numbers start at 1 and the '&' makes the digit the menu mnemonic: index 0 with the
    // caption "take1" gives "&1 take1".
    return std::string("&") + std::to_string(index + 1) + " " + caption;
}

void MdiFrame::OnUpdateFrameTitle() {
    std::string t = title_;
    bool maxed = false;
    MdiChild* c = MdiGetActive(&maxed);
    // A maximised child shows no caption of its own, so its text moves into the main title, as in
    // "App - [take1]".
    if (addToTitle && c && maxed) {
        char caption[256];
        ui::GetWindowText(c->Handle(), caption, sizeof caption);
        t += std::string(" - [") + caption + "]";
    }
    ui::SetWindowText(Handle(), t.c_str());
}

void MdiFrame::OnUpdateFrameMenu() {
    // The first menu found wins: that of the document, then the child's childMenu, then that of
    // the document's template. If none is set the frame's default menu is used.
    HMENU want = defaultMenu;
    if (MdiChild* c = MdiGetActive()) {
        HMENU m = c->childMenu;
        if (Document* d = c->GetActiveDocument()) {
            if (HMENU dm = d->GetDefaultMenu()) m = dm;
            else if (!m && d->GetDocTemplate()) m = d->GetDocTemplate()->GetMenu();
        }
        if (m) want = m;
    }
    // An unchanged menu is not set again, which saves rebuilding the bar and a new layout at each
    // activation.
    if (want != menu_) SetMenu(want);
}

void MdiFrame::ChildGone(MdiChild* child) {
    if (active_ != child) return;
    // Cleared first, so that MdiActivate below sees no old child and sends no deactivation to a
    // window being destroyed.
    active_ = nullptr;
    // The whole frame is going: nothing to hand the activation to.
    if (!Handle() || (Handle()->wr_Flags & kWindowDestroying)) return;
    // The previous child in creation order takes over, else the next one.
    MdiChild* next = nullptr;
    std::vector<MdiChild*> v = GetMdiChildren();
    auto it = std::find(v.begin(), v.end(), child);
    if (it != v.end()) {
        // Walks back from the closing child to the nearest visible one. With A, B and C and B
        // closing, A takes over if visible, else C. The decrement stands at the top of the body
        // because it points at the child itself to begin with.
        for (auto p = it; p != v.begin();) {
            --p;
            if (IsWindowVisible((*p)->Handle())) {
                next = *p;
                break;
            }
        }
        for (auto n = it + 1; !next && n != v.end(); ++n)
            if (IsWindowVisible((*n)->Handle())) next = *n;
    }
    if (next) {
        // MdiActivate hands the maximised state on only from an active child, and there is none
        // any more, so it is passed on here.
        if (child->maximized_) MdiMaximize(next);
        MdiActivate(next);
    } else {
        OnUpdateFrameMenu();
        OnUpdateFrameTitle();
    }
}

// The active child comes first, which covers its view and its own map. Then follow this frame's
// map, the built-in window commands and the application. Window::OnCmdMsg is called directly,
// since FrameWindow's version would ask the view a second time.
bool MdiFrame::OnCmdMsg(UINT id, int code, void* extra) {
    if (MdiChild* c = MdiGetActive(); c && c->OnCmdMsg(id, code, extra)) return true;
    if (Window::OnCmdMsg(id, code, extra)) return true;
    if (IsCommandCode(code) || code == kCommandUpdate) {
        // An update query returns true without running anything, which marks the command as
        // handled.
        bool run = code != kCommandUpdate;
        switch (id) {
        case ID_WINDOW_CASCADE:
            if (run) MdiCascade();
            return true;
        case ID_WINDOW_TILE_HORZ:
            if (run) MdiTile(true);
            return true;
        case ID_WINDOW_TILE_VERT:
            if (run) MdiTile(false);
            return true;
        case ID_APP_EXIT:
            if (run) PostMessage(WM_CLOSE);
            return true;
        default:
            break;
        }
        // The ids of the window list count the visible children in the order of GetMdiChildren:
        // the first id plus 2 means the third visible child. An id past the last child falls
        // through to the application.
        if (id >= kFirstMdiChildCommand && id < kFirstMdiChildCommand + 0xFF) {
            std::vector<MdiChild*> v;
            for (MdiChild* c : GetMdiChildren())
                if (IsWindowVisible(c->Handle())) v.push_back(c);
            size_t i = id - kFirstMdiChildCommand;
            if (i < v.size()) {
                if (run) {
                    // MdiActivate does not undo the minimised state, so the child is restored
                    // first and comes up at its normal size.
                    if (v[i]->minimized_) MdiRestore(v[i]);
                    MdiActivate(v[i]);
                } else if (auto* ui = static_cast<CmdUI*>(extra)) {
                    ui->SetCheck(v[i] == MdiGetActive());
                }
                return true;
            }
        }
    }
    return RouteToApplication(id, code, extra);
}

bool MdiFrame::PreTranslateMessage(MSG& msg) {
    HWND self = Handle();
    if (!self) return false;
    // A click into a child frame activates it first.
    if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN || msg.message == WM_MBUTTONDOWN) {
        // Climbs from the clicked window to the child frame that contains it. It stops at a window
        // without WS_CHILD, so that a click into a popup does not activate the child owning it.
        for (HWND w = msg.hwnd; w && w != self; w = GetParent(w)) {
            if (auto* c = dynamic_cast<MdiChild*>(FromHandle(w)); c && c->frame_ == this) {
                if (c != active_) MdiActivate(c);
                break;
            }
            if (!(GetWindowStyle(w) & WS_CHILD)) break;
        }
        // The click is not used up: after the activation it still reaches the window under the
        // mouse.
        return false;
    }
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN && msg.message != WM_CHAR && msg.message != WM_SYSCHAR)
        return false;
    if (msg.hwnd != self && !IsChild(self, msg.hwnd)) return false;
    // The child's table goes first and so overrides a key that the main frame also defines. The
    // target is the main frame in both cases, so the command takes the full route from the active
    // view on.
    if (MdiChild* c = MdiGetActive(); c && c->accel_ && TranslateAccelerator(self, c->accel_, msg)) return true;
    return TranslateAccelerator(self, accel_, msg);
}

LRESULT MdiFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return FrameWindow::WindowProc(message, wParam, lParam);
}

// ---- MdiChild -------------------------------------------------------------------------

MdiChild::MdiChild() = default;

// Must be called here and not left to the base class: once this destructor is over, the WM_DESTROY
// handling of MdiChild no longer applies and the main frame would not hear that the child is gone.
MdiChild::~MdiChild() { Destroy(); }

WindowClass MdiChild::GetWindowClass() const {
    WindowClass wc;
    wc.name = "MdiChild";
    wc.background = RGB(255, 255, 255);
    return wc;
}

bool MdiChild::CreateChild(const char* title, uint32_t style, MdiFrame* frame, const RECT* rect, int32_t resourceId) {
    // One object makes one window, so a second call while the window exists fails. The client
    // window of the main frame has to exist as parent.
    if (!frame || !frame->GetMdiClient() || Handle()) return false;
    frame_ = frame;
    resourceId_ = resourceId;
    title_ = title ? title : "";
    RECT r{0, 0, 0, 0};
    if (rect) {
        r = *rect;
    } else {
        RECT cr{0, 0, 0, 0};
        ui::GetClientRect(frame->GetMdiClient(), &cr);
        // New children are staggered by 24 for each child already there and start over after
        // eight: with nine children present n is 1 and the tenth appears at 24,24. The size is
        // three quarters of the client, but at least 120 by 90.
        int n = int(frame->GetMdiChildren().size()) % 8;
        int w = std::max(120, (cr.right - cr.left) * 3 / 4), h = std::max(90, (cr.bottom - cr.top) * 3 / 4);
        r = RECT{n * 24, n * 24, n * 24 + w, n * 24 + h};
    }
    // Gives a child that starts out minimised a rectangle to be restored to.
    normal_ = r;
    ResetSystemMenu();
    bool show = (style & WS_VISIBLE) != 0;
    // Visible, maximised and minimised are taken out of the style and applied below through the
    // frame's own functions, so flags, caption and window agree. The window stays hidden until its
    // state is settled.
    uint32_t st = (style & ~(WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE | WS_POPUP)) | WS_CHILD | WS_CLIPSIBLINGS;
    if (!Create(title_.c_str(), st, r, frame->GetMdiClient(), 0)) return false;
    qt::SetChildCaption(Handle(), true);
    if (style & WS_MAXIMIZE) frame->MdiMaximize(this);
    else if (style & WS_MINIMIZE) SetState(false, true);
    if (show) {
        ShowWindow(Handle(), SW_SHOW);
        // If the child active so far is maximised, this also maximises the new one.
        frame->MdiActivate(this);
    }
    // Handlers run during showing and activation can close the window again, so the handle is
    // asked once more.
    return Handle() != nullptr;
}

void MdiChild::ResetSystemMenu() {
    auto item = [](const char* text, UINT id, uint32_t flags = 0) {
        MenuItem m;
        m.text = text;
        m.id = id;
        m.flags = flags;
        return m;
    };
    // The ids are system commands. ShowSystemMenu sends the chosen one back as WM_SYSCOMMAND,
    // where WindowProc carries it out.
    systemMenu = {item("&Restore", SC_RESTORE), item("Mi&nimize", SC_MINIMIZE), item("Ma&ximize", SC_MAXIMIZE),
                  item("", 0, MF_SEPARATOR), item("&Close", SC_CLOSE)};
}

void MdiChild::ShowSystemMenu() {
    HWND self = Handle();
    // Works on a copy, so the items grayed for the present state do not stay grayed in systemMenu.
    std::vector<MenuItem> items = systemMenu;
    for (MenuItem& m : items) {
        bool off = (m.id == SC_RESTORE && !maximized_ && !minimized_) || (m.id == SC_MAXIMIZE && maximized_) ||
                   (m.id == SC_MINIMIZE && minimized_);
        if (off) m.flags |= MF_GRAYED;
    }
    HMENU menu = RegisterMenu("#MdiChildSystemMenu", items);
    POINT at{0, 0};
    ClientToScreen(self, &at);
    int id = TrackPopupMenu(menu, TPM_RETURNCMD, at.x, at.y, self);
    // The result is 0 when the menu was dismissed. The window may have been closed while the menu
    // was open, hence the test of the saved handle before any member is used.
    if (id && IsWindow(self)) SendMessage(WM_SYSCOMMAND, WPARAM(id), 0);
}

// Sets the flags and what hangs directly on them: the caption, hidden while maximised, and the
// small box of a minimised child. Moving to the full client area or back to normal_ is left to
// MdiMaximize and MdiRestore.
void MdiChild::SetState(bool maximized, bool minimized) {
    maximized_ = maximized;
    minimized_ = minimized;
    if (!Handle()) return;
    qt::SetChildCaption(Handle(), !maximized);
    if (minimized) {
        RECT cr{0, 0, 0, 0};
        ui::GetClientRect(frame_->GetMdiClient(), &cr);
        // A box of 160 by 28 in the lower left corner: in a client 600 high its top is at 572. In
        // a client lower than 28 it starts at 0.
        MoveWindow(Handle(), 0, std::max(0, cr.bottom - 28), 160, 28, true);
    }
}

void MdiChild::MdiActivate() {
    if (frame_) frame_->MdiActivate(this);
}

void MdiChild::MdiMaximize() {
    if (frame_) frame_->MdiMaximize(this);
}

void MdiChild::MdiRestore() {
    if (frame_) frame_->MdiRestore(this);
}

Document* MdiChild::GetActiveDocument() const {
    View* v = GetActiveView();
    return v ? v->GetDocument() : nullptr;
}

void MdiChild::OnUpdateFrameTitle() {
    Document* d = GetActiveDocument();
    // Unlike in a plain frame the document's title replaces the base title instead of following
    // it.
    std::string t = d && addToTitle && !d->GetTitle().empty() ? d->GetTitle() : title_;
    ui::SetWindowText(Handle(), t.c_str());
    // The main title may contain this caption, so it is renewed after the caption has changed.
    if (frame_ && frame_->MdiGetActive() == this) frame_->OnUpdateFrameTitle();
}

bool MdiChild::OnCmdMsg(UINT id, int code, void* extra) {
    // The view (and its document), then this frame's own map; the main frame goes on.
    if (RouteToView(id, code, extra)) return true;
    return Window::OnCmdMsg(id, code, extra);
}

LRESULT MdiChild::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SYSCOMMAND: {
        LRESULT r = 0;
        // A derived class can take system commands in its message map before the built-in
        // handling.
        if (DispatchToMap(message, wParam, lParam, &r)) return r;
        // The low four bits of a system command are used by the system itself and have to be
        // masked out before comparing.
        switch (wParam & 0xFFF0) {
        case SC_MAXIMIZE:
            MdiMaximize();
            return 0;
        case SC_RESTORE:
            MdiRestore();
            return 0;
        case SC_MINIMIZE:
            // Leaves the maximised state through the frame first, which also removes the caption
            // from the main title; only then is the child made small.
            if (frame_ && maximized_) frame_->MdiRestore(this);
            SetState(false, true);
            return 0;
        case SC_NEXTWINDOW:
            if (frame_) frame_->MdiNext();
            return 0;
        case SC_MOUSEMENU:
        case SC_KEYMENU:
            ShowSystemMenu();
            return 0;
        default:
            return DefWindowProc(Handle(), message, wParam, lParam);
        }
    }
    case WM_DESTROY: {
        LRESULT r = FrameWindow::WindowProc(message, wParam, lParam);
        // Told after the base handling, while this object still exists: ChildGone reads its
        // maximised flag when it picks the successor.
        if (frame_) frame_->ChildGone(this);
        return r;
    }
    case WM_SETTEXT: {
        // The new text has to be stored first, because the title of the main frame is built by
        // reading it back from the window.
        LRESULT r = FrameWindow::WindowProc(message, wParam, lParam);
        if (Handle()) ui::InvalidateRect(Handle(), nullptr, false);
        if (frame_ && frame_->MdiGetActive() == this && maximized_) frame_->OnUpdateFrameTitle();
        return r;
    }
    default:
        return FrameWindow::WindowProc(message, wParam, lParam);
    }
}

namespace {
// The menu bars of windows that are no frames.
std::map<HWND, HMENU>& WindowMenus() {
    static std::map<HWND, HMENU> menus;
    return menus;
}
}  // namespace

bool SetWindowMenu(HWND hwnd, HMENU menu) {
    // Frames are refused, as they keep their menu in menu_ and have to lay out again when it
    // changes; SetMenu does that for them.
    if (!IsWindow(hwnd) || dynamic_cast<FrameWindow*>(FromHandle(hwnd))) return false;
    // A null menu removes the entry, so the map holds just windows that have a menu.
    if (menu) WindowMenus()[hwnd] = menu;
    else WindowMenus().erase(hwnd);
    qt::SetMenuBar(hwnd, menu ? GetMenuItems(menu) : nullptr);
    return true;
}

HMENU GetWindowMenu(HWND hwnd) {
    if (!IsWindow(hwnd)) return nullptr;
    const auto it = WindowMenus().find(hwnd);
    return it == WindowMenus().end() ? nullptr : it->second;
}

namespace test {

namespace {
// Searches depth first and skips submenus that are grayed or disabled, since a user could not open
// them either. An item with a submenu never matches by its own id.
const MenuItem* FindItem(const std::vector<MenuItem>& items, UINT id) {
    for (const MenuItem& it : items) {
        if (!it.items.empty()) {
            if (it.flags & (MF_GRAYED | MF_DISABLED)) continue;
            if (const MenuItem* f = FindItem(it.items, id)) return f;
        } else if (!(it.flags & MF_SEPARATOR) && it.id == id) {
            return &it;
        }
    }
    return nullptr;
}
}  // namespace

// Reports an item as the user would see it on opening the menu: the registered state goes through
// the frame's command update first. For a window that is no frame the registered state counts.
// Each of the out pointers may be null.
bool GetMenuBarItemState(HWND frame, UINT id, bool* enabled, bool* checked, std::string* text) {
    auto* fw = dynamic_cast<FrameWindow*>(FromHandle(frame));
    const std::vector<MenuItem>* items = GetMenuItems(fw ? fw->GetMenu() : GetWindowMenu(frame));
    const MenuItem* it = items ? FindItem(*items, id) : nullptr;
    if (!it) return false;
    CmdUI ui = CmdUIFor(*it);
    if (fw) fw->UpdateCommand(&ui);
    if (enabled) *enabled = ui.enabled;
    if (checked) *checked = ui.checked;
    if (text) *text = ui.text;
    return true;
}

bool ChooseMenuBarItem(HWND frame, UINT id) {
    bool enabled = false;
    // A disabled item cannot be chosen, just as with the mouse. The command is sent, not posted,
    // with code 0 as from a menu, so its handler has already run when this returns.
    if (!GetMenuBarItemState(frame, id, &enabled, nullptr, nullptr) || !enabled) return false;
    SendMessage(frame, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return true;
}

}  // namespace test

bool ActivateChildFrame(MdiChild* child) {
    if (!child || !child->Handle() || !child->GetMdiFrame()) return false;
    child->GetMdiFrame()->MdiActivate(child);
    return true;
}

}  // namespace ui
