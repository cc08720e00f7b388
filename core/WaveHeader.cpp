#include "core/WaveHeader.h"

#include "core/ByteOrder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <climits>
#include <cstdio>
#include <vector>

#include "core/FileNames.h"
#include "core/Locks.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/SampleLifecycle.h"
#include "core/UserServices.h"
#include "core/services/BroadcastService.h"
#include "core/services/MarkersService.h"
#include "platform/base/File.h"

namespace {

constexpr uint32_t kFormWave = plat::FourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFmt = plat::FourCC('f', 'm', 't', ' ');
constexpr uint32_t kData = plat::FourCC('d', 'a', 't', 'a');
constexpr int64_t kMaxPartBytes = 0x7FFF0000;

constexpr uint16_t kTagPcm = kWaveTagPcm;
constexpr uint16_t kTagFloat = kWaveTagFloat;
// The sub-format GUID after its two tag bytes: the same for every plain tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// What the file holds per sample: the bytes the data layer moves for each value
// (si_FileSampleBytes). Four bytes above 16 bits are float values in memory and in the
// file, so the header says float; a 24-bit value in four bytes is no 24-bit PCM.
struct FileForm { uint16_t tag; uint16_t bits; uint32_t bytes; };

FileForm FormOf(const SampleInfo* si) {
    FileForm f{};
    f.bytes = uint32_t(si->si_FileSampleBytes > 0 ? si->si_FileSampleBytes : BitsToFileBytes(si->si_Bits));
    if (f.bytes == 4 && si->si_Bits > 16) {
        f.tag = kTagFloat;
        f.bits = 32;
    } else {
        f.tag = kTagPcm;
        f.bits = uint16_t(si->si_Bits > 0 && uint32_t(si->si_Bits) <= 8 * f.bytes ? si->si_Bits : 8 * f.bytes);
    }
    return f;
}

SampleWaveFormat MakeFormat(const SampleInfo* si, uint16_t channels) {
    const FileForm f = FormOf(si);
    SampleWaveFormat wf{};
    wf.wf_FormatTag = f.tag;
    wf.wf_Channels = channels;
    wf.wf_SamplesPerSec = uint32_t(si->si_Rate);
    wf.wf_AvgBytesPerSec = channels * uint32_t(si->si_Rate) * f.bytes;
    wf.wf_BlockAlign = uint16_t(channels * f.bytes);
    wf.wf_BitsPerSample = f.bits;
    return wf;
}

bool WriteFormat(plat::MmioHandle file, const SampleWaveFormat& wf) {
    uint8_t raw[kWaveFormatBytes];
    PutWaveFormatImage(raw, wf);
    return plat::MmioWrite(file, raw, kWaveFormatBytes) == kWaveFormatBytes;
}

// Rewrites the fmt chunk at its place in the form it has: an extensible chunk stays
// extensible (with its speaker mask), every other one gets the 16 plain bytes.
bool RewriteFormat(plat::MmioHandle file, const plat::MmioChunk& fmt, const SampleWaveFormat& wf) {
    const int64_t at = int64_t(fmt.dataOffset);
    if (plat::MmioSeek(file, at, 0) != at) return false;
    uint8_t raw[kWaveExtensibleBytes] = {};
    const int32_t want = int32_t(std::min<uint32_t>(fmt.cksize, kWaveExtensibleBytes));
    WaveFmtInfo stored{};
    const bool extensible = want == kWaveExtensibleBytes && plat::MmioRead(file, raw, want) == want &&
                            ParseWaveFormat(raw, want, &stored) && stored.extensible;
    if (plat::MmioSeek(file, at, 0) != at) return false;
    if (!extensible) return WriteFormat(file, wf);
    PutExtensibleFormatImage(raw, wf, stored.channelMask);
    return plat::MmioWrite(file, raw, kWaveExtensibleBytes) == kWaveExtensibleBytes;
}

int32_t Fail(int32_t showErrors, int32_t id, const char* text) {
    if (showErrors) ShowMessage(GetResString(id, text), kMbOk);
    return 0;
}

bool SamePath(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Copies the chunks of [src, src + bytes) of `from` to `dst` of `to`, leaving out those the
// program writes anew (the mask of FilterWaveExtraChunks). In one file dst <= src, and every
// block is read before anything is written over it. The bytes written, -1 on failure.
int64_t CopyTailChunks(plat::MmioHandle from, int64_t src, int64_t bytes, plat::MmioHandle to, int64_t dst,
                       uint32_t mask) {
    std::vector<uint8_t> buffer(65536);
    int64_t written = 0;
    for (int64_t at = 0; at + 8 <= bytes;) {
        uint8_t head[12] = {};
        const int32_t h = int32_t(std::min<int64_t>(12, bytes - at));
        if (plat::MmioSeek(from, src + at, 0) != src + at || plat::MmioRead(from, head, h) != h) return -1;
        const uint32_t size = GetU32(head, 4);
        const int64_t span = std::min<int64_t>(8 + int64_t(size) + (size & 1), bytes - at);
        if (!WaveChunkRewritten(head, int32_t(std::min<int64_t>(span, 12)), mask)) {
            for (int64_t done = 0; done < span;) {
                const int32_t n = int32_t(std::min<int64_t>(int64_t(buffer.size()), span - done));
                if (plat::MmioSeek(from, src + at + done, 0) != src + at + done ||
                    plat::MmioRead(from, buffer.data(), n) != n ||
                    plat::MmioSeek(to, dst + written, 0) != dst + written || plat::MmioWrite(to, buffer.data(), n) != n)
                    return -1;
                done += n;
                written += n;
            }
        }
        at += span;
    }
    return plat::MmioSeek(to, dst + written, 0) == dst + written ? written : -1;
}

// The tail too large to keep in memory, from where it was read to the position of `file`,
// without the chunks written anew. 1, or 0 when a read or write failed.
int32_t WriteLargeTail(SIExtension* e, plat::MmioHandle file, uint32_t mask) {
    if (e->sie_TailBytes <= 0 || !e->sie_TailSource[0]) return 1;
    const int64_t here = plat::MmioSeek(file, 0, 1);
    if (here < 0) return 0;
    if (SamePath(e->sie_TailSource, e->sie_Path)) {
        // In its own file the tail lies behind the data (SetFileDataLength moves it there).
        if (here > e->sie_TailOffset) return 0;
        const int64_t n = CopyTailChunks(file, e->sie_TailOffset, e->sie_TailBytes, file, here, mask);
        if (n < 0) return 0;
        e->sie_TailOffset = here;
        e->sie_TailBytes = n;
        return 1;
    }
    char path[kSamplePathBuffer];
    std::snprintf(path, sizeof path, "%s", e->sie_TailSource);
    plat::MmioHandle from = OpenMmioFile(path, kOfRead, 0);
    if (!from) return 0;
    const int64_t n = CopyTailChunks(from, e->sie_TailOffset, e->sie_TailBytes, file, here, mask);
    CloseMmioFile(from);
    return n >= 0 ? 1 : 0;
}

// The chunks written after the data of an open RIFF form: the large tail first (in the
// file itself it would be overwritten otherwise), markers, broadcast data and the kept
// trailing chunks. 1, or 0 when a write failed.
int32_t WriteTrailingChunks(SampleInfo* si, ProjektInfo* pi, plat::MmioHandle file) {
    SIExtension* e = si->si_Extension;
    const bool broadcast = (si->si_State & kSsBroadcast) != 0;
    if (!WriteLargeTail(e, file, broadcast ? 5 : 4)) return 0;
    if (!svc::markers::WriteWaveMarkerChunks(pi, file, e->sie_Path, 1)) return 0;
    if (broadcast && !svc::broadcast::WriteBroadcastChunks(pi, si, file, e->sie_Path)) return 0;
    FilterWaveExtraChunks(si, broadcast ? 5 : 4);
    if (e->sie_ExtraChunks && e->sie_ExtraChunksLength > 0 &&
        plat::MmioWrite(file, e->sie_ExtraChunks, e->sie_ExtraChunksLength) != e->sie_ExtraChunksLength)
        return 0;
    return 1;
}

// A reader-backed WAV file keeps its data; only what follows it is written anew.
int32_t FinishReaderFile(SampleInfo* si, ProjektInfo* pi) {
    SIExtension* e = si->si_Extension;
    if (e->sie_ReaderKind != 0 || !pi || !(pi->pi_Flags & kPfWriteChunksOnClose)) return 1;
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", e->sie_Path);
    plat::MmioHandle file = OpenMmioFile(name, kOfReadWrite, 0);
    if (!file) return 0;
    plat::MmioChunk riff{}, data{};
    riff.fccType = kFormWave;
    data.ckid = kData;
    int32_t ok = plat::MmioDescend(file, &riff, nullptr, plat::kMmioFindRiff) == plat::kMmioOk &&
                 plat::MmioDescend(file, &data, &riff, plat::kMmioFindChunk) == plat::kMmioOk &&
                 plat::MmioAscend(file, &data) == plat::kMmioOk;
    ok = ok && WriteTrailingChunks(si, pi, file);
    riff.flags |= plat::kMmioChunkDirty;
    ok = ok && plat::MmioAscend(file, &riff) == plat::kMmioOk;
    const int64_t end = plat::MmioSeek(file, 0, 1);
    if (CloseMmioFile(file) != 0) ok = 0;
    // Older chunks beyond the new end are cut off.
    if (ok && end > 0 && end <= INT32_MAX) ok = SetMmioFileLength(nullptr, int32_t(end), 0, name) == int32_t(end);
    return ok ? 1 : 0;
}

} // namespace

void PutWaveFormatImage(uint8_t* raw, const SampleWaveFormat& wf) {
    PutU16(raw, 0, wf.wf_FormatTag);
    PutU16(raw, 2, wf.wf_Channels);
    PutU32(raw, 4, wf.wf_SamplesPerSec);
    PutU32(raw, 8, wf.wf_AvgBytesPerSec);
    PutU16(raw, 12, wf.wf_BlockAlign);
    PutU16(raw, 14, wf.wf_BitsPerSample);
}

bool ParseWaveFormat(const uint8_t* raw, int32_t size, WaveFmtInfo* out) {
    *out = WaveFmtInfo{};
    if (!raw || size < kWaveFormatBytes) return false;
    out->tag = GetU16(raw, 0);
    out->channels = GetU16(raw, 2);
    out->rate = GetU32(raw, 4);
    out->bytesPerSec = GetU32(raw, 8);
    out->blockAlign = GetU16(raw, 12);
    out->bits = GetU16(raw, 14);
    out->storedTag = out->tag;
    if (out->tag != kWaveTagExtensible || size < kWaveExtensibleBytes || GetU16(raw, 16) < 22) return true;
    const uint16_t valid = GetU16(raw, 18);
    const uint16_t sub = GetU16(raw, 24);
    if ((sub != kTagPcm && sub != kTagFloat) || valid > out->bits ||
        std::memcmp(raw + 26, kSubFormatTail, sizeof kSubFormatTail) != 0)
        return true;
    // The data lie in the container's width (valid bits only say how many of them count),
    // so the plain twin has the container's width too.
    out->tag = sub;
    out->extensible = true;
    out->channelMask = GetU32(raw, 20);
    return true;
}

void PutExtensibleFormatImage(uint8_t* raw, const SampleWaveFormat& wf, uint32_t channelMask) {
    SampleWaveFormat plain = wf;
    plain.wf_FormatTag = kWaveTagExtensible;
    PutWaveFormatImage(raw, plain);
    PutU16(raw, 16, 22);
    PutU16(raw, 18, wf.wf_BitsPerSample);
    if (std::popcount(channelMask) != int(wf.wf_Channels)) channelMask = wf.wf_Channels == 1 ? 0x4u : 0x3u;
    PutU32(raw, 20, channelMask);
    PutU16(raw, 24, wf.wf_FormatTag);
    std::memcpy(raw + 26, kSubFormatTail, sizeof kSubFormatTail);
}

int32_t CreateWaveHeader(SampleInfo* si, plat::MmioHandle file, const char* /*path*/) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || !file) return 0;
    if (si->si_Format & kSfReader) return 1;
    // One channel unless stereo: a header that counts no channel is no valid file.
    const SampleWaveFormat wf = MakeFormat(si, (si->si_Format & kSfStereo) ? 2 : 1);

    bool ok = plat::MmioSeek(file, 0, 0) == 0;
    e->sie_RiffChunk = plat::MmioChunk{};
    e->sie_RiffChunk.fccType = kFormWave;
    ok = ok && plat::MmioCreateChunk(file, &e->sie_RiffChunk, plat::kMmioCreateRiff) == plat::kMmioOk;
    e->sie_FmtChunk = plat::MmioChunk{};
    e->sie_FmtChunk.ckid = kFmt;
    e->sie_FmtChunk.cksize = 16;
    ok = ok && plat::MmioCreateChunk(file, &e->sie_FmtChunk, 0) == plat::kMmioOk;
    ok = ok && WriteFormat(file, wf);
    ok = ok && plat::MmioAscend(file, &e->sie_FmtChunk) == plat::kMmioOk;
    e->sie_DataChunk = plat::MmioChunk{};
    e->sie_DataChunk.ckid = kData;
    ok = ok && plat::MmioCreateChunk(file, &e->sie_DataChunk, 0) == plat::kMmioOk;
    // Closing both chunks now makes the file a valid empty WAV until it is finished.
    ok = ok && plat::MmioAscend(file, &e->sie_DataChunk) == plat::kMmioOk;
    ok = ok && plat::MmioAscend(file, &e->sie_RiffChunk) == plat::kMmioOk;
    const int64_t data = int64_t(e->sie_DataChunk.dataOffset);
    ok = ok && plat::MmioSeek(file, data, 0) == data;

    e->sie_WaveFormat = wf;
    e->sie_DataOffset = data;
    e->sie_FilePos = 0;
    return ok ? 1 : 0;
}

