/*
 * Writes a project's tracks as RIFF WAVE files, exports float tracks as 16-, 20- or 24-bit PCM,
 * and rewrites the headers of sample files on disk. A save first refuses a path that is one of the
 * project's own track files and flushes dirty pages; WriteFileSafely then opens the target and
 * calls back a writer, which puts down the format, the data and the trailing chunks in that order.
 * Sample data move block by block, from block memory or through a scratch buffer read from the
 * track's file. The header repair works on existing files in place and shares the format
 * structures with the writers.
 */
#include "project/WavWrite.h"

#include "core/ByteOrder.h"
#include "core/WaveHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

#include "core/FileNames.h"
#include "core/Memory.h"
#include "core/PageCache.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/DialogsService.h"
#include "core/services/EffectsService.h"
#include "core/services/MarkersService.h"
#include "core/services/SettingsService.h"
#include "core/services/SyncService.h"
#include "platform/base/File.h"
#include "project/Broadcast.h"
#include "project/FileSlot.h"
#include "project/ProjectFile.h"

// Starting values for the question RepairSampleFileHeaders asks. Each accepted answer is stored
// here, so the next file, and the next repair, begin from it.
WaveFormatChoice LastWaveFormatChoice{44100, 16, 2};

namespace {

constexpr uint32_t kFormWave = plat::FourCC('W', 'A', 'V', 'E');
constexpr uint32_t kWavWriteFmt = plat::FourCC('f', 'm', 't', ' ');
constexpr uint32_t kData = plat::FourCC('d', 'a', 't', 'a');
constexpr uint32_t kAfra = plat::FourCC('A', 'f', 'r', 'a');
constexpr MemType kWavWriteBufferType = 12;
constexpr int32_t kTextSaving = 21318;
// Room a RIFF form needs beside its data chunk: every size field is 32 bits.
constexpr int64_t kMaxRiffData = 0xFFFFFFFFll - 4096;
constexpr int64_t kLargeFile = 0x80000000ll;
// End assumed for the data of a file of kLargeFile bytes or more; it lies 16 bytes below 2 GiB, so
// the repaired sizes stay below 2 GiB as well.
constexpr int64_t kRepairDataEnd = 0x7FFFFFF0ll;


// A buffer of memory type 12 freed with its scope.
struct Buffer {
    // A size of zero or less leaves data null without an allocation, which WriteOneTrack uses for
    // a buffer it does not need. Users must test data before the first access.
    explicit Buffer(int32_t size) : bytes(size > 0 ? size : 0) {
        data = bytes ? static_cast<uint8_t*>(MyGlobalAlloc(bytes, kWavWriteBufferType)) : nullptr;
    }
    ~Buffer() { MyGlobalFree(data, bytes, kWavWriteBufferType); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    uint8_t* data;
    int32_t bytes;
};

// The progress display of a block walk; ends in every case.
class WalkProgress {
public:
    WalkProgress(int64_t blocks, int32_t textId) {
        StartProgress(&owner_, 0, blocks, textId, 0, 0, 0);
        // Step reports an abort when this flag is 0, so it is set again here; otherwise an abort
        // of an earlier operation would end this walk at its first block.
        ContinueProcessing = 1;
    }
    ~WalkProgress() { EndProgress(); }
    // Steps the bar; false when the user aborted.
    bool Step(int64_t block) {
        if (UserServices* s = GetUserServices()) s->StepProgressBar(&owner_, block);
        // Escape is not polled while the abort question is open or playback runs, but a flag
        // already cleared elsewhere still ends the walk on the next line.
        if (!AbortQuestionOpen && !PlaybackRunning) CheckEscapeAbort();
        return ContinueProcessing != 0;
    }
private:
    ProgressOwner owner_{};
};

// Block memory counts only in a track without kSfFile. A block of a file track is read from the
// file even when it has memory attached, which also decides whether its 8-bit values are signed or
// unsigned.
bool IsRamBlock(const SampleInfo* si, const BlockEntry* be) {
    return (be->be_Flags & kBeRam) && be->be_Memory && !(si->si_Format & kSfFile);
}

BlockEntry* NextBlock(BlockEntry* be) { return FromNode<BlockEntry>(ListNext(AsNode(be))); }
BlockEntry* FirstBlock(SampleInfo* si) { return FromNode<BlockEntry>(ListFirst(&si->si_BlockList)); }

// The block's bytes: the block memory of a RAM block (memory form: 8-bit signed), or the
// file's bytes read into `scratch` (file form: 8-bit unsigned). Null when the read failed.
uint8_t* BlockBytes(SampleInfo* si, BlockEntry* be, uint8_t* scratch, bool* fileForm) {
    if (IsRamBlock(si, be)) {
        *fileForm = false;
        return be->be_Memory;
    }
    *fileForm = true;
    // A block that has no memory in a track without a file has no source at all. The writers treat
    // the null as a failure, while GetFloatTrackPeak skips the block.
    if (!(si->si_Format & kSfFile)) return nullptr;
    return ReadPosition(si, scratch, be->be_Bytes, be->be_PhysStart) ? scratch : nullptr;
}

// An empty block counts as written; otherwise a short write is a failure, since the whole count
// must come back.
bool Write(plat::MmioHandle h, const void* data, int32_t bytes, const char* path) {
    return bytes <= 0 || WriteMmioFile(h, data, bytes, path, 1) == bytes;
}

// Rounds in the current rounding mode, by default half to even, so 2.5 becomes 2. The limits are
// applied while the value is still a double, because converting a double outside the range of
// int32_t is undefined; NaN is caught first since it would pass both comparisons and reach that
// conversion.
int32_t RoundClamp(double v, int32_t lo, int32_t hi) {
    if (!(v == v)) return 0;  // NaN
    const double r = std::nearbyint(v);
    return r <= lo ? lo : (r >= hi ? hi : int32_t(r));
}

// One track's stored values of one width, 8-bit as unsigned bytes when `unsigned8`.
int32_t WriteOneTrack(SampleInfo* si, plat::MmioHandle h, const char* path, bool unsigned8, bool packed24) {
    Buffer scratch(kBlockBytes);
    // Each 4-byte float becomes 3 bytes, so three quarters of a block are enough.
    Buffer packed(packed24 ? kBlockBytes / 4 * 3 : 0);
    if (!scratch.data || (packed24 && !packed.data)) return 0;
    const bool bytes8 = si->si_SampleBytes == 1;
    WalkProgress progress(si->si_Blocks, kTextSaving);
    int32_t n = 0;
    for (BlockEntry* be = FirstBlock(si); be; be = NextBlock(be), ++n) {
        if (!progress.Step(n)) return 0;
        bool fileForm = false;
        uint8_t* data = BlockBytes(si, be, scratch.data, &fileForm);
        if (!data) return 0;
        bool ok;
        if (packed24) {
            const int32_t count = be->be_Bytes / 4;
            FloatToPacked24(reinterpret_cast<const float*>(data), packed.data, count, 24);
            ok = Write(h, packed.data, count * 3, path);
        } else if (bytes8 && (fileForm != unsigned8)) {
            // RAM blocks are turned in place and back, so the project stays as it was.
            ConvertUnsigned8ToSigned(data, be->be_Bytes);
            // File bytes are unsigned and memory bytes signed, so a turn is needed exactly when
            // fileForm differs from unsigned8: a RAM block for unsigned output, or a file block
            // for signed output. In the two other cases the bytes already have the wanted form and
            // go out below as they are.
            ok = Write(h, data, be->be_Bytes, path);
            // Runs before ok is tested, so a failed write also leaves the project's memory
            // restored. A file block sits in the scratch buffer, which is read afresh for the next
            // block, and needs no turning back.
            if (!fileForm) ConvertUnsigned8ToSigned(data, be->be_Bytes);
        } else {
            ok = Write(h, data, be->be_Bytes, path);
        }
        if (!ok) return 0;
    }
    return 1;
}

// Two tracks interleaved value by value: width 1, 2 or 4 (packed24: floats as 3-byte PCM).
int32_t WriteTwoTracks(SampleInfo* a, SampleInfo* b, plat::MmioHandle h, const char* path, bool packed24) {
    const int32_t width = a->si_SampleBytes;
    // Values are paired by position, block against block. Tracks of different width, block count
    // or length could not be paired to the end, so they are refused before anything is written.
    if (b->si_SampleBytes != width || b->si_Blocks != a->si_Blocks || b->si_Size != a->si_Size) {
        DeadLocksDetected("Tracks differ in WriteSamplesByLayout", "WAVWRITE", __LINE__, 0);
        return 0;
    }
    // The output takes two values for each pair, so twice a block is the largest need, reached at
    // widths 1, 2 and 4. Packed floats use less, 6 bytes from every 8.
    Buffer left(kBlockBytes), right(kBlockBytes), out(2 * kBlockBytes);
    if (!left.data || !right.data || !out.data) return 0;
    WalkProgress progress(a->si_Blocks, kTextSaving);
    BlockEntry* bb = FirstBlock(b);
    int32_t n = 0;
    for (BlockEntry* ba = FirstBlock(a); ba && bb; ba = NextBlock(ba), bb = NextBlock(bb), ++n) {
        if (!progress.Step(n)) return 0;
        // Equal totals do not prove equal blocks, so each pair is compared too; the inner loops
        // take their count from the first track alone.
        if (ba->be_Bytes != bb->be_Bytes) {
            DeadLocksDetected("Blocks differ in WriteSamplesByLayout", "WAVWRITE", __LINE__, 0);
            return 0;
        }
        bool fileA = false, fileB = false;
        const uint8_t* l = BlockBytes(a, ba, left.data, &fileA);
        const uint8_t* r = BlockBytes(b, bb, right.data, &fileB);
        if (!l || !r) return 0;
        const int32_t count = ba->be_Bytes / width;
        int32_t bytes = 0;
        if (width == 1) {
            // Unsigned on disk: memory bytes are turned, file bytes already are.
            for (int32_t i = 0; i < count; ++i) {
                // Each side is decided by its own block, so a RAM block can be paired with a file
                // block. Adding 128 turns a signed 0 into 128 and -1, stored as 255, into 127.
                out.data[2 * i] = fileA ? l[i] : uint8_t(l[i] + 128);
                out.data[2 * i + 1] = fileB ? r[i] : uint8_t(r[i] + 128);
            }
            bytes = 2 * count;
        } else if (width == 2) {
            for (int32_t i = 0; i < count; ++i) {
                std::memcpy(out.data + 4 * i, l + 2 * i, 2);
                std::memcpy(out.data + 4 * i + 2, r + 2 * i, 2);
            }
            bytes = 4 * count;
        } else if (packed24) {
            for (int32_t i = 0; i < count; ++i) {
                // Converts one float at a time to place it directly: in pair 1 the left value goes
                // to bytes 6 to 8 and the right one to bytes 9 to 11.
                FloatToPacked24(reinterpret_cast<const float*>(l) + i, out.data + 6 * i, 1, 24);
                FloatToPacked24(reinterpret_cast<const float*>(r) + i, out.data + 6 * i + 3, 1, 24);
            }
            bytes = 6 * count;
        } else {
            for (int32_t i = 0; i < count; ++i) {
                std::memcpy(out.data + 8 * i, l + 4 * i, 4);
                std::memcpy(out.data + 8 * i + 4, r + 4 * i, 4);
            }
            bytes = 8 * count;
        }
        if (!Write(h, out.data, bytes, path)) return 0;
    }
    return 1;
}

SampleInfo* SecondTrack(ProjektInfo* pi) {
    SampleInfo* first = FirstTrack(pi);
    return first ? FromNode<SampleInfo>(ListNext(AsNode(first))) : nullptr;
}

// True when `path` names the file behind one of the project's tracks.
bool IsTrackFile(ProjektInfo* pi, const char* path) {
    // equivalent compares the files themselves and not the spelling, so a link or another relative
    // path to a track's file is found as well. With the error code it returns false instead of
    // throwing, which is the usual case for a target that does not exist yet.
    std::error_code ec;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SIExtension* e = FromNode<SampleInfo>(t)->si_Extension;
        if (e && e->sie_Path[0] && std::filesystem::equivalent(path, e->sie_Path, ec)) return true;
    }
    return false;
}

// A project wholly in memory has nothing to flush. Otherwise the flush is tried even with
// read-only sources, and only its failure is forgiven there.
bool WriteDirtyPages(ProjektInfo* pi) {
    bool fileBacked = false;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        if (FromNode<SampleInfo>(t)->si_Format & kSfFile) fileBacked = true;
    if (!fileBacked) return true;
    // Read-only sources have nothing to write; their pages are never dirty.
    return WriteAllPagesForProjekt(pi) != 0 || (pi->pi_State & kPsReadOnlySources);
}

bool WriteFmtChunk(ChunkWriter& w, const SampleWaveFormat& f) {
    uint8_t raw[kWaveFormatBytes];
    PutWaveFormatImage(raw, f);
    return w.WriteChunk(kWavWriteFmt, raw, kWaveFormatBytes) != 0;
}

// Adapter for WriteFileSafely: context must be the ProjektInfo that SaveWaveFile hands over.
int32_t WaveWriter(plat::MmioHandle h, const char* path, void* context) {
    return WriteWaveFile(static_cast<ProjektInfo*>(context), h, path);
}

// Carries the export arguments through the single context pointer of WriteFileSafely. It lives on
// the stack of SaveFloatAsPcm, which is enough because the writer runs before that call returns.
struct FloatExport {
    ProjektInfo* pi;
    int32_t channels;
    int32_t bits;
};

int32_t FloatWriter(plat::MmioHandle h, const char* path, void* context) {
    auto* x = static_cast<FloatExport*>(context);
    return WriteFloatAsPcmWave(x->pi, h, path, x->channels, x->bits);
}

// A name beside `path` that does not exist yet.
bool TemporaryName(const char* path, char* out) {
    char folder[kMaxPath], name[kMaxPath];
    SplitDirAndName(path, folder, name);
    // Kept between calls, so two names made for the same path within one second still differ.
    static uint32_t counter = 0;
    const uint32_t salt = plat::SecondsSince1970();
    for (int32_t i = 0; i < 1000; ++i) {
        // The salt is fixed during a call and the counter advances on each try, so the 1000 tries
        // run through the suffixes 000 to 999 once, starting after the last one used.
        const int n = std::snprintf(out, kMaxPath, "%s.%s.%08x%03u.tmp", folder, name, salt, ++counter % 1000);
        if (n <= 0 || n >= kMaxPath) return false;
        if (!plat::FileExists(out)) return true;
    }
    return false;
}

} // namespace

