/*
 * Spreads one long recording over several files. Part 0 is the sample file itself, with its handle
 * in FilePointer; later parts keep handle, name ending and byte range in sie_Parts.
 * InitLargeWaveParts must run first, AddLargeWaveParts opens or creates what is missing, and
 * LargeWave_GetHandle and FindLargeWavePart turn a position into a part. Positions and lengths
 * count data bytes, headers excluded. Most calls do nothing for a sample that HasNoParts turns
 * down.
 */
#include "core/LargeWave.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

#include "core/ErrorLog.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/WaveHeader.h"
#include "core/services/ReadAheadService.h"

namespace {

// This is 0x7FFF0000, 65536 below 2^31: a data offset of up to 65535 bytes still leaves the file
// within INT32_MAX, the limit SetPartLength sets.
constexpr int64_t kPartSize = 2147418112;

bool HasNoParts(const SampleInfo* si) { return !(si->si_Format & kSfWave) || (si->si_Format & kSfReader); }

// The extension of the name part with its dot, or the end of the path; a name's leading dot
// (a hidden file) starts no extension.
const char* ExtensionOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot && dot != name ? dot : path + std::strlen(path);
}

bool ReplaceExtension(const char* path, const char* ext, char* out, size_t capacity) {
    const size_t stem = size_t(ExtensionOf(path) - path);
    const size_t extLength = std::strlen(ext);
    // The 1 is for the closing zero. Without room out becomes an empty string instead of a cut
    // path, which could name another file.
    if (stem + extLength + 1 > capacity) {
        if (capacity) out[0] = '\0';
        return false;
    }
    std::memmove(out, path, stem);
    std::memcpy(out + stem, ext, extLength + 1);
    return true;
}

plat::MmioHandle& PartHandle(SIExtension* e, int32_t part) {
    return part == 0 ? e->FilePointer : e->sie_Parts[part].lwp_Handle;
}

// Swapping twice restores both sides, so the calls come in pairs around the work done on a part.
void SwapChunks(SIExtension* e, LargeWavePart& p) {
    std::swap(e->sie_RiffChunk, p.lwp_RiffChunk);
    std::swap(e->sie_FmtChunk, p.lwp_FmtChunk);
    std::swap(e->sie_DataChunk, p.lwp_DataChunk);
}

// The length must come back exactly.
bool SetPartLength(plat::MmioHandle* slot, int64_t length, const char* path) {
    if (length < 0 || length > INT32_MAX) return false;
    return SetMmioFileLength(slot, int32_t(length), 0, path) == int32_t(length);
}

// Gives a new part its header (or reads an existing one) through the extension's chunk
// descriptors; the sample file's own header fields stay as they are.
bool PartHeader(SampleInfo* si, LargeWavePart& p, const char* path, int32_t create) {
    SIExtension* e = si->si_Extension;
    const int64_t dataOffset = e->sie_DataOffset;
    const int64_t filePos = e->sie_FilePos;
    const SampleWaveFormat format = e->sie_WaveFormat;
    SwapChunks(e, p);
    if (create || !ReadWaveHeader(si, p.lwp_Handle, path, 0)) CreateWaveHeader(si, p.lwp_Handle, path);
    const int64_t partOffset = e->sie_DataOffset;
    SwapChunks(e, p);
    // The header calls may have set these from the part, so the saved values go back; the part's
    // own offset was taken just before for the comparison.
    e->sie_DataOffset = dataOffset;
    e->sie_FilePos = filePos;
    e->sie_WaveFormat = format;
    // Every part is addressed with the sample file's data offset.
    if (partOffset != dataOffset) {
        DeadLocksDetected("Data offset of part differs in AddLargeWaveParts", __FILE__, __LINE__, 0);
        return false;
    }
    return true;
}

} // namespace

int64_t LargeWavePartSize() { return kPartSize; }

