/*
 * Runs chains of second-order recursive filter sections in place over float samples, carrying each
 * channel's state from one block to the next. A low-pass built on such a chain recomputes its
 * coefficients when the conversion factor has moved past a tolerance, and leaves the samples alone
 * when the factor is 1 or less. Constant tables hold finished sections for the oversampling
 * interpolator in the same six-value layout. Init has to come before filtering; after a failed
 * Init the chain is empty and the samples pass through unchanged.
 */
#include "DSP/resample/LowpassCascade.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The fourth value of each row, a0, is 1 here and in kFilterL20; the interpolator's paired stereo
// kernel does not divide by a0 and depends on that.
constexpr float kFilterL3[2 * 6] = {
    0.00534168724f, 0.00970013533f, 0.00534168724f, 1.0f, -1.29223847f, 0.45737648f,
    1.0f,           1.12973559f,    1.0f,           1.0f, -1.36149144f, 0.752277792f,
};

constexpr float kFilterL20[8 * 6] = {
    0.00010948479f,  -0.000149831336f, 0.00010948479f, 1.0f, -1.89424336f, 0.898215652f,
    1.0f,            -1.90061963f,     1.0f,           1.0f, -1.91643012f, 0.926608026f,
    1.0f,            -1.94887865f,     1.0f,           1.0f, -1.94363081f, 0.960599601f,
    1.0f,            -1.95983851f,     1.0f,           1.0f, -1.96724415f, 0.988044977f,
    4.35342283e-11f, 8.88166346e-11f,  4.5303053e-11f, 1.0f, -1.90520573f, 0.908308566f,
    1.0f,            2.01608992f,      1.01655781f,    1.0f, -1.91291618f, 0.921834707f,
    1.0f,            1.98314881f,      0.983607709f,   1.0f, -1.92988777f, 0.947195232f,
    1.0f,            1.96060479f,      0.961057544f,   1.0f, -1.9576236f,  0.98116225f,
};

// With b0 = a0 = 1 and the rest 0 the output equals the input; a section left zeroed would output
// silence.
void SetIdentity(float* c) {
    c[0] = 1.0f;
    c[1] = c[2] = 0.0f;
    c[3] = 1.0f;
    c[4] = c[5] = 0.0f;
}

} // namespace

int32_t InitBiquadCascade(BiquadCascade* cascade, int32_t sections, int32_t channels) {
    *cascade = BiquadCascade{};
    // The record is already reset and its old pointers dropped, so a live cascade must go through
    // FreeBiquadCascade first.
    if (sections <= 0 || channels <= 0) return 0;
    cascade->bc_Coeffs = static_cast<float*>(std::calloc(size_t(sections) * 6, sizeof(float)));
    cascade->bc_State = static_cast<double*>(std::calloc(size_t(sections) * 2 * channels, sizeof(double)));
    if (!cascade->bc_Coeffs || !cascade->bc_State) {
        FreeBiquadCascade(cascade);
        return 0;
    }
    cascade->bc_Sections = sections;
    cascade->bc_Channels = channels;
    for (int32_t s = 0; s < sections; ++s) SetIdentity(cascade->bc_Coeffs + 6 * s);
    return 1;
}

void FreeBiquadCascade(BiquadCascade* cascade) {
    std::free(cascade->bc_Coeffs);
    std::free(cascade->bc_State);
    *cascade = BiquadCascade{};
}

void ClearBiquadState(BiquadCascade* cascade) {
    if (cascade->bc_State)
        std::memset(cascade->bc_State, 0, sizeof(double) * 2 * cascade->bc_Sections * cascade->bc_Channels);
}

