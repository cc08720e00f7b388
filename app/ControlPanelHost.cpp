/*
 * Connects the program to a loadable control-surface library and to partner panels that announce
 * themselves by window message. Loading resolves the exports, creates a host window and passes its
 * handle and the stored settings to the library, whose notifications are then handled in that
 * window. Outgoing feedback is packed into one 32-bit word and goes to the library while the
 * surface is active, otherwise to the partners; incoming words are unpacked for the mixer. The
 * library, the active flag, the partner and the surface settings are globals without a lock, so
 * calls belong on the ui thread.
 */
#include "app/ControlPanelHost.h"
#include "app/PartnerLink.h"

#include <cstring>
#include <memory>
#include <string>

#include "app/settings/Settings.h"
#include "platform/base/ControlPanelAbi.h"
#include "controls/services/MixerUiService.h"
#include "core/ProjektInfo.h"
#include "core/services/MixerService.h"
#include "mixer/console/SurfaceDirect.h"
#include "mixer/window/MixerRoot.h"
#include "controls/services/SurfaceHostService.h"
#include "controls/services/SurfacesUiService.h"
#include "core/services/Service.h"
#include "platform/base/File.h"
#include "platform/base/SharedLibrary.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

KOR_TEST_SEAM(ControlPanelLibrarySeam, g_ControlPanelLibrary)

namespace {

// Outside LoadControlPanel a set handle means that the five required entries are set too;
// OpenLearn and Dialog may be null.
struct PanelLibrary {
    void* handle = nullptr;
    void (*Init)(InitControlPanelStruct*) = nullptr;
    void (*Close)() = nullptr;
    void (*Hide)() = nullptr;
    int (*Get)(HWMessageEntry*) = nullptr;
    void (*Send)(HWMessageEntry*) = nullptr;
    void (*OpenLearn)() = nullptr;
    int (*Dialog)() = nullptr;
};
PanelLibrary g_lib;
bool g_active = false;  // the surface is switched on: its settings are in force
HWND g_partner = nullptr;  // the panel's window as it announced itself
uint32_t g_partnerKind = 0;
// Handed out by address, so its holders see a mode change at once.
SurfaceSettings g_surface{};

// The library's host window: its notifications arrive here.
class QueueWindow : public ui::Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CP_QUEUE) {
            DrainControlPanelQueue();
            return 0;
        }
        if (message == WM_CP_PORTS) {
            OnControlPanelPorts(int32_t(wParam), int32_t(lParam));
            return 0;
        }
        if (message == WM_CP_SETUP) {
            OnControlPanelSetup(reinterpret_cast<const char*>(wParam), int32_t(lParam));
            return 0;
        }
        if (message == ui::RegisterWindowMessage("CmOpenMessage") ||
            message == ui::RegisterWindowMessage("CmCloseMessage")) {
            OnPartnerMessage(message == ui::RegisterWindowMessage("CmOpenMessage"), uint32_t(wParam),
                             reinterpret_cast<HWND>(lParam));
            return 1;
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }
};
std::unique_ptr<QueueWindow> g_queueWindow;

std::string LibraryPath() {
    const char* seam = g_ControlPanelLibrary.path;
    return seam && *seam ? std::string(seam) : plat::ProgramFolder() + "libKorControlpanel.so";
}

template <class Fn>
void Resolve(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(plat::FindLibrarySymbol(g_lib.handle, name));
}

// In force while the library's surface is switched on or a surface partner is listed.
SurfaceSettings* ActiveSettings() { return g_active || SurfacePartnerListed() ? &g_surface : nullptr; }

}  // namespace

void OnPartnerMessage(bool open, uint32_t kind, HWND window) {
    if (!open) {
        // A late close from a panel that was already replaced must not drop its successor. The
        // kind word is kept after a close.
        if (window == g_partner) g_partner = nullptr;
        return;
    }
    g_partner = window;
    g_partnerKind = kind;
    const uint32_t mode = kind & 0xFFFF;
    if (kind != 0 && mode >= 11 && mode <= 15) {
        // The whole word is passed on, since bit 16 above the mode selects motor faders: 0x1000B
        // is mode 11 with them.
        SetSurfaceMode(int32_t(kind));
        SendParameterFeedback(249, 1, 10, 0);
    }
}

HWND ControlPanelPartnerWindow() { return g_partner; }
uint32_t ControlPanelPartnerKind() { return g_partnerKind; }

