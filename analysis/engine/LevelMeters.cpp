/*
 * Blocks of audio become peaks and energy sums, gather per channel in one of two records and fall
 * off with time; a separate group of functions turns frames into spectrum input and magnitudes
 * into log bands. Levels enter through UpdateLevelChannel, which passes the energy on to
 * AddLevelEnergy, and DecayLevels later ages the same channel fields. Times are 32-bit ticks
 * compared by signed difference, so the comparisons hold when the counter wraps. The edges from
 * BuildLevelBands must exist before FillLevelBandValues reads them.
 */
#include "analysis/engine/LevelMeters.h"

#include <algorithm>
#include <cmath>

std::atomic<bool>& LevelRmsWanted() {
    static std::atomic<bool> wanted{false};
    return wanted;
}

bool& LevelEnergyArrived() {
    static bool arrived = false;
    return arrived;
}

// Every family other than 2 gets the playback record.
LevelMeterData& LevelRecord(int32_t family) {
    static LevelMeterData records[2];
    return records[family == 2 ? 1 : 0];
}

void UpdateLevelChannel(LevelChannel& c, int32_t peak, double sum, int32_t samples, uint32_t now) {
    const float p = float(peak);
    if (p > c.held) {
        // holdValue keeps the level that the later fall starts from, while held is the value that
        // falls.
        c.held = c.holdValue = p;
        c.holdStart = now;
        c.maxPeak = std::max(c.maxPeak, c.held);
    }
    if (p > c.falling) {
        c.falling = p;
        c.fallingTime = now;
    }
    c.runningWindowPeak = std::max(c.runningWindowPeak, p);
    AddLevelEnergy(c, sum, samples, now);
    // The latest RMS enters the average once per block, even when the block was too short to renew
    // it.
    c.rmsCount += 1;
    c.rmsSum += c.rms;
    if (int32_t(now - c.windowStart) >= 500) {
        c.windowPeak = c.runningWindowPeak;
        c.runningWindowPeak = 0;
        c.windowRms = c.rmsCount ? c.rmsSum / float(c.rmsCount) : 0.0f;
        c.rmsCount = 0;
        c.rmsSum = 0;
        c.windowStart = now;
    }
    // Integer full scale of either sign (the meter path gives 32768 for -32768, 32767 for
    // +32767): a single such block is not a clip, a run of two or more counts every block.
    if (peak < 32767) {
        c.overRange = 0;
    } else if (++c.overRange == 2) {
        // The second block of a run also counts the first one, so a run of three gives 2 + 1 = 3.
        c.clipCount += 2;
    } else if (c.overRange > 2) {
        c.clipCount += 1;
    }
}

void MeterInterleavedBlock(const void* data, int32_t bps, int32_t channels, int32_t frames, int32_t peaks[2],
                           double sums[2]) {
    peaks[0] = peaks[1] = 0;
    sums[0] = sums[1] = 0;
    if (!data || bps < 2 || bps > 4 || channels < 1 || frames <= 0) return;
    const auto* p = static_cast<const uint8_t*>(data);
    const int32_t metered = std::min(channels, 2);
    // 64 bits are needed: a single full-scale square is already 2^30.
    int64_t squares[2] = {0, 0};
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < metered; ++c) {
            const uint8_t* v = p + (size_t(f) * size_t(channels) + size_t(c)) * size_t(bps);
            // The last two bytes of a little-endian sample are its upper 16 bits, for 24-bit data
            // v[1] and v[2].
            const int32_t x = int16_t(uint16_t(v[bps - 2] | (v[bps - 1] << 8)));
            peaks[c] = std::max(peaks[c], x < 0 ? -x : x);
            squares[c] += int64_t(x) * x;
        }
    if (metered == 1) peaks[1] = peaks[0], squares[1] = squares[0];
    for (int32_t c = 0; c < 2; ++c) sums[c] = double(squares[c]) / 32768.0;
}

void AddLevelEnergy(LevelChannel& c, double sum, int32_t samples, uint32_t now) {
    c.sampleCount += samples;
    c.sumOfSquares += sum;
    // Short blocks are pooled until 1024 samples are reached; until then the old RMS stands.
    // Example: 1024 samples of 16384 arrive as a sum of 2^23, and 2^23 x 32768 / 1024 = 2^28,
    // whose root is 16384.
    if (c.sampleCount >= 1024) {
        c.rms = float(std::sqrt(std::max(0.0, c.sumOfSquares * 32768.0 / c.sampleCount)));
        c.rmsTime = now;
        c.sumOfSquares = 0;
        c.sampleCount = 0;
    }
}

