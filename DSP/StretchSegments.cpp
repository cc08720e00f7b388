/*
 * Cuts, aligns and joins audio segments for stretching, and resynthesizes single frames through a
 * phase vocoder. Both crossfade entry points share one template and differ only in how a mixed
 * sample is stored. The lag search correlates two mono signals through the FFT and picks a peak,
 * the start classifier compares window peaks and sign changes on both sides of a boundary, and the
 * vocoder frame turns phase steps into a running output phase. No state is held here; the
 * vocoder's phase arrays come from the caller and must persist from frame to frame.
 */
#include "DSP/StretchSegments.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSP/DspBuffer.h"
#include "DSP/FftBlocks.h"

namespace {

constexpr double kStretchSegmentsPi = 3.1415926535;

double FadeInWeight(double v, double fade, int32_t shape) {
    // Over a fade of 4 the linear weights are 0, 0.25, 0.5 and 0.75; the raised cosine starts at 0
    // and ends near 0.95. Any shape other than 1 is linear.
    return shape == 1 ? (1.0 - std::cos(2.0 * kStretchSegmentsPi * v / (2.0 * fade - 1.0))) / 2.0 : v / fade;
}
double FadeOutWeight(double v, double fade, int32_t shape) {
    // Counts down from fade - v: linear weights over 4 frames are 1, 0.75, 0.5 and 0.25, so a
    // linear fade-in of the same length laid over them sums to 1 at each frame.
    return shape == 1 ? (1.0 - std::cos(2.0 * kStretchSegmentsPi * (fade - v) / (2.0 * fade - 1.0))) / 2.0 : (fade - v) / fade;
}

template <class T, class Store>
void Crossfade(const T* source, int32_t sourceFrames, T* destination, int32_t skip, int32_t sourceStart,
               int32_t length, float fadeIn, int32_t fadeInShape, float fadeOut, int32_t fadeOutShape,
               int32_t destinationStart, int32_t extraOffset, Store store) {
    if (!source || !destination || length <= 0) return;
    int32_t middle = int32_t(length - (fadeIn + fadeOut));
    // Length 100 with fades of 60 and 50 leaves -10, so all 100 frames are copied plainly and
    // replace what the destination held.
    if (middle < 0) {
        fadeIn = fadeOut = 0.0f;
        middle = length;
    }
    // The extra offset is used only if the shifted segment still ends more than half a fade-in
    // before the source's end. With 1000 source frames, start 800, length 100 and a fade-in of 40,
    // an offset of 50 is taken (1960 > 1900) and one of 90 becomes 0 (1960 < 1980).
    const int64_t offset =
        2.0 * sourceFrames - fadeIn > 2.0 * (int64_t(sourceStart) + length + extraOffset) ? extraOffset : 0;
    int64_t s = int64_t(sourceStart) + offset;
    if (s < 0) s = sourceStart;
    if (skip == 1) return;
    int64_t d = destinationStart;
    // A frame that fails the test is skipped while s and d both advance, so the later frames keep
    // their place. The destination's end is not known here: the caller provides room up to
    // destinationStart + length.
    auto inside = [&](int64_t f) { return f >= 0 && f < sourceFrames && d >= 0; };
    for (int32_t v = 0; v < fadeIn; ++v, ++s, ++d)
        if (inside(s)) {
            const double w = FadeInWeight(v, fadeIn, fadeInShape);
            // Fades add to the destination, so it must already hold the previous segment's
            // fade-out here. The fade-out below adds too and needs cleared frames, or frames meant
            // to be mixed.
            store(destination[2 * d], destination[2 * d] + w * source[2 * s]);
            store(destination[2 * d + 1], destination[2 * d + 1] + w * source[2 * s + 1]);
        }
    for (int32_t m = 0; m < middle; ++m, ++s, ++d)
        if (inside(s)) {
            // The middle replaces the destination instead of adding, so old contents do not matter
            // there.
            destination[2 * d] = source[2 * s];
            destination[2 * d + 1] = source[2 * s + 1];
        }
    for (int32_t v = 0; v < fadeOut; ++v, ++s, ++d)
        if (inside(s)) {
            const double w = FadeOutWeight(v, fadeOut, fadeOutShape);
            store(destination[2 * d], destination[2 * d] + w * source[2 * s]);
            store(destination[2 * d + 1], destination[2 * d + 1] + w * source[2 * s + 1]);
        }
}

}  // namespace

