/*
 * Fills the next ring buffer of a play unit with project audio, forward or backward, and keeps its
 * range, read position, cursor positions and meter values in step. FillPlayUnitBuffer drives the
 * path: virtual projects go to MixVipBuffer, others are read into the channel buffers in the
 * unit's format, looped or padded with silence at the range ends, then interleaved, reversed,
 * resampled and mixed to mono as needed. pu_ReadPos says where filling stands and pu_Written how
 * many frames the channel buffers hold so far. Tracks kept in files are read through one shared
 * scratch block, so PrepareFillScratch has to succeed before such a track can be filled.
 */
#include "engine/playback/ProjectFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/PageCache.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "engine/devices/EngineMessages.h"
#include "core/services/ViewService.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/devices/PlayUnit.h"
#include "engine/devices/SampleConvert.h"
#include "engine/render/VipRender.h"

namespace {

constexpr const char* kProjectFillModule = "ProjectFill.cpp";
constexpr MemType kTempType = 12;
// AddPeakPositionEntry drops one entry only when the count is above this, so the list settles at
// 1001 entries. ReservePositionEntries provides for 1016, which covers that.
constexpr int32_t kMaxPositionEntries = 1000;

// One block for all units: its content lasts only until the next file read in ReadChannelSamples,
// which converts it into the channel buffer at once.
char* g_ProjectFillScratch = nullptr;
int32_t g_ScratchBytes = 0;
// Frame positions of the play region, end exclusive. ComputePlayRange clamps them to the project
// only for the region modes; the in-range mode takes the start as it is.
int32_t g_RegionStart = 0, g_RegionEnd = 0;

// Zero or one channel counts as mono, anything above as an interleaved stereo pair, so the result
// can be used directly as a factor between frames and values.
int32_t ChannelsOf(const SampleInfo* si) { return si->si_Channels > 1 ? 2 : 1; }

int32_t ElementBytes(const PlayUnit* u) { return u->pu_BytesPerSample; }

// The channel samples the unit reads (at most two, one per channel buffer).
int32_t UnitChannels(PlayUnit* u, SampleInfo** out) {
    // Stops at the first missing track, so the result may be 0 or 1 even when the unit spans more
    // tracks. The position in `out` is also the index into pu_ChannelBuffer, which is why the
    // limit is two.
    int32_t n = 0;
    for (int32_t t = u->pu_FirstTrack; t < u->pu_EndTrack && n < 2; ++t) {
        SampleInfo* si = TrackAt(u->pu_Project, t);
        if (!si) break;
        out[n++] = si;
    }
    return n;
}

// Places the three bytes in the top of a 32-bit word and shifts back arithmetically, which extends
// the sign: FF FF FF becomes -1, and 00 00 80 becomes -8388608.
inline int32_t Read24(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
}
inline void Write24(uint8_t* p, int32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

// 16-bit values into the output format of the unit.
void Store16As(PlayUnit* u, const int16_t* src, char* dst, int32_t count) {
    switch (u->pu_SampleFormat) {
    case kFmt24: Convert16To24(src, reinterpret_cast<uint8_t*>(dst), count); break;
    case kFmt32: Convert16To32(src, reinterpret_cast<int32_t*>(dst), count); break;
    case kFmtFloat: ConvertPcm16ToFloat(src, reinterpret_cast<float*>(dst), count); break;
    default: std::memmove(dst, src, size_t(count) * 2); break;
    }
}

// One run of source values (width 1, 2 or 4 = float) into the output format. 8-bit
// file data is unsigned; memory data is signed.
void ConvertRun(PlayUnit* u, const SampleInfo* si, const uint8_t* src, int32_t width, int32_t count, char* dst,
                bool fileData) {
    // Left shift that brings 2-byte samples with fewer than 16 valid bits to full scale: 12 bits
    // give 4, 16 bits give 0. An unset bit depth counts as 16, and more than 16 bits clamp to 0.
    const int32_t shift = std::clamp(16 - (si->si_Bits > 0 ? si->si_Bits : 16), 0, 15);
    if (width == 4) {
        const float* f = reinterpret_cast<const float*>(src);
        switch (u->pu_SampleFormat) {
        case kFmt24: ConvertFloatToPcm24(f, reinterpret_cast<uint8_t*>(dst), count, u->pu_Dither[0], u->pu_Dither[1]); break;
        case kFmt32: ConvertFloatToPcm32(f, reinterpret_cast<int32_t*>(dst), count, u->pu_Dither[0], u->pu_Dither[1]); break;
        case kFmtFloat: std::memmove(dst, f, size_t(count) * 4); break;
        default: ConvertFloatToPcm16(f, reinterpret_cast<int16_t*>(dst), count, u->pu_Dither[0], u->pu_Dither[1]); break;
        }
        return;
    }
    // The only integer case that needs no change of value or format. Samples with fewer valid bits
    // must take the loop below, or they would play too quietly.
    if (width == 2 && shift == 0 && u->pu_SampleFormat == kFmt16) {
        std::memmove(dst, src, size_t(count) * 2);
        return;
    }
    // Through 16 bits, in pieces on the stack so that nothing is allocated.
    int16_t tmp[512];
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min<int32_t>(512, count - done);
        for (int32_t i = 0; i < n; ++i) {
            int32_t v;
            if (width == 1) {
                const uint8_t b = src[done + i];
                // Byte 200 shows the difference: from a file it is 200 - 128 = 72, from memory it
                // is -56. With 8 valid bits the shift by 8 then gives 18432 or -14336.
                v = fileData ? int32_t(b) - 128 : int32_t(int8_t(b));
                v <<= (16 - std::clamp(si->si_Bits > 0 ? si->si_Bits : 8, 1, 8));
            } else {
                int16_t s;
                std::memcpy(&s, src + 2 * size_t(done + i), 2);
                v = int32_t(s) << shift;
            }
            tmp[i] = int16_t(v);
        }
        // `done` counts values, so the destination offset uses the output element size, while the
        // source offset above uses the source width.
        Store16As(u, tmp, dst + size_t(done) * ElementBytes(u), n);
        done += n;
    }
}

// Linear interpolation in 16.16 steps: frames output frames from src into dst; returns the
// source frames consumed and keeps the phase.
template <class Get, class Put>
int32_t Resample(int32_t frames, int32_t channels, uint32_t step, int32_t* phase, Get get, Put put) {
    // The position has 16 fraction bits and is 64 bits wide, because a 32-bit one would wrap after
    // 65536 source frames. At speed 1.5 the step is 98304, so output frames 0, 1, 2 read source
    // positions 0, 1.5 and 3.
    uint64_t pos = uint32_t(*phase);
    for (int32_t i = 0; i < frames; ++i, pos += step) {
        const int64_t idx = int64_t(pos >> 16);
        const int32_t frac = int32_t(pos & 0xFFFF);
        // Each output value also reads the frame after its index, so the source has to hold one
        // frame beyond the last index used.
        for (int32_t c = 0; c < channels; ++c) put(i * channels + c, get(idx * channels + c), get((idx + 1) * channels + c), frac);
    }
    *phase = int32_t(pos & 0xFFFF);
    // Only whole frames count as consumed. The fraction stays in the phase, so the next buffer
    // goes on between the same two source frames instead of clicking at the seam.
    return int32_t(pos >> 16);
}

// Resamples one whole device buffer and returns the source frames consumed. The direction plays no
// part, only the size of the speed: reversed audio has to be turned round in `src` beforehand.
// 16-bit units keep their phase in pu_Resample16 and the other formats in pu_ResampleFloat;
// FillPlayUnitBuffer reads the same word to work out how much source to fetch, so the two choices
// must stay alike.
int32_t ResampleInto(PlayUnit* u, const char* src, char* dst, double speed) {
    const uint32_t step = uint32_t(std::fabs(speed) * 65536.0);
    const int32_t ch = u->pu_Channels;
    // Computed in 64 bits, since the difference of two 32-bit samples times a 16-bit fraction does
    // not fit in 32. Halfway (32768) between 100 and 200 gives 150.
    auto lerpInt = [](int64_t a, int64_t b, int32_t frac) { return a + (((b - a) * frac) >> 16); };
    switch (u->pu_SampleFormat) {
    case kFmt16: {
        const int16_t* s = reinterpret_cast<const int16_t*>(src);
        int16_t* d = reinterpret_cast<int16_t*>(dst);
        return Resample(u->pu_Frames, ch, step, &u->pu_Resample16.urs_Words[0], [&](int64_t i) { return int64_t(s[i]); },
                        [&](int64_t o, int64_t a, int64_t b, int32_t f) { d[o] = int16_t(lerpInt(a, b, f)); });
    }
    case kFmt24: {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
        uint8_t* d = reinterpret_cast<uint8_t*>(dst);
        return Resample(u->pu_Frames, ch, step, &u->pu_ResampleFloat.urs_Words[0], [&](int64_t i) { return int64_t(Read24(s + 3 * i)); },
                        [&](int64_t o, int64_t a, int64_t b, int32_t f) { Write24(d + 3 * o, int32_t(lerpInt(a, b, f))); });
    }
    case kFmt32: {
        const int32_t* s = reinterpret_cast<const int32_t*>(src);
        int32_t* d = reinterpret_cast<int32_t*>(dst);
        return Resample(u->pu_Frames, ch, step, &u->pu_ResampleFloat.urs_Words[0], [&](int64_t i) { return int64_t(s[i]); },
                        [&](int64_t o, int64_t a, int64_t b, int32_t f) { d[o] = int32_t(lerpInt(a, b, f)); });
    }
    case kFmtFloat: {
        const float* s = reinterpret_cast<const float*>(src);
        float* d = reinterpret_cast<float*>(dst);
        int32_t* phase = &u->pu_ResampleFloat.urs_Words[0];
        // The same 16.16 stepping as Resample, with the fraction scaled to 0..1 so the samples are
        // interpolated in floating point.
        uint64_t pos = uint32_t(*phase);
        for (int32_t i = 0; i < u->pu_Frames; ++i, pos += step) {
            const int64_t idx = int64_t(pos >> 16);
            const float frac = float(pos & 0xFFFF) * (1.0f / 65536.0f);
            for (int32_t c = 0; c < ch; ++c) {
                const float a = s[idx * ch + c], b = s[(idx + 1) * ch + c];
                d[i * ch + c] = a + (b - a) * frac;
            }
        }
        *phase = int32_t(pos & 0xFFFF);
        return int32_t(pos >> 16);
    }
    default:
        return 0;
    }
}

// `values` counts the samples of one mono channel and `width` the bytes of each, so dst receives 2
// * values * width bytes and must not overlap the sources.
void Interleave(const char* a, const char* b, char* dst, int32_t values, int32_t width) {
    for (int32_t i = 0; i < values; ++i) {
        std::memcpy(dst + size_t(2 * i) * width, a + size_t(i) * width, width);
        std::memcpy(dst + size_t(2 * i + 1) * width, b + size_t(i) * width, width);
    }
}

// Both channels of every frame replaced by their mix.
void MonoMix(PlayUnit* u, char* buffer) {
    if (u->pu_Channels != 2) return;
    const int32_t frames = u->pu_Frames;
    switch (u->pu_SampleFormat) {
    case kFmt16: {
        int16_t* s = reinterpret_cast<int16_t*>(buffer);
        // Each side is halved before adding so that the sum stays in range: 32767 and 32767 give
        // 16383 + 16383 = 32766. The 24-bit and 32-bit cases do the same.
        for (int32_t i = 0; i < frames; ++i) s[2 * i] = s[2 * i + 1] = int16_t(s[2 * i] / 2 + s[2 * i + 1] / 2);
        break;
    }
    case kFmt24: {
        uint8_t* s = reinterpret_cast<uint8_t*>(buffer);
        for (int32_t i = 0; i < frames; ++i) {
            const int32_t m = Read24(s + 6 * i) / 2 + Read24(s + 6 * i + 3) / 2;
            Write24(s + 6 * i, m);
            Write24(s + 6 * i + 3, m);
        }
        break;
    }
    case kFmt32: {
        int32_t* s = reinterpret_cast<int32_t*>(buffer);
        for (int32_t i = 0; i < frames; ++i) s[2 * i] = s[2 * i + 1] = s[2 * i] / 2 + s[2 * i + 1] / 2;
        break;
    }
    case kFmtFloat: DownmixStereoFloat(reinterpret_cast<float*>(buffer), reinterpret_cast<float*>(buffer), frames, 4); break;
    default: break;
    }
}

// Distance the read position moved inside the range since `kept`, in play direction.
int32_t Advance(PlayUnit* u, int32_t kept, bool reverse) {
    // Wraps the distance into one pass of the range. In a range 0..100, going forward from 90 to
    // 10 gives -80, then 20. Whole passes drop out, which does no harm because UpdatePlayUnitRange
    // takes the count modulo the range length as well. The lower limit of 1 avoids a division by
    // zero on an empty range.
    const int64_t len = std::max(1, u->pu_RangeEnd - u->pu_RangeStart);
    int64_t d = reverse ? int64_t(kept) - u->pu_ReadPos : int64_t(u->pu_ReadPos) - kept;
    d %= len;
    if (d < 0) d += len;
    return int32_t(d);
}

} // namespace