int32_t ReadWaveHeader(SampleInfo* si, plat::MmioHandle file, const char* /*path*/, int32_t showErrors) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || !file) return 0;
    if (plat::MmioSeek(file, 0, 0) != 0) return 0;
    e->sie_RiffChunk = plat::MmioChunk{};
    e->sie_RiffChunk.fccType = kFormWave;
    if (plat::MmioDescend(file, &e->sie_RiffChunk, nullptr, plat::kMmioFindRiff) != plat::kMmioOk) return 0;

    e->sie_FmtChunk = plat::MmioChunk{};
    e->sie_FmtChunk.ckid = kFmt;
    if (plat::MmioDescend(file, &e->sie_FmtChunk, &e->sie_RiffChunk, plat::kMmioFindChunk) != plat::kMmioOk)
        return Fail(showErrors, 21232, "The wave file is defective!");
    uint8_t raw[kWaveExtensibleBytes] = {};
    const int32_t n = int32_t(std::min<uint32_t>(e->sie_FmtChunk.cksize, kWaveExtensibleBytes));
    if (plat::MmioRead(file, raw, n) != n) return Fail(showErrors, 21392, "Failed to read format chunk!");
    WaveFmtInfo info;
    ParseWaveFormat(raw, std::max(n, kWaveFormatBytes), &info);
    SampleWaveFormat& wf = e->sie_WaveFormat;
    wf.wf_FormatTag = info.tag;
    wf.wf_Channels = info.channels;
    wf.wf_SamplesPerSec = info.rate;
    wf.wf_AvgBytesPerSec = info.bytesPerSec;
    wf.wf_BlockAlign = info.blockAlign;
    wf.wf_BitsPerSample = info.bits;
    if (wf.wf_FormatTag != kTagPcm && wf.wf_FormatTag != kTagFloat) return Fail(showErrors, 21315, "File is not a PCM file");
    if (plat::MmioAscend(file, &e->sie_FmtChunk) != plat::kMmioOk) return Fail(showErrors, 21232, "The wave file is defective!");

    e->sie_DataChunk = plat::MmioChunk{};
    e->sie_DataChunk.ckid = kData;
    if (plat::MmioDescend(file, &e->sie_DataChunk, &e->sie_RiffChunk, plat::kMmioFindChunk) != plat::kMmioOk)
        return Fail(showErrors, 21391, "WAVE file has no data chunk !");
    e->sie_DataOffset = int64_t(e->sie_DataChunk.dataOffset);
    e->sie_FilePos = 0;
    if (e->sie_DataChunk.cksize == 0 && showErrors)
        ShowMessage(GetResString(21316, "File does not contain sample data"), kMbOk);
    return 1;
}

