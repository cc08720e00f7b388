#pragma once
// The small pieces the processing dialogs share: template items, number texts and the program
// settings they keep their values in. Window tier, ui thread only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/services/AppService.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"

namespace editui {

constexpr int32_t kStaticId = -1;

inline ui::DialogItem Item(ui::ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy,
                           uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style | WS_TABSTOP};
}

template <class... Args>
std::string Format(const char* format, Args... args) {
    // Whole, however long: a question cut at a fixed size lost its end.
    char text[128];
    const int n = std::snprintf(text, sizeof text, format, args...);
    if (n < 0) return std::string();
    if (size_t(n) < sizeof text) return std::string(text, size_t(n));
    std::string whole(size_t(n), '\0');
    std::snprintf(whole.data(), whole.size() + 1, format, args...);
    return whole;
}

// The number an edit's text starts with; false when it starts with none.
inline bool ParseNumber(const std::string& text, double* value) {
    const char* s = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s) return false;
    *value = v;
    return true;
}

inline double Setting(const char* section, const char* key, double defaultValue) {
    return svc::app::GetProgramSetting(section, key, defaultValue);
}
inline void SetSetting(const char* section, const char* key, double value) {
    svc::app::SetProgramSetting(section, key, value);
}

}  // namespace editui
