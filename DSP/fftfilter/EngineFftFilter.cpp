/*
 * Keeps the FFT filter's state for each engine in a map keyed by the engine's address, sets its
 * defaults and drawing objects, and computes the curve that makes one spectrum resemble another.
 * AttachEngineFftFilterState must run first: without a state the other functions do nothing, and
 * ComputeEngineSimulatorCurve answers with a flat curve. That function loads both spectra through
 * LoadStaticCurve, divides and smooths them in MatchSpectra, limits the sum and checks the range.
 * The steps share the state's Filter1 and Result1, so each computation overwrites what the last
 * one left there.
 */
#include "DSP/fftfilter/EngineFftFilter.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "DSP/DspBuffer.h"
#include "DSP/DspEngine.h"
#include "DSP/ParamBridge.h"
#include "DSP/SpectralCurves.h"
#include "core/services/DspHostService.h"

namespace {

// Red sits in the lowest byte, as in a Windows COLORREF: Rgb(47, 104, 144) is 0x90682F.
constexpr ViewColour Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// The Resolution the engine's arrays can serve: a power of two up to their size.
int32_t CurveResolution(const EngineFftFilterState& s) {
    // A Resolution that is no FFT size falls back to the full array size, and a larger one is cut
    // to it.
    const int32_t n = s.settings.Resolution;
    return IsSpectralFftSize(n) ? std::min(n, kEngineCurveResolution) : kEngineCurveResolution;
}

// The bins in use according to workingSize, which is kept apart from settings.Resolution; the two
// counts can differ.
int32_t HalfWorking(const EngineFftFilterState& s) {
    return std::clamp(s.curves.workingSize / 2, 0, kEngineCurveResolution / 2);
}

// SmoothSpectrumLog: means over blocks growing from width 8 by 1.09, joined by lines; n + 1
// values read. In place through a copy.
void SmoothLog(float* values, int32_t n) {
    std::vector<float> in(values, values + n + 1);
    SmoothCurveGrowing(in.data(), values, n, 8);
}

void ReleaseGdi(EngineFftFilterState& s) {
    // Each slot is nulled after its delete, so a later release cannot delete the same handle
    // twice.
    for (void*& o : s.gdi) {
        svc::dsphost::DeleteGdiObject(o);
        o = nullptr;
    }
}

void ApplyDefaults(CDSPAEngine& e, EngineFftFilterState& s) {
    s.displaySetUp = 1;
    SpectralFilterSettings& f = s.settings;
    f.Resolution = 2048;
    f.Drawmode = 1;
    f.Freq_lin_vs_log = 2, f.dB_lin_vs_log = 2;
    f.Analyse_Accuracy = 1;
    f.Notes_vs_kHz = 1;
    f.Threshold = -120;
    f.Edit_Mode = 2;
    f.Max_Range = 32, f.Min_Range = -150;
    f.Channels = 3;
    f.Gitter = 2;
    f.Number_Figures = 3;
    f.Filter_Precision = 3;
    f.Analyse_Precision = 0;
    f.Morph_Mode = 2;
    f.Anal_Frames = 1;
    f.Zoomx = 0;
    f.Scrollx = 1.0f, f.Scrolly = 600.0f;
    f.Zoomy = 600, f.Zoomy_Filter = 600.0f;
    f.Mode = 1;
    EngineCurveSet& c = s.curves;
    c.allocatedSize = c.workingSize = 2048;
    c.displaySwitches[0] = 1, c.displaySwitches[1] = 0, c.displaySwitches[2] = 1, c.displaySwitches[3] = 1;
    c.resolutionIndex = 3;
    c.Volold = 1.0f;
    s.secondDisplay[0] = s.secondDisplay[1] = 0;
    // Clearing the flag makes this a one-time step: later display set-ups leave the user's
    // settings alone.
    s.defaultsPending = 0;
    e.AllocKindBuffers();
}

// LimitCurveEnergy: the curve scaled down (never up) so that its sum over the output gain does
// not pass the reference's.
void LimitCurveEnergy(const EngineFftFilterState& s, const float* reference, float* curve, int32_t n) {
    // The factor is reference sum times gain over curve sum. At Vol 0, a curve summing to 2000
    // against a reference of 1000 is halved; at Vol +20 the gain is 10, the factor 5, and the
    // curve stays as it is. A reference summing to zero or less brings the curve to zero.
    const double g = std::pow(10.0, double(s.settings.Vol) * 0.05);
    double sum = 0, ref = 0;
    for (int32_t i = 0; i < n; ++i) sum += curve[i], ref += reference[i];
    if (sum <= 0 || g <= 0) return;
    const double r = std::max(ref, 0.0) / (sum / g);
    if (r < 1)
        for (int32_t i = 0; i < n; ++i) curve[i] = float(curve[i] * r);
}

}  // namespace

