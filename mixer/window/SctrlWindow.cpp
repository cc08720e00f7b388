/*
 * Runs the mixer and console windows drawn from skins: it creates them, keeps a registry that ties
 * each window handle to its control tree, and handles their messages. A message arrives in
 * SkinnedWindow, goes to SctrlWindowProc, is matched to a root and its registry entry, and from
 * there reaches the painting, mouse, keyboard, timer or system menu helpers, or the entry's own
 * callbacks. Values are typed into a temporary edit window whose session hangs on the root, so one
 * root has at most one edit open. Auto-repeat, double-click times, the layout-edit mask and the
 * font zoom are file-wide state shared by all skinned windows. An entry must be registered before
 * messages for its window are handled here; until then they get default treatment.
 */
#include "mixer/window/SctrlWindow.h"

#include "controls/NumericEdit.h"
#include "controls/SkinFolders.h"
#include "controls/TimeCodeEdit.h"
#include "controls/ToolTip.h"
#include "controls/units/TimeUnits.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/window/SctrlMouse.h"
#include "mixer/window/SctrlStrips.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mixer {

const char kMixerWindowClass[] = "New Style Mixer Window Class";
const char kMixerWindowClassZoom[] = "New Style Mixer Window Class Zoom";

namespace {

// Borrowed pointers: nothing here deletes an entry, so its owner has to keep it alive until its
// kind is unregistered or replaced.
std::vector<SkinWindowEntry*> g_entries;
bool g_classes[2] = {false, false};
bool g_editClass = false;
int32_t g_accelerators = 1;
SkinHintRoutine g_hints[3] = {nullptr, nullptr, nullptr};
// Either null or a project with pi_Kind 2, because SetMixerProject ignores other kinds.
ProjektInfo* g_mixerProject = nullptr;

bool SctrlWindowIsRoot(const SctrlControl* c) { return c->kind == SctrlMixerRoot || c->kind == SctrlConsoleRoot; }
// A root answers for itself; other controls rely on their stored root pointer, so the result is
// null for a control not yet attached to a tree.
SctrlControl* SctrlWindowRootOf(SctrlControl* c) { return !c ? nullptr : SctrlWindowIsRoot(c) ? c : c->root; }

SkinWindowEntry* EntryOfRoot(const SctrlControl* root) {
    for (SkinWindowEntry* e : g_entries)
        if (e->root == root) return e;
    return nullptr;
}

// The skinned window: its class by the zoom flag; every message to the shared procedure.
class SkinnedWindow : public ui::Window, public controls::ToolTipOwner {
public:
    explicit SkinnedWindow(bool zoom) : zoom_(zoom) {}
    ui::WindowClass GetWindowClass() const override {
        ui::WindowClass wc;
        wc.name = zoom_ ? kMixerWindowClassZoom : kMixerWindowClass;
        wc.style = zoom_ ? (CS_HREDRAW | CS_VREDRAW) : 0;
        wc.cursor = ui::LoadCursor(nullptr, ui::IDC_ARROW);
        wc.background = ui::kNoBackground;
        return wc;
    }
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override { return SctrlWindowProc(Handle(), m, w, l); }
    // Gives DefaultProc a way to the base class's handling. Calling the virtual WindowProc from
    // there would lead straight back into SctrlWindowProc and recurse without end.
    LRESULT Base(UINT m, WPARAM w, LPARAM l) { return ui::Window::WindowProc(m, w, l); }
    // The hint of the control under the mouse: moves go to the tooltip, a drag refreshes the
    // dragged control's hint, presses and releases cancel it.
    void ServeTip(SctrlControl* root, int32_t kind, UINT m, int32_t x, int32_t y) {
        // The tooltip is made on the first mouse message rather than with the window. If creation
        // fails, tip_ stays null and the next mouse message tries again.
        if (!tip_) {
            tip_ = new controls::CToolTip;
            if (!tip_->Create(this)) {
                delete tip_;
                tip_ = nullptr;
                return;
            }
        }
        if (m != WM_MOUSEMOVE) tip_->Cancel();
        else if (root->captured) SkinWindowHint(x, y, tip_->Handle(), kind, root->captured);
        else tip_->RelayMouseMove(x, y, 0);
        // Remembered for ToolTipHitTest, which gets no window kind from the tooltip that calls it.
        kind_ = kind;
    }
    // The control under (x, y) (client pixels) has a hint; a given tooltip shows it.
    int32_t ToolTipHitTest(int32_t x, int32_t y, controls::CToolTip* tip) override {
        SctrlControl* root = SkinRootByWindow(Handle());
        if (!root) return 0;
        // In zoom mode 3 the controls keep unscaled coordinates, so the client point is divided
        // back: with zoomX 1.5, x 300 becomes 200. The checks for values above zero keep the
        // division defined.
        if (root->zoomMode == 3 && root->zoomX > 0 && root->zoomY > 0) {
            x = int32_t(x / root->zoomX);
            y = int32_t(y / root->zoomY);
        }
        // Only the hovered control is tested, not the whole tree, so there is no hint when
        // root->hover is null or the point has left it.
        SctrlControl* c = root->hover && SctrlHitTest(root->hover, x, y) ? root->hover : nullptr;
        if (!c) return 0;
        HWND text = tip ? tip->Handle() : nullptr;
        // The routine set for this window kind goes first; the element table's text is used only
        // when that routine is absent or returns 0.
        if (SkinWindowHint(x, y, text, kind_, c)) return 1;
        return MixerHintText(text, EntryOfRoot(root), &c);
    }

protected:
    // The object deletes itself when its window is finally gone, so the creator must not delete it
    // after a successful Create. The tooltip's window is destroyed before its object, and no
    // member may be touched after the last statement.
    void OnFinalDestroy() override {
        if (tip_ && tip_->Handle()) ui::DestroyWindow(tip_->Handle());
        delete tip_;
        tip_ = nullptr;
        delete this;
    }

private:
    bool zoom_;
    controls::CToolTip* tip_ = nullptr;
    int32_t kind_ = 0;
};

// Default handling for any handle. A SkinnedWindow is sent to its base class, other windows to the
// system's default procedure.
LRESULT DefaultProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    if (auto* s = dynamic_cast<SkinnedWindow*>(ui::FromHandle(hwnd))) return s->Base(m, w, l);
    return ui::DefWindowProc(hwnd, m, w, l);
}

HWND MainFrameHandle() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

}  // namespace

// ---- Classes and windows --------------------------------------------------------------------

int32_t RegisterMixerWindowClass(int32_t zoom) {
    g_classes[zoom ? 1 : 0] = true;
    return 0;
}

void RegisterMixerEditClass() { g_editClass = true; }

HWND CreateSkinnedWindow(SctrlControl* root, int32_t zoom, int32_t noSystemMenu, const char* title) {
    if (!root) return nullptr;
    uint32_t style = 0, ex = 0;
    // A root with a caption becomes a resizable frame with all buttons when zoomed, otherwise a
    // small tool window whose system menu can be left out. A root without a caption is a popup,
    // with a border to drag only when zoomed.
    if (root->rootStyle & kSctrlRootCaption) {
        if (zoom) {
            style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
        } else {
            style = WS_CAPTION | (noSystemMenu ? 0u : uint32_t(WS_SYSMENU));
            ex = WS_EX_TOOLWINDOW;
        }
    } else {
        style = WS_POPUP | (zoom ? (WS_BORDER | WS_THICKFRAME) : 0u);
    }
    // The size is the unzoomed layout size times the zoom, cut to whole pixels: a width of 801 at
    // zoom 1.25 gives 1001.
    const int32_t w = int32_t(root->width * root->zoomX), h = int32_t(root->height * root->zoomY);
    const RECT r{root->windowX, root->windowY, root->windowX + w, root->windowY + h};
    auto* window = new SkinnedWindow(zoom != 0);
    // The window procedure finds the root through the handle the registry learns here.
    SkinWindowEntry* entry = EntryOfRoot(root);
    // Messages sent while Create runs find no root for the new handle and fall through to
    // DefaultProc, because root->hwnd is filled in only afterwards. On failure the window has to
    // be deleted here, and the root and entry stay as they were.
    if (!window->Create(title ? title : "", style, r, MainFrameHandle(), 0, ex)) {
        delete window;
        return nullptr;
    }
    root->hwnd = window->Handle();
    root->needBackground = 1;
    root->skipBackground = 0;
    if (entry) entry->window = window->Handle();
    return window->Handle();
}