int32_t PrepareFillScratch(int32_t frames) {
    // Up to twice the buffer at varispeed, stereo, 4 bytes, plus the read slack.
    const int64_t need = int64_t(frames) * 2 * 2 * 4 + 4096;
    if (need > INT32_MAX) return 0;
    // The block only grows, so a unit with smaller buffers leaves it alone and units already open
    // keep enough room.
    if (need <= g_ScratchBytes) return 1;
    char* block = static_cast<char*>(MyGlobalAlloc(int32_t(need), kTempType));
    if (!block) return 0;
    // The old block goes only after the new one exists: when the allocation fails, the previous
    // scratch and its size remain usable.
    FreeFillScratch();
    g_ProjectFillScratch = block;
    g_ScratchBytes = int32_t(need);
    return 1;
}

void FreeFillScratch() {
    if (g_ProjectFillScratch) MyGlobalFree(g_ProjectFillScratch, g_ScratchBytes, kTempType);
    g_ProjectFillScratch = nullptr;
    g_ScratchBytes = 0;
}

int32_t GetPlayUnitFillPosition(PlayUnit* u) {
    if (!u) return 0;
    // pu_FillPos is the base of the last synchronisation; the read position is where filling stands.
    return u->pu_ReadPos;
}

// Turns the marks and the play mode into a half-open frame range. The marks may come in either
// order, and a mode without a case of its own plays the plain marked range. The result may be
// empty; UpdatePlayUnitRange deals with that.
void ComputePlayRange(ProjektInfo* pi, int32_t markStart, int32_t markEnd, int32_t mode, int32_t* start,
                      int32_t* end) {
    const int32_t m = std::min(markStart, markEnd), M = std::max(markStart, markEnd);
    const int32_t len = pi ? pi->pi_Length : 0;
    const int32_t rate = pi && pi->pi_Rate > 0 ? pi->pi_Rate : 44100;
    // Pre-roll in frames, multiplied in 64 bits before the division: 2000 ms at 48000 gives 96000.
    // Without a project or a rate, 44100 is assumed.
    const int32_t p = int32_t(int64_t(PlaySettings.PreRollMillis) * rate / 1000);
    int32_t s = m, e = M;
    if ((mode & kPlayInRange) && (mode & kPlayReverse)) {
        s = M;
        e = len;
    } else if (mode & kPlayInRange) {
        // Plays from the region start to the first mark not before it. With the region at 100 and
        // marks 50 and 200 the range is 100..200. When both marks lie before the region start it
        // becomes 0 up to the lower mark.
        s = g_RegionStart;
        if (m >= s) {
            e = m;
        } else if (M >= s) {
            e = M;
        } else {
            s = 0;
            e = m;
        }
    } else {
        switch (mode) {
        case kPlayWhole: s = 0; e = len; break;
        case kPlayFromCutStart: s = markStart; e = int32_t(std::min<int64_t>(int64_t(markStart) + p, len)); break;
        case kPlayFromCutEnd: s = M; e = int32_t(std::min<int64_t>(int64_t(markEnd) + p, len)); break;
        case kPlayToCutStart:
        // Playing over a cut begins as the stretch up to the cut. FillWaveForward switches the
        // unit to kPlayFromCutEnd when that stretch runs out.
        case kPlayOverCut: s = std::max(markStart - p, 0); e = m; break;
        case kPlayToCutEnd: s = std::max(markEnd - p, 0); e = markEnd; break;
        case kPlayRegion:
        case kPlayRegion | kPlayRange:
            s = std::clamp(g_RegionStart, 0, std::max(len, 0));
            e = std::min(std::max(g_RegionEnd, s), len);
            break;
        default: break;
        }
    }
    *start = s;
    *end = e;
}

