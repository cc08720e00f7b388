/*
 * Designs FIR filters, builds windows and gain curves, and measures sampled curves. The equiripple
 * path lays a dense frequency grid, lets the exchange object move its extremal points until the
 * weighted error is level, then samples the result and transforms it back into taps. The response
 * path measures instead of evaluating a formula: it derives coefficients, runs an impulse through
 * the single-sample steps, takes the FFT magnitude, normalises it to its peak and folds it into
 * the caller's curve. No state is kept between calls; filter state belongs to the caller of a
 * step.
 */
#include "DSP/FilterDesign.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "DSP/DspBuffer.h"
#include "core/ErrorLog.h"
#include "core/Memory.h"
#include "platform/dsp/Fft.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A decaying feedback state would otherwise sink into denormal floats, which are slow on many
// processors.
float Flush(float v) { return std::fabs(v) < 1e-34f ? 0.0f : v; }

// Work arrays of the designers (memory type 12), freed together.
template <class T>
struct WorkArray {
    T* p = nullptr;
    int32_t bytes = 0;
    // False means a count of zero or less, a size beyond int32_t, or a failed allocation. Call it
    // once per object: a second call would overwrite the only pointer to the first block.
    bool Make(int64_t count) {
        if (count <= 0 || count * int64_t(sizeof(T)) > INT32_MAX) return false;
        bytes = int32_t(count * int64_t(sizeof(T)));
        p = static_cast<T*>(MyGlobalAlloc(bytes, kFilterDesignMemType));
        return p != nullptr;
    }
    ~WorkArray() {
        if (p) MyGlobalFree(p, bytes, kFilterDesignMemType);
    }
    T& operator[](int64_t i) { return p[i]; }
};

// ---- the Remez exchange ----

struct Remez {
    int32_t r = 0, gridSize = 0;
    WorkArray<double> grid, des, wt, err, ad, x, y;
    WorkArray<int32_t> ext, found;

    // Turns the extremal set into barycentric interpolation data: nodes x on the cosine axis, node
    // weights ad and values y. Run it after each change of ext, which ComputeA sees only through
    // these arrays.
    void CalcParms() {
        for (int32_t i = 0; i <= r; ++i) x[i] = std::cos(2.0 * kPi * grid[ext[i]]);
        // Multiplying in strides mixes large and small factors, so the running product stays in
        // range. For r = 20, ld is 19 / 15 + 1 = 2: first k = 0, 2 .. 20, then k = 1, 3 .. 19.
        const int32_t ld = (r - 1) / 15 + 1;
        for (int32_t i = 0; i <= r; ++i) {
            double denom = 1.0;
            const double xi = x[i];
            for (int32_t j = 0; j < ld; ++j)
                for (int32_t k = j; k <= r; k += ld)
                    if (k != i) denom *= 2.0 * (xi - x[k]);
            if (std::fabs(denom) < 1e-7) denom = 1e-7;
            ad[i] = 1.0 / denom;
        }
        double numer = 0.0, denom = 0.0, sign = 1.0;
        for (int32_t i = 0; i <= r; ++i) {
            numer += ad[i] * des[ext[i]];
            denom += sign * ad[i] / wt[ext[i]];
            sign = -sign;
        }
        // The common error size of the alternating solution. With y as set below, wt * (des - y)
        // comes to +delta, -delta, +delta and so on along the extremal set.
        const double delta = numer / denom;
        sign = 1.0;
        for (int32_t i = 0; i <= r; ++i) {
            y[i] = des[ext[i]] - sign * delta / wt[ext[i]];
            sign = -sign;
        }
    }

    double ComputeA(double freq) {
        double numer = 0.0, denom = 0.0;
        const double xc = std::cos(2.0 * kPi * freq);
        for (int32_t i = 0; i <= r; ++i) {
            double c = xc - x[i];
            // At a node the formula would divide by zero; the interpolated value there is y
            // itself.
            if (std::fabs(c) < 1e-7) return y[i];
            c = ad[i] / c;
            denom += c;
            numer += c * y[i];
        }
        return numer / denom;
    }

