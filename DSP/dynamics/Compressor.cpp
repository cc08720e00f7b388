#include "DSP/dynamics/Compressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSP/dynamics/DistortionTable.h"
#include "core/ProgramState.h"
#include "core/RenderWords.h"

CompressorLaw MakeCompressorLaw(const DynamicsParams& p) {
    CompressorLaw l;
    l.mode = p.mode;
    l.ratio = p.ratio;
    float t = std::pow(10.0f, p.threshold / 20.0f);
    if (p.mode == 3 && p.threshold == 0.0f) t = std::pow(10.0f, -0.05f);
    switch (p.mode) {
    case 1: l.Y = t / p.ratio, l.X = t, l.L = p.ratio; break;
    case 7: l.Y = l.X = t, l.L = 1.0f; break;
    case 2: l.Y = t, l.X = t / p.ratio, l.L = 1.0f / p.ratio; break;
    case 3:
    case 5: l.Y = l.X = t, l.L = 1.0f; break;
    default: l.Y = l.X = 1.0f, l.L = 1.0f; break;
    }
    if (p.mode == 5) l.U = 1.0f / std::pow(10.0f, (p.threshold + 2.0f) / 20.0f);
    l.A = (1.0f - l.X) / (1.00001f - l.Y);
    l.B = 1.0f - l.A;
    return l;
}

float CompressorTargetGain(const CompressorLaw& l, float v) {
    float g = l.L;
    if (v > l.Y) {
        if (l.mode == 3 || l.mode == 5) {
            g = l.Y / v;
        } else if (l.mode == 7) {
            // At 0 dB the knee is full scale: what lies above it is divided by the ratio alone.
            const float span = 1.0f - l.Y;
            const float divisor = span > 1e-6f ? span * l.ratio : l.ratio;
            g = (l.Y + (v - l.Y) / divisor) / v;
        } else {
            g = (l.A * v + l.B) / v;
        }
    }
    if (l.mode == 5) g *= l.U;
    return g;
}

namespace {

// The largest magnitude, NaNs passed over as std::max(peak, |v|) passes them. fmax leaves no
// branch for the fuzz builds to count at every value, and four running maxima go four at a
// time: the maximum of a set is the same in any order, and the maxima are never NaN or -0.
float PeakOf(const float* v, int32_t n) {
    float q[4] = {};
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int32_t j = 0; j < 4; ++j) q[j] = std::fmax(q[j], std::fabs(v[i + j]));
    float p = std::fmax(std::fmax(q[0], q[1]), std::fmax(q[2], q[3]));
    for (; i < n; ++i) p = std::fmax(p, std::fabs(v[i]));
    return p;
}

}  // namespace