void CrossfadeSegment(const float* source, int32_t sourceFrames, float* destination, int32_t skip,
                      int32_t sourceStart, int32_t length, float fadeIn, int32_t fadeInShape, float fadeOut,
                      int32_t fadeOutShape, int32_t destinationStart, int32_t extraOffset) {
    Crossfade(source, sourceFrames, destination, skip, sourceStart, length, fadeIn, fadeInShape, fadeOut, fadeOutShape,
              destinationStart, extraOffset, [](float& to, double v) { to = float(v); });
}

void CrossfadeSegment16(const int16_t* source, int32_t sourceFrames, int16_t* destination, int32_t skip,
                        int32_t sourceStart, int32_t length, float fadeIn, int32_t fadeInShape, float fadeOut,
                        int32_t fadeOutShape, int32_t destinationStart, int32_t extraOffset) {
    Crossfade(source, sourceFrames, destination, skip, sourceStart, length, fadeIn, fadeInShape, fadeOut, fadeOutShape,
              destinationStart, extraOffset,
              [](int16_t& to, double v) { to = int16_t(std::clamp(std::trunc(v), -32768.0, 32767.0)); });
}

int32_t FindOverlapLag(const float* floatBuffer, const int16_t* shortBuffer, float* preA, float* preB, int32_t frames,
                       int32_t skipCopy, int32_t startA, int32_t startB, int32_t fftLength, int32_t bins,
                       int32_t searchLength, int32_t divisor) {
    if (startA < 0 || startB < 0 || !plat::dsp::IsFftSize(fftLength)) return 0;
    const bool fromBuffer = !skipCopy && !(preA && preB) && (floatBuffer || shortBuffer);
    // Both segments need at least 1024 frames left in the buffer; the doubled terms are 64-bit to
    // avoid overflow.
    if (fromBuffer && (2 * int64_t(frames) < 2 * int64_t(startA) + 2048 || 2 * int64_t(frames) < 2 * int64_t(startB) + 2048))
        return 0;
    searchLength = std::clamp(searchLength, 0, fftLength);
    if (fromBuffer) searchLength = std::min({searchLength, frames - startA, frames - startB});
    // A local maximum needs a neighbour on each side, so fewer than three values cannot hold one.
    if (searchLength < 3) return 0;
    bins = std::clamp(bins, 0, fftLength / 2);
    DspBuffer workA, workB;
    float *a = nullptr, *b = nullptr;
    if (skipCopy) {
        if (!preA || !preB) return 0;
        a = preA;
        b = preB;
    } else {
        if (!AllocDspBuffer(workA, 2 * int64_t(fftLength) + 2) || !AllocDspBuffer(workB, 2 * int64_t(fftLength) + 2)) {
            // Both are freed because the first allocation may have succeeded before the second
            // failed.
            FreeDspBuffer(workA);
            FreeDspBuffer(workB);
            return 0;
        }
        a = workA.data;
        b = workB.data;
        for (int32_t k = 0; k < searchLength; ++k) {
            if (preA && preB) {
                a[k] = preA[k];
                b[k] = preB[k];
            } else if (floatBuffer) {
                // Left and right are summed to mono without halving, which makes the correlation
                // values larger against the fixed limits used below.
                a[k] = floatBuffer[2 * (int64_t(startA) + k)] + floatBuffer[2 * (int64_t(startA) + k) + 1];
                b[k] = floatBuffer[2 * (int64_t(startB) + k)] + floatBuffer[2 * (int64_t(startB) + k) + 1];
            } else if (shortBuffer) {
                a[k] = float(shortBuffer[2 * (int64_t(startA) + k)]) + float(shortBuffer[2 * (int64_t(startA) + k) + 1]);
                b[k] = float(shortBuffer[2 * (int64_t(startB) + k)]) + float(shortBuffer[2 * (int64_t(startB) + k) + 1]);
            }
        }
    }
    RealFftForward(a, fftLength);
    RealFftForward(b, fftLength);
    for (int32_t k = 0; k <= bins; ++k) {
        const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        // Multiplies A by the conjugate of B. After the inverse transform, b[i] is the circular
        // correlation of a[t + i] with b[t], so a peak at i means that B's content appears i
        // frames later in A.
        b[2 * k] = ar * br + ai * bi;
        b[2 * k + 1] = ai * br - ar * bi;
    }
    RealFftInverse(b, fftLength);
    // Candidates: local maxima above 50 (at most 100, the last slot reused).
    int32_t candIndex[100];
    float candValue[100];
    int32_t candidates = 0;
    float top = b[0];
    int32_t topIndex = 0;
    for (int32_t i = 0; i < searchLength; ++i) {
        if (b[i] > top) {
            top = b[i];
            topIndex = i;
        }
        if (i > 0 && i + 1 < searchLength && b[i] > b[i - 1] && b[i] > b[i + 1] && b[i] > 50.0f) {
            const int32_t slot = std::min(candidates, 99);
            candIndex[slot] = i;
            candValue[slot] = b[i];
            candidates = std::min(candidates + 1, 100);
        }
    }
    // A weak best value of 10 or less counts as no match and gives lag 0.
    int32_t lag = top > 10.0f ? topIndex : 0;
    if (candidates > 0 && candIndex[0] < topIndex)
        for (int32_t c = 0; c < candidates && candIndex[c] < topIndex; ++c)
            if (candValue[c] > 0.95f * top) {
                lag = candValue[c] > 10.0f ? candIndex[c] : 0;
                break;
            }
    // The upper half of the range stands for negative lags: with searchLength 1024, 1000 becomes
    // -24 and 512 stays.
    if (lag > searchLength / 2) lag -= searchLength;
    FreeDspBuffer(workA);
    FreeDspBuffer(workB);
    // A divisor of 0 means undivided; otherwise the result truncates toward zero, so -25 over 2
    // gives -12.
    return divisor != 0 ? int32_t(double(lag) / divisor) : lag;
}

