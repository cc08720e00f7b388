// Fuzz entry point of the real-time FFT filter's presets (".frf" settings with the ".frfx"
// companion): the input's first two bytes give the length of the settings text, the rest is
// the companion. Whatever they hold, the load fills the curve from at most 4096 bytes of the
// companion and the rest with its fill, and what it took, written again, reads back the same.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AudioEffects/EffectFactory.h"
#include "DSP/compound/CompoundDenoisDehiss.h"
#include "DSP/compound/FftFilterPresets.h"
#include "fuzz/FuzzSupport.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

float* Curve(CAudioEffect* f, int32_t id) {
    return static_cast<float*>(f->GetParameterBufferData(id, kFftFilterCurveFloats * 4));
}

struct Held {
    CCompoundDenoisDehiss* fx = static_cast<CCompoundDenoisDehiss*>(CreateAudioEffect(203, nullptr));
    ~Held() {
        if (fx) fx->Release();
    }
};

// The parameters a preset carries.
constexpr int32_t kParams[] = {1, 30, 7, 9, 14, 17, 16, 18, 19, 20, 21, 22, 23};

bool Near(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 1e-6f + 1e-6f * std::fabs(a);
}

}  // namespace

extern "C" KOR_FUZZ_UNTRACED int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    static const bool registered = (RegisterCompoundEffectType(), true);
    (void)registered;
    plat::ClearMemoryFiles();
    const size_t head = size >= 2 ? std::min<size_t>(size - 2, size_t(data[0]) | (size_t(data[1]) << 8)) : 0;
    const uint8_t* text = size >= 2 ? data + 2 : data;
    const size_t rest = size - std::min<size_t>(size, head + 2);
    const std::string settings = fuzz::PutInput("p.frf", text, head);
    fuzz::PutInput("p.frfx", text + head, rest);

    Held h;
    Check(h.fx != nullptr);
    CAudioEffect* filter = h.fx->Part(202);
    FftFilterPresetState state;
    Check(LoadFftFilterPreset(filter, state, settings.c_str()) == 1);
    const int32_t sim = state.spectralSim;
    const float* curve = Curve(filter, sim ? kFftFilterCurveLoaded : kFftFilterCurveFilter);
    Check(curve != nullptr);
    const size_t taken = std::min<size_t>(rest, kFftFilterCompanionBytes) / 4;
    Check(std::memcmp(curve, text + head, taken * 4) == 0);
    // The fill, bit for bit: one comparison with a filled curve instead of one per value.
    static const std::array<float, kFftFilterCurveFloats> kOnes = [] {
        std::array<float, kFftFilterCurveFloats> a;
        a.fill(1.0f);
        return a;
    }();
    static const std::array<float, kFftFilterCurveFloats> kZeros{};
    Check(std::memcmp(curve + taken, (sim ? kZeros : kOnes).data(), (kFftFilterCurveFloats - taken) * 4) == 0);
    if (sim) Check(std::memcmp(Curve(filter, kFftFilterCurveReference), curve, kFftFilterCurveFloats * 4) == 0);

    char again[260];
    std::snprintf(again, sizeof again, "%sagain.frf", fuzz::kFolder);
    Check(SaveFftFilterPreset(filter, state, again, sizeof again) == 1);
    // Read back into a second compound's part, not a lone filter: the factory makes no 202 alone,
    // and a part without its compound takes no lock, so it would refuse the bypass.
    Held back;
    CAudioEffect* other = back.fx->Part(202);
    FftFilterPresetState got;
    Check(LoadFftFilterPreset(other, got, again) == 1);
    Check(got.spectralSim == sim);
    Check(other->IsPaused() == filter->IsPaused());
    for (int32_t id : kParams) Check(Near(filter->GetParameterValue(id), other->GetParameterValue(id)));
    const int32_t saved = sim ? kFftFilterCurveReference : kFftFilterCurveFilter;
    Check(std::memcmp(Curve(filter, saved), Curve(other, saved), kFftFilterCompanionBytes) == 0);
    return 0;
}
