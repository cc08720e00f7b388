#include "core/FastMem.h"

#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#define KOR_FASTMEM_SSE 1
#else
#define KOR_FASTMEM_SSE 0
#endif

namespace {

constexpr size_t kWideMin = 262144; // from here on the wide paths stream past the caches
constexpr size_t kPage = 4096;
constexpr size_t kPiece = 32;

uint8_t LoadFlag(const uint8_t& flag) {
    // The options switch may flip the flag while other threads copy.
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(flag)).load(std::memory_order_relaxed);
}

#if KOR_FASTMEM_SSE
// d is 16-byte aligned, n a multiple of 32. Each piece is loaded whole before it is
// stored, so a destination below an overlapping source is still read first.
void StreamPieces(uint8_t* d, const uint8_t* s, size_t n) {
    for (size_t o = 0; o < n; o += kPiece) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + o));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + o + 16));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + o), lo);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + o + 16), hi);
    }
}

void CopyWide(uint8_t* d, const uint8_t* s, size_t n) {
    while (n != 0 && (reinterpret_cast<uintptr_t>(d) & 15) != 0) {
        *d++ = *s++;
        --n;
    }
    while (n >= kPage) {
        // Touch this page and the next so their translations are loaded before streaming.
        (void)*reinterpret_cast<const volatile uint8_t*>(s);
        if (n >= 2 * kPage)
            (void)*reinterpret_cast<const volatile uint8_t*>(s + kPage);
        // No software prefetch: on current processors it made large copies three times
        // slower than letting the hardware prefetcher run ahead.
        StreamPieces(d, s, kPage);
        d += kPage;
        s += kPage;
        n -= kPage;
    }
    const size_t pieces = n & ~(kPiece - 1);
    StreamPieces(d, s, pieces);
    d += pieces;
    s += pieces;
    n -= pieces;
    while (n-- != 0)
        *d++ = *s++;
    _mm_sfence();
}

void ZeroWide(uint8_t* d, size_t n) {
    while (n != 0 && (reinterpret_cast<uintptr_t>(d) & 15) != 0) {
        *d++ = 0;
        --n;
    }
    const __m128i zero = _mm_setzero_si128();
    const size_t pieces = n & ~(kPiece - 1); // whole pages are whole pieces as well
    for (size_t o = 0; o < pieces; o += kPiece) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + o), zero);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + o + 16), zero);
    }
    d += pieces;
    n -= pieces;
    while (n-- != 0)
        *d++ = 0;
    _mm_sfence();
}
#endif

void ForwardCopy(uint8_t* d, const uint8_t* s, size_t n, bool wide) {
#if KOR_FASTMEM_SSE
    if (wide && n >= kWideMin) {
        CopyWide(d, s, n);
        return;
    }
#else
    (void)wide;
#endif
    // The plain moves of small blocks; the library's move reads before it writes, which a
    // destination below an overlapping source needs.
    std::memmove(d, s, n);
}

CpuFeatureFlags DetectCpuFeatures() {
    CpuInfo info;
    GetCpuInfo(&info);
    CpuFeatureFlags f{};
    f.cf_MmxPresent = static_cast<uint8_t>(info.ci_MMX);
    f.cf_MmxInUse = f.cf_MmxPresent;
    f.cf_SimdPresent = static_cast<uint8_t>(info.ci_SIMD);
    f.cf_SimdInUse = f.cf_SimdPresent;
    // SSE state saving is part of every x86-64 kernel's ABI, so an SSE instruction cannot
    // fault here; elsewhere the SIMD flag is never set.
    f.cf_SseRuns = f.cf_SimdPresent;
    return f;
}

// ---- equalizer pair kernels ----

float FlushTiny(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return ((bits >> 23) & 0xFF) < 80 ? 0.0f : v; // below 2^-47
}

void FlushFilter(EqBandFilter& f) {
    for (float* v : {&f.eq_XL1, &f.eq_XL2, &f.eq_XR1, &f.eq_XR2, &f.eq_YL1, &f.eq_YL2, &f.eq_YR1, &f.eq_YR2})
        *v = FlushTiny(*v);
}

// One channel of one filter for one frame. The operation order is the one of the
// four-lane pass, so both give the same bits.
float EqStep(const EqBandFilter& f, float& x1, float& x2, float& y1, float& y2, float in) {
    const float x = f.eq_InGain * in;
    const float y = f.eq_A * x + f.eq_B * x1 + x2 - f.eq_B * y1 - f.eq_A * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return f.eq_SumWeight * (x + y) + f.eq_DiffWeight * (x - y);
}

float StepLeft(EqBandFilter& f, float in) {
    return EqStep(f, f.eq_XL1, f.eq_XL2, f.eq_YL1, f.eq_YL2, in);
}
float StepRight(EqBandFilter& f, float in) {
    return EqStep(f, f.eq_XR1, f.eq_XR2, f.eq_YR1, f.eq_YR2, in);
}

float Limit16(float v) {
    return v < -32768.0f ? -32768.0f : (v > 32767.0f ? 32767.0f : v);
}

