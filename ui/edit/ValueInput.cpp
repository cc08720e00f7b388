// "Value Input": a prompt and one time-code edit bound to a project.
#include <algorithm>

#include "controls/TimeCodeEdit.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/ValueDialogs.h"
#include "platform/ui/Window.h"

using namespace editui;
using ui::ControlKind;

namespace {

// Asks for one time position of a project in a small modal dialog. The constructor registers the
// template the dialog is built from, the time-code edit is made while the controls are created,
// and OK clamps what the edit holds into m_Value. AskTimeValue wraps that sequence and copies the
// value back only on OK.
void RegisterValueInput() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kValueInputDialogId, "Value Input", 180, 72);
    t.items.push_back(Item(ControlKind::kStatic, kViPromptId, "", 7, 7, 166, 10));
    t.items.push_back(Item(ControlKind::kCustom, kViEditId, "", 7, 21, 166, 18));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 7, 50, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 65, 50, 50, 14));
    ui::RegisterDialogTemplate(t);
}

}  // namespace

CUniTimeInput::CUniTimeInput(int64_t value, ProjektInfo* pi, const char* prompt, HWND parent)
    : ui::Dialog(kValueInputDialogId, parent), m_Value(value), m_Projekt(pi), m_Prompt(prompt) {
    RegisterValueInput();
}

CUniTimeInput::~CUniTimeInput() {
    delete edit_;
    if (font_) ui::DeleteObject(font_);
}

ui::Window* CUniTimeInput::CreateCustomControl(const ui::DialogItem& item) {
    // The destructor deletes the one edit kept in edit_, so a repeated request gets null.
    if (item.id != kViEditId || edit_) return nullptr;
    auto* e = new controls::CSmpteEdit;
    if (!e->CreateFromItem(item, Handle())) {
        delete e;
        return nullptr;
    }
    edit_ = e;
    return e;
}

bool CUniTimeInput::OnInitDialog() {
    SetDlgItemText(kViPromptId, m_Prompt ? m_Prompt : m_PromptId ? LoadResString(uint32_t(m_PromptId), "") : "");
    if (!font_) font_ = ui::CreatePointFont(120, "Arial");
    if (edit_) {
        edit_->Init(m_Projekt, m_Value, m_EditFlags, font_);
        if (m_Unit > 0) edit_->SetUnit(TimeUnit(m_Unit));
        ui::SetFocus(edit_->Handle());
        edit_->SelectAllText();
    }
    // False keeps the focus set above instead of the dialog's default focus.
    return false;
}

void CUniTimeInput::OnOK() {
    if (edit_) {
        // With m_Maximum -1 and a project length of 48000, an entry of 50000 becomes 48000. The
        // inner max keeps the upper bound from falling below 0, which std::clamp requires.
        const int64_t top = m_Maximum >= 0 ? m_Maximum : m_Projekt ? m_Projekt->pi_Length : 0;
        m_Value = std::clamp<int64_t>(edit_->GetValue(), 0, std::max<int64_t>(top, 0));
    }
    EndDialog(IDOK);
}

int32_t AskTimeValue(ProjektInfo* pi, int64_t* value, int32_t promptId, int64_t maximum) {
    if (!value) return 0;
    CUniTimeInput dlg(*value, pi, nullptr);
    dlg.m_PromptId = promptId;
    dlg.m_Maximum = maximum;
    if (dlg.DoModal() != IDOK) return 0;
    *value = dlg.m_Value;
    return 1;
}