// ---- Registry ---------------------------------------------------------------------------------

void SkinWindowRegister(SkinWindowEntry* entry, int32_t kind, SctrlControl* root) {
    if (!entry) return;
    // Registering a kind replaces the entry that held it, so lookups by kind have a single answer.
    // It also keeps the same entry from being listed twice when it is registered again under its
    // kind.
    SkinWindowUnregisterKind(kind);
    entry->kind = kind;
    entry->root = root;
    entry->window = root ? root->hwnd : nullptr;
    entry->flags = 0;
    // Milliseconds for a held button: StartRepeat waits intervals[0] before the first repeat, then
    // RepeatTick goes on at intervals[1].
    entry->intervals[0] = 400;
    entry->intervals[1] = 100;
    char folder[sizeof entry->bitmapPath];
    controls::GetBitmapsFolder(folder, int32_t(sizeof folder));
    std::snprintf(entry->bitmapPath, sizeof entry->bitmapPath, "%s", folder);
    g_entries.push_back(entry);
}

void SkinWindowUnregisterKind(int32_t kind) {
    // The index advances only when an entry stays, since erasing moves the next entry into the
    // current slot.
    for (size_t i = 0; i < g_entries.size();)
        if (g_entries[i]->kind == kind) g_entries.erase(g_entries.begin() + long(i));
        else ++i;
}

SkinWindowEntry* SkinWindowByKind(int32_t kind) {
    for (SkinWindowEntry* e : g_entries)
        if (e->kind == kind) return e;
    return nullptr;
}

SctrlControl* SkinRootByWindow(HWND window) {
    if (!window) return nullptr;
    // A root owns its main window and also the window of its open value edit. The second match is
    // what lets MixerEdit find its root from its own handle.
    auto owns = [&](SkinWindowEntry* e) {
        SctrlControl* r = e->root;
        return r && (r->hwnd == window || SctrlEditWindow(r) == window);
    };
    // The mixer's entry is asked before the others, whatever the order of registration.
    if (SkinWindowEntry* mixer = SkinWindowByKind(kSkinWindowMixer); mixer && owns(mixer)) return mixer->root;
    for (SkinWindowEntry* e : g_entries)
        if (e->kind != kSkinWindowMixer && owns(e)) return e->root;
    return nullptr;
}

SkinWindowEntry* SkinWindowByHandle(HWND window) { return EntryOfRoot(SkinRootByWindow(window)); }

int32_t SkinWindowKind(HWND window) {
    SkinWindowEntry* e = SkinWindowByHandle(window);
    return e ? e->kind : 0;
}

// Gives the mixer's root only when that mixer currently shows this very project and the project
// has pi_Kind 2; in other cases null.
SctrlControl* GetVipMixerRoot(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return nullptr;
    SkinWindowEntry* e = SkinWindowByKind(kSkinWindowMixer);
    return e && e->root && SctrlRootProject(e->root) == pi ? e->root : nullptr;
}

SctrlControl* GetMixerGroup(SctrlControl* root, int32_t id) {
    // The section ids are looked up only in a mixer root whose projectSource is 1; console roots
    // and other sources give null.
    if (!root || root->kind != SctrlMixerRoot || root->projectSource != 1) return nullptr;
    switch (id) {
    case kGroupHead: case kGroupTracks: case kGroupMaster: case kGroupTail: case kGroupSurround:
        // The sections are the root's own children: found there without walking every strip.
        for (ListNode* n = ListFirst(&root->childList); n && n != ListEnd(&root->childList); n = n->ln_Succ)
            if (SctrlControl* c = FromNode<SctrlControl>(n); c->elementId == id) return c;
        // Reached when the section is not a direct child of the root; the search then covers the
        // tree below it.
        return SctrlFind(root, id, -1, -1);
    default: return nullptr;
    }
}

// ---- In-place value edit ----------------------------------------------------------------------

namespace {

// Private message in the WM_USER range (0x5F0) that SctrlEndEdit posts to the owner window.
// SctrlWindowProc handles it before it looks for a root, so freeing does not depend on the
// registry.
constexpr UINT kMsgFreeEdit = 0x400 + 0x1F0;

// One open edit of a root: the window (a plain, numeric or time-code edit) and what ending
// it needs.
struct EditSession {
    ui::Window* window = nullptr;
    // The same object as window, kept with its own type when the edit is a time-code edit, and
    // null for the other kinds. It must not be deleted separately.
    controls::CSmpteEdit* time = nullptr;
    SctrlControl* control = nullptr;
    RECT rect{0, 0, 0, 0};
};

// Edits whose windows are gone; freed from the owner's queue, never inside their own
// window procedure.
std::vector<ui::Window*> g_deadEdits;

void FreeDeadEdits() {
    std::vector<ui::Window*> dead;
    // Swapped out first, so an edit added to the list while these are being deleted does not
    // disturb the loop and waits for the next call.
    dead.swap(g_deadEdits);
    for (ui::Window* w : dead) delete w;
}

// Escape, Enter and the loss of the focus end the edit; the time-code edit sees the other
// keys first; everything else is the edit's own.
template <typename Base>
class MixerEdit : public Base {
public:
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        SctrlControl* root = SkinRootByWindow(this->Handle());
        SctrlControl* edited = root ? root->editorTarget : nullptr;
        // Null before SctrlBeginEdit has attached the session and again once SctrlEndEdit has
        // detached it. Messages sent during creation and destruction therefore go straight to
        // Base.
        if (edited) {
            // Enter commits and Escape discards. The edit's window is destroyed inside this call,
            // so the method returns at once and does not pass the key on to Base.
            if (m == WM_KEYDOWN && (w == VK_ESCAPE || w == VK_RETURN)) {
                SctrlEndEdit(edited, w == VK_RETURN ? 1 : 0);
                return 0;
            }
            if (m == WM_CHAR && (w == '\r' || w == '\t')) return 0;
            // Losing the focus discards the typed text, exactly as Escape does.
            if (m == WM_KILLFOCUS) {
                SctrlEndEdit(edited, 0);
                return 0;
            }
        }
        return Base::WindowProc(m, w, l);
    }
    ui::WindowClass GetWindowClass() const override {
        ui::WindowClass wc = Base::GetWindowClass();
        wc.name = "MixerEdit";
        return wc;
    }
};

// Stored in root->endEditor while an edit is open, so code that has just the root can cancel the
// edit without knowing about EditSession.
void EndWithoutText(SctrlControl* root) {
    if (root && root->editorTarget) SctrlEndEdit(root->editorTarget, 0);
}

}  // namespace

// Accepts any control of the tree, not just the root, and gives null when no edit is open.
HWND SctrlEditWindow(SctrlControl* root) {
    root = SctrlWindowRootOf(root);
    auto* s = root ? static_cast<EditSession*>(root->editor) : nullptr;
    return s && s->window ? s->window->Handle() : nullptr;
}

void EnableAcceleratorKeys(int32_t on) { g_accelerators = on ? 1 : 0; }
int32_t AcceleratorKeysEnabled() { return g_accelerators; }