    void CalcError() {
        for (int32_t i = 0; i < gridSize; ++i) err[i] = wt[i] * (des[i] - ComputeA(grid[i]));
    }

    // The new extremal set: every local extreme of the error (band ends included), then the
    // smaller of two neighbours of one sign, or the smaller end, dropped until r + 1 remain.
    void Search() {
        int32_t k = 0;
        const int32_t last = gridSize - 1;
        if ((err[0] > 0.0 && err[0] > err[1]) || (err[0] < 0.0 && err[0] < err[1])) found[k++] = 0;
        for (int32_t i = 1; i < last; ++i)
            if ((err[i] >= err[i - 1] && err[i] > err[i + 1] && err[i] > 0.0) ||
                (err[i] <= err[i - 1] && err[i] < err[i + 1] && err[i] < 0.0))
                found[k++] = i;
        if ((err[last] > 0.0 && err[last] > err[last - 1]) || (err[last] < 0.0 && err[last] < err[last - 1]))
            found[k++] = last;
        if (k < r + 1) return;  // too few extremes to exchange: keep the set
        for (int32_t extra = k - (r + 1); extra > 0; --extra) {
            int32_t drop = -1;
            // Signs must alternate along the set, so the first equal-signed pair is thinned. With
            // errors 0.3, 0.5, -0.4 the pair is 0.3 and 0.5, and index 0 goes.
            for (int32_t j = 1; j < k; ++j)
                if ((err[found[j]] > 0.0) == (err[found[j - 1]] > 0.0)) {
                    drop = std::fabs(err[found[j]]) < std::fabs(err[found[j - 1]]) ? j : j - 1;
                    break;
                }
            // All signs alternate here; removing an inner point would put two equal signs side by
            // side, so an end has to go.
            if (drop < 0) drop = std::fabs(err[found[0]]) < std::fabs(err[found[k - 1]]) ? 0 : k - 1;
            for (int32_t j = drop; j < k - 1; ++j) found[j] = found[j + 1];
            --k;
        }
        for (int32_t i = 0; i <= r; ++i) ext[i] = found[i];
    }

    // Converged when the error sizes at the extremal points agree within 1e-7 of the largest. An
    // error of zero at all of them does not count as converged, which avoids dividing by zero.
    bool Done() {
        double lo = std::fabs(err[ext[0]]), hi = lo;
        for (int32_t i = 1; i <= r; ++i) {
            const double c = std::fabs(err[ext[i]]);
            lo = std::min(lo, c);
            hi = std::max(hi, c);
        }
        return hi > 0.0 && (hi - lo) / hi < 1e-7;
    }
};

}  // namespace

// ---- equalizer steps ----

float BiquadStep(BiquadStepState& s, int32_t first, float x, float b0, float b1, float b2, float a1, float a2) {
    if (first == 0) s = BiquadStepState{};
    const float w = x - a1 * s.w1 - a2 * s.w2;
    const float y = b0 * w + b1 * s.w1 + b2 * s.w2;
    s.w2 = s.w1;
    s.w1 = Flush(w);
    return y;
}

// Equals x + h0 / 2 * (x - A(x)), multiplied out, with A the first-order all-pass of coefficient
// c. A passes zero frequency unchanged and inverts half the sample rate, so the gain runs from 1
// up to 1 + h0.
float HighShelfStep(ShelfStepState& s, int32_t first, float x, float inputGain, float, float c, float h0) {
    if (first == 0) s = ShelfStepState{};
    x *= inputGain;
    const float y = (1.0f + (1.0f - c) * h0 * 0.5f) * x + (c + (c - 1.0f) * h0 * 0.5f) * s.x1 - c * s.y1;
    s.x1 = x;
    s.y1 = Flush(y);
    return y;
}