namespace {
// Guards the map alone, not the states it points to.
std::mutex g_StatesLock;
std::unordered_map<const CDSPAEngine*, EngineFftFilterState*>& States() {
    static std::unordered_map<const CDSPAEngine*, EngineFftFilterState*> states;
    return states;
}
}  // namespace

void AttachEngineFftFilterState(CDSPAEngine& engine) {
    EngineFftFilterState* s = NewDspBlock<EngineFftFilterState>();
    if (!s) return;
    // These pointers lead into the state's own arrays, so a state must not be copied or moved to
    // another address.
    s->curves.Filter1 = s->filter1;
    s->curves.Result1 = s->result1;
    s->curves.allocatedSize = s->curves.workingSize = kEngineCurveResolution;
    std::fill(std::begin(s->filter1), std::end(s->filter1), 1.0f);
    // The state enters the map once it is filled in, so a lookup never meets a half-made one. The
    // map entry is its owner: attach once per engine and pair it with a release. If the allocation
    // failed, the engine simply has no state.
    std::lock_guard<std::mutex> hold(g_StatesLock);
    States()[&engine] = s;
}

void ReleaseEngineFftFilterState(CDSPAEngine& engine) {
    EngineFftFilterState* s = nullptr;
    {
        // The entry leaves the map under the lock, and the state is freed after it. New lookups
        // then find nothing, but a pointer fetched earlier dangles, so its users must be done by
        // now.
        std::lock_guard<std::mutex> hold(g_StatesLock);
        auto it = States().find(&engine);
        if (it == States().end()) return;
        s = it->second;
        States().erase(it);
    }
    ReleaseGdi(*s);
    DeleteDspBlock(s);
}

// The lock is dropped on return; the pointer is good until ReleaseEngineFftFilterState runs for
// this engine.
EngineFftFilterState* FftFilterStateOf(const CDSPAEngine& engine) {
    std::lock_guard<std::mutex> hold(g_StatesLock);
    auto it = States().find(&engine);
    return it == States().end() ? nullptr : it->second;
}