void SctrlBeginEdit(SctrlControl* c) {
    SctrlControl* root = SctrlWindowRootOf(c);
    if (!root || !root->hwnd) return;
    // The root has room for one session, so an edit still open is closed first and its text is
    // dropped.
    if (root->editor) SctrlEndEdit(root->editorTarget, 0);
    ProjektInfo* pi = SctrlRootProject(c);
    char text[128] = {};
    int32_t x, y, w, h;
    if (SctrlIsSlider(c)) {
        // User units are shown only if a setter exists to turn the typed number back into a
        // position; otherwise the raw position is shown with three decimals.
        if (c->getUserValue && c->setUserValue)
            std::snprintf(text, sizeof text, "%.2f", c->getUserValue(c, pi, c->track, c->column, c->position));
        else
            std::snprintf(text, sizeof text, "%.3f", c->position);
        // The value box is relative to the control: with left 100, valueBox[0] 10 and zoomX 1.5
        // the edit starts at x 165. A box 40 wide gives an edit 55 wide.
        x = int32_t((c->valueBox[0] + c->left) * root->zoomX);
        y = int32_t((c->top + c->valueBox[1]) * root->zoomY);
        w = c->valueBox[2] + 15;
        h = c->valueBox[3];
    } else if (c->style & kSctrlStyleCaptionEdit) {
        std::snprintf(text, sizeof text, "%s", c->caption);
        x = int32_t(c->left * root->zoomX);
        y = int32_t(c->top * root->zoomY);
        w = int32_t(c->width * root->zoomX) + 15;
        h = int32_t(c->height * root->zoomY);
    } else {
        // A control that is neither a slider nor marked for caption editing gets no edit; by then
        // any earlier edit has already been closed.
        return;
    }
    auto* s = new EditSession;
    s->control = c;
    // A negative editFont means the control has no font of its own and takes the root's.
    const int32_t slot = c->editFont >= 0 ? c->editFont : root->editorFont;
    HFONT font = SctrlFont(slot);
    if (pi && (c->style & kSctrlStyleEditTime)) {
        auto* e = new MixerEdit<controls::CSmpteEdit>;
        const bool length = (c->style & kSctrlStyleEditLength) != 0;
        // The time-code edit starts 5 pixels further left and ends 10 short of x + w: x 100, w 60,
        // y 20 and h 16 give 95, 20, 150, 41.
        s->rect = RECT{x - 5, y, x - 5 + w - 5, y + h + 5};
        if (!e->CreateEdit("", WS_VISIBLE, s->rect, root->hwnd, 0)) {
            delete e;
            delete s;
            return;
        }
        int64_t value = 0;
        // The control's own getter has priority, since it supplies the time directly. Without it
        // the caption is parsed, with a sign allowed for a length.
        if (c->editGetTime) value = c->editGetTime(c, 0);
        else if (length) value = ParseProjectTimeSigned(pi, c->caption, 0);
        else value = ParseProjectTime(pi, c->caption, 0);
        // Moves the style bits from bit 20 upwards down to bit 8 and caps the result at 0x1ff. A
        // quotient of 1 gives 0x100, which ends as 0x10A, or as 0x11B for a length; a quotient of
        // 2 would give 0x200 and is cut to 0x1ff before the addition.
        uint32_t options = (c->style / 0x100000u) * 0x100u;
        if (options > 0x1ff) options = 0x1ff;
        options += (length ? 17u : 0u) + 0xAu;
        e->Init(pi, value, options, font);
        s->time = e;
        s->window = e;
    } else {
        s->rect = RECT{x, y, x + w, y + h + 5};
        controls::EditBase* e = nullptr;
        if (c->style & kSctrlStyleEditNumber) {
            auto* q = new MixerEdit<controls::XQEdit>;
            // A control without a user step gets steps of 0.1, so the numeric edit is not given a
            // step of zero.
            q->SetRange(float(c->userStep != 0.0 ? c->userStep : 0.1), controls::kQeNoLimit, controls::kQeNoLimit, 192);
            q->SetFormat(c->valueFormat);
            e = q;
        } else {
            e = new MixerEdit<controls::EditBase>;
        }
        if (!e->CreateEdit(text, WS_VISIBLE, s->rect, root->hwnd, 0)) {
            delete e;
            delete s;
            return;
        }
        if (font) ui::SendMessage(e->Handle(), WM_SETFONT, WPARAM(font), 0);
        e->SetSel(0, -1);
        s->window = e;
    }
    // Attached only after the window exists. A failed creation above therefore leaves the root
    // without a session, and from here on the edit's keys and focus loss are handled by MixerEdit.
    root->editor = s;
    root->editorTarget = c;
    root->endEditor = EndWithoutText;
    ui::SetFocus(s->window->Handle());
    if (s->time) s->time->SelectAllText();
    // Has to follow SetFocus: when the skinned window loses the focus to the edit, its
    // WM_KILLFOCUS handling turns the accelerators on again for a root without a caption. Turned
    // off earlier, they would be back on while the user types.
    if (!(root->rootStyle & kSctrlRootCaption)) EnableAcceleratorKeys(0);
}

// Closes the open edit of c's root and, when commit is set, applies what was typed. The order is:
// read the value, detach the session, destroy the window, then run the control's callbacks.
// Without an open edit it does nothing.
void SctrlEndEdit(SctrlControl* c, int32_t commit) {
    SctrlControl* root = SctrlWindowRootOf(c);
    auto* s = root ? static_cast<EditSession*>(root->editor) : nullptr;
    if (!s) return;
    // The session knows which control is being edited, so the caller may pass any control of the
    // same tree.
    c = s->control;
    ProjektInfo* pi = SctrlRootProject(c);
    bool pending = false;
    int32_t pendingValue = 0;
    char text[128] = {};
    if (commit) {
        if (s->time && pi) {
            const int32_t value = int32_t(s->time->GetValue());
            // A time goes to editCommit as a number, but only after the window is gone. Without
            // that callback it is formatted as text and set as the caption below.
            if (c->editCommit) {
                pending = true;
                pendingValue = value;
            } else {
                FormatProjectTime(text, pi, value, (c->style & kSctrlStyleEditLength) ? 1u : 0u, 0, sizeof text);
            }
        } else {
            ui::GetWindowText(s->window->Handle(), text, 101);
        }
    }
    // The window goes first, so nothing the callbacks do reaches a half-closed edit.
    root->editor = nullptr;
    // With the session detached, the edit's handle no longer leads to a root. A WM_KILLFOCUS
    // caused by DestroyWindow thus goes to Base instead of ending the edit a second time.
    root->editorTarget = nullptr;
    root->endEditor = nullptr;
    ui::Window* window = s->window;
    const RECT rect = s->rect;
    delete s;
    if (window) {
        HWND handle = window->Handle();
        if (handle) ui::DestroyWindow(handle);
        // This call may come from the edit's own WindowProc, so deleting the object here would
        // pull it away from under its caller. The posted message frees it later; WM_DESTROY and a
        // full MixerFreeSkin also empty the list.
        g_deadEdits.push_back(window);
        if (root->hwnd) ui::PostMessage(root->hwnd, kMsgFreeEdit, 0, 0);
    }
    if (commit && !pending) {
        if (SctrlIsSlider(c)) {
            double v = 0.0;
            // Text that does not start with a number leaves the slider where it is. A user value
            // is first converted by setUserValue, and a result outside 0 to 1 is dropped rather
            // than clamped.
            if (std::sscanf(text, "%lf", &v) == 1) {
                if (c->setUserValue) v = c->setUserValue(c, pi, c->track, c->column, v);
                if (v >= 0.0 && v <= 1.0) SctrlSetPosition(c, v, 19);
            }
        } else if (!c->editCommit) {
            SctrlSetCaption(c, text, int32_t(std::strlen(text)));
            if (c->onChange) c->onChange(c, pi, c->track, c->column, 1.0f);
        }
    }
    // The callbacks here and above must not free the control or its root, as both are still used
    // for the redraw that follows.
    if (pending) c->editCommit(c, pendingValue);
    root->needBackground = 1;
    if (root->hwnd) {
        SctrlRedraw(c);
        // The edit reaches beyond the control, for instance 5 pixels further down, so its own
        // rectangle is repainted as well as the control.
        ui::InvalidateRect(root->hwnd, &rect, false);
    }
    if (!(root->rootStyle & kSctrlRootCaption)) EnableAcceleratorKeys(1);
}

// ---- Texts and the properties dialog ------------------------------------------------------------

