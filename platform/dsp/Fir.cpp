// Block FIR filtering and vector square roots: our own plain loops.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/dsp/Fft.h"

namespace plat::dsp {

constexpr int32_t kMaxFirTaps = 1 << 20;

int32_t FirInitTaps(FirTaps& taps, const float* values, int32_t count) {
    if (count < 1 || count > kMaxFirTaps) return 0;
    FirFreeTaps(taps);
    taps.Reversed = static_cast<float*>(std::calloc(size_t(count), sizeof(float)));
    if (!taps.Reversed) return 0;
    taps.Count = count;
    return FirSetTaps(taps, values, count);
}

int32_t FirSetTaps(FirTaps& taps, const float* values, int32_t count) {
    if (!taps.Reversed || count != taps.Count) return 0;
    for (int32_t k = 0; k < count; ++k) taps.Reversed[count - 1 - k] = values ? values[k] : 0.0f;
    return 1;
}

int32_t FirInitDelay(FirDelay& delay, int32_t count) {
    if (count < 1 || count > kMaxFirTaps) return 0;
    FirFreeDelay(delay);
    delay.Count = count;
    if (count > 1) {
        delay.Line = static_cast<float*>(std::calloc(size_t(2) * size_t(count - 1), sizeof(float)));
        if (!delay.Line) {
            delay.Count = 0;
            return 0;
        }
    }
    return 1;
}

void FirSetDelay(FirDelay& delay, const float* values) {
    const int32_t m = delay.Count - 1;
    if (m <= 0 || !delay.Line) return;
    for (int32_t i = 0; i < m; ++i) delay.Line[i] = values ? values[i] : 0.0f;
}

void FirFreeTaps(FirTaps& taps) {
    std::free(taps.Reversed);
    taps.Reversed = nullptr;
    taps.Count = 0;
}

void FirFreeDelay(FirDelay& delay) {
    std::free(delay.Line);
    delay.Line = nullptr;
    delay.Count = 0;
}

void FirFilter(const FirTaps& taps, FirDelay& delay, const float* input, float* output, int32_t count) {
    if (!taps.Reversed || taps.Count < 1 || count <= 0 || !input || !output) return;
    const int32_t n = taps.Count;
    const int32_t m = n - 1;
    if (delay.Count != n || (m > 0 && !delay.Line)) return;
    const float* h = taps.Reversed;  // h[k] multiplies x[i - (m - k)]
    float* old = delay.Line;
    float* next = m > 0 ? delay.Line + m : nullptr;
    // The history after this block, staged first: in place, the input is about to be overwritten.
    for (int32_t j = 0; j < m; ++j) {
        const int32_t p = count + j;  // index into (old history, input)
        next[j] = p < m ? old[p] : input[p - m];
    }
    // From the end backwards, so that in place an output only overwrites an input that no
    // later-computed output needs.
    for (int32_t i = count - 1; i >= 0; --i) {
        float sum = 0.0f;
        const int32_t first = i - m;  // index of the oldest input this output uses
        if (first >= 0) {
            const float* x = input + first;
            for (int32_t k = 0; k < n; ++k) sum += h[k] * x[k];
        } else {
            for (int32_t k = 0; k < n; ++k) {
                const int32_t p = first + k;
                sum += h[k] * (p >= 0 ? input[p] : old[m + p]);
            }
        }
        output[i] = sum;
    }
    if (m > 0) std::memmove(old, next, size_t(m) * sizeof(float));
}

void VectorSqrt(float* values, int32_t count) {
    if (!values) return;
    for (int32_t i = 0; i < count; ++i) values[i] = values[i] > 0.0f ? std::sqrt(values[i]) : 0.0f;
}

}  // namespace plat::dsp
