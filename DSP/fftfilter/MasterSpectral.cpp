/*
 * Filters stereo play buffers in place with a filter bank and a dehisser rule, using the start of
 * the next buffer to make up for the bank's latency. The ui thread publishes settings and builds
 * engines, while the audio thread latches both pointers and processes only when section, size and
 * overlap match. An engine that does not fit is reported through g_Wanted, which
 * ServiceMasterSpectralStage picks up to build another. Replaced blocks go through RtRetire
 * instead of being deleted at once, because a running buffer may still read them.
 */
#include "DSP/fftfilter/MasterSpectral.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "DSP/fftfilter/Dehisser.h"
#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "core/Memory.h"
#include "core/RtRetire.h"

namespace {

constexpr MemType kStageMem = 12;
constexpr int32_t kWords = 10;

struct StageSettings {
    const MasterSection* section = nullptr;
    int32_t words[kWords] = {};
    float curve[kDehissCurveBins] = {};
};

struct StageEngine {
    WolaFilterBank bank;
    DehisserRule rule;
    int32_t n = 0, overlap = 0, frames = 0, latency = 0;
    float* in = nullptr;
    float* out = nullptr;
    int32_t bytes = 0;
    bool primed = false;  // the audio thread's: the stream has been fed up to this buffer + latency

    // in and out are halves of one allocation, so only in is freed, with the byte count of both.
    // It also runs on half-built engines, where in is still null.
    ~StageEngine() {
        if (in) MyGlobalFree(in, bytes, kStageMem);
    }
};

void* g_Engine = nullptr;
void* g_Settings = nullptr;
// The engine a buffer asked for (n, frames, smooth packed), 0 none.
std::atomic<uint64_t> g_Wanted{0};
// One release raises both: g_Restart is for the audio thread and g_Released for the ui thread, so
// each takes its signal without losing the other's.
std::atomic<int32_t> g_Restart{0}, g_Released{0};
std::atomic<int64_t> g_Processed{0}, g_Passed{0};

// n takes bits 0 to 23, frames bits 24 to 55 and the smooth flag bit 56, so a request fits one
// atomic word and is never seen half written. A positive n keeps it apart from 0.
uint64_t Pack(int32_t n, int32_t frames, int32_t smooth) {
    return uint64_t(uint32_t(n)) | uint64_t(uint32_t(frames)) << 24 | uint64_t(smooth ? 1 : 0) << 56;
}

template <class T>
T* Latched(void* const* slot) {
    return static_cast<T*>(RtLatchedPointer(slot));
}

void Swap(void** slot, void* fresh, void (*release)(void*)) {
    void* old = __atomic_exchange_n(slot, fresh, __ATOMIC_ACQ_REL);
    if (old) RtRetire(old, release);
}

void DeleteEngine(void* p) { delete static_cast<StageEngine*>(p); }
void DeleteSettings(void* p) { delete static_cast<StageSettings*>(p); }

StageEngine* MakeEngine(int32_t n, int32_t frames, int32_t overlap) {
    WolaGeometry geo;
    if (frames <= 0 || n > kDehissMaxFftSize || !WolaGeometryFor(n, overlap, &geo)) return nullptr;
    auto* e = new (std::nothrow) StageEngine();
    if (!e) return nullptr;
    e->n = n, e->frames = frames, e->overlap = overlap;
    // The look-ahead is a single buffer, so a bank that needs more than `frames` of it is refused.
    if (!e->bank.Start(geo, 2) || !e->rule.Prepare(n) || e->bank.Latency() > frames) {
        delete e;
        return nullptr;
    }
    e->latency = e->bank.Latency();
    // Room for a buffer plus the latency, in stereo: 4096 frames with a latency of 1024 need 10240
    // floats for each of in and out, 81920 bytes together.
    const int64_t floats = 2 * (int64_t(frames) + e->latency);
    if (2 * floats * int64_t(sizeof(float)) > INT32_MAX) {
        delete e;
        return nullptr;
    }
    e->bytes = int32_t(2 * floats * int64_t(sizeof(float)));
    e->in = static_cast<float*>(MyGlobalAlloc(e->bytes, kStageMem));
    if (!e->in) {
        delete e;
        return nullptr;
    }
    e->out = e->in + floats;
    return e;
}

// Compares the overlap, not the smooth flag: a smooth request that fell back to code 3 is served
// by the normal engine.
bool Fits(const StageEngine* e, int32_t n, int32_t frames, int32_t overlap) {
    return e && e->n == n && e->frames == frames && e->overlap == overlap;
}

// Stereo frames [from, from + count) of a play buffer into floats at the 16-bit scale.
void Take(const void* src, int32_t isFloat, int32_t from, int32_t count, float* to) {
    const size_t values = 2 * size_t(count);
    if (!src) {
        std::fill_n(to, values, 0.0f);
    } else if (isFloat) {
        const float* s = static_cast<const float*>(src) + 2 * size_t(from);
        for (size_t i = 0; i < values; ++i) to[i] = s[i] * 32768.0f;
    } else {
        const int16_t* s = static_cast<const int16_t*>(src) + 2 * size_t(from);
        for (size_t i = 0; i < values; ++i) to[i] = float(s[i]);
    }
}

// The 16-bit path clamps before rounding, as a filtered peak of 40000 would not fit an int16_t;
// the float path keeps values over full scale.
void Give(const float* from, int32_t isFloat, int32_t frames, void* dst) {
    const size_t values = 2 * size_t(frames);
    if (isFloat) {
        float* d = static_cast<float*>(dst);
        for (size_t i = 0; i < values; ++i) d[i] = from[i] * (1.0f / 32768.0f);
    } else {
        int16_t* d = static_cast<int16_t*>(dst);
        for (size_t i = 0; i < values; ++i) d[i] = int16_t(std::lrint(std::clamp(from[i], -32768.0f, 32767.0f)));
    }
}

}  // namespace

