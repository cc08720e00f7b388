/*
 * Sizes, swaps and frees the buffers of an echo delay line and a reverb while audio may be
 * running. The delay line publishes its buffer through an atomic pointer: a resize exchanges it
 * for null, waits for the reader count to reach zero, then stores the new geometry and last the
 * new pointer. Line buffers taken out go to a retired list that is emptied once no reader is
 * counted. The reverb swaps buffer, lengths and gains under the exclusive echo lock and frees the
 * old buffer after letting go.
 */
#include "DSP/echo/EchoEngine.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "core/Locks.h"
#include "core/Memory.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/ZeroedMemory.h"
#include "core/services/DspHostService.h"
#include "core/services/EngineService.h"

TrackRtBlock* PreviewEchoHost = nullptr;

namespace {

// Made in static initialisation, before the first preparation; gone at exit.
std::shared_mutex g_EchoLock;
// Delay routines between taking a line's buffer and their last access to it.
std::atomic<int32_t> g_LineReaders{0};

struct RetiredBuffer {
    void* block;
    int32_t bytes;
};
std::mutex g_RetiredMutex;
std::vector<RetiredBuffer> g_Retired;

// Longest wait for the readers of a swapped-out buffer; a delay routine runs well below it.
constexpr auto kReaderWait = std::chrono::milliseconds(50);

int32_t EchoEnginePlayRate() {
    ProjektInfo* p = svc::engine::GetPlayProject();
    return p && p->pi_Rate > 0 ? p->pi_Rate : 44100;
}

std::atomic_ref<void*> LineBuffer(EchoLine* s) { return std::atomic_ref<void*>(s->el_Buffer); }

// The count covers the readers of all lines, so a routine reading another line also prolongs this
// wait. It yields rather than blocks and gives up with false after kReaderWait.
bool WaitForLineReaders() {
    if (g_LineReaders.load() == 0) return true;
    const auto until = std::chrono::steady_clock::now() + kReaderWait;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        if (g_LineReaders.load() == 0) return true;
    }
    return false;
}

// The block is no longer published; it goes once no reader can hold it.
void RetireLineBuffer(void* block, int32_t bytes) {
    // The guard's scope must end before ReclaimEchoBuffers, which locks the same non-recursive
    // mutex.
    if (block) {
        std::lock_guard<std::mutex> g(g_RetiredMutex);
        g_Retired.push_back({block, bytes});
    }
    ReclaimEchoBuffers();
}

// Every line is made with one; most never sound, so their pages are never touched.
void* AllocCleared(int32_t bytes) { return MyGlobalAllocZeroed(bytes, kEchoMemType); }
void FreeCleared(void* block, int32_t bytes) { MyGlobalFreeZeroed(block, bytes, kEchoMemType); }

int32_t LineLength(int32_t rate, float delayMs) {
    // At 44100 Hz a delay of 250 ms gives 44100 * 250 * 2 * 0.001 = 22050. The float 0.001f lies
    // slightly above 0.001, so truncation does not lose a sample here.
    const double n = double(rate) * double(delayMs) * 2.0 * double(0.001f);
    // A stored delay outside any sane range gives no line rather than an overflow.
    if (!(n >= 0.0)) return 0;
    // At the cap a float line takes 2^27 * 4 = 536870912 bytes, still inside int32_t.
    if (n > double(1 << 27)) return 1 << 27;
    return int32_t(n);
}

}  // namespace

bool ReclaimEchoBuffers() {
    std::lock_guard<std::mutex> g(g_RetiredMutex);
    if (g_Retired.empty()) return true;
    // On a timeout nothing is freed and the list stays whole for a later call. Blocks are
    // unpublished before they are listed, so a reader that starts after the count was zero cannot
    // pick one up.
    if (!WaitForLineReaders()) return false;
    for (const RetiredBuffer& r : g_Retired) FreeCleared(r.block, r.bytes);
    g_Retired.clear();
    return true;
}

void EnterEchoLock() { g_EchoLock.lock(); }
void LeaveEchoLock() { g_EchoLock.unlock(); }
bool TryEnterEchoLockShared() { return g_EchoLock.try_lock_shared(); }
void LeaveEchoLockShared() { g_EchoLock.unlock_shared(); }