void LargeWavePartName(const SIExtension* ext, int32_t part, char* outPath, char* outExt) {
    char partExt[16];  // room for any int, though parts stop at kMaxLargeWaveParts
    const char* own = ExtensionOf(ext->sie_Path);
    part = std::min(part, kMaxLargeWaveParts - 1);
    if (part <= 0) {
        std::snprintf(partExt, sizeof partExt, "%s", own);
        if (outPath) std::snprintf(outPath, kSamplePathBuffer, "%s", ext->sie_Path);
    } else {
        // The last digit of .WA0 and .WA1 is kept, so two files that differ just there get
        // different parts: part 1 is .W10 for one and .W11 for the other. A .wav gets .W01.
        if (strcasecmp(own, ".WA0") == 0)
            std::snprintf(partExt, sizeof partExt, ".W%01d0", part);
        else if (strcasecmp(own, ".WA1") == 0)
            std::snprintf(partExt, sizeof partExt, ".W%01d1", part);
        else
            std::snprintf(partExt, sizeof partExt, ".W%02d", part);
        if (outPath) ReplaceExtension(ext->sie_Path, partExt, outPath, kSamplePathBuffer);
    }
    // Callers hold eight bytes, room for every part extension.
    if (outExt) std::snprintf(outExt, 8, "%.7s", partExt);
}

int32_t InitLargeWaveParts(SampleInfo* si, int64_t endByte, int32_t create, int32_t preallocate) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e) return 0;
    if (HasNoParts(si)) return 1;
    LargeWavePart& first = e->sie_Parts[0];
    first.lwp_Start = 0;
    first.lwp_Handle = nullptr;
    if (first.lwp_End <= 0) first.lwp_End = kPartSize;
    LargeWavePartName(e, 0, nullptr, first.lwp_Ext);
    e->LargeWaveCount = 1;
    AddLargeWaveParts(si, endByte, create, preallocate);
    return 1;
}

int32_t AddLargeWaveParts(SampleInfo* si, int64_t endByte, int32_t create, int32_t preallocate) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e) return 0;
    // endByte is a position that must lie inside a part, so one equal to kPartSize already needs
    // part 1.
    if (HasNoParts(si) || endByte < kPartSize) return 1;
    int64_t previousEnd = kPartSize;
    for (int32_t i = 1; i < kMaxLargeWaveParts; ++i) {
        LargeWavePart& p = e->sie_Parts[i];
        if (!p.lwp_Handle) {
            // A range left from an earlier opening keeps its size; an empty or impossible one
            // becomes a full part.
            int64_t size = p.lwp_End != p.lwp_Start ? p.lwp_End - p.lwp_Start : kPartSize;
            if (size <= 0 || size > kPartSize) size = kPartSize;
            ++e->LargeWaveCount;
            p.lwp_Start = previousEnd;
            p.lwp_End = previousEnd + size;
            char path[kSamplePathBuffer];
            LargeWavePartName(e, i, path, p.lwp_Ext);
            p.lwp_Handle = OpenMmioFile(path, create ? (kOfReadWrite | kOfCreate) : kOfReadWrite, 0);
            if (!p.lwp_Handle) {
                --e->LargeWaveCount;
                return 0;
            }
            if (!PartHeader(si, p, path, create)) {
                CloseMmioFile(p.lwp_Handle);
                p.lwp_Handle = nullptr;
                --e->LargeWaveCount;
                return 0;
            }
            // For endByte 5000000000 part 1 gets its full 2147418112 bytes, and part 2, which
            // starts at 4294836224, the remaining 705163776, each plus the data offset.
            if (create && preallocate &&
                !SetPartLength(&p.lwp_Handle, e->sie_DataOffset + std::min(size, endByte - p.lwp_Start), path))
                return 0;
            si->si_Format |= kSfLargeWave;
        } else if (i == e->LargeWaveCount - 1 && p.lwp_End - p.lwp_Start < kPartSize) {
            // The last open part may grow to full size; with a part behind it, growth would
            // overlap that one's range.
            p.lwp_End = p.lwp_Start + kPartSize;
        }
        previousEnd = p.lwp_End;
        if (endByte < p.lwp_End) return 1;
    }
    return 0;
}

