#include "mixer/model/SurroundPreset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "mixer/model/SurroundLaw.h"
#include "platform/base/Ini.h"

namespace {

constexpr int32_t kDefaultX[5] = {150, 850, 325, 675, 500};
constexpr int32_t kDefaultY[5] = {182, 182, 484, 484, 182};

double ReadReal(const plat::IniSection& keys, const char* key, const char* def) {
    char text[100];
    keys.GetString(key, def, text, sizeof text);
    const double v = std::strtod(text, nullptr);
    return std::isfinite(v) ? v : std::strtod(def, nullptr);
}

int32_t ToInt(double v, int32_t lo, int32_t hi) { return int32_t(std::clamp(v, double(lo), double(hi))); }

bool WriteKey(const plat::IniSection& keys, const char* key, const char* format, double v, bool integer) {
    char text[64];
    if (integer) *std::to_chars(text, text + sizeof text - 1, long(v)).ptr = 0;  // "%ld"
    else std::snprintf(text, sizeof text, format, v);
    return keys.WriteString(key, text);
}

// "<name><n>".
struct NumberedKey {
    char text[32];
    NumberedKey(const char* name, int32_t n) {
        const size_t len = std::strlen(name);
        std::memcpy(text, name, len);
        *std::to_chars(text + len, text + sizeof text - 1, n).ptr = 0;
    }
};

}  // namespace

int32_t LoadSurroundPreset(ProjektInfo* project, SampleInfo* track, const char* path, int32_t loadSpeakers) {
    if (!project || !track || !path) return 0;
    const plat::IniHold hold(path);  // the file found once for all its keys
    const plat::IniSection keys(path, kSurroundPresetSection);
    if (loadSpeakers) {
        SurroundLayout& s = project->pi_Surround;
        for (int32_t i = 0; i < kMaxSpeakers; ++i) {
            s.sl_X[i] = std::clamp(keys.GetInt(NumberedKey("SpeakerX", i + 1).text, i < 5 ? kDefaultX[i] : 0), 0, 1000);
            s.sl_Y[i] = std::clamp(keys.GetInt(NumberedKey("SpeakerY", i + 1).text, i < 5 ? kDefaultY[i] : 0), 0, 666);
        }
    }
    TrackPannerFields& t = track->si_Panner.tp;
    for (int32_t i = 0; i < 5; ++i)
        t.TrackOffset[i] = float(std::clamp(ReadReal(keys, NumberedKey("TrackOffset", i + 1).text, "1.0"), 0.0, 5.6234131));
    t.SigmaKonstFlag = keys.GetInt("SigmaKonstFlag", 0) ? 1 : 0;
    t.FadeCurvePara = float(std::clamp(ReadReal(keys, "FadeCurvePara", "68"), 0.0, 100.0));
    t.FadeLenght = ToInt(ReadReal(keys, "FadeLenght", "40"), 0, 100);
    t.SigmaConstLevel = float(std::clamp(ReadReal(keys, "SigmaConstLevel", "4.5"), -30.0, 10.0));
    t.FadeOffset = float(std::clamp(ReadReal(keys, "FadeOffset", "1.0"), 0.0, 3.1622777));
    t.XSourcePositionStatic[0] = ToInt(ReadReal(keys, "XSourcePositionStatic", "1.0"), 0, 1000);
    t.YSourcePositionStatic[0] = ToInt(ReadReal(keys, "YSourcePositionStatic", "1.0"), 0, 666);
    UpdateTrackSurroundGains(project, track, 0, 1);
    return 1;
}

int32_t SaveSurroundPreset(ProjektInfo* project, SampleInfo* track, const char* path) {
    if (!project || !track || !path) return 0;
    plat::IniHoldWrites(path, true);
    const plat::IniSection keys(path, kSurroundPresetSection);
    bool ok = true;
    const SurroundLayout& s = project->pi_Surround;
    for (int32_t i = 0; i < kMaxSpeakers; ++i) ok &= WriteKey(keys, NumberedKey("SpeakerX", i + 1).text, "%ld", s.sl_X[i], true);
    for (int32_t i = 0; i < kMaxSpeakers; ++i) ok &= WriteKey(keys, NumberedKey("SpeakerY", i + 1).text, "%ld", s.sl_Y[i], true);
    const TrackPannerFields& t = track->si_Panner.tp;
    for (int32_t i = 0; i < 5; ++i) ok &= WriteKey(keys, NumberedKey("TrackOffset", i + 1).text, "%lf", t.TrackOffset[i], false);
    ok &= WriteKey(keys, "SigmaKonstFlag", "%ld", t.SigmaKonstFlag, true);
    ok &= WriteKey(keys, "FadeCurvePara", "%lf", t.FadeCurvePara, false);
    ok &= WriteKey(keys, "FadeLenght", "%lf", t.FadeLenght, false);
    ok &= WriteKey(keys, "SigmaConstLevel", "%lf", t.SigmaConstLevel, false);
    ok &= WriteKey(keys, "FadeOffset", "%lf", t.FadeOffset, false);
    ok &= WriteKey(keys, "XSourcePositionStatic", "%ld", t.XSourcePositionStatic[0], true);
    ok &= WriteKey(keys, "YSourcePositionStatic", "%ld", t.YSourcePositionStatic[0], true);
    ok &= plat::IniHoldWrites(path, false);
    return ok ? 1 : 0;
}
