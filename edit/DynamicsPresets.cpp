/*
 * Turns the keys of a preset section into a DynamicsPreset and back. Reading starts from the
 * struct's defaults, fetches the keys in one go as doubles and narrows them to their ranges, so
 * the caller has usable values even when the result is false. The three writers differ in the keys
 * they store; each works between a pair of IniHoldWrites calls and reports success when both the
 * keys and the release of the hold succeeded.
 */
#include "edit/DynamicsPresets.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "edit/PresetIni.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

constexpr const char* kSection = "Dynamics";

}  // namespace

bool ReadDynamicsPreset(const char* path, DynamicsPreset* p) {
    *p = DynamicsPreset{};
    if (!path || !plat::FileExists(path)) return false;
    // No hold: the one read of every key at once finds the file and the section once by itself.
    // Every key at once, each a number or its fallback.
    enum : size_t {
        // The order here ties three tables together: kKeys and kFallbacks are indexed by the same
        // numbers, so a new key needs its place in all of them, before kCount.
        kVersion, kType, kThreshold, kRatio, kAttack, kRelease, kGate, kDistortion, kDistDb, kGain, kDisPrev, kPrevLen, kCount
    };
    static const char* const kKeys[kCount] = {"Version", "Type",       "Threshold", "Ratio", "Attack",  "Release",
                                              "Gate",    "Distortion", "DistDB",    "Gain",  "DisPrev", "PrevLen"};
    double n[kCount];
    plat::IniSection(path, kSection).GetMany(kKeys, kCount, [](void* context, size_t i, const char* value, size_t size) {
        static const double kFallbacks[kCount] = {0, 1, -6.0, 1.0, 20.0, 100.0, -100, 0, -20, 0.0, 0, 12000};
        static_cast<double*>(context)[i] = presetini::NumberOf(value, size, kFallbacks[i]);
    }, n);
    const auto whole = [&](size_t i, int32_t lo, int32_t hi) {
        // Truncation toward zero comes before the clamp, so a Gate of -6.9 becomes -6; clamping
        // while still in double keeps the cast in range.
        return int32_t(std::clamp(std::trunc(n[i]), double(lo), double(hi)));
    };
    const auto real = [&](size_t i, double lo, double hi) { return float(std::clamp(n[i], lo, hi)); };
    p->version = whole(kVersion, INT32_MIN, INT32_MAX);
    // Not clamped like the others: a Type of 9 gives 0 instead of turning into mode 7.
    p->type = n[kType] >= 1 && n[kType] <= 7 ? int32_t(n[kType]) : 0;
    p->threshold = real(kThreshold, -60.0, 0.0);
    p->ratio = real(kRatio, 1.0, 20.0);
    p->attack = real(kAttack, 0.1, 10000.0);
    p->release = real(kRelease, 0.1, 10000.0);
    p->gate = whole(kGate, -100, 0);
    p->distortion = whole(kDistortion, -100, 100);
    p->distDb = whole(kDistDb, -100, 0);
    p->gain = real(kGain, -20.0, 20.0);
    if (p->version > 6999) {
        p->disPrev = whole(kDisPrev, INT32_MIN, INT32_MAX) != 0 ? 1 : 0;
        p->prevLen = whole(kPrevLen, 0, 12000);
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
    // The release stands first so that it runs even after a failed write; the other way round, &&
    // would skip it and leave the hold open.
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
    // &= does not short-circuit, so DistDB is still put when Distortion failed.
    ok &= ini.PutInt("DistDB", distDb);
    return plat::IniHoldWrites(path, false) && ok;
}