// The sum x + A(x) replaces the high shelf's difference, so zero frequency gets the gain 1 + h0
// and half the rate gets 1.
float LowShelfStep(ShelfStepState& s, int32_t first, float x, float inputGain, float, float c, float h0) {
    if (first == 0) s = ShelfStepState{};
    x *= inputGain;
    const float y = (1.0f + (1.0f + c) * h0 * 0.5f) * x + (c + (1.0f + c) * h0 * 0.5f) * s.x1 - c * s.y1;
    s.x1 = x;
    s.y1 = Flush(y);
    return y;
}

void RealFftMagnitude(float* buffer, int32_t n) {
    // An unsupported size leaves the buffer as it was. For n = 8 the magnitudes end up in floats
    // 0..4, and 5..9 are cleared.
    if (!buffer || !plat::dsp::IsFftSize(n)) return;
    plat::dsp::RealFftForward(buffer, n);
    const float scale = 1.0f / float(n);
    for (int32_t k = 0; k <= n / 2; ++k) {
        const float re = buffer[2 * k], im = buffer[2 * k + 1];
        buffer[k] = std::sqrt(re * re + im * im) * scale;  // k <= 2k: not yet overwritten
    }
    for (int32_t i = n / 2 + 1; i < n + 2; ++i) buffer[i] = 0.0f;
}

// ---- Remez ----

int32_t DesignRemezLowpass(float* taps, int32_t tapCount, double passEdge, double stopEdge) {
    if (!taps) return 0;
    if (passEdge < 1e-7) passEdge = 0.005;
    if (stopEdge < 1e-7) stopEdge = 0.1;
    passEdge = std::min(passEdge, 1.0);
    stopEdge = std::min(stopEdge, 1.0);
    tapCount = std::clamp(tapCount, 2, 500);
    const double bands[4] = {0.0, passEdge, stopEdge, 0.5};
    const double desired[2] = {1.0, 0.0};
    // The exchange levels error times weight, so the pass-band ripple comes out at half the
    // stop-band ripple.
    const double weights[2] = {2.0, 1.0};
    return RemezFir(taps, tapCount, 2, bands, desired, weights, 1) ? tapCount : 0;
}