int32_t FinishWaveFile(SampleInfo* si, ProjektInfo* pi, int64_t byteLimit) {
    if (!si) return 0;
    SIExtension* e = si->si_Extension;
    if (!(si->si_Format & kSfWave) || (si->si_Flags & kTfReadOnly) || !e || RecordingRunning) return 1;
    PageAccessGuard guard(1);
    if (si->si_Format & kSfReader) return FinishReaderFile(si, pi);
    if (!e->FilePointer) return 0;

    int64_t length = int64_t(si->si_FileSampleBytes) * si->si_Size;
    if (byteLimit >= 0)
        length = std::min(length, byteLimit);
    else
        length = std::min(length, e->LargeWaveCount > 1 ? e->sie_Parts[0].lwp_End : kMaxPartBytes);
    length = std::max<int64_t>(length, 0);

    const int64_t end = e->sie_DataOffset + length;
    if (plat::MmioSeek(e->FilePointer, end, 0) != end) {
        if (PlaybackRunning) return 0;
        if (!ReOpenSampleFile(si)) return 0;
        if (plat::MmioSeek(e->FilePointer, 0, 2) < e->sie_DataOffset) return 0;
    }
    plat::MmioHandle file = e->FilePointer;
    const uint32_t oldDataSize = e->sie_DataChunk.cksize;
    const int64_t oldRiffEnd = int64_t(e->sie_RiffChunk.dataOffset) + e->sie_RiffChunk.cksize;
    e->sie_DataChunk.flags |= plat::kMmioChunkDirty;
    if (plat::MmioAscend(file, &e->sie_DataChunk) != plat::kMmioOk) return 0;
    // Parts of a split file carry no chunks of their own after their data.
    const bool trailing = byteLimit < 0 || e->LargeWaveCount <= 1;
    // A large tail moved down in the file leaves its old copy behind the new end.
    bool cut = false;
    if (trailing && pi && (pi->pi_Flags & kPfWriteChunksOnClose)) {
        cut = e->sie_TailBytes > 0 && SamePath(e->sie_TailSource, e->sie_Path);
        if (!WriteTrailingChunks(si, pi, file)) return 0;
    } else if (trailing && e->sie_DataChunk.cksize == oldDataSize) {
        // Data of the same length: the file's own chunks after it are still in place and stay
        // inside the RIFF form (set to the data end, readers would ignore them).
        const int64_t here = plat::MmioSeek(file, 0, 1);
        const int64_t fileEnd = plat::MmioSeek(file, 0, 2);
        const int64_t keep = oldRiffEnd > here && oldRiffEnd <= fileEnd ? oldRiffEnd : here;
        if (plat::MmioSeek(file, keep, 0) != keep) return 0;
    }
    e->sie_RiffChunk.flags |= plat::kMmioChunkDirty;
    if (plat::MmioAscend(file, &e->sie_RiffChunk) != plat::kMmioOk) return 0;
    const uint16_t channels = uint16_t(si->si_Channels > 0 ? si->si_Channels : 1);
    const SampleWaveFormat wf = MakeFormat(si, channels);
    if (!RewriteFormat(file, e->sie_FmtChunk, wf)) return 0;
    e->sie_WaveFormat = wf;
    e->sie_FilePos = 0;
    if (plat::MmioFlush(file) != plat::kMmioOk) return 0;
    const int64_t riffEnd = int64_t(e->sie_RiffChunk.dataOffset) + e->sie_RiffChunk.cksize;
    if (cut && plat::MmioSeek(file, 0, 2) > riffEnd && !plat::SetFileLength(e->sie_Path, riffEnd)) return 0;
    return 1;
}

int32_t MoveWaveTail(SIExtension* e, plat::MmioHandle file, int64_t to) {
    if (!e || !file || e->sie_TailBytes <= 0 || to < 0) return e && file ? 1 : 0;
    const int64_t from = e->sie_TailOffset, bytes = e->sie_TailBytes;
    if (to == from) return 1;
    std::vector<uint8_t> buffer(size_t(std::min<int64_t>(bytes, 65536)));
    const int64_t step = int64_t(buffer.size());
    // Overlapping moves: downwards front to back, upwards back to front.
    for (int64_t done = 0; done < bytes;) {
        const int32_t n = int32_t(std::min<int64_t>(step, bytes - done));
        const int64_t offset = to < from ? done : bytes - done - n;
        if (plat::MmioSeek(file, from + offset, 0) != from + offset || plat::MmioRead(file, buffer.data(), n) != n ||
            plat::MmioSeek(file, to + offset, 0) != to + offset || plat::MmioWrite(file, buffer.data(), n) != n)
            return 0;
        done += n;
    }
    e->sie_TailOffset = to;
    return 1;
}
