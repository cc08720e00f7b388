/*
 * Carries mixed audio from the playing thread to a project's track through one byte ring for each
 * play unit slot. QueueMasterCapture is the producer and moves written; Drain on the writer thread
 * is the consumer and moves read, so the two need no lock. Both totals only grow while a ring is
 * open, their difference is the fill, and a total modulo the ring size is the place in it. Opening
 * closes an earlier ring first, and queueing must have ended before a close, which frees the
 * memory.
 */
#include "engine/render/VipCapture.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/OpenProjekts.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/render/VipMix.h"
#include "platform/base/Thread.h"

namespace {

// Room for about two seconds of the largest buffers at 48 kHz; at least 16 unit buffers.
constexpr int32_t kMinRingBuffers = 16;
constexpr int32_t kRingSeconds = 2;

struct CaptureRing {
    char* data = nullptr;
    int32_t bytes = 0;
    std::atomic<int64_t> written{0};  // producer total
    std::atomic<int64_t> read{0};     // consumer total
    std::atomic<int32_t> quit{0};
    plat::Thread* thread = nullptr;
    PlayUnit* unit = nullptr;
    int32_t frameBytes = 4;
};

CaptureRing g_Rings[kPlayUnitSlots];

CaptureRing* RingOf(PlayUnit* u) {
    if (!IsPlayUnitSlot(u)) return nullptr;
    return &g_Rings[u - PlayUnits];
}

// Appends one run to the end of the capture project's first track.
bool Append(CaptureRing* r, const char* data, int32_t bytes) {
    ProjektInfo* record = r->unit->pu_RecordProject;
    // A capture project closed meanwhile takes nothing more.
    if (!record || !IsOpenWaveProjekt(record)) return true;
    SampleInfo* track = FirstTrack(record);
    if (!track || bytes <= 0) return track != nullptr;
    // si_Size counts interleaved values, two a frame, so the file offset is that count times 2
    // bytes in 16-bit or 4 in float.
    const int32_t sampleBytes = r->frameBytes / 2;
    if (WriteSampleData(track, data, track->si_Size * sampleBytes, bytes, 0) != bytes) return false;
    const int32_t frames = bytes / r->frameBytes;
    track->si_Size += int64_t(frames) * 2;
    record->pi_Length += frames;
    return true;
}

void Drain(CaptureRing* r) {
    for (;;) {
        const int64_t w = r->written.load(std::memory_order_acquire), rd = r->read.load(std::memory_order_relaxed);
        if (w == rd) return;
        const int32_t at = int32_t(rd % r->bytes);
        // A run stops at the ring's end, and the next turn takes the rest: with 1000 bytes, read
        // 900 and written 1100, two runs of 100.
        const int32_t n = int32_t(std::min<int64_t>(w - rd, r->bytes - at));
        // A failed write sets the error flag but still consumes the run, so the ring keeps
        // emptying.
        if (!Append(r, r->data + at, n)) RecordError = 1;
        r->read.store(rd + n, std::memory_order_release);
    }
}

void WriterProc(void* arg) {
    auto* r = static_cast<CaptureRing*>(arg);
    while (!r->quit.load(std::memory_order_acquire)) {
        Drain(r);
        plat::SleepMs(10);
    }
    // Takes what was queued between the last drain and the quit flag.
    Drain(r);
}

} // namespace

int32_t OpenMasterCapture(PlayUnit* u) {
    CaptureRing* r = RingOf(u);
    if (!r || !u->pu_RecordProject) return 1;
    CloseMasterCapture(u);
    r->frameBytes = MixFrameBytes();
    // With 512 frames at 48 kHz the seconds win: 96000 frames against 8192, or 768000 bytes in the
    // float mix.
    const int64_t need = std::max<int64_t>(int64_t(kMinRingBuffers) * u->pu_Frames,
                                           int64_t(kRingSeconds) * std::max(u->pu_Rate, 48000)) * r->frameBytes;
    r->data = static_cast<char*>(std::malloc(size_t(need)));
    if (!r->data) return 0;
    r->bytes = int32_t(need);
    r->written = 0;
    r->read = 0;
    r->quit = 0;
    r->unit = u;
    r->thread = new (std::nothrow) plat::Thread();
    if (!r->thread || !r->thread->Start(WriterProc, r, "capture")) {
        delete r->thread;
        r->thread = nullptr;
        std::free(r->data);
        r->data = nullptr;
        return 0;
    }
    return 1;
}

int32_t QueueMasterCapture(PlayUnit* u, const void* data, int32_t bytes) {
    CaptureRing* r = RingOf(u);
    if (!r || !r->data) return 1;
    const int64_t w = r->written.load(std::memory_order_relaxed), rd = r->read.load(std::memory_order_acquire);
    if (bytes > r->bytes - (w - rd)) return 0;
    const auto* in = static_cast<const char*>(data);
    const int32_t at = int32_t(w % r->bytes);
    const int32_t first = std::min(bytes, r->bytes - at);
    std::memcpy(r->data + at, in, size_t(first));
    if (bytes > first) std::memcpy(r->data, in + first, size_t(bytes - first));
    // The release store comes after the copies, so the writer never sees a total whose bytes are
    // not there yet.
    r->written.store(w + bytes, std::memory_order_release);
    return 1;
}

void CloseMasterCapture(PlayUnit* u) {
    CaptureRing* r = RingOf(u);
    if (!r || !r->data) return;
    r->quit.store(1, std::memory_order_release);
    if (r->thread) {
        r->thread->Join();
        delete r->thread;
        r->thread = nullptr;
    }
    std::free(r->data);
    r->data = nullptr;
    r->bytes = 0;
    r->unit = nullptr;
}

int32_t MasterCapturePending(PlayUnit* u) {
    CaptureRing* r = RingOf(u);
    if (!r || !r->data) return 0;
    return int32_t(r->written.load() - r->read.load());
}
