// Fuzz entry point of the surround presets (".sur"): whatever the file holds, the settings read
// lie in the panner's ranges, every gain the law gives is finite, and a preset written from them
// reads back the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/RtRetire.h"
#include "fuzz/FuzzSupport.h"
#include "mixer/model/SurroundLaw.h"
#include "mixer/model/SurroundPreset.h"

namespace {

constexpr const char* kAgain = "mem:/fuzz/again.sur";

void Check(bool ok) {
    if (!ok) std::abort();
}

struct Fixture {
    ProjektInfo pi{};
    SampleInfo si{};
    Fixture() {
        pi.pi_Kind = kProjektVip;
        ListInitUnlocked(&pi.pi_Tracks, &pi.pi_Mode);
        ListPushBack(&pi.pi_Tracks, AsNode(&si), &pi.pi_Mode);
        pi.pi_Surround.sl_SpeakerCount = 5;
        pi.pi_Surround.sl_LfeActive = 1;
        for (float& v : pi.pi_Surround.sl_SpeakerOutputVolume) v = 1.0f;
    }
};

void CheckRanges(const Fixture& f) {
    const TrackPannerFields& t = f.si.si_Panner.tp;
    Check(t.FadeLenght >= 0 && t.FadeLenght <= 100);
    Check(t.FadeCurvePara >= 0.0f && t.FadeCurvePara <= 100.0f);
    Check(t.FadeOffset >= 0.0f && t.FadeOffset < 3.2f);
    Check(t.SigmaConstLevel >= -30.0f && t.SigmaConstLevel <= 10.0f);
    Check(t.XSourcePositionStatic[0] >= 0 && t.XSourcePositionStatic[0] <= 1000);
    Check(t.YSourcePositionStatic[0] >= 0 && t.YSourcePositionStatic[0] <= 666);
    for (int i = 0; i < 32; ++i) {
        Check(f.pi.pi_Surround.sl_X[i] >= 0 && f.pi.pi_Surround.sl_X[i] <= 1000);
        Check(f.pi.pi_Surround.sl_Y[i] >= 0 && f.pi.pi_Surround.sl_Y[i] <= 666);
        Check(std::isfinite(t.TrackOffset[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    plat::ClearMemoryFiles();
    const std::string path = fuzz::PutInput("p.sur", data, size);
    // Made anew each input in storage kept for the run: a fresh 50 KB allocation was a page
    // fault per page.
    alignas(Fixture) static unsigned char storage[sizeof(Fixture)];
    Fixture* const f = new (storage) Fixture();
    DefaultTrackSurround(&f->si);
    Check(LoadSurroundPreset(&f->pi, &f->si, path.c_str(), 1) == 1);
    CheckRanges(*f);
    for (float g : SurroundResultsOf(&f->si)->SpeakerGain) Check(std::isfinite(g) && g >= 0.0f);
    float k[6];
    Check(GetTrackSurroundGains(&f->si, -1, -1, k) == 1);
    for (float g : k) Check(std::isfinite(g));
    const TrackPannerFields first = f->si.si_Panner.tp;
    const SurroundLayout layout = f->pi.pi_Surround;
    Check(SaveSurroundPreset(&f->pi, &f->si, kAgain) == 1);
    Check(LoadSurroundPreset(&f->pi, &f->si, kAgain, 1) == 1);
    const TrackPannerFields& again = f->si.si_Panner.tp;
    Check(again.FadeLenght == first.FadeLenght && again.SigmaKonstFlag == first.SigmaKonstFlag);
    Check(again.XSourcePositionStatic[0] == first.XSourcePositionStatic[0]);
    Check(again.YSourcePositionStatic[0] == first.YSourcePositionStatic[0]);
    Check(std::fabs(again.FadeCurvePara - first.FadeCurvePara) < 1e-5f);
    Check(std::memcmp(layout.sl_X, f->pi.pi_Surround.sl_X, sizeof layout.sl_X) == 0);
    Check(std::memcmp(layout.sl_Y, f->pi.pi_Surround.sl_Y, sizeof layout.sl_Y) == 0);
    // The run's only track: forgetting it leaves the table as forgetting all would.
    ForgetTrackSurround(&f->si);
    RtFreeAllRetired();
    return 0;
}
