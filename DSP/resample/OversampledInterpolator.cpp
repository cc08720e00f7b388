/*
 * Converts the sample rate by a ratio that need not be rational and may change while the stream
 * runs. The position of the next output is counted in oversampled samples; inputs are pushed
 * through the recursive filter until the buffer reaches that position, then the output is a
 * weighted sum of five neighbours. In stereo the left record alone holds position, pending output,
 * glide and carry count, while the right adds its own buffer, filter state and carried samples.
 * Both records therefore need the same L and must be fed together from the start.
 */
#include "DSP/resample/OversampledInterpolator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Positions a hair below an integer count as that integer: a factor that is a ratio of two
// rates (44100 / 48000) is inexact in binary, and the last output of a stream must not
// depend on which way its rounding fell.
constexpr double kPositionSlack = 1e-6;

// Lagrange weights for the nodes -2 to 2 at x = k / 4000. At k = 0 they are 0, 0, 1, 0, 0, so the
// centre sample is returned exactly; at k = 2000 they are 0.0234, -0.1563, 0.7031, 0.4688,
// -0.0391, which sum to 1.
LagrangeTables MakeTables() {
    LagrangeTables t{};
    for (int32_t k = 0; k < kLagrangePoints; ++k) {
        const double x = k * 0.00025;
        t.lt_W[0][k] = float(x * (x + 1) * (x - 1) * (x - 2) / 24.0);
        t.lt_W[1][k] = float(-x * (x + 2) * (x - 1) * (x - 2) / 6.0);
        t.lt_W[2][k] = float((x + 2) * (x + 1) * (x - 1) * (x - 2) / 4.0);
        t.lt_W[3][k] = float(-x * (x + 2) * (x + 1) * (x - 2) / 6.0);
        t.lt_W[4][k] = float(x * (x + 2) * (x + 1) * (x - 1) / 24.0);
    }
    return t;
}

bool Ready(const OversampledInterpolator* p) { return p && p->oi_Buffer && p->oi_Filter.bc_Coeffs; }

// One input sample into the oversampled buffer: the history keeps the four newest samples,
// the L new ones are the filtered zero-stuffed input (gain L keeps unity in the passband).
void Push(OversampledInterpolator* p, float x) {
    const int32_t L = p->oi_L;
    float* b = p->oi_Buffer;
    // For L = 3 source and destination share b[3], so this has to be memmove.
    std::memmove(b, b + L, 4 * sizeof(float));
    b[4] = float(L) * x;
    std::fill(b + 5, b + 4 + L, 0.0f);
    RunBiquadCascade(&p->oi_Filter, b + 4, L, 0);
    p->oi_Produced += L;
}

// Both channels at once as one pair of doubles, sample by sample through the sections held
// in registers: the recurrences of the two channels and of the sections overlap.
typedef double Pair __attribute__((vector_size(16)));

// Does the work of Push for both channels, left in lane 0 and right in lane 1. Values stay double
// from section to section, where RunBiquadCascade rounds to float after each, so the last bits may
// differ between the two paths.
template <int S>
void PushPairs(OversampledInterpolator* p, OversampledInterpolator* q, float x, float y) {
    const int32_t L = p->oi_L;
    float* bl = p->oi_Buffer;
    float* br = q->oi_Buffer;
    std::memmove(bl, bl + L, 4 * sizeof(float));
    std::memmove(br, br + L, 4 * sizeof(float));
    double* sl = p->oi_Filter.bc_State;
    double* sr = q->oi_Filter.bc_State;
    // The left record's coefficients serve both lanes.
    const float* c = p->oi_Filter.bc_Coeffs;
    Pair s1[S], s2[S], b0[S], b1[S], b2[S], a1[S], a2[S];
    for (int s = 0; s < S; ++s) {
        s1[s] = Pair{sl[2 * s], sr[2 * s]};
        s2[s] = Pair{sl[2 * s + 1], sr[2 * s + 1]};
        b0[s] = Pair{c[6 * s], c[6 * s]}, b1[s] = Pair{c[6 * s + 1], c[6 * s + 1]};
        b2[s] = Pair{c[6 * s + 2], c[6 * s + 2]};
        a1[s] = Pair{c[6 * s + 4], c[6 * s + 4]}, a2[s] = Pair{c[6 * s + 5], c[6 * s + 5]};
    }
    for (int32_t n = 0; n < L; ++n) {
        // Only the first of the L steps carries the input; the others feed the stuffed zeros.
        Pair v = n == 0 ? Pair{double(L) * x, double(L) * y} : Pair{0.0, 0.0};
        for (int s = 0; s < S; ++s) {
            const Pair o = b0[s] * v + s1[s];
            s1[s] = b1[s] * v - a1[s] * o + s2[s];
            s2[s] = b2[s] * v - a2[s] * o;
            v = o;
        }
        bl[4 + n] = float(v[0]);
        br[4 + n] = float(v[1]);
    }
    for (int s = 0; s < S; ++s) {
        sl[2 * s] = s1[s][0], sr[2 * s] = s1[s][1];
        sl[2 * s + 1] = s2[s][0], sr[2 * s + 1] = s2[s][1];
    }
    p->oi_Produced += L;
    q->oi_Produced += L;
}

