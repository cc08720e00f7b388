/*
 * Colours interleaved stereo blocks with the amplifier models of AmpModelTable. UpdateAmpStages
 * designs the voice peak and tone stack from a table row and the tone gains in dB, which
 * AmpToneGains works out from percentages. ProcessAmpBlock then runs each channel through those
 * filters, a quartic waveshaper and the level gains. Both channels share the coefficients in
 * AmpStages, while each has its own filter state that carries over from block to block.
 * UpdateAmpStages has to run before the first block, since a stage whose model is still negative
 * is left untouched, and the caller keeps the two calls from overlapping.
 */
#include "DSP/room/AmpStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Shaper coefficients run from the highest power down to the constant. The last row has shape1 at
// 1 and the others at 0, so its shaper passes the signal straight through and only the drive limit
// can bend it.
const AmpModelRecord AmpModelTable[kAmpModelCount] = {
    {"British Stack", -34, 35, -7.22343998e-07f, -0.0001733752f, -0.000395740004f, 1.45076799f, 0.0725999996f,
     -6, 6, -16, 0, -20, 20, -20, 20, -30, 15, 10, 250, 0.6f, 100, 550, 4000},
    {"American Tweed", -52, 50, 2.37424004e-07f, -6.20639985e-05f, -0.000784019998f, 1.19749701f, 0.358649999f,
     -3, 10, -20, -4, -20, 25, -10, 10, -30, 15, 0, 250, 0.6f, 20, 300, 4000},
    {"American Lead", -27, 33, -4.18360003e-07f, -9.38684025e-05f, -0.00297285989f, 1.32928002f, 6.76765013f,
     -10, 10, -6, 0, -20, 25, -20, 20, -30, 15, 3, 400, 0.4f, 25, 150, 4000},
    {"British Class A", -53, 43, -2.7808801e-07f, -8.59588035e-05f, -0.00257302006f, 1.22355998f, 5.27150011f,
     -3, 25, -12, 0, -20, 25, -10, 10, -30, 15, 10, 700, 1, 40, 500, 4000},
    {"Solid State Jazz", -72, 70, 0, 0, 0, 1, 0, -10, 10, -20, 10, -20, 25, -20, 20, -30, 15, 0, 250, 0.6f, 80, 700,
     3000},
};

namespace {

// The bright filter: a first-order DC blocker.
constexpr float kBrightB[2] = {0.82167375f, -0.82167375f};
// With b0 equal to (1 - a1) / 2 = 1.6433475 / 2, the gain is 0 at DC and 1 at half the sample
// rate; if one value changes, the others must follow.
constexpr float kBrightA1 = -0.64334750f;
// The fixed eighth-order low-pass after the voice peak.
constexpr float kLowpassB[9] = {0.0051917f, 0.0066824f, 0.0170997f, 0.0191027f, 0.0241596f,
                                0.0191027f, 0.0170997f, 0.0066824f, 0.0051917f};
constexpr float kLowpassA[9] = {1.0f,        -3.9875338f, 8.7718477f,  -12.5609026f, 12.6744480f,
                                -9.0941935f, 4.5329833f,  -1.4389904f, 0.2268818f};

// Linear map with 0 percent at lo and 100 at hi, not clamped: 75 percent of -6..6 gives 3, and 120
// percent would give 8.4.
float Place(float lo, float hi, float pct) { return lo + (hi - lo) * pct * 0.01f; }

// Direct form I; z holds x1, x2, y1, y2.
void RunBiquad(const Biquad& q, double* z, float* x, int32_t n) {
    double x1 = z[0], x2 = z[1], y1 = z[2], y2 = z[3];
    for (int32_t i = 0; i < n; ++i) {
        const double in = x[i];
        const double y = q.b0 * in + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
        x2 = x1, x1 = in, y2 = y1, y1 = y;
        x[i] = float(y);
    }
    z[0] = x1, z[1] = x2, z[2] = y1, z[3] = y2;
}

void RunBright(double* z, float* x, int32_t n) {
    double x1 = z[0], y1 = z[1];
    for (int32_t i = 0; i < n; ++i) {
        const double in = x[i];
        const double y = kBrightB[0] * in + kBrightB[1] * x1 - kBrightA1 * y1;
        x1 = in, y1 = y;
        x[i] = float(y);
    }
    z[0] = x1, z[1] = y1;
}

// z: x[n-1..n-8] then y[n-1..n-8].
void RunLowpass(double* z, float* x, int32_t n) {
    double* xs = z;
    double* ys = z + 8;
    for (int32_t i = 0; i < n; ++i) {
        const double in = x[i];
        double y = kLowpassB[0] * in;
        for (int k = 0; k < 8; ++k) y += kLowpassB[k + 1] * xs[k] - kLowpassA[k + 1] * ys[k];
        // Source and target overlap, hence memmove; the oldest value falls off the end and slot 0
        // is free for the newest.
        std::memmove(xs + 1, xs, 7 * sizeof(double));
        std::memmove(ys + 1, ys, 7 * sizeof(double));
        xs[0] = in, ys[0] = y;
        x[i] = float(y);
    }
}

bool Silent(const float* block, int32_t count) {
    constexpr float kFloor = 4.656612873077393e-10f;  // 2^-31
    for (int32_t i = 0; i < count; ++i)
        if (std::fabs(block[i]) >= kFloor) return false;
    return true;
}

}  // namespace