// Recomputes the unit's range from the current marks and detects whether the read position has
// left its regular course. Returns 0 when there is no range to play. `changedOut` is only ever set
// to 1, so the caller has to clear it first.
int32_t UpdatePlayUnitRange(PlayUnit* u, int32_t* changedOut) {
    if (!u || !u->pu_Project) return 0;
    ProjektInfo* pi = u->pu_Project;
    int32_t& projectMode = ProjectPlayMode(pi);
    const int32_t mode = u->pu_PlayMode & ~kPlayReverse;
    bool changed = false;
    if (UnitDirectionChanged(u)) {
        u->pu_MixFlags |= kMixDirectionPending;
        const double speed = GetUnitSpeed(u);
        // A speed of 0 has no direction, so the project keeps the one it had.
        if (speed != 0) {
            if (speed < 0)
                projectMode |= kPlayReverse;
            else
                projectMode &= ~kPlayReverse;
            // Turns where filling stands: the last synchronisation may lie far behind (an
            // absolute scrub syncs only at its jumps), and going back there is a jump.
            changed = true;
        }
        u->pu_MixFlags &= ~0x2;
    }
    const bool reverse = (projectMode & kPlayReverse) != 0;
    int32_t start = 0, end = pi->pi_Length;
    if (!(svc::view::IsScrubbing(pi))) {
        int32_t left = 0, right = 0;
        MarkedRangeOf(u, &left, &right);
        ComputePlayRange(pi, left, right, (mode & kPlayInRange) ? u->pu_PlayMode : mode, &start, &end);
    }
    // An empty range is a mere cursor. Forward it plays from there to the project end, or from 0
    // when the cursor stands at the end; in reverse from the cursor down to 0, or from the project
    // end when the cursor is at 0.
    if (start == end) {
        const int32_t p = start;
        if (reverse) {
            start = 0;
            end = p == 0 ? pi->pi_Length : p;
        } else {
            start = p == pi->pi_Length ? 0 : p;
            end = pi->pi_Length;
        }
    }
    if (WholeProjectRange) {
        start = 0;
        end = pi->pi_Length;
    }
    // Comes after the whole-project override, so the latency extends the end whichever way the
    // range was found.
    if (mode & kPlayRange) end += GetProjectPlayState(pi) ? GetProjectPlayState(pi)->pps_Latency : 0;
    u->pu_RangeStart = start;
    u->pu_RangeEnd = end;
    // In reverse the read position is an exclusive upper bound, so standing exactly on `end` is
    // regular there and this assignment leaves it unchanged.
    if (u->pu_ReadPos < start || u->pu_ReadPos >= end) u->pu_ReadPos = reverse ? end : start;
    if (!changed) {
        const int32_t len = end - start;
        // Predicts where filling should stand from the last base and the frames passed since. In a
        // range 0..100 with base 80 and 250 frames passed, r is 50 and 130 wraps to 30. In reverse
        // from base 20, -30 wraps to 70. Any other read position means a jump or a changed range.
        const int32_t r = u->pu_PassCount % std::max(len, 1);
        int32_t expect;
        if (!reverse)
            expect = int64_t(u->pu_FillPos) + r < end ? u->pu_FillPos + r : u->pu_FillPos - end + start + r;
        else
            expect = u->pu_FillPos - r >= start ? u->pu_FillPos - r : u->pu_FillPos - r + len;
        changed = u->pu_ReadPos != expect;
    }
    if (changed) {
        // After a jump the base moves to the read position and the count restarts, so the next
        // prediction starts from here.
        u->pu_FillPos = u->pu_ReadPos;
        u->pu_PassCount = 0;
        if (changedOut) *changedOut = 1;
    }
    return end - start > 0 ? 1 : 0;
}

