/*
 * Mirrors values onto a scroll bar through position = max - value, so that scrolling up raises the
 * value; the caller keeps the value and passes it in with each call.
 */
#include "controls/InvertedScroll.h"

#include "platform/ui/Messages.h"

void InitInvertedScrollBar(HWND bar, int32_t max, int32_t value) {
    if (!bar) return;
    // The range comes first because a scroll bar limits a new position to its current range.
    ui::SendMessage(bar, SBM_SETRANGE, 0, LPARAM(max));
    ui::SendMessage(bar, SBM_SETPOS, WPARAM(max - value), 1);
}

void SetInvertedScrollPos(HWND bar, int32_t max, int32_t value) {
    if (!bar) return;
    ui::SendMessage(bar, SBM_SETPOS, WPARAM(max - value), 1);
}

int32_t HandleInvertedScroll(UINT code, int32_t pos, HWND bar, int32_t max, int32_t value, int32_t page) {
    if (!bar) return 0;
    switch (code) {
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        ui::SendMessage(bar, SBM_SETPOS, WPARAM(pos), 1);
        // The thumb position is in bar units: 70 of 100 means the value 30.
        return max - pos;
    case SB_TOP:
        ui::SendMessage(bar, SBM_SETPOS, 0, 1);
        return max;
    case SB_BOTTOM:
        ui::SendMessage(bar, SBM_SETPOS, WPARAM(max), 1);
        return 0;
    case SB_LINEUP:
        if (value < max) ++value;
        break;
    case SB_LINEDOWN:
        if (value > 0) --value;
        break;
    case SB_PAGEUP:
        // With max 100 and page 10, 90 still moves to 100, but 95 stays.
        if (value <= max - page) value += page;
        break;
    case SB_PAGEDOWN:
        if (value >= page) value -= page;
        break;
    default:
        return value;
    }
    ui::SendMessage(bar, SBM_SETPOS, WPARAM(max - value), 1);
    return value;
}
