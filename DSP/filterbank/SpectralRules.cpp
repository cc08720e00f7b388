/*
 * Scales one spectral frame in place, bin by bin, with gains taken from a magnitude threshold,
 * from curves, or from both. The frame is interleaved real and imaginary values, of which bins 0
 * to n/2 - 1 are handled. The dehisser and compound entry points only turn their switches into a
 * curve flag and a gain kind, and one shared routine does the work. The static and dynamic filters
 * take their gains from the edit mode's curves, the dynamic one also from the position in a morph.
 * Nothing is kept between calls: frame, curves and scratch arrays belong to the caller.
 */
#include "DSP/filterbank/SpectralRules.h"

#include <algorithm>
#include <cmath>

#include "platform/dsp/Fft.h"

// c is the magnitude threshold and d the lowest gain, with e the span from d up to 1. Strength 50
// and reduction 20 dB give c = 9 * 0.7 = 6.3, d = 0.1, e = 0.9. Strength 0 gives c = 0, so the
// normal gain is 1 throughout.
DehissLaw DehissLawOf(float strength, float reductionDb) {
    DehissLaw l;
    l.c = float((std::pow(10.0, 0.02 * double(strength)) - 1.0) * 0.7);
    l.d = float(std::pow(10.0, -0.05 * double(reductionDb)));
    l.e = 1.0f - l.d;
    return l;
}

namespace {

enum class Gain { None, Normal, Removed };

// Exact zeros become 0.0001 so that |X| stays above 0; workA gets |X| of bins 0..n/2 - 1.
void Magnitudes(float* frame, int32_t half, float* workA) {
    for (int32_t k = 0; k < half; ++k) {
        float& re = frame[2 * k];
        float& im = frame[2 * k + 1];
        if (re == 0.0f) re = 0.0001f;
        if (im == 0.0f) im = 0.0001f;
        workA[k] = re * re + im * im;
    }
    // The loop stores squares; the root is taken in place over the whole array afterwards.
    plat::dsp::VectorSqrt(workA, half);
}

// Bins times the curve (when withCurve) and the dehisser gain of the kind. Each case is its own
// loop without branches inside, so that it vectorises.
void Apply(float* frame, int32_t n, const DehissSettings& s, const float* curve, bool withCurve, Gain gain,
           float* workA) {
    const int32_t half = n / 2;
    if (!withCurve && gain == Gain::None) {
        // Called for its effect on the frame too: exact zeros are raised even when no gain
        // applies.
        Magnitudes(frame, half, workA);
        return;
    }
    const float* c = withCurve ? curve : nullptr;
    if (gain == Gain::None) {
        // The curve alone reads no magnitude; the zeros are raised all the same.
        for (int32_t k = 0; k < half; ++k) {
            const float re = frame[2 * k], im = frame[2 * k + 1];
            const float g = c ? c[k] : 1.0f;
            frame[2 * k] = (re == 0.0f ? 0.0001f : re) * g;
            frame[2 * k + 1] = (im == 0.0f ? 0.0001f : im) * g;
        }
        return;
    }
    Magnitudes(frame, half, workA);
    const DehissLaw l = DehissLawOf(s.strength, s.reductionDb);
    const bool normal = gain == Gain::Normal;
    for (int32_t k = 0; k < half; ++k) {
        // With c = 6.3, a magnitude of 12.6 gives over = 0.5: normal gain 0.1 + 0.9 * 0.5 = 0.55,
        // removed gain 0.5. At or below 6.3, over is 0 and the gains are 0.1 and 1.
        const float over = std::max(0.0f, 1.0f - l.c / workA[k]);
        float g = normal ? l.d + l.e * over : 1.0f - over;
        if (c) g *= c[k];
        frame[2 * k] *= g;
        frame[2 * k + 1] *= g;
    }
}

Gain GainOf(int32_t removed) { return removed == 1 ? Gain::Removed : removed == 0 ? Gain::Normal : Gain::None; }

}  // namespace

void DehissBins(float* frame, int32_t n, const DehissSettings& s, const float* curve, int32_t curveEditor,
                float* workA) {
    if (!frame || !workA || n < 4) return;
    const bool b = s.bypass != 0, f = s.fftBypass != 0;
    // Outside the curve editor the curve and fftBypass have no say.
    if (curveEditor != 1) {
        Apply(frame, n, s, curve, false, b ? Gain::None : GainOf(s.removed), workA);
        return;
    }
    if (b && f) return Apply(frame, n, s, curve, false, Gain::None, workA);
    // The two switches act separately here: bypass drops the dehisser gain, fftBypass the curve.
    Apply(frame, n, s, curve, !f, b ? Gain::None : GainOf(s.removed), workA);
}

void CompoundBins(float* frame, int32_t n, const DehissSettings& s, const float* curve, float* workA) {
    if (!frame || !workA || n < 4) return;
    const bool b = s.bypass != 0, f = s.fftBypass != 0;
    bool withCurve = false;
    Gain gain = Gain::None;
    if (!(b && f)) {
        if (s.removed == 1) {
            // Bypass while listening to the removed part drops the curve as well, whereas with
            // removed at 0 the curve stays. Any other value of removed applies neither.
            if (!b) withCurve = !f, gain = Gain::Removed;
        } else if (s.removed == 0) {
            withCurve = !f;
            gain = b ? Gain::None : Gain::Normal;
        }
    }
    Apply(frame, n, s, curve, withCurve, gain, workA);
}