int32_t AmpModelIndex(float value) {
    // The 0.1 absorbs values that arrive slightly low: 1.95 selects 2, while 1.5 still selects 1.
    const float v = std::trunc(value + 0.1f);
    return v <= 0 ? 0 : v >= float(kAmpModelCount - 1) ? kAmpModelCount - 1 : int32_t(v);
}

int32_t DesignBiquad(Biquad* out, float gainDb, float frequency, float quality, int32_t type) {
    if (!out || type < kBiquadLowShelf || type > kBiquadPeak) return 0;
    // Designed in double precision, stored in single: the low peaks (K near 0) lose their depth
    // when 1 - K/Q is formed in single precision.
    const double k = std::tan(M_PI / 2 * double(frequency)), kk = k * k, q = double(quality);
    // V uses only the size of the gain; the branches for a cut swap the roles of numerator and
    // denominator, which makes a cut the mirror of the equal boost. At 0 dB V is 1, the cut branch
    // runs and both halves are equal, so the filter passes its input unchanged.
    const double v = std::pow(10.0, std::fabs(double(gainDb)) / 20.0);
    const double r2 = std::sqrt(2.0), r2v = std::sqrt(2.0 * v);
    double b0, b1, b2, a1, a2;
    if (type == kBiquadLowShelf && gainDb > 0) {
        const double d = 1 + r2 * k + kk;
        b0 = (1 + r2v * k + v * kk) / d, b1 = 2 * (v * kk - 1) / d, b2 = (1 - r2v * k + v * kk) / d;
        a1 = 2 * (kk - 1) / d, a2 = (1 - r2 * k + kk) / d;
    } else if (type == kBiquadLowShelf) {
        const double d = 1 + r2v * k + v * kk;
        b0 = (1 + r2 * k + kk) / d, b1 = 2 * (kk - 1) / d, b2 = (1 - r2 * k + kk) / d;
        a1 = 2 * (v * kk - 1) / d, a2 = (1 - r2v * k + v * kk) / d;
    } else if (type == kBiquadHighShelf && gainDb > 0) {
        const double d = 1 + r2 * k + kk;
        b0 = (v + r2v * k + kk) / d, b1 = 2 * (kk - v) / d, b2 = (v - r2v * k + kk) / d;
        a1 = 2 * (kk - 1) / d, a2 = (1 - r2 * k + kk) / d;
    } else if (type == kBiquadHighShelf) {
        // A cut keeps unity below the corner and 1/V above it; the b coefficients carry no V
        // (with it the whole response would be V higher: a boost of the lows).
        const double d = v + r2v * k + kk;
        const double r2i = std::sqrt(2.0 / v), di = 1 + r2i * k + kk / v;
        b0 = (1 + r2 * k + kk) / d, b1 = 2 * (kk - 1) / d, b2 = (1 - r2 * k + kk) / d;
        a1 = 2 * (kk / v - 1) / di, a2 = (1 - r2i * k + kk / v) / di;
    } else if (gainDb > 0) {
        const double d = 1 + k / q + kk;
        b0 = (1 + v * k / q + kk) / d, b1 = 2 * (kk - 1) / d, b2 = (1 - v * k / q + kk) / d;
        a1 = b1, a2 = (1 - k / q + kk) / d;
    } else {
        const double d = 1 + v * k / q + kk;
        b0 = (1 + k / q + kk) / d, b1 = 2 * (kk - 1) / d, b2 = (1 - k / q + kk) / d;
        a1 = b1, a2 = (1 - v * k / q + kk) / d;
    }
    *out = Biquad{float(b0), float(b1), float(b2), 1.0f, float(a1), float(a2)};
    return 1;
}