// Here `count`, `position` and `offset` are in values, not frames, so stereo callers multiply by
// two. A failure can leave part of the buffer written; a count of 0 or less succeeds without
// touching it.
int32_t ReadChannelSamples(PlayUnit* u, int32_t count, SampleInfo* si, char* buffer, int64_t position,
                           int32_t offset) {
    if (!u || !u->pu_Project) return 0;
    if (count <= 0 || (si->si_Format & 0x8)) return 1;
    char* dst = buffer + size_t(offset) * ElementBytes(u);
    if (si->si_Format & kSfFile) {
        const int32_t width = si->si_FileSampleBytes > 0 ? si->si_FileSampleBytes : si->si_SampleBytes;
        if (width != 1 && width != 2 && width != 4) return 0;
        const int64_t bytes = int64_t(count) * width;
        // Scratch that is missing or too small makes the read fail instead of allocating memory
        // during a fill.
        if (!g_ProjectFillScratch || bytes > g_ScratchBytes) return 0;
        if (!ReadPosition(si, g_ProjectFillScratch, int32_t(bytes), position * width)) return 0;
        ConvertRun(u, si, reinterpret_cast<const uint8_t*>(g_ProjectFillScratch), width, count, dst, true);
        return 1;
    }
    const int32_t width = si->si_SampleBytes;
    if (width != 1 && width != 2 && width != 4) return 0;
    int64_t p = position;
    int32_t left = count;
    BlockEntry* be = FindBlockEntry(si, uint32_t(p));
    while (left > 0) {
        // The list end has to be recognised before be_Memory is looked at, because the end marker
        // is not a block entry.
        if (!be || be == reinterpret_cast<BlockEntry*>(ListEnd(&si->si_BlockList)) || !be->be_Memory) return 0;
        // After the first block the loop simply steps to the next one. This check catches a next
        // block that does not hold the position and looks the right one up.
        if (p < be->be_Start || p >= be->be_End) {
            be = FindBlockEntry(si, uint32_t(p));
            continue;
        }
        const int32_t part = int32_t(std::min<int64_t>(left, be->be_End - p));
        ConvertRun(u, si, be->be_Memory + (p - be->be_Start) * width, width, part, dst, false);
        dst += size_t(part) * ElementBytes(u);
        p += part;
        left -= part;
        be = be->be_Next;
    }
    return 1;
}

