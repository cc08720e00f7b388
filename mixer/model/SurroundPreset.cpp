#include "mixer/model/SurroundPreset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "mixer/model/SurroundLaw.h"
#include "platform/base/Ini.h"

namespace {

constexpr int32_t kDefaultX[5] = {150, 850, 325, 675, 500};
constexpr int32_t kDefaultY[5] = {182, 182, 484, 484, 182};

double ReadReal(const char* path, const char* key, const char* def) {
    char text[100];
    plat::IniGetString(path, kSurroundPresetSection, key, def, text, sizeof text);
    const double v = std::strtod(text, nullptr);
    return std::isfinite(v) ? v : std::strtod(def, nullptr);
}

int32_t ToInt(double v, int32_t lo, int32_t hi) { return int32_t(std::clamp(v, double(lo), double(hi))); }

bool WriteKey(const char* path, const char* key, const char* format, double v, bool integer) {
    char text[64];
    if (integer) std::snprintf(text, sizeof text, format, long(v));
    else std::snprintf(text, sizeof text, format, v);
    return plat::IniWriteString(path, kSurroundPresetSection, key, text);
}

}  // namespace

int32_t LoadSurroundPreset(ProjektInfo* project, SampleInfo* track, const char* path, int32_t loadSpeakers) {
    if (!project || !track || !path) return 0;
    const plat::IniHold hold(path);  // the file found once for all its keys
    char key[32];
    if (loadSpeakers) {
        SurroundLayout& s = project->pi_Surround;
        for (int32_t i = 0; i < kMaxSpeakers; ++i) {
            std::snprintf(key, sizeof key, "SpeakerX%d", i + 1);
            s.sl_X[i] = std::clamp(plat::IniGetInt(path, kSurroundPresetSection, key, i < 5 ? kDefaultX[i] : 0), 0, 1000);
            std::snprintf(key, sizeof key, "SpeakerY%d", i + 1);
            s.sl_Y[i] = std::clamp(plat::IniGetInt(path, kSurroundPresetSection, key, i < 5 ? kDefaultY[i] : 0), 0, 666);
        }
    }
    TrackPannerFields& t = track->si_Panner.tp;
    for (int32_t i = 0; i < 5; ++i) {
        std::snprintf(key, sizeof key, "TrackOffset%d", i + 1);
        t.TrackOffset[i] = float(std::clamp(ReadReal(path, key, "1.0"), 0.0, 5.6234131));
    }
    t.SigmaKonstFlag = plat::IniGetInt(path, kSurroundPresetSection, "SigmaKonstFlag", 0) ? 1 : 0;
    t.FadeCurvePara = float(std::clamp(ReadReal(path, "FadeCurvePara", "68"), 0.0, 100.0));
    t.FadeLenght = ToInt(ReadReal(path, "FadeLenght", "40"), 0, 100);
    t.SigmaConstLevel = float(std::clamp(ReadReal(path, "SigmaConstLevel", "4.5"), -30.0, 10.0));
    t.FadeOffset = float(std::clamp(ReadReal(path, "FadeOffset", "1.0"), 0.0, 3.1622777));
    t.XSourcePositionStatic[0] = ToInt(ReadReal(path, "XSourcePositionStatic", "1.0"), 0, 1000);
    t.YSourcePositionStatic[0] = ToInt(ReadReal(path, "YSourcePositionStatic", "1.0"), 0, 666);
    UpdateTrackSurroundGains(project, track, 0, 1);
    return 1;
}

int32_t SaveSurroundPreset(ProjektInfo* project, SampleInfo* track, const char* path) {
    if (!project || !track || !path) return 0;
    plat::IniHoldWrites(path, true);
    bool ok = true;
    char key[32];
    const SurroundLayout& s = project->pi_Surround;
    for (int32_t i = 0; i < kMaxSpeakers; ++i) {
        std::snprintf(key, sizeof key, "SpeakerX%d", i + 1);
        ok &= WriteKey(path, key, "%ld", s.sl_X[i], true);
    }
    for (int32_t i = 0; i < kMaxSpeakers; ++i) {
        std::snprintf(key, sizeof key, "SpeakerY%d", i + 1);
        ok &= WriteKey(path, key, "%ld", s.sl_Y[i], true);
    }
    const TrackPannerFields& t = track->si_Panner.tp;
    for (int32_t i = 0; i < 5; ++i) {
        std::snprintf(key, sizeof key, "TrackOffset%d", i + 1);
        ok &= WriteKey(path, key, "%lf", t.TrackOffset[i], false);
    }
    ok &= WriteKey(path, "SigmaKonstFlag", "%ld", t.SigmaKonstFlag, true);
    ok &= WriteKey(path, "FadeCurvePara", "%lf", t.FadeCurvePara, false);
    ok &= WriteKey(path, "FadeLenght", "%lf", t.FadeLenght, false);
    ok &= WriteKey(path, "SigmaConstLevel", "%lf", t.SigmaConstLevel, false);
    ok &= WriteKey(path, "FadeOffset", "%lf", t.FadeOffset, false);
    ok &= WriteKey(path, "XSourcePositionStatic", "%ld", t.XSourcePositionStatic[0], true);
    ok &= WriteKey(path, "YSourcePositionStatic", "%ld", t.YSourcePositionStatic[0], true);
    ok &= plat::IniHoldWrites(path, false);
    return ok ? 1 : 0;
}
