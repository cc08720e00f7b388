#pragma once
// Record units: one open input path each, as the device layer and the record fill see it.
// The recording subsystem owns what happens to a posted buffer; the fields here are the ones
// the device side fills and reads. 64 units in one table, zero at start.
#include <cstdint>

#include "core/Lists.h"
#include "engine/AudioDeviceEntry.h"
#include "platform/audio/WaveDevice.h"

struct ProjektInfo;

constexpr int32_t kRecordUnits = 64;
constexpr int32_t kRecordUnitBuffers = 10;
constexpr int32_t kWaveInHeaders = 6;
constexpr int32_t kWaveInBufferFrames = 4096;

// Unit flags.
enum : int32_t {
    kRuSpeed = 0x1,
    kRuStopping = 0x10,
    kRuResetting = 0x20,
    kRuSharedDevice = 0x200,     // uses a shared multichannel device
    kRuOpenedShared = 0x800,     // this unit opened (owns) the shared device
    kRuMultiFrames = 0x1000,     // the device delivers multichannel frames to split
};

// Unit states.
enum : int32_t { kRuClosed = 0, kRuPreloaded = 512, kRuRunning = 768 };

// The device-side buffers: six headers, the buffer size, then the six data buffers in the
// same block (memory type 13).
struct RecordHeaderBlock {
    plat::WaveHeader rhb_Header[kWaveInHeaders];
    int32_t rhb_BufferSize;
    int32_t rhb_BlockBytes;      // size of the whole allocation
    char* rhb_Data[kWaveInHeaders];
};

// An overflow buffer while the main thread lags (memory type 13): links, filled bytes,
// sequence number, then one unit buffer of data.
struct RecordOverflowNode {
    ListNode ron_Link;
    int32_t ron_Filled;
    int32_t ron_Sequence;
    int32_t ron_Bytes;           // size of the whole allocation
    int32_t ron_Pad;
    char ron_Data[1];
};

struct RecordBufferRecord {
    int32_t rbr_Sequence;
};

struct RecordUnit {
    plat::WaveHandle ru_Handle;           // 0 closed; 1 the low-latency host
    int32_t ru_Device;
    int32_t ru_State;
    int32_t ru_UnitFlags;
    int32_t ru_Main;                      // first unit of a recording
    int32_t ru_Bits;
    int32_t ru_BytesPerSample;
    int32_t ru_Channels;                  // 1 or 2
    int32_t ru_Rate;
    int32_t ru_SampleType;                // 0 16-bit, 4 24-bit, 5 32-bit
    int32_t ru_BufferCount;               // at most kRecordUnitBuffers
    int32_t ru_BufferBytes;
    char* ru_Buffer[kRecordUnitBuffers];
    plat::WaveHeader ru_Header[kRecordUnitBuffers];   // posted to the notify window
    RecordBufferRecord ru_BufferRecord[kRecordUnitBuffers];
    uintptr_t ru_NotifyWindow;
    ProjektInfo* ru_Project;
    int32_t ru_RecordPos;
    int32_t ru_ErrorMarker;               // running number of "E%ld" markers
    int32_t ru_LostBuffers;
    // Fill state: offset -1 = not available, else filled that far; index -1 none, 0..9 a
    // buffer, 10 the current overflow node.
    int32_t ru_FillOffset[kRecordUnitBuffers];
    int32_t ru_FillIndex;
    RecordOverflowNode* ru_FillNode;
    int32_t ru_FillSequence;
    ListHeader ru_Overflow;
    int32_t ru_OverflowCount;
    RecordHeaderBlock* ru_HeaderBlock;
};

extern RecordUnit RecordUnits[kRecordUnits];

// Recording state the fill reads and sets (the recording subsystem owns the rest).
enum : uint32_t {
    kRecordStateActive = 0x1,
    kRecordStatePaused = 0x2,
    kRecordStateBusy = 0x4,
    kRecordStateAbort1 = 0x100,   // overflow memory exhausted
    kRecordStateAbort2 = 0x200,
};
extern uint32_t RecordStateFlags;

// The record device table (same entries as the play side's).
AudioDeviceEntry* GetAudioInDeviceEntry(int32_t device);
// The unit serving a device number, or null.
RecordUnit* GetRecordUnitForDevice(int32_t device);
// True for a pointer into RecordUnits.
bool IsRecordUnit(const void* p);
