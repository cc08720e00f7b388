/*
 * Routes recording calls to the provider's entries, fetching each pointer once and calling it only
 * when it is set. Without an entry, most calls do nothing or return 0 or null, which callers read
 * as no recording. Three differ: monitoring counts as active, and the two take calls update the
 * flags of the objects themselves, so the take marks stay consistent without a recorder. Two
 * further queries only test whether an entry exists.
 */
#include "core/services/RecordingService.h"

#include "core/PlayListEntry.h"

KOR_SERVICE_STORAGE(RecordingService, recording)

namespace svc::recording {

void MakeTakeFileName(ProjektInfo* pi, const char* base, char* result, int32_t track) {
    // Without an entry result is not written, so the caller has to terminate the buffer
    // beforehand.
    if (auto* f = Provider().MakeTakeFileName) f(pi, base, result, track);
}

void RefreshVipRecordDisplay(ProjektInfo* vip) {
    if (auto* f = Provider().RefreshVipRecordDisplay) f(vip);
}

void PostRecordBuffer(uintptr_t window, uintptr_t handle, plat::WaveHeader* header) {
    if (auto* f = Provider().PostRecordBuffer) f(window, handle, header);
}

void FeedRecordLevels(RecordUnit* unit, const void* data, int32_t bytes) {
    if (auto* f = Provider().FeedRecordLevels) f(unit, data, bytes);
}

ProjektInfo* OpenRecordProject(ProjektInfo* source, const char* name, const char* folder, int32_t bits, int32_t rate) {
    if (auto* f = Provider().OpenRecordProject) return f(source, name, folder, bits, rate);
    return nullptr;
}

void CloseRecordProject(ProjektInfo* record) {
    if (auto* f = Provider().CloseRecordProject) f(record);
}

void FinishRecordProject(ProjektInfo* record, ProjektInfo* source) {
    if (auto* f = Provider().FinishRecordProject) f(record, source);
}

int32_t StartRecord(ProjektInfo* pi, int32_t rate, int32_t fromSpace) {
    if (auto* f = Provider().StartRecord) return f(pi, rate, fromSpace);
    return 0;
}

int32_t GetRecordingRate() {
    if (auto* f = Provider().GetRecordingRate) return f();
    return 0;
}

void StopRecord(ProjektInfo* pi) {
    if (auto* f = Provider().StopRecord) f(pi);
}

void StepPunchRecording(ProjektInfo* pi) {
    if (auto* f = Provider().StepPunchRecording) f(pi);
}

void AddErrorMarker(ProjektInfo* pi, const char* name, int32_t position) {
    if (auto* f = Provider().AddErrorMarker) f(pi, name, position);
}

int32_t GetPunchWindow(ProjektInfo* pi, int32_t* punchIn, int32_t* rangeStart, int32_t* rangeEnd) {
    if (auto* f = Provider().GetPunchWindow) return f(pi, punchIn, rangeStart, rangeEnd);
    // The three output values stay unwritten here, so a caller may read them only after a nonzero
    // return or must preset them.
    return 0;
}

uint32_t GetRecordStateBits() {
    if (auto* f = Provider().GetRecordStateBits) return f();
    return 0;
}

int32_t IsRecordMonitoringActive() {
    if (auto* f = Provider().IsRecordMonitoringActive) return f();
    // 1 rather than 0, because 0 would silence monitoring even where the track switches ask for
    // it.
    return 1;
}

void CloseInputMonitoring(ProjektInfo* pi) {
    if (auto* f = Provider().CloseInputMonitoring) f(pi);
}

void MoveTakeToObject(ProjektInfo* pi, PlayListEntry* newObject, PlayListEntry* oldObject) {
    if (auto* f = Provider().MoveTakeToObject) {
        // A provider takes over the whole move, flags included; the fallback below must not run as
        // well.
        f(pi, newObject, oldObject);
        return;
    }
    // The old object is cleared before the new one is marked, so if both are the same object it
    // still ends up current. Either pointer may be null and is then skipped.
    if (oldObject) oldObject->ple_TakeFlags &= ~uint32_t(kTakeCurrent);
    if (newObject) newObject->ple_TakeFlags = (newObject->ple_TakeFlags & ~uint32_t(kTakeLostSlot)) | kTakeCurrent;
}

void ReleaseTake(PlayListEntry* ple) {
    if (auto* f = Provider().ReleaseTake) {
        f(ple);
        return;
    }
    // Swaps the current mark for the lost-slot mark and keeps all other bits; MoveTakeToObject
    // does the reverse for the object that receives the take.
    if (ple) ple->ple_TakeFlags = (ple->ple_TakeFlags & ~uint32_t(kTakeCurrent)) | kTakeLostSlot;
}

// Tests the pointer without calling it, so asking opens no project.
int32_t RecordsMasterMix() { return Provider().OpenRecordProject ? 1 : 0; }

int32_t RecordsFromSpaceBar() { return Provider().StartRecord ? 1 : 0; }

int32_t RecordEncoderRecording() {
    if (auto* f = Provider().RecordEncoderRecording) return f();
    return 0;
}

int32_t WriteRecordEncoder(SampleInfo* take, int64_t startFrame, const void* data, int32_t frames) {
    if (auto* f = Provider().WriteRecordEncoder) return f(take, startFrame, data, frames);
    return 0;
}

void RaiseRecordStopFlags() {
    if (auto* f = Provider().RaiseRecordStopFlags) f();
}

void ReportRecordWriteFailure(SampleInfo* take, int32_t asked, int32_t written) {
    if (auto* f = Provider().ReportRecordWriteFailure) f(take, asked, written);
}

int32_t RecordBufferBytes() {
    if (auto* f = Provider().RecordBufferBytes) return f();
    return 0;
}

ProjektInfo* GetRecordingProject() {
    if (auto* f = Provider().GetRecordingProject) return f();
    return nullptr;
}

}  // namespace svc::recording
