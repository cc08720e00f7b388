/*
 * Carries filled input buffers from the device side into the takes. PostRecordBufferMessage queues
 * a buffer, DispatchRecordBuffers empties the queue, and OnWimData picks the buffer whose turn it
 * is; ProcessRecordBuffer then writes it through WriteRecordBuffer and hands it back through
 * RequeueRecordBuffer. The sequence number and the pending count in the record unit tie these
 * steps together. A refused write, a stop request or a reached length goes to RecordStopHandler;
 * except after an abort, the running flag then stays up until the returned tail is written.
 * Metering is a separate path that reads the raw buffer and does not touch the queue.
 */
#include "record/RecordBuffers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/ErrorLog.h"
#include "core/Memory.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/AnalysisService.h"
#include "core/services/CommandsService.h"
#include "core/services/RecordingService.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/devices/RecordFill.h"
#include "engine/devices/RecordUnit.h"
#include "engine/devices/WaveDevices.h"
#include "record/PunchWindow.h"
#include "record/RecordControl.h"
#include "record/RecordState.h"
#include "record/RecordUnits.h"
#include "record/TakeWriters.h"

RecordEngineState RecordEngine;
RecordStopFn RecordStopHandler = StopRecordFromBufferPath;

namespace {

const char* const kModule = "RECORD";

struct PostedBuffer {
    uintptr_t handle;
    plat::WaveHeader* header;
};
// Every unit's buffers fit with room to spare.
plat::CellRing<PostedBuffer, 1024> gPosted;
// Set while the dispatch loop runs. It turns away nested calls and tells
// StopRecordingFromBufferPath whether it has to drain the queue itself.
std::atomic<int32_t> gDispatching{0};
// A requested stop waits for the buffers the reset handed back before the flag falls.
int32_t gStopPending = 0;

int64_t RecordBuffersNowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Readable(const void* p) { return p != nullptr; }

RecordInstance* InstanceOf(plat::WaveHeader* h) { return reinterpret_cast<RecordInstance*>(h->wh_User); }

// The buffer of the unit that carries the sequence the main thread expects, when it is done.
plat::WaveHeader* NextInSequence(RecordUnit* u) {
    const int32_t n = std::min(u->ru_BufferCount, kRecordUnitBuffers);
    for (int32_t i = 0; i < n; ++i)
        if (u->ru_BufferRecord[i].rbr_Sequence == u->ru_NextSequence && (u->ru_Header[i].wh_Flags & plat::kWhdrDone))
            return &u->ru_Header[i];
    return nullptr;
}

bool Recording() { return RecordingRunning != 0; }

// Runs at the end of a dispatch. RecordingRunning stays set until the last buffer is back, because
// ProcessRecordBuffer writes nothing once it is 0.
void FinishPendingStop() {
    if (!gStopPending || !AllRecordBuffersReturned()) return;
    gStopPending = 0;
    RecordingRunning = 0;
    RecordStateFlags &= ~(kRecordStateActive | kRecordStatePaused);
}

void Abort(RecordUnit* u, int32_t reason) {
    if (RecordStopHandler) RecordStopHandler(u, reason);
}

int32_t Channels(const SampleInfo* si) { return si && si->si_Channels > 0 ? si->si_Channels : 1; }

} // namespace

// ---------------------------------------------------------------------------------------
bool PostRecordBufferMessage(uintptr_t, uintptr_t handle, plat::WaveHeader* header) {
    return gPosted.Push(PostedBuffer{handle, header});
}

int32_t PendingRecordBufferPosts() { return int32_t(gPosted.Count()); }