template <typename Sample> float Result(float v) {
    if constexpr (std::is_same_v<Sample, int16_t>)
        return Limit16(v);
    else
        return v;
}

template <typename Sample> void StoreSample(Sample* p, float v) {
    if constexpr (std::is_same_v<Sample, int16_t>)
        *p = static_cast<int16_t>(std::lrintf(v)); // already limited, rounding set by the caller
    else
        *p = v;
}

#if KOR_FASTMEM_SSE
template <typename Sample>
void EqPairLanes(EqBandFilter& f1, EqBandFilter& f2, Sample* block, int32_t frames, ptrdiff_t stride) {
    constexpr bool k16 = std::is_same_v<Sample, int16_t>;
    // Frame 0 through the first filter alone.
    float p0 = Result<Sample>(StepLeft(f1, static_cast<float>(block[0])));
    float p1 = Result<Sample>(StepRight(f1, static_cast<float>(block[1])));

    // Lanes: first filter left, right on frame i; second filter left, right on frame i-1.
    const __m128 g = _mm_setr_ps(f1.eq_InGain, f1.eq_InGain, f2.eq_InGain, f2.eq_InGain);
    const __m128 a = _mm_setr_ps(f1.eq_A, f1.eq_A, f2.eq_A, f2.eq_A);
    const __m128 b = _mm_setr_ps(f1.eq_B, f1.eq_B, f2.eq_B, f2.eq_B);
    const __m128 sw = _mm_setr_ps(f1.eq_SumWeight, f1.eq_SumWeight, f2.eq_SumWeight, f2.eq_SumWeight);
    const __m128 dw = _mm_setr_ps(f1.eq_DiffWeight, f1.eq_DiffWeight, f2.eq_DiffWeight, f2.eq_DiffWeight);
    const __m128 lo = _mm_set1_ps(-32768.0f);
    const __m128 hi = _mm_set1_ps(32767.0f);
    __m128 x1 = _mm_setr_ps(f1.eq_XL1, f1.eq_XR1, f2.eq_XL1, f2.eq_XR1);
    __m128 x2 = _mm_setr_ps(f1.eq_XL2, f1.eq_XR2, f2.eq_XL2, f2.eq_XR2);
    __m128 y1 = _mm_setr_ps(f1.eq_YL1, f1.eq_YR1, f2.eq_YL1, f2.eq_YR1);
    __m128 y2 = _mm_setr_ps(f1.eq_YL2, f1.eq_YR2, f2.eq_YL2, f2.eq_YR2);
    __m128 out = _mm_setr_ps(p0, p1, 0.0f, 0.0f);
    alignas(16) float lanes[4];

    for (int32_t i = 1; i < frames; ++i) {
        Sample* cur = block + i * stride;
        const __m128 in = _mm_movelh_ps(
            _mm_setr_ps(static_cast<float>(cur[0]), static_cast<float>(cur[1]), 0.0f, 0.0f), out);
        const __m128 x = _mm_mul_ps(g, in);
        __m128 y = _mm_add_ps(_mm_mul_ps(a, x), _mm_mul_ps(b, x1));
        y = _mm_add_ps(y, x2);
        y = _mm_sub_ps(y, _mm_mul_ps(b, y1));
        y = _mm_sub_ps(y, _mm_mul_ps(a, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out = _mm_add_ps(_mm_mul_ps(sw, _mm_add_ps(x, y)), _mm_mul_ps(dw, _mm_sub_ps(x, y)));
        if constexpr (k16)
            out = _mm_min_ps(_mm_max_ps(out, lo), hi);
        _mm_store_ps(lanes, out);
        Sample* prev = cur - stride;
        StoreSample(prev, lanes[2]);
        StoreSample(prev + 1, lanes[3]);
    }

    _mm_store_ps(lanes, x1);
    f1.eq_XL1 = lanes[0], f1.eq_XR1 = lanes[1], f2.eq_XL1 = lanes[2], f2.eq_XR1 = lanes[3];
    _mm_store_ps(lanes, x2);
    f1.eq_XL2 = lanes[0], f1.eq_XR2 = lanes[1], f2.eq_XL2 = lanes[2], f2.eq_XR2 = lanes[3];
    _mm_store_ps(lanes, y1);
    f1.eq_YL1 = lanes[0], f1.eq_YR1 = lanes[1], f2.eq_YL1 = lanes[2], f2.eq_YR1 = lanes[3];
    _mm_store_ps(lanes, y2);
    f1.eq_YL2 = lanes[0], f1.eq_YR2 = lanes[1], f2.eq_YL2 = lanes[2], f2.eq_YR2 = lanes[3];

    // The last frame through the second filter alone.
    _mm_store_ps(lanes, out);
    Sample* last = block + (frames - 1) * stride;
    StoreSample(last, Result<Sample>(StepLeft(f2, lanes[0])));
    StoreSample(last + 1, Result<Sample>(StepRight(f2, lanes[1])));
}
#else
template <typename Sample>
void EqPairLanes(EqBandFilter& f1, EqBandFilter& f2, Sample* block, int32_t frames, ptrdiff_t stride) {
    // The second filter on frame i needs only the first filter's results up to frame i.
    for (int32_t i = 0; i < frames; ++i) {
        Sample* cur = block + i * stride;
        const float l = Result<Sample>(StepLeft(f1, static_cast<float>(cur[0])));
        const float r = Result<Sample>(StepRight(f1, static_cast<float>(cur[1])));
        StoreSample(cur, Result<Sample>(StepLeft(f2, l)));
        StoreSample(cur + 1, Result<Sample>(StepRight(f2, r)));
    }
}
#endif

} // namespace

CpuFeatureFlags CpuFeatures = DetectCpuFeatures();

const char* CpuNameForFamily(int32_t family, int32_t simd) {
    switch (family) {
    case 3: return "x386";
    case 4: return "x486";
    case 5: return "Pentium";
    case 6: return simd ? "Pentium III" : "Pentium II";
    case 15: return "Pentium 4";
    default: return "";
    }
}

void GetCpuInfo(CpuInfo* info) {
    if (!info)
        return;
    std::memset(info, 0, sizeof *info);
    bool identified = false;
#if defined(__x86_64__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        std::memcpy(info->ci_Vendor, &ebx, 4);
        std::memcpy(info->ci_Vendor + 4, &edx, 4);
        std::memcpy(info->ci_Vendor + 8, &ecx, 4);
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
            identified = true;
            info->ci_Signature = static_cast<int32_t>(eax);
            info->ci_Features = static_cast<int32_t>(edx);
            info->ci_Stepping = static_cast<int32_t>(eax & 0xF);
            info->ci_Model = static_cast<int32_t>((eax >> 4) & 0xF);
            info->ci_Family = static_cast<int32_t>((eax >> 8) & 0xF);
            info->ci_MMX = (edx >> 23) & 1;
            info->ci_SIMD = (edx >> 25) & 1;
        }
    }