// The oversampling filters' a0 is 1 (OversamplingFilter).
void PushStereo(OversampledInterpolator* p, OversampledInterpolator* q, float x, float y) {
    // The section count has to be known at compile time for the arrays in PushPairs.
    // InitInterpolator builds only 8 or 2 sections, so the second branch means 2.
    if (p->oi_Filter.bc_Sections == 8) PushPairs<8>(p, q, x, y);
    else PushPairs<2>(p, q, x, y);
}

float Evaluate(const OversampledInterpolator* p, int64_t g, int32_t f, const LagrangeTables& t) {
    // The newest sample, index oi_Produced, sits at slot L + 3, so g = oi_Produced puts b[2] on
    // it. The window fits only for g above oi_Produced - L; pushing no further than g requires
    // keeps it there. With L = 3, the first output has g = 0 and oi_Produced = 2, giving slot 2
    // and b[-2] at slot 0.
    const float* b = p->oi_Buffer + (g - p->oi_Produced + p->oi_L + 1);
    return t.lt_W[0][f] * b[-2] + t.lt_W[1][f] * b[-1] + t.lt_W[2][f] * b[0] + t.lt_W[3][f] * b[1] +
           t.lt_W[4][f] * b[2];
}

// Moves the outputs made so far into the base. It must run before the step changes, or the past
// outputs would be counted again at the new spacing.
void Fold(OversampledInterpolator* p) {
    p->oi_Base += double(p->oi_Count) * p->oi_Step;
    p->oi_Count = 0;
}

void Locate(OversampledInterpolator* p) {
    // With L = 3 and factor 0.91875 the step is 2.75625: output 1 lies at 2.756251 with the slack,
    // so g = 2 and the table index is 3025.
    const double pos = p->oi_Base + double(p->oi_Count) * p->oi_Step + kPositionSlack;
    const double g = std::floor(pos);
    p->oi_PendingPos = int64_t(g);
    p->oi_PendingIndex = std::clamp(int32_t((pos - g) * kLagrangePoints), 0, kLagrangePoints - 1);
    p->oi_Pending = 1;
}

// A new factor: from the first one the step is set at once; later changes glide over about
// the outputs the rest of the call makes and land on the target by its end. (The glide moves
// the spacing of the outputs, not count × step, which would overshoot the new rate.)
void ChangeFactor(OversampledInterpolator* p, double factor, int32_t remaining) {
    const double target = p->oi_L * factor;
    Fold(p);
    p->oi_Gliding = 0;
    // With fewer than two inputs left there is no room to glide, so the step jumps as it does for
    // the first factor.
    if (p->oi_Factor == 0.0 || remaining < 2) {
        p->oi_Step = target;
    } else {
        // At least 1, since a factor larger than the remaining input would otherwise divide by
        // zero. Going from factor 1 to 0.5 with L = 3 and 481 inputs left spreads a step change of
        // -1.5 over 960 outputs, -0.0015625 each.
        const double outputs = std::max(1.0, std::floor((remaining - 1) / factor));
        p->oi_GlideStep = (target - p->oi_Step) / outputs;
        p->oi_GlideTarget = target;
        p->oi_Gliding = 1;
    }
    p->oi_Factor = factor;
}

