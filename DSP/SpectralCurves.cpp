/*
 * Works on half spectra and spectral gain curves: it gates, smooths and stretches curves, turns a
 * weighted spectrum into display magnitudes or a meter value, and paces display updates. The three
 * group smoothers feed group means to one shared line drawer, then overwrite the lowest bins with
 * the unsmoothed input. The magnitude and meter stages weight a zeroed scratch copy and go back to
 * the time domain before they measure. Nothing is kept here between calls: smoothing state, meter
 * state and throttle counters belong to the caller, who passes the same ones in again.
 */
#include "DSP/SpectralCurves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSP/DspBuffer.h"
#include "DSP/DspEngine.h"
#include "DSP/EffectMeters.h"
#include "DSP/FftBlocks.h"
#include "platform/dsp/Fft.h"

namespace {

constexpr float kOff = 1e-5f;
// A gain between the two limits is neither on nor off, so a neighbour at 1.5e-5 keeps a peak from
// counting as isolated.
constexpr float kOn = 2e-5f;

// The caller's work area, or one of memory type 26 for this call.
class WorkArea {
public:
    WorkArea(float* given, int32_t floats) : data_(given) {
        if (!data_ && floats > 0) {
            data_ = static_cast<float*>(MyGlobalAlloc(floats * int32_t(sizeof(float)), kDspMemType));
            made_ = floats;
        }
        // A given area is cleared as well. The spectral stages fill fewer floats than the
        // transform spans and rely on the rest being zero.
        if (data_) std::memset(data_, 0, size_t(floats) * sizeof(float));
    }
    ~WorkArea() {
        if (made_) MyGlobalFree(data_, made_ * int32_t(sizeof(float)), kDspMemType);
    }
    // A copy would free the same block a second time.
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;
    float* get() const { return data_; }

private:
    float* data_ = nullptr;
    // Floats allocated here; 0 for a given area, which stays the caller's and is not freed.
    int32_t made_ = 0;
};

// Fills the bins after the previous centre up to the new one on the line between the two means.
struct Joiner {
    float* out;
    int32_t last;   // highest bin that may be written
    int32_t prevC;
    float prevMean = 0.0f;
    // Writes bins prevC + 1 to c. A centre at or before prevC writes nothing but still becomes the
    // start of the next line, which is how the first group replaces the smoothers' preset prevC.
    void Join(int32_t c, float mean, bool slopeIsMeanOnTie, int32_t n, bool growingRule) {
        const float slope = c == prevC ? (slopeIsMeanOnTie ? mean : 0.0f) : (mean - prevMean) / float(c - prevC);
        for (int32_t k = prevC + 1; k <= c; ++k) {
            // Stops once prevC + k + 1 reaches n: with n 1024 and prevC 500, bin 522 is the last
            // one written.
            if (growingRule && 2 * prevC + 2 + (k - prevC - 1) >= n) break;
            if (k >= 0 && k <= last) out[k] = prevMean + slope * float(k - prevC);
        }
        prevC = c;
        prevMean = mean;
    }
};

// The product is formed in 64 bits so that a large count cannot overflow before the size test.
bool ValidCount(int32_t count) { return count > 0 && plat::dsp::IsFftSize(int64_t(2) * count); }

// b + c max(0, 1 - a / E) on count complex bins.
void SubtractionGain(float* x, const float* e, int32_t count, float a, float b, float c) {
    for (int32_t i = 0; i < count; ++i) {
        // With a 1, e 4, b 0.1 and c 0.9 the gain is 0.1 + 0.9 x 0.75 = 0.775. Where e is 0 the
        // quotient is infinite or not a number; fmax then yields 0 and the gain falls to the floor
        // b.
        const float g = b + c * std::fmax(0.0f, 1.0f - a / e[i]);
        x[2 * i] *= g;
        x[2 * i + 1] *= g;
    }
}

}  // namespace

void GateIsolatedPeaks(const float* g, float* out, const float* levels, int32_t n, float thresholdDb) {
    if (!g || !out || !levels || n < 8) return;
    const int32_t low = 2 * (n / 128), half = n / 2;
    // For n 2048 this tests bins 32 to 1021; the upper end leaves room to read j + 2. Bins that
    // are not gated are not written here, so out must already hold the curve.
    for (int32_t j = std::max(low, 1); j <= half - 3; ++j) {
        if (!(g[j - 1] <= kOff) || !(g[j] > kOn)) continue;
        if (g[j + 1] > kOn && g[j + 2] <= kOff) {
            // With thresholdDb -60 the limit is 25 dB: a weighted level sum of 10 gives 20 dB and
            // the pair is gated.
            if (20.0f * std::log10(levels[j] + 0.5f * levels[j + 1]) < thresholdDb + 85.0f) out[j] = out[j + 1] = kOff;
        } else if (g[j + 1] <= kOff) {
            if (20.0f * std::log10(levels[j]) < thresholdDb + 90.0f) out[j] = kOff;
        }
    }
    out[half - 2] = g[half - 2];
    out[half - 1] = g[half - 1];
    for (int32_t j = 0; j < low; ++j) out[j] = g[j];
}