bool WriteTrailingChunks(ProjektInfo* pi, plat::MmioHandle h, const char* path) {
    // Both writers call this after the data chunk is ended and before Finish, so that the chunks
    // belong to the same form. For the broadcast chunks only a negative result is a failure; zero
    // passes.
    if (!svc::markers::WriteWaveMarkerChunks(pi, h, path, 1)) return false;
    SampleInfo* si = FirstTrack(pi);
    // An exported file carries no "levl": that chunk belongs to the track's own file.
    if (si && (si->si_State & kSsBroadcast) && WriteBroadcastChunksChecked(pi, si, h, 1) < 0) return false;
    return true;
}

// ---------------------------------------------------------------- conversions

void SwapBytes16(void* buffer, int32_t bytes) {
    auto* p = static_cast<uint8_t*>(buffer);
    // With an odd byte count the last byte has no partner and stays as it is.
    for (int32_t i = 0; i + 1 < bytes; i += 2) std::swap(p[i], p[i + 1]);
}

// Its own inverse, because subtracting 128 twice is 256, which is 0 in a byte: 200 becomes 72, and
// 72 becomes 200 again. WriteOneTrack relies on this to turn in both directions.
void ConvertUnsigned8ToSigned(void* buffer, int32_t bytes) {
    auto* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < bytes; ++i) p[i] = uint8_t(p[i] - 128);
}