// With 4096 frames, n = 2048 gives 4095 and gets code 8, while n = 4096 gives 8191 and falls back
// to 3.
int32_t MasterSpectralOverlap(int32_t n, int32_t frames, int32_t smooth) {
    // "Smooth" windows are 2n long: their latency must still fit into the look-ahead buffer.
    return smooth && 2 * int64_t(n) - 1 <= frames ? 8 : 3;
}

// Null words count as zeros and a null curve as flat 1.0. The block is complete before Swap makes
// it visible and is not changed afterwards.
int32_t PublishMasterSpectralSettings(const MasterSection* section, const int32_t* words, const float* curve) {
    auto* s = new (std::nothrow) StageSettings();
    if (!s) return 0;
    s->section = section;
    if (words) std::memcpy(s->words, words, sizeof s->words);
    if (curve) std::memcpy(s->curve, curve, sizeof s->curve);
    else std::fill_n(s->curve, kDehissCurveBins, 1.0f);
    Swap(&g_Settings, s, DeleteSettings);
    return 1;
}

bool MasterSpectralSettingsAre(const MasterSection* section, const int32_t* words, const float* curve) {
    const auto* s = static_cast<const StageSettings*>(__atomic_load_n(&g_Settings, __ATOMIC_ACQUIRE));
    return s && s->section == section && words && curve && !std::memcmp(s->words, words, sizeof s->words) &&
           !std::memcmp(s->curve, curve, sizeof s->curve);
}