// The count has to rise before the pointer is loaded and fall after the last access, because
// WaitForLineReaders takes zero to mean that no old pointer is in use.
EchoLineReader::EchoLineReader() { g_LineReaders.fetch_add(1); }
EchoLineReader::~EchoLineReader() { g_LineReaders.fetch_sub(1); }
void* EchoLineReader::Buffer(const EchoLine* line) const {
    return std::atomic_ref<void*>(const_cast<EchoLine*>(line)->el_Buffer).load(std::memory_order_acquire);
}

void InitEchoSettings(EchoLine* s) {
    if (!s) return;
    s->el_DelayMs = 250.0f;
    s->el_DelaySamples = 0;
    s->el_Feedback = 9830;
    s->el_Mode = 1;
    s->el_Wet = 0;
    s->el_Dry = 32767;
    s->el_Flags = 0;
}

void InitEchoParams(EchoParams* p) {
    if (!p) return;
    p->ep_Rate = 44100;
    p->ep_BaseDelay = 20.0f;
    p->ep_ReverbTime = 1500.0f;
    p->ep_CrossMix = 0.8f;
    p->ep_Damping = 0.75f;
    p->ep_Buffer = nullptr;
    p->ep_TotalLength = 0;
    for (int i = 0; i < 16; ++i) {
        p->ep_Lengths[i] = 0;
        p->ep_Gains[i] = 0.0f;
        p->ep_CombStates[i] = 0.0f;
    }
    p->ep_AllPassGain = 0.0f;
}

void SetupEchoDelayLine(EchoLine* s, float f, int32_t sizing) {
    if (!s) return;
    const int32_t rate = EchoEnginePlayRate();
    // The fraction is rounded onto a 0..32767 scale: 0.3 gives 9830.1 + 0.5, stored as 9830. A
    // fraction such as 0.00001 rounds to 0 and takes the branch that switches the echo off.
    const int32_t feedback = int32_t(double(f) * 32767.0 + 0.5);
    const int32_t length = LineLength(rate, s->el_DelayMs);
    void* old = nullptr;
    int32_t oldBytes = 0;
    bool touched = false;

    if (feedback == 0) {
        PlayLockGuard lock(1);
        s->el_Feedback = 0;
        s->el_DelaySamples = length;
        old = LineBuffer(s).exchange(nullptr);
        oldBytes = s->el_BufferBytes;
        touched = old != nullptr;
        // With size 0 stored, the next set-up that wants a buffer sees a difference and allocates
        // again.
        s->el_BufferBytes = 0;
    } else {
        int64_t wanted = 0;
        // The length of 22050 from above needs 88200 bytes as float. A sizing other than the two
        // constants is itself the byte count.
        if (sizing == kEchoSizeMixFormat) wanted = int64_t(length) * svc::dsphost::PlayMixSampleBytes();
        else if (sizing == kEchoSizeFloat) wanted = int64_t(length) * 4;
        else wanted = sizing;
        if (wanted < 0 || wanted > 0x7FFFFFF0) wanted = 0;
        touched = true;
        // Only the byte size decides. After a failed allocation the stored size is 0, so a later
        // call tries again.
        if (int32_t(wanted) != s->el_BufferBytes) {
            // Made before the swap, so the lock is held only for the exchange.
            void* fresh = wanted > 0 ? AllocCleared(int32_t(wanted)) : nullptr;
            PlayLockGuard lock(1);
            // Null goes out first, so routines that begin during the wait find no buffer and only
            // earlier ones have to finish.
            old = LineBuffer(s).exchange(nullptr);
            oldBytes = s->el_BufferBytes;
            // The routines that took the old buffer finish before its geometry changes.
            const bool idle = WaitForLineReaders();
            if (idle) {
                s->el_Position = 0;
                s->el_DelaySamples = length;
                s->el_BufferBytes = fresh ? int32_t(wanted) : 0;
                s->el_Feedback = fresh ? feedback : 0;
                // The pointer is stored last with release order, paired with the acquire load in
                // EchoLineReader::Buffer: whoever sees the new buffer also sees its position,
                // length and feedback.
                LineBuffer(s).store(fresh, std::memory_order_release);
            } else {
                // A reader never let go: the line stays off rather than change under it.
                if (fresh) FreeCleared(fresh, int32_t(wanted));
                s->el_BufferBytes = 0;
                s->el_Feedback = 0;
            }
        } else {
            PlayLockGuard lock(1);
            s->el_Feedback = feedback;
            s->el_DelaySamples = length;
        }
    }
    // This runs after PlayLock is released, since retiring may wait for readers again.
    if (old) RetireLineBuffer(old, oldBytes);
    if (touched && sizing != kEchoSizeFloat) PreviewEchoHost = nullptr;
}

