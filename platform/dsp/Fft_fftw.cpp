// The transforms over FFTW in single precision. Its in-place real layout is the n + 2 float
// layout the engine uses, so no reordering is needed.
#include <fftw3.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/dsp/Fft.h"

#if defined(__SANITIZE_ADDRESS__)
#define KOR_FFT_BUFFER_GUARDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOR_FFT_BUFFER_GUARDS 1
#endif
#endif
#ifdef KOR_FFT_BUFFER_GUARDS
#include <sanitizer/asan_interface.h>
#endif

namespace plat::dsp {

namespace {

struct PlanSet {
    std::atomic<bool> Ready{false};
    fftwf_plan ForwardAligned = nullptr;
    fftwf_plan InverseAligned = nullptr;
    fftwf_plan ForwardUnaligned = nullptr;
    fftwf_plan InverseUnaligned = nullptr;
    std::atomic<bool> OutReady{false};
    fftwf_plan ForwardOut = nullptr;
    fftwf_plan InverseOut = nullptr;
};

PlanSet g_plans[kMaxFftOrder + 1];
std::mutex g_planMutex;
std::once_flag g_initOnce;
bool g_measure = true;

int32_t OrderOf(int64_t n) {
    if (!IsFftSize(n)) return -1;
    int32_t order = 0;
    while ((int64_t(1) << order) < n) ++order;
    return order;
}

}  // namespace

uint32_t FftPlannerFlags(int32_t n) {
    // Measuring pays off for the sizes played per block; the very large offline sizes would
    // take seconds to measure, so they are estimated.
    return g_measure && n <= 65536 ? FFTW_MEASURE : FFTW_ESTIMATE;
}

void InitFft(bool measure) {
    std::call_once(g_initOnce, [measure] {
        g_measure = measure;
        fftwf_make_planner_thread_safe();
    });
}

bool IsFftSize(int64_t n) {
    return n >= (int64_t(1) << kMinFftOrder) && n <= (int64_t(1) << kMaxFftOrder) && (n & (n - 1)) == 0;
}

int32_t PrepareFft(int32_t n) {
    const int32_t order = OrderOf(n);
    if (order < 0) return 0;
    PlanSet& set = g_plans[order];
    if (set.Ready.load(std::memory_order_acquire)) return 1;
    InitFft();
    std::lock_guard<std::mutex> hold(g_planMutex);
    if (set.Ready.load(std::memory_order_relaxed)) return 1;
    // Planning with measurement overwrites the buffer, so it plans on a buffer of its own.
    float* scratch = fftwf_alloc_real(size_t(n) + 4);
    if (!scratch) return 0;
    const unsigned flags = FftPlannerFlags(n);
    auto* spectrum = reinterpret_cast<fftwf_complex*>(scratch);
    set.ForwardAligned = fftwf_plan_dft_r2c_1d(n, scratch, spectrum, flags);
    set.InverseAligned = fftwf_plan_dft_c2r_1d(n, spectrum, scratch, flags);
    // The same sizes for buffers that do not keep the library's alignment (a spectrum that
    // starts inside a larger array): a fallback, estimated to keep preparing quick.
    set.ForwardUnaligned = fftwf_plan_dft_r2c_1d(n, scratch, spectrum, FFTW_ESTIMATE | FFTW_UNALIGNED);
    set.InverseUnaligned = fftwf_plan_dft_c2r_1d(n, spectrum, scratch, FFTW_ESTIMATE | FFTW_UNALIGNED);
    fftwf_free(scratch);
    if (!set.ForwardAligned || !set.InverseAligned || !set.ForwardUnaligned || !set.InverseUnaligned) return 0;
    set.Ready.store(true, std::memory_order_release);
    return 1;
}

bool HasFftPlan(int32_t n) {
    const int32_t order = OrderOf(n);
    return order >= 0 && g_plans[order].Ready.load(std::memory_order_acquire);
}

void RealFftForward(float* buffer, int32_t n) {
    const int32_t order = OrderOf(n);
    if (order < 0 || !buffer) return;
    if (!PrepareFft(n)) return;
    const PlanSet& set = g_plans[order];
    const bool aligned = fftwf_alignment_of(buffer) == 0;
    fftwf_execute_dft_r2c(aligned ? set.ForwardAligned : set.ForwardUnaligned, buffer,
                          reinterpret_cast<fftwf_complex*>(buffer));
}

int32_t RealFftInverseUnscaled(float* buffer, int32_t n) {
    const int32_t order = OrderOf(n);
    if (order < 0 || !buffer) return 0;
    if (!PrepareFft(n)) return 0;
    const PlanSet& set = g_plans[order];
    const bool aligned = fftwf_alignment_of(buffer) == 0;
    fftwf_execute_dft_c2r(aligned ? set.InverseAligned : set.InverseUnaligned,
                          reinterpret_cast<fftwf_complex*>(buffer), buffer);
    return 1;
}

int32_t RealFftInverse(float* buffer, int32_t n) {
    const int32_t order = OrderOf(n);
    if (order < 0 || !buffer) return 0;
    if (!PrepareFft(n)) return 0;
    const PlanSet& set = g_plans[order];
    const bool aligned = fftwf_alignment_of(buffer) == 0;
    fftwf_execute_dft_c2r(aligned ? set.InverseAligned : set.InverseUnaligned,
                          reinterpret_cast<fftwf_complex*>(buffer), buffer);
    const float scale = 1.0f / float(n);
    for (int32_t i = 0; i < n; ++i) buffer[i] *= scale;
    return 1;
}

int32_t PrepareFftOutOfPlace(int32_t n) {
    const int32_t order = OrderOf(n);
    if (order < 0 || !PrepareFft(n)) return 0;
    PlanSet& set = g_plans[order];
    if (set.OutReady.load(std::memory_order_acquire)) return 1;
    std::lock_guard<std::mutex> hold(g_planMutex);
    if (set.OutReady.load(std::memory_order_relaxed)) return 1;
    float* a = fftwf_alloc_real(size_t(n) + 4);
    float* b = fftwf_alloc_real(size_t(n) + 4);
    if (!a || !b) {
        if (a) fftwf_free(a);
        if (b) fftwf_free(b);
        return 0;
    }
    const unsigned flags = FftPlannerFlags(n);
    set.ForwardOut = fftwf_plan_dft_r2c_1d(n, a, reinterpret_cast<fftwf_complex*>(b), flags);
    set.InverseOut = fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(b), a, flags | FFTW_DESTROY_INPUT);
    fftwf_free(a);
    fftwf_free(b);
    if (!set.ForwardOut || !set.InverseOut) return 0;
    set.OutReady.store(true, std::memory_order_release);
    return 1;
}

