/*
 * Runs the sample loops that the multiband engines apply to one block: gain, delay, copy, band sum
 * or solo, complementary split and stereo width. The functions share no state but the
 * ContinueProcessing flag, tested before each sample in the main loops, so a stop can leave a
 * block half done. Delay memory is the caller's ring and must survive between blocks.
 */
#include "DSP/BlockOps.h"

#include <cmath>

#include "core/ProgramState.h"

static bool BlockOpsRunning() { return ContinueProcessing != 0; }

// Covers 2 * n floats, so the block must be stereo. 20 dB multiplies by 10, -20 dB by 0.1.
void BlockGainDb(int32_t n, float* block, float gainDb) {
    if (!block) return;
    const float g = std::pow(10.0f, gainDb / 20.0f);
    for (int32_t i = 0; i < 2 * n && BlockOpsRunning(); ++i) block[i] *= g;
}

void DelayLineBlock(int32_t start, int32_t end, float* block, int32_t d, float* ring, int32_t mono, float gain) {
    if (!block || !ring) return;
    const int32_t scale = mono ? 1 : 2;
    const int32_t l = end * scale;
    const int32_t count = l - start * scale;
    int32_t write = d * scale, read = 0;
    if (l <= 0 || write < 0 || write >= l) return;
    // Writing before reading makes d = 0 a plain pass-through. Both cursors restart at the same
    // places on each call, which works because a full block from start 0 takes them exactly once
    // round the ring. With four mono floats and d = 1, the inputs go to slots 1, 2, 3, 0 while
    // slots 0 to 3 are read: out come the previous block's last sample and this block's first
    // three.
    for (int32_t i = 0; i < count && BlockOpsRunning(); ++i) {
        ring[write] = block[i];
        if (++write >= l) write = 0;
        block[i] = gain * ring[read];
        if (++read >= l) read = 0;
    }
}

void CopyBlockWhileRunning(int32_t start, int32_t end, const float* source, float* destination, int32_t mono) {
    if (!source || !destination) return;
    const int32_t count = (end - start) * (mono ? 1 : 2);
    for (int32_t i = 0; i < count && BlockOpsRunning(); ++i) destination[i] = source[i];
}

void SelectOrSumBands(float* out, const float* band1, const float* band2, const float* band3, int32_t start,
                      int32_t end, int32_t mono, int32_t which, int32_t listen) {
    if (mono || !out) return;
    if (listen == 1) {
        const float* band = which == 1 ? band1 : which == 2 ? band2 : which == 3 ? band3 : nullptr;
        if (!band) return;
        for (int32_t i = 2 * start; i < 2 * end && BlockOpsRunning(); ++i) out[i] = band[i];
        return;
    }
    if (!band1 || !band2 || !band3) return;
    for (int32_t i = 2 * start; i < 2 * end && BlockOpsRunning(); ++i) out[i] = band1[i] + band2[i] + band3[i];
}

void SubtractDelayedBlock(int32_t start, int32_t end, const float* input, const float* subtrahend, float* out,
                          int32_t d, float* ring, int32_t mono, float gain) {
    if (!input || !subtrahend || !out || !ring) return;
    const int32_t scale = mono ? 1 : 2;
    const int32_t first = start * scale, l = end * scale;
    int32_t write = d * scale, read = 0;
    if (l <= 0 || write < 0 || write >= l) return;
    int32_t i = first, k = 0;
    // input is read from its beginning (k), while subtrahend and out are indexed from start (i).
    for (; i < l && BlockOpsRunning(); ++i, ++k) {
        ring[write] = input[k];
        if (++write >= l) write = 0;
        out[i] = ring[read] - subtrahend[i];
        if (++read >= l) read = 0;
    }
    // The gain acts squared (0.5 scales by 0.25), and only on samples the loop above reached.
    if (gain != 1.0f) {
        const float g2 = gain * gain;
        for (int32_t j = first; j < i; ++j) out[j] *= g2;
    }
}

void StereoWidthBlock(float* block, int32_t n, float widthPercent, float balancePercent, int32_t mode,
                      int32_t noCompensation) {
    if (!block || (mode != 0 && mode != 1)) return;
    float gl = 1.0f, gr = 1.0f;
    if (balancePercent <= 100.0f)
        gl = balancePercent * 0.01f;
    else
        gr = (100.0f - balancePercent) * 0.01f + 1.0f;
    // Width 100 gives k = 0 and leaves the signal alone; 0 gives k = 1, so both sides become (l +
    // r) * 2/3; 200 gives k = -1, a difference signal. With balance at 100 both modes yield l + k
    // * r; off centre, mode 1 weights only the mid part.
    const float k = (100.0f - widthPercent) * 0.01f;
    const float c = noCompensation ? 1.0f : 1.0f - k / 3.0f;
    for (int32_t f = 0; f < n && BlockOpsRunning(); ++f) {
        const float l = block[2 * f], r = block[2 * f + 1];
        if (mode == 0) {
            block[2 * f] = (l + k * r) * c * gl;
            block[2 * f + 1] = (r + k * l) * c * gr;
        } else {
            const float m = (l + r) * (1.0f + k) * 0.5f;
            const float s = (l - r) * (1.0f - k) * 0.5f;
            block[2 * f] = (m * gl + s) * c;
            block[2 * f + 1] = (m * gr - s) * c;
        }
    }
}

void StereoWidthBlock(float* block, int32_t n, float widthPercent, float balancePercent, int32_t mode) {
    StereoWidthBlock(block, n, widthPercent, balancePercent, mode, 0);
}
