#include "edit/DynamicsPresets.h"

#include <climits>

#include "edit/PresetIni.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

constexpr const char* kSection = "Dynamics";

}  // namespace

bool ReadDynamicsPreset(const char* path, DynamicsPreset* p) {
    *p = DynamicsPreset{};
    if (!path || !plat::FileExists(path)) return false;
    const plat::IniHold hold(path);  // the file found once for all its keys
    const PresetIni ini{path, kSection};
    p->version = ini.Whole("Version", 0, INT32_MIN, INT32_MAX);
    const double type = ini.Number("Type", 1);
    p->type = type >= 1 && type <= 7 ? int32_t(type) : 0;
    p->threshold = ini.Real("Threshold", -6.0, -60.0, 0.0);
    p->ratio = ini.Real("Ratio", 1.0, 1.0, 20.0);
    p->attack = ini.Real("Attack", 20.0, 0.1, 10000.0);
    p->release = ini.Real("Release", 100.0, 0.1, 10000.0);
    p->gate = ini.Whole("Gate", -100, -100, 0);
    p->distortion = ini.Whole("Distortion", 0, -100, 100);
    p->distDb = ini.Whole("DistDB", -20, -100, 0);
    p->gain = ini.Real("Gain", 0.0, -20.0, 20.0);
    if (p->version > 6999) {
        p->disPrev = ini.Whole("DisPrev", 0, INT32_MIN, INT32_MAX) != 0 ? 1 : 0;
        p->prevLen = ini.Whole("PrevLen", 12000, 0, 12000);
    }
    return true;
}

bool WriteCompressorPreset(const char* path, const DynamicsPreset& p) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    presetini::Writes w;
    w.Int("Type", p.type);
    w.Real("Threshold", p.threshold);
    w.Real("Ratio", p.ratio);
    w.Real("Attack", p.attack);
    w.Real("Release", p.release);
    w.Int("Gate", p.gate);
    w.Int("Distortion", p.distortion);
    w.Int("DistDB", p.distDb);
    w.Real("Gain", p.gain);
    const bool ok = w.To(plat::IniSection(path, kSection));
    return plat::IniHoldWrites(path, false) && ok;
}

bool WriteOldDynamicsPreset(const char* path, const DynamicsPreset& p) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    presetini::Writes w;
    w.Int("Version", 7000);
    w.Int("Type", p.type);
    w.Real("Threshold", p.threshold);
    w.Real("Ratio", p.ratio);
    w.Real("Attack", p.attack);
    w.Real("Release", p.release);
    w.Int("Gate", p.gate);
    w.Real("Gain", p.gain);
    w.Int("DisPrev", p.disPrev);
    w.Int("PrevLen", p.prevLen);
    const bool ok = w.To(plat::IniSection(path, kSection));
    return plat::IniHoldWrites(path, false) && ok;
}

bool WriteDistortionPreset(const char* path, int32_t distortion, int32_t distDb) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    const PresetIni ini{path, kSection};
    bool ok = ini.PutInt("Distortion", distortion);
    ok &= ini.PutInt("DistDB", distDb);
    return plat::IniHoldWrites(path, false) && ok;
}
