#pragma once
// The small modal requesters: the two- and three-button questions behind the program's
// question boxes, the preroll-time dialog and the number entry. Their templates are
// registered here (EnsureRequesterResources). Window tier, ui thread only.
#include "controls/ColorButton.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"

#include <cstdint>
#include <string>

namespace controls {

// Templates.
constexpr int32_t kTwoReqTemplate = 2104;
constexpr int32_t kTwoReqOptionTemplate = 2120;
constexpr int32_t kTwoReqIconTemplate = 2198;
constexpr int32_t kThreeReqTemplate = 1541;
constexpr int32_t kCutPlayTimeTemplate = 1668;
constexpr int32_t kNumberTemplate = 1687;
// Control ids.
constexpr int32_t kReqTextId = 288;
constexpr int32_t kReqFrameId = 693;
constexpr int32_t kReqDontShowId = 590;
constexpr int32_t kReqIconId = 316;
constexpr int32_t kCutPlayTimeEditId = 205;
constexpr int32_t kHelpButtonId = 57670;
constexpr int32_t kNumberEditId = 305;

// CTwoReq flags.
constexpr uint32_t kTwoReqDontShow = 0x1;
constexpr uint32_t kTwoReqIcon = 0x2;

// Registers the templates (again: nothing). Called by every constructor.
void EnsureRequesterResources();

// Width of the widest word (pieces between blanks and line feeds) in dc's font; *lines
// (may be null) = line feeds + 1.
int32_t MeasureWidestWord(ui::DC* dc, const char* text, int32_t* lines);

class CTwoReq : public ui::Dialog {
public:
    CTwoReq(const char* message, const char* okCaption, const char* cancelCaption, uint32_t flags, HWND parent);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // With kTwoReqDontShow: 1 when the box was left unchecked, 0 when ticked.
    int32_t m_result = 1;
    int32_t m_escapeGuard = 0;

private:
    static int32_t ChooseTemplate(uint32_t flags);
    void TakeResult();
    std::string m_message, m_ok, m_cancel;
    uint32_t m_flags;
};

class CThreeReq : public ui::Dialog {
public:
    CThreeReq(const char* message, const char* okCaption, const char* cancelCaption, const char* ignoreCaption,
              HWND parent);
    bool OnInitDialog() override;
    bool OnCmdMsg(UINT id, int code, void* extra) override;

private:
    std::string m_message, m_ok, m_cancel, m_ignore;
    CColorButton m_buttons[3];
};

class CSetCutPlayTime : public ui::Dialog {
public:
    explicit CSetCutPlayTime(HWND parent);
    bool OnInitDialog() override;
    void OnOK() override;
    int32_t m_time = 0;  // milliseconds, 0..100000
};

// The "Set Preroll time..." command: the dialog starts with *prerollMs and stores the
// entered value there on OK. 1 on OK, 0 on Cancel or a null pointer.
int32_t AskCutPlayTime(int32_t* prerollMs);

class CNumber : public ui::Dialog {
public:
    explicit CNumber(HWND parent);
    bool OnInitDialog() override;
    void OnOK() override;
    double m_value = 0.0;
    std::string m_caption, m_prompt;
};

// 1 and the value written on OK; 0 on Cancel or a null pointer. The dialog starts with the
// value at six decimals.
int32_t AskNumber(float* value, int32_t captionId, int32_t promptId);
// The same with the prompt as text; starts with the value itself.
int32_t AskNumberWithText(float* value, int32_t captionId, const char* prompt);

}  // namespace controls
