#pragma once
// Shared by the playback dialogs: template items, the settings words they change (in the
// settings layer and in the engine's copy at once), an edit that tells its dialog when it
// loses the focus, and the output device list of the combo boxes. Private to ui/engine.
#include <cstdint>
#include <string>

#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"

struct ProjektInfo;

namespace pbdlg {

constexpr int32_t kStaticId = -1;

inline ui::DialogItem Item(ui::ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy,
                           uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style | WS_TABSTOP};
}

// [Factors] words ("Flags", "Flags2", "Flags3", "Flags5").
uint32_t FactorsWord(const char* key);
void SetFactorsWord(const char* key, uint32_t value);
void SetFactorsBit(const char* key, uint32_t bit, bool on);
double FactorsValue(const char* key, double defaultValue);
void SetFactorsValue(const char* key, double value);

// A plain edit that posts EN_KILLFOCUS to its dialog after losing the focus.
class FocusEdit : public ui::Control {
public:
    FocusEdit() : ui::Control(ui::ControlKind::kEdit) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
// Makes a FocusEdit for a kCustom template item; null on failure.
ui::Window* MakeFocusEdit(const ui::DialogItem& item, HWND dialog);

// Fills a combo with the names of every listed output device (128 characters, no channel
// names) and fits its drop width to the longest.
void FillOutputDevices(HWND combo);

// The project of the main frame's active window (else the current wave project).
ProjektInfo* ActiveProject();

// The C number conversions of the edits: what strtod / atoi make of the text.
double EditNumber(HWND dialog, int32_t id);
void SetEditFloat(HWND dialog, int32_t id, double value);  // "%f"
void SetEditInt(HWND dialog, int32_t id, int64_t value);   // "%d"

}  // namespace pbdlg