void InitFftFilterDisplay(CDSPAEngine& e, bool onlyWhenPending) {
    EngineFftFilterState* s = FftFilterStateOf(e);
    if (!s || (onlyWhenPending && !s->defaultsPending)) return;
    if (e.spectrumRange) e.spectrumRange->min = 2500.0f, e.spectrumRange->max = 9200000.0f;
    // Settings are reset only while defaults are pending, whereas the colours, divisions and level
    // scale below are set again on each call that gets this far.
    if (s->defaultsPending) ApplyDefaults(e, *s);
    EngineFftFilterDisplay& d = s->display;
    const ViewColour colours[12] = {Rgb(47, 104, 144),
                                    Rgb(94, 136, 165),
                                    Rgb(255, 0, 0),
                                    Rgb(255, 255, 0),
                                    Rgb(0, 255, 255) | kPaletteRelative,
                                    Rgb(0, 255, 255) | kPaletteRelative,
                                    Rgb(0, 255, 255) | kPaletteRelative,
                                    Rgb(255, 0, 0) | kPaletteRelative,
                                    Rgb(255, 0, 0) | kPaletteRelative,
                                    Rgb(255, 255, 0) | kPaletteRelative,
                                    Rgb(255, 255, 0) | kPaletteRelative,
                                    0};
    std::copy(std::begin(colours), std::end(colours), d.colours);
    d.divisions[0] = 6, d.divisions[1] = 12, d.divisions[2] = 6, d.divisions[3] = 5;
    d.switches[0] = d.switches[1] = 0;
    s->curves.levelScale = 100.0f;
    s->curves.levelFactor = 1.1f;
    // Every call makes the objects anew: the earlier ones go first.
    ReleaseGdi(*s);
    using svc::dsphost::CreateSpectrumGdiObject;
    // Pens 0 to 11 take the colour of the same index, so the order of the colour table decides
    // which pen draws what; the brush in slot 13 shares colour 0.
    for (int32_t i = 0; i < 12; ++i) s->gdi[i] = CreateSpectrumGdiObject(kSpectrumGdiPen, d.colours[i]);
    s->gdi[12] = CreateSpectrumGdiObject(kSpectrumGdiBackgroundPen, 0);
    s->gdi[13] = CreateSpectrumGdiObject(kSpectrumGdiBrush, d.colours[0]);
    s->gdi[14] = CreateSpectrumGdiObject(kSpectrumGdiBackgroundBrush, 0);
    s->gdi[15] = CreateSpectrumGdiObject(kSpectrumGdiLabelFont, 0);
}

void CapEditedSpectrum(CDSPAEngine& e, const float* spectrum, float* filterOut) {
    EngineFftFilterState* s = FftFilterStateOf(e);
    if (!s || !spectrum || !filterOut || (s->settings.Mode != 0 && s->settings.Mode != 1)) return;
    const int32_t n = HalfWorking(*s);
    const double g = std::pow(10.0, double(s->settings.Vol) * 0.05);
    double a = 0, b = 0;
    for (int32_t i = 0; i < n; ++i) a += s->curves.Result1[i], b += spectrum[i];
    // The output gain is taken out of the result's sum, so at Vol +20 the result may reach ten
    // times the spectrum's sum before it is cut.
    a /= g;
    // Written as a negation so that a NaN sum also leaves here.
    if (!(a > 0)) return;
    const double r = std::max(b, 0.0) / a;
    if (r >= 1) return;
    // With Vol 0, a result sum of 3000 and a spectrum sum of 1500, r is 0.5: a bin of 8 becomes 4,
    // and over a spectrum value of 2 its gain becomes 2. The gains are derived from the cut result
    // so that both stay in step.
    for (int32_t i = 0; i < n; ++i) {
        s->curves.Result1[i] = float(s->curves.Result1[i] * r);
        // A silent bin keeps its gain: there is nothing to divide by.
        if (spectrum[i] != 0) filterOut[i] = s->curves.Result1[i] / spectrum[i];
    }
}

void LoadStaticCurve(CDSPAEngine& e, float* work, const float* curve) {
    EngineFftFilterState* s = FftFilterStateOf(e);
    if (!s || !work || !curve) return;
    // In modes 0 and 1 the curve serves as its own gain, so Result1 becomes its square and the cap
    // brings that down. Bins 2 and 4 at Vol 0 square to 4 and 16; 6 / 20 gives r = 0.3, and work
    // ends as 0.6 and 1.2. In other modes work must already hold gains, and the cap does nothing.
    if (s->settings.Mode == 0 || s->settings.Mode == 1)
        for (int32_t i = 0; i < HalfWorking(*s); ++i) work[i] = curve[i];
    const int32_t half = CurveResolution(*s) / 2;
    for (int32_t i = 0; i < half; ++i) s->curves.Result1[i] = curve[i] * work[i];
    CapEditedSpectrum(e, curve, work);
}

