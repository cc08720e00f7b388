#pragma once
// Data exchange of numbers between a dialog's edits and its values, with the message a user
// gets for text that is no number or lies outside the range. A refused field takes the focus
// with its text selected, so the dialog stays open on it. Window tier, ui thread.
#include "platform/ui/Types.h"

#include <cstdint>

namespace controls {

// The text of the edit as a decimal integer within [minimum, maximum]; false (after the
// message) when it is none or outside.
bool ExchangeIntFrom(HWND dialog, int32_t id, int32_t minimum, int32_t maximum, int32_t* value);
// The same for a number; aboveMinimum: the minimum itself is refused too.
bool ExchangeDoubleFrom(HWND dialog, int32_t id, double minimum, double maximum, bool aboveMinimum, double* value);
// Shows the number with up to 15 significant digits (120.5 stays "120.5").
void ExchangeDoubleTo(HWND dialog, int32_t id, double value);

}  // namespace controls