void OnControlPanelPorts(int32_t in, int32_t out) {
    // Once the library is closed, a notification still under way is ignored and the stored devices
    // stay as they were.
    if (!g_lib.handle) return;
    Settings.ControlPanel_MidiIn = in;
    Settings.ControlPanel_MidiOut = out;
}

void OnControlPanelSetup(const char* setupName, int32_t mode) {
    if (!g_lib.handle) return;
    if (mode & 1) {
        Settings.ControlPanel_Flags |= 0x2;
        // Set before the feedback below, which would otherwise go to the partners instead of the
        // library.
        g_active = true;
        // A mode of 1 gives 0x2000B, where bit 16 is clear: pick-up on, motor faders off. 3 gives
        // 0x7000B and 5 gives 0x3000B, both with the reverse.
        SetSurfaceMode((mode >> 1) == 0 ? 0x2000B : (mode >> 1) == 1 ? 0x7000B : 0x3000B);
        SendParameterFeedback(249, 1, 10, 0);
    } else {
        Settings.ControlPanel_Flags &= ~0x2;
        SetSurfaceMode(11);
    }
    // The library may have written the buffer itself.
    if (setupName && setupName != Settings.ControlPanel_SetupName) {
        const size_t n = strnlen(setupName, kSetupNameChars - 1);
        std::memcpy(Settings.ControlPanel_SetupName, setupName, n);
        Settings.ControlPanel_SetupName[n] = 0;
    }
}

// A mode outside 11..15 becomes 11, but bit 16 still counts. So a value of 0 means mode 11 with
// range 127, pick-up on and motor faders off.
void SetSurfaceMode(int32_t value) {
    SurfaceSettings& s = g_surface;
    const int32_t mode = value & 0xFFFF;
    s.ss_Mode = mode >= 11 && mode <= 15 ? mode : 11;
    s.ss_Range = s.ss_Mode == 12 || s.ss_Mode == 13 ? 511 : 127;
    s.ss_PickUp = s.ss_Mode == 14 || (s.ss_Mode == 11 && !(value & 0x10000)) ? 1 : 0;
    // The panel's motor-fader bit: the mixer sends its fader positions (a change the surface
    // made itself is not echoed).
    s.ss_MotorFaders = (value & 0x10000) ? 1 : 0;
    // No key slot is held for the touch and pan-flip keys until a surface names them.
    s.ss_TouchKey = s.ss_PanFlipKey = 255;
}

void OnSurfaceControlMessage(uint32_t packed) {
    mixer::SctrlControl* root = mixer::MixerRootOf(svc::mixer::GetMixerProject());
    if (root) mixer::DispatchSurfaceControl(root, int32_t((packed >> 16) & 0xFF), int32_t(packed & 0xFFFF));
}

void OnSurfaceParameterMessage(uint32_t packed) {
    // Comes before the test for 249, so in mode 15 such a word reaches the direct controls and
    // does not change the mode.
    if (g_surface.ss_Mode == 15) return OnSurfaceControlMessage(packed);
    const int32_t kind = int32_t(packed >> 24);
    const bool extended = (packed & 0x8000) != 0;
    // Bit 15 marks the long form: 0x03118040 is control 17 + 256 = 273 with value 64 and index 3.
    // Without it, 0x01110040 is control 17 with value 64 and kind 1, which sets range 511.
    const int32_t control = int32_t((packed >> 16) & 0xFF) + (extended ? 256 : 0);
    const int32_t value = int32_t(packed & (extended ? 0x3FFF : 0xFFFF));
    if (control == 249) {
        SetSurfaceMode(value == 2 ? 12 : value == 4 ? 14 : value == 5 ? 15 : 11);
        return;
    }
    if (!extended) g_surface.ss_Range = packed < 0x1000000 ? 127 : kind == 1 ? 511 : kind == 16 ? 16383 : 127;
    // Above 256 the top byte is the index of the control, not a resolution.
    svc::mixerui::SurfaceCommand(control, value, extended ? 0 : kind, extended ? kind : 0);
}

int64_t PackParameterFeedback(int32_t parameter, int32_t value, int32_t kind, int32_t index) {
    // Short form: parameter 249 with value 1 and kind 10 gives (2560 + 249) x 65536 + 1 =
    // 0x0AF90001. The 64-bit result stays non-negative under the mask, so -1 can only mean a
    // refusal.
    if (parameter <= 256) return int64_t(uint32_t(kind * 256 + parameter) * 65536u + uint32_t(value)) & 0xFFFFFFFF;
    int32_t scaled = value;
    if (kind == 0) scaled = value << 7;
    else if (kind == 1) scaled = value << 5;
    else if (kind == 8) index = 8;
    if (index < 0 || index > 255) return -1;
    // Long form: parameter 300, value 100, kind 0 and index 2 give 44 + 512 = 0x22C in the upper
    // half and 12800 + 0x8000 = 0xB200 in the lower, together 0x022CB200.
    return int64_t(((uint32_t(parameter) & 255) + uint32_t(index) * 256) * 65536u + (uint32_t(scaled) & 0x3FFF) + 0x8000);
}