int32_t MixerHintText(HWND window, SkinWindowEntry* entry, SctrlControl** control, char* out) {
    // A control given by the caller wins, otherwise the hovered one is taken. The choice is
    // written back through control, so the caller learns which control the text belongs to.
    SctrlControl* c = control && *control ? *control : entry && entry->root ? entry->root->hover : nullptr;
    if (control) *control = c;
    if (!c || !entry || c->kind == SctrlPeakMeter || c->kind == SctrlDragBar) return 0;
    const controls::SctrlElement* table = entry->tables[0];
    const int32_t row = table ? controls::SctrlElementIndexById(table, c->elementId) : 0;
    // Row 0 counts as not found, both for a missing table and for an id that is not in it.
    if (row <= 0) return 0;
    const char* s = table[row].tooltipId ? LoadResString(uint32_t(table[row].tooltipId), "") : table[row].displayName;
    if (!s || !*s) return 0;
    char text[400];
    std::snprintf(text, sizeof text, "%s", s);
    // Copies the whole 400-byte buffer whatever the length of the text, so out must have room for
    // at least 400 bytes.
    if (out) std::memcpy(out, text, sizeof text);
    if (window) ui::SetWindowText(window, text);
    return 1;
}

void SetSkinHintRoutine(int32_t kind, SkinHintRoutine routine) {
    if (kind >= 1 && kind <= 2) g_hints[kind] = routine;
}

int32_t SkinWindowHint(int32_t x, int32_t y, HWND hintWindow, int32_t kind, SctrlControl* control) {
    // Valid kinds are 1 and 2; slot 0 of the table stays empty. The result 0 tells ToolTipHitTest
    // to fall back to the element table.
    if (kind < 1 || kind > 2 || !g_hints[kind]) return 0;
    return g_hints[kind](x, y, hintWindow, control);
}

// Shows the selected control and the active move selection in the window's title during layout
// editing. Without a control only the selection is shown.
void LayoutEditStatus(SctrlControl* c, SkinWindowEntry* entry) {
    if (!entry || !entry->root) return;
    HWND window = entry->window ? entry->window : entry->root->hwnd;
    char title[512] = {};
    if (c) {
        const char* name = "ctrl:";
        char column[16] = {};
        for (const controls::SctrlElement* table : entry->tables) {
            const int32_t row = table ? controls::SctrlElementIndexById(table, c->elementId) : 0;
            if (row <= 0) continue;
            name = table[row].section;
            // The column number is added only for elements that come in several columns, where the
            // name alone would not tell them apart.
            if (table[row].columns > 1) std::snprintf(column, sizeof column, "%d", c->column);
            break;
        }
        // The second pair is the position inside the parent: a control at left 130 in a parent at
        // left 100 shows 30. A control without a parent shows its absolute position twice.
        const SctrlControl* p = c->parent;
        std::snprintf(title, sizeof title, "%s %s:[%3d,%3d] parent:[%3d,%3d] size:[%3d,%3d] ", name, column, c->left,
                      c->top, p ? c->left - p->left : c->left, p ? c->top - p->top : c->top, c->width, c->height);
    }
    std::strncat(title, "Move:", sizeof title - std::strlen(title) - 1);
    // Uses the digits that KeyDown toggles, with 9 standing for bit 31. A mask of 0x80000005 is
    // shown as "Move:902".
    if (LayoutEditMask & 0x80000000u) std::strncat(title, "9", sizeof title - std::strlen(title) - 1);
    for (int32_t bit = 0; bit <= 8; ++bit)
        if (LayoutEditMask & (1u << bit)) {
            const char digit[2] = {char('0' + bit), 0};
            std::strncat(title, digit, sizeof title - std::strlen(title) - 1);
        }
    if (window) ui::SetWindowText(window, title);
}

namespace {

const char* KindName(int32_t kind) {
    switch (kind) {
    case SctrlPicture: return "Picture";
    case SctrlButton: return "Button";
    case SctrlFader: return "Fader";
    case SctrlSlider: return "HFader";
    case SctrlKnob: return "Knob";
    case SctrlScrollBar: return "Scrollbar";
    case SctrlPeakMeter: return "Peak Meter";
    case SctrlSurroundDisplay: return "Surround Pan Display";
    case SctrlDragBar: return "Drag Bar";
    default: return "Group";
    }
}

constexpr int32_t kPropKind = 630;
constexpr int32_t kPropRect = 631;
constexpr int32_t kPropBitmap = 632;

void RegisterPropertiesTemplate() {
    // The template is registered once; later calls find it and leave at once.
    if (ui::FindDialogTemplate(kSctrlPropertiesDialog)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kSctrlPropertiesDialog, "Control Properties", 220, 150);
    auto item = [&](ui::ControlKind k, int32_t id, const char* text, int16_t x, int16_t y, int16_t cx, int16_t cy) {
        t.items.push_back(ui::DialogItem{k, id, text, x, y, cx, cy, 0});
    };
    item(ui::ControlKind::kStatic, kSctrlPropertiesName, "", 7, 7, 206, 10);
    item(ui::ControlKind::kStatic, kPropKind, "", 7, 19, 206, 10);
    item(ui::ControlKind::kStatic, kPropRect, "", 7, 31, 206, 10);
    item(ui::ControlKind::kStatic, kPropBitmap, "", 7, 43, 206, 10);
    item(ui::ControlKind::kCustom, kSctrlPropertiesPicture, "", 7, 56, 150, 70);
    item(ui::ControlKind::kDefButton, IDOK, "OK", 163, 129, 50, 14);
    ui::RegisterDialogTemplate(t);
}

// Item 650: bitmap 0 of the control (or of its parent) at its top-left corner.
class PropertiesPicture : public ui::Window {
public:
    explicit PropertiesPicture(SctrlControl* c) : control_(c) {}
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        if (m != WM_PAINT) return ui::Window::WindowProc(m, w, l);
        ui::PAINTSTRUCT ps;
        ui::DC* dc = ui::BeginPaint(Handle(), &ps);
        RECT r = GetClientRect();
        ui::FillRect(dc, &r, HBRUSH(ui::GetStockObject(WHITE_BRUSH)));
        SctrlBitmap* b = control_->bitmaps[0];
        if (!b && control_->parent) b = control_->parent->bitmaps[0];
        if (b) SctrlDrawBitmap(b, dc, 0, 0, nullptr, kSctrlDrawUnscaled);
        ui::EndPaint(Handle(), &ps);
        return 0;
    }

private:
    SctrlControl* control_;
};

class CSctrlProperties : public ui::Dialog {
public:
    explicit CSctrlProperties(SctrlControl* c) : ui::Dialog(kSctrlPropertiesDialog, c->root ? c->root->hwnd : nullptr), c_(c) {}
    ~CSctrlProperties() override { delete picture_; }
    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        // Only the picture item is created here, and only once. The dialog owns the picture window
        // object and deletes it in its destructor.
        if (item.id != kSctrlPropertiesPicture || picture_) return nullptr;
        picture_ = new PropertiesPicture(c_);
        RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
        // The item's position is in dialog units and has to be turned into pixels before the
        // window is created.
        ui::MapDialogRect(&r);
        if (!picture_->Create("", WS_CHILD | WS_VISIBLE, r, Handle(), item.id)) {
            delete picture_;
            picture_ = nullptr;
        }
        return picture_;
    }
    bool OnInitDialog() override {
        char text[160];
        const SkinWindowEntry* e = EntryOfRoot(c_->root);
        const char* name = "";
        // The first of the entry's two tables that knows the element supplies the name. If neither
        // does, the caption is shown instead.
        for (int32_t t = 0; e && t < 2; ++t) {
            const controls::SctrlElement* table = e->tables[t];
            const int32_t row = table ? controls::SctrlElementIndexById(table, c_->elementId) : 0;
            if (row > 0) {
                name = table[row].section;
                break;
            }
        }
        std::snprintf(text, sizeof text, "%s (id %d, track %d, column %d)", *name ? name : c_->caption, c_->elementId,
                      c_->track, c_->column);
        SetDlgItemText(kSctrlPropertiesName, text);
        SetDlgItemText(kPropKind, KindName(c_->kind));
        std::snprintf(text, sizeof text, "[%d,%d]-[%d,%d] size %d x %d", c_->left, c_->top, c_->right, c_->bottom,
                      c_->width, c_->height);
        SetDlgItemText(kPropRect, text);
        SctrlBitmap* b = c_->bitmaps[0] ? c_->bitmaps[0] : c_->parent ? c_->parent->bitmaps[0] : nullptr;
        SetDlgItemText(kPropBitmap, b ? b->fileName : "");
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == UINT(kSctrlPropertiesName) && code == 1) return true;
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