int32_t DispatchRecordBuffers() {
    // Handlers stop units, and a stop hands buffers back into this queue: one loop takes all.
    if (gDispatching.exchange(1)) return 0;
    int32_t count = 0;
    PostedBuffer p;
    while (gPosted.Pop(&p)) {
        OnWimData(p.handle, p.header);
        ++count;
    }
    // Posts lost to a full ring: the buffers wait, done, in sequence.
    for (RecordUnit& u : RecordUnits) {
        if (u.ru_State == kRuClosed) continue;
        // Progress here depends on OnWimData clearing the done flag and moving ru_NextSequence on;
        // otherwise the same header would be found again.
        while (plat::WaveHeader* h = NextInSequence(&u)) {
            OnWimData(u.ru_Handle, h);
            ++count;
            while (gPosted.Pop(&p)) {
                OnWimData(p.handle, p.header);
                ++count;
            }
        }
    }
    // After a stop, buffers given back for the overflow's sake that got none come home empty.
    if (gStopPending)
        for (RecordUnit& u : RecordUnits)
            if (u.ru_State == kRuStopped && u.ru_Pending > 0 && u.ru_OverflowCount == 0) {
                IO_AsioFlushRecordBuffers(&u);
                while (gPosted.Pop(&p)) {
                    OnWimData(p.handle, p.header);
                    ++count;
                }
            }
    FinishPendingStop();
    gDispatching.store(0);
    return count;
}

void StepRecordBuffers() {
    DispatchRecordBuffers();
    if (RecordingRunning && RecordEngine.re_PoolNodes > 0)
        IO_FillRecordOverflowPool(RecordEngine.re_PoolBytes, RecordEngine.re_PoolNodes);
    if (RecordEngine.re_RequeueFailed) {
        RecordEngine.re_RequeueFailed = 0;
        ShowMessage(LoadResString(kStrRequeueFailed, "Failed to waveInAddBuffer from device !"), 0);
    }
}

// ---------------------------------------------------------------------------------------
int32_t OnWimData(uintptr_t handle, plat::WaveHeader* header) {
    if (!handle || !Readable(header)) return 0;
    RecordInstance* w = InstanceOf(header);
    if (!w) {
        DeadLocksDetected("No RecordInstance while WimData", kModule, __LINE__, 0);
        return 1;
    }
    if (w->wi_SizeTag != kRecordInstanceTag || !IsRecordUnit(w->wi_Unit)) return 0;
    RecordUnit* u = w->wi_Unit;
    if (!u) return 1;
    // Fill order, whichever message came first.
    if (plat::WaveHeader* next = NextInSequence(u)) {
        // With 5 expected and both 5 and 6 done, a message for 6 handles 5, and the later message
        // for 5 then handles 6.
        header = next;
        w = InstanceOf(header);
    } else if (!(header->wh_Flags & plat::kWhdrDone)) {
        return 1;  // handled already, as the successor of an earlier message
    }
    const int32_t index = w->wi_Index;
    // Taken from the buffer in hand rather than counted up, so the expected number follows on even
    // after a gap.
    u->ru_NextSequence = u->ru_BufferRecord[index].rbr_Sequence + 1;
    // Cleared before the processing, so a later message for this buffer falls into the
    // handled-already case above.
    header->wh_Flags &= ~plat::kWhdrDone;
    // Matches the increment in RequeueRecordBuffer. It comes before the return for empty buffers,
    // so those a stop hands back are counted too.
    --u->ru_Pending;
    if (u->ru_State == kRuStopped || u->ru_State == 1280) {
        if (header->wh_BytesRecorded == 0) return 1;
    }
    if (u->ru_SampleType == 0 || u->ru_SampleType == 4 || u->ru_SampleType == 5) ProcessRecordBuffer(w, header);
    return 1;
}

