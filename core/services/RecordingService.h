#pragma once
// Service: Recording. Recording, punch recording and the master recording of a playing virtual
// project.
// Provider: recording
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct PlayListEntry;
struct RecordUnit;
struct SampleInfo;
namespace plat { struct WaveHeader; }

struct RecordingService {
    // Take file name of a VIP track. none: left empty.
    void (*MakeTakeFileName)(ProjektInfo* pi, const char* base, char* result, int32_t track) = nullptr;
    // The recorder's display refreshes. none: nothing.
    void (*RefreshVipRecordDisplay)(ProjektInfo* vip) = nullptr;
    // Message 960 to the record unit's window: first parameter the device handle, second the
    // header. thread: any. none: nothing, the buffer stays with the main thread.
    void (*PostRecordBuffer)(uintptr_t window, uintptr_t handle, plat::WaveHeader* header) = nullptr;
    // Record level and analyzer feed. thread: audio. none: nothing.
    void (*FeedRecordLevels)(RecordUnit* unit, const void* data, int32_t bytes) = nullptr;
    // Master recording: a new stereo file-backed project window. none: null, the project plays
    // without recording.
    ProjektInfo* (*OpenRecordProject)(ProjektInfo* source, const char* name, const char* folder, int32_t bits,
                                      int32_t rate) = nullptr;
    // Master recording: closes its project. none: nothing.
    void (*CloseRecordProject)(ProjektInfo* record) = nullptr;
    // Master recording ends when playback stops: peaks over its whole length, its view, its files
    // flushed. none: nothing.
    void (*FinishRecordProject)(ProjektInfo* record, ProjektInfo* source) = nullptr;
    // Recording started from the space bar instead of playback. none: 0, nothing starts.
    int32_t (*StartRecord)(ProjektInfo* pi, int32_t rate, int32_t fromSpace) = nullptr;
    // The recording rate, when the project asks for it. none: 0, the project's rate.
    int32_t (*GetRecordingRate)() = nullptr;
    // Recording stopped with playback. none: nothing.
    void (*StopRecord)(ProjektInfo* pi) = nullptr;
    // Follower: punch recording. none: nothing.
    void (*StepPunchRecording)(ProjektInfo* pi) = nullptr;
    // A marker at a project position for a lost record buffer; called where the buffer was lost.
    // none: nothing.
    void (*AddErrorMarker)(ProjektInfo* pi, const char* name, int32_t position) = nullptr;
    // Input monitoring of a virtual project is closed before playback. none: nothing.
    void (*CloseInputMonitoring)(ProjektInfo* pi) = nullptr;
    // A record slot's current take moves from one object to another. none: the current-take
    // mark moves with it.
    void (*MoveTakeToObject)(ProjektInfo* pi, PlayListEntry* newObject, PlayListEntry* oldObject) = nullptr;
    // The record slot that holds the object as take is freed. none: the object loses its
    // current-take mark and gets the lost-slot mark.
    void (*ReleaseTake)(PlayListEntry* ple) = nullptr;
    // The project's record state for punch recording: its own punch-in (-1 none) and its range.
    // thread: audio, no allocation. none: 0, there is no record state (armed tracks play).
    int32_t (*GetPunchWindow)(ProjektInfo* pi, int32_t* punchIn, int32_t* rangeStart, int32_t* rangeEnd) = nullptr;
    // Program-wide record state bit 0x1 (punch windows are off). none: 0.
    uint32_t (*GetRecordStateBits)() = nullptr;
    // The record-monitoring condition: monitoring of armed tracks is active now. none: 1, the
    // monitoring switches alone decide.
    int32_t (*IsRecordMonitoringActive)() = nullptr;
    // 1 while the record encoder writes the takes (the write cache hands it the frames).
    // thread: any. none: 0, the takes are written as files.
    int32_t (*RecordEncoderRecording)() = nullptr;
    // Hands the frames of a take from startFrame to the record encoder; the frames taken.
    // thread: any. none: 0, nothing taken.
    int32_t (*WriteRecordEncoder)(SampleInfo* take, int64_t startFrame, const void* data, int32_t frames) = nullptr;
    // Raises the recorder's two stop flags: the record cache is full while the encoder runs.
    // thread: any. none: nothing.
    void (*RaiseRecordStopFlags)() = nullptr;
    // A take's write reached the disk short: asked and written bytes. thread: any.
    // none: nothing (the write cache keeps the count and logs it).
    void (*ReportRecordWriteFailure)(SampleInfo* take, int32_t asked, int32_t written) = nullptr;
    // The record buffer length in bytes. thread: any. none: 0.
    int32_t (*RecordBufferBytes)() = nullptr;
    // The project being recorded. thread: ui. none: null, no recording to stop.
    ProjektInfo* (*GetRecordingProject)() = nullptr;
};
KOR_SERVICE(RecordingService, recording)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::recording {
void MakeTakeFileName(ProjektInfo* pi, const char* base, char* result, int32_t track);
void RefreshVipRecordDisplay(ProjektInfo* vip);
void PostRecordBuffer(uintptr_t window, uintptr_t handle, plat::WaveHeader* header);
void FeedRecordLevels(RecordUnit* unit, const void* data, int32_t bytes);
ProjektInfo* OpenRecordProject(ProjektInfo* source, const char* name, const char* folder, int32_t bits, int32_t rate);
void CloseRecordProject(ProjektInfo* record);
void FinishRecordProject(ProjektInfo* record, ProjektInfo* source);
int32_t StartRecord(ProjektInfo* pi, int32_t rate, int32_t fromSpace);
int32_t GetRecordingRate();
void StopRecord(ProjektInfo* pi);
void StepPunchRecording(ProjektInfo* pi);
void AddErrorMarker(ProjektInfo* pi, const char* name, int32_t position);
void CloseInputMonitoring(ProjektInfo* pi);
void MoveTakeToObject(ProjektInfo* pi, PlayListEntry* newObject, PlayListEntry* oldObject);
void ReleaseTake(PlayListEntry* ple);
int32_t GetPunchWindow(ProjektInfo* pi, int32_t* punchIn, int32_t* rangeStart, int32_t* rangeEnd);
uint32_t GetRecordStateBits();
int32_t IsRecordMonitoringActive();
int32_t RecordEncoderRecording();
int32_t WriteRecordEncoder(SampleInfo* take, int64_t startFrame, const void* data, int32_t frames);
void RaiseRecordStopFlags();
void ReportRecordWriteFailure(SampleInfo* take, int32_t asked, int32_t written);
int32_t RecordBufferBytes();
ProjektInfo* GetRecordingProject();
// 1 when the master mix of a playing virtual project can be recorded (OpenRecordProject is there);
// without it the project plays without recording.
int32_t RecordsMasterMix();
// 1 when recording is there to start from the space bar (StartRecord); without it the space bar
// starts playback.
int32_t RecordsFromSpaceBar();
}  // namespace svc::recording
