#include "edit/DynamicsPresets.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

constexpr const char* kSection = "Dynamics";

double ReadNumber(const char* path, const char* key, double fallback) {
    char text[64];
    plat::IniGetString(path, kSection, key, "", text, sizeof text);
    char* end = nullptr;
    const double d = std::strtod(text, &end);
    return end == text || !std::isfinite(d) ? fallback : d;
}
float Real(const char* path, const char* key, double fallback, double lo, double hi) {
    return float(std::clamp(ReadNumber(path, key, fallback), lo, hi));
}
// Integers are whole numbers of the text; beyond 32 bits they stand at their bound first.
int32_t Whole(const char* path, const char* key, int32_t fallback, int32_t lo, int32_t hi) {
    const double d = std::trunc(ReadNumber(path, key, fallback));
    return int32_t(std::clamp(d, double(lo), double(hi)));
}

bool Put(const char* path, const char* key, const char* format, double value) {
    char text[64];
    if (format[1] == 'l' && format[2] == 'd')
        std::snprintf(text, sizeof text, "%ld", long(value));
    else
        std::snprintf(text, sizeof text, "%lf", value);
    return plat::IniWriteString(path, kSection, key, text);
}

}  // namespace

bool ReadDynamicsPreset(const char* path, DynamicsPreset* p) {
    *p = DynamicsPreset{};
    if (!path || !plat::FileExists(path)) return false;
    p->version = Whole(path, "Version", 0, INT32_MIN, INT32_MAX);
    const double type = ReadNumber(path, "Type", 1);
    p->type = type >= 1 && type <= 7 ? int32_t(type) : 0;
    p->threshold = Real(path, "Threshold", -6.0, -60.0, 0.0);
    p->ratio = Real(path, "Ratio", 1.0, 1.0, 20.0);
    p->attack = Real(path, "Attack", 20.0, 0.1, 10000.0);
    p->release = Real(path, "Release", 100.0, 0.1, 10000.0);
    p->gate = Whole(path, "Gate", -100, -100, 0);
    p->distortion = Whole(path, "Distortion", 0, -100, 100);
    p->distDb = Whole(path, "DistDB", -20, -100, 0);
    p->gain = Real(path, "Gain", 0.0, -20.0, 20.0);
    if (p->version > 6999) {
        p->disPrev = Whole(path, "DisPrev", 0, INT32_MIN, INT32_MAX) != 0 ? 1 : 0;
        p->prevLen = Whole(path, "PrevLen", 12000, 0, 12000);
    }
    return true;
}

bool WriteCompressorPreset(const char* path, const DynamicsPreset& p) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    bool ok = Put(path, "Type", "%ld", p.type);
    ok &= Put(path, "Threshold", "%lf", p.threshold);
    ok &= Put(path, "Ratio", "%lf", p.ratio);
    ok &= Put(path, "Attack", "%lf", p.attack);
    ok &= Put(path, "Release", "%lf", p.release);
    ok &= Put(path, "Gate", "%ld", p.gate);
    ok &= Put(path, "Distortion", "%ld", p.distortion);
    ok &= Put(path, "DistDB", "%ld", p.distDb);
    ok &= Put(path, "Gain", "%lf", p.gain);
    return plat::IniHoldWrites(path, false) && ok;
}

bool WriteOldDynamicsPreset(const char* path, const DynamicsPreset& p) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    bool ok = Put(path, "Version", "%ld", 7000);
    ok &= Put(path, "Type", "%ld", p.type);
    ok &= Put(path, "Threshold", "%lf", p.threshold);
    ok &= Put(path, "Ratio", "%lf", p.ratio);
    ok &= Put(path, "Attack", "%lf", p.attack);
    ok &= Put(path, "Release", "%lf", p.release);
    ok &= Put(path, "Gate", "%ld", p.gate);
    ok &= Put(path, "Gain", "%lf", p.gain);
    ok &= Put(path, "DisPrev", "%ld", p.disPrev);
    ok &= Put(path, "PrevLen", "%ld", p.prevLen);
    return plat::IniHoldWrites(path, false) && ok;
}

bool WriteDistortionPreset(const char* path, int32_t distortion, int32_t distDb) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    bool ok = Put(path, "Distortion", "%ld", distortion);
    ok &= Put(path, "DistDB", "%ld", distDb);
    return plat::IniHoldWrites(path, false) && ok;
}