int32_t DesignAmpToneStack(Biquad out[3], float lowDb, float midDb, float highDb, int32_t model) {
    if (!out || model < 0 || model >= kAmpModelCount) return 0;
    const AmpModelRecord& m = AmpModelTable[model];
    DesignBiquad(&out[0], lowDb, m.lowFreq / 22050.0f, 0.5f, kBiquadPeak);
    DesignBiquad(&out[1], midDb, m.midFreq / 22050.0f, 3.0f, kBiquadPeak);
    DesignBiquad(&out[2], highDb, m.highFreq / 22050.0f, 1.0f, kBiquadHighShelf);
    return 1;
}

void AmpToneGains(int32_t model, float lowPct, float midPct, float highPct, float* low, float* mid, float* high) {
    const AmpModelRecord& m = AmpModelTable[std::clamp(model, 0, kAmpModelCount - 1)];
    *low = Place(m.lowMin, m.lowMax, lowPct);
    *mid = Place(m.midMin, m.midMax, midPct);
    *high = Place(m.highMin, m.highMax, highPct);
}

bool UpdateAmpStages(AmpStages& s, int32_t model, float low, float mid, float high, bool force) {
    model = std::clamp(model, 0, kAmpModelCount - 1);
    const bool moved = std::fabs(low - s.low) > 1e-6f || std::fabs(mid - s.mid) > 1e-6f || std::fabs(high - s.high) > 1e-6f;
    // The gains are compared with those of the last design, not of the last call, so many tiny
    // steps add up until they trigger a new one.
    if (!force && !moved && model == s.model) return false;
    const AmpModelRecord& m = AmpModelTable[model];
    DesignBiquad(&s.voice, m.voiceGain, m.voiceFreq / 22050.0f, m.voiceQ, kBiquadPeak);
    DesignAmpToneStack(s.tone, low, mid, high, model);
    s.low = low, s.mid = mid, s.high = high, s.model = model;
    return true;
}

void ResetAmpStates(AmpStages& s) {
    for (AmpChannelState& c : s.channel) c = AmpChannelState{};
}

void ProcessAmpBlock(AmpStages& s, const AmpSettings& a, float* block, int32_t n, float* workL, float* workR) {
    if (!block || n <= 0 || !workL || !workR || a.bypass || s.model < 0) return;
    const float in = std::pow(10.0f, 0.05f * a.inputDb);
    for (int32_t i = 0; i < 2 * n; ++i) block[i] *= in;
    // Drive, shaper and levels come from a.model but the filters from the last UpdateAmpStages, so
    // both calls need the same model.
    const AmpModelRecord& m = AmpModelTable[std::clamp(a.model, 0, kAmpModelCount - 1)];
    const float offset = m.driveOffset - 8 + (a.bright ? 12.0f : 0.0f);
    const float drive = Place(m.driveMin, m.driveMax, a.distortion);
    if (Silent(block, 2 * n)) {
        std::fill(block, block + 2 * n, 0.0f);
        return;
    }
    float* work[2] = {workL, workR};
    for (int32_t i = 0; i < n; ++i) workL[i] = block[2 * i], workR[i] = block[2 * i + 1];
    // British Stack at 50 percent with bright on: 0 dB of drive and -34 - 8 + 12 = -30 dB of
    // offset give a g of about 0.0316, so a filtered sample of 1000 enters the shaper near 31.6.
    const float g = std::pow(10.0f, 0.05f * (drive + offset));
    for (int ch = 0; ch < 2; ++ch) {
        AmpChannelState& z = s.channel[ch];
        float* x = work[ch];
        if (a.bright) RunBright(z.bright, x, n);
        RunBiquad(s.voice, z.voice, x, n);
        RunLowpass(z.lowpass, x, n);
        for (int32_t i = 0; i < n; ++i) {
            // The limit keeps the quartic within -50..50, so louder input flattens out instead of
            // letting the higher powers run away.
            const float v = std::clamp(x[i] * g, -50.0f, 50.0f);
            x[i] = m.shape0 + v * (m.shape1 + v * (m.shape2 + v * (m.shape3 + m.shape4 * v)));
        }
        for (int k = 0; k < 3; ++k) RunBiquad(s.tone[k], z.tone[k], x, n);
    }
    const float volume = Place(m.volumeMin, m.volumeMax, a.volume) - (a.speakerOff ? 6.0f : 0.0f);
    // British Stack at 90 percent with speakerOff: -30 + 45 * 0.9 - 6 = 4.5 dB, plus 35 from the
    // table, is 39.5 dB before outputDb.
    const float out = std::pow(10.0f, 0.05f * (m.outputOffset + a.outputDb + volume));
    for (int32_t i = 0; i < n; ++i) block[2 * i] = workL[i] * out, block[2 * i + 1] = workR[i] * out;
}