private:
    SctrlControl* c_;
    PropertiesPicture* picture_ = nullptr;
};

}  // namespace

int32_t ShowControlProperties(SctrlControl* c) {
    if (!c) return -1;
    RegisterPropertiesTemplate();
    // The dialog is modal and keeps a plain pointer to the control, so the control must outlive
    // DoModal.
    CSctrlProperties dialog(c);
    return dialog.DoModal();
}

// ---- Checks, boxes and the projects shown ---------------------------------------------------------

int32_t CheckWindowOnScreen(const RECT* rect) {
    if (!rect) return 0;
    RECT screen{0, 0, 0, 0}, primary{0, 0, 0, 0}, work{0, 0, 0, 0};
    // If the screen area cannot be determined, the window counts as visible, so
    // KeepCaptionOnScreen does not move it on a guess.
    if (!ui::GetVirtualScreenRect(&screen)) return 1;
    if (ui::GetDesktopRect(&primary) && ui::GetWorkAreaRect(&work)) {
        // The virtual screen is cut to the work area only where its edge is also the primary
        // screen's edge. With a primary bottom of 1080 and a work area ending at 1040, a window
        // whose top is at 1040 counts as off screen; on a taller screen layout the bottom is left
        // alone.
        if (screen.right == primary.right) screen.right = work.right;
        if (screen.bottom == primary.bottom) screen.bottom = work.bottom;
    }
    // Only the top 15 pixels count, without the rightmost 20, because the window is dragged by
    // that strip. A window 20 pixels wide or less has an empty strip and counts as off screen.
    const RECT strip{rect->left, rect->top, rect->right - 20, rect->top + 15};
    const bool apart = strip.right <= screen.left || strip.left >= screen.right || strip.bottom <= screen.top ||
                       strip.top >= screen.bottom || strip.right <= strip.left;
    return apart ? 0 : 1;
}

void ShowWarningBox(const char* format, ...) {
    // Room for 128 characters and the terminator; longer messages are cut off by vsnprintf.
    char text[129];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    ShowMessage(text, kMbOk | 0x30u);
}

ProjektInfo* GetMixerProject() { return g_mixerProject; }

void SetMixerProject(ProjektInfo* pi) {
    // Null clears the project. A project of another kind is ignored and the previous one stays.
    if (!pi || pi->pi_Kind == 2) g_mixerProject = pi;
}

// ---- The window procedure -------------------------------------------------------------------------

SctrlRepeat RepeatState;
uint32_t LayoutEditMask = 0x80000000u;