int32_t ServiceMasterSpectralStage(int32_t n, int32_t frames, int32_t smooth) {
    // Taking the request clears it; if building fails, the next buffer that does not fit asks
    // again.
    const uint64_t want = n > 0 ? Pack(n, frames, smooth) : g_Wanted.exchange(0);
    auto* current = static_cast<StageEngine*>(__atomic_load_n(&g_Engine, __ATOMIC_ACQUIRE));
    if (!want) {
        // Released and no buffer asked again since: the engine goes.
        if (current && g_Released.exchange(0)) Swap(&g_Engine, nullptr, DeleteEngine);
        return current ? 1 : 0;
    }
    const int32_t wn = int32_t(want & 0xFFFFFF), wf = int32_t((want >> 24) & 0xFFFFFFFF), ws = int32_t(want >> 56);
    const int32_t overlap = MasterSpectralOverlap(wn, wf, ws);
    g_Released = 0;
    if (Fits(current, wn, wf, overlap)) return 1;
    StageEngine* e = MakeEngine(wn, wf, overlap);
    if (!e) return 0;
    Swap(&g_Engine, e, DeleteEngine);
    return 1;
}

void FreeMasterSpectralStage() {
    Swap(&g_Engine, nullptr, DeleteEngine);
    Swap(&g_Settings, nullptr, DeleteSettings);
    // Swap only retires the blocks, so this has to come after both.
    RtFreeAllRetired();
    g_Wanted = 0, g_Restart = 0, g_Released = 0;
}

void RunMasterSpectralBlock(MasterSection* ms, int32_t isFloat, void* buffer, const void* lookahead, int32_t frames,
                            int32_t fftLength) {
    const StageSettings* s = Latched<StageSettings>(&g_Settings);
    if (!buffer || frames <= 0 || !s || s->section != ms) {
        g_Passed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    g_Released.store(0, std::memory_order_relaxed);
    const int32_t smooth = s->words[kMsSpSmooth] == 1 ? 1 : 0;
    const int32_t overlap = MasterSpectralOverlap(fftLength, frames, smooth);
    StageEngine* e = Latched<StageEngine>(&g_Engine);
    if (!Fits(e, fftLength, frames, overlap)) {
        // Until the ui thread made one, the buffer plays as it came (the stage has no delay).
        g_Wanted.store(Pack(fftLength, frames, smooth), std::memory_order_relaxed);
        g_Passed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The flag is taken only once an engine fits, so a release during passed buffers still
    // restarts the stream here.
    if (g_Restart.exchange(0, std::memory_order_acq_rel)) e->primed = false;
    DehissFrameParams p;
    p.absorption = float(std::clamp(s->words[kMsSpAbsorption], 0, 100));
    p.reduction = float(std::clamp(s->words[kMsSpReduction], 0, 30));
    p.masterMode = 1;
    p.bypassDehiss = s->words[kMsSpBypassDehiss] != 0;
    p.bypassFilter = s->words[kMsSpBypassFilter] != 0;
    p.inverse = 0;
    p.curve = s->curve;
    e->rule.SetParams(p);
    // The bank's output is its input `latency` frames late: fed up to the end of the buffer plus
    // `latency` frames of the next one, its last `frames` outputs are this buffer processed. A
    // primed stream already has this buffer's first `latency` frames from the last look-ahead.
    const int32_t lat = e->latency;
    // With 4096 frames and a latency of 1000, an unprimed stream feeds 4096 + 1000 frames and
    // keeps the last 4096 outputs. A primed one skips 1000, feeds 3096 + 1000 and keeps all 4096.
    const int32_t skip = e->primed ? lat : 0;
    const int32_t count = frames - skip + lat;
    Take(buffer, isFloat, skip, frames - skip, e->in);
    Take(lookahead, isFloat, 0, lat, e->in + 2 * size_t(frames - skip));
    e->bank.Process(e->in, e->out, count, e->rule);
    Give(e->out + 2 * size_t(count - frames), isFloat, frames, buffer);
    e->primed = true;
    g_Processed.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseMasterSpectralStage() {
    g_Restart.store(1, std::memory_order_release);
    g_Released.store(1, std::memory_order_release);
}

MasterSpectralCounts MasterSpectralStageCounts() {
    return {g_Processed.load(std::memory_order_relaxed), g_Passed.load(std::memory_order_relaxed)};
}