// out must have room for 2 * count bytes and must not overlap the inputs, because writing runs
// ahead of reading.
void InterleaveBytes(const uint8_t* left, const uint8_t* right, uint8_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
}

// The same layout as InterleaveBytes, with the sign form of each byte turned on the way: 128
// becomes 0, and 0 becomes 128.
void InterleaveBytesFlipped(const uint8_t* left, const uint8_t* right, uint8_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        out[2 * i] = uint8_t(left[i] - 128);
        out[2 * i + 1] = uint8_t(right[i] - 128);
    }
}

void ScaleFloats(float* buffer, float factor, int32_t count) {
    for (int32_t i = 0; i < count; ++i) buffer[i] *= factor;
}

void ConvertPcm32ToFloat(float* out, const void* in, int32_t bytes) {
    const auto* p = static_cast<const uint8_t*>(in);
    // Copying through memcpy allows unaligned buffers, and each value is read before its result is
    // stored, so out may be the same buffer as in. Up to three bytes left over at the end are
    // ignored.
    for (int32_t i = 0; i < bytes / 4; ++i) {
        int32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        // Maps -2147483648 to -1.0. The largest positive value rounds to 1.0, as a float has too
        // few digits for the difference.
        const float f = float(double(v) * (1.0 / 2147483648.0));
        std::memcpy(reinterpret_cast<uint8_t*>(out) + 4 * i, &f, 4);
    }
}