int32_t RemezFir(float* taps, int32_t tapCount, int32_t bandCount, const double* bands, const double* desired,
                 const double* weights, int32_t kind) {
    if (!taps || tapCount < 2 || bandCount < 1 || !bands || !desired || !weights) return 0;
    for (int32_t b = 0; b < bandCount; ++b)
        if (!(bands[2 * b + 1] >= bands[2 * b]) || bands[2 * b] < 0.0 || bands[2 * b + 1] > 0.5) return 0;
    const bool even = kind == 1;  // symmetry of the impulse response
    Remez m;
    // Number of cosine terms: 31 taps give 16 with even symmetry and 15 with odd, 32 taps give 16
    // for both.
    m.r = tapCount / 2 + ((tapCount % 2) && even ? 1 : 0);
    const int32_t r = m.r;
    int64_t gridSize = 0;
    for (int32_t b = 0; b < bandCount; ++b) gridSize += int64_t(2.0 * r * 16 * (bands[2 * b + 1] - bands[2 * b]) + 0.5);
    if (!even) --gridSize;
    // With at least r + 2 points the evenly spaced starting indices below are all distinct.
    if (gridSize < r + 2) return 0;
    if (!m.grid.Make(gridSize) || !m.des.Make(gridSize) || !m.wt.Make(gridSize) || !m.err.Make(gridSize) ||
        !m.ext.Make(r + 1) || !m.ad.Make(r + 1) || !m.x.Make(r + 1) || !m.y.Make(r + 1) || !m.found.Make(gridSize + 1))
        return 0;
    WorkArray<double> half, h;
    if (!half.Make(tapCount / 2 + 1) || !h.Make(tapCount)) return 0;

    // Dense grid.
    const double delf = 0.5 / (16.0 * r);
    // Odd symmetry forces the response to zero at frequency 0, where the sine divisor below is
    // zero too, so the grid starts one step in.
    const double grid0 = (!even && delf > bands[0]) ? delf : bands[0];
    int32_t j = 0;
    for (int32_t b = 0; b < bandCount; ++b) {
        double lowf = b == 0 ? grid0 : bands[2 * b];
        const double highf = bands[2 * b + 1];
        const int32_t k = std::max(0, int32_t((highf - lowf) / delf + 0.5));
        for (int32_t i = 0; i < k && j < gridSize; ++i) {
            m.des[j] = desired[b];
            m.wt[j] = weights[b];
            m.grid[j] = lowf;
            lowf += delf;
            ++j;
        }
        // The last stepped point lies about one step short of the band edge; moving it there makes
        // the edge count.
        if (j > 0) m.grid[j - 1] = highf;
    }
    m.gridSize = j;
    if (m.gridSize < r + 2) return 0;
    if (!even && m.grid[m.gridSize - 1] > 0.5 - delf && (tapCount % 2)) m.grid[m.gridSize - 1] = 0.5 - delf;

    // Initial extremal set.
    for (int32_t i = 0; i <= r; ++i) m.ext[i] = int32_t(int64_t(i) * (m.gridSize - 1) / r);

    // Weighting by 1 / f has to precede the next loop, which rescales des and would change what
    // the 0.0001 test sees.
    if (kind == 2)
        for (int32_t i = 0; i < m.gridSize; ++i)
            if (m.des[i] > 0.0001) m.wt[i] /= m.grid[i];
    // The real response is a cosine polynomial P times c. Fitting des / c with weight wt * c
    // leaves the weighted error as it was, since wt * c * (des / c - P) = wt * (des - c * P).
    for (int32_t i = 0; i < m.gridSize; ++i) {
        double c = 1.0;
        if (even) {
            if (tapCount % 2 == 0) c = std::cos(kPi * m.grid[i]);
        } else {
            c = (tapCount % 2) ? std::sin(2.0 * kPi * m.grid[i]) : std::sin(kPi * m.grid[i]);
        }
        if (c != 1.0) {
            m.des[i] /= c;
            m.wt[i] *= c;
        }
    }

    int32_t iter = 0;
    for (; iter < 40; ++iter) {
        m.CalcParms();
        m.CalcError();
        m.Search();
        if (m.Done()) break;
    }
    if (iter == 40) WriteErrorLog("Reached maximum iteration count.\nResults may be bad.\n", 0);
    // Search may have moved ext after the last CalcParms, and ComputeA must match the final set.
    m.CalcParms();

    // Half response times the symmetry factor, then the inverse cosine or sine transform.
    const int32_t n = tapCount;
    for (int32_t i = 0; i <= n / 2; ++i) {
        double c;
        if (even)
            c = (n % 2) ? 1.0 : std::cos(kPi * double(i) / n);
        else
            c = (n % 2) ? std::sin(2.0 * kPi * double(i) / n) : std::sin(kPi * double(i) / n);
        half[i] = m.ComputeA(double(i) / n) * c;
    }
    const double mid = (n - 1) / 2.0;
    for (int32_t t = 0; t < n; ++t) {
        const double w = 2.0 * kPi * (t - mid) / n;
        double val;
        // Each inner bin also stands for its mirror image, hence the factor 2. With even n, bin n
        // / 2 has no twin: it drops out for even symmetry, where its factor is cos(pi / 2), and
        // counts once for odd.
        if (even) {
            val = half[0];
            const int32_t top = (n % 2) ? int32_t(mid) : n / 2 - 1;
            for (int32_t k = 1; k <= top; ++k) val += 2.0 * half[k] * std::cos(w * k);
        } else {
            val = (n % 2) ? 0.0 : half[n / 2] * std::sin(kPi * (t - mid));
            const int32_t top = (n % 2) ? int32_t(mid) : n / 2 - 1;
            for (int32_t k = 1; k <= top; ++k) val += 2.0 * half[k] * std::sin(w * k);
        }
        h[t] = val / n;
    }
    for (int32_t t = 0; t < n; ++t) taps[t] = float(h[t]);
    return 1;
}

