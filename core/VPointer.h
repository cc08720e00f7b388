#pragma once
// Sample cursors: every reader and writer of sample data, RAM or file-backed, goes through
// a VPointer that stands on one block of one sample at a time. Its value type (8-bit signed,
// 16-bit signed, 32-bit float) is fixed at creation and equals the sample's.
//
// Positions are 32-bit value indexes (stereo values counted one by one, as be_Start, be_End
// and si_Size count them). A cursor never stands beyond its sample: steps past either end
// leave it on the end value and count vp_Overruns.
//
// thread: a cursor belongs to one thread at a time (ui, audio or worker). The value
// operations below are real-time safe: inline, no lock, no allocation, a type switch, one
// memory access and a pointer step. Only the step that leaves a block calls NextPage or
// PrevPage, which take PageAccess and may page a block of a file-backed sample in or out.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/ProgramState.h"
#include "core/SampleInfo.h"

struct ProgressRecord;
struct ProjektInfo;

// Cursor access flags (vp_Access).
enum : uint32_t {
    kVpRead = 0x1,
    kVpWrite = 0x2,     // pages taken become dirty
    kVpOverview = 0x4,  // overview data and colour waveform follow each block left
};

// Memory type 10, zero-filled.
struct VPointer {
    VPointer* vp_Next;
    VPointer* vp_Prev;
    SampleInfo* vp_SI;
    BlockEntry* vp_Block;
    int32_t vp_Bytes;          // 1, 2 or 4
    uint8_t* vp_Pos;           // current value in the block memory
    uint8_t* vp_PageStart;     // be_Memory
    uint8_t* vp_PageEnd;       // be_Memory + be_Bytes
    uint32_t vp_Access;
    int64_t vp_ProgressStart;  // progress owner fields (see core/Progress.h)
    int64_t vp_ProgressEnd;
    int32_t vp_ProgressOn;
    ProgressRecord* vp_Progress;
    int32_t vp_Overruns;
    int32_t vp_Tag;            // kept for the creator, unused by the cursor
    int32_t vp_Dither;         // start index into DitherNoiseTable, drawn per page
};

// Creation and release. thread: any, not real-time safe (allocates, takes the locks).
// Failures are internal-failure reports with the caller's file and line and give null.
// A position of si_Size or si_Size + 1 is moved to the last value.
VPointer* CreateVPointer(SampleInfo* si, uint32_t position, uint32_t access, int32_t bytes, const char* file,
                         int32_t line, int32_t tag);
VPointer* CreateBytePointer(SampleInfo* si, uint32_t position, uint32_t access, const char* file, int32_t line,
                            int32_t tag);
VPointer* CreateShortPointer(SampleInfo* si, uint32_t position, uint32_t access, const char* file, int32_t line,
                             int32_t tag);
VPointer* CreateFloatPointer(SampleInfo* si, uint32_t position, uint32_t access, const char* file, int32_t line,
                             int32_t tag);
// Null sample: null.
VPointer* CreateSamplePointer(SampleInfo* si, uint32_t position, uint32_t access, const char* file, int32_t line,
                              int32_t tag);
// Brings the overview of the current block up to date (writing cursors with overview),
// leaves the page and frees the cursor. 0 for a null cursor or one without sample.
int32_t FreeVPointer(VPointer* vp, const char* file, int32_t line);
// The first block whose be_End is above the position; null at or beyond si_Size.
BlockEntry* FindBlockEntry(SampleInfo* si, uint32_t position);

// Block changes. Take PageAccess. 1 when the cursor stands on the first value of the next
// block (last value of the previous one); 0 at the end of the sample (the cursor is put
// back on the end value and one overrun counted) or when no page could be had (the cursor
// stays on the last value of the block it was leaving).
int32_t NextPage(VPointer* vp);
int32_t PrevPage(VPointer* vp);
// Places the cursor on any value of its sample; 0 for a position at or beyond si_Size.
int32_t MovePointer(VPointer* vp, uint32_t position);
// Forward by count values; past the end the cursor stands on the last value (one overrun).
void SkipSamples(VPointer* vp, int32_t count);

// Block marks for editing code that overwrites whole blocks. Take PageAccess.
void MarkBlocksNotOnDisk(SampleInfo* si, int64_t first, int64_t last);
void MarkRangeNotOnDisk(ProjektInfo* pi, int64_t firstFrame, int64_t lastFrame);
void MarkRangeOnDisk(SampleInfo* si, int64_t first, int64_t last);

// Overview values (one peak per 128 values) and colour waveform of a buffer of sample
// data that lies at `first`, for code that writes sample data outside cursors.
void BuildSubSampleForBuffer(SampleInfo* si, int64_t first, int32_t count, const void* data);
// The same for the cursor's current block. Called with PageAccess held.
void BuildSubSampleForPage(VPointer* vp);
// For a stereo sample edited on one channel (si_State 0x1000 / 0x2000): puts the file's
// values of the untouched channel back into the cursor's page. Called with PageAccess held.
void RestoreUntouchedChannel(VPointer* vp);

// ---- Value operations (inline; real-time safe; see the header comment) ----

