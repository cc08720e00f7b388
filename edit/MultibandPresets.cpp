#include "edit/MultibandPresets.h"

#include <climits>
#include <cstring>

#include "edit/PresetIni.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

constexpr const char* kSection = "MultiDynamics";

using Key = presetini::NumberedKey;

}  // namespace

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

bool ReadMultibandPreset(const char* path, MultibandWorking* w, MultibandPresetForm form, int32_t* version) {
    const MultibandWorking before = *w;
    *w = DefaultMultibandPreset();
    if (version) *version = 0;
    if (!path || !plat::FileExists(path)) return false;
    const plat::IniHold hold(path);  // the file found once for all its keys
    const PresetIni ini{path, kSection};
    const int32_t v = form == MultibandPresetForm::kAdvanced ? 0 : ini.Whole("Version", 0, INT32_MIN, INT32_MAX);
    if (version) *version = v;
    for (int32_t n = 1; n <= 4; ++n) {
        DynamicsRecord& b = w->bands[n - 1];
        const double type = ini.Number(Key("Type", n).text, 1);
        b.type = type >= 1 && type <= 7 ? int32_t(type) : before.bands[n - 1].type;
        b.thresholdDb = ini.Real(Key("Threshold", n).text, -6.0, -60.0, 0.0);
        b.ratio = ini.Real(Key("Ratio", n).text, 1.0, 0.1, 100.0);
        b.attackMs = ini.Real(Key("Attack", n).text, 1.0, 0.1, 10000.0);
        b.releaseMs = ini.Real(Key("Release", n).text, 1.0, 0.1, 10000.0);
        b.gateDb = float(ini.Whole(Key("Gate", n).text, -100, -100, 0));
        b.outputGainDb = ini.Real(Key("Volband", n).text, 0.0, -20.0, 20.0);
    }
    OldMultibandSettings& s = w->settings;
    s.Band = ini.Whole("Band", 1, 1, 4);
    s.Freq_1 = ini.Whole("Freq_1", 500, 1, 48000);
    s.Freq_2 = ini.Whole("Freq_2", 2000, 1, 48000);
    s.Freq_3 = ini.Whole("Freq_3", 5000, 1, 48000);
    s.Filtertype = ini.Whole("Filtertype", 2, 1, 4);
    s.Quality = ini.Whole("Quality", 2, 1, 4);
    s.MuteFlag = ini.Whole("MuteFlag", 0, 0, 1);
    w->MuteChannel = ini.Whole("MuteChannel", 1, 1, 2);
    w->scalex = ini.Whole("scalex", 2, 1, 2);
    w->scaley = ini.Whole("scaley", 1, 1, 2);
    s.Vol = ini.Real("Vol", 0.0, -20.0, 20.0);
    w->LinkFlag = ini.Whole("LinkFlag", 1, 0, 1);
    switch (form) {
    case MultibandPresetForm::kOffline:
        s.DisPrev = ini.Whole("DisPrev", 1, 0, 1);
        s.PrevLen = ini.Whole("PrevLen", 20000, 0, 20000);
        break;
    case MultibandPresetForm::kEffect:
        s.DisPrev = v > 6999 ? ini.Whole("DisPrev", 0, 0, 1) : 0;
        s.PrevLen = v > 6999 ? ini.Whole("PrevLen", 12000, 0, 12000) : 12000;
        break;
    case MultibandPresetForm::kAdvanced:
        s.DisPrev = ini.Whole("DisPrev", 1, 0, 1);
        s.PrevLen = before.settings.PrevLen;
        break;
    }
    return true;
}

bool WriteMultibandPreset(const char* path, const MultibandWorking& w, MultibandPresetForm form) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    const PresetIni ini{path, kSection};
    const bool offline = form == MultibandPresetForm::kOffline;
    bool ok = true;
    if (form != MultibandPresetForm::kAdvanced) ok = ini.keys.WriteString("Version", offline ? "602" : "7000");
    for (int32_t n = 1; n <= 4; ++n) {
        const DynamicsRecord& b = w.bands[n - 1];
        ok &= ini.PutInt(Key("Type", n).text, b.type);
        ok &= ini.PutReal(Key("Threshold", n).text, b.thresholdDb);
        ok &= ini.PutReal(Key("Ratio", n).text, b.ratio);
        ok &= ini.PutReal(Key("Attack", n).text, b.attackMs);
        ok &= ini.PutReal(Key("Release", n).text, b.releaseMs);
        ok &= offline ? ini.PutInt(Key("Gate", n).text, long(b.gateDb)) : ini.PutReal(Key("Gate", n).text, b.gateDb);
        ok &= ini.PutReal(Key("Volband", n).text, b.outputGainDb);
    }
    const OldMultibandSettings& s = w.settings;
    ok &= ini.PutInt("Band", s.Band);
    ok &= ini.PutInt("Freq_1", s.Freq_1);
    ok &= ini.PutInt("Freq_2", s.Freq_2);
    ok &= ini.PutInt("Freq_3", s.Freq_3);
    ok &= ini.PutInt("Filtertype", s.Filtertype);
    ok &= ini.PutInt("Quality", s.Quality);
    ok &= ini.PutInt("MuteFlag", s.MuteFlag);
    ok &= ini.PutInt("MuteChannel", w.MuteChannel);
    ok &= ini.PutInt("scalex", w.scalex);
    ok &= ini.PutInt("scaley", w.scaley);
    ok &= ini.PutReal("Vol", s.Vol);
    ok &= ini.PutInt("LinkFlag", w.LinkFlag);
    ok &= ini.PutInt("DisPrev", s.DisPrev);
    if (form != MultibandPresetForm::kAdvanced) ok &= ini.PutInt("PrevLen", s.PrevLen);
    return plat::IniHoldWrites(path, false) && ok;
}