// ---- windows ----

void WindowedSincLowpass(float* taps, int32_t n, double fc) {
    if (!taps || n < 1 || fc <= 0.0) return;
    std::memset(taps, 0, size_t(n) * sizeof(float));
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        // The raised-cosine window.
        const double w = n > 1 ? 0.5 - 0.46 * std::cos(2.0 * kPi * i / double(n - 1)) : 1.0;
        const double a = kPi * fc * double(i - n / 2);
        const double sinc = std::fabs(a) < 1e-50 ? 1.0 : std::sin(a) / a;
        taps[i] = float(sinc * w / (2.0 * fc));
        sum += taps[i];
    }
    if (sum == 0.0) return;
    // Sets the gain at zero frequency to 0.9999 and cancels the constant 1 / (2 fc) above.
    const double scale = 0.9999 / sum;
    for (int32_t i = 0; i < n; ++i) taps[i] = float(taps[i] * scale);
}

void WindowedSincLowpassMid(float* taps, int32_t n, double edgeA, double edgeB) {
    WindowedSincLowpass(taps, n, (edgeA + edgeB) * 0.5);
}

// centre points at the middle of the caller's storage, with n floats on either side. The end
// values are 0.54 - 0.46 = 0.08.
void MakeHammingWindow(float* centre, int32_t n) {
    if (!centre) return;
    centre[0] = 1.0f;
    for (int32_t i = 1; i <= n; ++i) centre[-i] = centre[i] = float(0.54 + 0.46 * std::cos(kPi * i / n));
}

// ---- shaping curves ----

void ShapeSpectrumCurve(float highPercent, float lowPercent, float* curve, int32_t transformLength, int32_t form,
                        float sampleRate, ShelfBand* highBand, ShelfBand* lowBand) {
    if (!curve || transformLength < 2) return;
    const int32_t n = transformLength / 2;
    for (int32_t i = 0; i <= n; ++i) curve[i] = 1.0f;
    if (form != 0) {
        // 100 percent is neutral. At lowPercent 0, kLow is 0.0333 and bin 0 (i = n) becomes (1 -
        // 0.25 * 0.0333)^450, about 0.023, rising to 1 at bin n.
        const double kLow = (100.0 - (lowPercent + 2900.0) / 30.0) * 0.01;
        for (int32_t i = 0; i <= n; ++i)
            curve[n - i] = float(std::pow(1.0 - 0.5 * (double(i) / transformLength) * kLow, 450.0));
        const double kHigh = (100.0 - highPercent) * 0.01;
        for (int32_t i = 0; i <= n; ++i)
            curve[i] = float(curve[i] * std::pow(1.0 - 0.5 * (double(i) / transformLength) * kHigh, 16.0));
        return;
    }
    // Percent maps to decibels: 100 is 0 dB and skipped, 50 is -10 dB, 0 is -20 dB.
    if (highPercent != 100.0f)
        FilterResponseCurve(700.0f, -(20.0f - 0.2f * highPercent), 3, curve, n, n, sampleRate, 1, highBand);
    if (lowPercent != 100.0f)
        FilterResponseCurve(4500.0f, -(20.0f - 0.2f * lowPercent), 4, curve, n, n, sampleRate, 1, lowBand);
}

