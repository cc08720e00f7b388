#pragma once
// The big floating time display: one to five rows, each a short label and a value drawn
// right-aligned in sixteen character cells, where only the cells whose character changed
// are drawn again. A double click on an editable row edits its value in place, which then
// moves the cursor or the marked range. Placement, font and colours are program settings.
// For the ui thread.
#include <cstdint>

#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"

struct ProjektInfo;
namespace controls { class CSmpteEdit; }

constexpr int32_t kTimeDisplayTemplate = 182;
constexpr int32_t kTimeDisplayCells = 16;
constexpr int32_t kTimeDisplayMaxRows = 5;
constexpr int32_t kTimeDisplayEditId = 256;
constexpr int32_t kTimeDisplayFieldKinds = 23;

// Field kinds of a row.
enum : int32_t {
    kTdPosition = 0, kTdLength = 1, kTdEnd = 2, kTdMouse = 3, kTdMixer = 8,
    kTdRecordSpace = 17, kTdCdPos = 18, kTdCdEnd = 19, kTdCdTrack = 20, kTdTrackEnd = 21, kTdRecordPos = 22,
};

class CTimeDisplay : public ui::Dialog {
public:
    CTimeDisplay();
    ~CTimeDisplay() override;
    bool OnInitDialog() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Draws text into the first row of field kind; see the .cpp for the wipe rules.
    void SetRowText(const char* text, int32_t kind, bool force);
    void ClearCaches();
    // The cached characters of a row as a string of 16 (0 shown as ' ').
    void RowCells(int32_t row, char out[kTimeDisplayCells + 1]) const;
    bool Editing() const { return m_Edit != nullptr; }
    void EndEdit(bool apply);
    // A font the user chose: its face is kept in the settings, the size follows the window.
    void ApplyChosenFont(const LOGFONT& lf);
    // The colours of the settings again (brush, every cell redrawn).
    void ApplyColours();
    const LOGFONT& Font() const { return m_LogFont; }

protected:
    void OnFinalDestroy() override;

private:
    void Relayout();
    void BeginEdit(int32_t row);
    int32_t RowHeight() const;
    HBRUSH m_Brush = nullptr;
    controls::CSmpteEdit* m_Edit = nullptr;
    int32_t m_EditRow = -1;
    void MakeFont(double heightFactor);
    HFONT m_Font = nullptr;
    LOGFONT m_LogFont{};
    int32_t m_FontHeight = 20;
};

void InitTimeDisplayLabels();
const char* GetTimeDisplayFieldLabel(int32_t kind);
const char* GetTimeDisplayFieldName(int32_t kind);
void OpenTimeDisplay(int32_t resetPlacement);
int32_t IsTimeDisplayOpen(int32_t save);
void CloseTimeDisplay();
CTimeDisplay* GetTimeDisplay();
void SetTimeDisplayCaption(int32_t objectFlag);
void UpdateTimeDisplay(ProjektInfo* pi, uint32_t flags);
void ShowTimeDisplayPosition(ProjektInfo* pi, int32_t position, int32_t kind);
void SetTimeDisplayText(ProjektInfo* pi, const char* text, int32_t kind);
int32_t GetTimeDisplayValue(ProjektInfo* pi, int32_t kind);
// Texts of kinds 0, 1, 2, 3, 8 and 17 to 22; other kinds leave text unchanged. text holds 64.
void GetTimeDisplayFieldText(ProjektInfo* pi, int32_t kind, char* text);
void ApplyTimeDisplayEntry(ProjektInfo* pi, int32_t kind, int32_t value);
void RefreshTimeDisplayFont();
// Opens the display when needed, then the font dialog on its font.
void ChooseTimeDisplayFont();
// Commands of the display's menu the main frame carries out.
constexpr UINT kCmdTimeDisplayFont = 33141;
constexpr UINT kCmdTimeDisplayBackColor = 33142;
constexpr UINT kCmdTimeDisplayFontColor = 33143;
constexpr UINT kCmdRangeEditor = 32937;
void SaveTimeDisplayPlacement(CTimeDisplay* display);
// The commands of the display's context menu that the main frame passes on: number of
// rows, the field of the row last right-clicked, font, colours and the current project's
// unit. True when id was one of them.
bool OnTimeDisplayCommand(UINT id, int code, void* extra);
// The display kind (0 to 2 the project windows' rows, 3 the floating display) and the row that
// the menu's row and field commands change; set by whoever opens the menu.
void SetTimeDisplayMenuTarget(int32_t kind, int32_t row);
int32_t TimeDisplayMenuKind();
int32_t TimeDisplayMenuRow();
// Registers template 182 and the menu "POPUP_TIMEDISPLAY" (again: nothing).
void EnsureTimeDisplayResources();
