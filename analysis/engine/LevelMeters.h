#pragma once
// The level windows' data: two records (playback, recording) of peaks, holds, 500 ms windows,
// RMS and clip counts per channel, filled from the engine's meter records, and the band
// spectrum the level windows' spectroscope and spectrogram draw. Plain data, no windows.
//
// thread: ui (the follower hands the meter records over on the housekeeping tick).
#include <atomic>
#include <cstdint>

// Peaks and RMS on the 16-bit scale: 32768 is full scale.
struct LevelChannel {
    float falling = 0;
    uint32_t fallingTime = 0;
    float windowPeak = 0, runningWindowPeak = 0;
    float held = 0;
    uint32_t holdStart = 0;
    float holdValue = 0;
    float maxPeak = 0;
    float rms = 0;
    uint32_t rmsTime = 0;
    float smoothedRms = 0;
    uint32_t smoothingTime = 0;
    float windowRms = 0;
    double sumOfSquares = 0;
    float rmsSum = 0;
    uint32_t windowStart = 0;
    int32_t rmsCount = 0, sampleCount = 0, clipCount = 0, overRange = 0;
};

struct LevelDecaySettings {
    int32_t peakDecay = 333;
    int32_t peakHold = 500;  // -1: held for ever
    int32_t peakHoldDownDecay = 1736;
};

struct LevelMeterData {
    int32_t channels = 2;
    LevelChannel ch[2];
    uint32_t lastBandDecay = 0;
};

// The two records, for the whole run (1 playback, 2 recording).
LevelMeterData& LevelRecord(int32_t family);

// One metered block: peak p, the block's sum of squares scaled so that
// sqrt(sum x 32768 / n) is its RMS on the 16-bit scale, n samples.
void UpdateLevelChannel(LevelChannel& c, int32_t peak, double sumOfSquares, int32_t samples, uint32_t now);
// Step 3 alone: sums towards the next RMS (the ring's frames where a meter record has none).
// Peaks and sums of squares of n interleaved frames of 16-, 24- or 32-bit integers (their
// upper 16 bits) for UpdateLevelChannel: -32768 peaks at 32768; a mono block meters both
// channels alike.
void MeterInterleavedBlock(const void* data, int32_t bytesPerSample, int32_t channels, int32_t frames, int32_t peaks[2],
                           double sums[2]);
void AddLevelEnergy(LevelChannel& c, double sumOfSquares, int32_t samples, uint32_t now);
void DecayLevels(LevelMeterData& d, uint32_t now, const LevelDecaySettings& s);
// Partial: the running values (falling peak, sums, window start, run); full: everything.
void ResetLevelMeterData(LevelMeterData& d, bool full);

// The band edges of `bands` log bands from 40 Hz towards 22 kHz, raised to the FFT's bins
// where they lie closer than a bin (fftLength 0: 2048).
void BuildLevelBands(float* edges, int32_t bands, int32_t rate, int32_t fftLength);

// Band values from magnitudes of bins 0..L/2: the maximum (flags 0x20 average, 0x40 sum) of
// the bins below each edge, falling by `factor` from the band's previous value.
void FillLevelBandValues(float* bands, const float* edges, int32_t count, const float* magnitudes, int32_t fftLength,
                         int32_t rate, int32_t flags, float factor);

// The spectrum input from n interleaved stereo frames on the 16-bit scale: requested values,
// gain requested / n, a triangular window, the channel rule of flags 0x100/0x200, zeros after
// n. Returns the FFT length (requested).
int32_t FillLevelSpectrumInput(float* out, int32_t requested, const int16_t* frames, int32_t n, int32_t flags);

// Set by the level windows while one shows RMS; read by the meter path on the audio thread.
std::atomic<bool>& LevelRmsWanted();
// thread: ui. Set when a meter record brought sums of squares (the wave projects' buffer
// meters bring none); the level windows' tick clears it.
bool& LevelEnergyArrived();