void FilterResponseCurve(float frequency, float gainDb, int32_t kind, float* curve, int32_t n, int32_t limit,
                         float sampleRate, int32_t combine, ShelfBand* band) {
    if (!curve || n < 2 || sampleRate <= 0.0f) return;
    // A short limit narrows the measurement: n = 1024 with limit 256 measures 512 bins and leaves
    // the curve above bin 512 alone.
    if (limit < n / 2) n = 2 * limit;
    if (!plat::dsp::IsFftSize(int64_t(2) * n)) return;
    DspBuffer impulse, response;
    if (!AllocDspBuffer(impulse, 2 * int64_t(n) + 10) || !AllocDspBuffer(response, 2 * int64_t(n) + 10)) {
        FreeDspBuffer(impulse);
        FreeDspBuffer(response);
        return;
    }
    // The other impulse samples and the upper half of response are not written here, so both must
    // come zeroed from AllocDspBuffer. The height of 10000 cancels when the result is divided by
    // its peak.
    impulse.data[0] = 10000.0f;
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, c = 0, h0 = 0;
    const double v = std::pow(10.0, gainDb / 20.0);
    if (kind == 1 || kind == 2) {
        // Second-order Butterworth through the bilinear transform. At a quarter of the sample rate
        // k = 1 and d = 3.414, so the low-pass gets b0 = 0.293, b1 = 0.586, a1 = 0 and a2 = 0.172.
        const double k = std::tan(kPi * frequency / sampleRate);
        const double d = 1.0 + std::sqrt(2.0) * k + k * k;
        if (kind == 1) {
            b0 = b2 = float(k * k / d);
            b1 = float(2.0 * k * k / d);
        } else {
            b0 = b2 = float(1.0 / d);
            b1 = float(-2.0 / d);
        }
        a1 = float(2.0 * (k * k - 1.0) / d);
        a2 = float((1.0 - std::sqrt(2.0) * k + k * k) / d);
    } else if (kind == 3 || kind == 4) {
        // Held below half the rate, where tan has its pole: 4500 Hz at a rate of 8000 becomes
        // 3600.
        const double f = std::min(double(frequency), 0.45 * sampleRate);
        double k = std::tan(kPi * f / sampleRate);
        if (kind == 3) {
            // For a cut the corner moves with v, which makes the cut the exact inverse of a boost
            // by the same decibels.
            if (gainDb <= 0.0f) k *= v;
            c = float((k - 1.0) / (k + 1.0));
        } else {
            c = float(gainDb <= 0.0f ? (k - v) / (k + v) : (k - 1.0) / (k + 1.0));
        }
        h0 = float(v - 1.0);
        b0 = 1.0f;
        b1 = b2 = c;
    }
    if (band) {
        band->coeffs[0] = b0;
        band->coeffs[1] = b1;
        band->coeffs[2] = b2;
        band->coeffs[4] = a1;
        band->coeffs[5] = a2;
    }
    BiquadStepState bq;
    ShelfStepState sh;
    for (int32_t i = 0; i < n; ++i) {
        const float x = impulse.data[i];
        float y = 0.0f;
        if (kind == 1 || kind == 2)
            y = BiquadStep(bq, i, x, b0, b1, b2, a1, a2);
        else if (kind == 3)
            y = HighShelfStep(sh, i, x, 1.0f, 0.0f, c, h0);
        else if (kind == 4)
            y = LowShelfStep(sh, i, x, 1.0f, 0.0f, c, h0);
        response.data[i] = y;
    }
    RealFftMagnitude(response.data, 2 * n);
    float top = 0.0f;
    for (int32_t i = 0; i < n - 1; ++i) top = std::max(top, response.data[i]);
    if (top > 0.0f)
        for (int32_t i = 0; i <= n; ++i) response.data[i] /= top;
    for (int32_t i = 0; i <= n; ++i) {
        if (combine == 1)
            curve[i] *= response.data[i];
        else if (combine == 0)
            curve[i] += response.data[i];
    }
    FreeDspBuffer(impulse);
    FreeDspBuffer(response);
}

// ---- curve measures ----

static float LargestFrom(const float* v, int32_t n, float from) {
    float m = from;
    for (int32_t i = 0; i < n; ++i) m = std::max(m, v[i]);
    return m;
}