int32_t ProcessCompressorValues(DynamicsParams& p, float* values, int32_t count, int32_t channels, int32_t rate,
                                float fullScale, int16_t* preview, CompressorLevels* levels) {
    const int32_t e = std::max(1, channels);
    const float ta = float(e) * p.attack * float(rate) * 0.001f;
    const float tr = float(e) * p.release * float(rate) * 0.001f;
    const float shorter = std::min(ta, tr);
    if (!(shorter >= 1.0f) || !values || count < 0) return -1;
    const int32_t n = int32_t(std::min(shorter, 1e9f));
    TakeCompressorTable(p);
    const float k = fullScale;
    const float go = std::pow(10.0f, p.outputGain / 20.0f);
    const CompressorLaw law = MakeCompressorLaw(p);
    const float gateLevel = std::pow(10.0f, float(p.gate) / 20.0f) * k;
    const bool gateOn = p.gate > -100;
    const int16_t* table = p.distortion != 0 ? RenderTake(p.distortionTable) : nullptr;
    auto target = [&](float peak, bool withGate) {
        if (withGate && gateOn && peak < gateLevel) return 0.0f;
        return CompressorTargetGain(law, peak / k);
    };

    int32_t f = count, detect = 0, signal = 0;
    int32_t d = f;
    if (p.restart) {
        const float peak = PeakOf(values, std::min(n, f));
        p.gain = target(peak, false);
        p.previousPeak = int32_t(peak);
        p.restart = 0;
        detect = std::min(n, f);
        d = f - n;
    }
    float ramp = 0.0f, inPeak = 0.0f, outPeak = 0.0f;
    double gainSum = 0.0;
    int64_t gainCount = 0;
    while (f > 0 && (preview || ContinueProcessing)) {
        if (d > 0) {
            const int32_t m = std::min(n, d);
            const float peak = PeakOf(values + detect, m);
            detect += m;
            ramp = (target(peak, true) - p.gain) / (peak > float(p.previousPeak) ? ta : tr);
            p.previousPeak = int32_t(peak);
        }
        const int32_t m = std::min(n, f);
        if (!preview && !p.bypass && !table) {
            // The common offline case, with the gain in a register: the same products and sums.
            float* v = values + signal;
            float g = p.gain;
            for (int32_t i = 0; i < m; ++i) {
                const float y = v[i] * g;
                v[i] = y * go;
                g += ramp;
            }
            p.gain = g;
            signal += m;
            f -= n;
            d -= n;
            continue;
        }
        if (!preview && !p.bypass) {
            // The offline case through the distortion table, the gain in a register and no
            // branch a value: the clamp by fmin and fmax (the same for every value but NaN, which
            // the table could not take), the scale to 16 bits and back a product by 1 where the
            // values are 16-bit already, and the sign put back on the entry as a bit.
            float* v = values + signal;
            float g = p.gain;
            const float up = k == 1.0f ? 32767.0f : 1.0f, down = k == 1.0f ? 1.0f / 32767.0f : 1.0f;
            for (int32_t i = 0; i < m; ++i) {
                const float y = std::fmin(std::fmax(v[i] * g, -k), k) * up;
                const uint32_t sign = uint32_t(y < 0.0f) << 31;
                float e = float(table[int32_t(std::fabs(y))]);
                uint32_t bits;
                std::memcpy(&bits, &e, sizeof bits);
                bits ^= sign;
                std::memcpy(&e, &bits, sizeof e);
                v[i] = e * down * go;
                g += ramp;
            }
            p.gain = g;
            signal += m;
            f -= n;
            d -= n;
            continue;
        }
        for (int32_t i = 0; i < m; ++i) {
            const float x = values[signal + i];
            float y = x;
            if (preview) inPeak = std::max(inPeak, std::fabs(x));
            if (!p.bypass) {
                if (preview) gainSum += p.gain, ++gainCount;
                y = x * p.gain;
                if (table) {
                    y = std::clamp(y, -k, k);
                    if (k == 1.0f) y *= 32767.0f;
                    y = y >= 0.0f ? float(table[int32_t(y)]) : -float(table[int32_t(-y)]);
                    if (k == 1.0f) y *= 1.0f / 32767.0f;
                }
                y *= go;
            }
            p.gain += ramp;
            if (preview) {
                float o = std::clamp(y, -k, k);
                if (k == 1.0f) o *= 32767.0f;
                const int16_t s = int16_t(o);
                preview[signal + i] = s;
                outPeak = std::max(outPeak, std::fabs(float(s)));
            } else {
                values[signal + i] = y;
            }
        }
        signal += m;
        f -= n;
        d -= n;
    }
    if (preview && levels && count > 0) {
        const float inScale = k == 1.0f ? 1.0f : 1.0f / 32768.0f;
        const float in = inPeak * inScale;
        levels->inputDb = in > 0.0f ? std::max(-100.0f, 20.0f * std::log10(in)) : -100.0f;
        if (k != 1.0f) levels->inputDb = std::min(levels->inputDb, 0.0f);
        levels->outputDb = outPeak > 0.0f ? std::max(-100.0f, 20.0f * std::log10(outPeak / 32768.0f)) : -100.0f;
        levels->gainValid = gainCount > 0 && gainSum > 0.0 ? 1 : 0;
        levels->gainDb = levels->gainValid ? float(20.0 * std::log10(gainSum / double(gainCount))) : 0.0f;
    }
    return 1;
}

void TakeCompressorTable(DynamicsParams& p) {
    if (!RenderTake(p.pendingTable) || RenderTake(p.retiredTable)) return;
    int16_t* next = __atomic_exchange_n(&p.pendingTable, nullptr, __ATOMIC_ACQ_REL);
    if (!next) return;
    RenderPublish(p.retiredTable, p.distortionTable);
    RenderPublish(p.distortionTable, next);
}

void RebuildCompressorTable(DynamicsParams& p, bool running) {
    if (int16_t* old = __atomic_exchange_n(&p.retiredTable, nullptr, __ATOMIC_ACQ_REL)) FreeDistortionCurve(old);
    if (!running) {
        FreeDistortionCurve(__atomic_exchange_n(&p.pendingTable, nullptr, __ATOMIC_ACQ_REL));
        p.distortionTable = BuildDistortionTable(p.distortion, p.distortionLevel, p.distortionTable);
        return;
    }
    // distortion 0 while a block may run: the reader skips the table; it is freed at the end.
    if (p.distortion == 0) return;
    if (int16_t* fresh = BuildDistortionTable(p.distortion, p.distortionLevel, nullptr))
        FreeDistortionCurve(__atomic_exchange_n(&p.pendingTable, fresh, __ATOMIC_ACQ_REL));
}

void FreeCompressorTables(DynamicsParams& p) {
    FreeDistortionCurve(p.pendingTable);
    FreeDistortionCurve(p.retiredTable);
    FreeDistortionCurve(p.distortionTable);
    p.pendingTable = p.retiredTable = p.distortionTable = nullptr;
}
