#pragma once
// Every float-to-integer step of the program (device output, wave playback, bouncing, ASIO
// sample types, recording and exporters) goes through these converters, so that the one
// program-wide dither mode applies everywhere. Also the integer conversions of source
// samples, stereo downmixes and the in-place frame reversals of backwards playback.
//
// thread: any. Real-time safe: no allocation, no lock. A dither object belongs to one stream.
#include <cstdint>

// Dither modes ([Sync] "DitherFlags").
enum : int32_t {
    kDitherNone = 1,        // nearest value
    kDitherRectangular = 2, // noise table
    kDitherTriangular = 3,  // noise table
    kDitherShaped1 = 4,     // CPOWrDither type 1 .. 3 (mode - 3)
    kDitherShaped2 = 5,
    kDitherShaped3 = 6,
};

// The program-wide mode the converters apply; the settings reader clamps it to 1..6 (default 3).
extern int32_t DitherMode;

// Noise-shaped dither for one channel.
class CPOWrDither {
public:
    explicit CPOWrDither(int32_t seed);
    virtual ~CPOWrDither() = default;

    // 0 on success; 1 bits outside 8..24, 2 type outside 1..6, 3 rate outside 44000..98000
    // (tested in that order; nothing changes on failure).
    int32_t Setup(int32_t bits, int32_t type, int32_t rate);
    // Clears the filter state and restarts the noise at the seed.
    void Reset();

    // count samples, moving by step samples after each (2: one channel of interleaved stereo).
    void Process8(const float* src, uint8_t* dst, int32_t count, int32_t step);
    void Process16(const float* src, int16_t* dst, int32_t count, int32_t step);
    void Process24(const float* src, uint8_t* dst, int32_t count, int32_t step);  // packed
    void Process32(const float* src, int32_t* dst, int32_t count, int32_t step);

    int32_t seed;
    int32_t mask;
    int32_t type;
    int32_t bits;
    int32_t half;
    int32_t shift;
    int32_t coefficients[9];
    int32_t order;
    int32_t feedback;
    int32_t history[8];
    int32_t lastNoise;
    uint32_t noiseState;

private:
    // The word t of one sample whose top bits are the output; false when the type makes none.
    bool Step(float x, int32_t* word);
};

// Float blocks to integers (count samples). With `left` the mode-4..6 objects convert;
// with `right` too the block is interleaved stereo. Without objects modes 4..6 use the table.
void ConvertFloatToPcm8(const float* src, uint8_t* dst, int32_t count, CPOWrDither* left = nullptr,
                        CPOWrDither* right = nullptr);
void ConvertFloatToPcm16(const float* src, int16_t* dst, int32_t count, CPOWrDither* left = nullptr,
                         CPOWrDither* right = nullptr);
void ConvertFloatToPcm24(const float* src, uint8_t* dst, int32_t count, CPOWrDither* left = nullptr,
                         CPOWrDither* right = nullptr);
// 32-bit output has 31 significant bits: the value is computed at 2^30 and shifted left once.
void ConvertFloatToPcm32(const float* src, int32_t* dst, int32_t count, CPOWrDither* left = nullptr,
                         CPOWrDither* right = nullptr);

// Fills DitherNoiseTable for a mode and depth (program start and after the dither options).
void FillDitherNoiseTable(int32_t mode, double ditherBits);
// The generator behind table offsets and object seeds (0..32767); tests seed it. Inside an
// EngineRandomScope the calling thread draws from the scope's state (a play unit's own).
int32_t EngineRandom();
void SeedEngineRandom(uint32_t seed);
class EngineRandomScope {
public:
    explicit EngineRandomScope(uint32_t* state);
    ~EngineRandomScope();
    EngineRandomScope(const EngineRandomScope&) = delete;
    EngineRandomScope& operator=(const EngineRandomScope&) = delete;

private:
    uint32_t* previous_;
};

// 8-bit to 16-bit; backwards, so dst may be src (in-place expansion).
void Convert8To16(const void* src, int16_t* dst, int32_t count, int32_t isSigned);
// sample x 2^-15; backwards, in place allowed.
void ConvertPcm16ToFloat(const int16_t* src, float* dst, int32_t count);
// The same followed by a multiplication by scale, bit for bit, in one pass (scale 0 or at
// least 2^-100 in magnitude).
void ConvertPcm16ToFloatScaled(const int16_t* src, float* dst, int32_t count, float scale);
void ConvertStereo16ToFloatChannels(const int16_t* src, float* left, float* right, int32_t frames);
void Convert8ToFloat(const void* src, float* dst, int32_t count, int32_t isSigned);
// Source data of 1, 2 or 4 bytes per sample (4 = float; 8-bit as held in memory, signed) into
// the 16-bit (mixFormat 1) or float (2) mix; force16 makes the output 16-bit. dst may be src
// only where the output is not wider than the input.
void ConvertSourceToMix(const void* src, int32_t sourceBytes, void* dst, int32_t count, int32_t mixFormat,
                        int32_t force16);
void Convert16To24(const int16_t* src, uint8_t* dst, int32_t count);
void Convert16To32(const int16_t* src, int32_t* dst, int32_t count);
void Convert16ToU8(const int16_t* src, uint8_t* dst, int32_t count);
// Two mono channels (bytesPerSample 3 or 4) into interleaved stereo frames.
void InterleaveMonoChannels(const uint8_t* left, const uint8_t* right, uint8_t* dst, int32_t frames,
                            int32_t bytesPerSample);
// Stereo downmix: 1 left only, 2 right only, 3 (L + R) / 2 into one channel (mono output),
// 4 (L + R) / 2 into both. dst may be src.
void DownmixStereo16(const int16_t* src, int16_t* dst, int32_t frames, int32_t mode);
void DownmixStereoFloat(const float* src, float* dst, int32_t frames, int32_t mode);

// In-place reversal of frame order; fewer than 2 frames stay as they are.
void ReverseFrameOrder(void* data, int32_t frames, int32_t frameBytes);
// By device sample format (0 16-bit, 4 packed 24-bit, 5 32-bit integer, 16 float) and channels.
void ReverseDeviceFrames(void* data, int32_t frames, int32_t sampleFormat, int32_t channels);
