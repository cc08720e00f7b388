#pragma once
// The bounded key reader and writer of the dynamics preset files (".dyn", ".dis", ".dy2",
// ".mdy"): a value that is not a finite number counts as missing, every value is clamped to
// the range its dialog accepts.
//
// thread: ui. Failure: a missing key or file gives the fallback; a failed write answers false.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/base/Ini.h"

struct PresetIni {
    PresetIni(const char* path, const char* section) : path(path), section(section), keys(path, section) {}
    const char* path;
    const char* section;
    plat::IniSection keys;  // the file and section found once under a hold

    double Number(const char* key, double fallback) const;
    float Real(const char* key, double fallback, double lo, double hi) const;
    // Whole numbers of the text; beyond 32 bits they stand at their bound first.
    int32_t Whole(const char* key, int32_t fallback, int32_t lo, int32_t hi) const;
    bool PutInt(const char* key, long value) const;
    bool PutReal(const char* key, double value) const;  // "%lf"
};

namespace presetini {
// strtod(text, stop) for a NUL-terminated text, faster for plain decimal numbers.
double ParseNumber(const char* text, const char** stop);
// snprintf(text, size, "%lf", value), faster for the values presets hold.
void FormatReal(double value, char* text, size_t size);

// PresetIni::Number of a value as IniSection::GetMany gives it (null: missing).
double NumberOf(const char* value, size_t size, double fallback);

// Keys and their texts gathered for one write of many: PutInt's and PutReal's texts.
struct Writes : plat::IniWrites<48> {
    void Int(const char* key, long value);  // PutInt's text
    void Real(const char* key, double value);  // PutReal's ("%lf")
    bool To(const plat::IniSection& section) const { return !full && section.WriteMany(keys, values, count); }
};

// The values of N keys read at once (IniSection::GetMany), answered as PresetIni answers each:
// NaN stands for a value that is missing or no finite number, as Number's fallback would.
template <size_t N>
struct Numbers {
    double n[N];
    Numbers(const plat::IniSection& section, const char* const (&keys)[N]) {
        section.GetMany(keys, N, [](void* context, size_t i, const char* value, size_t size) {
            // The constant, not std::nan(""), which parses its text at every key.
            static_cast<Numbers*>(context)->n[i] = NumberOf(value, size, std::numeric_limits<double>::quiet_NaN());
        }, this);
    }
    double Number(size_t i, double fallback) const { return std::isnan(n[i]) ? fallback : n[i]; }
    float Real(size_t i, double fallback, double lo, double hi) const { return float(std::clamp(Number(i, fallback), lo, hi)); }
    int32_t Whole(size_t i, int32_t fallback, int32_t lo, int32_t hi) const {
        return int32_t(std::clamp(std::trunc(Number(i, fallback)), double(lo), double(hi)));
    }
};

// "<name><n>" for a band number 0-9, made on the stack.
struct NumberedKey {
    char text[24];
    NumberedKey(const char* name, int32_t n);
};
}  // namespace presetini