void FloatToPacked24(const float* in, uint8_t* out, int32_t count, int32_t bits) {
    // 20-bit values sit in the top 20 bits of the 3-byte container.
    const int32_t shift = bits == 20 ? 4 : 0;
    // For 20 bits the shift is 4, top is 524287 and the scale 524288. Any other bits value is
    // handled as 24, with top 8388607 and scale 8388608.
    const int32_t top = (1 << (23 - shift)) - 1;
    const double scale = double(1 << (23 - shift));
    for (int32_t i = 0; i < count; ++i) {
        // Example: 0.5 at 20 bits gives 262144, times 16 is 4194304, stored as bytes 00 00 40; 24
        // bits gives the same bytes. 1.0 is clamped, to 7FFFF0 at 20 bits and 7FFFFF at 24. The
        // product replaces a left shift because v may be negative.
        const int32_t v = RoundClamp(double(in[i]) * scale, -top - 1, top) * (1 << shift);
        out[3 * i] = uint8_t(v);
        out[3 * i + 1] = uint8_t(v >> 8);
        out[3 * i + 2] = uint8_t(v >> 16);
    }
}

void FloatToPcm16(const float* in, uint8_t* out, int32_t count) {
    // Full scale is not symmetric: -1.0 gives -32768, while 1.0 would give 32768 and is clamped to
    // 32767.
    for (int32_t i = 0; i < count; ++i) PutU16(out + 2 * i, 0, uint32_t(RoundClamp(double(in[i]) * 32768.0, -32768, 32767)));
}

// ---------------------------------------------------------------- sample writers

int32_t WriteChannelData(ProjektInfo* /*pi*/, SampleInfo* si, plat::MmioHandle handle, const char* path,
                         int32_t conversion) {
    if (!si || !handle) return 0;
    // conversion matters for 8-bit tracks only: 1 writes them unsigned, other values signed. Wider
    // tracks go out as stored.
    return WriteOneTrack(si, handle, path, conversion == 1, false);
}

int32_t WriteSamplesByLayout(ProjektInfo* pi, plat::MmioHandle handle, int32_t code, const char* path) {
    SampleInfo* first = FirstTrack(pi);
    if (!first || !handle) return 0;
    // The code picks the number of tracks and whether the values are turned or packed; the value
    // width comes from the tracks themselves. WriteWaveFile passes 0 for a combination it has no
    // layout for, which ends in the default case.
    switch (code) {
    case 11:
    case 19:
        return WriteOneTrack(first, handle, path, false, false);
    case 17:
        return WriteOneTrack(first, handle, path, true, false);
    case 28:
        return WriteOneTrack(first, handle, path, false, true);
    case 10:
    case 16:
    case 18:
    case 27: {
        SampleInfo* second = SecondTrack(pi);
        if (!second) return 0;
        return WriteTwoTracks(first, second, handle, path, code == 27);
    }
    default:
        ShowMessage("NOT YET IMPLEMENTED", kMbOk);
        return 0;
    }
}

int32_t WriteWaveFile(ProjektInfo* pi, plat::MmioHandle handle, const char* path) {
    SampleInfo* si = FirstTrack(pi);
    if (!si || !handle) return 0;
    const int32_t tracks = TrackCount(pi);
    // The channel count of the header does not follow the number of tracks: one track marked
    // kSfStereo also gives 2. The layout code below depends on the track count instead.
    const uint16_t channels = (pi->pi_Mode == 2 || (si->si_Format & kSfStereo)) ? 2 : 1;
    SampleWaveFormat f{};
    f.wf_FormatTag = 1;
    f.wf_Channels = channels;
    f.wf_SamplesPerSec = uint32_t(pi->pi_Rate);
    f.wf_BitsPerSample = uint16_t(si->si_Bits);
    int32_t fileBytes = si->si_FileSampleBytes;
    int32_t code = 0;
    if (si->si_Bits == 32) {
        f.wf_FormatTag = 3;
        fileBytes = 4;
    } else if (si->si_Bits > 16 && si->si_SampleBytes == 4) {
        // Wider integer data are held as floats: written as 3-byte PCM, so that header and
        // data agree for every reader.
        f.wf_BitsPerSample = 24;
        fileBytes = 3;
    }
    // Example: 24-bit stereo at 44100 gives 3 * 44100 * 2 = 264600 bytes per second and a block
    // align of 6. Both use the width on disk, not the 4 bytes a value takes in memory.
    f.wf_AvgBytesPerSec = uint32_t(fileBytes) * f.wf_SamplesPerSec * channels;
    f.wf_BlockAlign = uint16_t(fileBytes * channels);
    const bool packed = fileBytes == 3;
    // The widths 1 and 2 are tested before packed, so only wider tracks can take the 3-byte
    // layouts 28 and 27. More than two tracks, or an unknown width, leave the code at 0 and the
    // write fails.
    if (tracks == 1)
        code = si->si_SampleBytes == 1 ? 17 : si->si_SampleBytes == 2 ? 11 : packed ? 28 : si->si_SampleBytes == 4 ? 19 : 0;
    else if (tracks == 2)
        code = si->si_SampleBytes == 1 ? 16 : si->si_SampleBytes == 2 ? 10 : packed ? 27 : si->si_SampleBytes == 4 ? 18 : 0;
    // Every chunk size is a 32-bit number.
    if (int64_t(si->si_Size) * fileBytes * (tracks == 2 ? 2 : 1) > kMaxRiffData) return 0;

    ChunkWriter w(handle, path);
    if (!w.BeginForm(kFormWave) || !WriteFmtChunk(w, f) || !w.BeginChunk(kData, 0)) return 0;
    const int32_t samples = WriteSamplesByLayout(pi, handle, code, path);
    if (!w.End() || !WriteTrailingChunks(pi, handle, path)) return 0;
    // Finish runs before samples is looked at, so the form is completed even after a failed or
    // aborted sample write. The result is then still 0, on which WriteFileSafely deletes its
    // target.
    return w.Finish() && samples ? 1 : 0;
}

