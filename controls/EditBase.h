#pragma once
// A single-line edit drawn by ourselves. The numeric and time-code edits are built on it:
// every key, character and mouse message reaches them through our own message path, so
// they can filter keys before dispatch, read and set the selection and place the caret by
// pixel. Text set through the API (SetWindowText) notifies nothing; what the user types
// sends EN_CHANGE to the parent. Window tier, ui thread only.
#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <string>

namespace controls {

// Edit messages the standard edit does not take (the numbers the program's code expects).
constexpr UINT kEmGetSel = 0x00B0;       // MAKELONG(start, end); wParam/lParam: int* or 0
constexpr UINT kEmScrollCaret = 0x00B7;
constexpr UINT kEmReplaceSel = 0x00C2;   // lParam: text
constexpr UINT kEmCharFromPos = 0x00D7;  // lParam: MAKELPARAM(x, y); result: character index

// The drag cursors of the program's resources by their numbers (207 plain, 466 Ctrl, 467
// Shift); drawn as standard shapes.
ui::HCURSOR LoadProgramCursor(int resourceId);

class EditBase : public ui::Window {
public:
    EditBase();
    ~EditBase() override;

    // A child edit; style WS_CHILD is added.
    bool CreateEdit(const char* text, uint32_t style, const RECT& rect, HWND parent, int32_t id);
    // At a dialog item's rectangle (dialog units), for Dialog::CreateCustomControl.
    bool CreateFromItem(const ui::DialogItem& item, HWND dialog);
    // An edit of a dialog template is replaced with controls::SubclassDlgItem.

    const std::string& Text() const { return text_; }
    // Byte positions; start <= end.
    void GetSel(int* start, int* end) const;
    // start < 0: no selection, the caret stays; end < 0 or past the text: the end.
    void SetSel(int start, int end);
    void ReplaceSel(const char* text);
    int CharFromPos(int x) const;
    int PosFromChar(int index) const;  // client x of the character's left edge
    void ScrollCaret();
    // Pixels kept free at the right edge of the text (the units button).
    void SetRightReserve(int pixels);
    RECT TextRect() const;
    HFONT Font() const { return font_; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    ui::WindowClass GetWindowClass() const override;

protected:
    // The standard behaviour: typing, Backspace, Delete, caret keys, selection by mouse,
    // focus, text, painting. Derived handlers call it where the default comes first.
    LRESULT EditDefault(UINT message, WPARAM wParam, LPARAM lParam);
    // The text without any notification; caret at the start, no selection.
    void SetTextQuiet(const std::string& text);
    void NotifyParent(UINT code);
    void Redraw();

    virtual COLORREF BackColor() const { return RGB(255, 255, 255); }
    virtual bool BorderShown() const { return true; }
    // A button that holds the capture past its release keeps it (hover tracking).
    virtual bool KeepCaptureOnButtonUp() const { return false; }
    // After the text and before the caret.
    virtual void PaintExtra(ui::DC* dc) { (void)dc; }

    bool focused_ = false;
    bool selecting_ = false;

private:
    void Paint();
    void ChangeText(const std::string& text, int caret);
    void MoveCaret(int pos, bool extend);
    int TextWidth(const std::string& s) const;

    std::string text_;
    int anchor_ = 0, caret_ = 0;
    int scroll_ = 0;
    int rightReserve_ = 0;
    HFONT font_ = nullptr;
};

}  // namespace controls