void SendParameterFeedback(int32_t parameter, int32_t value, int32_t kind, int32_t index) {
    const int64_t packed = PackParameterFeedback(parameter, value, kind, index);
    if (packed < 0) return;
    if (!g_active || !g_lib.Send) {
        PostPartnerFeedback(213, int32_t(uint32_t(packed)));
        return;
    }
    HWMessageEntry e{213, int32_t(uint32_t(packed)), 0, 0};
    g_lib.Send(&e);
}

uint32_t SurfaceHandshakeAnswer(uint32_t challenge) {
    const uint32_t c0 = challenge & 0x7F, c1 = (challenge >> 8) & 0x7F, c2 = (challenge >> 16) & 0x7F,
                   c3 = (challenge >> 24) & 0x7F;
    const uint32_t a0 = ((c0 + 0x23) ^ c2) & 0x7F;
    const uint32_t a1 = ((c1 << 2) ^ (c3 >> 1) ^ 0x17) & 0x7F;
    // The unsigned difference may wrap; the 7-bit mask still gives it modulo 128. For c1 = 127 and
    // c2 = 0 it is -127 + 72 = -55, which becomes 73.
    const uint32_t a2 = (c2 - c1 + 0x48) & 0x7F;
    const uint32_t a3 = ((c3 ^ 0x39) + (c0 >> 2)) & 0x7F;
    return a0 | a1 << 8 | a2 << 16 | a3 << 24;
}

void SendPanelValue(int32_t parameter, int32_t value, int32_t kind, int32_t index, uint32_t second) {
    if (!g_active || !g_lib.Send) return;
    int64_t packed = 0;
    if (parameter <= 256) {
        packed = PackParameterFeedback(parameter, value, kind, index);
    } else {
        // Repeats the long packing instead of calling PackParameterFeedback, which would replace
        // the caller's index by 8 for kind 8.
        const int32_t scaled = kind == 0 ? value << 7 : kind == 1 ? value << 5 : value;
        if (index < 0 || index > 255) return;
        packed = int64_t(((uint32_t(parameter) & 255) + uint32_t(index) * 256) * 65536u + (uint32_t(scaled) & 0x3FFF) + 0x8000);
    }
    if (packed < 0) return;
    HWMessageEntry e{216, int32_t(uint32_t(packed)), int32_t(second), 0};
    g_lib.Send(&e);
}

void SendSurfaceTimeLegacy(ProjektInfo* pi, const char* text) {
    if (!pi || !text) return;
    const int32_t unit = pi->pi_TimeUnit;
    const bool timeCode = unit == 3 || unit == 9 || (unit >= 12 && unit <= 17);
    if (!timeCode && unit != 7) return;
    const size_t length = strnlen(text, 64);
    const int32_t fields = timeCode ? 4 : 3;
    // The marker first, then the two-digit fields of "hh:mm:ss:ff" (or "mm:ss:ff").
    PostPartnerParameter(110, timeCode ? 2 : 4);
    for (int32_t f = 0; f < fields; ++f) {
        // A field takes three characters with its separator: "01:02:03:04" sends 1, 2, 3, 4.
        // Characters that are missing or no digits add nothing, so an empty field sends 0.
        const size_t at = size_t(f) * 3;
        int32_t n = 0;
        for (size_t i = at; i < at + 2 && i < length; ++i)
            if (text[i] >= '0' && text[i] <= '9') n = n * 10 + (text[i] - '0');
        PostPartnerParameter(111, n);
    }
}

void DrainControlPanelQueue() {
    if (!g_lib.Get) return;
    HWMessageEntry e{};
    // Get is tested again on each pass, so the loop ends if handling an entry has closed the
    // library and cleared g_lib.
    while (g_lib.Get && g_lib.Get(&e) == 1) {
        OnCmSyncMessage(uint32_t(e.code), e.value, std::string());
    }
}

HWND ControlPanelQueueWindow() { return g_queueWindow ? g_queueWindow->Handle() : nullptr; }

bool ControlPanelLoaded() { return g_lib.handle != nullptr; }