// Each of a, b and out needs resolution + 1 floats, twice the bins compared and one more, because
// the smoothing reads that far. a and b are smoothed in place, so the caller's spectra are
// changed.
void MatchSpectra(CDSPAEngine& e, float* a, float* b, float* out) {
    EngineFftFilterState* s = FftFilterStateOf(e);
    if (!s || !a || !b || !out) return;
    const int32_t resolution = CurveResolution(*s), n = resolution / 2;
    SmoothLog(a, resolution);
    SmoothLog(b, resolution);
    for (int32_t i = 0; i < n; ++i) out[i] = b[i] > 0 ? a[i] / b[i] : 0.0f;
    // The quotient is smoothed itself, so the normalised result is the smoothed one.
    for (int32_t i = n; i <= resolution; ++i) out[i] = n > 0 ? out[n - 1] : 0.0f;
    SmoothLog(out, resolution);
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += out[i];
    // Brings the mean gain to 1: 1024 bins summing to 2048 are each halved. A zero sum is left
    // alone.
    if (sum > 0)
        for (int32_t i = 0; i < n; ++i) out[i] = float(out[i] * double(n) / sum);
    std::copy(out, out + n, s->curves.Filter1);
    const float* analysis = e.bridge ? e.bridge->GetBuffer("Analysebuffer", n * 4) : nullptr;
    if (!analysis) return;
    float* filter = s->curves.Filter1;
    float* result = s->curves.Result1;
    for (int32_t i = 0; i < n; ++i) {
        // Edit_Mode 2 derives the result from the new filter. Edit_Mode 3 goes the other way where
        // the filter is not exactly 1: it keeps the result already in Result1 and recovers the
        // gain, so 6 over an analysis of 3 gives 2. This changes Filter1, not out.
        if (s->settings.Edit_Mode == 2) {
            result[i] = filter[i] * analysis[i];
        } else if (s->settings.Edit_Mode == 3) {
            if (filter[i] == 1.0f)
                result[i] = analysis[i];
            else if (analysis[i] != 0)
                filter[i] = result[i] / analysis[i];
        }
    }
}

uint8_t ComputeEngineSimulatorCurve(CDSPAEngine& e, const float* analysis, const float* reference, float* result,
                                    int32_t count) {
    EngineFftFilterState* s = FftFilterStateOf(e);
    bool ok = s && analysis && reference && result && count > 0;
    // The spectra are read over the working bins whatever count says, so a small count does not
    // permit shorter inputs.
    if (ok) {
        const int32_t resolution = CurveResolution(*s), n = std::min(resolution / 2, count);
        // Two halves of Resolution + 1 floats each, and the quotient's own.
        std::vector<float> scratch(3 * size_t(resolution + 1), 0.0f);
        float* a = scratch.data();
        float* r = a + resolution + 1;
        float* q = r + resolution + 1;
        LoadStaticCurve(e, a, analysis);
        LoadStaticCurve(e, r, reference);
        // Above the used bins the spectra hold their last value, so the widest blocks of the
        // smoothing see no edge.
        for (int32_t i = n; i <= resolution; ++i) a[i] = a[n - 1], r[i] = r[n - 1];
        // The reference is the dividend, so q is the gain that takes the analysis to the
        // reference.
        MatchSpectra(e, r, a, q);
        LimitCurveEnergy(*s, reference, q, n);
        // One bin outside the range rejects the whole curve; a NaN fails the comparisons too.
        for (int32_t i = 0; i < n && ok; ++i) ok = q[i] >= 1e-6f && q[i] <= 10000.0f;
        if (ok) {
            std::copy(q, q + n, result);
            std::fill(result + n, result + count, q[n - 1]);
        }
    }
    if (!ok) {
        // A rejected curve still leaves result usable, as a gain of 1 throughout; a negative count
        // writes nothing.
        if (result) std::fill(result, result + std::max(count, 0), 1.0f);
        return 0;
    }
    return 1;
}