void ClassifySegmentStart(const float* buffer, int32_t firstFrames, int32_t secondStart, int32_t secondEnd,
                          int32_t skip, int32_t* onsetOut, int32_t* riseOut) {
    if (onsetOut) *onsetOut = 0;
    if (riseOut) *riseOut = 0;
    if (!buffer || skip) return;
    float peak1[10] = {}, peak2[10] = {};
    int32_t changes[10] = {};
    // First region: peaks and sign changes per window (its means serve no rule).
    const int64_t firstFloats = 2 * int64_t(std::max(firstFrames, 0));
    // 450 frames are 900 floats and give 4 full windows. Windows that are not filled keep peak 0
    // and count as silent in the rules below.
    const int32_t windows1 = int32_t(std::min<int64_t>(10, firstFloats / 200));
    for (int32_t w = 0; w < windows1; ++w) {
        const float* x = buffer + int64_t(w) * 200;
        for (int32_t i = 0; i < 200; ++i) {
            peak1[w] = std::max(peak1[w], std::fabs(x[i]));
            // Zero counts as positive. Neighbours are left and right samples in turn, so opposite
            // signs between the channels count as changes as well.
            if (i > 0 && ((x[i] < 0.0f) != (x[i - 1] < 0.0f))) ++changes[w];
        }
    }
    const int64_t secondFloats = 2 * int64_t(std::max(secondEnd - secondStart, 0));
    const int32_t windows2 = int32_t(std::min<int64_t>(10, secondFloats / 200));
    for (int32_t w = 0; w < windows2; ++w) {
        // The second region is read straight after the first; secondStart serves only to work out
        // its length.
        const float* x = buffer + firstFloats + int64_t(w) * 200;
        for (int32_t i = 0; i < 200; ++i) peak2[w] = std::max(peak2[w], std::fabs(x[i]));
    }
    // The reference level is the mean peak of the second region's first two windows.
    const float m = (peak2[0] + peak2[1]) * 0.5f;
    int32_t onset = -1;
    for (int32_t k = 9; k >= 1; --k)  // rule B
        if (peak1[k] < 0.1f * m) {
            // Window 6 gives 300, the frames from its end to the end of window 9. The rules run B,
            // C, A and each match overwrites the one before, so A has the last word; each takes
            // its latest matching window.
            onset = 100 * (9 - k);
            break;
        }
    for (int32_t k = 9; k >= 1; --k)  // rule C
        if (std::abs(changes[k] - changes[k - 1]) > 40 && std::min(changes[k], changes[k - 1]) < 4) {
            // The window after the change is used, held at 9: k 7 gives 100, while 8 and 9 both
            // give 0.
            onset = 100 * (9 - std::min(k + 1, 9));
            break;
        }
    for (int32_t k = 9; k >= 0; --k)  // rule A
        if (peak1[k] < 5.0f) {
            onset = 100 * (9 - k);
            break;
        }
    if (onset >= 0 && onsetOut) *onsetOut = onset;
    for (int32_t i = 0; i < 10; ++i)  // rule D
        if (peak2[i] > float(i + 2) * m || peak2[i] > 10.0f * m) {
            if (riseOut) *riseOut = 100 * i;
            break;
        }
}