namespace {

uint32_t TickClock() { return plat::TickCount(); }
SctrlClockFn g_SctrlWindowClock = TickClock;
// Tell whether the stored press time may still start a double click; Mouse clears the flag once a
// double click has been made of it.
bool g_haveLeft = false, g_haveRight = false;
uint32_t g_lastLeft = 0, g_lastRight = 0;
int32_t g_SctrlWindowFontZoom = 1000;

// GetKeyState sets the top bit while a key is down, which makes the result negative.
bool KeyHeld(UINT vk) { return ui::GetKeyState(int(vk)) < 0; }

uint32_t HeldKeys() {
    uint32_t keys = 0;
    if (KeyHeld(VK_SHIFT)) keys |= MK_SHIFT;
    if (KeyHeld(VK_CONTROL)) keys |= MK_CONTROL;
    return keys;
}

void KillRepeat(HWND hwnd) {
    if (RepeatState.timer) ui::KillTimer(hwnd, RepeatState.timer);
    RepeatState.timer = 0;
    RepeatState.interval = 0;
    // With control null, a timer message that was already queued fails the test at the start of
    // RepeatTick and changes nothing.
    RepeatState.control = nullptr;
}

void StartRepeat(HWND hwnd, SctrlControl* root, SkinWindowEntry* e, int32_t x, int32_t y) {
    const UINT code = RepeatState.message;
    // The request is used up here, so one press starts one repeat at most. Codes outside the
    // repeat range are ignored.
    RepeatState.message = 0;
    if (code < kRepeatStepDown || code > kRepeatButton) return;
    SctrlControl* c = root->hover ? root->hover : root->captured;
    if (!c) return;
    RepeatState.control = c;
    // Timer ids run parallel to the repeat codes, with the same offset from their first value;
    // RepeatTick turns the id back into the code that way.
    RepeatState.timer = kRepeatTimerStepDown + (code - kRepeatStepDown);
    RepeatState.count = 0;
    if (code == kRepeatButton) RepeatState.interval = uint32_t(e->intervals[0]);
    else RepeatState.interval = SctrlIsSlider(c) && (root->rootFlags & kSctrlRootUserSteps) ? 800 : 400;
    if (root->zoomMode == 3 && root->zoomX > 0 && root->zoomY > 0)
        RepeatState.point = POINT{int32_t(x / root->zoomX), int32_t(y / root->zoomY)};
    else
        RepeatState.point = POINT{x, y};
    ui::SetTimer(hwnd, RepeatState.timer, RepeatState.interval);
}

void RepeatTick(HWND hwnd, SctrlControl* root, SkinWindowEntry* e, uintptr_t id) {
    SctrlControl* c = RepeatState.control;
    // The repeat ends when the pointer has left the control. A tick of an older timer stops only
    // that timer and leaves the current repeat running.
    if (!c || c != root->hover || RepeatState.timer != id) {
        if (RepeatState.timer == id) KillRepeat(hwnd);
        else ui::KillTimer(hwnd, id);
        return;
    }
    if (RepeatState.count == 0) {
        // The slider has already been changed since the press, so stepping it as well is called
        // off before the first step.
        if (SctrlIsSlider(c) && (root->rootFlags & kSctrlRootUserSteps) && (c->state & kSctrlStateChanged)) {
            KillRepeat(hwnd);
            return;
        }
        RepeatState.interval = id == kRepeatTimerButton ? uint32_t(e->intervals[1]) : 100u;
        // Setting a timer with the same id replaces it, which changes from the long first delay to
        // the short repeat interval.
        ui::SetTimer(hwnd, id, RepeatState.interval);
    }
    ++RepeatState.count;
    const UINT code = kRepeatStepDown + UINT(id - kRepeatTimerStepDown);
    // Held keys are read anew at each tick, so pressing Shift or Ctrl during the repeat takes
    // effect. A result of 0 from the control ends it.
    if (!SctrlMouse(c, RepeatState.point.x, RepeatState.point.y, code, HeldKeys())) KillRepeat(hwnd);
}

void Paint(HWND hwnd, SctrlControl* root, SkinWindowEntry* e) {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(hwnd, &ps);
    if (!dc) return;
    const SIZE size = SctrlFaderSurfaceSize();
    ui::DC* memory = ui::CreateCompatibleDC(dc);
    HBITMAP bitmap = ui::CreateCompatibleBitmap(dc, size.cx, size.cy);
    HGDIOBJ old = memory && bitmap ? ui::SelectObject(memory, bitmap) : nullptr;
    // The draw zoom is shared by all windows, so it is saved here and put back after painting.
    const double ox = SctrlDrawZoomX(), oy = SctrlDrawZoomY();
    double zx = 1.0, zy = 1.0;
    if (root->zoomMode == 3) {
        zx = root->zoomX;
        zy = root->zoomY;
        ui::SetStretchBltMode(dc, ui::HALFTONE);
    }
    SctrlSetDrawZoom(zx, zy);
    // The zoom is compared in thousandths, 1.25 being 1250, so the fonts are rebuilt only when it
    // really changes. The value returned by SctrlScaleFonts is what gets remembered.
    if (std::lround(1000.0 * zx) != g_SctrlWindowFontZoom) g_SctrlWindowFontZoom = SctrlScaleFonts(zx);
    root->paintDc = dc;
    root->faderDc = memory && bitmap ? memory : nullptr;
    // Mode 1 paints none of the controls. Mode 2 paints them once and then turns into mode 1
    // below.
    if (root->zoomMode != 1) {
        root->drawBitmaps = root->drawFrames = 1;
        ui::SetBkMode(dc, TRANSPARENT);
        SctrlDraw(root);
    }
    if (root->zoomMode == 2) root->zoomMode = 1;
    // Called at the end of each paint, whatever its name suggests. It comes before the device
    // contexts are cleared, so the callback can still draw through root->paintDc.
    if (e->onClose) e->onClose(e);
    root->paintDc = nullptr;
    root->faderDc = nullptr;
    if (memory) {
        // A bitmap still selected into a device context cannot be deleted, so the old one is
        // selected back first.
        if (old) ui::SelectObject(memory, old);
        ui::DeleteDC(memory);
    }
    if (bitmap) ui::DeleteObject(bitmap);
    SctrlSetDrawZoom(ox, oy);
    ui::EndPaint(hwnd, &ps);
}

// A caption strip off the screen area brings the window back: to x 0 when it is off
// sideways too, and to y 0, size kept.
void KeepCaptionOnScreen(HWND hwnd) {
    RECT r{0, 0, 0, 0};
    if (!ui::GetWindowRect(hwnd, &r) || CheckWindowOnScreen(&r)) return;
    RECT screen{0, 0, 0, 0};
    if (!ui::GetVirtualScreenRect(&screen)) return;
    const bool offX = r.right - 20 <= screen.left || r.left >= screen.right;
    ui::SetWindowPos(hwnd, nullptr, offX ? 0 : r.left, 0, 0, 0, SWP_NOSIZE);
}

void PostToMainFrame(UINT m, WPARAM w, LPARAM l) {
    if (HWND main = MainFrameHandle()) ui::PostMessage(main, m, w, l);
}

// Where the arrow keys begin when nothing has the focus: the first child of the first visible
// strip that has children. The loop ends when trackStripAt returns null.
SctrlControl* FirstStripControl(SctrlControl* root) {
    SctrlControl* tracks = SctrlFind(root, kGroupTracks, -1, -1);
    if (!tracks || tracks->kind != SctrlStripContainer || !tracks->trackStripAt) return nullptr;
    for (int32_t i = 0; SctrlControl* s = tracks->trackStripAt(tracks, i); ++i) {
        if (!(s->state & kSctrlStateVisible)) continue;
        ListNode* n = ListFirst(&s->childList);
        if (n && n != ListEnd(&s->childList)) return FromNode<SctrlControl>(n);
    }
    return nullptr;
}

void MoveControl(SctrlControl* c, int32_t dx, int32_t dy, bool resize, SctrlControl* root) {
    // For a slider with user steps the layout keys adjust its value box and leave the control in
    // place: entries 0 and 1 are moved, entries 2 and 3 resized.
    if (SctrlIsSlider(c) && (root->rootFlags & kSctrlRootUserSteps)) {
        c->valueBox[resize ? 2 : 0] += dx;
        c->valueBox[resize ? 3 : 1] += dy;
    } else {
        // The move selection: bit 31 the control itself, bits 0-8 the source rectangles of
        // its bitmaps.
        if (LayoutEditMask & 0x80000000u) {
            if (resize) {
                // Right and bottom are kept in step with width and height, because both forms are
                // stored.
                c->width += dx;
                c->right += dx;
                c->height += dy;
                c->bottom += dy;
            } else {
                // relX and relY are updated separately from the absolute coordinates, which
                // SctrlMoveByVisualGroup shifts. Its -1 leaves the visibility alone and group 0
                // takes in every control.
                c->relX += dx;
                c->relY += dy;
                SctrlMoveByVisualGroup(c, dx, dy, -1, 0);
            }
        }
        for (int32_t slot = 0; slot < 8; ++slot) {
            if (!(LayoutEditMask & (1u << slot)) || !c->bitmaps[slot]) continue;
            SctrlRect& r = c->bitmapRects[slot];
            // Moving shifts all four edges of the source rectangle; resizing moves only the right
            // and bottom ones.
            if (!resize) r.left += dx, r.top += dy;
            r.right += dx, r.bottom += dy;
        }
    }
    root->needBackground = 1;
    SctrlRedraw(root);
}

LRESULT KeyDown(HWND hwnd, SctrlControl* root, SkinWindowEntry* e, UINT m, WPARAM w, LPARAM l) {
    // The entry's handler sees each key first and can keep it from everything below. Keys that
    // nothing here uses go to the main frame, so its shortcuts work while the mixer is active.
    if (e->onKeyDown && e->onKeyDown(hwnd, m, w, l)) return 0;
    const UINT vk = UINT(w);
    const bool shift = KeyHeld(VK_SHIFT), ctrl = KeyHeld(VK_CONTROL), alt = KeyHeld(VK_MENU) || m == WM_SYSKEYDOWN;
    const bool layout = (root->rootFlags & kSctrlRootLayoutEdit) != 0;
    SctrlControl* focus = root->focus;
    // Switches layout editing on or off. The focus is dropped, so the next arrow key with Ctrl or
    // Shift acts on the window until a control is chosen.
    if (vk == 'M' && ctrl && shift && alt) {
        root->rootFlags ^= kSctrlRootLayoutEdit;
        root->focus = nullptr;
        SctrlRedraw(root);
        return 0;
    }
    const bool navigation = vk == VK_PRIOR || vk == VK_NEXT || vk == VK_END || vk == VK_HOME ||
                            (vk >= VK_LEFT && vk <= VK_DOWN);
    if ((root->rootFlags & 0x10) && navigation) {
        PostToMainFrame(m, w, l);
        return 0;
    }
    // Shift has priority over Ctrl when both are held.
    uint32_t mods = shift ? kSctrlStepFine : ctrl ? kSctrlStepCoarse : 0u;
    if (root->rootFlags & kSctrlRootUserSteps) mods |= kSctrlStepUser;
    switch (vk) {
    case VK_RETURN:
        if (focus && (SctrlIsSlider(focus) || (focus->style & kSctrlStyleCaptionEdit))) SctrlBeginEdit(focus);
        else if (focus && focus->kind == SctrlButton) SctrlSetPosition(focus, -1.0, 3);
        return 0;
    case VK_PRIOR:
    case VK_NEXT:
        if (!focus) return 0;
        // The direction lies in the flags, 0x113 for Page Up and 0x213 for Page Down, the same
        // values the mouse wheel uses.
        if (focus->kind == SctrlButton) SctrlSetPosition(focus, -1.0, 3);
        else SctrlSetPosition(focus, -1.0, (vk == VK_PRIOR ? 0x113u : 0x213u) | mods);
        return 0;
    case VK_END:
        if (focus && focus->onContext)
            focus->onContext(focus, SctrlRootProject(focus), focus->track, focus->column, 0.0f);
        return 0;
    case VK_HOME:
        if (!ctrl) {
            if (SctrlIsSlider(focus)) {
                // Home switches between the default and the last other position. With a default of
                // 0.75 and a position of 0.4, the first press saves 0.4 and goes to 0.75, the
                // second returns to 0.4. The small tolerance absorbs rounding.
                if (std::fabs(focus->position - focus->defaultPosition) > 1e-9) {
                    focus->savedPosition = focus->position;
                    SctrlSetPosition(focus, focus->defaultPosition, 0x13);
                } else {
                    SctrlSetPosition(focus, focus->savedPosition, 0x13);
                }
            }
            return 0;
        }
        // Ctrl+Home saves the layout during layout editing, and the key still goes on to the main
        // frame.
        if (layout && e->saveLayout) e->saveLayout(e);
        PostToMainFrame(m, w, l);
        return 0;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
        const int32_t dx = vk == VK_LEFT ? -1 : vk == VK_RIGHT ? 1 : 0;
        const int32_t dy = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : 0;
        if (!ctrl && !shift) {
            const int32_t direction = vk == VK_LEFT ? 1 : vk == VK_RIGHT ? 2 : vk == VK_UP ? 4 : 8;
            // Plain arrows move the focus and leave it unchanged when there is no neighbour in
            // that direction. Both the old and the new control are redrawn so the focus mark
            // follows.
            SctrlControl* next = focus ? SctrlFindNeighbour(root, focus, direction) : FirstStripControl(root);
            if (next) {
                if (focus) SctrlRedraw(focus);
                root->focus = next;
                SctrlRedraw(next);
            }
            return 0;
        }
        if (!layout) {
            PostToMainFrame(m, w, l);
            return 0;
        }
        // In layout editing Ctrl moves and Shift resizes, by 1 unit or by 10 with Alt.
        // Ctrl+Alt+Right thus moves the focused control 10 to the right, or the window itself when
        // no control has the focus.
        const int32_t step = alt ? 10 : 1;
        if (focus) {
            MoveControl(focus, dx * step, dy * step, shift, root);
        } else {
            RECT r{0, 0, 0, 0};
            ui::GetWindowRect(hwnd, &r);
            if (shift) ui::SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left + dx * step, r.bottom - r.top + dy * step, SWP_NOMOVE);
            else ui::SetWindowPos(hwnd, nullptr, r.left + dx * step, r.top + dy * step, 0, 0, SWP_NOSIZE);
        }
        LayoutEditStatus(focus, e);
        return 0;
    }
    default: break;
    }
    if (layout && ((vk >= '0' && vk <= '7') || vk == '9')) {
        // Digits 0 to 7 toggle the bit of that number, so 3 toggles 0x8, and 9 toggles bit 31, the
        // control itself.
        LayoutEditMask ^= vk == '9' ? 0x80000000u : (1u << (vk - '0'));
        LayoutEditStatus(focus, e);
        return 0;
    }
    PostToMainFrame(m, w, l);
    return 0;
}