// Reads `frames` frames from pu_ReadPos and places them after the pu_Written frames already there.
// It advances pu_Written but not pu_ReadPos; moving the read position is up to the forward and
// reverse fills, which do it in different orders.
int32_t ReadPlayUnitChannels(PlayUnit* u, int32_t frames, int32_t /*index*/, char* /*target*/) {
    SampleInfo* ch[2];
    const int32_t n = UnitChannels(u, ch);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t c = ChannelsOf(ch[k]);
        if (!ReadChannelSamples(u, frames * c, ch[k], u->pu_ChannelBuffer[k], int64_t(u->pu_ReadPos) * c,
                                u->pu_Written * c))
            return 0;
    }
    u->pu_Written += frames;
    return 1;
}

void FillChannelsWithSilence(PlayUnit* u, int32_t frames) {
    if (frames <= 0) return;
    SampleInfo* ch[2];
    const int32_t n = UnitChannels(u, ch);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t c = ChannelsOf(ch[k]);
        std::memset(u->pu_ChannelBuffer[k] + size_t(u->pu_Written) * c * ElementBytes(u), 0,
                    size_t(frames) * c * ElementBytes(u));
    }
    u->pu_Written += frames;
}

// Fills out a short loop by copying what was just read. With one pass of 100 frames at `from` and
// `to` 100 frames later, copying 150 frames takes the last 50 from frames this same call wrote. A
// memmove would keep the old bytes there and break the repetition.
void RepeatLoopForward(PlayUnit* u, int32_t frames, int32_t from, int32_t to) {
    SampleInfo* ch[2];
    const int32_t n = UnitChannels(u, ch);
    for (int32_t k = 0; k < n; ++k) {
        const size_t w = size_t(ChannelsOf(ch[k])) * ElementBytes(u);
        char* b = u->pu_ChannelBuffer[k];
        // Ascending, element by element: an overlap toward higher offsets repeats the block.
        for (size_t i = 0; i < size_t(frames) * w; ++i) b[size_t(to) * w + i] = b[size_t(from) * w + i];
    }
}

// The mirror image for reverse play: both positions are exclusive ends, and the copy runs downward
// so that the last pass repeats toward the buffer start.
void RepeatLoopBackward(PlayUnit* u, int32_t frames, int32_t sourceEnd, int32_t destinationEnd) {
    SampleInfo* ch[2];
    const int32_t n = UnitChannels(u, ch);
    for (int32_t k = 0; k < n; ++k) {
        const int64_t w = int64_t(ChannelsOf(ch[k])) * ElementBytes(u);
        char* b = u->pu_ChannelBuffer[k];
        for (int64_t i = 1; i <= int64_t(frames) * w; ++i) b[destinationEnd * w - i] = b[sourceEnd * w - i];
    }
}

// Returns 0 on failure, 2 when the buffer came from one unbroken stretch, and 1 when the range end
// was reached or the unit had already ended. FillPlayUnitBuffer corrects the read position after
// resampling only for 2, because across a wrap a plain offset would be wrong.
int32_t FillWaveForward(PlayUnit* u, int32_t index, char* target) {
    for (;;) {
        const int32_t F = u->pu_FramesToRead;
        if (u->pu_Ended) {
            FillChannelsWithSilence(u, F - u->pu_Written);
            return 1;
        }
        const int32_t R = u->pu_RangeEnd - u->pu_ReadPos;
        const int32_t N = F - u->pu_Written;
        // A remainder of exactly N takes the path below, so that the range end is handled in this
        // buffer and the read position never rests on it. L is then 0 and nothing more is read.
        if (R > N) {
            if (!ReadPlayUnitChannels(u, N, index, target)) return 0;
            u->pu_ReadPos += N;
            QueuePlayPositions(u, u->pu_ReadPos - F, F);
            return 2;
        }
        if (R > 0) {
            if (!ReadPlayUnitChannels(u, R, index, target)) return 0;
            QueuePlayPositions(u, u->pu_ReadPos, R);
        }
        const int32_t L = F - u->pu_Written;
        if (u->pu_PlayMode & kPlayInRange) {
            // The bit is dropped after the first pass, so the following passes use the range the
            // remaining mode gives.
            u->pu_PlayMode &= ~kPlayInRange;
            if (!UpdatePlayUnitRange(u, nullptr)) return 0;
        }
        if (u->pu_PlayMode & kPlayOverCut) {
            // -1 lies outside the new range, which makes UpdatePlayUnitRange place the read
            // position at its start. pu_Written is kept, so the next turn of the loop fills the
            // rest of this buffer from behind the cut.
            u->pu_ReadPos = -1;
            u->pu_PlayMode = kPlayFromCutEnd;
            if (!UpdatePlayUnitRange(u, nullptr)) return 0;
            continue;
        }
        if (u->pu_PlayMode & kPlayStoppingBits) {
            // From now on the branch at the top of the loop delivers silence for every further
            // buffer.
            u->pu_Ended = 1;
            RangeEndReached = 1;
            FillChannelsWithSilence(u, L);
            return 1;
        }
        RangeEndReached = 0;
        u->pu_ReadPos = u->pu_RangeStart;
        const int32_t len = u->pu_RangeEnd - u->pu_RangeStart;
        if (len <= 0) return 0;
        const int32_t K = L / len;
        if (K == 0) {
            if (!ReadPlayUnitChannels(u, L, index, target)) return 0;
            QueuePlayPositions(u, u->pu_RangeStart, L);
            u->pu_ReadPos += L;
        } else {
            // The rest of the buffer is longer than one pass: read the range once and repeat it.
            // With len 100 and L 250, K is 2, 150 frames are copied, and the next buffer starts
            // 250 - 200 = 50 frames into the range.
            const int32_t from = u->pu_Written;
            if (!ReadPlayUnitChannels(u, len, index, target)) return 0;
            RepeatLoopForward(u, L - len, from, u->pu_Written);
            u->pu_Written += L - len;
            QueuePlayPositions(u, u->pu_RangeStart, L);
            u->pu_ReadPos = u->pu_RangeStart + L - K * len;
        }
        return 1;
    }
}