void RealFftForwardTo(const float* in, float* out, int32_t n) {
    const int32_t order = OrderOf(n);
    if (order < 0 || !in || !out) return;
    const bool aligned = fftwf_alignment_of(const_cast<float*>(in)) == 0 && fftwf_alignment_of(out) == 0;
    if (!aligned || in == out || !PrepareFftOutOfPlace(n)) {
        if (in != out) std::memcpy(out, in, size_t(n) * sizeof(float));
        RealFftForward(out, n);
        return;
    }
    fftwf_execute_dft_r2c(g_plans[order].ForwardOut, const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(out));
}

int32_t RealFftInverseUnscaledTo(float* in, float* out, int32_t n) {
    const int32_t order = OrderOf(n);
    if (order < 0 || !in || !out) return 0;
    const bool aligned = fftwf_alignment_of(in) == 0 && fftwf_alignment_of(out) == 0;
    if (!aligned || in == out || !PrepareFftOutOfPlace(n)) {
        if (!RealFftInverseUnscaled(in, n)) return 0;
        if (in != out) std::memcpy(out, in, size_t(n) * sizeof(float));
        return 1;
    }
    fftwf_execute_dft_c2r(g_plans[order].InverseOut, reinterpret_cast<fftwf_complex*>(in), out);
    return 1;
}

namespace {
// The widest vectors the library plans for want 64 bytes.
constexpr size_t kBufferAlign = 64;
}  // namespace

// From calloc, aligned by hand, the block calloc gave kept just before the buffer: a large
// buffer comes zeroed from the system with its pages untouched, where the library's own
// allocation and a memset would write every page of it.
float* AllocFftBuffer(int64_t floats) {
    constexpr size_t kExtra = kBufferAlign + sizeof(void*);
    if (floats <= 0 || uint64_t(floats) > (SIZE_MAX - kExtra) / sizeof(float)) return nullptr;
    const size_t bytes = size_t(floats) * sizeof(float);
    auto* raw = static_cast<uint8_t*>(std::calloc(1, bytes + kExtra));
    if (!raw) return nullptr;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + kBufferAlign - 1) & ~uintptr_t(kBufferAlign - 1);
    uint8_t* p = raw + (at - reinterpret_cast<uintptr_t>(raw));
    std::memcpy(p - sizeof(void*), &raw, sizeof raw);
#ifdef KOR_FFT_BUFFER_GUARDS
    // The room around the buffer is no part of it: a read or write there is seen.
    ASAN_POISON_MEMORY_REGION(raw, size_t(p - raw));
    ASAN_POISON_MEMORY_REGION(p + bytes, kExtra - size_t(p - raw));
#endif
    return reinterpret_cast<float*>(p);
}

void FreeFftBuffer(float* buffer) {
    if (!buffer) return;
    uint8_t* p = reinterpret_cast<uint8_t*>(buffer);
#ifdef KOR_FFT_BUFFER_GUARDS
    ASAN_UNPOISON_MEMORY_REGION(p - sizeof(void*), sizeof(void*));
#endif
    void* raw = nullptr;
    std::memcpy(&raw, p - sizeof(void*), sizeof raw);
    std::free(raw);
}

}  // namespace plat::dsp
