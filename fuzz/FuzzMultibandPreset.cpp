// Fuzz entry point of the multiband dynamics' preset files (".mdy"): whatever is read lies in
// the engine's ranges and reads back the same once written again.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "edit/MultibandPresets.h"
#include "platform/base/File.h"

namespace {

constexpr const char* kPath = "mem:/fuzz/p.mdy";
constexpr const char* kAgain = "mem:/fuzz/again.mdy";

void Check(bool ok) {
    if (!ok) std::abort();
}
bool In(float x, float lo, float hi) { return std::isfinite(x) && x >= lo && x <= hi; }
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-5f * std::fmax(1.0f, std::fabs(a)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::PutMemoryFile(kPath, data, size);
    // Written from nothing: the last input's file would be read (and merged into) first.
    plat::DeleteFile(kAgain);
    MultibandWorking w;
    if (!ReadMultibandPreset(kPath, &w)) return 0;
    for (const DynamicsRecord& b : w.bands) {
        Check(b.type >= 1 && b.type <= 7);
        Check(In(b.thresholdDb, -60, 0) && In(b.ratio, 0.1f, 100) && In(b.attackMs, 0.1f, 10000));
        Check(In(b.releaseMs, 0.1f, 10000) && In(b.gateDb, -100, 0) && In(b.outputGainDb, -20, 20));
    }
    const OldMultibandSettings& s = w.settings;
    Check(s.Band >= 1 && s.Band <= 4 && s.Filtertype >= 1 && s.Filtertype <= 4 && s.Quality >= 1 && s.Quality <= 4);
    Check(s.Freq_1 > 0 && s.Freq_2 > 0 && s.Freq_3 > 0 && In(s.Vol, -20, 20));
    Check(s.PrevLen >= 0 && s.PrevLen <= 20000 && (s.DisPrev == 0 || s.DisPrev == 1));
    Check(WriteMultibandPreset(kAgain, w));
    MultibandWorking again;
    Check(ReadMultibandPreset(kAgain, &again));
    for (int32_t n = 0; n < 4; ++n) {
        const DynamicsRecord &a = w.bands[n], &b = again.bands[n];
        Check(a.type == b.type && Near(a.thresholdDb, b.thresholdDb) && Near(a.ratio, b.ratio));
        Check(Near(a.attackMs, b.attackMs) && Near(a.releaseMs, b.releaseMs) && a.gateDb == b.gateDb);
        Check(Near(a.outputGainDb, b.outputGainDb));
    }
    const OldMultibandSettings& t = again.settings;
    Check(t.Band == s.Band && t.Freq_1 == s.Freq_1 && t.Freq_2 == s.Freq_2 && t.Freq_3 == s.Freq_3);
    Check(t.Filtertype == s.Filtertype && t.Quality == s.Quality && t.MuteFlag == s.MuteFlag && Near(t.Vol, s.Vol));
    Check(t.DisPrev == s.DisPrev && t.PrevLen == s.PrevLen && again.LinkFlag == w.LinkFlag);
    // The real-time editor's form: the look-ahead within the effect's bound, its own file read back whole.
    MultibandWorking live;
    int32_t version = 0;
    Check(ReadMultibandPreset(kPath, &live, MultibandPresetForm::kEffect, &version));
    Check(live.settings.PrevLen >= 0 && live.settings.PrevLen <= 12000 && (live.settings.DisPrev | 1) == 1);
    Check(WriteMultibandPreset(kAgain, live, MultibandPresetForm::kEffect));
    MultibandWorking back;
    Check(ReadMultibandPreset(kAgain, &back, MultibandPresetForm::kEffect, &version) && version == 7000);
    for (int32_t n = 0; n < 4; ++n) Check(back.bands[n].gateDb == live.bands[n].gateDb);
    Check(back.settings.PrevLen == live.settings.PrevLen && back.settings.DisPrev == live.settings.DisPrev);
    return 0;
}
