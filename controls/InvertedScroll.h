#pragma once
// Vertical scroll bars whose top means the largest value: the bar's position is max - value.
// Window tier, ui thread only.
#include <cstdint>

#include "platform/ui/Types.h"

// Range 0 .. max, position max - value; nothing for no bar.
void InitInvertedScrollBar(HWND bar, int32_t max, int32_t value);
void SetInvertedScrollPos(HWND bar, int32_t max, int32_t value);
// The value after a scroll notification (SB_* code, thumb position): lines step by 1 and pages
// by `page` within 0 .. max (a page that would pass an end leaves the value), top gives max and
// bottom 0; the bar follows. Other codes leave value and bar. No bar: 0.
int32_t HandleInvertedScroll(UINT code, int32_t pos, HWND bar, int32_t max, int32_t value, int32_t page);