#endif
    if (!identified)
        info->ci_Family = 4; // cannot identify itself: counts as a 486 without MMX or SIMD
    std::strncpy(info->ci_Name, CpuNameForFamily(info->ci_Family, info->ci_SIMD), sizeof info->ci_Name - 1);
}

bool WidePathsOn() {
    return LoadFlag(CpuFeatures.cf_SimdInUse) && LoadFlag(CpuFeatures.cf_SseRuns);
}

void FastMemCopy(void* destination, const void* source, size_t bytes) {
    if (bytes == 0 || destination == source)
        return;
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    const bool wide = WidePathsOn();
    const uintptr_t di = reinterpret_cast<uintptr_t>(d);
    const uintptr_t si = reinterpret_cast<uintptr_t>(s);
    const size_t dist = di - si;
    if (si < di && dist < bytes) {
        // Destination above an overlapping source: pieces of the distance, last piece first,
        // so each piece is read before the piece below it overwrites it. Pieces below the
        // wide size would all take the plain moves, which one move does in a single call.
        if (!wide || dist < kWideMin) {
            std::memmove(d, s, bytes);
            return;
        }
        size_t start = (bytes - 1) / dist * dist;
        for (;;) {
            const size_t n = bytes - start < dist ? bytes - start : dist;
            ForwardCopy(d + start, s + start, n, wide);
            if (start == 0)
                break;
            start -= dist;
        }
        return;
    }
    ForwardCopy(d, s, bytes, wide);
}

void FastMemZero(void* destination, size_t bytes) {
    // No cheap test tells whether a range may be written; null is the invalid range we know.
    if (!destination || bytes == 0)
        return;
    auto* d = static_cast<uint8_t*>(destination);
#if KOR_FASTMEM_SSE
    if (bytes >= kWideMin && WidePathsOn()) {
        ZeroWide(d, bytes);
        return;
    }
#endif
    std::memset(d, 0, bytes);
}

void SetSseControl() {
#if KOR_FASTMEM_SSE
    if (WidePathsOn())
        _mm_setcsr(0x9F80); // flush-to-zero, all exceptions masked, round to nearest, no DAZ
#endif
}

void EqPairFloat(EqBandFilter* first, EqBandFilter* second, float* block, int32_t frames, int32_t channels,
                 int32_t stride) {
    if (channels != 2 || frames < 1 || !first || !second || !block)
        return;
    FlushFilter(*first);
    FlushFilter(*second);
    EqPairLanes(*first, *second, block, frames, stride);
}

void EqPair16(EqBandFilter* first, EqBandFilter* second, int16_t* block, int32_t frames, int32_t channels,
              int32_t stride) {
    if (channels != 2 || frames < 1 || !first || !second || !block)
        return;
    FlushFilter(*first);
    FlushFilter(*second);
    std::fenv_t saved;
    std::fegetenv(&saved);
    std::fesetround(FE_TONEAREST);
    EqPairLanes(*first, *second, block, frames, stride);
    std::fesetenv(&saved);
}
