/*
 * Moves a multiband preset between an ini section and the working settings. One key table, indexed
 * by an enum, serves both directions: reading fetches all keys in one go and then clamps each into
 * its field, writing gathers all values in a batch and stores them together. The form decides what
 * happens to the version, the gate's number format and the two look-ahead keys.
 */
#include "edit/MultibandPresets.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "edit/PresetIni.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

constexpr const char* kSection = "MultiDynamics";

}  // namespace

// The fallbacks in ReadMultibandPreset repeat these numbers key by key for the offline form, so a
// default changed here has to change there as well.
MultibandWorking DefaultMultibandPreset() {
    MultibandWorking w;
    for (DynamicsRecord& b : w.bands) {
        b.type = 1;
        b.thresholdDb = -6.0f;
        b.ratio = 1.0f;
        b.attackMs = b.releaseMs = 1.0f;
        b.gateDb = -100.0f;
        b.outputGainDb = 0.0f;
    }
    OldMultibandSettings& s = w.settings;
    s.Band = 1;
    s.Freq_1 = 500, s.Freq_2 = 2000, s.Freq_3 = 5000;
    s.Filtertype = 2;
    s.Quality = 2;
    s.MuteFlag = 0;
    s.Vol = 0.0f;
    s.DisPrev = 1;
    s.PrevLen = 20000;
    w.MuteChannel = 1;
    w.scalex = 2, w.scaley = 1;
    w.LinkFlag = 1;
    return w;
}

namespace {

// Every key either form reads or writes, in the writer's order: read at once (GetMany) and
// written at once (WriteMany).
enum : size_t { kVersion, kBands, kBand = kBands + 28, kFreq1, kFreq2, kFreq3, kFiltertype, kQuality, kMuteFlag,
                // The 28 is four bands of kPerBand keys, so kBand is 29, right behind "Volband4"
                // at 28.
                kMuteChannel, kScalex, kScaley, kVol, kLinkFlag, kDisPrev, kPrevLen, kKeyCount };
// Band 3's ratio is found at kBands + 7 * 2 + 2 = 17, which is "Ratio3".
constexpr size_t kPerBand = 7;  // Type, Threshold, Ratio, Attack, Release, Gate, Volband
// The order must match the enum exactly: a key added to only one of them shifts every later
// setting onto its neighbour's key.
const char* const kKeys[kKeyCount] = {
    "Version",
    "Type1", "Threshold1", "Ratio1", "Attack1", "Release1", "Gate1", "Volband1",
    "Type2", "Threshold2", "Ratio2", "Attack2", "Release2", "Gate2", "Volband2",
    "Type3", "Threshold3", "Ratio3", "Attack3", "Release3", "Gate3", "Volband3",
    "Type4", "Threshold4", "Ratio4", "Attack4", "Release4", "Gate4", "Volband4",
    "Band", "Freq_1", "Freq_2", "Freq_3", "Filtertype", "Quality", "MuteFlag", "MuteChannel", "scalex", "scaley",
    "Vol", "LinkFlag", "DisPrev", "PrevLen"};

}  // namespace

