#pragma once
// What the surface shows besides its LEDs: the two-line LCD (strip labels of the V-pot
// assignment, strip names from the host, values under the strips), the V-pot rings, the
// ten-digit time display, the two-digit assignment display and the LCD meter modes. Values and
// names wait 200 ms per strip and go out on the panel's 50 ms tick, so a moving fader or a
// burst of names gives one LCD message per strip and period.
//
// Threads: the labels are written from the input thread and the ui thread (bank feedback);
// the refresh state (pending values and names) belongs to the ui thread (feedback and tick).
#include <cstdint>
#include <string>

namespace panel {

constexpr int32_t kLcdLineChars = 56;
constexpr int32_t kStripCellChars = 7;

enum class LcdClear { None, Display, UpperLine };

// thread: any. One LCD message (line 1 or 2), cut at the line's end.
void WriteLcdText(const std::string& text, int32_t line, int32_t position, LcdClear clear);
void ClearLcd();
// thread: any. The meter-mode messages for the flags (0x10 clears the LCD first).
void SetMeterModes(uint32_t flags);
// thread: any. The upper line for the current assignment; selector 0-7 is a pushed V-pot,
// 6 also the bank feedback's.
void WriteStripLabels(int32_t selector);
// thread: ui. Four characters of a strip's name (first or second half); the second half
// starts the strip's 200 ms wait.
void StoreStripName(int32_t strip, bool secondHalf, const char chars[4]);
void ForceStripNames();
void ResetDisplayState();
// thread: ui. The 50 ms tick: values and names whose wait is over, one scroll step.
void RunDisplayTimeouts();

// thread: ui (feedback). The ring of V-pot id 97-108 and its value under the strip; number
// below -999 shows the value itself.
void ShowVPotValue(int32_t id, int32_t value, double number);
// thread: ui. The value under fader strip id 17-24: scheduled for the tick or shown now.
void ShowFaderValue(int32_t id, double number, bool schedule);
// The texts those two write (tests read the cell rule here).
std::string VPotValueText(int32_t value, double number);
std::string FaderValueText(double number);
// The ring byte of a value in the current ring mode.
uint8_t VPotRingByte(int32_t value);

// thread: ui. The time display: a format code (221-225) then its digit groups.
void SetTimeDisplayFormat(int32_t format);
void PutTimeGroup(int32_t group);
void ShowTimeDigits(int32_t g1, int32_t g2, int32_t g3, int32_t g4);
// thread: any. The assignment display for a V-pot mode ("pa", "tr", "eq", "in", "au", "pl").
void ShowAssignment(int32_t mode);
// thread: ui. Scrolls a text in from the right on the time display, one character per 200 ms
// on the tick (never blocking the caller).
void ShowScrollMessage(int32_t number);
// A new pair of feedback objects: the time groups at 0, no update or scroll in progress.
void ResetFeedbackObjects();

// Shared surface state the display reads.
int32_t BankOffset();
void SetBankOffset(int32_t first);
int32_t VPotRingMode();

}  // namespace panel