int32_t WriteFileSafely(const char* path, int32_t (*writer)(plat::MmioHandle h, const char* path, void* context),
                        void* context) {
    if (!path || !*path || !writer) return 0;
    const bool exists = plat::FileExists(path);
    if (exists && plat::IsDirectory(path)) return 0;
    char target[kSamplePathBuffer];
    // An existing file is replaced only by a finished one: the new data go to a temporary name
    // first, and until the rename the old file stays as it was. A new file is written under its
    // own name directly.
    if (exists) {
        if (!TemporaryName(path, target)) return 0;
    } else {
        std::snprintf(target, sizeof target, "%s", path);
    }
    plat::MmioHandle h = OpenMmioFile(target, kOfCreate | kOfReadWrite, 1);
    if (!h) return 0;
    // The writer gets the final path, not the temporary name, for its own use of the name; the
    // handle is what leads to the target.
    int32_t ok = writer(h, path, context);
    // Closing can fail after every write seemed to succeed, so its result counts before the old
    // file is replaced.
    if (CloseMmioFile(h) != 0) ok = 0;
    if (ok && exists) {
        std::error_code ec;
        // The rename puts a different file in place of the old one, so the old permissions are
        // copied over first. This is best effort: an error here does not fail the save.
        const auto mode = std::filesystem::status(path, ec).permissions();
        if (!ec) std::filesystem::permissions(target, mode, ec);
        if (!plat::RenameFile(target, path)) ok = 0;
    }
    // Removes either the temporary file or the partly written new one. When path existed before,
    // target is the temporary name, so the old file is not deleted here.
    if (!ok) plat::DeleteFile(target);
    return ok ? 1 : 0;
}

int32_t SaveWaveFile(const char* path, ProjektInfo* pi) {
    if (!path || !pi || !FirstTrack(pi)) return 0;
    // Writing over the file the project reads from would destroy the data being written.
    if (IsTrackFile(pi, path)) return 0;
    // Comes before the target is created, so a failed flush leaves nothing behind on disk.
    if (!WriteDirtyPages(pi)) return 0;
    return WriteFileSafely(path, WaveWriter, pi);
}

int32_t SaveWaveProject(ProjektInfo* pi) {
    if (!pi) return 0;
    char path[kMaxPath];
    if (!JoinPath(pi->pi_Folder, pi->pi_Name, path)) return 0;
    SetProjektExtByFlags(path, pi->pi_Format);
    const int32_t result = SaveProjektFile(pi, path, 0, 0);
    // Announced only after a successful save, and only for a project whose format has kSfFile.
    if (result && (pi->pi_Format & kSfFile)) svc::sync::AnnounceSavedFile(path);
    return result;
}

// ---------------------------------------------------------------- float export

double GetFloatTrackPeak(ProjektInfo* pi, SampleInfo* si) {
    if (!pi || !si || si->si_SampleBytes != 4) return 0.0;
    Buffer scratch(kBlockBytes);
    if (!scratch.data) return 0.0;
    // Counted in single values, not frames: 1000 frames in a track of two channels are 2000
    // values.
    const int64_t limit = int64_t(pi->pi_Length) * (si->si_Channels == 2 ? 2 : 1);
    int64_t seen = 0;
    float peak = 0.0f;
    for (BlockEntry* be = FirstBlock(si); be && seen < limit; be = NextBlock(be)) {
        bool fileForm = false;
        const uint8_t* data = BlockBytes(si, be, scratch.data, &fileForm);
        // The last block may hold more values than the project's length covers; those beyond the
        // limit must not raise the peak.
        const int64_t count = std::min<int64_t>(be->be_Bytes / 4, limit - seen);
        // Added before the null test, so a block that cannot be read is skipped but still counts
        // towards the limit.
        seen += be->be_Bytes / 4;
        if (!data) continue;
        for (int64_t i = 0; i < count; ++i) {
            float v;
            std::memcpy(&v, data + 4 * i, 4);
            v = std::fabs(v);
            if (v > peak) peak = v;  // NaN compares false
        }
    }
    // The result is in 24-bit units: a peak of 1.0 returns 8388608, the figure WriteFloatAsPcmData
    // compares with.
    return double(peak) * 8388608.0;
}

