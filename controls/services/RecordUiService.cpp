/*
 * Forwards the windows' recording calls, among them the steps of the housekeeping timer, to the
 * provider's slots in g_table. An empty slot gives the answers of a program that is not recording:
 * no project, no position, all state bits clear. Nothing is remembered here between calls.
 */
#include "controls/services/RecordUiService.h"

KOR_SERVICE_STORAGE(RecordUiService, recordui)

namespace svc::recordui {

// Null is a normal result, both without a provider and when nothing is being recorded, so callers
// must test it.
ProjektInfo*GetRecordingProject() {
    if (g_table.GetRecordingProject) return g_table.GetRecordingProject();
    return nullptr;
}

void StopRecord() {
    if (g_table.StopRecord) g_table.StopRecord();
}

void DetachRecordUnits(ProjektInfo* pi) {
    if (g_table.DetachRecordUnits) g_table.DetachRecordUnits(pi);
}

void CloseInputMonitoring(ProjektInfo* pi) {
    if (g_table.CloseInputMonitoring) g_table.CloseInputMonitoring(pi);
}

void OpenInputMonitoring(ProjektInfo* pi, int32_t rate) {
    if (g_table.OpenInputMonitoring) g_table.OpenInputMonitoring(pi, rate);
}

int32_t IsInputMonitoringOn() {
    if (g_table.IsInputMonitoringOn) return g_table.IsInputMonitoringOn();
    return 0;
}

// The fallback is -1 because 0 could be taken for a record position at the start of the project.
int32_t GetRecordPosition(ProjektInfo* pi) {
    if (g_table.GetRecordPosition) return g_table.GetRecordPosition(pi);
    return -1;
}

void CreateDefaultVip(int32_t layout) {
    if (g_table.CreateDefaultVip) g_table.CreateDefaultVip(layout);
}

void CreateVipForRecording(int32_t layout) {
    if (g_table.CreateVipForRecording) g_table.CreateVipForRecording(layout);
}

void StepPunchFlashing(uint32_t now) {
    if (g_table.StepPunchFlashing) g_table.StepPunchFlashing(now);
}

void StepTimedRecording(uint32_t now) {
    if (g_table.StepTimedRecording) g_table.StepTimedRecording(now);
}

void Step100ms(uint32_t now) {
    if (g_table.Step100ms) g_table.Step100ms(now);
}

void StepRecordUnits(uint32_t now) {
    if (g_table.StepRecordUnits) g_table.StepRecordUnits(now);
}

int32_t SoftwareMonitoring() {
    if (g_table.SoftwareMonitoring) return g_table.SoftwareMonitoring();
    return 0;
}

// The fallback 0 tells the caller that no recording started, so it must not go on as if one were
// running.
int32_t StartRecord(ProjektInfo* pi) {
    if (g_table.StartRecord) return g_table.StartRecord(pi);
    return 0;
}

// The result is a set of bits, to be tested with a mask: 0x3 means recording and record-ready
// together, so comparing with 1 would miss it.
uint32_t GetRecordState() {
    if (g_table.GetRecordState) return g_table.GetRecordState();
    return 0;
}

uint32_t GetPunchState() {
    if (g_table.GetPunchState) return g_table.GetPunchState();
    return 0;
}

void SetPunchMonitoring(int32_t on) {
    if (g_table.SetPunchMonitoring) g_table.SetPunchMonitoring(on);
}

void SetPunchInMode(ProjektInfo* pi, int32_t on) {
    if (g_table.SetPunchInMode) g_table.SetPunchInMode(pi, on);
}

}  // namespace svc::recordui