// Works by the mode RequeueRecordBuffer gave the buffer: mode 2 is written to the takes, requeued
// and added to the position, while in monitoring-only operation a buffer just goes back to the
// device with mode 1. If neither case holds, it is not requeued.
void ProcessRecordBuffer(RecordInstance* w, plat::WaveHeader* header) {
    const int64_t start = RecordBuffersNowMicros();
    RecordUnit* u = w ? w->wi_Unit : nullptr;
    if (Recording() && w && w->wi_Mode == 2) {
        if (!u) {
            DeadLocksDetected("No RU while WimData", kModule, __LINE__, 0);
            return;
        }
        const bool escape = svc::commands::EscapeHeld() != 0;
        const bool stop = (RecordStateFlags & (kRecordStateAbort1 | kRecordStateAbort2)) || escape;
        if (stop) RecordStateFlags &= ~(kRecordStateAbort1 | kRecordStateAbort2);
        // A stop keeps what was recorded: the buffer in hand is written first.
        if (!WriteRecordBuffer(u, w)) {
            // The refused buffer is not requeued. A stop for long silence arrives here too and
            // shows no message unless one of the tests below holds.
            Abort(u, kStopAbort);
            if (u->ru_Recorded[0] > kRecordSizeLimit || u->ru_Recorded[1] > kRecordSizeLimit)
                ShowMessage(LoadResString(kStrSizeLimit,
                                          "The size of a  wave file must not be larger than 2.000.000.000 Samples. "
                                          "Processing is stopped. Please copy your audio data to several smaller "
                                          "files!"),
                            0);
            else if (RecordEngine.re_WriteFailed)
                ShowRecordWriteErrorMessage(u);
        } else {
            // Counted before the requeue empties the header.
            const int32_t frames = int32_t(header->wh_BytesRecorded) * 8 / (u->ru_Channels * u->ru_Bits);
            if (stop) Abort(u, kStopRequested);
            // A stopped unit gets the buffer back just while overflow data waits, so that it can
            // return filled with it.
            if (u->ru_State == kRuRunning || u->ru_OverflowCount > 0)
                RequeueRecordBuffer(header, u->ru_BufferBytes, 2);
            if (Recording()) {
                const bool paused = (RecordStateFlags & kRecordStatePaused) != 0;
                if (!paused) {
                    // One frame spans all channels: 4096 bytes at 2 channels of 16 bits are 4096 *
                    // 8 / 32 = 1024 frames.
                    u->ru_RecordPos += frames;
                    if (u->ru_Main) {
                        const double factor = RecordEngine.re_RecordFactor > 0 ? RecordEngine.re_RecordFactor : 1.0;
                        const int64_t takePos = int64_t(u->ru_RecordPos / factor);
                        if (u->ru_Vip) svc::recording::RefreshVipRecordDisplay(u->ru_Vip);
                        // Checked once per buffer, after its write, so the take can run past the
                        // limit by part of a buffer. At 44100 Hz, 441000 frames give 10000 ms.
                        if (RecordEngine.re_RecordLengthMs > 0 && u->ru_Rate > 0 &&
                            takePos * 1000 / u->ru_Rate >= RecordEngine.re_RecordLengthMs)
                            Abort(u, kStopLength);
                    }
                }
            }
        }
    } else if (RecordEngine.re_MonitoringOnly && u) {
        RequeueRecordBuffer(header, u->ru_BufferBytes, 1);
    }
    RecordEngine.re_HandlerMicros += RecordBuffersNowMicros() - start;
}

