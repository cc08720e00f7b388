/*
 * Runs the one mixer window over the control tree of the mixer project. The root control holds the
 * layout state (first strip, visible strips, hidden rows, zoom), while the globals here hold the
 * window handle, the last fitted client size and the size drag in progress. A size message goes to
 * MixerFitToWindow, which derives zoom from the height and strip columns from the width, then
 * sizes the window again to whole columns. Closing, moving and a settled fit write the state into
 * slot 0 of the project's mixer memories, from which opening and attaching take the rectangle.
 * MixerInitWindowClass has to register the entry before its callbacks can work.
 */
#include "mixer/window/MixerWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/services/TransportUiService.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/ProgramState.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/window/SctrlStrips.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/window/StripLinks.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "project/MixerChunks.h"

namespace mixer {

// Written by OnDestroy before the callback is told. An opening without a stored placement uses its
// left and top only; the size then comes from the layout.
MixerWindowRect LastMixerWindowRect;
void (*MixerWindowRectChanged)(const MixerWindowRect& rect) = nullptr;

namespace {

constexpr int32_t kCaptionHeight = 25;
// Root flags that a saved slot may overwrite; the bits outside this mask keep their live value on
// a restore.
constexpr uint32_t kRootFlagsFromSlot = 0x3E00F;
constexpr uint32_t kProjectNoStrips = 0x4000000;  // the project's flag word: the mixer shows no strips
enum : int32_t {
    kMixerWindowHideAuxButton = 421, kMixerWindowHideFxButton = 422, kHideTracksButton = 423, kMixerWindowHideEqButton = 429,
    kHideMasterButton = 432, kMixerWindowHideInputButton = 434, kMixerWindowHideAux2Button = 438, kMixerWindowHideFx2Button = 439,
};

SkinWindowEntry g_Entry;
HWND g_Window = nullptr;
// Client size the last fit settled on. A new width equal to g_FittedWidth keeps the strip count;
// -1 matches no width and so forces a new count.
int32_t g_FittedWidth = 0, g_FittedHeight = 0;
// While set, fits change zoom and strips but leave the window size to the user's drag; the latest
// size waits in the next two values until the drag ends.
bool g_Sizing = false;
int32_t g_SizingWidth = 0, g_SizingHeight = 0;
// Zoom that a caption double click returns to; 1.0 until a double click has left a smaller zoom.
double g_SavedZoom = 1.0;

bool MixerWindowPairs(const SctrlControl* root) { return !root->tracksSingle; }
// Strips per column: in pairs two strips share one trackWidth, so counts and scroll positions move
// in twos.
int32_t Step(const SctrlControl* root) { return MixerWindowPairs(root) ? 2 : 1; }

// A hidden row: its root flag, its row for MixerToggleRow, its button, its height.
struct MixerWindowRow {
    uint32_t flag;
    int32_t row, button;
    int32_t MixerSkinValues::*height;
};
// The order matters: ToggleMixerWindow picks rows by their index here, so a row moved or inserted
// must be followed there.
constexpr MixerWindowRow kRows[] = {
    {kHideInput, kVisualInput, kMixerWindowHideInputButton, &MixerSkinValues::inputHeight},
    {kHideAux, kVisualAux, kMixerWindowHideAuxButton, &MixerSkinValues::auxHeight},
    {kHideAux2, kVisualAux2, kMixerWindowHideAux2Button, &MixerSkinValues::auxHeight2},
    {kHideFx, kVisualFx, kMixerWindowHideFxButton, &MixerSkinValues::fxHeight},
    {kHideFx2, kVisualFx2, kMixerWindowHideFx2Button, &MixerSkinValues::fxHeight2},
    {kHideEq, kVisualEq, kMixerWindowHideEqButton, &MixerSkinValues::eqHeight},
};

void MixerWindowSetButton(SctrlControl* root, int32_t id, int32_t on) { SctrlSetValue(root, id, -1, -1, 0, on, nullptr, 0); }

// Does nothing when the flag already has the wanted state, so the layout is moved and the button
// set only on a real change.
void HideRow(ProjektInfo* pi, SctrlControl* root, const MixerWindowRow& r, bool hide) {
    if (((root->rootFlags & r.flag) != 0) == hide) return;
    if (hide) root->rootFlags |= r.flag;
    else root->rootFlags &= ~r.flag;
    MixerToggleRow(pi, r.row, hide ? 1 : 0);
    MixerWindowSetButton(root, r.button, hide ? 1 : 0);
}

// Height before zoom: the skin's full height less each hidden row. At least 1, because
// MixerFitToWindow divides by it.
int32_t LayoutHeight(const SctrlControl* root) {
    int32_t h = MixerSkin.mixerHeight;
    for (const MixerWindowRow& r : kRows)
        if (root->rootFlags & r.flag) h -= MixerSkin.*r.height;
    return std::max(1, h);
}

// Width before zoom of everything except the strips. With surround on, one fixed master width
// replaces the master columns.
int32_t FixedWidth(ProjektInfo* pi, const SctrlControl* root) {
    const MixerSkinValues& m = MixerSkin;
    const int32_t master = pi->pi_Surround.sl_Switch ? m.surMasterWidth : m.masterWidth * root->masterColumns;
    return m.headWidth + m.tailWidth + master;
}

// The strip area grows or shrinks by whole columns; the sections to its right follow.
void ChangeVisibleStrips(ProjektInfo* pi, SctrlControl* root, int32_t n) {
    // Divides each count before subtracting, so only whole columns move the groups. In pairs, 8 to
    // 12 strips is 6 - 4 = 2 columns; 8 to 9 is 4 - 4 = 0, and then only the count and the strip
    // layout change.
    const int32_t step = Step(root);
    const int32_t columns = n / step - root->visibleStrips / step;
    const int32_t dw = columns * MixerSkin.trackWidth;
    if (dw) {
        MixerGrowTracksGroup(pi, dw, 0);
        MixerMoveScrollParts(pi, dw, 0, -1);
        MixerShiftRightGroups(pi, dw);
    }
    root->visibleStrips = n;
    MixerRelayoutStrips(pi, MixerSkin.trackWidth, 0);
}

void ShowScrollParts(ProjektInfo* pi, SctrlControl* root) {
    // The scroll parts show only while some strips do not fit.
    const bool show = root->visibleStrips < root->stripCount;
    MixerMoveScrollParts(pi, 0, 0, show ? 1 : 0);
}

// What the frame adds around the client area. Both stay 0 when a rectangle cannot be read, and
// SizeClient then uses the client size as the outer size.
void FrameSize(HWND hwnd, int32_t* dw, int32_t* dh) {
    RECT w{0, 0, 0, 0}, c{0, 0, 0, 0};
    *dw = *dh = 0;
    if (!ui::GetWindowRect(hwnd, &w) || !ui::GetClientRect(hwnd, &c)) return;
    *dw = std::max(0, int32_t((w.right - w.left) - (c.right - c.left)));
    *dh = std::max(0, int32_t((w.bottom - w.top) - (c.bottom - c.top)));
}

void SizeClient(HWND hwnd, int32_t width, int32_t height) {
    int32_t fw = 0, fh = 0;
    FrameSize(hwnd, &fw, &fh);
    ui::SetWindowPos(hwnd, nullptr, 0, 0, width + fw, height + fh, SWP_NOMOVE);
}

// Null for a slot out of range or a project without records, so callers have to test it.
uint8_t* MixerWindowSlot(ProjektInfo* pi, int32_t slot) {
    if (slot < 0 || slot >= kWindowStateSlots) return nullptr;
    MixerRecords* r = GetMixerRecords(pi, 1);
    return r ? r->mr_Memories[slot] : nullptr;
}
// Slots are plain bytes; copying avoids any demand on alignment. Offsets count bytes, not values.
int32_t Get(const uint8_t* s, int32_t at) {
    int32_t v;
    std::memcpy(&v, s + at, 4);
    return v;
}
void Put(uint8_t* s, int32_t at, int32_t v) { std::memcpy(s + at, &v, 4); }
// The block is 44 bytes long and ends at byte 72, the size of a slot, so nothing fits behind it.
// Its normal rectangle starts 28 bytes in, at slot byte 56.
constexpr int32_t kPlacement = 28;  // length, flags, show, min point, max point, normal rectangle

// A rectangle with neither width nor height means none is stored; MixerRestoreWindowState zeroes
// the block to get this state.
bool HasPlacement(const uint8_t* s) {
    return Get(s, kPlacement + 28) != Get(s, kPlacement + 36) || Get(s, kPlacement + 32) != Get(s, kPlacement + 40);
}

void ApplyPlacement(HWND hwnd, const uint8_t* s) {
    const int32_t l = Get(s, kPlacement + 28), t = Get(s, kPlacement + 32);
    const int32_t r = Get(s, kPlacement + 36), b = Get(s, kPlacement + 40);
    ui::MoveWindow(hwnd, l, t, std::max(1, r - l), std::max(1, b - t), true);
}

// The arrows ignore the value and go one column. From the bar, 0 to 1 is a fraction of all strips
// (0.5 of 24 strips starts at strip 12), and 16 to 19 are page and column steps.
void OnScroll(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float value) {
    SctrlControl* root = MixerRootOf(pi);
    if (!root) return;
    const int32_t step = Step(root);
    if (c->elementId == kScrollLeft) return MixerScrollTo(pi, root->firstStrip - step, 0);
    if (c->elementId == kScrollRight) return MixerScrollTo(pi, root->firstStrip + step, 0);
    if (value >= 0.0f && value <= 1.0f) return MixerScrollTo(pi, int32_t(value * root->stripCount), 0);
    // The 0.1 keeps a float just below a whole number from being cut to the code before it: 15.99
    // becomes 16.09 and then 16.
    switch (int32_t(value + 0.1f)) {
    case 16: return MixerScrollTo(pi, root->firstStrip - root->visibleStrips, 0);
    case 17: return MixerScrollTo(pi, root->firstStrip + root->visibleStrips, 0);
    case 18: return MixerScrollTo(pi, root->firstStrip - step, 0);
    case 19: return MixerScrollTo(pi, root->firstStrip + step, 0);
    default: return;
    }
}

// ---- the entry's callbacks ---------------------------------------------------------------------

LRESULT OnDestroy(HWND hwnd, UINT, WPARAM, LPARAM) {
    RECT r{0, 0, 0, 0};
    // The rectangle has to be read now, while the window still exists.
    if (ui::GetWindowRect(hwnd, &r))
    {
        LastMixerWindowRect = MixerWindowRect{int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
        if (MixerWindowRectChanged) MixerWindowRectChanged(LastMixerWindowRect);
    }
    ProjektInfo* pi = GetMixerProject();
    if (SctrlControl* root = MixerRootOf(pi)) {
        // Must come before the handle is cleared: the save reads the window's rectangle through
        // root->hwnd.
        MixerSaveWindowState(pi, 0);
        root->hwnd = nullptr;
    }
    g_Window = nullptr;
    return 0;
}

LRESULT OnSize(HWND, UINT, WPARAM w, LPARAM l) {
    // A minimised window keeps its strips and zoom for when it comes back.
    if (w == SIZE_MINIMIZED) return 0;
    MixerFitToWindow(GetMixerProject(), LOWORD(l), HIWORD(l));
    return 0;
}

// Returns 1 for the keys it takes, even when there is no project or root to act on; F1 is taken
// without any action.
LRESULT OnChar(HWND, UINT, WPARAM w, LPARAM) {
    ProjektInfo* pi = GetMixerProject();
    SctrlControl* root = MixerRootOf(pi);
    switch (w) {
    case VK_SPACE:
        if (PlaybackRunning) svc::transportui::TransportStop(pi);
        else if (pi) svc::transportui::TransportStartPlay(pi);
        return 1;
    case 'G':
    case 'U':
        if (root) MixerGroupSelectedTracks(pi, w == 'G' ? 1 : 0);
        return 1;
    case VK_F1: return 1;
    default: return 0;
    }
}

LRESULT OnMenuCommand(HWND, UINT, WPARAM, LPARAM) { return 0; }

int32_t SaveLayout(SkinWindowEntry*) {
    ProjektInfo* pi = GetMixerProject();
    SctrlControl* root = MixerRootOf(pi);
    if (!root) return 0;
    int32_t fresh = 0;
    SctrlLayoutWriter* w = SctrlOpenLayoutForWrite("mixer.ini", &fresh);
    if (!w) return 0;
    // Only a newly made file gets the root's own section; the groups are written each time.
    if (fresh) SctrlWriteLayout(root, w, kMasterElements, kLayoutWriteNoChildren);
    for (int32_t id : {kGroupHead, kGroupTracks})
        SctrlWriteLayout(SctrlFind(root, id, -1, -1), w, kMasterElements, 0);
    // Just the first two strips are written, and a missing one is skipped.
    for (int32_t i = 0; i < 2; ++i)
        if (SctrlControl* s = MixerStripAt(SctrlFind(root, kGroupTracks, -1, -1), i))
            SctrlWriteLayout(s, w, kTrackStripElements, kLayoutWriteNoOwnSection);
    for (int32_t id : {kGroupMaster, kGroupMasterSecond, kGroupSurround, kGroupTail})
        SctrlWriteLayout(SctrlFind(root, id, -1, -1), w, kMasterElements, 0);
    return SctrlCloseLayout(w);
}

int32_t HintRoutine(int32_t x, int32_t y, HWND window, SctrlControl*) { return MixerControlHint(x, y, window, 0); }

}  // namespace

// ---- window --------------------------------------------------------------------------------------

SkinWindowEntry* MixerWindowEntry() { return &g_Entry; }

SctrlControl* ShownMixerRoot() {
    if (g_SctrlPeers.ShownMixerRoot) return g_SctrlPeers.ShownMixerRoot();
    return IsMixerWindowOpen() ? MixerRootOf(GetMixerProject()) : nullptr;
}

// Toggle and attach call this when the registered entry is not g_Entry, so the tables and
// callbacks are in place before a window uses them.
void MixerInitWindowClass() {
    SkinWindowRegister(&g_Entry, kSkinWindowMixer, MixerRootOf(GetMixerProject()));
    g_Entry.tables[0] = kMasterElements;
    g_Entry.tables[1] = kTrackStripElements;
    g_Entry.onDestroy = OnDestroy;
    g_Entry.onSize = OnSize;
    g_Entry.onKeyDown = OnChar;
    g_Entry.onMenuCommand = OnMenuCommand;
    g_Entry.saveLayout = SaveLayout;
    SetSkinHintRoutine(kSkinWindowMixer, HintRoutine);
}

int32_t IsMixerWindowOpen() { return g_Window && ui::IsWindow(g_Window) ? 1 : 0; }

HWND GetMixerWindow(ProjektInfo* pi) {
    if (!pi) return IsMixerWindowOpen() ? g_Window : nullptr;
    SctrlControl* root = MixerRootOf(pi);
    return root ? root->hwnd : nullptr;
}

void MixerAttachWindow(ProjektInfo* pi, HWND window) {
    SctrlControl* root = MixerRootOf(pi);
    if (SkinWindowByKind(kSkinWindowMixer) != &g_Entry) MixerInitWindowClass();
    // Set before the early returns: without a root the entry holds neither root nor window by the
    // time WM_CLOSE is sent.
    g_Entry.root = root;
    g_Entry.window = root ? window : nullptr;
    if (!window) return;
    if (!root) {
        ui::SendMessage(window, WM_CLOSE, 0, 0);
        return;
    }
    root->hwnd = window;
    uint8_t* s = MixerWindowSlot(pi, 0);
    // Bit 0 of the first value marks a slot that was saved at least once. Otherwise the window
    // takes the layout's size times zoom.
    if (s && (Get(s, 0) & 1) && HasPlacement(s)) ApplyPlacement(window, s);
    else MixerMoveWindow(pi, -1, -1, 0);
    root->needBackground = 1;
    ui::InvalidateRect(window, nullptr, false);
}

// An open window is closed whichever project is passed; opening needs a VIP with a mixer root.
void ToggleMixerWindow(ProjektInfo* pi) {
    if (IsMixerWindowOpen()) {
        CloseMixerWindow(GetMixerProject());
        return;
    }
    SctrlControl* root = MixerRootOf(pi);
    if (!pi || pi->pi_Kind != kProjektVip || !root) return;
    // The callbacks find their root through GetMixerProject, so the project must be switched
    // before the window exists.
    if (GetMixerProject() != pi) SetMixerProject(pi);
    if (SkinWindowByKind(kSkinWindowMixer) != &g_Entry) MixerInitWindowClass();
    g_Entry.root = root;
    // Width and zoom are read before the window exists, because a size message refits the root and
    // rewrites both.
    const int32_t width = int32_t(root->width * root->zoomX);
    const double zoom = root->zoomY;
    HWND hwnd = CreateSkinnedWindow(root, 1, 0, "Mixer");
    if (!hwnd) return;
    g_Window = hwnd;
    const uint8_t* s = MixerWindowSlot(pi, 0);
    if (s && (Get(s, 0) & 1) && HasPlacement(s)) {
        ApplyPlacement(hwnd, s);
    } else {
        RECT screen{0, 0, 0, 0};
        ui::GetVirtualScreenRect(&screen);
        const int32_t available = int32_t(screen.bottom - screen.top) - kCaptionHeight;
        int32_t needed = MixerSkin.mixerHeight + kCaptionHeight;
        struct Hide {
            int32_t row;
            bool counted;
        };
        // fx 2, aux 2, input, then aux (the last, not counted).
        const Hide order[] = {{4, true}, {2, true}, {0, true}, {1, false}};
        // Hides rows until the skin's height fits the screen. Say 1055 pixels are available and
        // 1125 needed, with fx 2 at 60 and aux 2 at 40: hiding fx 2 leaves 1065, hiding aux 2
        // leaves 1025, and the loop stops there.
        for (const Hide& h : order) {
            if (needed <= available) break;
            const MixerWindowRow& r = kRows[h.row];
            if (root->rootFlags & r.flag) continue;
            HideRow(pi, root, r, true);
            if (h.counted) needed -= MixerSkin.*r.height;
        }
        MixerRelayoutStrips(pi, MixerSkin.trackWidth, 0);
        const MixerWindowRect& last = LastMixerWindowRect;
        // Negative positions are pulled to 0, so a window last closed left of or above the origin
        // opens at the edge.
        ui::SetWindowPos(hwnd, nullptr, std::max(0, last.left), std::max(0, last.top), 0, 0, SWP_NOSIZE);
        // The height is worked out again here because the loop may have hidden rows since the zoom
        // was read.
        SizeClient(hwnd, width, int32_t(LayoutHeight(root) * zoom));
    }
    ui::ShowWindow(hwnd, SW_SHOWNORMAL);
}

// SendMessage returns only after the close was handled, so OnDestroy has normally cleared the
// handles by then. Returns 1 even if no window was open.
int32_t CloseMixerWindow(ProjektInfo* pi) {
    SctrlControl* root = MixerRootOf(pi);
    if (!root) return 0;
    HWND hwnd = root->hwnd ? root->hwnd : (GetMixerProject() == pi ? g_Window : nullptr);
    if (hwnd && ui::IsWindow(hwnd)) ui::SendMessage(hwnd, WM_CLOSE, 0, 0);
    root->hwnd = nullptr;
    // Forgotten only if the window is really gone; a window that refused to close is still known
    // as open.
    if (g_Window && !ui::IsWindow(g_Window)) g_Window = nullptr;
    return 1;
}

// Sizes are client sizes and the position stays, unless keepOnScreen finds the window off screen
// and puts it at 0, 0.
void MixerMoveWindow(ProjektInfo* pi, int32_t width, int32_t height, int32_t keepOnScreen) {
    SctrlControl* root = MixerRootOf(pi);
    HWND hwnd = root ? root->hwnd : nullptr;
    if (!hwnd) return;
    if (width < 0) width = int32_t(std::lround(root->width * root->zoomX));
    if (height < 0) height = int32_t(std::lround(LayoutHeight(root) * root->zoomY));
    SizeClient(hwnd, width, height);
    if (keepOnScreen) {
        RECT r{0, 0, 0, 0};
        if (ui::GetWindowRect(hwnd, &r) && !CheckWindowOnScreen(&r)) ui::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE);
    }
}

// Works in zoom mode 3 only. The height gives the zoom, the width left at that zoom gives the
// columns, and the window is then sized to exactly those columns.
void MixerFitToWindow(ProjektInfo* pi, int32_t w, int32_t h) {
    SctrlControl* root = MixerRootOf(pi);
    if (!root || root->zoomMode != 3 || w <= 0 || h <= 0) return;
    const int32_t H = LayoutHeight(root);
    const int32_t F = FixedWidth(pi, root);
    double z = double(h) / H;
    // The mixer is not enlarged beyond its own size; surplus height is taken off again by the
    // resize at the end.
    if (z > 0.99) z = 1.0;
    root->zoomX = root->zoomY = z;
    int32_t n = root->visibleStrips;
    const int32_t tw = MixerSkin.trackWidth;
    // An unchanged width keeps the strip count, so a change of height alone adds or drops no
    // column.
    if (w != g_FittedWidth) {
        // Rounds to the nearest column. With w 1000, z 0.75, F 400 and tw 100: (1000 - 300) / 75 +
        // 0.5 = 9.83, so 9 columns, which is 18 strips in pairs.
        n = int32_t((w - z * F) / (z * tw) + 0.5);
        if (MixerWindowPairs(root)) n *= 2;
        n = std::max(0, n);
    }
    n = std::min(n, root->stripCount);
    // Pairs need an even count: with 7 strips in the project the minimum gives 7, raised to 8 so
    // the last strip still has its column.
    if (MixerWindowPairs(root) && (n & 1)) ++n;
    if (uint32_t(pi->pi_Flags) & kProjectNoStrips) {
        n = 0;
        root->firstStrip = 0;
    }
    MixerWindowSetButton(root, kHideTracksButton, n == 0 ? 1 : 0);
    MixerWindowSetButton(root, kHideMasterButton, root->masterColumns == 0 ? 1 : 0);
    if (n != root->visibleStrips) ChangeVisibleStrips(pi, root, n);
    ShowScrollParts(pi, root);
    // The root keeps its width in units before zoom.
    root->width = int32_t(w / z);
    root->right = root->left + root->width;
    // An open edit field ends here, since the zoom and columns under it may just have changed.
    if (root->editor) SctrlEndEdit(root->editorTarget, 0);
    if (g_Sizing) {
        g_SizingWidth = w;
        g_SizingHeight = h;
        return;
    }
    // The size that holds whole columns. In the example above (400 + 900) * 0.75 = 975, 25 less
    // than the 1000 given, so the window is sized again.
    const int32_t W = int32_t((F + n * tw / Step(root)) * z), HH = int32_t(H * z);
    g_FittedWidth = w;
    g_FittedHeight = h;
    // Five pixels of slack absorb the fractions cut off above; without it the fit could go on
    // correcting its own result. Only a settled size is saved.
    if (std::abs(W - w) <= 5 && std::abs(HH - h) <= 5) {
        if (root->hwnd) ui::InvalidateRect(root->hwnd, nullptr, false);
        MixerSaveWindowState(pi, 0);
        return;
    }
    // Set before SizeClient, because the size message it causes comes back into this method and
    // must find its width already fitted, or it would count the columns anew.
    g_FittedWidth = W;
    g_FittedHeight = HH;
    if (root->hwnd) SizeClient(root->hwnd, W, HH);
}

// Drops columns that would stand empty, and adds none. In pairs with 12 visible and 7 strips, 12
// goes to 10 and 8 and stops, since 6 would no longer hold them all.
void MixerUpdateScrollRange(ProjektInfo* pi) {
    SctrlControl* root = MixerRootOf(pi);
    if (!root) return;
    const int32_t step = (root->tracksSingle && MixerSkin.trackWidth > 400) ? 1 : Step(root);
    int32_t n = root->visibleStrips;
    while (n > 0 && n - step >= root->stripCount) n -= step;
    if (n != root->visibleStrips) ChangeVisibleStrips(pi, root, n);
    ShowScrollParts(pi, root);
}

// With ensureVisible a strip already shown changes nothing, one to the left becomes the first, and
// one to the right is brought into the last column.
void MixerScrollTo(ProjektInfo* pi, int32_t a, int32_t ensureVisible) {
    SctrlControl* root = MixerRootOf(pi);
    if (!root) return;
    const bool pairs = MixerWindowPairs(root);
    if (ensureVisible) {
        if (a >= root->firstStrip && a < root->firstStrip + root->visibleStrips) return;
        // The extra 1 in pairs makes up for the rounding down to even below. With 8 visible, strip
        // 12 gives 6 and shows 6 to 13; without it 5 would become 4 and show only 4 to 11.
        if (a >= root->firstStrip + root->visibleStrips) a = a - root->visibleStrips + 1 + (pairs ? 1 : 0);
    }
    const int32_t d = root->stripCount - root->visibleStrips;
    // In pairs an odd limit is rounded up: 15 strips with 8 visible give 7, and starting at 8
    // still shows strip 14, where 6 would end at 13.
    if (a > d) a = (pairs && (d & 1)) ? d + 1 : d;
    // Must follow the upper limit, which is negative when more strips fit than exist.
    if (a < 0) a = 0;
    if (pairs && (a & 1)) --a;
    if (a != root->firstStrip) {
        root->firstStrip = a;
        MixerRelayoutStrips(pi, MixerSkin.trackWidth, 0);
        SctrlRedraw(SctrlFind(root, kGroupTracks, -1, -1));
        SctrlRedraw(SctrlFind(root, kScrollBar, -1, -1));
    }
    // Updated even when the first strip stays, because the strip count in the fraction may have
    // changed.
    if (SctrlControl* bar = SctrlFind(root, kScrollBar, -1, -1))
        if (root->stripCount > 0) bar->dragFraction = double(root->firstStrip) / root->stripCount;
}

void MixerBindScrollControls(SctrlControl* root) {
    // Controls the skin lacks are skipped. The arrows share the bar's callback, which tells them
    // apart by element id.
    for (int32_t id : {kScrollBar, kScrollLeft, kScrollRight})
        if (SctrlControl* c = SctrlFind(root, id, -1, -1)) {
            c->onChange = OnScroll;
            if (c->kind == SctrlButton) c->buttonStyle |= kSctrlButtonMomentary | kSctrlButtonRepeat;
        }
}

// ---- window states ----------------------------------------------------------------------------------

void MixerSaveWindowState(ProjektInfo* pi, int32_t slot) {
    SctrlControl* root = MixerRootOf(pi);
    uint8_t* s = root ? MixerWindowSlot(pi, slot) : nullptr;
    if (!s) return;
    // The byte offsets here must match those in MixerRestoreWindowState.
    Put(s, 0, Get(s, 0) | 1);
    Put(s, 4, root->firstStrip);
    // Stored plus one, so that a zero reads back as -1 and the restore ignores it.
    Put(s, 8, root->visibleStrips + 1);
    Put(s, 12, IsSurroundGroupVisible(pi) + 1);
    Put(s, 16, int32_t(root->rootFlags));
    Put(s, 20, MixerSkin.mixerHeight);
    const float zoom = float(root->zoomY);
    std::memcpy(s + 24, &zoom, 4);
    RECT r{0, 0, 0, 0};
    // Without a window the rectangle saved earlier stays in the slot.
    if (root->hwnd && ui::GetWindowRect(root->hwnd, &r)) {
        Put(s, kPlacement, 44);
        Put(s, kPlacement + 8, SW_SHOWNORMAL);
        Put(s, kPlacement + 28, r.left);
        Put(s, kPlacement + 32, r.top);
        Put(s, kPlacement + 36, r.right);
        Put(s, kPlacement + 40, r.bottom);
    }
}

void MixerRestoreWindowState(ProjektInfo* pi, int32_t slot) {
    SctrlControl* root = MixerRootOf(pi);
    uint8_t* s = root ? MixerWindowSlot(pi, slot) : nullptr;
    if (!s || !(Get(s, 0) & 1)) return;
    const uint32_t flags = uint32_t(Get(s, 16));
    // Rows go first, since HideRow acts only on a difference: a row flag already copied from the
    // slot would leave the layout unchanged.
    for (const MixerWindowRow& r : kRows) HideRow(pi, root, r, (flags & r.flag) != 0);
    root->rootFlags = (root->rootFlags & ~kRootFlagsFromSlot) | (flags & kRootFlagsFromSlot);
    // With surround on, the saved visibility of its group is not used. The stored value is
    // visibility plus one, so 2 means shown.
    if (!pi->pi_Surround.sl_Switch) {
        SctrlControl* sur = GetMixerGroup(root, kGroupSurround);
        const bool show = Get(s, 12) == 2;
        if (sur && show != ((sur->state & kSctrlStateVisible) != 0)) MixerMoveGroupBy(pi, kGroupSurround, 0, 0, show ? 1 : 0);
    }
    MixerRelayoutStrips(pi, MixerSkin.trackWidth, 0);
    const int32_t visible = Get(s, 8) - 1;
    if (visible >= 0 && visible <= root->stripCount && visible != root->visibleStrips) ChangeVisibleStrips(pi, root, visible);
    // After the visible count, because scrolling is limited by it.
    MixerScrollTo(pi, Get(s, 4), 0);
    // A rectangle is applied only under a skin of the height it was saved with. Under another
    // height it is wiped, so a later opening uses the layout's size.
    if (Get(s, 20) == MixerSkin.mixerHeight && GetMixerProject() == pi && root->hwnd && HasPlacement(s))
        ApplyPlacement(root->hwnd, s);
    else if (Get(s, 20) != MixerSkin.mixerHeight)
        std::memset(s + kPlacement, 0, 44);
}

// ---- window procedure additions -----------------------------------------------------------------------

LRESULT MixerCaptionDoubleClick(HWND hwnd) {
    ProjektInfo* pi = GetMixerProject();
    SctrlControl* root = MixerRootOf(pi);
    if (!root || root->hwnd != hwnd) return 0;
    if (root->zoomY < 0.99) {
        g_SavedZoom = root->zoomY;
        // Passing the fitted width keeps the strip count. In zoom mode 3 the size message then
        // finds zoom 1 and widens the window to hold those strips.
        SizeClient(hwnd, g_FittedWidth, LayoutHeight(root));
    } else {
        root->zoomX = root->zoomY = g_SavedZoom;
        SizeClient(hwnd, int32_t(root->width * g_SavedZoom), int32_t(LayoutHeight(root) * g_SavedZoom));
    }
    return 0;
}

void MixerEnterSizeMove(HWND) {
    g_Sizing = true;
    // Starts from the fitted size, so a drag that only moves the window compares as unchanged at
    // the end.
    g_SizingWidth = g_FittedWidth;
    g_SizingHeight = g_FittedHeight;
}

void MixerExitSizeMove(HWND) {
    // Has to be cleared before the fit, which would otherwise just note the size again and return.
    g_Sizing = false;
    ProjektInfo* pi = GetMixerProject();
    SctrlControl* root = MixerRootOf(pi);
    if (root && root->zoomMode == 3 && (g_SizingWidth != g_FittedWidth || g_SizingHeight != g_FittedHeight)) {
        const int32_t w = g_SizingWidth, h = g_SizingHeight;
        // Makes the fit count columns from the final width even when only the height was dragged.
        g_FittedWidth = -1;
        MixerFitToWindow(pi, w, h);
    }
}

void MixerWindowMoved(HWND) { MixerSaveWindowState(GetMixerProject(), 0); }

// ---- captions --------------------------------------------------------------------------------------

void SctrlSetLinkCaption(SctrlControl* c) {
    if (!c) return;
    SctrlSetText(c, "Link", 0, 0);
    // Style bits are only added here and in the two methods below; another caption set later does
    // not take them away.
    c->style |= kSctrlStyleCentred;
}

void SctrlSetQueryCaption(SctrlControl* c) {
    if (!c) return;
    SctrlSetText(c, "?", 0, 0);
    c->buttonStyle |= kSctrlButtonSunken;
    c->style |= kSctrlStyleCentred | kSctrlStyleFont2;
}

void SctrlSetLabelText(SctrlControl* c, const char* text) {
    if (!c) return;
    c->buttonStyle |= kSctrlButtonSunken;
    SctrlSetText(c, text, 2, 2);
    c->style |= kSctrlStyleCentred | kSctrlStyleShadowText;
}

// ---- hints -------------------------------------------------------------------------------------------

int32_t MixerHintFor(SctrlControl* c, char* text, int32_t size) {
    // Puts the text together from the track number, the tooltip with its value, and the band or
    // column. A control's id is looked up among the strip elements first, then the master ones;
    // index 0 counts as not found in both.
    if (!c || !text || size < 2) return 0;
    text[0] = 0;
    const char* kind = nullptr;
    switch (c->kind) {
    case SctrlButton: kind = "Button"; break;
    case SctrlFader: kind = "Fader"; break;
    case SctrlSlider: kind = "HFader"; break;
    case SctrlKnob: kind = "Knob"; break;
    case SctrlScrollBar: kind = "Scrollbar"; break;
    case SctrlSurroundDisplay: kind = "Surround Pan Display"; break;
    default: return 0;
    }
    const SctrlElement* table = kTrackStripElements;
    int32_t row = SctrlElementIndexById(table, c->elementId);
    const bool track = row > 0;
    if (!track) {
        table = kMasterElements;
        row = SctrlElementIndexById(table, c->elementId);
    }
    if (row <= 0) {
        // A control in neither table is named by its kind alone.
        std::snprintf(text, size_t(size), "%s", kind);
        return 1;
    }
    const SctrlElement& e = table[row];
    int32_t at = 0;
    auto add = [&](const char* s) {
        // snprintf returns the length it wanted, so the position is held at size - 1. With size
        // 400, 20 characters added at 390 give 399, and later calls have room for the terminator
        // only.
        const int32_t n = std::snprintf(text + at, size_t(size - at), "%s", s);
        if (n > 0) at = std::min(size - 1, at + n);
    };
    char buffer[256];
    if (track) {
        // The resource text is used as the format, so a translation must keep exactly one %d.
        std::snprintf(buffer, sizeof buffer, LoadResString(747, "Track %d "), c->track + 1);
        add(buffer);
    }
    char value[96] = "";
    if (SctrlIsSlider(c)) {
        // The callback turns the position into the value shown to the user; without one the raw
        // position is printed.
        const double v = c->getUserValue ? c->getUserValue(c, SctrlRootProject(c), c->track, c->column, c->position)
                                         : c->position;
        std::snprintf(value, sizeof value, ": %.3lf %s", v, e.unit);
    }
    const char* tip = e.tooltipId ? LoadResString(e.tooltipId, e.displayName) : e.displayName;
    if (!tip || !*tip) tip = e.displayName;
    // The value goes where the tip has %s, by splitting the text rather than using it as a format:
    // "Volume%s fader" with ": -3.000 dB" gives "Volume: -3.000 dB fader". For controls that are
    // not sliders the value is empty and the mark just disappears.
    if (const char* pct = std::strstr(tip, "%s")) {
        std::snprintf(buffer, sizeof buffer, "%.*s%s%s", int(pct - tip), tip, value, pct + 2);
        add(buffer);
    } else {
        add(tip);
        add(value);
    }
    static const char* const kBands[4] = {"Low", "MidLow", "High", "MidHigh"};
    if ((c->elementId == kElEqKnob || c->elementId == kElEqFreqKnob) && c->column >= 0 && c->column < 4) {
        std::snprintf(buffer, sizeof buffer, " (%s)", kBands[c->column]);
        add(buffer);
    } else if (e.columns > 1 && c->elementId != kElAuxKnob && c->elementId != kElAuxDest) {
        // Columns count from 0 and are shown from 1; the aux knobs and destinations get no number.
        std::snprintf(buffer, sizeof buffer, " (%d)", c->column + 1);
        add(buffer);
    }
    return 1;
}

int32_t MixerControlHint(int32_t, int32_t, HWND window, int32_t) {
    SctrlControl* root = MixerRootOf(GetMixerProject());
    // A captured control wins over the hovered one, so the hint stays with a fader while the mouse
    // drags beyond it. With neither, the result is 0 and the window text stays.
    SctrlControl* c = root ? (root->captured ? root->captured : root->hover) : nullptr;
    char text[400];
    if (!MixerHintFor(c, text, int32_t(sizeof text))) return 0;
    if (window) ui::SetWindowText(window, text);
    return 1;
}

}  // namespace mixer