void CloseLargeWaveParts(SampleInfo* si) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || HasNoParts(si)) return;
    // Read-ahead lets go first, so that it holds none of the handles closed below.
    svc::readahead::ReleaseSampleReadAhead(si);
    // Part 0 stays open, since its handle belongs to the sample file. Ranges and endings stay in
    // the records: RenameLargeWaveParts needs the endings afterwards, and a reopening the sizes.
    for (int32_t i = 1; i < kMaxLargeWaveParts; ++i) {
        LargeWavePart& p = e->sie_Parts[i];
        if (p.lwp_Handle) CloseMmioFile(p.lwp_Handle);
        p.lwp_Handle = nullptr;
    }
    // With count 0 position lookups find nothing until InitLargeWaveParts runs again.
    e->LargeWaveCount = 0;
}

int32_t RenameLargeWaveParts(SampleInfo* si, const char* oldPath, const char* newPath) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || !oldPath || !newPath) return 0;
    if (HasNoParts(si) || e->LargeWaveCount <= 1) return 1;
    // Saved first, because closing sets the count to 0.
    const int32_t count = e->LargeWaveCount;
    CloseLargeWaveParts(si);
    int32_t ok = 1;
    for (int32_t i = 1; i < count; ++i) {
        const char* partExt = e->sie_Parts[i].lwp_Ext;
        char from[kSamplePathBuffer], to[kSamplePathBuffer];
        if (!ReplaceExtension(oldPath, partExt, from, sizeof from) || !ReplaceExtension(newPath, partExt, to, sizeof to) ||
            !RenameFileOrCopy(from, to, 1, 1))
            ok = 0;
    }
    // Reopening builds the names from sie_Path, so the caller must have put the new path there
    // already. It is tried even after a failed rename.
    InitLargeWaveParts(si, int64_t(si->si_FileSampleBytes) * si->si_Size, 0, 1);
    return ok;
}

int32_t SetLargeWaveLength(SampleInfo* si, int64_t length) {
    PageAccessGuard guard(1);
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e) return 0;
    if (HasNoParts(si)) return 1;
    if (e->LargeWaveCount <= 0 || length < 0) return 0;
    // Deleting parts lowers the count; the walk still covers every part in use at the start.
    const int32_t count = std::min(e->LargeWaveCount, kMaxLargeWaveParts);
    // With three full parts and a length of 3000000000, part 0 stays as it is, part 1 is cut to
    // 852581888 data bytes and part 2 is deleted.
    for (int32_t i = 0; i < count; ++i) {
        LargeWavePart& p = e->sie_Parts[i];
        plat::MmioHandle& h = PartHandle(e, i);
        char path[kSamplePathBuffer];
        LargeWavePartName(e, i, path, nullptr);
        if (p.lwp_Start <= length && length < p.lwp_End) {
            if (!SetPartLength(&h, e->sie_DataOffset + length - p.lwp_Start, path)) return 0;
        } else if (p.lwp_Start > length) {
            CloseMmioFile(h);
            h = nullptr;
            svc::readahead::ReleaseSampleReadAhead(si);
            DeleteMmioFile(path, 0);
            // Clearing the range also makes a part added here later start at full size.
            p = LargeWavePart{};
            --e->LargeWaveCount;
            if (e->LargeWaveCount <= 1) {
                si->si_Format &= ~kSfLargeWave;
                if (!SetPartLength(&e->FilePointer, e->sie_DataOffset + length, e->sie_Path)) return 0;
            }
        } else if (i == e->LargeWaveCount - 1 && h) {
            const int64_t fileEnd = SeekMmioFile(h, 0, 3);
            // The length lies past this last part, so its file is filled up to that length or a
            // full part, whichever is less; a file already full is left alone.
            if (fileEnd < e->sie_DataOffset + kPartSize &&
                !SetPartLength(&h, e->sie_DataOffset + std::min(length - p.lwp_Start, kPartSize), path))
                return 0;
        }
    }
    // Part 0 starts at 0 and is never deleted, so the count is at least 1 here.
    if (length > e->sie_Parts[e->LargeWaveCount - 1].lwp_End) return AddLargeWaveParts(si, length, 1, 1);
    return 1;
}