// Decides whether the buffer in hand reaches the takes. A pause and a position outside the punch
// window both return 1 without writing, so the caller requeues and carries on; 0 makes it abort.
int32_t WriteRecordBuffer(RecordUnit* u, RecordInstance* w) {
    if (RecordStateFlags & kRecordStatePaused) return 1;
    if (RecordEngine.re_WriteFailed) return 0;
    const double speed = (PlaySettings.Flags & kRfVarispeed) ? GetPlaybackSpeed() : 0.0;
    // At half speed with a rate factor of 1 the factor is 2, and ProcessRecordBuffer divides by
    // it: 88200 recorded frames count as 44100 take frames.
    RecordEngine.re_RecordFactor =
        (speed > 0 ? 1.0 / speed : RecordEngine.re_BaseFactor) * RecordEngine.re_RateFactor;
    // Tested before the write, so a take can pass the limit by the last buffer written; the next
    // one is refused.
    if (u->ru_Recorded[0] > kRecordSizeLimit || u->ru_Recorded[1] > kRecordSizeLimit) {
        WriteErrorLog("Record Abort - 2GB Size", 1);
        RecordEngine.re_SizeLimitHit = 1;
        return 0;
    }
    // Outside the punch window the buffer only moves the position.
    if (TrackPunchWindow(u, w)) return 1;
    const int32_t slot = u->ru_SlotUsed[0] ? 0 : 1;
    SampleInfo* si = u->ru_SI[slot];
    if (si) si->si_Flags |= kTfBeingWritten;
    const int32_t r = u->ru_Takes == 1 ? WriteMonoTakeBuffer(u, w) : WriteStereoTakeBuffer(u, w);
    if (si) si->si_Flags &= ~kTfBeingWritten;
    // The count must exceed 30 times the rate, 1323000 at 44100 Hz. The current buffer is already
    // written, but the abort this causes drops the tail.
    if (r && (PlaySettings.Flags3 & kRf3SilenceStop) && u->ru_SilenceCount > 30 * u->ru_Rate) return 0;
    return r;
}