int32_t WriteFloatAsPcmData(ProjektInfo* pi, plat::MmioHandle handle, int32_t bits, int32_t bytesPerSample,
                            int32_t channels, const char* path) {
    SampleInfo* si = FirstTrack(pi);
    if (!si || !handle || si->si_SampleBytes != 4) return 0;
    Buffer floats(kBlockBytes);
    Buffer out(kBlockBytes / 4 * bytesPerSample);
    if (!floats.data || !out.data) return 0;
    const double peak = GetFloatTrackPeak(pi, si);
    // Only tracks above full scale are changed. A peak of 2.0 arrives as 16777216 and gives the
    // factor 0.5; a quieter track keeps 1.0 and is not raised. The peak needs a complete pass over
    // the track before the first value can be written.
    const float factor = peak > 8388608.0 ? float(8388608.0 / peak) : 1.0f;
    void* dither = svc::effects::CreateExportDither(bits, pi->pi_Rate);
    void* dither2 = channels > 1 ? svc::effects::CreateExportDither(bits, pi->pi_Rate) : nullptr;
    int32_t ok = 1;
    {
        WalkProgress progress(si->si_Blocks, kTextSaving);
        const int64_t limit = int64_t(pi->pi_Length) * channels;
        int64_t done = 0;
        int32_t n = 0;
        for (BlockEntry* be = FirstBlock(si); be && done < limit; be = NextBlock(be), ++n) {
            if (!progress.Step(n)) {
                // Leaves the loop rather than the method, since the dither objects are freed below
                // and the progress display ends with this scope.
                ok = 0;
                break;
            }
            const int32_t count = int32_t(std::min<int64_t>(be->be_Bytes / 4, limit - done));
            if (IsRamBlock(si, be)) {
                // Copied even though the block is in memory, because the scaling below works in
                // place and would otherwise change the project.
                std::memcpy(floats.data, be->be_Memory, size_t(count) * 4);
            } else if (!ReadPosition(si, floats.data, count * 4, be->be_PhysStart)) {
                ok = 0;
                break;
            }
            auto* f = reinterpret_cast<float*>(floats.data);
            if (factor != 1.0f) ScaleFloats(f, factor, count);
            // Without a dither object the values are only rounded and clamped, by the converter
            // that fits the sample width.
            if (dither)
                svc::effects::DitherFloatToPcm(dither, dither2, f, out.data, count, bits, channels);
            else if (bytesPerSample == 2)
                FloatToPcm16(f, out.data, count);
            else
                FloatToPacked24(f, out.data, count, bits);
            if (!Write(handle, out.data, count * bytesPerSample, path)) {
                ok = 0;
                break;
            }
            done += count;
        }
    }
    if (dither) svc::effects::FreeExportDither(dither);
    if (dither2) svc::effects::FreeExportDither(dither2);
    return ok;
}

int32_t WriteFloatAsPcmWave(ProjektInfo* pi, plat::MmioHandle handle, const char* path, int32_t channels,
                            int32_t bits) {
    if (!pi || !handle || channels < 1 || channels > 2 || (bits != 16 && bits != 20 && bits != 24)) return 0;
    const int32_t bytes = bits == 16 ? 2 : 3;
    // The size is known before the data are written, so an export too large for 32-bit fields is
    // refused early. Example: 441000 frames of 24-bit stereo are 441000 * 3 * 2 = 2646000 bytes.
    const int64_t dataBytes = int64_t(pi->pi_Length) * bytes * channels;
    if (dataBytes > kMaxRiffData) return 0;
    SampleWaveFormat f{};
    f.wf_FormatTag = 1;
    f.wf_Channels = uint16_t(channels);
    f.wf_SamplesPerSec = uint32_t(pi->pi_Rate);
    // At 20 bits the header keeps 20 here while the block align counts 3 bytes per value, matching
    // the container FloatToPacked24 fills.
    f.wf_BitsPerSample = uint16_t(bits);
    f.wf_BlockAlign = uint16_t(bytes * channels);
    f.wf_AvgBytesPerSec = f.wf_SamplesPerSec * uint32_t(bytes * channels);

    uint8_t afra[12] = {};
    PutU16(afra, 0, 5);
    afra[2] = 6;
    afra[3] = 0;
    // The data size is the only part of this chunk that depends on the project; the other bytes
    // are fixed.
    PutU32(afra, 4, uint32_t(dataBytes));
    ChunkWriter w(handle, path);
    if (!w.BeginForm(kFormWave) || !WriteFmtChunk(w, f) || !w.WriteChunk(kAfra, afra, 12) ||
        !w.BeginChunk(kData, uint32_t(dataBytes)))
        return 0;
    const int32_t samples = WriteFloatAsPcmData(pi, handle, bits, bytes, channels, path);
    if (!w.End() || !WriteTrailingChunks(pi, handle, path)) return 0;
    return w.Finish() && samples ? 1 : 0;
}

int32_t SaveFloatAsPcm(const char* path, ProjektInfo* pi, int32_t channels, int32_t bits) {
    // The tests run from left to right, so pages are flushed only once the path is known not to be
    // a track's file.
    if (!path || !pi || IsTrackFile(pi, path) || !WriteDirtyPages(pi)) return 0;
    FloatExport x{pi, channels, bits};
    if (!WriteFileSafely(path, FloatWriter, &x)) return 0;
    // No stale project or overview file may be taken for the new file.
    char other[kMaxPath];
    std::snprintf(other, sizeof other, "%s", path);
    if (SetExtHDP(other, 1) && plat::FileExists(other)) plat::DeleteFile(other);
    // The extension was changed in place above, so the name is built again from path. Neither
    // deletion affects the result, as the export itself is already complete.
    std::snprintf(other, sizeof other, "%s", path);
    if (SetFileExtension(other, kExtH0, 1) && plat::FileExists(other)) plat::DeleteFile(other);
    return 1;
}