// The floor keeps a weak curve from being measured against its own small peak. Values 1, 3, 8, 10
// with floor 0 give index 2; with floor 20 none reaches 0.707 and n is returned.
double FindRiseToHalfPower(const float* values, int32_t n, float floor) {
    if (!values || n <= 0) return n;
    const float m = LargestFrom(values, n, floor);
    if (m == 0.0f) return n;
    for (int32_t i = 0; i < n; ++i)
        if (values[i] / m >= 0.707f) return i;
    return n;
}

double FindFallToHalfPower(const float* values, int32_t n, float floor) {
    if (!values || n <= 0) return 0;
    const float m = LargestFrom(values, n, floor);
    if (m == 0.0f) return 0;
    // Starts at n, one past the range searched for the largest value, and later reads values[i +
    // 1], hence the n + 2 floats.
    int32_t i = n;
    while (i > 0 && values[i] / m < 0.707f) --i;
    const double b = values[i] / m, c = values[i + 1] / m;
    if (c == b) return i;
    // Linear interpolation: b = 0.9 and c = 0.5 give i + 0.4825.
    return i + (0.707 - b) / (c - b);
}

double FindPeakRegionCentre(const float* values, int32_t n) {
    if (!values || n <= 0) return n;
    float m = 0.0f;
    int32_t p = 0;
    for (int32_t i = 0; i < n; ++i)
        if (values[i] > m) {
            m = values[i];
            p = i;
        }
    if (m == 0.0f) return n;
    int32_t i = p;
    for (int32_t k = 0; k < p; ++k)
        if (values[k] / m >= 0.9f) {
            i = k;
            break;
        }
    int32_t j = n;
    // Starts at the left edge, not at the peak, so a dip between them closes the region early. For
    // 0, 5, 9.5, 10, 9.5, 5, 0 the edges are 2 and 5 and the result is 3.5.
    for (int32_t k = i; k < n; ++k)
        if (values[k] / m <= 0.9f) {
            j = k;
            break;
        }
    return (i + j) / 2.0;
}

double FindCrossingCentre(const float* first, const float* second, int32_t n) {
    if (!first || !second || n <= 0) return n;
    float m = 0.0f;
    int32_t p = 0;
    for (int32_t i = 0; i < n; ++i)
        if (first[i] > m) {
            m = first[i];
            p = i;
        }
    // Crossings before the peak of first are ignored: 1, 5, 3, 1 against 4, 2, 2, 3 returns 3, not
    // 0.
    for (int32_t i = p; i < n; ++i)
        if (second[i] > first[i]) return i;
    return n;
}

// Spans between successive peaks above 400000 become the global maximum, spans between successive
// lower minima the global minimum, and later fills overwrite earlier ones. out must not overlap
// values, which is still compared after spans are filled; out[0] is not written.
void FillEnvelopeExtremes(const float* values, float* out, int32_t n) {
    if (!values || !out || n < 2) return;
    float gmax = -1e11f, gmin = 1e11f;
    for (int32_t i = 1; i < n; ++i) {
        out[i] = values[i];
        gmax = std::max(gmax, values[i]);
        gmin = std::min(gmin, values[i]);
    }
    int32_t prevMax = -1, prevMin = -1;
    for (int32_t i = 1; i < n - 1; ++i) {
        const float v = values[i];
        if (v > values[i - 1] && v > values[i + 1] && v > 400000.0f) {
            if (prevMax >= 0)
                for (int32_t k = prevMax; k <= i; ++k) out[k] = gmax;
            prevMax = i;
        }
        if (v < values[i - 1] && v < values[i + 1] && v <= 400000.0f) {
            if (prevMin >= 0 && values[prevMin] != 0.0f)
                for (int32_t k = prevMin; k <= i; ++k) out[k] = gmin;
            prevMin = i;
        }
    }
}
