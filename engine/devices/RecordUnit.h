#pragma once
// Record units: one open input path each, as the device layer and the record fill see it.
// The recording subsystem owns what happens to a posted buffer; the fields here are the ones
// the device side fills and reads. 64 units in one table, zero at start.
#include <cstdint>

#include "core/Lists.h"
#include "engine/devices/AudioDeviceEntry.h"
#include "engine/devices/RecordDevices.h"
#include "platform/audio/WaveDevice.h"

struct ProjektInfo;
struct SampleInfo;
struct RecordUnit;
struct PlayListEntry;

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
    // Bits of the recording subsystem.
    kRuTakesPrepared = 0x2,
    kRuOverviewGrown = 0x4,      // the last buffer lengthened a take's overview
    kRuNotGrown = 0x8,           // a take was not lengthened ahead of the writes
    kRuUsedByRecording = 0x2000,
};

// Unit states.
enum : int32_t { kRuClosed = 0, kRuOpen = 256, kRuPreloaded = 512, kRuRunning = 768, kRuStopped = 1024 };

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

// The companion of each unit buffer (as the play units have theirs); its header points at it (wh_User).
constexpr int32_t kRecordInstanceTag = 64;
struct RecordInstance {
    int32_t wi_SizeTag;                   // kRecordInstanceTag
    int32_t wi_Mode;                      // 1 monitoring, 2 recording
    plat::WaveHeader* wi_Header;
    uintptr_t wi_Handle;
    char* wi_Data;
    RecordUnit* wi_Unit;
    int32_t wi_Index;
};

// Take kinds (ru_Kind): the project kind bits of the takes.
enum : uint32_t {
    kRkRam = 0x1,
    kRkFile = 0x2,
    kRkAlways = 0x20,
    kRkMono = 0x40,
    kRkStereo = 0x80,
    kRkMonoTrack = 0x200,
    kRkEncoder = 0x20000000,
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
    // Fill state: offset -1 = not available, -2 handed back and not yet taken by the device
    // side, else filled that far; index -1 none, 0..9 a buffer, 10 the current overflow node.
    int32_t ru_FillOffset[kRecordUnitBuffers];
    int32_t ru_FillIndex;
    RecordOverflowNode* ru_FillNode;
    int32_t ru_FillSequence;
    ListHeader ru_Overflow;
    int32_t ru_OverflowCount;
    RecordHeaderBlock* ru_HeaderBlock;

    // The recording subsystem's part: work buffers made at open, takes, positions, levels.
    RecordInstance ru_Instance[kRecordUnitBuffers];
    int32_t ru_NextSequence;              // sequence the main thread handles next
    int32_t ru_Pending;                   // buffers at the device
    int32_t ru_Takes;                     // 1 one take, 2 a left and a right take
    int32_t ru_SlotCount;
    uint32_t ru_Kind;
    int32_t ru_HalfBytes;
    int16_t* ru_Split16[2];
    int32_t ru_PeakCount;
    void* ru_Peaks[2];                    // 16-bit or float peaks, one per 128 samples
    char* ru_Convert;
    int32_t ru_ConvertBytes;
    char* ru_ResampleIn;
    int32_t ru_CarryFrames;
    uint8_t ru_CarrySamples[24];
    float* ru_Float[2];
    int32_t ru_FloatBytes;
    int32_t ru_AllocBytes[8];             // sizes the work buffers were made with
    SampleInfo* ru_SI[2];
    ProjektInfo* ru_TakeProject[2];
    int32_t ru_SlotUsed[2];
    int32_t ru_SlotTrack[2];
    ProjektInfo* ru_Vip;
    int64_t ru_StartLength64[2];
    int64_t ru_Written[2];                // values written per take
    int32_t ru_Recorded[2];               // frames recorded per take
    int64_t ru_FilePos[2];                // byte position of the next write
    int64_t ru_OverviewPos[2];
    int32_t ru_PeakRemainder;
    int32_t ru_LevelMax, ru_LevelMin;
    int32_t ru_LastPeak[2];
    int32_t ru_SilenceCount;
    int32_t ru_PunchPos;
    int32_t ru_VipStart;
    int32_t ru_TakeNumber;
    double ru_Correction;                 // rate converter ratio correction
    // Take and punch state of the recording subsystem.
    int32_t ru_StartLength[2];            // frames of the take before this recording
    char ru_TakePath[2][260];
    PlayListEntry* ru_TakeObject[2];      // the object growing on the VIP track
    PlayListEntry* ru_SlotRange[2];
    int32_t ru_EndPos;                    // VIP position after the kept take
    int32_t ru_PunchIn, ru_PunchOut;
    int32_t ru_SlotPunchIn[2], ru_SlotPunchOut[2];
    int32_t ru_PunchCount;
    int32_t ru_RangeStart, ru_RangeEnd;
    int32_t ru_PunchState;                // 1 waiting, 2 in the punch, 4 pass done
    int32_t ru_PunchPasses;
    // Live input: copies of the last device buffers for the playback's live mix, a ring of
    // ru_LiveCount written by the buffer path (ru_LiveIndex the next to write) and taken by the
    // render (ru_LiveRead the next to take, ru_LiveCurrent the one this cycle mixes).
    void* ru_LiveBlock;                   // the copies' one allocation
    char* ru_LiveCopy[kRecordUnitBuffers];
    int32_t ru_LiveBytes[kRecordUnitBuffers];
    int32_t ru_LiveAlloc;                 // bytes each copy was made with
    int32_t ru_LiveCount;
    int32_t ru_LiveIndex;
    int32_t ru_LiveRead;
    const char* ru_LiveCurrent;
    int32_t ru_LiveCurrentBytes;
    // First unit only: the project the record dialog is open for (null without the dialog).
    ProjektInfo* ru_DialogProject;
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

// The record device tables and the device map are in engine/devices/RecordDevices.h.
// The unit serving a device number, or null.
RecordUnit* GetRecordUnitForDevice(int32_t device);
// True for a pointer into RecordUnits.
bool IsRecordUnit(const void* p);

// ---- live input copies -----------------------------------------------------------------
// thread: ui. Makes `count` copies of `bytes` each (0 and nothing made when any fails; those
// made are freed again) with the read and write indexes at 0. Frees earlier copies first.
int32_t AllocLiveCopies(RecordUnit* unit, int32_t count, int32_t bytes);
// thread: ui. The render stops taking them at once; the memory goes when no render buffer that
// may hold one is running (core/RtRetire.h).
void FreeLiveCopies(RecordUnit* unit);
// thread: ui, the buffer path. The buffer's data becomes the next live copy and is handed to
// the render; a ring the render has not emptied drops it (the render never reads a copy
// being written). Nothing without copies.
void StoreLiveCopy(RecordUnit* unit, const char* data, int32_t bytes);
// thread: audio, real-time safe. Each unit with copies takes its next one as the cycle's
// ru_LiveCurrent, none when the ring is empty.
void TakeLiveCopies();
// The unit a track's record device (record device index) is served by, or null.
RecordUnit* RecordUnitOfDeviceIndex(int32_t deviceIndex);
