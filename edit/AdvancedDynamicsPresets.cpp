#include "edit/AdvancedDynamicsPresets.h"

#include <climits>

#include "edit/PresetIni.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

constexpr const char* kSection = "Dynamics";

}  // namespace

bool ReadAdvancedDynamicsPreset(const char* path, AdvancedDynamicsPreset* p) {
    *p = AdvancedDynamicsPreset{};
    if (!path || !plat::FileExists(path)) return false;
    const plat::IniHold hold(path);  // the file found once for all its keys
    const PresetIni ini{path, kSection};
    p->version = ini.Whole("Version", 0, INT32_MIN, INT32_MAX);
    const double type = ini.Number("Type", 1);
    p->type = type >= 1 && type <= 7 ? int32_t(type) : 0;
    p->oldForm = ini.Number("time_mode", 0) == 0.0;
    p->center = ini.Real("Threshold", -6.0, -60.0, 0.0);
    p->ratio = ini.Real("Ratio", 1.0, 0.1, 10.0);
    p->attack = ini.Real("Attack", 20.0, 0.1, 10000.0);
    p->release = ini.Real("Release", p->oldForm ? 100.0 : 50.0, 0.1, 10000.0);
    p->threshold = ini.Real("Gate", -100.0, -100.0, 0.0);
    if (p->oldForm) {
        // The conventional type's law, fitted at the next push.
        p->comp_mode = 1, p->expan_thres = 0, p->expan_ratio = 1, p->limit_thres = 0, p->time_mode = 3;
        p->soft = 1, p->comp_gain = 0;
    } else {
        p->limit_thres = ini.Real("limit_thres", 0.0, -80.0, 0.0);
        p->comp_gain = ini.Real("comp_gain", 0.0, -20.0, 20.0);
        p->expan_thres = ini.Real("expan_thres", 0.0, -60.0, 0.0);
        p->expan_ratio = ini.Real("expan_ratio", 1.0, 0.1, 10.0);
        p->time_mode = ini.Whole("time_mode", 1, 1, 6);
        p->comp_mode = ini.Whole("comp_mode", 3, 1, 3);
        p->soft = ini.Real("soft", 1.0, 1.0, 20.0);
    }
    p->prevLen = p->version > 6999 ? ini.Whole("PrevLen", 12000, 0, 12000) : 12000;
    return true;
}

bool WriteAdvancedDynamicsPreset(const char* path, const AdvancedDynamicsPreset& p) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    const PresetIni ini{path, kSection};
    bool ok = ini.PutInt("Version", 7000);
    ok &= ini.PutInt("Type", p.type);
    ok &= ini.PutReal("Threshold", p.center);
    ok &= ini.PutReal("Ratio", p.ratio);
    ok &= ini.PutReal("Attack", p.attack);
    ok &= ini.PutReal("Release", p.release);
    ok &= ini.PutReal("Gate", p.threshold);
    ok &= ini.PutReal("limit_thres", p.limit_thres);
    ok &= ini.PutReal("comp_gain", p.comp_gain);
    ok &= ini.PutReal("expan_thres", p.expan_thres);
    ok &= ini.PutReal("expan_ratio", p.expan_ratio);
    ok &= ini.PutInt("time_mode", p.time_mode);
    ok &= ini.PutInt("comp_mode", p.comp_mode);
    ok &= ini.PutReal("soft", p.soft);
    ok &= ini.PutInt("PrevLen", p.prevLen);
    return plat::IniHoldWrites(path, false) && ok;
}
