#pragma once
// The sample inner loops of playback, mixing and recording: linear-interpolation
// resampling with a 16.16 step (varispeed), gain and gain ramps, pan mixing into a stereo
// bus and a few channel operations. All work on blocks the caller owns.
//
// Every function here is for any thread (the engine, the mixer and the recorder call them
// from their audio threads), real-time safe: it allocates nothing, takes no lock and calls
// nothing else in the program. None reports errors; bad counts do nothing.
//
// Formats: 16-bit signed values; 24-bit signed values packed in 3 bytes, low byte first;
// 32-bit signed integers; float with 32768.0 as full scale. Stereo is interleaved, left
// first. 16-bit results are saturated to -32768..32767 wherever a sum or product could
// leave the range; 24-bit and 32-bit ramp results likewise to their own ranges.
#include <cstdint>

// Program-wide clip counters, left and right, owned by the playback engine, which reads
// and clears them per buffer. Only the functions below that say so increment them, by one
// per clipped value; several render threads count at once, so every access goes through
// core/RenderWords.h (RenderFetchAdd to count, RenderLoad/RenderStore to read and clear).
constexpr int32_t kClipLeft = 0;
constexpr int32_t kClipRight = 1;
extern int32_t ClipCounters[2];

// One resampling stream, owned by the caller. The caller sets the two positions before
// each call; fraction and previous frame are kept from call to call so consecutive blocks
// join without a gap. A zeroed state starts a stream.
struct ResampleState {
    const void* rs_Input; // next input frame; advanced by the call
    void* rs_Output;      // next output frame; advanced by the call
    uint32_t rs_Fraction; // 0..65535: position between previous and next input frame, 1/65536 units
    int32_t rs_PrevLeft;  // previous frame; mono uses left only. Float streams keep the
    int32_t rs_PrevRight; // float's bit pattern here.
};

// Linear-interpolation resamplers. `step` is input frames per output frame times 65536.
// Each writes count / 2 output frames (ResampleLinear16Mono: `frames` frames) and reads
// input frames up to and including the final input position. Nothing for 0 frames.
void ResampleLinear16Stereo(ResampleState* state, int32_t count, uint32_t step);
void ResampleLinear16Mono(ResampleState* state, int32_t frames, uint32_t step);
void ResampleLinear24Stereo(ResampleState* state, int32_t count, uint32_t step);
void ResampleLinear24Mono(ResampleState* state, int32_t count, uint32_t step);
void ResampleLinear32Stereo(ResampleState* state, int32_t count, uint32_t step);
void ResampleLinear32Mono(ResampleState* state, int32_t count, uint32_t step);
void ResampleLinearFloatStereo(ResampleState* state, int32_t count, uint32_t step);
void ResampleLinearFloatMono(ResampleState* state, int32_t count, uint32_t step);

// Sample format codes of a play unit.
enum : int32_t {
    kPlayFormat16 = 0,
    kPlayFormat24 = 4,
    kPlayFormat32 = 5,
    kPlayFormatFloat = 16,
};

// The resampling part of a play unit: its format code and its two states, kept between
// buffers (one for 16-bit blocks, one for the other formats).
struct PlayUnitResampling {
    int32_t pr_SampleFormat; // kPlayFormat...
    ResampleState pr_State16;
    ResampleState pr_StateOther;
};

// The play unit's resampler: `count` is in interleaved values (twice the frames), the
// step is ratio * 65536 truncated (negative or NaN ratios give 0, huge ones the largest
// step). Returns the input frames consumed. An unknown format returns `count` and touches
// nothing; an unsupported channel count does no work and returns 0.
int32_t ResampleUnitBlock(PlayUnitResampling* unit, void* output, const void* input, int32_t count,
                          double ratio, int32_t channels);

// The recording path's two states, shared by every recording call (recording path only):
// one for 16-bit blocks, one for 24-bit and 32-bit blocks.
extern ResampleState RecordResampleState16;
extern ResampleState RecordResampleStateWide;

// Recording resamplers over those states; same step and result as ResampleUnitBlock.
// ResampleRecord16 returns 0 for a count below 2; stereo routine for 2 channels, mono with
// count / 2 otherwise. The 24/32-bit forms always run the stereo routine. All return 0
// without work for a channel count below 1.
int32_t ResampleRecord16(int16_t* output, const int16_t* input, int32_t count, double ratio, int32_t channels);
int32_t ResampleRecord24Stereo(uint8_t* output, const uint8_t* input, int32_t count, double ratio, int32_t channels);
int32_t ResampleRecord32Stereo(int32_t* output, const int32_t* input, int32_t count, double ratio, int32_t channels);

