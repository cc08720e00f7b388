#pragma once
// The "Echo/Reverb" stage: five modes over an echo line, the reverb over its delay network.
// The line and the network are prepared by DSP/echo/EchoEngine.h.
//
// thread: audio; real-time safe (no allocation; the reverb only tries the echo lock and
// leaves the buffer as it was while a set-up holds it). A line without a buffer, with a zero
// size, a count below 1 or an even delay below 2 leaves the samples untouched. 16-bit sums
// are saturated and counted in the calling thread's clip counters (left; the reverb's right
// channel in the right one).
#include <cstdint>

struct EchoLine;
struct EchoParams;

// channels 2 both channels interleaved; 1 every second sample; oneChannel every sample as one stream.
void RunEcho16(EchoLine* line, int16_t* buffer, int32_t frames, int32_t channels, EchoParams* params,
               int32_t oneChannel);
void RunEchoFloat(EchoLine* line, float* buffer, int32_t frames, int32_t channels, EchoParams* params,
                  int32_t oneChannel);
// samples: the frames to process, walked as by the echo. dry < 0: the dry factor is 1 - wet / 32767.
void RunReverb16(EchoParams* params, int32_t wet, int16_t* buffer, int32_t samples, int32_t channels,
                 int32_t oneChannel, int32_t dry);
void RunReverbFloat(EchoParams* params, int32_t wet, float* buffer, int32_t samples, int32_t channels,
                    int32_t oneChannel, int32_t dry);
