/*
 * Keeps a dynamics preset in one section of an ini file, with a single key table serving both
 * directions. The reader sets the defaults first, fetches the keys together and clamps each value
 * as it goes into the struct. The time mode decides early between the old and the new form, and
 * the old form gets fixed values for whatever its files do not hold. The writer puts out one fixed
 * version number with the whole set of keys, so what it writes is read back with the stored
 * PrevLen.
 */
#include "edit/AdvancedDynamicsPresets.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "edit/PresetIni.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

constexpr const char* kSection = "Dynamics";

// Every key, in the writer's order: read at once (GetMany) and written at once (WriteMany).
enum : size_t { kVersion, kType, kThreshold, kRatio, kAttack, kRelease, kGate, kLimitThres, kCompGain, kExpanThres,
                kExpanRatio, kTimeMode, kCompMode, kSoft, kPrevLen, kKeyCount };
// Must follow the enum entry by entry. A name left out at the end still compiles and leaves a null
// pointer for its key.
const char* const kKeys[kKeyCount] = {"Version", "Type", "Threshold", "Ratio", "Attack", "Release", "Gate", "limit_thres",
                                      "comp_gain", "expan_thres", "expan_ratio", "time_mode", "comp_mode", "soft", "PrevLen"};

}  // namespace

bool ReadAdvancedDynamicsPreset(const char* path, AdvancedDynamicsPreset* p) {
    *p = AdvancedDynamicsPreset{};
    if (!path || !plat::FileExists(path)) return false;
    // No hold: the one read of every key at once finds the file and the section once by itself.
    const presetini::Numbers<kKeyCount> ini(plat::IniSection(path, kSection), kKeys);
    p->version = ini.Whole(kVersion, 0, INT32_MIN, INT32_MAX);
    const double type = ini.Number(kType, 1);
    // Compared as a double before the cast, so a huge value never reaches the conversion. 6.9
    // becomes 6, while 7.5 lies outside and gives 0.
    p->type = type >= 1 && type <= 7 ? int32_t(type) : 0;
    // Has to be known before Release is read, whose default depends on it: 100 for the old form,
    // 50 for the new.
    p->oldForm = ini.Number(kTimeMode, 0) == 0.0;
    // The key Threshold goes to center; the field called threshold comes from the key Gate below.
    p->center = ini.Real(kThreshold, -6.0, -60.0, 0.0);
    p->ratio = ini.Real(kRatio, 1.0, 0.1, 10.0);
    p->attack = ini.Real(kAttack, 20.0, 0.1, 10000.0);
    p->release = ini.Real(kRelease, p->oldForm ? 100.0 : 50.0, 0.1, 10000.0);
    p->threshold = ini.Real(kGate, -100.0, -100.0, 0.0);
    if (p->oldForm) {
        // The conventional type's law, fitted at the next push.
        p->comp_mode = 1, p->expan_thres = 0, p->expan_ratio = 1, p->limit_thres = 0, p->time_mode = 3;
        p->soft = 1, p->comp_gain = 0;
    } else {
        p->limit_thres = ini.Real(kLimitThres, 0.0, -80.0, 0.0);
        p->comp_gain = ini.Real(kCompGain, 0.0, -20.0, 20.0);
        p->expan_thres = ini.Real(kExpanThres, 0.0, -60.0, 0.0);
        p->expan_ratio = ini.Real(kExpanRatio, 1.0, 0.1, 10.0);
        p->time_mode = ini.Whole(kTimeMode, 1, 1, 6);
        p->comp_mode = ini.Whole(kCompMode, 3, 1, 3);
        p->soft = ini.Real(kSoft, 1.0, 1.0, 20.0);
    }
    p->prevLen = p->version > 6999 ? ini.Whole(kPrevLen, 12000, 0, 12000) : 12000;
    return true;
}

bool WriteAdvancedDynamicsPreset(const char* path, const AdvancedDynamicsPreset& p) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    presetini::Writes w;
    // The constant, not p.version: the reader takes PrevLen only from versions above 6999.
    w.Int(kKeys[kVersion], 7000);
    w.Int(kKeys[kType], p.type);
    w.Real(kKeys[kThreshold], p.center);
    w.Real(kKeys[kRatio], p.ratio);
    w.Real(kKeys[kAttack], p.attack);
    w.Real(kKeys[kRelease], p.release);
    w.Real(kKeys[kGate], p.threshold);
    w.Real(kKeys[kLimitThres], p.limit_thres);
    w.Real(kKeys[kCompGain], p.comp_gain);
    w.Real(kKeys[kExpanThres], p.expan_thres);
    w.Real(kKeys[kExpanRatio], p.expan_ratio);
    w.Int(kKeys[kTimeMode], p.time_mode);
    w.Int(kKeys[kCompMode], p.comp_mode);
    w.Real(kKeys[kSoft], p.soft);
    w.Int(kKeys[kPrevLen], p.prevLen);
    const bool ok = w.To(plat::IniSection(path, kSection));
    // The release stands first in the condition so that it runs after a failed write too; with the
    // operands swapped the hold would stay on.
    return plat::IniHoldWrites(path, false) && ok;
}
