#pragma once
// The wave-device interface the engine's device layer is written against: numbered output
// and input devices with names and capabilities, opened at a format, fed with prepared
// buffer headers that come back through a completion callback with the done flag set.
//
// The backend serving these calls is chosen once (SelectWaveBackend): the built-in virtual
// devices or ALSA. Device numbers are 0 .. count-1 of the backend in use.
//
// thread: any, unless told otherwise. None of these calls is real-time safe except where
// noted; the completion callback runs on the backend's own thread (for a stepped virtual
// device: on the thread that steps it) and must not call Close on its own device.
#include <cstdint>

namespace plat {

// An open device; 0 = none. The engine reserves the value 1 for its emulated devices.
using WaveHandle = uintptr_t;
constexpr WaveHandle kNoWaveHandle = 0;
constexpr WaveHandle kReservedWaveHandle = 1;

// Results: 0 success, else one of these.
enum : int32_t {
    kWaveOk = 0,
    kWaveErrFailed = 1,        // backend failure
    kWaveErrBadDevice = 2,     // no such device number
    kWaveErrBadHandle = 3,
    kWaveErrNoMemory = 4,
    kWaveErrBadFormat = 5,     // the device cannot run this format
    kWaveErrUnprepared = 6,    // header not prepared
    kWaveErrStillPlaying = 7,  // header still owned by the device
    kWaveErrBadParam = 8,
    kWaveErrNotSupported = 9,
};

// Format tags; the extensible form carries valid bits, channel mask and the subformat.
enum : uint16_t { kWaveFormatPcm = 1, kWaveFormatFloat = 3, kWaveFormatExtensible = 0xFFFE };

struct WaveFormat {
    uint16_t wf_FormatTag;
    uint16_t wf_Channels;
    uint32_t wf_SamplesPerSec;
    uint32_t wf_AvgBytesPerSec;
    uint16_t wf_BlockAlign;
    uint16_t wf_BitsPerSample;
    uint16_t wf_ExtraSize;     // 22 for the extensible form, else 0
    uint16_t wf_ValidBits;     // extensible only
    uint32_t wf_ChannelMask;   // extensible only
    uint16_t wf_SubFormat;     // extensible only: kWaveFormatPcm or kWaveFormatFloat
};

// Header flags.
enum : uint32_t { kWhdrDone = 0x01, kWhdrPrepared = 0x02, kWhdrInQueue = 0x10 };

// One buffer handed to a device. The device owns it from Write/AddBuffer until the callback
// reports it done; the owner keeps it alive until then.
struct WaveHeader {
    char* wh_Data;
    uint32_t wh_BufferLength;
    uint32_t wh_BytesRecorded;   // input: bytes filled
    uintptr_t wh_User;           // the owner's
    uint32_t wh_Flags;
    uint32_t wh_Loops;
    WaveHeader* wh_Next;         // the device's own queue link
    uintptr_t wh_Reserved;       // the device's own
};

constexpr int32_t kWaveNameChars = 32;

struct WaveOutCaps {
    uint16_t wc_Manufacturer;
    uint16_t wc_Product;
    uint32_t wc_DriverVersion;
    char wc_Name[kWaveNameChars];  // NUL-terminated
    uint32_t wc_Formats;
    uint16_t wc_Channels;
    uint16_t wc_Reserved;
    uint32_t wc_Support;           // kWaveCapsPitch ...
};
// ALSA: manufacturer and product are the card and device numbers, the driver version the
// library's (major, minor), wc_Driver the card's driver; the virtual device names itself.
struct WaveInCaps {
    uint16_t wc_Manufacturer;
    uint16_t wc_Product;
    uint32_t wc_DriverVersion;
    char wc_Name[kWaveNameChars];
    uint32_t wc_Formats;
    uint16_t wc_Channels;
    uint16_t wc_Reserved;
    char wc_Driver[kWaveNameChars];
};
enum : uint32_t { kWaveCapsPitch = 0x1, kWaveCapsVolume = 0x4, kWaveCapsLrVolume = 0x8, kWaveCapsPosition = 0x20 };

// Position record: the caller asks for a type, the device may answer in another.
enum : uint32_t { kTimeSamples = 2, kTimeBytes = 4 };
struct WaveTime {
    uint32_t wt_Type;
    uint32_t wt_Value;   // wraps at 2^32
};

// Callback messages.
enum : uint32_t { kWomOpen = 1, kWomClose = 2, kWomDone = 3, kWimOpen = 4, kWimClose = 5, kWimData = 6 };
using WaveCallback = void (*)(WaveHandle handle, uint32_t message, uintptr_t instance, WaveHeader* header);

// Open flags.
enum : uint32_t { kWaveQuery = 0x1 };

// Backend choice. Auto: ALSA when alsa-lib finds a sound card, else the virtual devices.
enum class WaveBackend : int32_t { Auto = 0, Virtual = 1, Alsa = 2 };
// thread: ui, before any device is opened. Returns the backend now in force.
WaveBackend SelectWaveBackend(WaveBackend wanted);
WaveBackend CurrentWaveBackend();

uint32_t WaveOutGetNumDevs();
int32_t WaveOutGetDevCaps(uint32_t device, WaveOutCaps* caps);
// With kWaveQuery nothing is opened (handle may be null): 0 when the device can run the format.
int32_t WaveOutOpen(WaveHandle* handle, uint32_t device, const WaveFormat* format, WaveCallback callback,
                    uintptr_t instance, uint32_t flags);
// Hands back every queued header (done) first. Waits for the backend thread to leave the
// callback; must not be called from inside the device's own callback.
int32_t WaveOutClose(WaveHandle handle);
int32_t WaveOutPrepareHeader(WaveHandle handle, WaveHeader* header);
int32_t WaveOutUnprepareHeader(WaveHandle handle, WaveHeader* header);
// Queues a prepared header; a device that is not paused starts or keeps playing.
int32_t WaveOutWrite(WaveHandle handle, WaveHeader* header);
int32_t WaveOutPause(WaveHandle handle);
int32_t WaveOutRestart(WaveHandle handle);
// Stops, hands every queued header back (done) and sets the position to 0. When it returns
// every header has been reported, also one the device's thread was reporting meanwhile.
int32_t WaveOutReset(WaveHandle handle);
// Frames played since open or the last reset.
int32_t WaveOutGetPosition(WaveHandle handle, WaveTime* time);
// Pitch as 16.16 fixed point; devices without kWaveCapsPitch answer kWaveErrNotSupported.
int32_t WaveOutSetPitch(WaveHandle handle, uint32_t pitch);

// Device volume: the left channel in the low 16 bits, the right in the high 16 bits, each
// 0 .. 0xFFFF. ALSA: the simple mixer of the device's card; virtual devices scale their own
// output. kWaveErrNotSupported where the device has no volume to read or set.
int32_t WaveOutGetVolume(uint32_t device, uint32_t* volume);
int32_t WaveOutSetVolume(uint32_t device, uint32_t volume);

uint32_t WaveInGetNumDevs();
int32_t WaveInGetDevCaps(uint32_t device, WaveInCaps* caps);
int32_t WaveInOpen(WaveHandle* handle, uint32_t device, const WaveFormat* format, WaveCallback callback,
                   uintptr_t instance, uint32_t flags);
int32_t WaveInClose(WaveHandle handle);
int32_t WaveInPrepareHeader(WaveHandle handle, WaveHeader* header);
int32_t WaveInUnprepareHeader(WaveHandle handle, WaveHeader* header);
// Gives an empty prepared header to the device; filled headers come back with kWimData.
int32_t WaveInAddBuffer(WaveHandle handle, WaveHeader* header);
int32_t WaveInStart(WaveHandle handle);
// Stops; a partly filled header comes back with what it holds.
int32_t WaveInStop(WaveHandle handle);
// Stops and hands every header back; the position becomes 0.
int32_t WaveInReset(WaveHandle handle);
int32_t WaveInGetPosition(WaveHandle handle, WaveTime* time);
// A driver-specific message (input gain, direct monitoring): no device here has one, so an
// open device answers kWaveErrNotSupported.
int32_t WaveInMessage(WaveHandle handle, uint32_t message, uintptr_t param);

} // namespace plat

namespace plat::audio {
// ALSA backend: the device number of a PCM name ("null", "default", ...) in the list of the
// direction, -1 when alsa-lib does not list it.
int32_t AlsaFindDevice(const char* name, bool input);
}
