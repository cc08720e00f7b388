#pragma once
// The built-in virtual audio device: the default when there is no sound card and no JACK
// server, and what the tests play through. It serves both roles: numbered wave devices
// (WaveDevice.h, backend Virtual) and the "Virtual" low-latency driver (AsioDriver.h).
//
// Its clock completes buffers at the real-time rate on a thread of its own, or, in stepped
// mode, only when a test calls VirtualStep, on the stepping thread. Output is kept in memory
// (read with VirtualTakeOutput) and/or written to a WAV file; input comes from a generator
// or a WAV file (looped), or is silent.
//
// thread: ui / test. Configuration changes apply to devices opened afterwards.
#include <cstdint>
#include <vector>

#include "platform/audio/AsioDriver.h"

namespace plat {

// Fills `frames` interleaved frames of the input format (int16/24/32 little endian or
// float32, as `bits` and `isFloat` say); `position` is the frame index of the first one.
using VirtualGenerator = void (*)(void* user, void* data, int32_t frames, int32_t channels, int32_t bits,
                                  int32_t isFloat, int64_t position);

// Fills one driver input channel of `frames` samples in its sample type; `position` is the
// driver's frame count at the start of the buffer.
using VirtualChannelGenerator = void (*)(void* user, void* data, int32_t frames, int32_t channel, int32_t sampleType,
                                         int64_t position);

struct VirtualDeviceConfig {
    char vd_Name[32] = "Virtual Device";
    int32_t vd_Channels = 2;         // the channels the device offers (1..8)
    int32_t vd_Rate = 44100;         // 0 = any rate the opener asks
    int32_t vd_Stepped = 0;          // 1: buffers complete only in VirtualStep
    int32_t vd_KeepOutput = 1;       // output kept in memory
    int32_t vd_KeepBytes = 64 << 20; // room for it, made at open (the clock never allocates)
    char vd_OutputWav[260] = "";     // output also written here (wave role)
    char vd_InputWav[260] = "";      // input read from here, looped; empty: the generator
    VirtualGenerator vd_Generator = nullptr;  // null: silence
    void* vd_GeneratorUser = nullptr;
    int32_t vd_PeriodFrames = 256;   // real-time clock step
};

// thread: ui. Replaces the device list of the wave role (closes nothing: call with no
// device open). With no call, one stereo device at any rate, real-time clock, output not
// kept (the same for the driver role); a configuration keeps it unless told otherwise.
void VirtualSetWaveDevices(const VirtualDeviceConfig* configs, int32_t count);

// The driver role. Channels, buffer size and rate are what the driver reports.
struct VirtualDriverConfig {
    int32_t vdc_Inputs = 2;
    int32_t vdc_Outputs = 2;
    int32_t vdc_BufferFrames = 512;
    double vdc_Rate = 44100.0;
    int32_t vdc_SampleType = 18;     // kAsioInt32LSB
    int32_t vdc_Stepped = 0;
    int32_t vdc_KeepOutput = 1;
    VirtualChannelGenerator vdc_Generator = nullptr;  // input; null: silence
    void* vdc_GeneratorUser = nullptr;
    int32_t vdc_FixedRate = 0;       // 1: SetSampleRate refuses other rates (external clock)
    int32_t vdc_DirectMonitor = 0;   // 1: takes direct monitoring requests (and records them)
};
void VirtualSetDriverConfig(const VirtualDriverConfig& config);

// Stepped wave devices: advances every open stepped wave device by `frames` (playing devices
// consume queued output, recording devices fill added input buffers); completion callbacks
// run on this thread before it returns. Returns the number of buffers completed.
int32_t VirtualStep(int32_t frames);
// Stepped driver: runs `buffers` buffer switches now, on this thread. Returns the switches run.
int32_t VirtualDriverStep(int32_t buffers);

// Output captured so far from wave device `device` (interleaved bytes in the opened format),
// moved out to the caller; empty when none. Reset, close and reopen keep what was captured
// until it is taken.
std::vector<uint8_t> VirtualTakeOutput(uint32_t device);
// Output of driver channel `channel` captured so far (as float), moved out to the caller.
std::vector<float> VirtualTakeDriverOutput(int32_t channel);

// Test hook: runs on the calling thread at the start of every system open (not a query),
// reset and close of a virtual wave device, before the device does anything. Null: none.
enum class VirtualCall : int32_t { Open, Reset, Close };
using VirtualCallHook = void (*)(void* user, VirtualCall call, uint32_t device, bool input);
void VirtualSetCallHook(VirtualCallHook hook, void* user);

// Direct monitoring requests the driver took since the last call, oldest first.
std::vector<AsioInputMonitor> VirtualTakeMonitorRequests();

} // namespace plat
