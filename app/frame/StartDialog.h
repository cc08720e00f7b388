#pragma once
// The start dialog with the tip of the day: the first actions after start, the recent
// projects and one tip per line of the tips file in the program's folder, with the read
// position and the show-at-start choice kept in section "Tip" of the settings file.
// For the ui thread.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"

namespace controls { class CColorButton; }

constexpr int32_t kStartDialogTemplate = 103;
// Controls.
enum : int32_t {
    kTipNewVip = 655,
    kTipLoadVip = 114,
    kTipRecord = 115,
    kTipLoadWave = 656,
    kTipCdMastering = 660,
    kTipPowerUser = 661,
    kTipTutorialProject = 544,
    kTipEmptyAndRecord = 545,
    kTipUserHelp = 548,
    kTipHelp = 547,
    kTipVideo = 3,
    kTipNext = 1002,
    kTipNextArrow = 719,
    kTipPreviousArrow = 720,
    kTipShowAtStart = 1001,
    kTipText = 1004,
    kTipRecentList = 279,
};
// Choice codes the callers carry out.
enum : int32_t { kChoiceNone = 0, kChoiceTutorialProject = 2, kChoiceEmptyAndRecord = 3, kChoiceUserHelp = 6 };
// Start dialog results the command-line step acts on.
enum : int32_t { kStartNothing = 0, kStartNewProject = 3 };

class CTipDlg : public ui::Dialog {
public:
    explicit CTipDlg(HWND parent = nullptr);
    ~CTipDlg() override;

    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    bool PreTranslateMessage(MSG& msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void ReadNextTip();
    void ReadPreviousTip();

    bool m_ShowAtStart = false;
    std::string m_TipText;
    FILE* m_File = nullptr;
    int32_t m_Choice = kChoiceNone;
    // A command for the main frame once the dialog has ended (0 none).
    UINT m_PostCommand = 0;

private:
    // Reads one tip line into m_TipText from the current position, wrapping once at the end.
    bool ReadTipLine(std::string* line);
    void Refresh();
    void CloseWithChoice(int32_t choice);
    void OpenRecentSlot(bool runOk, bool removeFailing);
    std::unique_ptr<controls::CColorButton> m_Buttons[11];
    std::vector<int32_t> m_Slots;
};

// Constructs the dialog; with show at start off returns 0 without showing it. Otherwise
// runs it, writes the choice code when asked and returns 1.
int32_t ShowStartDialog(int32_t* choice);
// The demo project of the start dialog, in "Audio/tutorial/" of the program's folder (any
// folder in the name is dropped): with checkOnly whether it is there, else whether it opened.
constexpr const char* kTutorialProject = "tutor01.vip";
int32_t OpenTutorialFile(const char* name, int32_t checkOnly);
// The tips file ("tips.txt" in the program's folder unless a test points elsewhere).
std::string TipsFilePath();
void SetTipsFilePath(const char* path);

// Registers template 103 (again: nothing).
void EnsureStartDialogResources();
