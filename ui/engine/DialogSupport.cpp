/*
 * Reads and writes the "Factors" settings for the playback dialogs and supplies their shared
 * control helpers. Flag words pass through SetFactorsWord, which stores them and then updates the
 * engine's copy in PlaySettings; plain values are only stored, so a caller must update an engine
 * copy itself. The remaining helpers fill device lists, convert edit texts and find the project a
 * dialog acts on.
 */
#include "ui/engine/DialogSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "controls/services/AppService.h"
#include "engine/devices/EngineState.h"
#include "core/ProjektLifecycle.h"
#include "engine/devices/OutputDevices.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

namespace pbdlg {

namespace {
// The engine keeps its own copy of the words it reads while playing.
void Mirror(const char* key, uint32_t value) {
    // Other keys fall through without effect, so a new mirrored word needs a branch here.
    if (!std::strcmp(key, "Flags")) PlaySettings.Flags = value;
    else if (!std::strcmp(key, "Flags2")) PlaySettings.Flags2 = value;
    else if (!std::strcmp(key, "Flags3")) PlaySettings.Flags3 = value;
    else if (!std::strcmp(key, "Flags5")) PlaySettings.Flags5 = value;
}
}  // namespace

uint32_t FactorsWord(const char* key) {
    // Settings are doubles. Passing through int32_t in both directions keeps bit 31: 0x80000000 is
    // stored as -2147483648 and comes back unchanged.
    return uint32_t(int32_t(std::llround(svc::app::GetProgramSetting("Factors", key, 0.0))));
}

void SetFactorsWord(const char* key, uint32_t value) {
    svc::app::SetProgramSetting("Factors", key, double(int32_t(value)));
    Mirror(key, value);
}

void SetFactorsBit(const char* key, uint32_t bit, bool on) {
    // Reads the whole word first, so the other bits survive.
    const uint32_t w = FactorsWord(key);
    SetFactorsWord(key, on ? (w | bit) : (w & ~bit));
}

double FactorsValue(const char* key, double defaultValue) {
    return svc::app::GetProgramSetting("Factors", key, defaultValue);
}

void SetFactorsValue(const char* key, double value) { svc::app::SetProgramSetting("Factors", key, value); }

LRESULT FocusEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT r = ui::Control::WindowProc(message, wParam, lParam);
    // Posted, so the dialog reacts after the focus change is complete. The handle is tested
    // because the base handling has already run.
    if (message == WM_KILLFOCUS && Handle())
        ui::PostMessage(ui::GetParent(Handle()), WM_COMMAND, MAKEWPARAM(uint32_t(ui::GetDlgCtrlID(Handle())), EN_KILLFOCUS),
                        LPARAM(Handle()));
    return r;
}

ui::Window* MakeFocusEdit(const ui::DialogItem& item, HWND dialog) {
    // Template units, converted to pixels below. The caller owns the returned edit.
    RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
    ui::MapDialogRect(&rc);
    auto* edit = new FocusEdit;
    if (!edit->CreateControl(item.text.c_str(), WS_VISIBLE | WS_TABSTOP | WS_BORDER, rc, dialog, item.id)) {
        delete edit;
        return nullptr;
    }
    return edit;
}

void FillOutputDevices(HWND combo) {
    if (!combo) return;
    ui::SendMessage(combo, CB_RESETCONTENT, 0, 0);
    const int32_t n = GetActiveAudioOutDeviceCount();
    int32_t widest = 0;
    ui::DC* dc = ui::GetDC(combo);
    for (int32_t i = 0; i < n; ++i) {
        char name[128] = "";
        GetAudioOutDeviceName(i, name, int32_t(sizeof name), 0);
        // Added in device order, so the list position is the device number.
        ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        if (dc) widest = std::max<int32_t>(widest, ui::GetTextExtent(dc, name, int(std::strlen(name))).cx);
    }
    if (dc) ui::ReleaseDC(combo, dc);
    RECT r{};
    ui::GetWindowRect(combo, &r);
    // Never narrower than the combo itself, even if no text could be measured.
    ui::SendMessage(combo, CB_SETDROPPEDWIDTH, WPARAM(std::max<int32_t>(widest + 16, r.right - r.left)), 0);
}

ProjektInfo* ActiveProject() {
    if (ui::FrameWindow* f = ui::GetMainFrame())
        if (ui::Document* doc = f->GetActiveDocument())
            if (ProjektInfo* pi = svc::app::DocumentProjekt(doc)) return pi;
    return CurrentProjekt;
}

double EditNumber(HWND dialog, int32_t id) {
    char text[64] = "";
    ui::GetWindowText(ui::GetDlgItem(dialog, id), text, sizeof text);
    // Text that is no number gives 0, and "12abc" gives 12.
    return std::strtod(text, nullptr);
}

void SetEditFloat(HWND dialog, int32_t id, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    ui::SetDlgItemText(dialog, id, text);
}

void SetEditInt(HWND dialog, int32_t id, int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    ui::SetDlgItemText(dialog, id, text);
}

}  // namespace pbdlg