void SmoothCurveOverlapped(const float* in, float* out, int32_t n, int32_t b) {
    if (!in || !out || n < 2 || b < 1) return;
    const int32_t last = n / 2, width = 2 * b;
    Joiner j{out, last, 10};
    float sum = 0.0f;
    int32_t count = 0;
    for (int32_t i = 0; i <= last; ++i) {
        sum += in[i];
        if (++count < width) continue;
        // With b 4 the groups are bins 0-7, 7-14 and so on, with centres 4 and 11. The first
        // centre only sets the starting point; the second fills bins 5 to 11. An incomplete last
        // group is dropped, so bins after the last centre keep what out held.
        j.Join(i - (b / 2 + 1), sum / float(width), false, n, false);
        sum = 0.0f;
        count = 0;
        --i;  // the next group starts on this group's last bin
    }
    for (int32_t i = 0; i <= n / 128; ++i) out[i] = in[i];
}

void SmoothCurveGroups(const float* in, float* out, int32_t n, int32_t b) {
    if (!in || !out || n < 2 || b < 1) return;
    const int32_t last = n / 2;
    Joiner j{out, last, b - 1};
    float sum = 0.0f;
    int32_t count = 0;
    for (int32_t i = 0; i <= last; ++i) {
        sum += in[i];
        if (++count < b) continue;
        // Groups do not overlap here: with b 8 they end on bins 7 and 15, the centres are 2 and
        // 10, and the second join fills bins 3 to 10.
        j.Join(i - b / 2 - 1, sum / float(b), true, n, false);
        sum = 0.0f;
        count = 0;
    }
    for (int32_t i = 0; i <= n / 64; ++i) out[i] = in[i];
}

void SmoothCurveGrowing(const float* in, float* out, int32_t n, int32_t b) {
    if (!in || !out || n < 2 || b < 1) return;
    const int32_t last = n;
    Joiner j{out, last, 10};
    float exact = float(b);
    int32_t width = b;
    float sum = 0.0f;
    int32_t count = 0;
    for (int32_t i = 0; i <= last; ++i) {
        sum += in[i];
        if (++count < width) continue;
        j.Join(i - (b / 2 + 1), sum / float(width), false, n, true);
        sum = 0.0f;
        count = 0;
        // The unrounded width carries the growth, since rounding each time would hold small widths
        // still: from 10 the widths run 10, 10, 11, 12. With b 1 the loop stays on bin 1 until the
        // width reaches 2, then moves on.
        exact *= 1.09f;
        width = std::max(1, int32_t(exact));
        if (i > 0) --i;
    }
    for (int32_t i = 0; i <= n / 128; ++i) out[i] = in[i];
}

void SmoothCurveRiseFall(const float* in, float* out, float* state, int32_t n, float fallPercent, float risePercent) {
    if (!in || !out || !state) return;
    for (int32_t i = 0; i < n / 2; ++i) {
        // k is the share of the old state that is kept. A fallPercent of 100 never lets the curve
        // fall, while a risePercent of 100 still lets it rise by about 2 percent of the gap per
        // frame.
        const float k = in[i] >= state[i] ? risePercent / 102.0f : fallPercent / 100.0f;
        const float v = state[i] * k + (1.0f - k) * in[i];
        out[i] = state[i] = v;
    }
}

void StretchCurveLinear(int32_t start, int32_t length, const float* in, float* out, float factor) {
    // A factor of 1 returns without copying, so out keeps its old contents.
    if (!in || !out || factor == 0.0f || factor == 1.0f || length <= 0 || start < 0) return;
    const int32_t outLength = int32_t(std::min<double>(std::trunc(double(factor) * length), length));
    const float step = 1.0f / factor;
    float phase = 0.0f, previous = 0.0f, current = 0.0f;
    int32_t next = start;
    for (int32_t j = 0; j < outLength; ++j) {
        phase += step;
        // With factor 0.5 each output takes two inputs, giving in[0], in[2] and so on from start.
        // With factor 2 the output begins 0, 0, in[0] / 2, in[0]. Above 1 the writes overtake the
        // reads, so out must not be in.
        while (phase >= 1.0f) {
            phase -= 1.0f;
            previous = current;
            if (next < start + length) current = in[next++];
        }
        out[start + j] = previous + phase * (current - previous);
    }
}

