#include "ui/spectral/EngineSelection.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/EffectAdapters.h"
#include "DSP/ParamBridge.h"
#include "DSP/fftfilter/EngineAnalysis.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/MixerService.h"
#include "engine/devices/OutputDevices.h"
#include "project/ObjectValues.h"
#include "ui/spectral/SpectralSource.h"

namespace {
constexpr const char* kModule = "SPECTRAL";
// The longest stretch of the chosen audio the FFT filter's analysis reads.
constexpr double kFilterAnalysisSeconds = 20.0;
}  // namespace

int32_t AnalyseSelection(CDSPAEngine& e, ProjektInfo* project, ProjektInfo*, double analysisSeconds) {
    FftSetup* s = e.fftSetup;
    if (!s || !e.fftWork || !project) return 1;
    ProjektInfo* source = project;
    int64_t start = 0, range = 0;
    if (project->pi_Kind == kProjektVip) {
        // What to analyse without a selected object is open: nothing.
        PlayListEntry* o = FindFirstSelectedObject(project);
        if (!o || !o->ple_PI) return 1;
        source = o->ple_PI;
        start = o->ple_SourceStart;
        range = std::min<int64_t>(o->ple_SourceEnd, source->pi_Length) - start;
    } else {
        const int32_t lo = std::min(project->pi_RangeInfo.ri_Left, project->pi_RangeInfo.ri_Right);
        const int32_t hi = std::max(project->pi_RangeInfo.ri_Left, project->pi_RangeInfo.ri_Right);
        start = hi > lo ? lo : 0;
        range = hi > lo ? hi - lo : project->pi_Length;
    }
    SampleInfo* first = FirstTrack(source);
    if (!first || range <= 0) return 1;
    const int64_t total = source->pi_Length;
    const bool limited = analysisSeconds != 0;
    const int64_t T = int64_t(double(std::max(1, GetProjectSampleRate(source))) * analysisSeconds);
    int64_t c = range;
    switch (s->filterMode) {
    case 1: c = limited ? std::min(range, T) : range; break;
    case 2: c = limited ? std::min(range / 2, T) : range; break;
    case 3:
        c = std::min(range / 2, T);
        start = start + range - c;
        break;
    default: return 1;
    }
    const int32_t n = s->fftLength;
    if ((s->analysisResolution == 0 || s->analysisResolution == 1) && n >= 2048 && c < n / 4 + n / 2) {
        ShowMessage(n == 2048 ? "Sample or Range not long enough! Please increase the lenght! "
                              : "Sample or Range not long enough! Please choose lower resolution or increase the lenght! ",
                    kMbOk);
        return 1;
    }
    SampleInfo* second = TrackCount(source) >= 2 ? TrackAt(source, 1) : nullptr;
    const bool interleaved = first->si_Channels == 2;
    auto pass = [&](int32_t channel, int32_t progressA, int32_t channels) {
        spectralsrc::ChannelReader r(interleaved || channel == 0 ? first : second, interleaved ? 2 : 1,
                                     interleaved ? channel : 0, kModule);
        if (!r.vp) return 0;
        return AnalyseSpectrum(e, spectralsrc::ChannelReader::Read, &r, start, c, total, progressA, channels);
    };
    int32_t result = 1;
    FftWork& w = *e.fftWork;
    if (!interleaved && !second) {
        result = pass(0, 0, 1);
    } else {
        const int32_t mode = s->channelMode;
        if (mode == 1 || mode == 3) {
            w.accumulate = mode == 3;
            result = pass(0, 0, 2);
            w.accumulate = 0;
        }
        if (result && (mode == 2 || mode == 3)) result = pass(1, 1, 2);
    }
    if (result) {
        w.analysisValid = 1;
        w.workSize = n;
    }
    return result;
}

bool AnalyseFilterSelection(CDSPAEngine& e) {
    FftSetup* s = e.fftSetup;
    if (!s || !e.fftWork || !AnalysisTargetOf(e, 1)) return false;
    s->analysisResolution = 0, s->analysisTaper = 2, s->channelMode = 3, s->filterMode = 1;
    // Valid afterwards only when this pass analysed something.
    e.fftWork->analysisValid = 0;
    ProjektInfo* pi = svc::mixer::GetMixerProject();
    const int32_t r = AnalyseSelection(e, pi ? pi : CurrentProjekt, nullptr, kFilterAnalysisSeconds);
    return r == 1 && e.fftWork->analysisValid == 1;
}

int32_t AnalyseFftFilterObject(CAudioEffect* filter, float* analysis, int32_t count) {
    CAECCompoundInterface* adapter = nullptr;
    if (!filter || !analysis || count <= 0 || filter->Command(1, &adapter) != 0 || !adapter) return 0;
    CDSPAEngine* e = adapter->Engine();
    if (!e || !AnalyseFilterSelection(*e)) return 0;
    const int32_t n = e->fftSetup->fftLength;
    const float* target = AnalysisTargetOf(*e, 1);
    if (target && target != analysis) std::copy(target, target + std::min(count, n / 2 + 1), analysis);
    return 1;
}

bool AnalyseSelectionInto(CDSPAEngine& e, float* into, int32_t count) {
    float* target = into && count > 0 && e.fftWork && e.fftSetup ? AnalysisTargetOf(e, 1) : nullptr;
    if (!target) return false;
    const int32_t floats = e.fftSetup->fftLength / 2 + 1;
    const std::vector<float> kept(target, target + floats);
    const int32_t valid = e.fftWork->analysisValid, workSize = e.fftWork->workSize;
    const float top = e.bridge ? e.bridge->GetSpectrumRange("SpektrMax") : 0.0f;
    const float bottom = e.bridge ? e.bridge->GetSpectrumRange("SpektrMin") : 0.0f;
    const bool ok = AnalyseFilterSelection(e);
    if (ok) std::copy(target, target + std::min(count, floats), into);
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    std::copy(kept.begin(), kept.end(), target);
    e.fftWork->analysisValid = valid, e.fftWork->workSize = workSize;
    if (e.bridge) e.bridge->SetSpectrumRange("SpektrMax", top), e.bridge->SetSpectrumRange("SpektrMin", bottom);
    return ok;
}
