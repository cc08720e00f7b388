// Input: toolkit mouse, wheel and key events as messages; key state, capture, cursors;
// synthetic input for tests.
#include "platform/ui/qt/Window_qt.h"

#include "platform/ui/Loop.h"
#include "platform/ui/TestInput.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>

#include <atomic>
#include <vector>

// The toolkit's own entry for test input that its shortcut map sees first (its test library
// uses it the same way).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text = QString(), bool autorep = false,
                                               ushort count = 1);

namespace ui::qt {
namespace {

// Per virtual key: 0x80 down, 0x01 toggled.
std::atomic<uint8_t> g_keys[256];
// Set to 1 by SetKey when a key goes from up to down, and cleared by TakeKeyPress. It is a flag,
// not a count: two presses between two takes are reported as one.
std::atomic<uint8_t> g_presses[256];
std::atomic<int32_t> g_cursorX{0}, g_cursorY{0};
// Can still hold a window that has since been destroyed, so readers test it with IsWindow or go
// through GetCapture, which clears it.
HWND g_capture = nullptr;
HWND g_mouseWindow = nullptr;  // last window under the mouse

// kKeypad rows match only events with the keypad modifier, kNotKeypad rows only those without it,
// and rows with neither match both. kExtended plays no part in the matching; it feeds the extended
// bit of the key message.
enum : uint8_t { kKeypad = 1, kNotKeypad = 2, kExtended = 4 };

struct KeyMap {
    int qt;
    UINT vk;
    uint8_t flags;
};

// Order matters for the way back (virtual key -> first entry).
const KeyMap kKeys[] = {
    {Qt::Key_Escape, VK_ESCAPE, 0},
    {Qt::Key_Tab, VK_TAB, 0},
    {Qt::Key_Backtab, VK_TAB, 0},
    {Qt::Key_Backspace, VK_BACK, 0},
    {Qt::Key_Return, VK_RETURN, 0},
    {Qt::Key_Enter, VK_RETURN, kExtended},
    {Qt::Key_Insert, VK_INSERT, kExtended},
    {Qt::Key_Delete, VK_DELETE, kExtended},
    {Qt::Key_Pause, VK_PAUSE, 0},
    {Qt::Key_Print, VK_SNAPSHOT, kExtended},
    {Qt::Key_Clear, VK_CLEAR, 0},
    {Qt::Key_Home, VK_HOME, kExtended},
    {Qt::Key_End, VK_END, kExtended},
    {Qt::Key_Left, VK_LEFT, kExtended},
    {Qt::Key_Up, VK_UP, kExtended},
    {Qt::Key_Right, VK_RIGHT, kExtended},
    {Qt::Key_Down, VK_DOWN, kExtended},
    {Qt::Key_PageUp, VK_PRIOR, kExtended},
    {Qt::Key_PageDown, VK_NEXT, kExtended},
    {Qt::Key_Shift, VK_SHIFT, 0},
    {Qt::Key_Control, VK_CONTROL, 0},
    {Qt::Key_Alt, VK_MENU, 0},
    {Qt::Key_AltGr, VK_MENU, kExtended},
    {Qt::Key_Meta, VK_LWIN, kExtended},
    {Qt::Key_Super_L, VK_LWIN, kExtended},
    {Qt::Key_Super_R, VK_RWIN, kExtended},
    {Qt::Key_Menu, VK_APPS, kExtended},
    {Qt::Key_CapsLock, VK_CAPITAL, 0},
    {Qt::Key_NumLock, VK_NUMLOCK, kExtended},
    {Qt::Key_ScrollLock, VK_SCROLL, 0},
    {Qt::Key_Help, VK_HELP, 0},
    {Qt::Key_Space, VK_SPACE, 0},
    {Qt::Key_Asterisk, VK_MULTIPLY, kKeypad},
    {Qt::Key_Plus, VK_ADD, kKeypad},
    {Qt::Key_Minus, VK_SUBTRACT, kKeypad},
    {Qt::Key_Period, VK_DECIMAL, kKeypad},
    {Qt::Key_Comma, VK_DECIMAL, kKeypad},
    {Qt::Key_Slash, VK_DIVIDE, kKeypad | kExtended},
    // The typing keys by the character they give; shifted characters of the common
    // layouts lead back to their key.
    {Qt::Key_Semicolon, VK_OEM_1, 0},
    {Qt::Key_Colon, VK_OEM_1, 0},
    {Qt::Key_Equal, VK_OEM_PLUS, 0},
    {Qt::Key_Plus, VK_OEM_PLUS, kNotKeypad},
    {Qt::Key_Comma, VK_OEM_COMMA, kNotKeypad},
    {Qt::Key_Minus, VK_OEM_MINUS, kNotKeypad},
    {Qt::Key_Underscore, VK_OEM_MINUS, 0},
    {Qt::Key_Period, VK_OEM_PERIOD, kNotKeypad},
    {Qt::Key_Greater, VK_OEM_PERIOD, 0},
    {Qt::Key_Slash, VK_OEM_2, kNotKeypad},
    {Qt::Key_Question, VK_OEM_2, 0},
    {Qt::Key_QuoteLeft, VK_OEM_3, 0},
    {Qt::Key_AsciiTilde, VK_OEM_3, 0},
    {Qt::Key_BracketLeft, VK_OEM_4, 0},
    {Qt::Key_BraceLeft, VK_OEM_4, 0},
    {Qt::Key_Backslash, VK_OEM_5, 0},
    {Qt::Key_Bar, VK_OEM_5, 0},
    {Qt::Key_BracketRight, VK_OEM_6, 0},
    {Qt::Key_BraceRight, VK_OEM_6, 0},
    {Qt::Key_Apostrophe, VK_OEM_7, 0},
    {Qt::Key_QuoteDbl, VK_OEM_7, 0},
    {Qt::Key_Udiaeresis, VK_OEM_1, 0},
    {Qt::Key_Odiaeresis, VK_OEM_3, 0},
    {Qt::Key_ssharp, VK_OEM_4, 0},
    {Qt::Key_Adiaeresis, VK_OEM_7, 0},
    {Qt::Key_Exclam, '1', 0},
    {Qt::Key_At, '2', 0},
    {Qt::Key_Dollar, '4', 0},
    {Qt::Key_Percent, '5', 0},
    {Qt::Key_Ampersand, '7', 0},
    {Qt::Key_ParenLeft, '9', 0},
    {Qt::Key_ParenRight, '0', 0},
};

// The range test comes first, so a virtual key of 256 or more reads as up instead of indexing past
// the table.
bool IsDown(UINT vk) { return vk < 256 && (g_keys[vk].load() & 0x80); }

// Key 0 is ignored, so KeyMessage can pass on a key it could not map. Auto-repeat finds 0x80
// already set and neither flips the toggle nor records a press. From 0x00, press, release, press,
// release gives 0x81, 0x01, 0x80, 0x00.
void SetKey(UINT vk, bool down) {
    if (vk == 0 || vk >= 256) return;
    // Load and store are two separate steps, so changes must come from one thread at a time; other
    // threads may read.
    uint8_t s = g_keys[vk].load();
    if (down && !(s & 0x80)) {
        s ^= 0x01;  // toggles flip on each press
        g_presses[vk].store(1);
    }
    s = uint8_t(down ? (s | 0x80) : (s & ~0x80));
    g_keys[vk].store(s);
}

// A generic modifier together with its left or right variant.
void SetModifier(UINT generic, UINT left, UINT right, bool down, bool isRight) {
    // The released side has to be cleared before the other side is tested. With both Shift keys
    // down, releasing the right one clears VK_RSHIFT, finds VK_LSHIFT still down and leaves
    // VK_SHIFT down.
    if (!down) {
        SetKey(isRight ? right : left, false);
        // The generic key is down while either side is.
        if (!IsDown(isRight ? left : right)) SetKey(generic, false);
        return;
    }
    SetKey(isRight ? right : left, true);
    SetKey(generic, true);
}

// Modifier state the event reports, for keys we did not see go down or up
// (pressed while another program had the keyboard).
void SyncModifiers(Qt::KeyboardModifiers mods, UINT except) {
    // The key named by except is left alone because KeyMessage handles its transition itself and
    // still needs its earlier state. Mouse and wheel events pass 0, which matches no row.
    struct M { Qt::KeyboardModifier mod; UINT vk, l, r; };
    const M ms[] = {{Qt::ShiftModifier, VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                    {Qt::ControlModifier, VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                    {Qt::AltModifier, VK_MENU, VK_LMENU, VK_RMENU}};
    for (const M& m : ms) {
        if (m.vk == except) continue;
        bool down = (mods & m.mod) != 0;
        // When the generic key already agrees, the left and right entries stay as they are, so a
        // right-hand key that was seen going down is not turned into a left-hand one.
        if (down == IsDown(m.vk)) continue;
        if (down) {
            // The event does not tell which side is held, so the left one is assumed. On the way
            // up both sides are cleared, whichever was recorded.
            SetKey(m.vk, true);
            SetKey(m.l, true);
        } else {
            SetKey(m.vk, false);
            SetKey(m.l, false);
            SetKey(m.r, false);
        }
    }
}

// Works from the full set of held buttons, not from the one that changed, so a release that never
// arrived is made good by the next mouse event. Going through SetKey, a new press also shows up in
// TakeKeyPress.
void SyncButtons(Qt::MouseButtons b) {
    SetKey(VK_LBUTTON, (b & Qt::LeftButton) != 0);
    SetKey(VK_RBUTTON, (b & Qt::RightButton) != 0);
    SetKey(VK_MBUTTON, (b & Qt::MiddleButton) != 0);
}

// Alt has no MK_ bit and is left out; a handler that needs it has to ask for the key state.
WPARAM MkFlags(Qt::MouseButtons b, Qt::KeyboardModifiers mods) {
    WPARAM mk = 0;
    if (b & Qt::LeftButton) mk |= MK_LBUTTON;
    if (b & Qt::RightButton) mk |= MK_RBUTTON;
    if (b & Qt::MiddleButton) mk |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) mk |= MK_SHIFT;
    if (mods & Qt::ControlModifier) mk |= MK_CONTROL;
    return mk;
}

bool IsExtended(int qtKey, UINT vk, bool keypad) {
    // Enter on the keypad arrives with the keypad modifier, and the rule for navigation keys below
    // would turn its extended flag off, so it is answered first.
    if (qtKey == Qt::Key_Enter) return true;
    for (const KeyMap& k : kKeys) {
        // Both columns must match because one toolkit key can have two rows: Key_Slash is
        // VK_DIVIDE on the keypad and VK_OEM_2 elsewhere, and only the first is extended.
        if (k.qt != qtKey || k.vk != vk) continue;
        if ((k.flags & kKeypad) && !keypad) continue;
        // Navigation keys of the numeric keypad are not extended.
        return (k.flags & kExtended) && !(keypad && vk != VK_DIVIDE && vk != VK_NUMLOCK);
    }
    return false;
}

// The key-down being processed, so TranslateMessage can release its characters.
struct KeyPending {
    // True only while a key-down is being routed; during a key-up it is false, which makes
    // TranslateMessage refuse.
    bool active = false;
    UINT vk = 0;
    // Set by TranslateMessage and read by HandleKey once routing has returned; only then are the
    // characters sent.
    bool translated = false;
};
// There is one slot for all windows. HandleKey saves and restores it around routing, so a key
// event handled inside another does not disturb the outer one.
KeyPending g_keyPending;

// An id without a case of its own gets the arrow.
Qt::CursorShape ShapeOf(int id) {
    switch (id) {
    case IDC_IBEAM: return Qt::IBeamCursor;
    case IDC_WAIT: return Qt::WaitCursor;
    case IDC_CROSS: return Qt::CrossCursor;
    case IDC_UPARROW: return Qt::UpArrowCursor;
    case IDC_SIZENWSE: return Qt::SizeFDiagCursor;
    case IDC_SIZENESW: return Qt::SizeBDiagCursor;
    case IDC_SIZEWE: return Qt::SizeHorCursor;
    case IDC_SIZENS: return Qt::SizeVerCursor;
    case IDC_SIZEALL: return Qt::SizeAllCursor;
    case IDC_NO: return Qt::ForbiddenCursor;
    case IDC_HAND: return Qt::PointingHandCursor;
    case IDC_APPSTARTING: return Qt::BusyCursor;
    default: return Qt::ArrowCursor;
    }
}

// Cursor handles are pointers into this table, so loading the same id twice gives the same handle,
// and nothing has to be freed. The arrow must stay first, because g_cursor starts at entry 0.
const CursorRecord kCursors[] = {
    {IDC_ARROW, nullptr},    {IDC_IBEAM, nullptr},   {IDC_WAIT, nullptr},   {IDC_CROSS, nullptr},
    {IDC_UPARROW, nullptr},  {IDC_SIZENWSE, nullptr}, {IDC_SIZENESW, nullptr}, {IDC_SIZEWE, nullptr},
    {IDC_SIZENS, nullptr},   {IDC_SIZEALL, nullptr}, {IDC_NO, nullptr},     {IDC_HAND, nullptr},
    {IDC_APPSTARTING, nullptr},
};
HCURSOR g_cursor = &kCursors[0];

void ShowShape(HWND hwnd, HCURSOR c) {
    if (!IsWindow(hwnd)) return;
    Backend* be = BackendOf(hwnd);
    // A null cursor hides the pointer by showing the blank shape.
    int shape = c ? int(ShapeOf(c->id)) : int(Qt::BlankCursor);
    // The last shape is remembered per window to spare repeated toolkit calls. Setting the
    // widget's cursor by another way would leave this value stale, and the next request for the
    // remembered shape would be skipped.
    if (be->shownCursor == shape) return;
    be->shownCursor = shape;
    be->widget->setCursor(QCursor(Qt::CursorShape(shape)));
}

// Tells the pointerless display apart, where grabbing, reading or moving the real pointer is
// replaced by the recorded position and the routing here.
bool Offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

void RouteChars(HWND target, const std::vector<uint32_t>& chars, bool sys, LPARAM lp) {
    for (uint32_t c : chars) {
        // Tested before each character, since the handler of the previous one may have destroyed
        // the window.
        if (!IsWindow(target)) return;
        // Each character is a whole code point in one message, even above U+FFFF, and carries the
        // lParam of the key-down that typed it.
        MSG m{target, sys ? WM_SYSCHAR : WM_CHAR, c, lp, plat::TickCount(), LastCursorPos()};
        RouteQueued(m);
    }
}

}  // namespace

void NoteCursorPos(int x, int y) {
    g_cursorX.store(x);
    g_cursorY.store(y);
}

// Lets other backend code name the window that SetCursor falls back to when nothing has the
// capture.
void NoteMouseWindow(HWND hwnd) { g_mouseWindow = hwnd; }

POINT LastCursorPos() { return POINT{g_cursorX.load(), g_cursorY.load()}; }

UINT VirtualKeyFromQt(int qtKey, bool keypad, bool shift) {
    // Letters and digits have the same codes in both systems, so they pass through unchanged. A
    // keypad digit is moved instead: Key_7 becomes VK_NUMPAD0 + 7.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return UINT(qtKey);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return keypad ? VK_NUMPAD0 + UINT(qtKey - Qt::Key_0) : UINT(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return VK_F1 + UINT(qtKey - Qt::Key_F1);
    // Keys of two layouts: with Shift they are the shifted character of another key.
    if (qtKey == Qt::Key_NumberSign) return shift ? UINT('3') : VK_OEM_2;
    if (qtKey == Qt::Key_AsciiCircum) return shift ? UINT('6') : VK_OEM_5;
    if (qtKey == Qt::Key_Less) return shift ? VK_OEM_COMMA : VK_OEM_102;
    // The keypad asterisk is left to the table, where it becomes VK_MULTIPLY.
    if (qtKey == Qt::Key_Asterisk && !keypad) return shift ? UINT('8') : VK_OEM_PLUS;
    for (const KeyMap& k : kKeys) {
        if (k.qt != qtKey) continue;
        // These two tests choose between rows of the same toolkit key. Key_Plus with the keypad
        // modifier stops at VK_ADD; without it that row is skipped and the later one gives
        // VK_OEM_PLUS.
        if ((k.flags & kKeypad) && !keypad) continue;
        if ((k.flags & kNotKeypad) && keypad) continue;
        return k.vk;
    }
    // Zero means no known key: HandleKey then sends only the typed characters, and
    // PreTranslateControlKey gives up.
    return 0;
}

int QtKeyFromVirtual(UINT vk, bool* keypad) {
    *keypad = false;
    // The way back from VirtualKeyFromQt, used for synthetic input. The caller must add the keypad
    // modifier when *keypad is set, or VK_NUMPAD5 would come back as the plain digit '5'.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return int(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        *keypad = true;
        return Qt::Key_0 + int(vk - VK_NUMPAD0);
    }
    if (vk >= VK_F1 && vk <= VK_F24) return Qt::Key_F1 + int(vk - VK_F1);
    if (vk == VK_OEM_102) return Qt::Key_Less;
    for (const KeyMap& k : kKeys) {
        // The first row wins, so VK_RETURN gives Key_Return rather than Key_Enter, and VK_TAB
        // gives Key_Tab rather than Key_Backtab. The left and right modifier codes have no row and
        // end in 0; only the generic ones can be sent.
        if (k.vk == vk) {
            *keypad = (k.flags & kKeypad) != 0;
            return k.qt;
        }
    }
    return 0;
}

void HandleMouse(WindowWidget* w, QMouseEvent* e) {
    HWND src = w->hwnd;
    QPointF gp = e->globalPosition();
    int gx = qRound(gp.x()), gy = qRound(gp.y());
    // Position, buttons and modifiers are recorded before any early return, so the key state stays
    // current even for events that produce no message.
    NoteCursorPos(gx, gy);
    SyncButtons(e->buttons());
    SyncModifiers(e->modifiers(), 0);

    HWND cap = (g_capture && IsWindow(g_capture)) ? g_capture : nullptr;
    HWND target = cap ? cap : src;
    Backend* tb = BackendOf(target);
    // Under capture the event may belong to another window's widget, so the point is taken from
    // screen coordinates into the capturing one.
    QPoint local = target == src ? e->position().toPoint() : tb->widget->mapFromGlobal(QPoint(gx, gy));
    // Widget coordinates include the frame, message coordinates do not. With ncLeft 2 and ncTop
    // 20, widget point (10, 25) becomes client point (8, 5). Under capture the result may be
    // negative or beyond the client area.
    int x = local.x() - tb->ncLeft, y = local.y() - tb->ncTop;
    // Without capture only the client area gets mouse messages (not a child's frame).
    if (!cap && (x < 0 || y < 0 || x >= tb->clientW || y >= tb->clientH)) return;
    // This is the window whose widget received the event, even when capture sends the message to
    // another one.
    g_mouseWindow = src;

    UINT msg = 0;
    QEvent::Type t = e->type();
    if (t == QEvent::MouseMove) {
        msg = WM_MOUSEMOVE;
    } else {
        // For each button the down, up and double-click messages have consecutive numbers, so base
        // + 1 is the release and base + 2 the double-click. Other buttons return without a
        // message.
        int base;
        switch (e->button()) {
        case Qt::LeftButton: base = WM_LBUTTONDOWN; break;
        case Qt::RightButton: base = WM_RBUTTONDOWN; break;
        case Qt::MiddleButton: base = WM_MBUTTONDOWN; break;
        default: return;
        }
        // A double-click goes to a window without CS_DBLCLKS as a second ordinary down, so that
        // quick clicking loses no press there.
        if (t == QEvent::MouseButtonPress) msg = UINT(base);
        else if (t == QEvent::MouseButtonRelease) msg = UINT(base + 1);
        else msg = (target->wr_ClassStyle & CS_DBLCLKS) ? UINT(base + 2) : UINT(base);
    }
    // Double-click messages count as down too.
    bool down = msg != WM_MOUSEMOVE && msg != WM_LBUTTONUP && msg != WM_RBUTTONUP && msg != WM_MBUTTONUP;
    if (!cap && (msg == WM_MOUSEMOVE || down)) {
        // The WM_SETCURSOR handler may destroy the target. The serial is read beforehand, while
        // the window is known to exist, and checked before the mouse message is built.
        uint64_t serial = target->wr_Serial;
        SendDirect(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(HTCLIENT, msg));
        if (!IsLive(target, serial)) return;
    }
    // Each coordinate is cut to 16 bits, so -3 under capture travels as 0xFFFD and the receiver
    // must read it as signed. On a release the flags no longer include the released button.
    MSG m{target, msg, MkFlags(e->buttons(), e->modifiers()), MAKELPARAM(uint32_t(x), uint32_t(y)),
          plat::TickCount(), POINT{gx, gy}};
    RouteQueued(m);
}

void HandleWheel(WindowWidget* w, QWheelEvent* e) {
    QPointF gp = e->globalPosition();
    int gx = qRound(gp.x()), gy = qRound(gp.y());
    NoteCursorPos(gx, gy);
    SyncModifiers(e->modifiers(), 0);
    // The focus window gets the wheel, as the program's windows expect.
    HWND target = GetFocus();
    if (!target || !IsWindow(target)) target = w->hwnd;
    QPoint ad = e->angleDelta();
    WPARAM mk = MkFlags(e->buttons(), e->modifiers());
    // Wheel messages carry screen coordinates, unlike the client coordinates of the other mouse
    // messages.
    LPARAM lp = MAKELPARAM(uint32_t(gx), uint32_t(gy));
    // Limits the delta to a signed 16-bit value before it goes into the high word: -120 becomes
    // 0xFF88, and 40000 is held at 32767 instead of wrapping to a negative number.
    auto clamp16 = [](int v) { return uint32_t(uint16_t(int16_t(std::clamp(v, -32768, 32767)))); };
    // One event can scroll both ways and then gives two messages. The handler of the first may
    // destroy the target, so the window is tested again before the second.
    if (ad.y() != 0) {
        MSG m{target, WM_MOUSEWHEEL, MAKEWPARAM(uint32_t(mk), clamp16(ad.y())), lp, plat::TickCount(), POINT{gx, gy}};
        RouteQueued(m);
    }
    // The toolkit counts a tilt to the left as positive; the messages the other way.
    if (ad.x() != 0 && IsWindow(target)) {
        MSG m{target, WM_MOUSEHWHEEL, MAKEWPARAM(uint32_t(mk), clamp16(-ad.x())), lp, plat::TickCount(), POINT{gx, gy}};
        RouteQueued(m);
    }
}

// The key state and the key message of a toolkit key event for target (vk 0: a character
// without a key we know); the characters it types go to chars.
MSG KeyMessage(QKeyEvent* e, HWND target, std::vector<uint32_t>* chars, bool* sysOut) {
    // Besides building the message, this updates the shared key state, so calling it has an effect
    // even if the message is then dropped. VirtualKeyOfEvent is the lookup without that effect.
    bool down = e->type() == QEvent::KeyPress;
    Qt::KeyboardModifiers mods = e->modifiers();
    bool keypad = (mods & Qt::KeypadModifier) != 0;
    bool shift = (mods & Qt::ShiftModifier) != 0;
    UINT vk = VirtualKeyFromQt(e->key(), keypad, shift);
    QString text = e->text();
    uint32_t native = e->nativeScanCode();
    // Native codes lie 8 above the scan codes: 62 gives 54, the right Shift tested below. Codes
    // outside 9 to 263 give 0, meaning no scan code.
    uint32_t scan = (native > 8 && native < 264) ? native - 8 : 0;

    SyncModifiers(mods, vk);
    // Has to be read after the other modifiers are synced but before this key's own state is
    // changed; later it would report every key-down as a repeat.
    bool prevDown = IsDown(vk);
    // Right-hand modifiers by their scan codes.
    bool right = scan == 54 || scan == 97 || scan == 100 || e->key() == Qt::Key_AltGr;
    if (vk == VK_SHIFT) SetModifier(VK_SHIFT, VK_LSHIFT, VK_RSHIFT, down, right);
    else if (vk == VK_CONTROL) SetModifier(VK_CONTROL, VK_LCONTROL, VK_RCONTROL, down, right);
    else if (vk == VK_MENU) SetModifier(VK_MENU, VK_LMENU, VK_RMENU, down, right);
    else SetKey(vk, down);

    // The modifiers of an event for Alt itself need not include Alt, so the key is tested as well.
    // AltGr is kept out of that test.
    bool alt = (mods & Qt::AltModifier) || (vk == VK_MENU && e->key() != Qt::Key_AltGr);
    bool ctrl = (mods & Qt::ControlModifier) != 0;
    // Alt+F is a system key and so is F10 alone, but Ctrl+Alt+F is an ordinary one.
    bool sys = (alt && !ctrl) || vk == VK_F10;
    // The right Control and Alt keys are extended, the right Shift key is not.
    bool ext = IsExtended(e->key(), vk, keypad) || (right && (vk == VK_CONTROL || vk == VK_MENU));
    // The low word is a repeat count of 1 and bits 16 to 23 hold the scan code: scan code 30 gives
    // 0x001E0001 before the flags.
    LPARAM lp = 1 | LPARAM(scan & 0xFF) << 16;
    if (ext) lp |= KF_EXTENDED_BIT;
    if (alt) lp |= KF_ALTDOWN_BIT;
    // A release always reports the key as previously down, whatever the recorded state was.
    if (!down) lp |= KF_PREVDOWN_BIT | KF_UP_BIT;
    else if (prevDown || e->isAutoRepeat()) lp |= KF_PREVDOWN_BIT;

    if (down) {
        // Only key-downs type characters; for a release the list stays empty.
        for (char32_t c : text.toStdU32String()) chars->push_back(uint32_t(c));
        if (chars->empty()) {
            // Synthetic events may come without text: the characters every layout gives.
            if (vk == VK_RETURN) chars->push_back('\r');
            else if (vk == VK_ESCAPE) chars->push_back(0x1B);
            else if (vk == VK_BACK) chars->push_back(0x08);
            else if (vk == VK_TAB) chars->push_back('\t');
            else if (vk == VK_SPACE) chars->push_back(' ');
            else if (ctrl && vk >= 'A' && vk <= 'Z') chars->push_back(vk - 'A' + 1);
        }
        if (vk == VK_DELETE) chars->clear();  // the toolkit types DEL; the messages do not
    }
    *sysOut = sys;
    // An unknown key still yields a message, with wParam 0, which callers must test before routing
    // it.
    return MSG{target, down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP), vk, lp,
               plat::TickCount(), LastCursorPos()};
}

