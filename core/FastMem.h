#pragma once
// Processor identification, the switch for the wide (SSE) code paths, memory copy and
// zero-fill with non-temporal stores for large blocks, and the two-band equalizer kernels.
#include <cstddef>
#include <cstdint>

// Processor identification as the crash and memory-failure reports print it.
struct CpuInfo {
    int32_t ci_Stepping;  // signature bits 0-3
    int32_t ci_Model;     // bits 4-7
    int32_t ci_Family;    // bits 8-11; 4 when the processor cannot identify itself
    int32_t ci_MMX;       // 1 when feature bit 23 is set
    int32_t ci_SIMD;      // 1 when feature bit 25 (SSE) is set
    int32_t ci_Signature; // EAX of leaf 1
    int32_t ci_Features;  // EDX of leaf 1
    char ci_Vendor[12];   // EBX, EDX, ECX of leaf 0; not terminated by itself
    int32_t ci_VendorEnd; // always 0, so ci_Vendor reads as a text
    char ci_Name[16];     // at most 15 characters and the terminating zero
};
static_assert(sizeof(CpuInfo) == 60, "CpuInfo is 15 fields of 4 bytes");

// thread: any. Fills the record (every field zeroed first); null does nothing.
void GetCpuInfo(CpuInfo* info);

// Name of a processor family as GetCpuInfo stores it; "" for families without a name.
const char* CpuNameForFamily(int32_t family, int32_t simd);

struct CpuFeatureFlags {
    uint8_t cf_MmxInUse;
    uint8_t cf_MmxPresent;
    uint8_t cf_SimdInUse; // the system options may clear it; never set without cf_SimdPresent
    uint8_t cf_SimdPresent;
    uint8_t cf_SseRuns; // the operating system executes SSE instructions
};

// Built during static initialisation; all zero (wide paths off) until then, so code run
// from other static initialisers is still correct. Later written by the main thread only.
extern CpuFeatureFlags CpuFeatures;

// The wide condition: SIMD in use and SSE runs. thread: any, real-time safe.
bool WidePathsOn();

// thread: any, real-time safe, no lock. Same result as memmove, also for overlapping
// blocks; 0 bytes does nothing. From 256 KB on (wide condition) the destination is
// written with non-temporal stores that bypass the caches.
void FastMemCopy(void* destination, const void* source, size_t bytes);

// thread: any, real-time safe, no lock. Sets the bytes to 0; a null destination or
// 0 bytes does nothing.
void FastMemZero(void* destination, size_t bytes);

// thread: any (affects the calling thread only). Under the wide condition loads the SSE
// control register with flush-to-zero, all exceptions masked, round to nearest; else nothing.
void SetSseControl();

// One equalizer band filter as the pair kernels run it; designed by the equalizer design,
// owned by the playback engine. Per channel: x = gain * input,
// y = a x[n] + b x[n-1] + x[n-2] - b y[n-1] - a y[n-2], result = sum (x + y) + diff (x - y).
struct EqBandFilter {
    float eq_InGain;
    float eq_Unused1; // the kernels leave it alone
    float eq_A;
    float eq_B;
    float eq_SumWeight;
    float eq_DiffWeight;
    float eq_XL1, eq_XL2; // left scaled input, one and two frames back
    float eq_XR1, eq_XR2;
    float eq_YL1, eq_YL2; // left allpass output, one and two frames back
    float eq_YR1, eq_YR2;
    int32_t eq_Tag; // the kernels leave it alone
};
static_assert(sizeof(EqBandFilter) == 60, "EqBandFilter is 15 fields of 4 bytes");

// thread: audio, real-time safe, allocates nothing. Runs `first` and then `second` over
// an interleaved stereo block in place (stride = values from one frame to the next) and
// keeps both filters' delayed values for the next block. Delayed values below 2^-47 in
// magnitude are set to 0 on entry. Nothing unless channels is 2; nothing for frames < 1.
void EqPairFloat(EqBandFilter* first, EqBandFilter* second, float* block, int32_t frames, int32_t channels,
                 int32_t stride);

// As EqPairFloat over 16-bit values: every result, also the one passed from the first
// filter to the second, is limited to -32768..32767; stored rounded to nearest. The
// floating-point rounding state of the thread is the same after the call as before.
void EqPair16(EqBandFilter* first, EqBandFilter* second, int16_t* block, int32_t frames, int32_t channels,
              int32_t stride);