void DecayLevels(LevelMeterData& d, uint32_t now, const LevelDecaySettings& s) {
    const float decay = float(std::max(s.peakDecay, 1)), down = float(std::max(s.peakHoldDownDecay, 1));
    for (int32_t i = 0; i < std::min(d.channels, 2); ++i) {
        LevelChannel& c = d.ch[i];
        if (int32_t(now - c.fallingTime) > 0) {
            // Moving fallingTime along makes the steps multiply up to one exponential, whatever
            // the tick rate: with peakDecay 333, about 37 % is left after 333 ms.
            c.falling *= std::exp(-float(int32_t(now - c.fallingTime)) / decay);
            c.fallingTime = now;
        }
        if (s.peakHold != -1 && c.holdValue != 0 && int32_t(now - c.holdStart) > s.peakHold) {
            // Computed from holdValue and the whole time since the hold ended, not from the last
            // held value, so repeated calls do not compound.
            c.held = c.holdValue * std::exp(-float(int32_t(now - c.holdStart) - s.peakHold) / down);
            // The exponential never reaches zero by itself; a silent closed window and a silent
            // running one end it.
            if (c.windowPeak == 0 && c.runningWindowPeak == 0) c.held = c.holdValue = 0;
        }
        if (c.rmsTime) {
            if (c.smoothingTime == 0 && c.rms != 0) {
                // The first RMS is taken as it is, so the smoothed value does not climb from zero.
                c.smoothedRms = c.rms;
                c.smoothingTime = now;
            } else if (int32_t(now - c.smoothingTime) > 0) {
                const float gap = std::fabs(float(int32_t(c.rmsTime - c.smoothingTime)));
                c.smoothedRms = c.rms - std::exp(-gap / decay) * (c.rms - c.smoothedRms);
                c.smoothingTime = now;
            }
        }
    }
}

void ResetLevelMeterData(LevelMeterData& d, bool full) {
    for (LevelChannel& c : d.ch) {
        if (full) {
            c = LevelChannel{};
            continue;
        }
        // Holds, the maximum, the clip count and the last RMS survive a partial reset.
        c.falling = 0;
        c.fallingTime = 0;
        c.sumOfSquares = 0;
        c.rmsSum = 0;
        c.windowStart = 0;
        c.rmsCount = 0;
        c.sampleCount = 0;
        c.overRange = 0;
    }
    if (full) d.lastBandDecay = 0;
}

void BuildLevelBands(float* edges, int32_t n, int32_t rate, int32_t fftLength) {
    if (!edges || n < 1) return;
    if (fftLength <= 0) fftLength = 2048;
    if (rate <= 0) rate = 44100;
    // n steps of this ratio lead from 40 Hz to 40 x 550 = 22000 Hz; the last edge lies one step
    // below that.
    double ratio = std::pow(550.0, 1.0 / n);
    double edge = 40.0;
    edges[0] = float(edge);
    const int32_t half = fftLength / 2;
    const bool followBins = n < half;
    const double binWidth = double(rate) / fftLength;
    auto freq = [&](int32_t j) { return (j + 1) * binWidth; };
    int32_t j = 0;
    if (followBins)
        while (j < half && freq(j) < 40.0) ++j;
    for (int32_t i = 1; i < n; ++i) {
        edge *= ratio;
        if (followBins && j < half) {
            if (freq(j) > edge) {
                // The log step stayed within a bin, so the edge moves up to the bin and the
                // remaining steps are spread anew towards 22 kHz. Example at 44100 Hz, length 2048
                // and 100 bands: 42.6 Hz becomes 43.07 Hz.
                edge = freq(j);
                ratio = std::pow(22000.0 / edge, 1.0 / (n - i));
                while (j < half && freq(j) <= edge) ++j;
            } else {
                while (j < half && freq(j) < edge) ++j;
            }
        }
        edges[i] = float(edge);
    }
}

void FillLevelBandValues(float* bands, const float* edges, int32_t count, const float* mags, int32_t L, int32_t rate,
                         int32_t flags, float factor) {
    if (!bands || !edges || !mags || count < 1 || L < 2) return;
    const double binWidth = double(rate > 0 ? rate : 44100) / L;
    const bool sum = (flags & (0x20 | 0x40)) != 0, average = (flags & 0x20) != 0;
    float summary = 0;
    int32_t summed = 0, j = 0;
    for (int32_t k = 0; k <= L / 2 && j < count; ++k) {
        const float m = mags[k];
        summary = sum ? summary + m : std::max(summary, m);
        ++summed;
        const double f = (k + 1) * binWidth;
        // A band closes with the first bin whose upper end passes its edge, and that bin still
        // belongs to it. With bins of 21.5 Hz and an edge at 40 Hz, bins 0 and 1 form the band.
        if (f <= edges[j]) continue;
        const float v = average && summed ? summary / float(summed) : summary;
        bands[j] = std::max(v, factor * bands[j]);
        summary = 0;
        summed = 0;
        // Bands narrower than a bin take the band before them.
        while (++j < count && edges[j] < f) bands[j] = bands[j - 1];
    }
}

int32_t FillLevelSpectrumInput(float* out, int32_t R, const int16_t* frames, int32_t n, int32_t flags) {
    if (!out || R < 1) return 0;
    const int32_t count = std::min(std::max(n, 0), R);
    // A short input is raised by the share of the length it leaves empty: 512 frames in 2048 get
    // gain 4.
    const float gain = n > 0 ? float(R) / float(n) : 1.0f;
    const int32_t h = std::max(count / 2, 1);
    const bool left = (flags & 0x100) != 0, right = (flags & 0x200) != 0;
    for (int32_t i = 0; i < count; ++i) {
        const float l = frames[2 * i], r = frames[2 * i + 1];
        const float source = left && right ? (l - r) / 2 : left ? l : right ? r : (l + r) / 2;
        // The ramps fit the frames present, not the requested length: 8 frames get 0, 0.25, 0.5,
        // 0.75, 1, 0.75, 0.5, 0.25.
        const float w = i < h ? float(i) / float(h) : i > count - h ? float(count - i) / float(h) : 1.0f;
        out[i] = gain * w * source;
    }
    std::fill(out + count, out + R, 0.0f);
    return R;
}