int32_t SpectralMagnitudeBlock(int32_t count, const float* spectrum, float* magnitudes, int32_t* status,
                               CDSPAEngine*, int32_t mode, const float* power, const float* profile, float a,
                               float b, float c, float* work) {
    if (status) *status = 0;
    if (!ValidCount(count) || !spectrum || !magnitudes) return 0;
    WorkArea area(work, SpectralMagnitudeWork(count));
    float* x = area.get();
    if (!x) return 0;
    float* e = x + 4 * count + 2;
    float* m = e + 4 * count + 2;
    const int32_t points = 2 * count;
    // The last complex pair, at points and points + 1, stays at the zero set by the work area.
    std::memcpy(x, spectrum, size_t(points) * sizeof(float));
    if (mode == 1 && power) {
        std::memcpy(e, power, size_t(count) * sizeof(float));
        plat::dsp::VectorSqrt(e, count);
        SubtractionGain(x, e, count, a, b, c);
    } else if (mode == 2 && profile) {
        for (int32_t i = 0; i < count; ++i) {
            const float d = a * profile[i];
            if (d == 0.0f) continue;  // no division by zero
            x[2 * i] /= d;
            x[2 * i + 1] /= d;
        }
    }
    RealFftInverse(x, points);
    const double w = 2.0 * M_PI / double(points - 1);
    // A Hann window with a peak of 20, applied in the time domain; its ends are 0.
    for (int32_t i = 0; i < points; ++i) x[i] *= 20.0f * float((1.0 - std::cos(w * i)) * 0.5);
    RealFftForward(x, points);
    for (int32_t i = 0; i < count; ++i) {
        float re = x[2 * i], im = x[2 * i + 1];
        // Only exact zeros are replaced, so an empty bin gives about 0.00014 and a later logarithm
        // stays finite.
        if (re == 0.0f) re = 0.0001f;
        if (im == 0.0f) im = 0.0001f;
        m[i] = re * re + im * im;
    }
    plat::dsp::VectorSqrt(m, count);
    std::memcpy(magnitudes, m, size_t(count) * sizeof(float));
    return 1;
}

namespace {
void MeterSpectrum(EffectMeter* meter, const float* spectrum, int32_t count, float* state, const float* power, float a,
                   float b, float c, float* work, bool subtracted) {
    if (!ValidCount(count) || !spectrum || !state) return;
    WorkArea area(work, SpectralMeterWork(count));
    float* x = area.get();
    if (!x) return;
    std::memcpy(x, spectrum, size_t(count) * sizeof(float));
    if (subtracted) {
        // Leaves before the meter and *state are touched.
        if (!power) return;
        float* e = x + 4 * count + 2;
        std::memcpy(e, power, size_t(count) * sizeof(float));
        plat::dsp::VectorSqrt(e, count);
        SubtractionGain(x, e, count, a, b, c);
    }
    RealFftInverse(x, 2 * count);
    float v = *state;
    // The subtracted reading follows the lowest signed sample, so from a state of 0 a block
    // without negative samples reads 0. The plain one follows the largest absolute sample.
    for (int32_t i = 0; i < 2 * count; ++i) v = subtracted ? std::min(v, x[i]) : std::max(v, std::fabs(x[i]));
    StoreMeterValue(meter, std::fabs(v * 517.7551f), 0);
    *state = 0.0f;
}
}  // namespace

void MeterSubtractedPeak(EffectMeter* meter, const float* spectrum, int32_t count, float* state, const float* power,
                         float a, float b, float c, float* work) {
    MeterSpectrum(meter, spectrum, count, state, power, a, b, c, work, true);
}

void MeterSpectrumPeak(EffectMeter* meter, const float* spectrum, int32_t count, float* state, float* work) {
    MeterSpectrum(meter, spectrum, count, state, nullptr, 0, 0, 0, work, false);
}

int32_t CopyAnalysisToDisplay(int32_t len, const float* curve, const float* analysis, int32_t*, CDSPAEngine* engine) {
    if (!engine || !engine->bridge || !curve || !analysis || len < 2) return 0;
    const int32_t half = len / 2;
    float* target = engine->bridge->GetBuffer("Analysebuffer", half * int32_t(sizeof(float)));
    if (!target) return 0;
    std::memcpy(target, analysis, size_t(half) * sizeof(float));
    if (engine->fftWork) {
        DspBuffer& display = engine->fftWork->arrays[kFftDisplayCurve];
        // The copy is cut to the display array's size; the result is 1 even when this curve could
        // not be stored.
        if (display.data) std::memcpy(display.data, curve, size_t(std::min(half, display.floats)) * sizeof(float));
    }
    return 1;
}

int32_t ThrottleCounter(DisplayThrottle& t) {
    // Repeated calls within a block count it once, because the caller clears armed only for a new
    // block.
    if (!t.armed) {
        t.counter += 1024;
        t.armed = 1;
    }
    // With limit 4096 the fifth block fires, as 4096 itself is not above the limit. fired then
    // stays 1 until the caller clears it.
    if (t.counter > t.limit) {
        t.counter = 0;
        t.fired = 1;
        return 1;
    }
    return t.fired;
}

int32_t ThrottleByLoad(DisplayThrottle& t, float scale, float playbackLoad) {
    float interval = scale != 0.0f ? 8.0f / scale : 8.0f;
    if (playbackLoad > 95.0f)
        interval = 30000.0f;
    else if (playbackLoad < 85.0f)
        interval = 8.0f;
    else if (playbackLoad < 95.0f)
        interval = 16.0f;
    if (!t.armed) {
        t.counter += 1024;
        t.armed = 1;
    }
    // With length 1024 an interval of 8 fires on the ninth block and 16 on the seventeenth. The
    // product is taken in float because length x 30000 can exceed 32 bits.
    if (float(t.counter) > float(t.length) * interval) {
        t.counter = 0;
        t.fired = 1;
        return 1;
    }
    return t.fired;
}