void HandleKey(WindowWidget* w, QKeyEvent* e) {
    const bool down = e->type() == QEvent::KeyPress;
    if (!down && e->isAutoRepeat()) return;  // only key-downs repeat
    HWND target = GetFocus();
    if (!target || !IsWindow(target)) target = w->hwnd;
    std::vector<uint32_t> chars;
    bool sys = false;
    MSG m = KeyMessage(e, target, &chars, &sys);
    const LPARAM lp = m.lParam;
    // The key state has been synced by now, but no key message goes out. A release of such a key
    // ends here without effect.
    if (m.wParam == 0) {
        // A character without a key we know: typed only.
        if (down) RouteChars(target, chars, sys, lp);
        return;
    }
    const UINT vk = UINT(m.wParam);
    // Handling the message may run a loop of its own and process further keys, which overwrite the
    // pending record; the copy brings the outer key's record back afterwards.
    KeyPending saved = g_keyPending;
    g_keyPending = KeyPending{down, vk, false};
    RouteQueued(m);
    bool translated = g_keyPending.translated;
    g_keyPending = saved;
    // Characters follow only when the key-down's handling is over and TranslateMessage was called
    // for it, so a program that skips that call gets no WM_CHAR.
    if (down && translated) RouteChars(target, chars, sys, lp);
}

