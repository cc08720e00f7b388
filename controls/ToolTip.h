#pragma once
// CToolTip: the program's own tooltip window. One belongs to one owner window; it shows a
// text after the mouse rested 600 ms over a registered tool rectangle or over an area the
// owner reports, or at once when the owner pushes a text. Window tier, ui thread only.
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace controls {

class CToolTip;

// What an owner window offers its tooltip (the owner class derives from it as well as
// from ui::Window).
class ToolTipOwner {
public:
    virtual ~ToolTipOwner() = default;
    // Non-zero when (x, y) has a tooltip; with a tooltip given, sets its text.
    virtual int32_t ToolTipHitTest(int32_t x, int32_t y, CToolTip* tip) = 0;
    // For tools without text: non-zero when it set a text.
    virtual int32_t ToolTipText(CToolTip* tip, intptr_t value1, intptr_t value2) {
        (void)tip, (void)value1, (void)value2;
        return 0;
    }
};

// Flags.
constexpr uint32_t kTipCreated = 0x1;
constexpr uint32_t kTipShown = 0x2;
constexpr uint32_t kTipTimer = 0x4;
constexpr uint32_t kTipKeepSize = 0x8;
constexpr uint32_t kTipAbove = 0x10;
constexpr uint32_t kTipSingleLine = 0x20;
constexpr uint32_t kTipTitleBand = 0x40;

constexpr uintptr_t kTipTimerId = 0xB47F2;
constexpr uint32_t kTipDelayMs = 600;
constexpr COLORREF kTipBackground = 0xE1FFFF;

struct ToolRecord {
    RECT rect;          // owner client coordinates
    int32_t id;
    std::string text;   // a copy of the given text
    uint32_t textId;    // string-table id when the text was given as one, else 0
    intptr_t value1, value2;
};

class CToolTip : public ui::Window {
public:
    CToolTip();
    ~CToolTip() override;

    // owner: a ui::Window, usually also a ToolTipOwner. Returns whether the window exists.
    bool Create(ui::Window* owner);
    // text: a text (copied), a string-table id below 65536 passed as a pointer value, or
    // null. The new tool's id, 0 when memory fails (tools unchanged).
    int32_t AddTool(const RECT& rect, const char* text, intptr_t value1, intptr_t value2);
    void RemoveAllTools();
    void ShowText(const char* text);
    void ShowTextAt(int32_t x, int32_t y, const char* text);
    // mask 0: flags = value.
    void SetFlags(uint32_t value, uint32_t mask);
    // The owner's mouse-move feed (owner client coordinates).
    void RelayMouseMove(int32_t x, int32_t y, int32_t surfaceKind);
    void Cancel();
    void Hide();
    ToolRecord* FindTool(int32_t id);

    uint32_t Flags() const { return m_flags; }
    int32_t ToolCount() const { return m_toolCount; }
    int32_t CurrentTool() const { return m_currentTool; }
    bool Suppressed() const { return m_suppressed != 0; }
    // The text shown (as WM_SETTEXT stored it).
    std::string Text() const;

    ui::WindowClass GetWindowClass() const override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The shared font and the title band height (made on first use).
    static HFONT SharedFont();
    static int32_t TitleBandHeight();

private:
    LRESULT OnPaint();
    LRESULT OnSetText(const char* text);
    void OnTimer();
    void StartTimer();
    void StopTimer();
    bool Off() const;
    // A shown tip takes the new text in its present size; false when it is hidden.
    bool RetextShown(const char* text);
    bool CursorOverOwner(POINT* client) const;
    bool OwnerHitTest(int32_t x, int32_t y, CToolTip* tip) const;
    bool InsideCurrentTool(int32_t x, int32_t y);
    void Show(bool immediate, int32_t x, int32_t y);

    uint32_t m_flags = 0;
    ui::Window* m_owner = nullptr;
    std::vector<ToolRecord> m_tools;
    int32_t m_capacity = 0;  // bytes
    int32_t m_toolCount = 0;
    int32_t m_lastId = 0;
    int32_t m_lastX = 0, m_lastY = 0;
    int32_t m_currentTool = 0;
    int32_t m_suppressed = 0;
    int32_t m_surfaceKind = 0;
};

}  // namespace controls