int32_t ExportFloatAsPcm(ProjektInfo* pi, int32_t bits, const char* givenPath) {
    SampleInfo* si = FirstTrack(pi);
    if (!si || (bits != 16 && bits != 20 && bits != 24)) return 0;
    if (si->si_Bits != 32) {
        ShowMessage("Only 32 Bit Float projects can be exported this way", kMbOk);
        return 0;
    }
    if (TrackCount(pi) >= 2) {
        ShowMessage("Export only allowed with Mono or Stereo projects", kMbOk);
        return 0;
    }
    char path[kMaxPath];
    if (givenPath) {
        std::snprintf(path, sizeof path, "%s", givenPath);
    } else {
        char name[kMaxPath], stem[kMaxPath], folder[kMaxPath] = "";
        SplitPath(pi->pi_Name, nullptr, nullptr, stem, nullptr);
        // The bit depth goes into the proposed name, so "song" at 24 bits is offered as
        // "song24.WAV". A name that does not fit is refused instead of being cut.
        if (std::snprintf(name, sizeof name, "%s%d.WAV", stem, bits) >= int(sizeof name)) return 0;
        GetDefaultAudioDir(folder);
        svc::settings::KindFolder(5, folder);
        MakeUniqueFileName(nullptr, name, folder, kExtWAV);
        // Leaving this dialog counts as handled and returns 1, whereas declining to overwrite
        // further down returns 0.
        if (!svc::dialogs::AskExportFileName(folder, name, path)) return 1;
    }
    // Has to come before the existence test, which must look at the name that will really be
    // written.
    SetExtWAV(path, 0);
    if (plat::FileExists(path)) {
        char text[kMaxPath + 64];
        std::snprintf(text, sizeof text, "The project\n%s\nalready exists!", path);
        if (!AskTwoChoices(text, 333, 21368, nullptr, 0)) return 0;
    }
    char folder[kMaxPath];
    GetDirOfPath(path, folder);
    // Stored before the export starts, so the folder is remembered even when the export then
    // fails.
    svc::settings::SetKindFolder(5, folder);
    return SaveFloatAsPcm(path, pi, si->si_Channels == 2 ? 2 : 1, bits);
}

// ---------------------------------------------------------------- header repair

namespace {

// Where a sample file's own chunks still stand: the fmt chunk and the data's first byte.
struct StandingHeader {
    plat::MmioChunk fmt;
    // Offset from the start of the file, meaningful only after FindStandingHeader returned true.
    int64_t dataAt = 0;
    bool extensible = false;
    uint32_t channelMask = 0;
};

bool FindStandingHeader(plat::MmioHandle h, StandingHeader* out) {
    plat::MmioChunk riff, data;
    riff.fccType = plat::FourCC('W', 'A', 'V', 'E');
    out->fmt = plat::MmioChunk{};
    out->fmt.ckid = plat::FourCC('f', 'm', 't', ' ');
    data.ckid = plat::FourCC('d', 'a', 't', 'a');
    if (plat::MmioSeek(h, 0, 0) != 0 || plat::MmioDescend(h, &riff, nullptr, plat::kMmioFindRiff) != plat::kMmioOk ||
        plat::MmioDescend(h, &out->fmt, &riff, plat::kMmioFindChunk) != plat::kMmioOk || out->fmt.cksize < 16)
        return false;
    uint8_t raw[kWaveExtensibleBytes] = {};
    // At most the extensible size is read, so a longer chunk cannot overrun raw; a shorter one
    // leaves the rest of raw zero.
    const int32_t want = int32_t(std::min<uint32_t>(out->fmt.cksize, kWaveExtensibleBytes));
    WaveFmtInfo info;
    if (plat::MmioRead(h, raw, want) != want || !ParseWaveFormat(raw, want, &info)) return false;
    out->extensible = info.extensible;
    out->channelMask = info.channelMask;
    // The RIFF chunk's data begin with the 4-byte form type, so its first inner chunk starts 4
    // bytes later. The search for the data restarts there because the reads above left the
    // position inside the fmt chunk; this also finds data standing before it.
    const int64_t first = int64_t(riff.dataOffset) + 4;
    if (plat::MmioSeek(h, first, 0) != first || plat::MmioDescend(h, &data, &riff, plat::kMmioFindChunk) != plat::kMmioOk)
        return false;
    out->dataAt = data.dataOffset;
    return true;
}

} // namespace

int32_t FindFileIgnoringCase(char* path) {
    if (!path || !*path) return 0;
    if (plat::FileExists(path)) return 1;
    char folder[kMaxPath], name[kMaxPath];
    SplitDirAndName(path, folder, name);
    std::error_code ec;
    // A folder that cannot be opened gives an empty walk and so the result 0. If several names
    // differ only in case, the first one the directory yields is taken, and that order is not
    // defined.
    for (const auto& entry : std::filesystem::directory_iterator(folder[0] ? folder : ".", ec)) {
        const std::string found = entry.path().filename().string();
        if (strcasecmp(found.c_str(), name) != 0) continue;
        char joined[kMaxPath];
        if (!JoinPath(folder, found.c_str(), joined)) return 0;
        // The found name overwrites the caller's text, so path must point to a buffer with room
        // for the joined path.
        std::memcpy(path, joined, std::strlen(joined) + 1);
        return 1;
    }
    return 0;
}

