/*
 * Turns joystick event records into window messages for the one window that holds a joystick.
 * joySetCapture opens the device if needed and starts a timer on a hidden window; each tick runs
 * Poll, which reads the waiting records, lets Decode update the shared Joystick entry and posts
 * the resulting messages. Releasing stops the timer and closes the device. The functions in the
 * test namespace queue records in the same format, so Poll treats both sources alike after
 * fetching the bytes.
 */
#include "platform/ui/Joystick.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/Messages.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"

namespace ui {

// The device side (Joystick_linux.cpp): raw event records of the Linux joystick interface.
bool OpenJoystickDevice(UINT joystickId, int* handle);
void CloseJoystickDevice(int handle);
// Appends what the device has ready (whole 8-byte records); false when the device went away.
bool ReadJoystickDevice(int handle, std::vector<uint8_t>* bytes);

namespace {

constexpr int kJoysticks = 2;
constexpr size_t kEventBytes = 8;  // uint32 time, int16 value, uint8 type, uint8 number
constexpr uint8_t kEventButton = 0x01, kEventAxis = 0x02, kEventInit = 0x80;
constexpr uintptr_t kPollTimer = 1;

class PollWindow;

struct Joystick {
    HWND capture = nullptr;
    UINT period = 0;
    bool changedOnly = false;
    bool virtualDevice = false;
    int handle = -1;
    std::vector<uint8_t> pending;  // the virtual device's records
    int x = 32767, y = 32767;
    UINT buttons = 0;
    // Position at the end of the last poll; -1 lies outside the axis range and so differs from
    // every real position.
    int lastX = -1, lastY = -1;
    // Created by the first successful capture and kept after a release, so later captures reuse
    // the window.
    PollWindow* poller = nullptr;
};
Joystick g_Joysticks[kJoysticks];

void Poll(UINT id);

// A hidden window whose timer polls one joystick.
class PollWindow : public Window {
public:
    explicit PollWindow(UINT id) : id_(id) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kPollTimer) {
            Poll(id_);
            return 0;
        }
        return Window::WindowProc(message, wParam, lParam);
    }

private:
    UINT id_;
};

// Maps -32767..32767 onto 0..65535: 0 gives 32767, and -32768 would give -1, hence the clamp. The
// product can exceed 32 bits, so it is computed in 64.
uint16_t AxisToWord(int16_t v) { return uint16_t(std::clamp<int64_t>((int64_t(v) + 32767) * 65535 / 65534, 0, 65535)); }

void Decode(Joystick& j, const uint8_t* e, UINT* changed) {
    int16_t value;
    std::memcpy(&value, e + 4, 2);
    const uint8_t type = e[6] & uint8_t(~kEventInit), number = e[7];
    if (type == kEventAxis) {
        if (number == 0) j.x = AxisToWord(value);
        else if (number == 1) j.y = AxisToWord(value);
    } else if (type == kEventButton && number < 4) {
        const UINT bit = 1u << number;
        const UINT before = j.buttons;
        j.buttons = value ? (j.buttons | bit) : (j.buttons & ~bit);
        // Records flagged as initial state update the held buttons but report no change, so
        // buttons already down at opening cause no button-down message.
        if (before != j.buttons && !(e[6] & kEventInit)) *changed |= bit;
    }
}

LPARAM Position(const Joystick& j) { return LPARAM(uint32_t(j.x) | (uint32_t(j.y) << 16)); }

void Poll(UINT id) {
    if (id >= kJoysticks) return;
    Joystick& j = g_Joysticks[id];
    // A destroyed window is noticed here, at the next poll, and its capture, timer and device are
    // given up.
    if (j.capture && !IsWindow(j.capture)) {
        joyReleaseCapture(id);
        return;
    }
    std::vector<uint8_t> bytes;
    if (j.virtualDevice) bytes.swap(j.pending);
    else if (j.handle >= 0 && !ReadJoystickDevice(j.handle, &bytes)) {
        joyReleaseCapture(id);
        return;
    }
    // Without a capture the virtual records taken above are dropped undecoded.
    if (!j.capture) return;
    const UINT moveMsg = id == 0 ? MM_JOY1MOVE : MM_JOY1MOVE + 1;
    // Button changes are delivered in the order they came, each at the position of its time.
    for (size_t at = 0; at + kEventBytes <= bytes.size(); at += kEventBytes) {
        UINT changed = 0;
        Decode(j, bytes.data() + at, &changed);
        for (int b = 0; b < 4; ++b) {
            if (!(changed & (1u << b))) continue;
            const bool down = (j.buttons >> b) & 1u;
            const UINT msg = (down ? MM_JOY1BUTTONDOWN : MM_JOY1BUTTONUP) + (id == 0 ? 0 : 1);
            // Pressing button 2 while button 1 is held posts 0x203: 0x3 held, 0x200 changed.
            // Releasing it again posts 0x201.
            PostMessage(j.capture, msg, WPARAM(j.buttons | (JOY_BUTTON1CHG << b)), Position(j));
        }
    }
    // At most one move per poll, with the final position, however many axis records arrived.
    if (!j.changedOnly || j.x != j.lastX || j.y != j.lastY) PostMessage(j.capture, moveMsg, WPARAM(j.buttons), Position(j));
    j.lastX = j.x;
    j.lastY = j.y;
}

}  // namespace

