#pragma once
// The two dialogs that take positions as numbers: the Range Editor (CEDBER), which shows the
// start, length and end of the marked range in four units each and moves the range live as
// they are edited (Cancel puts the old range back), and the Value Input (CUniTimeInput), which
// asks for one time value of a project through a time-code edit. Window tier, ui thread only.
#include <cstdint>

#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"

struct ProjektInfo;
namespace controls {
class CSmpteEdit;
}

constexpr int32_t kRangeEditorDialogId = 113;
// Rows start, length, end; columns samples, milliseconds, time code, bars.
constexpr int32_t kReStartSamplesId = 205, kReStartMsId = 206, kReStartSmpteId = 207, kReStartBarId = 689;
constexpr int32_t kReLengthSamplesId = 213, kReLengthMsId = 214, kReLengthSmpteId = 215, kReLengthBarId = 688;
constexpr int32_t kReEndSamplesId = 217, kReEndMsId = 218, kReEndSmpteId = 219, kReEndBarId = 220;

constexpr int32_t kValueInputDialogId = 2124;
constexpr int32_t kViPromptId = 288, kViEditId = 302;

// Shows the Range Editor modally for the project (nothing without a project length).
void RunRangeEditor(ProjektInfo* pi);

class CUniTimeInput : public ui::Dialog {
public:
    // prompt: the text above the edit (null: m_PromptId's string).
    CUniTimeInput(int64_t value, ProjektInfo* pi, const char* prompt, HWND parent = nullptr);
    ~CUniTimeInput() override;

    int64_t m_Value;             // in: shown; after OK: the entered position
    ProjektInfo* m_Projekt;
    const char* m_Prompt;
    int32_t m_PromptId = 0;
    int32_t m_Unit = -1;         // -1: the project's own unit
    uint32_t m_EditFlags = 3;    // CSmpteEdit::Init flags
    // The entered value is clamped to [0, m_Maximum]; -1: the project length.
    int64_t m_Maximum = -1;

    ui::Window* CreateCustomControl(const ui::DialogItem& item) override;
    bool OnInitDialog() override;
    void OnOK() override;

private:
    controls::CSmpteEdit* edit_ = nullptr;
    HFONT font_ = nullptr;
};

// The value input over value with the prompt string promptId; maximum as m_Maximum.
// 1 on OK with the clamped value in *value, 0 on Cancel.
int32_t AskTimeValue(ProjektInfo* pi, int64_t* value, int32_t promptId, int64_t maximum);
