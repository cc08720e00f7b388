#pragma once
// The driver interface of the engine's low-latency host: one loaded driver with numbered
// input and output channels, a fixed buffer size, double buffers per channel and a
// buffer-switch callback on the driver's own thread that says which half to process.
//
// Drivers: "JACK" (a client of a running JACK server, loaded at run time) and "Virtual"
// (the built-in virtual device, see VirtualAudio.h).
//
// thread: ui for loading, Init, Start, Stop, CreateBuffers, DisposeBuffers, Exit. The
// callbacks run on the driver's thread; they must allocate nothing and block on nothing the
// ui thread holds across slow work. GetSamplePosition and OutputReady: any thread, real-time safe.
#include <cstdint>

namespace plat {

// Results: 0 success.
enum : int32_t {
    kAsioOk = 0,
    kAsioErrNotPresent = 1,     // no server / device
    kAsioErrMalfunction = 2,
    kAsioErrBadParameter = 3,
    kAsioErrBadMode = 4,        // call not valid in the driver's state
    kAsioErrNoClock = 5,        // sample rate not possible
    kAsioErrNoMemory = 6,
    kAsioErrNotSupported = 7,
};

// Sample types of a channel (numbers fixed by the driver interface).
enum : int32_t {
    kAsioInt16MSB = 0, kAsioInt24MSB = 1, kAsioInt32MSB = 2, kAsioFloat32MSB = 3,
    kAsioInt32MSB16 = 8, kAsioInt32MSB18 = 9, kAsioInt32MSB20 = 10, kAsioInt32MSB24 = 11,
    kAsioInt16LSB = 16, kAsioInt24LSB = 17, kAsioInt32LSB = 18, kAsioFloat32LSB = 19, kAsioFloat64LSB = 20,
    kAsioInt32LSB16 = 24, kAsioInt32LSB18 = 25, kAsioInt32LSB20 = 26, kAsioInt32LSB24 = 27,
};

struct AsioChannelInfo {
    int32_t aci_Channel;      // in: channel number
    int32_t aci_IsInput;      // in
    int32_t aci_IsActive;     // out: has a created buffer
    int32_t aci_Group;        // out
    int32_t aci_SampleType;   // out
    char aci_Name[32];        // out
};

// One created channel buffer: the caller fills the first two fields, the driver the halves.
struct AsioBufferInfo {
    int32_t abi_IsInput;
    int32_t abi_Channel;
    void* abi_Buffers[2];
};

// Time record of a buffer switch.
enum : uint32_t { kAsioSystemTimeValid = 0x1, kAsioSamplePositionValid = 0x2, kAsioSampleRateValid = 0x4 };
struct AsioTime {
    uint32_t at_Flags;
    int64_t at_SamplePosition;   // frames since start, at the start of this buffer
    int64_t at_SystemTimeNs;
    double at_SampleRate;
    double at_TimeCodeSamples;
};

struct AsioCallbacks {
    void* ac_User;
    // The driver finished half `index`; the host fills/reads that half now.
    void (*ac_BufferSwitch)(void* user, int32_t index, int32_t directProcess);
    void (*ac_SampleRateChanged)(void* user, double rate);
    int32_t (*ac_Message)(void* user, int32_t selector, int32_t value);
    // Called in place of ac_BufferSwitch when set; `time` is valid for the call only.
    void (*ac_BufferSwitchTimeInfo)(void* user, AsioTime* time, int32_t index, int32_t directProcess);
};

// Future selector 3: the driver routes an input to an output itself (direct monitoring).
// Gain 0x20000000 is unity; pan 0 left, 0x7FFFFFFF right.
constexpr int32_t kAsioFutureInputMonitor = 3;
struct AsioInputMonitor {
    int32_t aim_Input;        // driver input channel
    int32_t aim_Output;       // driver output channel of the left side
    int32_t aim_Gain;
    int32_t aim_State;        // 1 on
    int32_t aim_Pan;
};

class AsioDriver {
public:
    virtual ~AsioDriver() = default;
    // sysRef: the host's main window or 0. 1 on success (else the error message says why).
    virtual int32_t Init(uintptr_t sysRef) = 0;
    virtual void Exit() = 0;
    virtual void GetDriverName(char name[32]) = 0;
    virtual int32_t GetDriverVersion() = 0;
    virtual void GetErrorMessage(char message[124]) = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t GetChannels(int32_t* inputs, int32_t* outputs) = 0;
    virtual int32_t GetLatencies(int32_t* input, int32_t* output) = 0;
    virtual int32_t GetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred, int32_t* granularity) = 0;
    virtual int32_t CanSampleRate(double rate) = 0;
    virtual int32_t GetSampleRate(double* rate) = 0;
    virtual int32_t SetSampleRate(double rate) = 0;
    // Frames at the start of the current buffer and the system time of that moment.
    virtual int32_t GetSamplePosition(int64_t* frames, int64_t* systemTimeNs) = 0;
    virtual int32_t GetChannelInfo(AsioChannelInfo* info) = 0;
    virtual int32_t CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t frames, const AsioCallbacks* callbacks) = 0;
    virtual int32_t DisposeBuffers() = 0;
    // Our drivers have no control panel: kAsioErrNotPresent.
    virtual int32_t ControlPanel() = 0;
    virtual int32_t Future(int32_t selector, void* param) = 0;
    // kAsioErrNotPresent when the driver does not use it.
    virtual int32_t OutputReady() = 0;
    // Periods lost to the device or server: late periods it reported (a JACK xrun) and
    // periods its clock skipped. On real hardware each may be heard as a drop-out.
    virtual int32_t LostBuffers() = 0;
};

// Drivers that can be loaded, by index ("JACK", "Virtual"); 0 outside the list.
int32_t AsioDriverCount();
int32_t AsioDriverName(int32_t index, char* name, int32_t size);
// thread: ui. A new driver object for a listed name (case-insensitive), or null.
AsioDriver* AsioLoadDriver(const char* name);
void AsioUnloadDriver(AsioDriver* driver);

} // namespace plat
