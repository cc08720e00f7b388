/*
 * Lets lower layers drive synchronisation and partner applications without linking to them.
 * Commands do nothing while their entry is null, and queries answer 0, so a program without a sync
 * provider behaves as if sync were idle. No state is kept here beyond the table of entries, and no
 * call order is enforced.
 */
#include "core/services/SyncService.h"

// Install replaces the whole table, so an entry left null in the new table falls back on its own
// even when its neighbours are filled.
KOR_SERVICE_STORAGE(SyncService, sync)

namespace svc::sync {

void AnnounceClosedFile(const char* path) {
    if (auto* f = Provider().AnnounceClosedFile) f(path);
}

void AnnounceSavedFile(const char* path) {
    if (auto* f = Provider().AnnounceSavedFile) f(path);
}

void NotifyProjectOpened(const char* path) {
    if (auto* f = Provider().NotifyProjectOpened) f(path);
}

void SendPartnerPreload(int32_t ms) {
    if (auto* f = Provider().SendPartnerPreload) f(ms);
}

void SendPartnerStart() {
    if (auto* f = Provider().SendPartnerStart) f();
}

void SendPartnerStop() {
    if (auto* f = Provider().SendPartnerStop) f();
}

// 0 is a marker and not a time: an age computed as now - 0 would be the whole tick count, so test
// for 0 first.
uint32_t LastSyncEventTick() {
    if (auto* f = Provider().LastSyncEventTick) return f();
    return 0;
}

void ClearPendingSyncStart() {
    if (auto* f = Provider().ClearPendingSyncStart) f();
}

void ClearPartnerStarted() {
    if (auto* f = Provider().ClearPartnerStarted) f();
}

int32_t SyncClockOutputActive() {
    if (auto* f = Provider().SyncClockOutputActive) return f();
    return 0;
}

// With 0 as the neutral word, every bit test on the result is false.
uint32_t SyncFlags() {
    if (auto* f = Provider().SyncFlags) return f();
    return 0;
}

int32_t SendMmcStop() {
    if (auto* f = Provider().SendMmcStop) return f();
    return 0;
}

void StopMidiSyncOutput(ProjektInfo* pi) {
    if (auto* f = Provider().StopMidiSyncOutput) f(pi);
}

void StartSyncOutput(PlayUnit* unit) {
    if (auto* f = Provider().StartSyncOutput) f(unit);
}

// Uses a separate entry from StartSyncOutput, so filling only the playback one leaves record
// starts without sync output.
void StartSyncOutputForRecord(RecordUnit* unit) {
    if (auto* f = Provider().StartSyncOutputForRecord) f(unit);
}

int32_t SyncOutputRunning() {
    if (auto* f = Provider().SyncOutputRunning) return f();
    return 0;
}

uint32_t SyncWord() {
    if (auto* f = Provider().SyncWord) return f();
    return 0;
}

void TrackPlaySync(uint32_t devicePosition, int32_t frames) {
    if (auto* f = Provider().TrackPlaySync) f(devicePosition, frames);
}

void TrackRecordSync(uint32_t devicePosition) {
    if (auto* f = Provider().TrackRecordSync) f(devicePosition);
}

void ClearSyncBits(uint32_t bits) {
    if (auto* f = Provider().ClearSyncBits) f(bits);
}

}  // namespace svc::sync
