#pragma once
// Starting and stopping a recording: the arming check, the overwrite question, opening,
// preparing and starting the record units of the armed tracks together with playback, and at
// the stop writing the tail, keeping or discarding the takes and closing the units. Beside it the
// record pause, the recording project and the project's recording mark.
// thread: ui.
#include <cstdint>

struct ProjektInfo;
struct RecordUnit;

// Runtime bits of the recorder.
enum : uint32_t {
    kRtMonitoring = 0x4,
    kRtMonitoringFailed = 0x200,
    kRtStarting = 0x10000,
    kRtLengthLimit = 0x40000,
    kRtTimedStart = 0x80000,
    kRtKeepWithoutAsking = 0x800000,
};
extern uint32_t RecordRuntimeBits;
// Takes kept since the record start.
extern int32_t RecordTakesFinished;

// Non-zero when the recording started (or waits for sync); 0 refused or failed.
int32_t StartRecord(ProjektInfo* pi, int32_t rate, int32_t fromTransport, int32_t noRateCheck, int32_t keepTimes);
// 1 when the waiting recording started.
int32_t StartRecordOnSync();
// 1 when a recording of the project was stopped.
int32_t StopRecord(ProjektInfo* pi, int32_t reopenMonitoring);
void SetRecordPause(int32_t on);
ProjektInfo* GetRecordingProject();
int32_t IsMonitoringOnly();
void CloseRecordDisplay();
void ClearRecordStarting();
// 0 nothing armed, 1 audio tracks (a wave project counts one), 2 only MIDI tracks.
int32_t GetRecordArmState(ProjektInfo* pi, int32_t* audio, int32_t* midi);
int32_t GetRecordBufferFrames(ProjektInfo* pi);
int32_t GetRecordBufferCount();
// 1 go on, 0 cancelled.
int32_t CheckTakeFilesExist(ProjektInfo* pi);
bool IsVipPunchOrLiveRecord(ProjektInfo* pi);
void OpenRecordDialog(ProjektInfo* pi);

// The project's recording mark: 1 the record dialog is open for it, 2 it is being recorded
// (or monitored); 0 otherwise. A field of its own, never a project flag.
int32_t GetProjectRecordingMark(const ProjektInfo* pi);
void SetProjectRecordingMark(ProjektInfo* pi, int32_t mark);

// The pause list: pairs of tick times (pause begins, pause ends).
int32_t GetRecordPauseCount();
uint32_t GetRecordPauseTime(int32_t index);

// The buffer path ends the recording: the units stop now, the stop itself follows on the next
// housekeeping step (it asks questions and must not run inside the buffer dispatch).
void StopRecordFromBufferPath(RecordUnit* unit, int32_t reason);
// Housekeeping: posted buffers, the growing objects, the punch monitoring, a pending stop.
void StepRecording(uint32_t now);
// The timed start: a recording paused with kRtTimedStart resumes when the time of day (seconds)
// lies from [Factors] "RecordStartTime" up to 60 s after it; 1 when it resumed.
int32_t ResumeTimedStart(int32_t secondsOfDay);
// Housekeeping: the timed start at the local time.
void StepTimedRecordStart(uint32_t now);

// Strings of the start.
constexpr int32_t kStrNoRecordTrack = 324;
constexpr int32_t kStrContinue = 21247;
constexpr int32_t kStrFilesExist = 1017;
constexpr int32_t kStrOverwrite = 333;
constexpr int32_t kStrLiveNeedsStereo = 33399;
