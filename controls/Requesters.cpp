/*
 * Builds the dialog templates of the small requesters in code and runs the dialogs made from them.
 * Each constructor registers the templates before its ui::Dialog base is built, OnInitDialog puts
 * the texts and start values into the controls, and OnOK or OnCancel ends the dialog with a button
 * id. The Ask functions wrap this for callers: they fill the dialog's public fields, run it, and
 * copy the value back only after OK. CTwoReq also adapts its size to the message.
 */
#include "controls/Requesters.h"

#include "controls/ColorScheme.h"
#include "core/FileNames.h"
#include "core/UserServices.h"
#include "platform/ui/Input.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace controls {
namespace {

using K = ui::ControlKind;

// Both two-button templates come from here. With the check box the dialog is 16 units taller (104
// instead of 88) and the frame and buttons sit 16 lower, so the buttons move from 64 to 80 and
// leave room for the box at 60.
void RegisterTwoReq(int32_t id, bool option) {
    ui::DialogTemplate t = ui::NewDialogTemplate(id, "Koravant", 220, option ? 104 : 88);
    const int16_t down = option ? 16 : 0;
    t.items.push_back({K::kStatic, kReqTextId, "", 10, 10, 200, 40, 0});
    if (option)
        t.items.push_back({K::kCheckBox, kReqDontShowId, "Don't show this message again", 10, 60, 200, 10, WS_TABSTOP});
    t.items.push_back({K::kGroupBox, kReqFrameId, "", 5, int16_t(56 + down), 210, 2, 0});
    t.items.push_back({K::kDefButton, IDOK, "&OK", 45, int16_t(64 + down), 55, 16, WS_TABSTOP});
    t.items.push_back({K::kButton, IDCANCEL, "&Cancel", 120, int16_t(64 + down), 55, 16, WS_TABSTOP});
    ui::RegisterDialogTemplate(t);
}

// Where a child lies in its dialog's client area.
RECT ChildRect(HWND dlg, int32_t id) {
    // A missing child gives the all-zero rectangle.
    RECT r{};
    HWND c = ui::GetDlgItem(dlg, id);
    if (!c || !ui::GetWindowRect(c, &r)) return r;
    // GetWindowRect answers in screen coordinates while MoveWindow wants a child's place in its
    // parent, so both corners are converted.
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ui::ScreenToClient(dlg, &a);
    ui::ScreenToClient(dlg, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

// Moves a control by dx, dy and enlarges it by dw, dh. A control the template does not have is
// skipped, which lets CTwoReq shift the check box without asking which template is in use.
void Shift(HWND dlg, int32_t id, int dx, int dy, int dw, int dh) {
    HWND c = ui::GetDlgItem(dlg, id);
    if (!c) return;
    const RECT r = ChildRect(dlg, id);
    ui::MoveWindow(c, r.left + dx, r.top + dy, r.right - r.left + dw, r.bottom - r.top + dh, true);
}

// A null and an empty caption both take the fallback.
std::string Or(const char* s, const char* fallback) { return s && *s ? s : fallback; }

// The ui string table is asked first; GetResString is the second source, with an empty text as its
// default.
std::string StringOf(int32_t id) {
    const char* s = ui::LoadString(UINT(id));
    return s ? s : GetResString(id, "");
}

// The high bit of the key state means that the key is down at this moment.
bool EscapeHeld() { return (ui::GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0; }

}  // namespace

void EnsureRequesterResources() {
    static bool done = false;
    if (done) return;
    // Set before registering, so a repeated call returns at once. The flag has no lock and relies
    // on the ui thread being the sole caller.
    done = true;
    RegisterTwoReq(kTwoReqTemplate, false);
    RegisterTwoReq(kTwoReqOptionTemplate, true);

    ui::DialogTemplate three = ui::NewDialogTemplate(kThreeReqTemplate, "Koravant", 250, 84);
    three.items.push_back({K::kStatic, kReqTextId, "Text", 10, 10, 230, 40, 0});
    three.items.push_back({K::kDefButton, IDOK, "&OK", 10, 60, 70, 16, WS_TABSTOP});
    three.items.push_back({K::kButton, IDIGNORE, "&Ignore", 90, 60, 70, 16, WS_TABSTOP});
    three.items.push_back({K::kButton, IDCANCEL, "&Cancel", 170, 60, 70, 16, WS_TABSTOP});
    ui::RegisterDialogTemplate(three);

    ui::DialogTemplate cut = ui::NewDialogTemplate(kCutPlayTimeTemplate, "Set time for play From/To cut", 210, 66);
    cut.items.push_back({K::kStatic, -1, "&MilliSeconds:", 10, 12, 60, 10, 0});
    cut.items.push_back({K::kEdit, kCutPlayTimeEditId, "", 75, 10, 60, 14, WS_TABSTOP});
    cut.items.push_back({K::kDefButton, IDOK, "&OK", 150, 8, 50, 14, WS_TABSTOP});
    cut.items.push_back({K::kButton, IDCANCEL, "&Cancel", 150, 26, 50, 14, WS_TABSTOP});
    cut.items.push_back({K::kButton, kHelpButtonId, "&Help", 150, 44, 50, 14, WS_TABSTOP});
    ui::RegisterDialogTemplate(cut);

    ui::DialogTemplate number = ui::NewDialogTemplate(kNumberTemplate, "Numbers", 180, 78);
    number.items.push_back({K::kStatic, kReqTextId, "Text", 10, 10, 160, 20, 0});
    number.items.push_back({K::kEdit, kNumberEditId, "", 10, 34, 160, 14, WS_TABSTOP});
    number.items.push_back({K::kDefButton, IDOK, "&OK", 30, 56, 50, 14, WS_TABSTOP});
    number.items.push_back({K::kButton, IDCANCEL, "&Cancel", 100, 56, 50, 14, WS_TABSTOP});
    ui::RegisterDialogTemplate(number);
}

// Measures each piece between separators and keeps the largest width. For "ab cde\nf" the pieces
// are "ab", "cde" and "f", and *lines becomes 2. A null dc still counts the lines but gives width
// 0; a null text gives width 0 and one line.
int32_t MeasureWidestWord(ui::DC* dc, const char* text, int32_t* lines) {
    int32_t widest = 0, count = 1;
    if (text) {
        const char* start = text;
        // The loop has no end condition because the closing zero must pass through the body too:
        // it ends the last word.
        for (const char* p = text;; ++p) {
            if (*p == '\n') ++count;
            if (*p == ' ' || *p == '\n' || *p == 0) {
                // Two separators in a row leave an empty piece, which is not measured.
                if (p > start && dc) {
                    SIZE s{};
                    ui::GetTextExtentPoint32(dc, start, int(p - start), &s);
                    if (s.cx > widest) widest = s.cx;
                }
                start = p + 1;
                if (*p == 0) break;
            }
        }
    }
    if (lines) *lines = count;
    return widest;
}

// ---- CTwoReq -------------------------------------------------------------------------

int32_t CTwoReq::ChooseTemplate(uint32_t flags) {
    // This runs while the base class's argument is worked out, so the templates exist before
    // ui::Dialog is constructed with the id.
    EnsureRequesterResources();
    // The icon template is not registered by EnsureRequesterResources, so it is looked up first.
    // When present it goes before the check box template; otherwise the flag has no effect on the
    // choice.
    if ((flags & kTwoReqIcon) && ui::FindDialogTemplate(kTwoReqIconTemplate)) return kTwoReqIconTemplate;
    return (flags & kTwoReqDontShow) ? kTwoReqOptionTemplate : kTwoReqTemplate;
}

CTwoReq::CTwoReq(const char* message, const char* okCaption, const char* cancelCaption, uint32_t flags, HWND parent)
    : ui::Dialog(ChooseTemplate(flags), parent), m_message(message ? message : ""), m_ok(Or(okCaption, "&OK")),
      m_cancel(Or(cancelCaption, "&Cancel")), m_flags(flags) {}

// Fits the dialog to its message: a word too wide for the text field widens it, many lines make it
// taller, a short message makes it lower. The controls are moved first, then the dialog is resized
// and centred.
bool CTwoReq::OnInitDialog() {
    const bool focus = ui::Dialog::OnInitDialog();
    HWND dlg = Handle();
    const RECT text = ChildRect(dlg, kReqTextId);
    ui::DC* dc = ui::CreateCompatibleDC(nullptr);
    int32_t lines = 1, w = 0;
    if (dc) {
        // The previous font is selected back before the DC is deleted, so the DC does not go away
        // with the stock font still in it.
        HGDIOBJ old = ui::SelectObject(dc, ui::GetStockObject(ANSI_VAR_FONT));
        w = MeasureWidestWord(dc, m_message.c_str(), &lines);
        ui::SelectObject(dc, old);
        ui::DeleteDC(dc);
    }
    int b = 0;
    if (w > text.right - text.left) {
        // b is half the missing width, rounded up past it, and the dialog grows by 2 * b. A word
        // of 260 in a field of 200 gives b = 31 and 62 more pixels.
        b = (w - (text.right - text.left)) / 2 + 1;
        ++lines;
    }
    const int a = lines >= 7 ? 25 : 0;

    SetDlgItemText(kReqTextId, m_message.c_str());
    SetDlgItemText(IDOK, m_ok.c_str());
    SetDlgItemText(IDCANCEL, m_cancel.c_str());
    if (m_flags & kTwoReqDontShow) CheckDlgButton(kReqDontShowId, BST_UNCHECKED);

    const bool shortText = m_message.size() < 80;
    // Extra height for seven or more lines wins over the 25 pixels taken from a message of under
    // 80 characters.
    const int h = a ? a : (shortText ? -25 : 0);
    if (shortText || b || a) {
        // OK moves by b / 2 and Cancel by 3 * b / 2, so the added width also widens the gap
        // between them: b = 31 moves them by 15 and 46.
        Shift(dlg, IDOK, b / 2, h, 0, 0);
        Shift(dlg, IDCANCEL, 3 * b / 2, h, 0, 0);
        Shift(dlg, kReqDontShowId, b / 2, h, 0, 0);
        Shift(dlg, kReqFrameId, 0, h, 2 * b, 0);
        Shift(dlg, kReqTextId, 0, 0, 2 * b, h);
        const RECT client = GetClientRect();
        const int width = client.right - client.left + 2 * b;
        const int height = client.bottom - client.top + h;
        // Preset to the dialog's own size: should GetDesktopRect leave it unchanged, the formula
        // below gives position 0, 0.
        RECT desk{0, 0, width, height};
        ui::GetDesktopRect(&desk);
        ui::MoveWindow(dlg, (desk.left + desk.right - width) / 2, (desk.top + desk.bottom - height) / 2, width,
                       height, true);
    }
    // The Escape that closed the previous requester may still be down.
    if (EscapeHeld()) m_escapeGuard = 1;
    return focus;
}

// The meaning is inverted: a ticked box gives 0, "do not show again". Without kTwoReqDontShow
// m_result keeps its starting value 1.
void CTwoReq::TakeResult() {
    if (m_flags & kTwoReqDontShow) m_result = IsDlgButtonChecked(kReqDontShowId) ? 0 : 1;
}

void CTwoReq::OnOK() {
    TakeResult();
    EndDialog(IDOK);
}

// The first cancel after a start with Escape held down is swallowed and clears the guard; the next
// one closes the dialog. A cancel while the window is not visible is ignored as well. The check
// box is read on this way out too, so a tick counts even with Cancel.
void CTwoReq::OnCancel() {
    if (m_escapeGuard || !ui::IsWindowVisible(Handle())) {
        m_escapeGuard = 0;
        return;
    }
    TakeResult();
    EndDialog(IDCANCEL);
}

// ---- CThreeReq -----------------------------------------------------------------------

CThreeReq::CThreeReq(const char* message, const char* okCaption, const char* cancelCaption,
                     const char* ignoreCaption, HWND parent)
    : ui::Dialog((EnsureRequesterResources(), kThreeReqTemplate), parent), m_message(message ? message : ""),
      m_ok(Or(okCaption, "&OK")), m_cancel(Or(cancelCaption, "&Cancel")), m_ignore(Or(ignoreCaption, "&Ignore")) {}

bool CThreeReq::OnInitDialog() {
    const bool focus = ui::Dialog::OnInitDialog();
    const int ids[3] = {IDOK, IDIGNORE, IDCANCEL};
    for (int i = 0; i < 3; ++i) m_buttons[i].Init(ids[i], Handle(), DialogColor, RGB(0, 0, 0), 2);
    SetDlgItemText(kReqTextId, m_message.c_str());
    SetDlgItemText(IDOK, m_ok.c_str());
    SetDlgItemText(IDCANCEL, m_cancel.c_str());
    SetDlgItemText(IDIGNORE, m_ignore.c_str());
    return focus;
}

// A click on Ignore ends the dialog with its own id, so the caller can tell three results apart.
// Everything else goes to the base class.
bool CThreeReq::OnCmdMsg(UINT id, int code, void* extra) {
    if (id == UINT(IDIGNORE) && code == int(BN_CLICKED)) {
        EndDialog(IDIGNORE);
        return true;
    }
    return ui::Dialog::OnCmdMsg(id, code, extra);
}

// ---- CSetCutPlayTime -----------------------------------------------------------------

CSetCutPlayTime::CSetCutPlayTime(HWND parent)
    : ui::Dialog((EnsureRequesterResources(), kCutPlayTimeTemplate), parent) {}

bool CSetCutPlayTime::OnInitDialog() {
    const bool focus = ui::Dialog::OnInitDialog();
    SetDlgItemInt(kCutPlayTimeEditId, m_time);
    return focus;
}

void CSetCutPlayTime::OnOK() {
    bool ok = false;
    const int v = GetDlgItemInt(kCutPlayTimeEditId, &ok);
    // A refused entry keeps the dialog open, with the focus back in the field and m_time
    // unchanged.
    if (!ok || v < 0 || v > 100000) {
        ShowMessage("Enter a whole number from 0 to 100000.", kMbOk);
        ui::SetFocus(GetDlgItem(kCutPlayTimeEditId));
        return;
    }
    m_time = v;
    EndDialog(IDOK);
}

int32_t AskCutPlayTime(int32_t* prerollMs) {
    if (!prerollMs) return 0;
    CSetCutPlayTime dlg(nullptr);
    // The dialog works on its own copy, so Cancel leaves *prerollMs alone.
    dlg.m_time = *prerollMs;
    if (dlg.DoModal() != IDOK) return 0;
    *prerollMs = dlg.m_time;
    return 1;
}

// ---- CNumber -------------------------------------------------------------------------

CNumber::CNumber(HWND parent) : ui::Dialog((EnsureRequesterResources(), kNumberTemplate), parent) {}

bool CNumber::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    char text[64];
    // Fifteen significant digits without trailing zeros: 2.5 shows as "2.5", not "2.500000".
    std::snprintf(text, sizeof text, "%.15g", m_value);
    SetDlgItemText(kNumberEditId, text);
    // An empty caption leaves the template's title "Numbers".
    if (!m_caption.empty()) SetWindowText(m_caption.c_str());
    SetDlgItemText(kReqTextId, m_prompt.c_str());
    ui::SetFocus(GetDlgItem(kNumberEditId));
    // False tells the dialog code that the focus has been set here and should stay on the edit
    // field.
    return false;
}

void CNumber::OnOK() {
    const std::string text = GetDlgItemText(kNumberEditId);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    if (text.empty() || !end || *end || end == text.c_str()) {
        ShowMessage("Enter a number.", kMbOk);
        ui::SetFocus(GetDlgItem(kNumberEditId));
        return;
    }
    m_value = v;
    EndDialog(IDOK);
}

namespace {
// Shared by both number questions. The dialog calculates in double; the result is narrowed to
// float only when it is stored after OK.
int32_t RunNumber(float* value, double start, int32_t captionId, const std::string& prompt) {
    CNumber dlg(nullptr);
    dlg.m_value = start;
    dlg.m_caption = StringOf(captionId);
    dlg.m_prompt = prompt;
    if (dlg.DoModal() != IDOK) return 0;
    *value = float(dlg.m_value);
    return 1;
}
}  // namespace

int32_t AskNumber(float* value, int32_t captionId, int32_t promptId) {
    if (!value) return 0;
    char text[64];
    // The trip through text drops the float's excess digits: 0.1f is 0.100000001490116 as a
    // double, but "%f" gives "0.100000", so the field shows "0.1". The longest float takes 47
    // characters and fits the buffer.
    std::snprintf(text, sizeof text, "%f", double(*value));
    return RunNumber(value, std::atof(text), captionId, StringOf(promptId));
}

int32_t AskNumberWithText(float* value, int32_t captionId, const char* prompt) {
    if (!value) return 0;
    return RunNumber(value, double(*value), captionId, prompt ? prompt : "");
}

}  // namespace controls