bool ReadMultibandPreset(const char* path, MultibandWorking* w, MultibandPresetForm form, int32_t* version) {
    // Taken before the defaults overwrite the caller's values: an invalid band type and the
    // advanced form's PrevLen are restored from it. The pointer w is read here without a test, so
    // it must not be null.
    const MultibandWorking before = *w;
    *w = DefaultMultibandPreset();
    if (version) *version = 0;
    // The defaults are already in place, so a failed read still replaces the caller's settings,
    // band types included.
    if (!path || !plat::FileExists(path)) return false;
    // No hold: the one read of every key at once finds the file and the section once by itself.
    const presetini::Numbers<kKeyCount> ini(plat::IniSection(path, kSection), kKeys);
    // The advanced form ignores a version in the file and reports 0.
    const int32_t v = form == MultibandPresetForm::kAdvanced ? 0 : ini.Whole(kVersion, 0, INT32_MIN, INT32_MAX);
    if (version) *version = v;
    for (int32_t n = 1; n <= 4; ++n) {
        DynamicsRecord& b = w->bands[n - 1];
        const size_t k = kBands + kPerBand * size_t(n - 1);
        const double type = ini.Number(k, 1);
        // The range is tested before the conversion to int: 2.9 becomes type 2, 7.5 keeps the
        // former type, and a missing key gives 1.
        b.type = type >= 1 && type <= 7 ? int32_t(type) : before.bands[n - 1].type;
        b.thresholdDb = ini.Real(k + 1, -6.0, -60.0, 0.0);
        b.ratio = ini.Real(k + 2, 1.0, 0.1, 100.0);
        b.attackMs = ini.Real(k + 3, 1.0, 0.1, 10000.0);
        b.releaseMs = ini.Real(k + 4, 1.0, 0.1, 10000.0);
        // The gate comes back as a whole number in every form.
        b.gateDb = float(ini.Whole(k + 5, -100, -100, 0));
        b.outputGainDb = ini.Real(k + 6, 0.0, -20.0, 20.0);
    }
    OldMultibandSettings& s = w->settings;
    s.Band = ini.Whole(kBand, 1, 1, 4);
    s.Freq_1 = ini.Whole(kFreq1, 500, 1, 48000);
    s.Freq_2 = ini.Whole(kFreq2, 2000, 1, 48000);
    s.Freq_3 = ini.Whole(kFreq3, 5000, 1, 48000);
    s.Filtertype = ini.Whole(kFiltertype, 2, 1, 4);
    s.Quality = ini.Whole(kQuality, 2, 1, 4);
    s.MuteFlag = ini.Whole(kMuteFlag, 0, 0, 1);
    w->MuteChannel = ini.Whole(kMuteChannel, 1, 1, 2);
    w->scalex = ini.Whole(kScalex, 2, 1, 2);
    w->scaley = ini.Whole(kScaley, 1, 1, 2);
    s.Vol = ini.Real(kVol, 0.0, -20.0, 20.0);
    w->LinkFlag = ini.Whole(kLinkFlag, 1, 0, 1);
    switch (form) {
    case MultibandPresetForm::kOffline:
        s.DisPrev = ini.Whole(kDisPrev, 1, 0, 1);
        s.PrevLen = ini.Whole(kPrevLen, 20000, 0, 20000);
        break;
    case MultibandPresetForm::kEffect:
        // A preset written by the offline form carries 602, so the effect form ignores its
        // look-ahead keys and takes 0 and 12000.
        s.DisPrev = v > 6999 ? ini.Whole(kDisPrev, 0, 0, 1) : 0;
        s.PrevLen = v > 6999 ? ini.Whole(kPrevLen, 12000, 0, 12000) : 12000;
        break;
    case MultibandPresetForm::kAdvanced:
        s.DisPrev = ini.Whole(kDisPrev, 1, 0, 1);
        s.PrevLen = before.settings.PrevLen;
        break;
    }
    return true;
}

bool WriteMultibandPreset(const char* path, const MultibandWorking& w, MultibandPresetForm form) {
    if (!path) return false;
    // Paired with the release in the last line; a return added in between would leave the hold in
    // place.
    plat::IniHoldWrites(path, true);
    const bool offline = form == MultibandPresetForm::kOffline;
    presetini::Writes t;
    // 7000 is above the 6999 that the effect form tests, so its own look-ahead keys count when
    // read back.
    if (form != MultibandPresetForm::kAdvanced) std::strcpy(t.Add(kKeys[kVersion]), offline ? "602" : "7000");
    for (int32_t n = 1; n <= 4; ++n) {
        const DynamicsRecord& b = w.bands[n - 1];
        // Points at the band's seven keys: for n = 2 at kKeys[8], "Type2".
        const char* const* k = kKeys + kBands + kPerBand * size_t(n - 1);
        t.Int(k[0], b.type);
        t.Real(k[1], b.thresholdDb);
        t.Real(k[2], b.ratio);
        t.Real(k[3], b.attackMs);
        t.Real(k[4], b.releaseMs);
        // The conversion cuts toward zero: -45.7 is written as -45.
        if (offline) t.Int(k[5], long(b.gateDb));
        else t.Real(k[5], b.gateDb);
        t.Real(k[6], b.outputGainDb);
    }
    const OldMultibandSettings& s = w.settings;
    t.Int(kKeys[kBand], s.Band);
    t.Int(kKeys[kFreq1], s.Freq_1);
    t.Int(kKeys[kFreq2], s.Freq_2);
    t.Int(kKeys[kFreq3], s.Freq_3);
    t.Int(kKeys[kFiltertype], s.Filtertype);
    t.Int(kKeys[kQuality], s.Quality);
    t.Int(kKeys[kMuteFlag], s.MuteFlag);
    t.Int(kKeys[kMuteChannel], w.MuteChannel);
    t.Int(kKeys[kScalex], w.scalex);
    t.Int(kKeys[kScaley], w.scaley);
    t.Real(kKeys[kVol], s.Vol);
    t.Int(kKeys[kLinkFlag], w.LinkFlag);
    t.Int(kKeys[kDisPrev], s.DisPrev);
    if (form != MultibandPresetForm::kAdvanced) t.Int(kKeys[kPrevLen], s.PrevLen);
    const bool ok = t.To(plat::IniSection(path, kSection));
    // The release stands on the left of && so that it runs even when the batch failed; success
    // needs both.
    return plat::IniHoldWrites(path, false) && ok;
}
