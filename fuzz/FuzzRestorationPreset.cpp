// Fuzz entry point of the restoration presets: the real-time spectral editor's ".frf", ".deh",
// ".voc" (and ".dhf") with their 4096-byte curve companions, the master section's ".dhf", the dehisser's ".deh" of the global
// state, declipping's ".dcl", the noise reduction's ".nrd" and its advanced settings' ".eff". The input's first byte picks the
// reader (and the ".dhf" and master-mode variants), the next two the length of the text; the
// rest is the companion. A taken spectral preset holds only values inside its controls' ranges
// and a curve of finite gains not below 0.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DSP/fftfilter/Dehisser.h"
#include "DSP/fftfilter/NoiseReduction.h"
#include "DSP/fftfilter/SpectralEdit.h"
#include "DSP/fftfilter/SpectralState.h"
#include "DSP/restore/Declip.h"
#include "fuzz/FuzzSupport.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckRange(int32_t mode, int32_t id, float v) {
    Check(std::isfinite(v));
    switch (id) {
    case kSeLevel: Check(v >= kSeLevelMin && v <= kSeLevelMax); break;
    case kSeAbsorption: Check(v >= 0 && v <= 100); break;
    case kSeMix: Check(v >= 0 && v <= (mode == kSpectralEditDehisser ? 30 : 40)); break;
    case kSeOverlapMode: Check(v >= 1 && v <= (mode == kSpectralEditVocoder ? 3 : 2)); break;
    case kSeDrawmode:
    case kSeNotes:
    case kSeFreqScale:
    case kSeLevelScale: Check(v >= 1 && v <= 2); break;
    case kSeScrollX: Check(v >= 0 && v <= 10000); break;
    case kSeScrollY:
    case kSeScrollYFilter:
    case kSeZoomX: Check(v >= 0 && v <= 1000); break;
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    plat::ClearMemoryFiles();
    if (size < 3) return 0;
    const uint8_t pick = data[0];
    const size_t rest = size - 3;
    const size_t head = std::min(rest, size_t(data[1]) | (size_t(data[2]) << 8));
    const std::string text(reinterpret_cast<const char*>(data + 3), head);
    const std::string companion(reinterpret_cast<const char*>(data + 3 + head), rest - head);
    switch (pick % 6) {
    case 0:
    case 1:
    case 2: {
        const int32_t mode = kSpectralEditDehisser + pick % 6;
        SpectralEffectPreset p;
        const bool withCompanion = (pick & 0x10) || !companion.empty();
        const int32_t r = ParseSpectralEffectPreset(mode, (pick & 0x8) != 0, text, withCompanion ? &companion : nullptr, &p);
        if (r != kSpectralPresetRead) {
            Check(r == kSpectralPresetBadCompanion || r == kSpectralPresetSimulator);
            return 0;
        }
        for (const auto& kv : p.params) CheckRange(mode, kv.first, kv.second);
        for (const auto& kv : p.named) Check(std::isfinite(kv.second) && kv.second >= -100 && kv.second <= 100);
        if (p.hasCurve) {
            Check(p.curve.size() == size_t(kSeCompanionBytes / 4) && mode != kSpectralEditDehisser);
            for (float v : p.curve) Check(std::isfinite(v) && v >= 0);
        }
        break;
    }
    case 3: {
        const std::string path = fuzz::PutInput("p.deh", data + 3, head);
        ReadDehisserPreset(path.c_str(), (pick & 0x8) ? 1 : 0);
        break;
    }
    case 4:
        if (pick & 0x40) {
            // The master section's ".dhf" with its companion.
            MasterDehissPreset m;
            const int32_t r = ParseMasterDehisserPreset(text, (pick & 0x10) ? &companion : nullptr, &m);
            if (r != kSpectralPresetRead) {
                Check(r == kSpectralPresetBadCompanion);
                return 0;
            }
            Check(m.range >= 1 && m.range <= 3 && m.absorption >= 0 && m.absorption <= 100 && m.reduction >= 0 &&
                  m.reduction <= 30 && m.level >= -40 && m.level <= 20 && m.lastGain > 0 && m.lastGain <= 10);
            Check(!m.hasCurve || m.curve.size() == size_t(kSeCompanionBytes / 4));
            break;
        }
        ReadDeclipPreset(fuzz::PutInput("p.dcl", data + 3, head).c_str());
        break;
    default:
        if (pick & 0x40) {
            // The advanced settings' ".eff" with its curve companion.
            const std::string path = fuzz::PutInput("p.eff", data + 3, head);
            fuzz::PutInput("p.effx", data + 3 + head, rest - head);
            if (ReadNoiseSetupFile(path.c_str()) == kNoiseSetupRefused) return 0;
            const GlobalSpectralState& g = SpectralState();
            const SpectralFilterSettings& s = g.s;
            Check(IsSpectralFftSize(s.Resolution) && s.Resolution <= kNrMaxFftSize && g.AllocatedFftSize == s.Resolution);
            Check(s.Min_Range < s.Max_Range && s.Anal_Frames >= 1 && s.Anal_Frames <= 60 && s.Mode >= 1 && s.Mode <= 3);
            Check(s.Edit_Mode >= 2 && s.Edit_Mode <= 3 && s.Zoomy >= 0 && s.Zoomy <= 1000 && s.Zoomx >= 0);
            Check(g.LevelMin >= 1 && g.LevelMax <= 100000);
            for (int32_t k = 0; k < 3; ++k)
                for (int32_t i = 0; i < s.Resolution / 2; ++i) Check(std::isfinite(g.Filter[k][i]) && std::isfinite(g.Result[k][i]));
            break;
        }
        ReadNoiseReductionPreset(fuzz::PutInput("Setup.nrd", data + 3, head).c_str());
        break;
    }
    return 0;
}
