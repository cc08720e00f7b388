#include "edit/PresetIni.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/base/Ini.h"

double PresetIni::Number(const char* key, double fallback) const {
    char text[64];
    plat::IniGetString(path, section, key, "", text, sizeof text);
    char* end = nullptr;
    const double d = std::strtod(text, &end);
    return end == text || !std::isfinite(d) ? fallback : d;
}

float PresetIni::Real(const char* key, double fallback, double lo, double hi) const {
    return float(std::clamp(Number(key, fallback), lo, hi));
}

int32_t PresetIni::Whole(const char* key, int32_t fallback, int32_t lo, int32_t hi) const {
    return int32_t(std::clamp(std::trunc(Number(key, fallback)), double(lo), double(hi)));
}

bool PresetIni::PutInt(const char* key, long value) const {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    return plat::IniWriteString(path, section, key, text);
}

bool PresetIni::PutReal(const char* key, double value) const {
    char text[64];
    std::snprintf(text, sizeof text, "%lf", value);
    return plat::IniWriteString(path, section, key, text);
}