// Fills the channel buffers in ascending file order with the frames to be heard first at the end;
// FillPlayUnitBuffer turns the whole buffer round afterwards. The return values are those of
// FillWaveForward.
int32_t FillWaveReverse(PlayUnit* u, int32_t index, char* target) {
    const int32_t F = u->pu_FramesToRead;
    if (u->pu_Ended) {
        u->pu_Written = 0;
        FillChannelsWithSilence(u, F);
        return 1;
    }
    const int32_t A = u->pu_ReadPos - u->pu_RangeStart;
    if (A >= F) {
        QueuePlayPositions(u, u->pu_ReadPos, F);
        // The read position is the exclusive end of what comes next, so it has to move down before
        // the read, which goes upward from it.
        u->pu_ReadPos -= F;
        u->pu_Written = 0;
        if (!ReadPlayUnitChannels(u, F, index, target)) return 0;
        return 2;
    }
    u->pu_ReadPos = u->pu_RangeStart;
    QueuePlayPositions(u, u->pu_RangeStart + A, A);
    // The A frames left above the range start are heard first, so they go to the back of the
    // buffer. The L frames in front of them are filled below.
    u->pu_Written = F - A;
    if (!ReadPlayUnitChannels(u, A, index, target)) return 0;
    const int32_t L = F - A;
    if (u->pu_PlayMode & kPlayRange) {
        u->pu_Ended = 1;
        u->pu_Written = 0;
        FillChannelsWithSilence(u, L);
    } else {
        const int32_t len = u->pu_RangeEnd - u->pu_RangeStart;
        if (len <= 0) return 0;
        const int32_t K = L / len;
        if (K == 0) {
            u->pu_Written = 0;
            QueuePlayPositions(u, u->pu_RangeEnd, L);
            u->pu_ReadPos = u->pu_RangeEnd - L;
            if (!ReadPlayUnitChannels(u, L, index, target)) return 0;
        } else {
            // One pass goes directly in front of the A frames and is repeated toward the start.
            // With len 100 and L 250 it lands at 150..250, frames 0..150 are copied from it, and
            // the next buffer continues 50 frames below the range end.
            u->pu_Written = L - len;
            u->pu_ReadPos = u->pu_RangeStart;
            QueuePlayPositions(u, u->pu_RangeEnd, L);
            if (!ReadPlayUnitChannels(u, len, index, target)) return 0;
            RepeatLoopBackward(u, L - len, L, L - len);
            u->pu_ReadPos = u->pu_RangeEnd - (L - K * len);
        }
    }
    if (u->pu_PlayMode & kPlayInRange) {
        u->pu_PlayMode &= ~kPlayInRange;
        if (!UpdatePlayUnitRange(u, nullptr)) return 0;
    }
    return 1;
}

void SilenceMutedSide(ProjektInfo* pi, PlayUnit* u, char* buffer) {
    ProjectPlayState* s = GetProjectPlayState(pi);
    if (!s || !(s->pps_SideBits & (kSideLeftOnly | kSideRightOnly)) || u->pu_Channels != 2) return;
    if (!buffer) buffer = u->pu_ChannelBuffer[0];
    const int32_t w = ElementBytes(u);
    // Index of the sample to clear within each frame: left only clears the right one and vice
    // versa. If both bits are set, left only wins. Zero bytes are silence in the integer formats
    // and in float alike.
    const int32_t side = (s->pps_SideBits & kSideLeftOnly) ? 1 : 0;
    for (int32_t i = 0; i < u->pu_Frames; ++i) std::memset(buffer + size_t(2 * i + side) * w, 0, w);
}

// Brings every format to the 16-bit scale, where full scale is 32768. Float peaks may go up to
// 65536, which is twice full scale, so overshoots remain visible. Mono reports the same peak for
// both sides, and a null buffer gives 0.
void ComputeBufferPeaks(const void* buffer, int32_t frames, int32_t bits, int32_t isFloat, int32_t channels,
                        int32_t* peakLeft, int32_t* peakRight) {
    int32_t peak[2] = {0, 0};
    const int32_t ch = channels > 1 ? 2 : 1;
    const uint8_t* b = static_cast<const uint8_t*>(buffer);
    for (int32_t i = 0; b && i < frames * ch; ++i) {
        int32_t v;
        if (isFloat)
            v = int32_t(std::min(std::fabs(reinterpret_cast<const float*>(b)[i]) * 32768.0f, 65536.0f));
        else if (bits == 24)
            v = std::abs(Read24(b + 3 * size_t(i)) >> 8);
        else if (bits == 32)
            v = int32_t(std::abs(int64_t(reinterpret_cast<const int32_t*>(b)[i])) >> 16);
        else
            v = std::abs(int32_t(reinterpret_cast<const int16_t*>(b)[i]));
        int32_t& p = peak[i % ch];
        p = std::max(p, v);
    }
    if (peakLeft) *peakLeft = peak[0];
    if (peakRight) *peakRight = ch == 2 ? peak[1] : peak[0];
}