UINT joySetCapture(HWND hwnd, UINT joystickId, UINT periodMs, bool changedOnly) {
    if (joystickId >= kJoysticks || !hwnd || !IsWindow(hwnd)) return JOYERR_PARMS;
    Joystick& j = g_Joysticks[joystickId];
    // The holder itself may call again to change its period or mode, and a destroyed holder does
    // not block a new one.
    if (j.capture && IsWindow(j.capture) && j.capture != hwnd) return JOYERR_NOCANDO;
    if (!j.virtualDevice && j.handle < 0 && !OpenJoystickDevice(joystickId, &j.handle)) return JOYERR_UNPLUGGED;
    if (!j.poller) {
        j.poller = new PollWindow(joystickId);
        if (!j.poller->Create("joystick", WS_POPUP, RECT{0, 0, 1, 1}, nullptr)) {
            delete j.poller;
            j.poller = nullptr;
            return JOYERR_NOCANDO;
        }
    }
    j.capture = hwnd;
    j.period = std::max<UINT>(periodMs, 10);
    j.changedOnly = changedOnly;
    // Makes the first poll post a move even with changedOnly.
    j.lastX = j.lastY = -1;
    SetTimer(j.poller->Handle(), kPollTimer, j.period);
    return JOYERR_NOERROR;
}

UINT joyReleaseCapture(UINT joystickId) {
    if (joystickId >= kJoysticks) return JOYERR_PARMS;
    Joystick& j = g_Joysticks[joystickId];
    j.capture = nullptr;
    if (j.poller) KillTimer(j.poller->Handle(), kPollTimer);
    if (j.handle >= 0) {
        CloseJoystickDevice(j.handle);
        j.handle = -1;
    }
    return JOYERR_NOERROR;
}

HWND JoystickCaptureWindow(UINT joystickId) {
    if (joystickId >= kJoysticks) return nullptr;
    HWND w = g_Joysticks[joystickId].capture;
    return w && IsWindow(w) ? w : nullptr;
}

namespace test {

namespace {
// The time bytes stay zero because Decode does not read them.
void Record(UINT id, uint8_t type, uint8_t number, int16_t value) {
    uint8_t e[kEventBytes] = {};
    std::memcpy(e + 4, &value, 2);
    e[6] = type;
    e[7] = number;
    std::vector<uint8_t>& p = g_Joysticks[id].pending;
    p.insert(p.end(), e, e + kEventBytes);
}
int16_t WordToAxis(int v) { return int16_t(int64_t(std::clamp(v, 0, 65535)) * 65534 / 65535 - 32767); }
}  // namespace

void UseVirtualJoystick(UINT joystickId, bool on) {
    if (joystickId >= kJoysticks) return;
    // Must come before the switch: it closes a real device that Poll would no longer read in
    // virtual mode.
    joyReleaseCapture(joystickId);
    Joystick& j = g_Joysticks[joystickId];
    j.virtualDevice = on;
    j.pending.clear();
    j.x = j.y = 32767;
    j.buttons = 0;
}

void VirtualJoystickMove(UINT joystickId, int x, int y) {
    if (joystickId >= kJoysticks) return;
    // Both axis records are decoded in the same poll, so the window gets one move with both
    // coordinates.
    Record(joystickId, kEventAxis, 0, WordToAxis(x));
    Record(joystickId, kEventAxis, 1, WordToAxis(y));
}

void VirtualJoystickButton(UINT joystickId, int button, bool down) {
    if (joystickId >= kJoysticks || button < 1 || button > 4) return;
    Record(joystickId, kEventButton, uint8_t(button - 1), down ? 1 : 0);
}

void PollJoystick(UINT joystickId) { Poll(joystickId); }

}  // namespace test

}  // namespace ui