LRESULT SystemCommand(HWND hwnd, SctrlControl* root, SkinWindowEntry* e, WPARAM w, LPARAM l) {
    const UINT command = UINT(w);
    const int32_t skinKind = e->kind == kSkinWindowConsole ? 2 : 1;
    // The system uses the low four bits of the command internally, so they are masked off before
    // comparing. The usual system menu is replaced by a popup with Close and the available skins.
    if ((command & 0xFFF0) == ui::SC_KEYMENU || (command & 0xFFF0) == ui::SC_MOUSEMENU) {
        std::vector<ui::MenuItem> items;
        ui::MenuItem close;
        close.text = "&Close";
        close.id = SC_CLOSE;
        items.push_back(close);
        ui::MenuItem separator;
        separator.flags = ui::MF_SEPARATOR;
        items.push_back(separator);
        controls::EnumSkinFolders(nullptr, 0, skinKind, 0, &items);
        char name[40];
        std::snprintf(name, sizeof name, "SkinWindowSystemMenu%d", e->kind);
        ui::RegisterMenu(name, items);
        RECT r{0, 0, 0, 0};
        ui::GetWindowRect(hwnd, &r);
        const int chosen = ui::TrackPopupMenu(name, ui::TPM_RETURNCMD, r.left, r.top, hwnd);
        // The choice is sent round again as a system command: Close ends in the default handling,
        // a skin in the branch below.
        if (chosen) return SctrlWindowProc(hwnd, WM_SYSCOMMAND, WPARAM(chosen), 0);
        return 0;
    }
    if (command >= controls::kSkinFirstCommand && command < controls::kSkinFirstCommand + controls::kSkinMaxEntries) {
        controls::EnumSkinFolders(nullptr, int32_t(command - controls::kSkinFirstCommand), skinKind, 1, nullptr);
        return 1;
    }
    (void)root;
    return DefaultProc(hwnd, WM_SYSCOMMAND, w, l);
}

LRESULT Mouse(HWND hwnd, SctrlControl* root, SkinWindowEntry* e, UINT m, WPARAM w, LPARAM l) {
    // Presses and releases end a running repeat. Plain moves do not, since the pointer may move
    // within the control while the button is held.
    if (m != WM_MOUSEMOVE) KillRepeat(hwnd);
    // The signed 16-bit cast keeps points left of or above the window negative during a drag:
    // 0xFFFB becomes -5 rather than 65531.
    const int32_t x = int16_t(LOWORD(l)), y = int16_t(HIWORD(l));
    const uint32_t keys = uint32_t(w) & 0xFFFF;
    const uint32_t now = g_SctrlWindowClock();
    const uint32_t dbl = ui::GetDoubleClickTime();
    if (m == WM_LBUTTONDOWN) {
        // Double clicks are worked out here from the time between two presses. The unsigned
        // difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (g_haveLeft && now - g_lastLeft <= dbl) {
            m = WM_LBUTTONDBLCLK;
            // Cleared so that a third quick press starts a new single click instead of another
            // double click.
            g_haveLeft = false;
        } else {
            g_haveLeft = true;
            g_lastLeft = now;
        }
    } else if (m == WM_RBUTTONDOWN) {
        if (g_haveRight && now - g_lastRight <= dbl) {
            m = WM_RBUTTONDBLCLK;
            g_haveRight = false;
        } else {
            g_haveRight = true;
            g_lastRight = now;
        }
    }
    // Emptied before the call, because a value found afterwards is a request for auto-repeat made
    // during this very event.
    RepeatState.message = 0;
    SctrlMouse(root, x, y, m, keys);
    if (RepeatState.message) StartRepeat(hwnd, root, e, x, y);
    if (auto* s = dynamic_cast<SkinnedWindow*>(ui::FromHandle(hwnd)); s && root->hwnd == hwnd) s->ServeTip(root, e->kind, m, x, y);
    return 0;
}

}  // namespace

void SetSctrlClock(SctrlClockFn clock) {
    g_SctrlWindowClock = clock ? clock : TickClock;
    // Times taken from the previous clock cannot be compared with the new one, so earlier presses
    // are forgotten.
    g_haveLeft = g_haveRight = false;
}