UINT VirtualKeyOfEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    return VirtualKeyFromQt(e->key(), (mods & Qt::KeypadModifier) != 0, (mods & Qt::ShiftModifier) != 0);
}

// Offers a key to the program's pre-translation before a standard control sees it. The result is
// that of the pre-translation; no message is routed and no characters are sent from here.
bool PreTranslateControlKey(HWND control, QKeyEvent* e) {
    if (!control || !IsWindow(control)) return false;
    if (e->type() == QEvent::KeyRelease && e->isAutoRepeat()) return false;
    std::vector<uint32_t> chars;
    bool sys = false;
    MSG m = KeyMessage(e, control, &chars, &sys);
    if (m.wParam == 0) return false;
    Application* app = Application::Instance();
    // Without an application object the default pre-translation decides.
    return app ? app->PreTranslateMessage(m) : DefaultPreTranslate(m);
}

void ForgetInputWindow(HWND hwnd) {
    // Drops the references quietly: no WM_CAPTURECHANGED is sent and no mouse grab is released.
    if (g_capture == hwnd) g_capture = nullptr;
    if (g_mouseWindow == hwnd) g_mouseWindow = nullptr;
}

}  // namespace ui::qt

namespace ui {
using namespace qt;

bool TranslateMessage(const MSG& msg) {
    // Nothing is sent from here. The call only marks the pending key, and HandleKey sends the
    // characters afterwards. A message for a key other than the pending one is refused.
    if ((msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) || !g_keyPending.active ||
        msg.wParam != g_keyPending.vk)
        return false;
    g_keyPending.translated = true;
    return true;
}

int16_t GetKeyState(int vk) {
    if (vk <= 0 || vk >= 256) return 0;
    uint8_t s = g_keys[vk].load();
    // Bit 15 makes the 16-bit result negative while the key is down, and bit 0 is the toggle. A
    // stored 0x81 becomes 0x8001.
    return int16_t(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}

int16_t GetAsyncKeyState(int vk) {
    if (vk <= 0 || vk >= 256) return 0;
    bool down = IsDown(UINT(vk));
    // The toolkit can be asked for the present modifiers and buttons only on the UI thread with an
    // application running. Other threads, and other keys, including the left and right modifiers,
    // get the recorded state.
    if (OnUiThread() && QCoreApplication::instance()) {
        Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
        Qt::MouseButtons b = QGuiApplication::mouseButtons();
        switch (vk) {
        case VK_SHIFT: down = mods & Qt::ShiftModifier; break;
        case VK_CONTROL: down = mods & Qt::ControlModifier; break;
        case VK_MENU: down = mods & Qt::AltModifier; break;
        case VK_LBUTTON: down = b & Qt::LeftButton; break;
        case VK_RBUTTON: down = b & Qt::RightButton; break;
        case VK_MBUTTON: down = b & Qt::MiddleButton; break;
        default: break;
        }
    }
    // Unlike GetKeyState, this never reports the toggle bit.
    return down ? int16_t(0x8000) : int16_t(0);
}

bool TakeKeyPress(int vk) {
    if (vk <= 0 || vk >= 256) return false;
    // Reading and clearing are one atomic step, so a press is handed to one caller only. A key
    // pressed and released between two polls is still reported.
    return g_presses[vk].exchange(0) != 0;
}

HWND SetCapture(HWND hwnd) {
    if (!OnUiThread() || !IsWindow(hwnd)) return nullptr;
    HWND old = GetCapture();
    // Capturing again for the same window sends no WM_CAPTURECHANGED. Note that a null result can
    // mean either failure or that nobody had the capture.
    if (old == hwnd) return old;
    // Set before the old owner is told, so that its handler already sees the new owner through
    // GetCapture.
    g_capture = hwnd;
    QWidget* w = BackendOf(hwnd)->widget;
    // The offscreen display has no pointer to grab; the routing above does the work.
    if (w->isVisible() && !Offscreen()) w->grabMouse();
    if (old) SendDirect(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

bool ReleaseCapture() {
    if (!OnUiThread()) return false;
    HWND old = GetCapture();
    // Cleared before the message goes out, so a handler that calls ReleaseCapture again finds
    // nothing to release and the calls do not recurse.
    g_capture = nullptr;
    if (old) {
        if (!Offscreen()) BackendOf(old)->widget->releaseMouse();
        SendDirect(old, WM_CAPTURECHANGED, 0, 0);
    }
    return true;
}

HWND GetCapture() {
    // Other threads are told that there is no capture.
    if (!OnUiThread() || !g_capture) return nullptr;
    if (!IsWindow(g_capture)) g_capture = nullptr;
    return g_capture;
}

HCURSOR LoadCursor(const void* module, int id) {
    // Only the built-in cursors exist here; asking for one from a module gives null.
    if (module) return nullptr;
    for (const CursorRecord& c : kCursors)
        if (c.id == id) return &c;
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR prev = g_cursor;
    // Off the UI thread nothing changes and the current cursor is returned.
    if (!OnUiThread()) return prev;
    g_cursor = cursor;
    // The shape goes on the capturing window, or else on the last one under the mouse. The new
    // cursor is remembered even if neither can show it.
    HWND target = GetCapture();
    if (!target) target = g_mouseWindow;
    ShowShape(target, cursor);
    return prev;
}

HCURSOR GetCursor() { return g_cursor; }

void MessageBeep() { QApplication::beep(); }

uint32_t GetDoubleClickTime() {
    // 500 ms stands in when there is no application object or the toolkit reports no positive
    // interval.
    if (!qGuiApp) return 500;
    const int ms = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    return ms > 0 ? uint32_t(ms) : 500u;
}

bool SetClassCursor(HWND hwnd, HCURSOR cursor) {
    if (!IsWindow(hwnd)) return false;
    // Stored for this one window only; the shape on screen does not change here.
    BackendOf(hwnd)->cursor = cursor;
    return true;
}

bool GetCursorPos(POINT* point) {
    if (!point) return false;
    // The offscreen display has no pointer: the last mouse event tells.
    if (OnUiThread() && QCoreApplication::instance() && !Offscreen()) {
        // The fresh position is also recorded, so messages built later carry it. Off the UI thread
        // the caller gets the last recorded position.
        QPoint p = QCursor::pos();
        NoteCursorPos(p.x(), p.y());
    }
    *point = LastCursorPos();
    return true;
}

bool SetCursorPos(int x, int y) {
    if (!OnUiThread() || !QCoreApplication::instance()) return false;
    if (Offscreen()) {
        NoteCursorPos(x, y);
        return true;
    }
    QCursor::setPos(x, y);
    // The platform may refuse or limit the move, so the real position is read back and recorded,
    // and success means that the pointer arrived exactly there.
    QPoint p = QCursor::pos();
    NoteCursorPos(p.x(), p.y());
    return p == QPoint(x, y);
}

// ---- synthetic input ---------------------------------------------------------------------

namespace test {

bool SendMouse(HWND hwnd, MouseAction action, int x, int y, uint32_t keys) {
    if (!OnUiThread() || !IsWindow(hwnd)) return false;
    Backend* be = BackendOf(hwnd);
    QWidget* w = be->widget;
    // x and y are client coordinates. The frame margins added here are the ones HandleMouse takes
    // off again.
    QPointF local(x + be->ncLeft, y + be->ncTop);
    QPointF global = w->mapToGlobal(local);
    Qt::MouseButtons held;
    if (keys & MK_LBUTTON) held |= Qt::LeftButton;
    if (keys & MK_RBUTTON) held |= Qt::RightButton;
    if (keys & MK_MBUTTON) held |= Qt::MiddleButton;
    Qt::KeyboardModifiers mods;
    if (keys & MK_SHIFT) mods |= Qt::ShiftModifier;
    if (keys & MK_CONTROL) mods |= Qt::ControlModifier;
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    switch (action) {
    case kMouseMove: break;
    case kLeftDown: type = QEvent::MouseButtonPress; button = Qt::LeftButton; break;
    case kLeftUp: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; break;
    case kLeftDouble: type = QEvent::MouseButtonDblClick; button = Qt::LeftButton; break;
    case kRightDown: type = QEvent::MouseButtonPress; button = Qt::RightButton; break;
    case kRightUp: type = QEvent::MouseButtonRelease; button = Qt::RightButton; break;
    case kRightDouble: type = QEvent::MouseButtonDblClick; button = Qt::RightButton; break;
    case kMiddleDown: type = QEvent::MouseButtonPress; button = Qt::MiddleButton; break;
    case kMiddleUp: type = QEvent::MouseButtonRelease; button = Qt::MiddleButton; break;
    case kMiddleDouble: type = QEvent::MouseButtonDblClick; button = Qt::MiddleButton; break;
    default: return false;
    }
    // The toolkit reports the buttons as they are after the event: a press includes its own
    // button, a release does not. So kLeftUp with MK_LBUTTON in keys still leaves VK_LBUTTON up.
    if (type == QEvent::MouseButtonRelease) held &= ~Qt::MouseButtons(button);
    else if (button != Qt::NoButton) held |= button;
    QMouseEvent ev(type, local, global, button, held, mods);
    // The event is handled before this returns; true says that it was sent, not that a window
    // acted on it.
    QApplication::sendEvent(w, &ev);
    return true;
}

bool SendWheel(HWND hwnd, int x, int y, int delta, uint32_t keys, bool horizontal) {
    if (!OnUiThread() || !IsWindow(hwnd)) return false;
    Backend* be = BackendOf(hwnd);
    QWidget* w = be->widget;
    QPointF local(x + be->ncLeft, y + be->ncTop);
    QPointF global = w->mapToGlobal(local);
    Qt::MouseButtons held;
    if (keys & MK_LBUTTON) held |= Qt::LeftButton;
    if (keys & MK_RBUTTON) held |= Qt::RightButton;
    if (keys & MK_MBUTTON) held |= Qt::MiddleButton;
    Qt::KeyboardModifiers mods;
    if (keys & MK_SHIFT) mods |= Qt::ShiftModifier;
    if (keys & MK_CONTROL) mods |= Qt::ControlModifier;
    // The horizontal sign is turned here and again in HandleWheel, so a delta of 120 arrives as
    // 120 in WM_MOUSEHWHEEL.
    QPoint angle = horizontal ? QPoint(-delta, 0) : QPoint(0, delta);
    QWheelEvent ev(local, global, QPoint(0, 0), angle, held, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &ev);
    return true;
}

bool SendShortcutKey(HWND hwnd, UINT vk, uint32_t keys, const char* text) {
    if (!OnUiThread() || !IsWindow(hwnd)) return false;
    // The focus window takes the key; hwnd serves only when there is none.
    HWND target = GetFocus();
    if (!target) target = hwnd;
    bool keypad = false;
    const int qtKey = QtKeyFromVirtual(vk, &keypad);
    if (!qtKey) return false;
    Qt::KeyboardModifiers mods;
    if (keys & MK_SHIFT) mods |= Qt::ShiftModifier;
    if (keys & MK_CONTROL) mods |= Qt::ControlModifier;
    if (keys & kAltKey) mods |= Qt::AltModifier;
    QWidget* dest = BackendOf(target)->widget;
    // Keys reach the active window only.
    if (!dest->window()->isActiveWindow()) {
        dest->window()->activateWindow();
        // Lets the activation take effect. Handlers run meanwhile and may destroy the target, so
        // it is tested again.
        QApplication::processEvents();
        if (!IsWindow(target)) return false;
    }
    if (QWidget* focus = QApplication::focusWidget(); focus && dest->isAncestorOf(focus)) dest = focus;
    static ulong stamp = 0;
    return qt_sendShortcutOverrideEvent(dest, ++stamp, qtKey, mods, text ? QString::fromUtf8(text) : QString());
}

std::string ActiveMenuBarTitle(HWND frame, bool close) {
    // The title is read before the menus are closed, since closing them would end the state being
    // asked for.
    const std::string title = IsWindow(frame) ? ActiveMenuBarTitleOf(frame) : std::string();
    // Closes nested menus one at a time. The limit of eight keeps a popup that will not close from
    // holding the loop forever.
    for (int i = 0; close && i < 8; ++i)
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    return title;
}

bool SendKey(HWND hwnd, UINT vk, bool down, uint32_t keys, const char* text, bool autoRepeat) {
    // Scan code 0 means none, so modifiers sent this way count as left-hand ones.
    return SendKeyWithScanCode(hwnd, vk, 0, down, keys, text, autoRepeat);
}

bool SendKeyWithScanCode(HWND hwnd, UINT vk, uint32_t scanCode, bool down, uint32_t keys, const char* text,
                         bool autoRepeat) {
    if (!OnUiThread() || !IsWindow(hwnd)) return false;
    HWND target = GetFocus();
    if (!target) target = hwnd;
    bool keypad = false;
    int qtKey = QtKeyFromVirtual(vk, &keypad);
    // Fails for keys without a toolkit counterpart, VK_RSHIFT among them. A right Shift is sent as
    // VK_SHIFT with scan code 54, which KeyMessage recognises.
    if (!qtKey) return false;
    Qt::KeyboardModifiers mods;
    if (keys & MK_SHIFT) mods |= Qt::ShiftModifier;
    if (keys & MK_CONTROL) mods |= Qt::ControlModifier;
    if (keys & kAltKey) mods |= Qt::AltModifier;
    // Without this modifier VirtualKeyFromQt would turn a keypad key back into its main-keyboard
    // twin, VK_ADD into VK_OEM_PLUS for example.
    if (keypad) mods |= Qt::KeypadModifier;
    // The X server's key codes are the scan codes plus 8.
    QKeyEvent ev(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, mods, scanCode ? scanCode + 8 : 0, 0, 0,
                 text ? QString::fromUtf8(text) : QString(), autoRepeat);
    // A standard control keeps the keyboard focus in its toolkit widget: real keys go there
    // first (what it does not take passes on to its window), so the test's keys do too.
    QWidget* dest = BackendOf(target)->widget;
    QWidget* focus = QApplication::focusWidget();
    // If the application's focus lies outside the target, as when its window is not active, the
    // child that the target's own window remembers as focused is tried.
    if (!focus || !dest->isAncestorOf(focus)) focus = dest->focusWidget();
    if (focus && dest->isAncestorOf(focus)) dest = focus;
    QApplication::sendEvent(dest, &ev);
    return true;
}

}  // namespace test
}  // namespace ui