void PhaseVocoderFrame(float* frame, float* out, int32_t inLength, int32_t analyseBins, int32_t outLength,
                       int32_t synthBins, float* accumulated, float* lastPhase, float analysisScale,
                       float synthesisScale, float gain, float gainTest, float halfTurn, float fullTurn) {
    if (!frame || !out || !accumulated || !lastPhase || !plat::dsp::IsFftSize(inLength) ||
        !plat::dsp::IsFftSize(outLength))
        return;
    analyseBins = std::clamp(analyseBins, 0, inLength / 2);
    synthBins = std::clamp(synthBins, 0, outLength / 2);
    RealFftForward(frame, inLength);
    for (int32_t k = 0; k <= analyseBins; ++k) {
        const float re = frame[2 * k], im = frame[2 * k + 1];
        const float mag = std::sqrt(re * re + im * im);
        float diff = 0.0f;
        // A silent bin keeps its last phase and adds no step.
        if (mag != 0.0f) {
            const float phase = std::atan2(im, re);
            diff = phase - lastPhase[k];
            lastPhase[k] = phase;
        }
        // One correction is enough when halfTurn is pi and fullTurn 2 pi, as two atan2 phases
        // differ by at most one turn: from -3.0 to 3.0 the step 6.0 becomes about -0.28.
        if (diff > halfTurn) diff -= fullTurn;
        if (diff < -halfTurn) diff += fullTurn;
        frame[2 * k] = mag;
        frame[2 * k + 1] = diff * analysisScale;
    }
    if (inLength < outLength) {
        std::memcpy(out, frame, size_t(inLength + 2) * sizeof(float));
        // From 1024 to 2048 points, 1026 floats are copied and 1024 cleared, which fills all 2050.
        // A shorter output drops the upper bins instead.
        std::memset(out + inLength + 2, 0, size_t(outLength - inLength) * sizeof(float));
    } else {
        std::memcpy(out, frame, size_t(outLength + 2) * sizeof(float));
    }
    for (int32_t k = 0; k <= synthBins; ++k) {
        accumulated[k] += out[2 * k + 1];
        // The scale applies to the whole accumulated phase, not to the new step alone, so changing
        // it between frames makes the output phase jump.
        const float phi = accumulated[k] * synthesisScale;
        const float mag = out[2 * k];
        out[2 * k] = mag * std::cos(phi);
        out[2 * k + 1] = mag * std::sin(phi);
    }
    // gainTest only decides whether gain is applied; at exactly 1 gain is ignored.
    if (gainTest != 1.0f)
        for (int32_t i = 0; i < outLength + 2; ++i) out[i] *= gain;
    RealFftInverse(out, outLength);
}