LRESULT SctrlWindowProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    if (m == kMsgFreeEdit) {
        FreeDeadEdits();
        return 0;
    }
    SctrlControl* root = SkinRootByWindow(hwnd);
    SkinWindowEntry* e = EntryOfRoot(root);
    // A window without a registered root, or whose root is being freed, gets default handling
    // only, so no helper below works on a missing or half-freed tree.
    if (!root || !e || (root->rootStyle & kSctrlRootFreeing)) return DefaultProc(hwnd, m, w, l);
    root->hwnd = hwnd;
    switch (m) {
    case WM_CREATE: return 0;
    case 0x0310:  // palette is changing
        if (w) {
            RECT r{0, 0, 0, 0};
            ui::GetClientRect(hwnd, &r);
            if (ui::DC* dc = ui::GetDC(hwnd)) {
                ui::FillRect(dc, &r, HBRUSH(ui::GetStockObject(BLACK_BRUSH)));
                ui::ReleaseDC(hwnd, dc);
            }
        }
        return 0;
    case 0x0311: return 1;  // palette changed
    case WM_DESTROY:
        // The entry's callback runs first, while the root still has its window and any open edit.
        if (e->onDestroy) e->onDestroy(hwnd, m, w, l);
        KillRepeat(hwnd);
        if (root->editor) SctrlEndEdit(root->editorTarget, 0);
        // Freed directly, since a message posted to a window that is being destroyed may no longer
        // be delivered.
        FreeDeadEdits();
        e->window = nullptr;
        root->hwnd = nullptr;
        if (HWND main = MainFrameHandle()) ui::SetFocus(main);
        return 0;
    case WM_MOVE:
        // The window layer reports a changed position by this message alone.
        root->windowX = int16_t(LOWORD(l));
        // Signed, because screens left of or above the primary one have negative coordinates.
        root->windowY = int16_t(HIWORD(l));
        KeepCaptionOnScreen(hwnd);
        if (e->kind == kSkinWindowMixer) MixerWindowMoved(hwnd);
        return 0;
    case WM_SIZE:
        if (e->onSize) e->onSize(hwnd, m, w, l);
        return 0;
    case WM_ACTIVATE:
        root->skipBackground = 0;
        root->needBackground = 1;
        return 0;
    case WM_KILLFOCUS:
        // Counterpart of SctrlBeginEdit, which turns the accelerators off after it has moved the
        // focus.
        if (!(root->rootStyle & kSctrlRootCaption)) EnableAcceleratorKeys(1);
        return DefaultProc(hwnd, m, w, l);
    case WM_PAINT: Paint(hwnd, root, e); return 0;
    case WM_ERASEBKGND:
        root->skipBackground = 0;
        root->needBackground = 1;
        return DefaultProc(hwnd, m, w, l);
    case WM_SETCURSOR:
        if (root->linkAssignGroup) {
            // Returns without the default handling, which would put the class's arrow cursor back.
            ui::SetCursor(root->editCursor);
            return 0;
        }
        return DefaultProc(hwnd, m, w, l);
    case 0x0053:  // help
    case WM_GETMINMAXINFO: return 0;
    case 0x00A3:  // non-client double click: the mixer's zoom, nothing in the console
        return e->kind == kSkinWindowMixer ? MixerCaptionDoubleClick(hwnd) : 0;
    case WM_ENTERSIZEMOVE:
        if (e->kind == kSkinWindowMixer) MixerEnterSizeMove(hwnd);
        return DefaultProc(hwnd, m, w, l);
    case WM_EXITSIZEMOVE:
        if (e->kind == kSkinWindowMixer) MixerExitSizeMove(hwnd);
        return DefaultProc(hwnd, m, w, l);
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: return KeyDown(hwnd, root, e, m, w, l);
    case WM_KEYUP:
        PostToMainFrame(m, w, l);
        return 0;
    case WM_COMMAND:
        // Notifications of the in-place edit stop here, so the entry's callback is not bothered
        // with them. A nonzero l marks a control's message, zero a menu command.
        if (l && HWND(l) == SctrlEditWindow(root)) return 0;
        if (l) return e->onControlCommand ? e->onControlCommand(hwnd, m, w, l) : 0;
        if (!e->onMenuCommand || !e->onMenuCommand(hwnd, m, w, l)) PostToMainFrame(m, w, l);
        return 0;
    case WM_SYSCOMMAND: return SystemCommand(hwnd, root, e, w, l);
    case WM_TIMER:
        // The repeat timers own this range of ids, so an entry's own timers need ids outside it to
        // reach onTimer.
        if (w >= kRepeatTimerStepDown && w <= kRepeatTimerButton) RepeatTick(hwnd, root, e, uintptr_t(w));
        else if (e->onTimer) e->onTimer(hwnd, m, w, l);
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: return Mouse(hwnd, root, e, m, w, l);
    case WM_RBUTTONUP: KillRepeat(hwnd); return 0;
    case WM_MOUSEWHEEL:
        // The wheel turns the focused control, not the one under the pointer; without a focus it
        // does nothing.
        if (SctrlControl* focus = root->focus) {
            const int32_t delta = int16_t(HIWORD(w));
            const uint32_t keys = LOWORD(w);
            uint32_t flags = delta >= 0 ? 0x113u : 0x213u;
            flags |= (keys & MK_SHIFT) ? kSctrlStepFine : (keys & MK_CONTROL) ? kSctrlStepCoarse : 0u;
            if (root->rootFlags & kSctrlRootUserSteps) flags |= kSctrlStepUser;
            SctrlSetPosition(focus, -1.0, flags);
            SkinWindowHint(0, 0, nullptr, e->kind, focus);
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (root->captured) root->captured->state &= ~uint32_t(kSctrlStateCaptured);
        return 0;
    default: return DefaultProc(hwnd, m, w, l);
    }
}

// ---- Skin resources -------------------------------------------------------------------------------

namespace {

char g_skinFolder[1024] = {};

struct SkinBitmapName {
    const char* name;
    int32_t id;
};
constexpr SkinBitmapName kSkinBitmaps[] = {{"knob_pan.bmp", 1}, {"knob_equ.bmp", 2}, {"knob_dyn.bmp", 3},
                                           {"knob_del.bmp", 4}, {"knob_aux.bmp", 5}, {"knob_eqd.bmp", 6},
                                           {"kor_time.bmp", 10}};

// The images of the dialogs' copy and paste buttons of effect settings, loaded by their
// captions ("AMCOPY", "AMPASTE") from the bitmap folder.
constexpr const char* kCaptionBitmaps[] = {"AMCOPYU", "AMCOPYD", "AMPASTEU", "AMPASTED", "AMPASTEX"};

void RegisterCaptionBitmaps(const char* folder) {
    for (const char* name : kCaptionBitmaps) {
        char path[1024];
        // A slash is added only when the folder does not already end in one: "skins" gives
        // "skins/AMCOPYU.bmp".
        std::snprintf(path, sizeof path, "%s%s%s.bmp", folder, *folder && folder[std::strlen(folder) - 1] != '/' ? "/" : "",
                      name);
        plat::RawFile f;
        const int64_t size = f.Open(path, plat::RawFile::kRead) ? f.Size() : -1;
        // Missing or empty files and files above 16 MiB are skipped without a message, and the
        // remaining images are still loaded.
        if (size <= 0 || size > (int64_t(1) << 24)) continue;
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        // Registered only when the whole file was read, so a partly read image is not used.
        if (f.Read(bytes.data(), size) == size) ui::RegisterBitmapResource(name, std::move(bytes));
    }
}

}  // namespace

void MixerDefaultLayoutMetrics() {
    MixerSkin = MixerSkinValues{};
    MixerColours.zoomedFaderScale = 60;
    MixerColours.knobMark = 0xDCDCDC;
    MixerColours.knobMarkDefault = 0x505050;
    SctrlInitPens(0xDCDCDC, 0x505050);
}

// Sets the bitmap folder and loads the global bitmaps from it. With full set, the project, the
// repeat state, the fonts and the layout mask are also put back to their starting values; without
// it they survive a change of skin.
void MixerInitSkin(const char* bitmapFolder, int32_t full) {
    std::snprintf(g_skinFolder, sizeof g_skinFolder, "%s", bitmapFolder ? bitmapFolder : "");
    SctrlBitmapCache* cache = SctrlGlobalBitmapCache();
    // The search path has to be in place before the loads that follow, which pass bare file names.
    std::snprintf(cache->searchPath, sizeof cache->searchPath, "%s", g_skinFolder);
    for (const SkinBitmapName& b : kSkinBitmaps) SctrlLoadGlobalBitmap(b.name, b.id);
    RegisterCaptionBitmaps(g_skinFolder);
    SctrlFlags = 0x14;
    if (!full) return;
    g_mixerProject = nullptr;
    // Forgets a running repeat without stopping its timer; the next tick finds no control and
    // stops the timer itself.
    RepeatState = SctrlRepeat{};
    SctrlInitPens(-1, -1);
    SctrlSetFontHeight(0, -14);
    SctrlSetFontHeight(1, -11);
    LayoutEditMask = 0x80000000u;
    MixerDefaultLayoutMetrics();
}

void MixerFreeSkin(int32_t full) {
    SctrlBitmapCache* cache = SctrlGlobalBitmapCache();
    // Releases each bitmap until its id can no longer be found, because a bitmap loaded several
    // times may need several releases.
    for (const SkinBitmapName& b : kSkinBitmaps)
        while (SctrlBitmap* bitmap = SctrlFindBitmap(b.id)) SctrlReleaseBitmap(cache, bitmap);
    if (full) FreeDeadEdits();
}

// Points to the static buffer, whose contents change with the next MixerInitSkin; copy the text to
// keep it.
const char* MixerBitmapFolder() { return g_skinFolder; }

}  // namespace mixer
