#include "edit/AdvancedDynamicsPresets.h"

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
int32_t Whole(const char* path, const char* key, int32_t fallback, int32_t lo, int32_t hi) {
    return int32_t(std::clamp(std::trunc(ReadNumber(path, key, fallback)), double(lo), double(hi)));
}
bool PutInt(const char* path, const char* key, long v) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", v);
    return plat::IniWriteString(path, kSection, key, text);
}
bool PutReal(const char* path, const char* key, double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%lf", v);
    return plat::IniWriteString(path, kSection, key, text);
}

}  // namespace

bool ReadAdvancedDynamicsPreset(const char* path, AdvancedDynamicsPreset* p) {
    *p = AdvancedDynamicsPreset{};
    if (!path || !plat::FileExists(path)) return false;
    p->version = Whole(path, "Version", 0, INT32_MIN, INT32_MAX);
    const double type = ReadNumber(path, "Type", 1);
    p->type = type >= 1 && type <= 7 ? int32_t(type) : 0;
    p->oldForm = ReadNumber(path, "time_mode", 0) == 0.0;
    p->center = Real(path, "Threshold", -6.0, -60.0, 0.0);
    p->ratio = Real(path, "Ratio", 1.0, 0.1, 10.0);
    p->attack = Real(path, "Attack", 20.0, 0.1, 10000.0);
    p->release = Real(path, "Release", p->oldForm ? 100.0 : 50.0, 0.1, 10000.0);
    p->threshold = Real(path, "Gate", -100.0, -100.0, 0.0);
    if (p->oldForm) {
        // The conventional type's law, fitted at the next push.
        p->comp_mode = 1, p->expan_thres = 0, p->expan_ratio = 1, p->limit_thres = 0, p->time_mode = 3;
        p->soft = 1, p->comp_gain = 0;
    } else {
        p->limit_thres = Real(path, "limit_thres", 0.0, -80.0, 0.0);
        p->comp_gain = Real(path, "comp_gain", 0.0, -20.0, 20.0);
        p->expan_thres = Real(path, "expan_thres", 0.0, -60.0, 0.0);
        p->expan_ratio = Real(path, "expan_ratio", 1.0, 0.1, 10.0);
        p->time_mode = Whole(path, "time_mode", 1, 1, 6);
        p->comp_mode = Whole(path, "comp_mode", 3, 1, 3);
        p->soft = Real(path, "soft", 1.0, 1.0, 20.0);
    }
    p->prevLen = p->version > 6999 ? Whole(path, "PrevLen", 12000, 0, 12000) : 12000;
    return true;
}

bool WriteAdvancedDynamicsPreset(const char* path, const AdvancedDynamicsPreset& p) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    bool ok = PutInt(path, "Version", 7000);
    ok &= PutInt(path, "Type", p.type);
    ok &= PutReal(path, "Threshold", p.center);
    ok &= PutReal(path, "Ratio", p.ratio);
    ok &= PutReal(path, "Attack", p.attack);
    ok &= PutReal(path, "Release", p.release);
    ok &= PutReal(path, "Gate", p.threshold);
    ok &= PutReal(path, "limit_thres", p.limit_thres);
    ok &= PutReal(path, "comp_gain", p.comp_gain);
    ok &= PutReal(path, "expan_thres", p.expan_thres);
    ok &= PutReal(path, "expan_ratio", p.expan_ratio);
    ok &= PutInt(path, "time_mode", p.time_mode);
    ok &= PutInt(path, "comp_mode", p.comp_mode);
    ok &= PutReal(path, "soft", p.soft);
    ok &= PutInt(path, "PrevLen", p.prevLen);
    return plat::IniHoldWrites(path, false) && ok;
}