namespace {

inline void Scale(float* frame, int32_t k, float g) {
    frame[2 * k] *= g;
    frame[2 * k + 1] *= g;
}

bool MatchReady(const FilterCurves& c) { return c.startTarget && c.startAnalysis && c.endTarget && c.endAnalysis; }
bool CurvesReady(const FilterCurves& c) { return c.startCurve && c.endCurve; }

// First largest value over bins 1 .. half - 6; `none` when no value is above 0.
int32_t PeakOf(const float* v, int32_t half, int32_t none) {
    // The strict comparison below keeps the lowest bin among equal peaks.
    int32_t best = none;
    float top = 0.0f;
    for (int32_t i = 1; i <= half - 6; ++i)
        if (v[i] > top) top = v[i], best = i;
    return best;
}

}  // namespace

int32_t MorphShift(int32_t peakStart, int32_t peakEnd, const Morph& m) {
    if (peakStart == peakEnd || m.frames <= 0) return 0;
    // Rounds frame * (peakStart - peakEnd) / frames to the nearest bin. Peaks 100 and 40, halfway
    // through a morph of 30 frames: 15 / (30 / 60) = 30. The shift is negative when the end peak
    // lies higher.
    return int32_t(std::floor(m.frame / (m.frames / float(peakStart - peakEnd)) + 0.5f));
}

void FilterBinsStatic(float* frame, int32_t n, const FilterCurves& c) {
    if (!frame || n < 4) return;
    const int32_t half = n / 2;
    if (c.editMode == 2 && c.curve) {
        for (int32_t k = 0; k < half; ++k) Scale(frame, k, c.curve[k]);
    } else if (c.editMode == 3 && c.matchTarget && c.matchAnalysis) {
        // A target of 3 over an analysis of 2 gives a gain of 1.5.
        for (int32_t k = 0; k < half; ++k) Scale(frame, k, c.matchTarget[k] / c.matchAnalysis[k]);
    }
}

void FilterBinsDynamic(float* frame, int32_t n, int32_t dynamicMode, const FilterCurves& c, const Morph& m,
                       float* workA, float* workB) {
    if (!frame || n < 16) return;
    const int32_t half = n / 2;
    const bool match = c.editMode == 3;
    // Without the full set of curves for the mode the frame stays as it is; the lambdas below rely
    // on this check and index without testing.
    if (match ? !MatchReady(c) : (c.editMode != 2 || !CurvesReady(c))) return;
    auto startAt = [&](int32_t i) { return match ? c.startTarget[i] / c.startAnalysis[i] : c.startCurve[i]; };
    auto endAt = [&](int32_t i) { return match ? c.endTarget[i] / c.endAnalysis[i] : c.endCurve[i]; };
    // A morph of no length holds the start curve.
    if (m.frames <= 0) {
        for (int32_t k = 0; k < half; ++k) Scale(frame, k, startAt(k));
        return;
    }
    const float T = m.frames, t = m.frame;
    // Linear in t: from 1 to 0.5 over T = 10, t = 4 gives 0.8.
    auto fade = [&](float a, float b) { return a + (b - a) / T * t; };
    int32_t shift = 0;
    if (dynamicMode == 2 || dynamicMode == 3) {
        // In match mode the peaks come from the targets alone, not from the target to analysis
        // ratio used as gain.
        const int32_t ps = PeakOf(match ? c.startTarget : c.startCurve, half, 0);
        const int32_t pe = PeakOf(match ? c.endTarget : c.endCurve, half, half);
        shift = MorphShift(ps, pe, m);
    }
    switch (dynamicMode) {
    case 2:
        for (int32_t i = 0; i < half; ++i) {
            const int32_t j = i + shift;
            // Where the shifted index leaves 1 to half - 1, the fade runs towards unity gain. With
            // half = 8 and shift 3, bins 5 to 7 do so.
            Scale(frame, i, fade(startAt(i), j >= 1 && j < half ? endAt(j) : 1.0f));
        }
        break;
    case 3:
        for (int32_t i = 0; i < half; ++i) {
            const int32_t j = i + shift;
            // The end curve gives only its peak position here. At frame = frames the start curve's
            // peak has moved to the end peak's bin; bins whose shifted index is out of range use
            // their own start gain.
            Scale(frame, i, startAt(j >= 1 && j < half ? j : i));
        }
        break;
    case 4:
        // Power and phase, the magnitude scaled, the bins rebuilt from the polar form.
        if (!workA || !workB) return;
        for (int32_t i = 0; i < half; ++i) {
            const float re = frame[2 * i], im = frame[2 * i + 1];
            workA[i] = re * re + im * im;
            workB[i] = re == 0.0f && im == 0.0f ? 0.0f : std::atan2(im, re);
        }
        plat::dsp::VectorSqrt(workA, half);
        for (int32_t i = 0; i < half; ++i) {
            // The same gain as the default case, applied to the magnitude while the phase in workB
            // is kept.
            const float mag = workA[i] * fade(startAt(i), endAt(i));
            frame[2 * i] = std::cos(workB[i]) * mag;
            frame[2 * i + 1] = std::sin(workB[i]) * mag;
        }
        break;
    default:
        for (int32_t i = 0; i < half; ++i) Scale(frame, i, fade(startAt(i), endAt(i)));
        break;
    }
}
