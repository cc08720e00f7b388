#pragma once
// The bounded key reader and writer of the dynamics preset files (".dyn", ".dis", ".dy2",
// ".mdy"): a value that is not a finite number counts as missing, every value is clamped to
// the range its dialog accepts.
//
// thread: ui. Failure: a missing key or file gives the fallback; a failed write answers false.
#include <cstddef>
#include <cstdint>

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

// Keys and their texts gathered for one write of many (IniSection::WriteMany): the bytes of
// the single writes in the same order, the file and section found once. At most kMax keys.
struct Writes {
    static constexpr size_t kMax = 48;
    const char* keys[kMax];
    const char* values[kMax];
    char texts[kMax][64];
    size_t count = 0;
    bool full = false;  // a key past kMax was given: nothing is written
    char spare[64];
    // The key's text, of 64 bytes, for the caller to fill.
    char* Add(const char* key) {
        if (count == kMax) {
            full = true;
            return spare;
        }
        keys[count] = key;
        values[count] = texts[count];
        return texts[count++];
    }
    void Int(const char* key, long value);  // PutInt's text
    void Real(const char* key, double value);  // PutReal's ("%lf")
    bool To(const plat::IniSection& section) const { return !full && section.WriteMany(keys, values, count); }
};

// "<name><n>" for a band number 0-9, made on the stack.
struct NumberedKey {
    char text[24];
    NumberedKey(const char* name, int32_t n);
};
}  // namespace presetini