int64_t PositionEntryTime(const PeakPositionListEntry* e) {
    // The low half passes through uint32_t, since a set top bit would otherwise extend its sign
    // over the high half. AddPeakPositionEntry splits the time the same way.
    return int64_t(uint64_t(uint32_t(e->ppe_Values[0])) | uint64_t(uint32_t(e->ppe_Values[1])) << 32);
}
int32_t PositionEntryPosition(const PeakPositionListEntry* e) { return e->ppe_Values[2]; }

void ReservePositionEntries() {
    if (!Global) return;
    PeakPositionListEntry* held[kMaxPositionEntries + 16];
    int32_t n = 0;
    // The entries are held until the loop is over and then released together, which leaves them
    // for later use. `n` ends the loop even if the free count does not rise while entries are
    // held.
    while (Global->sb_PPFreeCount < kMaxPositionEntries + 16 && n < kMaxPositionEntries + 16) {
        PeakPositionListEntry* e = CreatePeakPositionListEntry(kProjectFillModule, __LINE__);
        if (!e) break;
        held[n++] = e;
    }
    while (n > 0) FreePeakPositionListEntry(held[--n]);
}

void AddPeakPositionEntry(int32_t position) {
    if (!Global) return;
    ListAccessGuard guard(1);
    // A lock attempt that gave up costs one cursor position, never an unguarded list change.
    if (!guard.Held) return;
    // The oldest entry is freed before the new one is created, so a full list can go on with the
    // entries it has.
    if (Global->sb_PeakPositionCount > kMaxPositionEntries) {
        ListNode* old = ListTakeFirstUnlocked(&Global->sb_PeakPositions, &Global->sb_PeakPositionCount);
        if (old) FreePeakPositionListEntry(FromNode<PeakPositionListEntry>(old));
    }
    PeakPositionListEntry* e = CreatePeakPositionListEntry(kProjectFillModule, __LINE__);
    if (!e) return;
    const uint64_t t = uint64_t(Clock.pc_OutputTime);
    e->ppe_Values[0] = int32_t(uint32_t(t));
    e->ppe_Values[1] = int32_t(uint32_t(t >> 32));
    e->ppe_Values[2] = position;
    ListPushBack(&Global->sb_PeakPositions, AsNode(e), &Global->sb_PeakPositionCount);
}

// Records where the play cursor will be at which output time. Only the main unit on a real device
// does so, and not during a mixdown. A stretch of 512 frames gives 16 records, 32 frames apart;
// one below 100 frames gives a single record, and one below 5 none.
void QueuePlayPositions(PlayUnit* u, int32_t position, int32_t frames) {
    if (!u->pu_Main || u->pu_Device < 0 || MixdownUnitsOpen) return;
    if (frames < 5) return;
    int32_t records = 16, step = frames / 16;
    if (frames < 100) {
        records = 1;
        step = frames;
    }
    const double s = GetUnitSpeed(u);
    // Source frames divided by the speed give output time: 32 frames at 0.5 last 64. For a
    // negative speed the value is negative and is subtracted below, so the clock runs forward in
    // both directions while the position falls.
    int64_t timeStep = s == 0 ? 0 : int64_t(step / s);
    const double a = std::fabs(s);
    if (a <= 0.2) records /= 2;
    if (a <= 0.1) records /= 2;
    if (a <= 0.05 || (svc::view::IsScrubbing(u->pu_Project))) {
        records = 1;
        step = 0;
        timeStep = 0;
    }
    records = std::max(records, 1);
    int32_t pos = position;
    for (int32_t i = 0; i < records; ++i) {
        if (s > 0) {
            Clock.pc_OutputTime += timeStep;
            pos += step;
        } else {
            Clock.pc_OutputTime -= timeStep;
            pos -= step;
        }
        AddPeakPositionEntry(pos);
    }
}

