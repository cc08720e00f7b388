#pragma once
// CSmpteEdit: the edit through which dialogs, the time display and the transport show and
// take positions and lengths. It holds a 64-bit sample value shown in a display unit
// (controls/units/TimeUnits.h); the user edits it field by field, steps a field with the
// arrow keys, the wheel or a vertical drag (carrying into the neighbouring fields), enters
// relative values with a leading "+" or "-", switches the unit from the units button at
// the right edge and picks recent values from the context menu. Window tier, ui thread.
#include "controls/EditBase.h"
#include "controls/units/TimeUnits.h"

#include <cstdint>
#include <string>
#include <vector>

struct ProjektInfo;

namespace controls {

// Option flags of CSmpteEdit::Init.
constexpr uint32_t kSeLength = 0x1;         // bars and beats from 0, no time-code offset
constexpr uint32_t kSeParentKeys = 0x2;     // Enter and Escape belong to the parent
constexpr uint32_t kSeEmptyAllowed = 0x4;
constexpr uint32_t kSeNoUnitsButton = 0x8;
constexpr uint32_t kSeNegative = 0x10;
constexpr uint32_t kSeKeysNotify = 0x20;    // with 0x2: Enter and Escape notify instead
constexpr uint32_t kSeTimeOfDay = 0x80;
constexpr uint32_t kSeMinusSubtracts = 0x100;
constexpr uint32_t kSeTwoDecimals = 0x200;
constexpr uint32_t kSeEnterPressed = 0x10000;
constexpr uint32_t kSeEscapePressed = 0x20000;

// The value marker "nothing stored; the text holds it".
constexpr int64_t kSeNoValue = INT64_MIN;
// To the parent after a unit change: wParam the unit, lParam the edit object.
constexpr UINT WM_SMPTE_UNIT_CHANGED = 0x0400 + 144;

// Menu commands.
constexpr UINT kSeCmdUndo = 33683;
constexpr UINT kSeCmdSelectAll = 33684;
constexpr UINT kSeCmdHistory = 34520;  // + history index

class CSmpteEdit : public EditBase {
public:
    CSmpteEdit();
    ~CSmpteEdit() override;

    // Binds the project (its display unit becomes the unit), stores the flags, sets the
    // font (null: the edit's own) and shows the value.
    void Init(ProjektInfo* pi, int64_t value, uint32_t flags, HFONT font);
    // The value the text stands for (relative entries added to the base value); 0 for an
    // empty or unreadable text.
    int64_t GetValue();
    void SetValue(int64_t value);
    void SetUnit(TimeUnit unit);
    void ShowValue(int64_t value);
    void SelectAllText();

    bool OnCommand(UINT id);
    bool OnKey(UINT vk);
    bool OnChar(uint32_t ch);
    void OnSetFocus();

    TimeUnit Unit() const { return unit_; }
    uint32_t Flags() const { return flags_; }
    int64_t StoredValue() const { return value_; }
    int64_t BaseValue() const { return baseValue_; }
    bool Modified() const { return modified_; }
    uint32_t RelativeMode() const { return relativeMode_; }

    // The edit's own rate: 0 = the project's (44100 without one); 1 for time-of-day edits.
    int32_t rate = 0;

    // The program-wide history of values, most recent first.
    static int32_t HistoryCount();
    static int64_t HistoryValue(int32_t index);
    static void ClearHistory();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool PreTranslateMessage(MSG& msg) override;

protected:
    void PaintExtra(ui::DC* dc) override;

private:
    struct Field {
        int start, end;  // [start, end) of the digits
        int64_t number;
        int width;
    };
    uint32_t TextFlags() const { return (flags_ | relativeMode_) & 0x601; }
    std::string Format(int64_t v) const;
    int64_t Parse(const std::string& s) const;
    char Separator() const;
    bool FreeUnit() const;
    std::vector<Field> Fields(const std::string& s) const;
    int FieldAt(const std::vector<Field>& f, int pos) const;
    void SelectField(int pos);
    // Lower limit, and upper limit (-1: none) of field `fromRight` of `count`.
    void Limits(int fromRight, int count, int64_t* lo, int64_t* hi) const;
    void StepField(int delta, bool drag, int dragAmount);
    void SetTextKeepSel(const std::string& s, int selStart, int selEnd);
    void Notify();
    void FocusNext();
    void AddToHistory(int64_t v);
    void UnitsMenu(int x, int y);
    void ContextMenu(int x, int y);
    bool InTextArea(int x) const;
    void BeginFieldDrag(int y);

    ProjektInfo* project_ = nullptr;
    TimeUnit unit_ = kTuHms;
    uint32_t flags_ = 0;
    int64_t baseValue_ = kSeNoValue;
    int64_t value_ = kSeNoValue;
    bool dragging_ = false;
    bool modified_ = false;
    bool wholeSelected_ = false;
    bool hasFocus_ = false;
    bool firstClick_ = false;
    bool negativePending_ = false;
    uint32_t relativeMode_ = 0;
    int32_t dragStartValue_ = 0;
    int32_t dragReference_ = -1;
    int32_t digitsTyped_ = 0;
    int32_t unitsButtonWidth_ = 19;
    POINT lastClick_{-1, -1};
};

}  // namespace controls
