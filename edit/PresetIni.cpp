#include "edit/PresetIni.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <clocale>
#include <cstring>

#include "platform/base/Ini.h"

namespace presetini {

NumberedKey::NumberedKey(const char* name, int32_t n) {
    const size_t len = std::min(std::strlen(name), sizeof text - 2);
    std::memcpy(text, name, len);
    text[len] = char('0' + n);
    text[len + 1] = 0;
}

namespace {
// from_chars and to_chars know only the C locale's point.
bool PointIsDot() {
    const char* point = std::localeconv()->decimal_point;
    return point[0] == '.' && !point[1];
}
}  // namespace

// strtod's answer. Plain decimal texts go through from_chars (the same correctly rounded
// double, without the locale and the formatting machinery); blanks, signs, hex, words and
// values out of range take strtod itself.
double ParseNumber(const char* text, const char** stop) {
    const char* p = text + (*text == '-');
    const bool plain = (*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9');
    if (plain && !(p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) && PointIsDot()) {
        double d = 0;
        const auto r = std::from_chars(text, text + std::strlen(text), d, std::chars_format::general);
        if (r.ec == std::errc()) {
            *stop = r.ptr;
            return d;
        }
    }
    char* end = nullptr;
    const double d = std::strtod(text, &end);
    *stop = end;
    return d;
}

// snprintf("%lf")'s text, cut as snprintf cuts it to size - 1 characters.
void FormatReal(double value, char* text, size_t size) {
    if (std::isfinite(value) && PointIsDot()) {
        const auto r = std::to_chars(text, text + size - 1, value, std::chars_format::fixed, 6);
        if (r.ec == std::errc()) {
            *r.ptr = 0;
            return;
        }
    }
    std::snprintf(text, size, "%lf", value);
}

namespace {
// The number of a value cut to 63 bytes and ended by a zero: strtod's reading of it.
double NumberOfCopy(const char* value, size_t n, double fallback) {
    char text[64];
    std::memcpy(text, value, n);
    text[n] = 0;
    const char* end = nullptr;
    const double d = ParseNumber(text, &end);
    return end == text || !std::isfinite(d) ? fallback : d;
}
}  // namespace

// A plain decimal value is read where it lies: from_chars stops at the first byte that is no
// part of the number (a zero too), so it reads in the value's first 63 bytes what it read in
// their copy. Any other text takes the copy and strtod.
double NumberOf(const char* value, size_t size, double fallback) {
    if (!value || !size) return fallback;
    const size_t n = std::min<size_t>(size, 63);
    const char* p = value + (n && *value == '-');
    const char* const last = value + n;
    const bool plain = (p < last && *p >= '0' && *p <= '9') || (last - p >= 2 && p[0] == '.' && p[1] >= '0' && p[1] <= '9');
    if (plain && !(last - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) && PointIsDot()) {
        double d = 0;
        if (std::from_chars(value, last, d, std::chars_format::general).ec == std::errc()) return std::isfinite(d) ? d : fallback;
    }
    return NumberOfCopy(value, n, fallback);
}

void Writes::Int(const char* key, long value) {
    char* text = Add(key);
    *std::to_chars(text, text + 31, value).ptr = 0;
}

void Writes::Real(const char* key, double value) { FormatReal(value, Add(key), 64); }

}  // namespace presetini

double PresetIni::Number(const char* key, double fallback) const {
    char text[64];
    keys.GetString(key, "", text, sizeof text);
    const char* end = nullptr;
    const double d = presetini::ParseNumber(text, &end);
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
    *std::to_chars(text, text + sizeof text - 1, value).ptr = 0;
    return keys.WriteString(key, text);
}

bool PresetIni::PutReal(const char* key, double value) const {
    char text[64];
    presetini::FormatReal(value, text, sizeof text);
    return keys.WriteString(key, text);
}