void BuildReverb(EchoParams* p, int32_t sizing) {
    if (!p) return;
    const int32_t rate = EchoEnginePlayRate();
    float reverbTime = p->ep_ReverbTime;
    if (reverbTime < 20.0f) reverbTime = 20.0f;
    if (reverbTime > 10000.0f) reverbTime = 10000.0f;
    float baseDelay = p->ep_BaseDelay;
    if (baseDelay > 50.0f) baseDelay = 50.0f;
    if (baseDelay < 0.0f) baseDelay = 1.0f;
    // A NaN fails both comparisons above and is caught only by being unequal to itself.
    if (!(baseDelay == baseDelay)) baseDelay = 20.0f;
    const double T = double(reverbTime) * 0.001;
    const double d = double(baseDelay) * 0.001 * double(rate);

    static constexpr int kCombSteps[12] = {0, 5, 11, 13, 23, 29, 37, 43, 2, 3, 7, 17};
    int32_t lengths[16];
    float gains[16] = {};
    int64_t total = 0;
    for (int i = 0; i < 12; ++i) {
        // The steps are 37ths of the base delay. With 20 ms at 44100 Hz, d is 882: step 0 gives
        // 882 samples, step 5 gives 1001 and step 37 gives 1764.
        lengths[i] = int32_t(d * (1.0 + kCombSteps[i] / 37.0));
        // Each gain lets its line fall by 60 dB in the reverb time. For 882 samples and 1.5 s the
        // exponent is -3 * 882 / 66150 = -0.04, a gain of about 0.912.
        gains[i] = float(std::pow(10.0, -3.0 * lengths[i] / (double(rate) * T)));
    }
    for (int i = 12; i < 16; ++i) lengths[i] = int32_t(d * 0.7);
    for (int32_t n : lengths) total += n;

    // One block holds all sixteen lines end to end, so its size is the sum of their lengths.
    float* fresh = total > 0 ? static_cast<float*>(AllocCleared(int32_t(total * 4))) : nullptr;
    float* old = nullptr;
    int32_t oldTotal = 0;
    {
        std::unique_lock<std::shared_mutex> lock(g_EchoLock);
        for (int i = 0; i < 16; ++i) {
            p->ep_Positions[i] = 0;
            p->ep_Lengths[i] = lengths[i];
            p->ep_Gains[i] = gains[i];
        }
        p->ep_AllPassGain = float(1.0 / std::sqrt(2.0));
        p->ep_ReverbTime = reverbTime;
        p->ep_BaseDelay = baseDelay;
        p->ep_CrossMix = 0.8f;
        old = p->ep_Buffer;
        oldTotal = p->ep_TotalLength;
        p->ep_TotalLength = int32_t(total);
        p->ep_Buffer = fresh;
        if (fresh)
            for (float& c : p->ep_CombStates) c = 0.0f;
    }
    // Every reverb routine that could see the old buffer held the lock we had.
    if (old) FreeCleared(old, oldTotal * 4);
    if (!(sizing == kEchoSizeFloat && PreviewEchoHost)) PreviewEchoHost = nullptr;
}

void PrepareEchoBuffers(EchoLine* s, EchoParams* p, float f, int32_t sizing) {
    SetupEchoDelayLine(s, f, sizing);
    if (s && s->el_Mode == 4) BuildReverb(p, sizing);
}

void FreeEchoBuffers(EchoLine* s, EchoParams* p) {
    void* oldLine = nullptr;
    int32_t lineBytes = 0;
    float* oldReverb = nullptr;
    int32_t reverbTotal = 0;
    {
        std::unique_lock<std::shared_mutex> lock(g_EchoLock);
        if (s) {
            oldLine = LineBuffer(s).exchange(nullptr);
            lineBytes = s->el_BufferBytes;
            s->el_BufferBytes = 0;
        }
        if (p) {
            oldReverb = p->ep_Buffer;
            reverbTotal = p->ep_TotalLength;
            p->ep_Buffer = nullptr;
            p->ep_TotalLength = 0;
        }
    }
    if (oldReverb) FreeCleared(oldReverb, reverbTotal * 4);
    // The echo lock does not keep delay routines out, so the line's buffer goes through the
    // retired list. That happens after the lock is released, because it may wait.
    if (oldLine) RetireLineBuffer(oldLine, lineBytes);
}
