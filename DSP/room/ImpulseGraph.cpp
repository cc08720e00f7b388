/*
 * Converts between pixels of an impulse graph and sample positions or gains, and edits a freehand
 * envelope through that mapping. FreehandDrawing takes a press, moves and a release in that order;
 * each point goes through GraphPointToEnvelope and is stored as a logarithmic 16-bit value. It
 * remembers the last point so that a fast move leaves no gap. PeakInRange and RoomSimEnvelopeGain
 * stand on their own.
 */
#include "DSP/room/ImpulseGraph.h"

#include <algorithm>
#include <cmath>

int32_t ImpulseGraphLayout::PreDelay() const { return int32_t(double(Rate()) * preDelayMs * 0.001); }

double ImpulseGraphLayout::ViewSamples() const { return double(Used()) / std::ldexp(1.0, std::clamp(zoom, 0, 30)); }

int32_t ImpulseGraphLayout::ViewStart() const {
    const double u = double(Used()), p = double(PreDelay());
    // The scrollable length is pre-delay plus used samples minus the view. Scroll 0 therefore
    // starts at -PreDelay(), and scroll 100 ends the view at the end of the used samples.
    return int32_t((u * (p / u + 1.0) - ViewSamples()) * scroll * 0.01) - PreDelay();
}

double ImpulseGraphLayout::SampleAt(int32_t x) const {
    return ViewStart() + ViewSamples() * double(x - left) / double(Width());
}

int32_t ImpulseGraphLayout::LevelToGraphY(int32_t m, double gain) const {
    int32_t y = 0;
    if (m == kGraphLinear) {
        y = int32_t(top + 168.0 - 135.0 * gain);
    } else if (m == kGraphDb) {
        if (gain <= 0.0) {
            y = bottom;
        } else {
            const double d = 20.0 * std::log10(gain);
            // 0 dB sits 33 pixels below top, as gain 1 does in linear mode. Each dB takes 2 pixels
            // below that row and 11 above it: -20 dB lands at top + 73, +3 dB at top.
            y = int32_t(top + 33.0 - d * (d < 0 ? 2.0 : 11.0));
        }
    }
    return std::clamp(y, top, std::max(top, bottom));
}

double ImpulseGraphLayout::GraphYToLevel(int32_t m, int32_t y) const {
    y = std::clamp(y, top, std::max(top, bottom));
    if (m == kGraphLinear) return (top + 168.0 - y) / 135.0;
    if (m == kGraphDb) {
        const int32_t k = top + 33 - y;
        return std::pow(10.0, 0.05 * k / (k < 0 ? 2.0 : 11.0));
    }
    return 1.0;
}

void ImpulseGraphLayout::GraphPointToEnvelope(int32_t x, int32_t y, int32_t* index, float* gain) const {
    x = std::clamp(x, left, std::max(left, right));
    y = std::clamp(y, top, std::max(top, bottom));
    *index = int32_t(ViewSamples() * double(x - left) / double(Width()) + ViewStart() + 0.5);
    *gain = float(GraphYToLevel(mode, y));
}

int32_t PeakInRange(const float* mags, int32_t used, int32_t* q, int32_t n, float* peak, int32_t* peakIndex) {
    const int32_t from = *q;
    if (!mags || from < 0 || n <= 0) {
        *peakIndex = from + std::max(n, 0) / 2;
        return 0;
    }
    // The last used frame is left out: with used at 100 and *q at 95, a request for 10 reads 4.
    const int32_t count = std::max(0, std::min(n, used - 1 - from));
    float best = 0.0f;
    int32_t at = -1;
    for (int32_t i = 0; i < count; ++i) {
        const float v = std::fabs(mags[from + i]) * 32768.0f;
        if (v > best) best = v, at = i;
    }
    if (at >= 0) {
        *peak = best;
        *peakIndex = from + at;
    } else {
        *peakIndex = from + n / 2;
    }
    *q = from + count;
    return count;
}

int16_t FreehandValue(float g) {
    // Gain 1 gives 0 and 0.1 gives -6553; the range ends at gains of 0.00001 and 100000.
    return int16_t(std::clamp(std::log10(double(g)) * 0.2, -1.0, 1.0) * 32767.0);
}

namespace {
bool SetFreehandEnvelopeGain(std::vector<int16_t>* env, int32_t i, float g) {
    // Written this way round, the test also refuses NaN, and the logarithm never sees 0 or less.
    if (!env || env->empty() || !(g > 0.0f)) return false;
    (*env)[size_t(std::clamp(i, 0, int32_t(env->size()) - 1))] = FreehandValue(g);
    return true;
}
}  // namespace

bool FreehandDrawing::BeginEnvelopeDraw(const ImpulseGraphLayout& g, std::vector<int16_t>* env, int32_t x, int32_t y, bool busy) {
    if (busy || x <= g.left || x >= g.right || y <= g.top || y >= g.bottom) return false;
    drawing_ = true;
    moved_ = false;
    int32_t index = 0;
    float gain = 1.0f;
    g.GraphPointToEnvelope(x, y, &index, &gain);
    if (!SetFreehandEnvelopeGain(env, index, gain)) return false;
    lastIndex_ = index, lastGain_ = gain;
    return true;
}

bool FreehandDrawing::ContinueEnvelopeDraw(const ImpulseGraphLayout& g, std::vector<int16_t>* env, int32_t x, int32_t y, bool busy) {
    if (!drawing_ || busy) return false;
    if (!moved_) {
        moved_ = true;
        return true;
    }
    int32_t index = 0;
    float gain = 1.0f;
    g.GraphPointToEnvelope(x, y, &index, &gain);
    if (!SetFreehandEnvelopeGain(env, index, gain)) return false;
    // A jump from sample 100 at gain 1 to 104 at 0.5 fills 101..103 with 0.875, 0.75 and 0.625.
    // Moving left makes both index differences negative, so the fraction stays positive.
    const int32_t span = index - lastIndex_;
    const int32_t step = span > 0 ? 1 : -1;
    for (int32_t i = lastIndex_ + step; span != 0 && i != index; i += step)
        SetFreehandEnvelopeGain(env, i, lastGain_ + (gain - lastGain_) * float(i - lastIndex_) / float(span));
    lastIndex_ = index, lastGain_ = gain;
    return true;
}

bool FreehandDrawing::EndEnvelopeDraw() {
    if (!drawing_) return false;
    drawing_ = false;
    moved_ = false;
    return true;
}

float RoomSimEnvelopeGain(int32_t a, int32_t b, int32_t l, int32_t w, int32_t early, int32_t late) {
    const int64_t e = int64_t(double(l) * 10.0 * 0.01);
    // For a = 100 and l = w = 44100, e is 4410 and d is 10. The exponent falls from 6 at b = 0 to
    // 3 at b = 5, so early 50 starts at 0.0156 and reaches 0.125 there.
    const int64_t d = e * a / std::max(w, 1);
    if (b < d) return float(std::pow(early * 0.01, double(d - b) * 0.3 / (double(d) * 0.05)));
    // At and past the end of a display the breakpoint reaches (a - d of 0), the segment is flat.
    if (a - d <= 0) return 1.0f;
    return float(std::pow((late * 0.85 + 15.0) * 0.01, double(b - d) * 0.3 / (double(a - d) * 0.05)));
}
