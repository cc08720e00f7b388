#pragma once
// The small readers the graphic and parametric equaliser presets share. Engine tier.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/base/Ini.h"

namespace eqpreset {

// A finite value clamped to lo..hi; fallback for NaN and infinities.
inline float Clamped(float x, float lo, float hi, float fallback) {
    return std::isfinite(x) ? std::clamp(x, lo, hi) : fallback;
}

// The number a key's text starts with; defaultValue when it starts with none.
inline float ReadFloat(const char* path, const char* section, const char* key, const char* fallback,
                       float defaultValue) {
    char text[64];
    plat::IniGetString(path, section, key, fallback, text, sizeof text);
    char* end = nullptr;
    const double d = std::strtod(text, &end);
    return end == text ? defaultValue : float(d);
}

inline float ReadFloat(const plat::IniSection& keys, const char* key, const char* fallback, float defaultValue) {
    char text[64];
    keys.GetString(key, fallback, text, sizeof text);
    char* end = nullptr;
    const double d = std::strtod(text, &end);
    return end == text ? defaultValue : float(d);
}

// ReadFloat of a value as IniSection::GetMany gives it (null: missing, the fallback read).
inline float FloatOf(const char* value, size_t size, const char* fallback, float defaultValue) {
    char text[64];
    const size_t n = value ? std::min(size, sizeof text - 1) : 0;
    if (n) std::memcpy(text, value, n);
    text[n] = 0;
    const char* from = value ? text : fallback;
    char* end = nullptr;
    const double d = std::strtod(from, &end);
    return end == from ? defaultValue : float(d);
}

}  // namespace eqpreset
