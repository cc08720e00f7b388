/*
 * Moves numbers between a dialog's edits and the program's variables. The two readers fetch the
 * field's text, parse it strictly, test the range and write the caller's variable last, so a
 * refused field leaves it unchanged. Both refuse through the same helper, which shows the message
 * before it moves the focus to the field.
 */
#include "controls/DataExchange.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/UserServices.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

namespace controls {
namespace {

std::string FieldText(HWND dialog, int32_t id) {
    char text[256] = {};
    ui::GetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

bool Refuse(HWND dialog, int32_t id, const char* message) {
    ShowMessage(message, kMbOk);
    if (HWND edit = ui::GetDlgItem(dialog, id)) {
        ui::SetFocus(edit);
        ui::SendMessage(edit, EM_SETSEL, 0, -1);
    }
    return false;
}

// The whole text (blanks around it allowed) as a finite number.
bool ParseNumber(const std::string& text, double* value) {
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    // strtod leaves end at s when it found no number, and it accepts "inf" and "nan", which the
    // finite test drops. errno is cleared beforehand because strtod sets it on overflow but does
    // not reset it.
    if (end == s || errno == ERANGE || !std::isfinite(v)) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    *value = v;
    return true;
}

std::string Shown(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

}  // namespace

bool ExchangeIntFrom(HWND dialog, int32_t id, int32_t minimum, int32_t maximum, int32_t* value) {
    double v = 0;
    // Comparing with the floor accepts "12.0" and "1e2" as integers and refuses "12.5". The range
    // test before the cast keeps the conversion to int32_t defined.
    const bool number = ParseNumber(FieldText(dialog, id), &v) && v == std::floor(v);
    if (!number || v < minimum || v > maximum) {
        const std::string text = "Please enter an integer between " + std::to_string(minimum) + " and " +
                                 std::to_string(maximum) + ".";
        return Refuse(dialog, id, text.c_str());
    }
    *value = int32_t(v);
    return true;
}

bool ExchangeDoubleFrom(HWND dialog, int32_t id, double minimum, double maximum, bool aboveMinimum, double* value) {
    double v = 0;
    const bool number = ParseNumber(FieldText(dialog, id), &v);
    if (!number || v < minimum || (aboveMinimum && v == minimum) || v > maximum) {
        const std::string text = std::string("Please enter a number ") + (aboveMinimum ? "above " : "from ") +
                                 Shown(minimum) + " up to " + Shown(maximum) + ".";
        return Refuse(dialog, id, text.c_str());
    }
    *value = v;
    return true;
}

void ExchangeDoubleTo(HWND dialog, int32_t id, double value) {
    ui::SetDlgItemText(dialog, id, Shown(value).c_str());
}

}  // namespace controls
