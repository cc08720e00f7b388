#pragma once
// Service: Recording. Calls from the windows into recording: the project being recorded into, its
// record units, input monitoring, the record position and the recording steps of the housekeeping
// timer.
// Provider: record
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;

struct RecordUiService {
    // The project being recorded into. none: none.
    ProjektInfo*(*GetRecordingProject)() = nullptr;
    // Stops the recording. none: nothing.
    void (*StopRecord)() = nullptr;
    // Detaches the record units of a project that closes. none: nothing.
    void (*DetachRecordUnits)(ProjektInfo* pi) = nullptr;
    // Closes the input monitoring of a project. none: nothing.
    void (*CloseInputMonitoring)(ProjektInfo* pi) = nullptr;
    // Opens the input monitoring of a virtual project at its sample rate. none: nothing.
    void (*OpenInputMonitoring)(ProjektInfo* pi, int32_t rate) = nullptr;
    // 1 while input monitoring runs. none: 0.
    int32_t (*IsInputMonitoringOn)() = nullptr;
    // The record position of the project's record unit while recording, -1 none.
    // none: -1.
    int32_t (*GetRecordPosition)(ProjektInfo* pi) = nullptr;
    // Start-up and the cooperating application: a new VIP of the track layout without asking.
    // none: nothing.
    void (*CreateDefaultVip)(int32_t layout) = nullptr;
    // Start-up and the start dialog's new project to record into: the VIP of the track layout
    // without asking, its record dialog opened for it. none: nothing.
    void (*CreateVipForRecording)(int32_t layout) = nullptr;
    // Housekeeping tick: the punch-in flashing. none: nothing.
    void (*StepPunchFlashing)(uint32_t now) = nullptr;
    // Housekeeping tick: the timed recording. none: nothing.
    void (*StepTimedRecording)(uint32_t now) = nullptr;
    // Housekeeping tick: the record time and the MIDI input meters, every 100 ms.
    // none: nothing.
    void (*Step100ms)(uint32_t now) = nullptr;
    // Housekeeping tick: the record units. none: nothing.
    void (*StepRecordUnits)(uint32_t now) = nullptr;
    // The software monitoring switch is on. none: 0.
    int32_t (*SoftwareMonitoring)() = nullptr;
    // Starts recording into a project; 1 when it started. none: 0.
    int32_t (*StartRecord)(ProjektInfo* pi) = nullptr;
    // The recording state: bit 0x1 recording, 0x2 record-ready. none: 0, not recording.
    uint32_t (*GetRecordState)() = nullptr;
    // The punch state word (0x2 and 0x4: input is heard through the punch). none: 0.
    uint32_t (*GetPunchState)() = nullptr;
    // A punch marker set while a punch recording plays: 1 the punch opens (the record engine's
    // punch bit and direct monitoring on), 0 it closes. none: nothing, the punch window follows
    // the markers on its next buffer.
    void (*SetPunchMonitoring)(int32_t on) = nullptr;
    // Punch-in mode on or off for the project (input monitoring follows; off stops a punch
    // recording that plays). none: nothing.
    void (*SetPunchInMode)(ProjektInfo* pi, int32_t on) = nullptr;
};
KOR_SERVICE(RecordUiService, recordui)

namespace svc::recordui {
ProjektInfo*GetRecordingProject();
void StopRecord();
void DetachRecordUnits(ProjektInfo* pi);
void CloseInputMonitoring(ProjektInfo* pi);
void OpenInputMonitoring(ProjektInfo* pi, int32_t rate);
int32_t IsInputMonitoringOn();
int32_t GetRecordPosition(ProjektInfo* pi);
void CreateDefaultVip(int32_t layout);
void CreateVipForRecording(int32_t layout);
void StepPunchFlashing(uint32_t now);
void StepTimedRecording(uint32_t now);
void Step100ms(uint32_t now);
void StepRecordUnits(uint32_t now);
int32_t SoftwareMonitoring();
int32_t StartRecord(ProjektInfo* pi);
uint32_t GetRecordState();
uint32_t GetPunchState();
void SetPunchMonitoring(int32_t on);
void SetPunchInMode(ProjektInfo* pi, int32_t on);
}  // namespace svc::recordui