void GlideOneOutput(OversampledInterpolator* p) {
    if (!p->oi_Gliding) return;
    // After the fold the count is 0, so Locate places this output at the base alone; the new step
    // acts on the gap that follows it.
    Fold(p);
    p->oi_Step += p->oi_GlideStep;
    // A rising glide ends on reaching the target, a falling one on passing below it. Setting the
    // target exactly removes the rounding error of the many small additions.
    if ((p->oi_GlideStep >= 0.0) == (p->oi_Step >= p->oi_GlideTarget)) {
        p->oi_Step = p->oi_GlideTarget;
        p->oi_Gliding = 0;
    }
}

void EndGlide(OversampledInterpolator* p) {
    if (!p->oi_Gliding) return;
    // A pending output keeps its stored position. Its number is not counted yet, so the base
    // becomes its position and the following output lies one target step further on.
    Fold(p);
    p->oi_Step = p->oi_GlideTarget;
    p->oi_Gliding = 0;
}

template <int N>
int32_t Interpolate(const float* const* in, int32_t inCount, float* const* out, int32_t maxOut, double factor,
                    OversampledInterpolator* const* ip) {
    OversampledInterpolator* p = ip[0];
    for (int c = 0; c < N; ++c)
        if (!Ready(ip[c])) return 0;
    // Written as a negation so that a NaN factor is refused too.
    if (!(factor > 0.0) || maxOut <= 0) return 0;
    const LagrangeTables& t = BuildLagrangeTables();
    int32_t made = 0, used = 0;
    bool checked = false;
    while (made < maxOut) {
        // An output left over from the last call keeps the position found then; a new factor is
        // looked at only after it is finished, once per call.
        if (!p->oi_Pending) {
            if (!checked) {
                if (factor != p->oi_Factor) ChangeFactor(p, factor, inCount - used);
                checked = true;
            }
            GlideOneOutput(p);
            Locate(p);
        }
        while (p->oi_PendingPos > p->oi_Produced) {
            if (used >= inCount) {
                // oi_Pending stays set here, which is how the next call knows to resume this
                // output.
                EndGlide(p);
                return made;
            }
            if constexpr (N == 2) PushStereo(ip[0], ip[1], in[0][used], in[1][used]);
            else Push(ip[0], in[0][used]);
            ++used;
        }
        for (int c = 0; c < N; ++c) out[c][made] = Evaluate(ip[c], p->oi_PendingPos, p->oi_PendingIndex, t);
        ++made;
        ++p->oi_Count;
        p->oi_Pending = 0;
    }
    // Inputs not pushed when maxOut is reached are not stored, so maxOut must have room for all
    // the outputs the input can yield.
    EndGlide(p);
    return made;
}

} // namespace

const LagrangeTables& BuildLagrangeTables() {
    static const LagrangeTables tables = MakeTables();
    return tables;
}

int32_t InitInterpolator(int32_t L, int32_t filterKind, int32_t filterVariant, OversampledInterpolator* p) {
    *p = OversampledInterpolator{};
    const bool small = L == 3 && filterKind == 4 && filterVariant == 0;
    const bool large = L == 20 && filterKind == 8 && filterVariant == 8;
    if (!small && !large) return 0;
    int32_t sections = 0;
    const float* coeffs = OversamplingFilter(L, &sections);
    // Builds the tables now, so that the first processing call does not spend time on it.
    BuildLagrangeTables();
    p->oi_Buffer = static_cast<float*>(std::calloc(size_t(L) + 4, sizeof(float)));
    if (!p->oi_Buffer || !InitBiquadCascade(&p->oi_Filter, sections, 1)) {
        FreeInterpolator(p);
        return 0;
    }
    std::memcpy(p->oi_Filter.bc_Coeffs, coeffs, sizeof(float) * 6 * sections);
    p->oi_L = L;
    // One before position 0, so the first output triggers the first push.
    p->oi_Produced = -1;
    return 1;
}

void FreeInterpolator(OversampledInterpolator* p) {
    std::free(p->oi_Buffer);
    FreeBiquadCascade(&p->oi_Filter);
    *p = OversampledInterpolator{};
}