int32_t RequeueRecordBuffer(plat::WaveHeader* header, int32_t bytes, int32_t mode) {
    if (!header) return 0;
    RecordInstance* w = InstanceOf(header);
    if (!w || w->wi_SizeTag != kRecordInstanceTag || !w->wi_Unit) return 0;
    RecordUnit* u = w->wi_Unit;
    w->wi_Mode = mode;
    w->wi_Header = header;
    header->wh_Data = w->wi_Data;
    header->wh_BufferLength = uint32_t(bytes);
    header->wh_BytesRecorded = 0;
    // A done mark left standing could make NextInSequence pick the buffer before the device has
    // filled it.
    header->wh_Flags = 0;
    header->wh_Loops = 0;
    // Counted first: an overflow node may come straight back as this buffer, filled.
    ++u->ru_Pending;
    if (IO_WaveInAddBuffer(u, u->ru_Handle, header) != 0) {
        // Taken back on refusal, or the count would include a buffer the device does not hold.
        --u->ru_Pending;
        RecordEngine.re_RequeueFailed = 1;
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
void GetBufferPeaks(const RecordUnit* u, const void* data, int32_t bytes, int32_t* left, int32_t* right) {
    int32_t hi[2] = {-32000, -32000}, lo[2] = {32000, 32000};
    const int32_t bps = u->ru_BytesPerSample > 0 ? u->ru_BytesPerSample : 2;
    const int32_t ch = u->ru_Channels == 2 ? 2 : 1;
    const auto* p = static_cast<const uint8_t*>(data);
    const int32_t values = bytes / bps;
    for (int32_t i = 0; i < values; ++i) {
        const uint8_t* s = p + size_t(i) * bps;
        // The upper 16 bits of every width.
        const int32_t v = int16_t(uint16_t(s[bps - 2] | (s[bps - 1] << 8)));
        const int32_t c = ch == 2 ? (i & 1) : 0;
        hi[c] = std::max(hi[c], v);
        lo[c] = std::min(lo[c], v);
    }
    if (ch == 1) {
        hi[1] = hi[0];
        lo[1] = lo[0];
    }
    // Compares the highest value with the negated lowest: 1000 and -2000 give 2000. The lowest
    // 16-bit value has no positive counterpart and becomes 32767.
    auto mag = [](int32_t h, int32_t l) { return std::min(32767, std::max(h, l == -32768 ? 32767 : -l)); };
    *left = mag(hi[0], lo[0]);
    *right = mag(hi[1], lo[1]);
}

void FeedRecordMeters(RecordUnit* u, const void* data, int32_t bytes) {
    if (!u || !data || bytes <= 0) return;
    int32_t l = 0, r = 0;
    GetBufferPeaks(u, data, bytes, &l, &r);
    // The two held levels widen from buffer to buffer, while ru_LastPeak is replaced each time.
    // Relaxed order keeps each store whole but gives a reader no ordering between the four values.
    std::atomic_ref<int32_t>(u->ru_LevelMax).store(std::max({u->ru_LevelMax, l, r}), std::memory_order_relaxed);
    std::atomic_ref<int32_t>(u->ru_LevelMin).store(std::min({u->ru_LevelMin, l, r}), std::memory_order_relaxed);
    std::atomic_ref<int32_t>(u->ru_LastPeak[0]).store(l, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(u->ru_LastPeak[1]).store(r, std::memory_order_relaxed);
    svc::analysis::FeedRecordAnalyzers(u, data, bytes, -1);
    // The unit recording the track the playback analyzers watch shows them its input.
    if (u->ru_Vip) {
        const int32_t watched = svc::analysis::GetAnalyzerSelectedTrack(1, u->ru_Vip);
        if (watched >= 0 && ((u->ru_SlotUsed[0] && u->ru_SlotTrack[0] == watched) ||
                             (u->ru_SlotUsed[1] && u->ru_SlotTrack[1] == watched)))
            svc::analysis::FeedRecordAnalyzers(u, data, bytes, watched);
    }
}

// ---------------------------------------------------------------------------------------
void StopRecordingFromBufferPath(RecordUnit* unit, int32_t reason) {
    if (unit && unit->ru_Vip) StopTrackRecordUnits(unit->ru_Vip);
    for (RecordUnit& u : RecordUnits)
        if (u.ru_Handle && u.ru_State == kRuRunning) StopAIU(&u);
    // An abort drops the flag at once, so buffers still in the queue are taken but not written.
    if (reason == kStopAbort) {
        // Nothing more is written after a refused buffer.
        RecordingRunning = 0;
        RecordStateFlags &= ~(kRecordStateActive | kRecordStatePaused);
        return;
    }
    // The tail that the stop handed back is still written.
    gStopPending = 1;
    // When the stop comes from within a buffer handler, the running dispatch loop takes the tail;
    // otherwise it is drained here.
    if (!gDispatching.load()) DispatchRecordBuffers();
}

namespace {
void FormatKept(const RecordUnit* u, char* out, size_t size) {
    const int32_t slot = u->ru_SlotUsed[0] ? 0 : 1;
    // Length of this recording alone: the starting length is divided by the channel count to match
    // ru_Recorded, then subtracted. 164272500 frames at 44100 Hz are 3725 seconds, shown as
    // 1:02:05.
    const int64_t frames = u->ru_Recorded[slot] - u->ru_StartLength64[slot] / Channels(u->ru_SI[slot]);
    const int64_t seconds = u->ru_Rate > 0 ? std::max<int64_t>(0, frames) / u->ru_Rate : 0;
    std::snprintf(out, size, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}
} // namespace

void ShowRecordWriteErrorMessage(RecordUnit* u) {
    char folder[260];
    std::snprintf(folder, sizeof folder, "%s", RecordEngine.re_WriteFailedPath);
    // Cuts the file name off: "/audio/take.wav" becomes "/audio", while "/take.wav" keeps its
    // slash and becomes "/". A path without a slash is shown whole, an empty one as a question
    // mark.
    if (char* slash = std::strrchr(folder, '/')) slash[slash == folder ? 1 : 0] = 0;
    char kept[32] = "0:00:00";
    if (u) FormatKept(u, kept, sizeof kept);
    char text[600];
    std::snprintf(text, sizeof text,
                  "Recording stopped: the disk of \"%s\" is full or cannot be written.\n"
                  "The takes are kept up to the last written buffer (%s recorded).",
                  folder[0] ? folder : "?", kept);
    ShowMessage(text, 0);
}