int32_t FillPlayUnitBuffer(PlayUnit* u, int32_t finish, int32_t index, int32_t passOn, int32_t mixArg) {
    if (!u || !u->pu_Project) return 0;
    ProjektInfo* pi = u->pu_Project;
    u->pu_FramesToRead = u->pu_Frames;
    u->pu_Written = 0;
    // The ring moves on before anything can fail, so a failed fill still uses up its slot.
    if (++u->pu_Ring >= u->pu_BufferCount) u->pu_Ring = 0;
    const int32_t kept = u->pu_ReadPos;
    // Makes the unit's own random state current until this function returns, which includes the
    // virtual project mix.
    const EngineRandomScope random(&u->pu_RandomState);
    if (pi->pi_Kind == kProjektVip) return MixVipBuffer(u, index, passOn, mixArg);

    // Speeds beyond the scratch sizes are held at the largest the buffers take.
    double speed = std::clamp(GetPlaybackSpeed(), -kMaxPlaySpeed, kMaxPlaySpeed);
    // Cut to multiples of 1/65536 so that the speed is exactly the step the resampler takes. After
    // that only exactly 1 and -1 fall within the two bands below, as the next values are about
    // 0.000015 away.
    speed = double(int64_t(speed * 65536.0)) / 65536.0;
    QuantisedSpeed = speed;
    const bool normal = (speed >= 0.99999 && speed <= 1.00001) || (speed >= -1.00001 && speed <= -0.99999);
    char* target = u->pu_Buffer[u->pu_Ring];
    int32_t sourceCount = u->pu_Frames;
    if (!normal) {
        const int64_t step = int64_t(std::fabs(speed) * 65536.0);
        const int32_t phase = u->pu_SampleFormat == kFmt16 ? u->pu_Resample16.urs_Words[0] : u->pu_ResampleFloat.urs_Words[0];
        // Whole source frames this buffer will consume, by the same sum Resample makes. For 512
        // frames at 1.5 with a phase of 32768 it is 768. The last output frame then sits at 767
        // and also reads frame 768, hence one more frame is fetched.
        sourceCount = int32_t((int64_t(u->pu_Frames) * step + uint32_t(phase)) / 65536);
        u->pu_FramesToRead = sourceCount + 1;
        target = u->pu_ResampleBuffer;
    }
    if (!target) return 0;
    const bool reverse = (ProjectPlayMode(pi) & kPlayReverse) != 0;
    const int32_t result = reverse ? FillWaveReverse(u, index, target) : FillWaveForward(u, index, target);
    if (result == 0) return 0;
    SilenceMutedSide(pi, u, nullptr);
    if (u->pu_Device >= 0 && !MixdownUnitsOpen) {
        int32_t l = 0, r = 0;
        SampleInfo* ch[2];
        const int32_t n = UnitChannels(u, ch);
        ComputeBufferPeaks(u->pu_ChannelBuffer[0], u->pu_Frames, u->pu_Bits, u->pu_SampleFormat == kFmtFloat,
                           n ? ChannelsOf(ch[0]) : 1, &l, &r);
        // The main thread's timer puts it into the meter list; nothing is drawn from here.
        PostEngineNumbers(kEmMeter, MeterGeneration(), u->pu_FramesSent, -1 - u->pu_ListIndex, l, r, u->pu_Frames);
    }
    if (!finish) return 1;

    SampleInfo* ch[2];
    const int32_t n = UnitChannels(u, ch);
    const int32_t w = ElementBytes(u);
    const int32_t frames = u->pu_FramesToRead;
    // A single track, or a first track that is already stereo, lies ready in the first channel
    // buffer. Only two mono tracks have to be interleaved.
    if (n == 1 || (n == 2 && (ch[0]->si_Format & kSfStereo))) {
        std::memcpy(target, u->pu_ChannelBuffer[0], size_t(frames) * ChannelsOf(ch[0]) * w);
    } else if (n == 2) {
        Interleave(u->pu_ChannelBuffer[0], u->pu_ChannelBuffer[1], target, frames, w);
    }
    // Must come before resampling, which steps through the frames in the order they are heard and
    // carries its phase over in that order.
    if (reverse) ReverseDeviceFrames(target, frames, u->pu_SampleFormat, u->pu_Channels);
    if (!normal) {
        const int32_t consumed = ResampleInto(u, target, u->pu_Buffer[u->pu_Ring], speed);
        // The fill moved the read position by the extra frame as well. Setting it from `kept` and
        // the frames really consumed avoids skipping one source frame per buffer.
        if (result == 2) u->pu_ReadPos = reverse ? kept - consumed : kept + consumed;
        if (consumed != sourceCount) PostEngineNumbers(kEmFillCount, kStatusPane1, consumed, sourceCount);
    }
    if (pi->pi_Format & kSfMono) MonoMix(u, u->pu_Buffer[u->pu_Ring]);
    // Measured after the correction above, because UpdatePlayUnitRange compares this count with
    // the read position and would take a difference for a jump.
    u->pu_PassCount += Advance(u, kept, reverse);
    return 1;
}

void SetPlayRegion(int32_t start, int32_t end) {
    g_RegionStart = start;
    g_RegionEnd = end;
}

// Moves the region to the project's left mark, keeps its length and cuts it at the project end. A
// region 1000..3000 with the mark at 500 in a project of 2000 frames becomes 500..2000. An empty
// region is left alone.
void ClipPlayRegionToProject(ProjektInfo* pi) {
    if (!pi || g_RegionEnd <= g_RegionStart) return;
    const int32_t len = pi->pi_Length;
    const int32_t start = std::clamp(pi->pi_RangeInfo.ri_Left, 0, len);
    // Uses the old start and end for the length, so both globals may be written only after this.
    const int32_t end = std::clamp(g_RegionEnd + start - g_RegionStart, start, len);
    g_RegionStart = start;
    g_RegionEnd = end;
}

int32_t GetPlayRegionStart() { return g_RegionStart; }
int32_t GetPlayRegionEnd() { return g_RegionEnd; }

// Writes changed pages of the sound files behind a project. Audio held in memory needs nothing and
// counts as success; a null project is a failure. For a virtual project the sources of its objects
// are written, and a source used by several objects is visited once for each.
int32_t FlushProjectPages(ProjektInfo* pi) {
    if (!pi) return 0;
    if (pi->pi_Kind == kProjektWave) {
        SampleInfo* first = FirstTrack(pi);
        return first && (first->si_Format & kSfFile) ? (WriteAllPagesForProjekt(pi) > 0 ? 1 : 0) : 1;
    }
    int32_t ok = 1;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && t != ListEnd(&pi->pi_Tracks); t = t->ln_Succ) {
        SampleInfo* track = FromNode<SampleInfo>(t);
        for (ListNode* o = ListFirst(&track->si_PlayList); o && o != ListEnd(&track->si_PlayList); o = o->ln_Succ) {
            PlayListEntry* ple = FromNode<PlayListEntry>(o);
            SampleInfo* source = ple->ple_SI;
            // The call stands to the left of && so that the remaining sources are still written
            // after one has failed, while the failure stays in the result.
            if (source && (source->si_Format & kSfFile)) ok = WriteAllPagesForSI(pi, source, 1) && ok;
        }
    }
    return ok;
}
