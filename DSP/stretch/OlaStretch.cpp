/*
 * Stretches one channel in a single call by taking windowed input frames og_AnalysisHop apart and
 * laying them down og_SynthesisHop apart. StretchChannelOla rounds the output length first,
 * derives the geometry from the ratio that length really gives, then adds every frame into an
 * accumulator as long as the whole output. Nothing is kept between calls.
 */
#include "DSP/stretch/OlaStretch.h"

#include <algorithm>
#include <cmath>

#include "DSP/FilterDesign.h"

namespace {

const double kPi = 4.0 * std::atan(1.0);

// The Hamming window of half length h times a sinc with zeros every `zero` frames.
std::vector<double> SincWindow(int32_t h, int32_t zero) {
    std::vector<float> ham(size_t(2 * h + 1));
    MakeHammingWindow(ham.data() + h, h);
    std::vector<double> w(size_t(2 * h + 1));
    for (int32_t k = -h; k <= h; ++k) {
        const double x = kPi * k;
        w[size_t(k + h)] = ham[size_t(k + h)] * (k == 0 ? 1.0 : zero * std::sin(x / zero) / x);
    }
    return w;
}

} // namespace

int64_t OlaOutputFrames(int64_t inputFrames, double factor) { return int64_t(double(inputFrames) * factor + 0.5); }

OlaGeometry OlaStretchGeometry(double f, int32_t rate, int32_t selector) {
    static const int32_t kBlocks[5] = {256, 512, 1024, 2048, 4096}, kDivisors[5] = {14, 7, 6, 7, 4};
    const int32_t s = std::clamp(selector, 1, 5) - 1;
    OlaGeometry g;
    int32_t c = kBlocks[s];
    if (rate >= 30000) {
        g.og_Window = c <= 512 ? 1023 : 2 * c - 1;
    } else {
        c /= 2;
        g.og_Window = c == 128 ? 511 : c == 256 ? 1023 : 2 * c - 1;
    }
    g.og_Block = c;
    g.og_Half = (g.og_Window - 1) / 2;
    const double span = g.og_Window + 1;
    // At 44.1 kHz, selector 3 and f = 1.5 the span is 2048, so the analysis hop is 2048 / 9 = 227
    // and the synthesis hop 1.5 x 227 = 340. The minimum of 1 keeps the main loop advancing and
    // the sinc's zero spacing above 0.
    g.og_AnalysisHop = std::max(1, int32_t(f > 1.0 ? span / (kDivisors[s] * f) : span / kDivisors[s]));
    g.og_SynthesisHop = std::max(1, int32_t(f * g.og_AnalysisHop));
    return g;
}

bool StretchChannelOla(const float* in, int64_t frames, int32_t stride, double factor, int32_t rate, int32_t selector,
                       std::vector<float>* out) {
    out->clear();
    if (!(factor > 0.0)) return false;
    if (frames <= 0) return true;
    const int64_t outFrames = OlaOutputFrames(frames, factor);
    const double f = double(outFrames) / double(frames);
    const OlaGeometry g = OlaStretchGeometry(f, rate, selector);
    const int32_t c = g.og_Block, h = g.og_Half, e = g.og_AnalysisHop, k = g.og_SynthesisHop;
    std::vector<double> a = SincWindow(h, c), s = SincWindow(h, k);
    double sum = 0.0;
    for (double v : a) sum += v;
    // The two gains cancel, so the product of both windows stays as SincWindow made it.
    for (double& v : a) v *= 2.0 / sum;
    for (double& v : s) v *= sum / 2.0;
    std::vector<double> acc(size_t(outFrames), 0.0);
    std::vector<double> fold(static_cast<size_t>(c), 0.0);
    auto sample = [&](int64_t i) { return i >= 0 && i < frames ? double(in[size_t(i) * size_t(stride)]) : 0.0; };
    // % keeps the sign of a negative index, hence the second wrap: -3 with c = 1024 gives 1021.
    auto mod = [c](int64_t i) { return size_t(((i % c) + c) % c); };
    // Puts the first centre at h mod e, inside the first hop: h = 1023 and e = 227 start p at
    // -908, centred on 115.
    int64_t p = -int64_t(e) * (h / e), q = p;
    for (; p < frames + 2 * h; p += e, q += k) {
        std::fill(fold.begin(), fold.end(), 0.0);
        for (int32_t j = 0; j <= 2 * h; ++j) fold[mod(p + j)] += a[size_t(j)] * sample(p + j);
        for (int32_t j = 0; j <= 2 * h; ++j) {
            const int64_t o = q + j;
            if (o >= 0 && o < outFrames) acc[size_t(o)] += s[size_t(j)] * fold[mod(o)];
        }
    }
    out->assign(acc.begin(), acc.end());
    return true;
}
