#pragma once
// Service: Sync. MIDI and time-code synchronisation and the cooperating (partner) applications.
// Provider: sync and partner layer
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct PlayUnit;
struct RecordUnit;

struct SyncService {
    // The closed project's path to the cooperating application. none: nothing.
    void (*AnnounceClosedFile)(const char* path) = nullptr;
    // Tells the cooperating application that a project file was saved. none: nothing.
    void (*AnnounceSavedFile)(const char* path) = nullptr;
    // Tells the partner application that a project was opened. none: nothing.
    void (*NotifyProjectOpened)(const char* path) = nullptr;
    // The partner applications preload. none: nothing.
    void (*SendPartnerPreload)(int32_t ms) = nullptr;
    // The partner applications start. none: nothing.
    void (*SendPartnerStart)() = nullptr;
    // The partner applications stop. none: nothing.
    void (*SendPartnerStop)() = nullptr;
    // Tick of the last sync event. none: 0, never.
    uint32_t (*LastSyncEventTick)() = nullptr;
    // Clears the pending sync start. none: nothing.
    void (*ClearPendingSyncStart)() = nullptr;
    // Clears the partner-started flag. none: nothing.
    void (*ClearPartnerStarted)() = nullptr;
    // MIDI clock or time-code output runs. none: 0.
    int32_t (*SyncClockOutputActive)() = nullptr;
    // The sync flag word. none: 0.
    uint32_t (*SyncFlags)() = nullptr;
    // An MMC stop that is due is sent. none: 0, none due.
    int32_t (*SendMmcStop)() = nullptr;
    // The MIDI sync output stops. none: nothing.
    void (*StopMidiSyncOutput)(ProjektInfo* pi) = nullptr;
    // Sync output starts with a play unit. none: nothing.
    void (*StartSyncOutput)(PlayUnit* unit) = nullptr;
    // Sync output starts with a record unit. none: nothing.
    void (*StartSyncOutputForRecord)(RecordUnit* unit) = nullptr;
    // Sync output runs. none: 0, not running.
    int32_t (*SyncOutputRunning)() = nullptr;
    // The sync tracking word. none: 0.
    uint32_t (*SyncWord)() = nullptr;
    // Sync tracking of playback. none: nothing.
    void (*TrackPlaySync)(uint32_t devicePosition, int32_t frames) = nullptr;
    // Sync tracking of recording. none: nothing.
    void (*TrackRecordSync)(uint32_t devicePosition) = nullptr;
    // Record and play start/stop of the sync engine clear their bits. none: nothing.
    void (*ClearSyncBits)(uint32_t bits) = nullptr;
};
KOR_SERVICE(SyncService, sync)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::sync {
void AnnounceClosedFile(const char* path);
void AnnounceSavedFile(const char* path);
void NotifyProjectOpened(const char* path);
void SendPartnerPreload(int32_t ms);
void SendPartnerStart();
void SendPartnerStop();
uint32_t LastSyncEventTick();
void ClearPendingSyncStart();
void ClearPartnerStarted();
int32_t SyncClockOutputActive();
uint32_t SyncFlags();
int32_t SendMmcStop();
void StopMidiSyncOutput(ProjektInfo* pi);
void StartSyncOutput(PlayUnit* unit);
void StartSyncOutputForRecord(RecordUnit* unit);
int32_t SyncOutputRunning();
uint32_t SyncWord();
void TrackPlaySync(uint32_t devicePosition, int32_t frames);
void TrackRecordSync(uint32_t devicePosition);
void ClearSyncBits(uint32_t bits);
}  // namespace svc::sync