int32_t LoadControlPanel() {
    ui::FrameWindow* frame = ui::GetMainFrame();
    if (!frame || g_lib.handle) return 0;
    g_lib.handle = plat::OpenSharedLibrary(LibraryPath().c_str());
    if (!g_lib.handle) return 0;
    Resolve(g_lib.Init, "InitControlPanel");
    Resolve(g_lib.Close, "CloseControlPanel");
    Resolve(g_lib.Hide, "HideControlPanel");
    Resolve(g_lib.Get, "GetHWMessage");
    Resolve(g_lib.Send, "SendHWMessage");
    Resolve(g_lib.OpenLearn, "OpenLearnDlg");
    Resolve(g_lib.Dialog, "DllDialog");
    if (!g_lib.Init || !g_lib.Close || !g_lib.Hide || !g_lib.Get || !g_lib.Send) {
        // Stays mapped: it may have run its constructors.
        g_lib = PanelLibrary{};
        return 0;
    }
    g_queueWindow = std::make_unique<QueueWindow>();
    // Created before Init, which gets its handle as the place to send notifications.
    g_queueWindow->Create("", 0, RECT{0, 0, 1, 1}, nullptr);

    InitControlPanelStruct r{};
    r.size = sizeof r;
    r.hostWindow = uint64_t(reinterpret_cast<uintptr_t>(g_queueWindow->Handle()));
    r.midiIn = Settings.ControlPanel_MidiIn;
    r.midiOut = Settings.ControlPanel_MidiOut;
    // The settings buffer itself, not a copy, hence the pointer comparison in OnControlPanelSetup.
    r.setupName = Settings.ControlPanel_SetupName;
    r.surfaceOn = (Settings.ControlPanel_Flags & 0x2) ? 1 : 0;
    r.handshakeAnswer = SurfaceHandshakeAnswer;
    r.midiInXT = Settings.ControlPanel_MidiIn_XT;
    r.midiOutXT = Settings.ControlPanel_MidiOut_XT;
    r.midiInC4 = Settings.ControlPanel_MidiIn_C4;
    r.midiOutC4 = Settings.ControlPanel_MidiOut_C4;
    g_lib.Init(&r);
    if (Settings.ControlPanel_Flags & 0x2) g_active = true;
    SetSurfaceMode(0x3000B);
    SendParameterFeedback(249, 1, 10, 0);
    return 1;
}

void CloseControlPanelLibrary() {
    if (!g_lib.handle) return;
    // What is still queued stays in the library (the program's windows may be gone already).
    g_lib.Close();
    // Cleared before the window goes, so a queue, port or setup notification that arrives during
    // Destroy finds no library and changes nothing.
    g_lib = PanelLibrary{};
    g_active = false;
    g_partner = nullptr;
    if (g_queueWindow) {
        if (g_queueWindow->Handle()) g_queueWindow->Destroy();
        g_queueWindow.reset();
    }
}

int32_t OpenControlPanelDialog() {
    // The result is 0 both when loading fails and when the library is loaded already, so the
    // Dialog pointer decides instead.
    LoadControlPanel();
    if (!g_lib.Dialog) return 0;
    return g_lib.Dialog() > 0 ? 1 : -1;
}

void InstallControlPanelHost() {
    SurfacesUiService& u = svc::surfacesui::Patch();
    u.LoadControlPanel = [] { LoadControlPanel(); };
    u.UnloadControlPanel = CloseControlPanelLibrary;
    u.SendParameterFeedback = [](int32_t id, int32_t value, int32_t kind) { SendParameterFeedback(id, value, kind, 0); };
    u.OpenControlSurfaceSetup = OpenControlPanelDialog;
    // Needs the library itself; the kind below is also given for a listed partner without it, and
    // is 0 while no surface is in force.
    u.SurfaceConnected = [] { return int32_t(g_lib.handle && g_active ? 1 : 0); };
    u.ConfiguredSurfaceKind = [] { return ActiveSettings() ? g_surface.ss_Mode : 0; };
    u.SendSurfaceTimeLegacy = SendSurfaceTimeLegacy;
    svc::surfacehost::Patch().Settings = ActiveSettings;
    svc::surfacehost::Patch().ButtonFeedback15 = mixer::SurfaceDirectButtonFeedback;
    svc::surfacehost::Patch().ValueFeedback15 = mixer::SurfaceDirectValueFeedback;
    svc::surfacehost::Patch().SendDisplay = [](int32_t code, int32_t value, int32_t kind, int32_t index, uint32_t payload) {
        SendPanelValue(code, value, kind, index, payload);
    };
}