// 16.16 gain (65536 = unity) on `values` 16-bit values. Counts clips: even positions left,
// odd positions right.
void ApplyGain16(int16_t* block, int32_t values, uint32_t gain);

// Gain ramps from gain0 towards gain1 (16.16) over `values` values; the gain moves after
// every value, so a stereo frame's two values get consecutive gains. RampGain16 counts each
// clipped value on both counters while the ramp rises or stays, not while it falls.
void RampGain16(int16_t* block, int32_t values, uint32_t gain0, uint32_t gain1);
void RampGain24(uint8_t* block, int32_t values, uint32_t gain0, uint32_t gain1);
void RampGain32(int32_t* block, int32_t values, uint32_t gain0, uint32_t gain1);
// The same with gain = level * factor / 16384, truncated (a factor of 16384 keeps levels).
void RampGain16Scaled(int16_t* block, int32_t values, uint32_t level0, uint32_t level1, uint32_t factor);
void RampGain24Scaled(uint8_t* block, int32_t values, uint32_t level0, uint32_t level1, uint32_t factor);
void RampGain32Scaled(int32_t* block, int32_t values, uint32_t level0, uint32_t level1, uint32_t factor);

// Mixing into a stereo bus. `mode` non-zero copies, zero adds. `shift` (taken modulo 32)
// is an arithmetic right shift applied to every 16-bit source value first; float kernels
// ignore it. `pan` runs from -32768 to 32767: 0 is the centre with both channels at unity,
// negative attenuates the right channel by the 1.15 gain pan + 32768, positive the left
// channel by 32768 - pan. `count` is in interleaved values of the destination: count / 2
// frames, nothing when that is 0 or less. Frame-count forms do nothing for 0 frames.

// Stereo source. In add mode a channel that overflows becomes 32767 or -32768 and counts
// one clip on its channel.
void PanMixStereo16(const int16_t* source, int16_t* destination, int32_t count, int32_t pan, int32_t shift,
                    int32_t mode);
void PanMixStereoFloat(const float* source, float* destination, int32_t count, int32_t pan, int32_t shift,
                       int32_t mode);
// Left (or right) channel's 1.15 gain runs linearly from gain0 to gain1 (0..32768) over
// the frames; the other channel passes after the shift. No clip counting.
void PanRampLeft16(const int16_t* source, int16_t* destination, int32_t frames, int32_t gain0, int32_t gain1,
                   int32_t shift, int32_t mode);
void PanRampRight16(const int16_t* source, int16_t* destination, int32_t frames, int32_t gain0, int32_t gain1,
                    int32_t shift, int32_t mode);
// Each channel times its float gain / 32768 (32768.0 = unity), truncated toward zero; add
// mode adds before the truncation. No clip counting.
void MixStereoGains16(const int16_t* source, int16_t* destination, int32_t frames, float gainLeft,
                      float gainRight, int32_t mode);
void MixStereoGainsFloat(const float* source, float* destination, int32_t frames, float gainLeft, float gainRight,
                         int32_t mode);

// Mono source: count / 2 source values go to count / 2 destination frames. Pan -32768
// sends to the left channel only, 32767 to the right only; copy mode sets the silent
// channel to 0. No clip counting.
void PanMixMono16(const int16_t* source, int16_t* destination, int32_t count, int32_t pan, int32_t shift,
                  int32_t mode);
void PanRampMonoLeft16(const int16_t* source, int16_t* destination, int32_t frames, int32_t gain0, int32_t gain1,
                       int32_t shift, int32_t mode);
void PanRampMonoRight16(const int16_t* source, int16_t* destination, int32_t frames, int32_t gain0,
                        int32_t gain1, int32_t shift, int32_t mode);
// Always adds, whatever the mode.
void PanMixMonoFloat(const float* source, float* destination, int32_t count, int32_t pan, int32_t shift,
                     int32_t mode);

// Channel operations on 16-bit stereo. InvertLeft16 negates each left value (-32768
// becomes 32767). The others work on values / 2 frames, nothing for values below 2.
void InvertLeft16(int16_t* block, int32_t frames);
// (left >> 1) + (right >> 1) into both channels.
void SumToMono16(int16_t* block, int32_t values);
void InterleaveStereo16(const int16_t* leftBlock, const int16_t* rightBlock, int16_t* destination, int32_t values);
void DeinterleaveStereo16(const int16_t* source, int16_t* leftBlock, int16_t* rightBlock, int32_t values);
