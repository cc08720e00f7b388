#pragma once
// Record units: opening one input path on a record device (format negotiation, the unit's
// buffers and work buffers, all made here so that recording itself allocates nothing),
// queuing its buffers, starting, stopping and closing it, and the same steps over the units
// that a project's armed tracks need. The record device map turns a track's record device
// index into a device number.
// thread: ui.
#include <cstdint>

#include "engine/devices/RecordUnit.h"

struct ProjektInfo;
struct SampleInfo;

// Unit kind bits of an input kind, its take count and its slot.
struct InputLayout {
    uint32_t kind;
    int32_t takes;
    int32_t slot;
    int32_t channels;
};
InputLayout InputKindLayout(int32_t inputKind);

int32_t OpenAIU(RecordUnit* unit, int32_t rate, int32_t bits, uint32_t kind, int32_t takes, int32_t deviceIndex,
                uintptr_t notifyWindow, int32_t framesPerBuffer, int32_t bufferCount, int32_t showErrors);
// mode 1 monitoring, 2 recording.
int32_t PreloadAIU(RecordUnit* unit, int32_t mode);
int32_t StartAIU(RecordUnit* unit, int32_t playing);
void StopAIU(RecordUnit* unit);
// 1 closed; 0 when the device would not close (the unit keeps its buffers).
int32_t CloseAIU(RecordUnit* unit);

// The same over the units of a project's armed tracks; 0 at the first failure.
int32_t OpenTrackRecordUnits(ProjektInfo* pi, uintptr_t notifyWindow, ProjektInfo* vip, int32_t framesPerBuffer,
                             int32_t bufferCount, int32_t showErrors);
int32_t PreloadTrackRecordUnits(ProjektInfo* pi, int32_t mode);
int32_t StartTrackRecordUnits(ProjektInfo* pi, int32_t playing, int32_t clockFlags);
void StopTrackRecordUnits(ProjektInfo* pi);
void CloseAllRecordUnits();
void MarkArmedChannels(ProjektInfo* pi);
void ResolveInputConflicts(ProjektInfo* pi);
bool IsLeadTrackOfUnit(ProjektInfo* pi, SampleInfo* track);
bool IsLeadTrackOrFullUnit(ProjektInfo* pi, SampleInfo* track);
bool IsLastTrackOfUnit(ProjektInfo* pi, SampleInfo* track);
RecordUnit* GetProjectRecordUnit(ProjektInfo* pi);
ProjektInfo* GetUnitTakeProject(RecordUnit* unit);
int32_t GetTrackRecordDevice(const SampleInfo* track);
// The unit a track records through, and its input kind (kInput..., stereo when unset).
RecordUnit* GetTrackRecordUnit(const SampleInfo* track);
int32_t GetTrackInputKind(const SampleInfo* track);
bool AllRecordBuffersReturned();
bool AnyRecordDeviceOpen();

// A take target the take projects fill: the take sample (file-backed or in memory) of a
// slot, with the project that holds it.
void SetUnitTake(RecordUnit* unit, int32_t slot, SampleInfo* take, ProjektInfo* takeProject);

// Direct monitoring and input gain have no form on our devices: 0, nothing sent.
int32_t SetDirectMonitoring(RecordUnit* unit, int32_t on);
int32_t SetDriverInputGain(RecordUnit* unit, double gain);

// Strings of the unit operations.
constexpr int32_t kStrFormatRefused = 21333;
constexpr int32_t kStrCannotOpenInput = 21231;
constexpr int32_t kStrCannotCloseInput = 21360;