int32_t InterpolateMono(const float* in, int32_t inCount, float* out, int32_t maxOut, double factor,
                        OversampledInterpolator* interpolator) {
    const float* ins[1] = {in};
    float* outs[1] = {out};
    OversampledInterpolator* ip[1] = {interpolator};
    return Interpolate<1>(ins, inCount, outs, maxOut, factor, ip);
}

int32_t InterpolateStereo(const float* inLeft, const float* inRight, int32_t inCount, float* outLeft, float* outRight,
                          int32_t maxOut, double factor, OversampledInterpolator* left,
                          OversampledInterpolator* right) {
    const float* ins[2] = {inLeft, inRight};
    float* outs[2] = {outLeft, outRight};
    OversampledInterpolator* ip[2] = {left, right};
    return Interpolate<2>(ins, inCount, outs, maxOut, factor, ip);
}

int32_t InterpolateStereoExact(const float* inLeft, const float* inRight, int32_t inCount, float* outLeft,
                               float* outRight, int32_t outCount, double factor, OversampledInterpolator* left,
                               OversampledInterpolator* right) {
    if (!Ready(left) || !Ready(right) || !(factor > 0.0) || outCount <= 0) return 0;
    OversampledInterpolator* p = left;
    const LagrangeTables& t = BuildLagrangeTables();
    // No glide here: past outputs are folded at the old step and the new one applies from the next
    // output.
    if (factor != p->oi_Factor) {
        Fold(p);
        p->oi_Step = p->oi_L * factor;
        p->oi_Factor = factor;
        p->oi_Gliding = 0;
    }
    const int32_t carried = p->oi_Carry ? p->oi_Carried : 0;
    int32_t next = 0;  // over the carry, then the inputs
    auto push = [&] {
        float l = 0.0f, r = 0.0f;
        if (next < carried) {
            l = left->oi_CarryData[next];
            r = right->oi_CarryData[next];
        } else if (next - carried < inCount) {
            l = inLeft[next - carried];
            r = inRight[next - carried];
        }
        // Counts on past the last input too, so next above the total means silence was pushed.
        ++next;
        Push(left, l);
        Push(right, r);
    };
    for (int32_t k = 0; k < outCount; ++k) {
        if (!p->oi_Pending) Locate(p);
        while (p->oi_PendingPos > p->oi_Produced) push();
        outLeft[k] = Evaluate(left, p->oi_PendingPos, p->oi_PendingIndex, t);
        outRight[k] = Evaluate(right, p->oi_PendingPos, p->oi_PendingIndex, t);
        ++p->oi_Count;
        p->oi_Pending = 0;
    }
    // What was not consumed, newest last, at most ten.
    float keepL[kMaxCarry], keepR[kMaxCarry];
    const int32_t total = carried + inCount;
    // With 2 carried and 100 new inputs the total is 102: if 95 were used, the last 7 are kept; if
    // 80 were used, only the last 10 are kept and 12 are dropped. If silence was pushed, nothing
    // remains.
    const int32_t from = std::max(next, total - kMaxCarry);
    int32_t n = 0;
    for (int32_t i = from; i < total; ++i, ++n) {
        // Gathered in locals first, because the source can be the same carry arrays that are
        // rewritten below.
        keepL[n] = i < carried ? left->oi_CarryData[i] : inLeft[i - carried];
        keepR[n] = i < carried ? right->oi_CarryData[i] : inRight[i - carried];
    }
    std::memcpy(left->oi_CarryData, keepL, sizeof(float) * n);
    std::memcpy(right->oi_CarryData, keepR, sizeof(float) * n);
    p->oi_Carried = n;
    p->oi_Carry = n > 0;
    return outCount;
}

int32_t InputFramesForOutput(int32_t outCount, double factor, const OversampledInterpolator* left) {
    const int32_t carried = left && left->oi_Carry ? left->oi_Carried : 0;
    // For example, 100 outputs at factor 0.5 with 3 carried need 50 - 3 + 2 = 49 inputs.
    return std::max<int32_t>(0, int32_t(std::floor(outCount * factor - carried + 2.0)));
}