int32_t RepairSampleFileHeaders(const char* projectPath, const RepairHeader* header) {
    if (!projectPath || !header) return 0;
    int32_t result = 1;
    const int32_t tracks = std::clamp(header->rh_Channels, 0, 16);
    // A failure marks the result and goes on with the next track, so one bad file does not keep
    // the others from being repaired. A file that is not found is passed over without making the
    // result 0.
    for (int32_t n = 0; n < tracks; ++n) {
        char name[kSamplePathBuffer];
        if (!MakeSampleFileNameFromPath(projectPath, n, name, header->rh_Format | kSfWave, tracks)) {
            result = 0;
            continue;
        }
        if (!FindFileIgnoringCase(name)) continue;
        const int64_t size = plat::FileSize(name);
        WaveFormatChoice choice = LastWaveFormatChoice;
        // The project's rate and bits replace the remembered ones only when plausible: a rate from
        // 101 to 999999, and 8 to 32 bits. The user still confirms or changes them.
        if (header->rh_Rate > 100 && header->rh_Rate < 1000000) choice.wfc_Rate = header->rh_Rate;
        if (header->rh_Bits >= 8 && header->rh_Bits <= 32) choice.wfc_Bits = header->rh_Bits;
        choice.wfc_Channels = (header->rh_Format & kSfStereo) ? 2 : 1;
        {
            char title[kMaxPath];
            GetNameOfPath(name, title);
            if (!svc::dialogs::AskWaveFormat(title, &choice)) {
                result = 0;
                continue;
            }
            if (choice.wfc_Rate > 0) LastWaveFormatChoice.wfc_Rate = choice.wfc_Rate;
            LastWaveFormatChoice.wfc_Bits = choice.wfc_Bits;
            LastWaveFormatChoice.wfc_Channels = choice.wfc_Channels;
        }
        const int32_t bits = std::clamp(choice.wfc_Bits, 8, 32);
        const int32_t channels = std::clamp(choice.wfc_Channels, 1, 2);
        const uint32_t align = uint32_t(BitsToFileBytes(bits) * channels);
        SampleWaveFormat wf{};
        wf.wf_FormatTag = bits == 32 ? 3 : 1;  // 32-bit sample files hold floats
        wf.wf_Channels = uint16_t(channels);
        wf.wf_SamplesPerSec = uint32_t(choice.wfc_Rate);
        wf.wf_AvgBytesPerSec = align * uint32_t(choice.wfc_Rate);
        wf.wf_BlockAlign = uint16_t(align);
        wf.wf_BitsPerSample = uint16_t(bits);

        FileSlot h(OpenMmioFile(name, kOfReadWrite, 1));
        if (!h) {
            result = 0;
            continue;
        }
        // Chunks that still stand keep their places: a canonical header written over a longer
        // one would shift every sample (and swap the channels of an odd shift).
        StandingHeader standing;
        const bool inPlace = FindStandingHeader(h.Get(), &standing);
        // 44 is the length of the plain header: 12 bytes for RIFF, size and form type, 24 for the
        // fmt chunk and 8 for the head of the data chunk.
        const int64_t dataAt = inPlace ? standing.dataAt : 44;
        // The data run to the end of the file (or 2 GB), in whole frames.
        const int64_t end = size >= kLargeFile ? kRepairDataEnd : size;
        // Example: a file of 1003 bytes with data at 44 and an align of 4 has 959 bytes left,
        // which are 239 whole frames or 956 bytes. A file shorter than its header gives 0.
        const int64_t dataBytes = std::max<int64_t>(0, (end - dataAt) / align * align);
        // The RIFF size leaves out its own first 8 bytes, so the example gives 44 - 8 + 956 = 992.
        // Odd data count one pad byte more, as RIFF chunks are aligned to even offsets.
        const uint32_t riffSize = uint32_t(dataAt - 8 + dataBytes + (dataBytes & 1));
        bool ok;
        if (inPlace) {
            uint8_t fmt[kWaveExtensibleBytes], size32[4];
            // The longer image is written only where the standing chunk has room for it; otherwise
            // it would run over the chunk behind. The chunk's own size field is left alone.
            const bool extensible = standing.extensible && standing.fmt.cksize >= uint32_t(kWaveExtensibleBytes);
            if (extensible)
                PutExtensibleFormatImage(fmt, wf, standing.channelMask);
            else
                PutWaveFormatImage(fmt, wf);
            const int32_t fmtBytes = extensible ? kWaveExtensibleBytes : kWaveFormatBytes;
            const int64_t fmtAt = int64_t(standing.fmt.dataOffset);
            PutU32(size32, 0, riffSize);
            // The RIFF size sits at offset 4. The three writes are chained through ok, so the
            // first failure stops the later ones.
            ok = plat::MmioSeek(h.Get(), 4, 0) == 4 && WriteMmioFile(h.Get(), size32, 4, name, 1) == 4;
            ok = ok && plat::MmioSeek(h.Get(), fmtAt, 0) == fmtAt && WriteMmioFile(h.Get(), fmt, fmtBytes, name, 1) == fmtBytes;
            PutU32(size32, 0, uint32_t(dataBytes));
            // A chunk's size field is the last 4 bytes before its data.
            ok = ok && plat::MmioSeek(h.Get(), dataAt - 4, 0) == dataAt - 4 && WriteMmioFile(h.Get(), size32, 4, name, 1) == 4;
        } else {
            uint8_t raw[44];
            std::memcpy(raw, "RIFF", 4);
            PutU32(raw, 4, riffSize);
            std::memcpy(raw + 8, "WAVEfmt ", 8);
            PutU32(raw, 16, 16);
            PutWaveFormatImage(raw + 20, wf);
            std::memcpy(raw + 36, "data", 4);
            PutU32(raw, 40, uint32_t(dataBytes));
            ok = plat::MmioSeek(h.Get(), 0, 0) == 0 && WriteMmioFile(h.Get(), raw, 44, name, 1) == 44;
        }
        // Close stands first in the condition so that it runs even when a write has failed.
        if (h.Close() != 0 || !ok) result = 0;
    }
    return result;
}