int32_t CompleteLargeWaveParts(SampleInfo* si, ProjektInfo* pi) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || HasNoParts(si) || e->LargeWaveCount <= 1) return 1;
    // The extension points at a part for a moment: nobody may read through it meanwhile.
    PageAccessGuard guard(1);
    // The bytes the data layer stores per value, as the headers say.
    const int64_t dataLength = int64_t(si->si_FileSampleBytes) * si->si_Size;
    char ownPath[sizeof e->sie_Path];
    std::memcpy(ownPath, e->sie_Path, sizeof ownPath);
    plat::MmioHandle ownFile = e->FilePointer;
    const int32_t count = std::min(e->LargeWaveCount, kMaxLargeWaveParts);
    // FinishWaveFile gets no part number, so each part takes the sample file's place in the
    // extension in turn. Part 0 is not finished here.
    for (int32_t i = 1; i < count; ++i) {
        LargeWavePart& p = e->sie_Parts[i];
        if (p.lwp_Start >= dataLength || !p.lwp_Handle) continue;
        char path[kSamplePathBuffer];
        LargeWavePartName(e, i, path, nullptr);
        if (std::strlen(path) >= sizeof e->sie_Path) continue;
        std::memcpy(e->sie_Path, path, std::strlen(path) + 1);
        e->FilePointer = p.lwp_Handle;
        SwapChunks(e, p);
        FinishWaveFile(si, pi, std::min(p.lwp_End - p.lwp_Start, dataLength - p.lwp_Start));
        SwapChunks(e, p);
        e->FilePointer = ownFile;
        // Restored before the next round, because LargeWavePartName derives names from sie_Path:
        // with .W10 left there instead of .WA0, part 2 would be called .W02, not .W20.
        std::memcpy(e->sie_Path, ownPath, sizeof ownPath);
    }
    return 1;
}

plat::MmioHandle LargeWave_GetHandle(SampleInfo* si, int64_t position, int64_t* left, int32_t extend, char* path) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || HasNoParts(si)) return nullptr;
    // The second pass repeats the search after the missing parts were added.
    for (int32_t pass = 0; pass < 2; ++pass) {
        const int32_t count = std::min(e->LargeWaveCount, kMaxLargeWaveParts);
        for (int32_t i = 0; i < count; ++i) {
            const LargeWavePart& p = e->sie_Parts[i];
            if (position < p.lwp_Start || position >= p.lwp_End) continue;
            plat::MmioHandle h = PartHandle(e, i);
            const int64_t target = e->sie_DataOffset + position - p.lwp_Start;
            const int64_t reached = SeekMmioFile(h, target, 1);
            if (reached != target) {
                char line[2 * kSamplePathBuffer];
                std::snprintf(line, sizeof line, "LargeWave_GetHandle seek failed  SeekPos: %lld  ResultPos: %lld  File: %s %s",
                              static_cast<long long>(target), static_cast<long long>(reached), e->sie_Path, p.lwp_Ext);
                WriteErrorLog(line, 0);
            }
            // Bytes up to the end of the part, not of the data; a longer transfer goes on with a
            // new call at position + left.
            if (left) *left = p.lwp_End - position;
            if (path) LargeWavePartName(e, i, path, nullptr);
            return h;
        }
        if (pass > 0 || !extend || count <= 0 || position < e->sie_Parts[count - 1].lwp_End) return nullptr;
        if (!AddLargeWaveParts(si, position, 1, 0)) return nullptr;
    }
    return nullptr;
}

int32_t FindLargeWavePart(SampleInfo* si, int64_t* position, int32_t* length) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || !position || HasNoParts(si)) return 0;
    const int32_t count = std::min(e->LargeWaveCount, kMaxLargeWaveParts);
    for (int32_t i = 0; i < count; ++i) {
        const LargeWavePart& p = e->sie_Parts[i];
        if (*position < p.lwp_Start || *position >= p.lwp_End) continue;
        // Cut before position is rewritten, since the part's end counts from the start of the
        // whole recording. Position 2147418000 with length 1000 keeps 112 bytes in part 0;
        // position 2147418212 becomes 100 in part 1.
        if (length) *length = int32_t(std::min<int64_t>(*length, p.lwp_End - *position));
        *position -= p.lwp_Start;
        return i;
    }
    // Also the answer when no part holds the position, which then stays unchanged.
    return 0;
}