namespace vpdetail {

// 16-bit first: the common case takes one compare.
inline float Load(const VPointer* vp) {
    if (vp->vp_Bytes == 2) [[likely]] {
        int16_t v;
        std::memcpy(&v, vp->vp_Pos, sizeof v);
        return float(v);
    }
    if (vp->vp_Bytes == 1) return float(int8_t(*vp->vp_Pos));
    float v;
    std::memcpy(&v, vp->vp_Pos, sizeof v);
    return v;
}

// Clamped, truncated toward zero.
inline int32_t Clamp8(float v) { return v >= 127.0f ? 127 : (v > -128.0f ? int32_t(v) : -128); }
inline int32_t Clamp16(float v) { return v >= 32767.0f ? 32767 : (v > -32768.0f ? int32_t(v) : -32768); }

inline void Put16(VPointer* vp, int32_t v) {
    const int16_t s = int16_t(v);
    std::memcpy(vp->vp_Pos, &s, sizeof s);
}

inline void Store(VPointer* vp, float v) {
    if (vp->vp_Bytes == 2) [[likely]]
        Put16(vp, Clamp16(v));
    else if (vp->vp_Bytes == 1)
        *vp->vp_Pos = uint8_t(int8_t(Clamp8(v)));
    else
        std::memcpy(vp->vp_Pos, &v, sizeof v);
}

// 16-bit: noise from the table, rounded to nearest (ties to even), clamped.
inline void StoreDither(VPointer* vp, float v) {
    if (vp->vp_Bytes != 2) {
        Store(vp, v);
        return;
    }
    const int32_t index = vp->vp_Dither + int32_t((vp->vp_Pos - vp->vp_PageStart) / 2);
    const float noise = DitherNoiseTable[index] * (1.0f / 256.0f);
    const float r = std::nearbyint(v + noise);
    Put16(vp, r >= 32767.0f ? 32767 : (r > -32768.0f ? int32_t(r) : -32768));
}

inline void StepFwd(VPointer* vp) {
    vp->vp_Pos += vp->vp_Bytes;
    if (vp->vp_Pos >= vp->vp_PageEnd) [[unlikely]]
        NextPage(vp);
}

inline void StepBack(VPointer* vp) {
    if (vp->vp_Pos > vp->vp_PageStart) [[likely]]
        vp->vp_Pos -= vp->vp_Bytes;
    else
        PrevPage(vp);
}

inline float To16Scale(const VPointer* vp, float v) {
    return vp->vp_Bytes == 1 ? v * 256.0f : (vp->vp_Bytes == 2 ? v : v * 32768.0f);
}
inline float From16Scale(const VPointer* vp, float v) {
    return vp->vp_Bytes == 1 ? v * (1.0f / 256.0f) : (vp->vp_Bytes == 2 ? v : v * (1.0f / 32768.0f));
}

} // namespace vpdetail

// Native scale: 8-bit -128..127, 16-bit -32768..32767, float as stored.
inline float PeekSample(const VPointer* vp) { return vpdetail::Load(vp); }
// 16-bit scale: 8-bit x 256, float x 32768.
inline float PeekSample16(const VPointer* vp) { return vpdetail::To16Scale(vp, vpdetail::Load(vp)); }

inline float ReadSampleFwd(VPointer* vp) {
    const float v = vpdetail::Load(vp);
    vpdetail::StepFwd(vp);
    return v;
}
inline float ReadSampleFwd16(VPointer* vp) {
    const float v = vpdetail::To16Scale(vp, vpdetail::Load(vp));
    vpdetail::StepFwd(vp);
    return v;
}
inline float ReadSampleBack(VPointer* vp) {
    const float v = vpdetail::Load(vp);
    vpdetail::StepBack(vp);
    return v;
}

// Integer types: clamped and truncated toward zero. Float: stored unchanged.
inline void WriteSampleFwd(VPointer* vp, float v) {
    vpdetail::Store(vp, v);
    vpdetail::StepFwd(vp);
}
// Takes the 16-bit scale: 8-bit / 256, float / 32768.
inline void WriteSampleFwd16(VPointer* vp, float v) {
    vpdetail::Store(vp, vpdetail::From16Scale(vp, v));
    vpdetail::StepFwd(vp);
}
inline void WriteSampleBack(VPointer* vp, float v) {
    vpdetail::Store(vp, v);
    vpdetail::StepBack(vp);
}
// 16-bit: with dither, rounded; other types as WriteSampleFwd.
inline void WriteSampleFwdDither(VPointer* vp, float v) {
    vpdetail::StoreDither(vp, v);
    vpdetail::StepFwd(vp);
}
inline void WriteSampleBackDither(VPointer* vp, float v) {
    vpdetail::StoreDither(vp, v);
    vpdetail::StepBack(vp);
}
inline void PokeSampleDither(VPointer* vp, float v) { vpdetail::StoreDither(vp, v); }

// count values forward into out, native scale, exactly as count ReadSampleFwd calls (at
// the end of the sample the last value again, one overrun each), but one tight loop per
// block for readers of long runs. Real-time safe as the calls above.
void ReadSamplesFwd(VPointer* vp, float* out, int32_t count);

inline void SkipSampleFwd(VPointer* vp) { vpdetail::StepFwd(vp); }
inline void SkipSampleBack(VPointer* vp) { vpdetail::StepBack(vp); }