void RunBiquadCascade(BiquadCascade* cascade, float* samples, int32_t count, int32_t channel) {
    if (!cascade->bc_Coeffs || channel < 0 || channel >= cascade->bc_Channels) return;
    // States are grouped by channel: with 8 sections, channel 1 starts at double 16.
    double* state = cascade->bc_State + 2 * cascade->bc_Sections * channel;
    for (int32_t s = 0; s < cascade->bc_Sections; ++s) {
        const float* c = cascade->bc_Coeffs + 6 * s;
        const double inv = c[3] != 0.0f ? 1.0 / c[3] : 1.0;
        const double b0 = c[0] * inv, b1 = c[1] * inv, b2 = c[2] * inv, a1 = c[4] * inv, a2 = c[5] * inv;
        double s1 = state[2 * s], s2 = state[2 * s + 1];
        for (int32_t i = 0; i < count; ++i) {
            const double x = samples[i];
            // The order matters: y needs s1 before it changes, and s1 needs s2 before the next
            // line overwrites it.
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            samples[i] = float(y);
        }
        // Denormal states would slow the silent tail to a crawl.
        if (std::fabs(s1) < 1e-30) s1 = 0.0;
        if (std::fabs(s2) < 1e-30) s2 = 0.0;
        state[2 * s] = s1;
        state[2 * s + 1] = s2;
    }
}

int32_t InitLowpassCascade(LowpassCascade* cascade) {
    if (cascade->lc_Sections <= 0) cascade->lc_Sections = 4;
    cascade->lc_Adaptive = 1;
    cascade->lc_Designed = 0.0f;
    cascade->lc_Active = 0;
    return InitBiquadCascade(&cascade->lc_Filter, cascade->lc_Sections, 1);
}

void FreeLowpassCascade(LowpassCascade* cascade) {
    FreeBiquadCascade(&cascade->lc_Filter);
    cascade->lc_Designed = 0.0f;
    cascade->lc_Active = 0;
}

void DesignLowpassCascade(double factor, LowpassCascade* cascade) {
    BiquadCascade& f = cascade->lc_Filter;
    if (!f.bc_Coeffs) return;
    float section[6];
    if (factor <= 1.0) {
        SetIdentity(section);
        cascade->lc_Active = 0;
    } else {
        cascade->lc_Active = 1;
        // Bilinear transform with a prewarped corner. Factor 2 gives K = 1 and N = 3.414, so b =
        // 0.293, 0.586, 0.293, a1 = 0, a2 = 0.172, with gain 1 at DC. Near factor 1 the tangent
        // grows without bound, hence the identity branch.
        const double K = float(std::tan(M_PI / (2.0 * factor)));
        const double K2 = K * K;
        const double N = 1.0 + M_SQRT2 * K + K2;
        section[0] = float(K2 / N);
        section[1] = float(2.0 * K2 / N);
        section[2] = section[0];
        section[3] = 1.0f;
        section[4] = float(2.0 * (K2 - 1.0) / N);
        section[5] = float((1.0 - M_SQRT2 * K + K2) / N);
    }
    for (int32_t s = 0; s < f.bc_Sections; ++s) std::memcpy(f.bc_Coeffs + 6 * s, section, sizeof section);
    ClearBiquadState(&f);
}

void FilterLowpassCascade(float* samples, int32_t count, double factor, LowpassCascade* cascade) {
    const double d = cascade->lc_Designed;
    // Compared with the factor of the last design, not of the last call, so slow drift adds up:
    // 2.0 to 2.1 measures 0.1 / 4.1 = 0.024. The tolerance must exceed float rounding, as the
    // designed factor is stored as float.
    if (d == 0.0 || std::fabs((factor - d) / (factor + d)) > cascade->lc_Tolerance) {
        DesignLowpassCascade(factor, cascade);
        cascade->lc_Designed = float(factor);
    }
    if (cascade->lc_Active) RunBiquadCascade(&cascade->lc_Filter, samples, count, 0);
}

const float* OversamplingFilter(int32_t L, int32_t* sections) {
    if (L == 3) {
        *sections = 2;
        return kFilterL3;
    }
    if (L == 20) {
        *sections = 8;
        return kFilterL20;
    }
    *sections = 0;
    return nullptr;
}
