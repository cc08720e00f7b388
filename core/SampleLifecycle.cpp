/*
 * Creates, resizes, copies and deletes sample records together with their blocks, files and
 * overview levels. A sample is a list of blocks of at most 64 KB: RAM blocks own their memory,
 * while file blocks only describe a range that the page cache loads. CreateSample picks the way by
 * the low bits of the format and builds the blocks; SetSampleSize grows or shrinks them and then
 * the file; DeleteSample writes pages back, finishes the file and frees everything. Block ranges,
 * si_Size, the matching pages and the file length have to change in step, under the page and list
 * locks. New files are made under a temporary name when the target exists, so a failed creation
 * can be undone.
 */
#include "core/SampleLifecycle.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>

#include "core/AudioReader.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/LargeWave.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/RecordMemory.h"
#include "core/PageCache.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RawChunks.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "core/WaveHeader.h"
#include "core/services/AnalysisService.h"
#include "core/services/BroadcastService.h"
#include "core/services/EditService.h"
#include "core/services/MediaService.h"
#include "core/services/ReadAheadService.h"
#include "core/services/RecordsService.h"
#include "core/TextCopy.h"
#include "platform/base/File.h"
#include "platform/base/Untraced.h"

namespace {

// Puts a block of `bytes` bytes of `sb`-byte values behind the sample's last block.
void AppendBlock(SampleInfo* si, BlockEntry* be, int32_t bytes, int32_t sb) {
    // The start is the size before this block is counted, so si_Size may only grow at the end.
    // With 32768 values present, 65536 bytes of 2-byte values give values 32768 to 65536 and
    // physical bytes 65536 to 131072. The width is passed in because si_SampleBytes may not be set
    // yet while a sample is being built.
    be->be_Bytes = bytes;
    be->be_Start = int32_t(si->si_Size);
    be->be_End = be->be_Start + bytes / sb;
    be->be_PhysStart = int64_t(be->be_Start) * sb;
    be->be_PhysEnd = int64_t(be->be_End) * sb;
    ListPushBack(&si->si_BlockList, AsNode(be), &si->si_Blocks);
    si->si_Size += bytes / sb;
}

constexpr const char* kSampleLifecycleModule = "INTERN";
constexpr MemType kSampleType = 8;
constexpr MemType kExtensionType = 9;
constexpr MemType kBlockMemoryType = 11;
// The most data bytes one file takes; SetFileDataLength and FileSampleInfo leave anything beyond
// it to the large-wave parts.
constexpr int64_t kMaxFilePartBytes = 0x7FFF0000;
constexpr int32_t kStrCannotCreate = 393;
constexpr int32_t kStrCutting = 21303;
constexpr int32_t kEnvelopes = 20;
// si_TrackSettings places of the three values every new track gets.
constexpr int kTrackSettingFour = 1, kTrackSettingMinus1 = 2, kTrackSettingMinus2 = 3;
// The program-wide devices a new track takes.
constexpr const char* kSectionSpecial = "Special";

bool IsFileSample(const SampleInfo* si) { return (si->si_Format & kSfFile) && si->si_Extension; }

int32_t Channels(uint32_t format) { return (format & kSfStereo) ? 2 : 1; }

// Finds the cached page by sample and exact value range, not by block pointer. A block whose range
// is changed before its page is looked up therefore no longer finds it, which is why the resize
// code asks first and changes the ends afterwards. Callers hold the page lock.
PageEntry* FindPageOfBlock(SampleInfo* si, const BlockEntry* be) {
    if (!Global) return nullptr;
    for (ListNode* n = ListFirst(&Global->sb_PageList); n; n = ListNext(n)) {
        auto* pe = FromNode<PageEntry>(n);
        if (pe->pe_SI == si && pe->pe_Start == be->be_Start && pe->pe_End == be->be_End) return pe;
    }
    return nullptr;
}

// Pages that no longer belong to any block of the sample must not keep pointing at it.
void DetachPage(PageEntry* pe) {
    // Clearing the dirty bit gives up unwritten values, so a caller that still needs them has to
    // write the page first.
    pe->pe_Flags &= ~kPeDirty;
    pe->pe_SI = nullptr;
    pe->pe_Block = nullptr;
}

void DropAllPagesOf(SampleInfo* si) {
    if (!Global) return;
    PageAccessGuard guard(1);
    for (ListNode* n = ListFirst(&Global->sb_PageList); n; n = ListNext(n)) {
        auto* pe = FromNode<PageEntry>(n);
        if (pe->pe_SI == si) DetachPage(pe);
    }
}

BlockEntry* NewBlock() {
    BlockEntry* be = CreateBlockEntry();
    // Zeroed flags and a null memory pointer are what marks a file block; RAM callers add memory
    // and kBeRam themselves.
    if (be) std::memset(be, 0, sizeof *be);
    return be;
}

// New RAM memory is silence, never what the heap held before.
uint8_t* NewBlockMemory(int32_t bytes) {
    auto* m = static_cast<uint8_t*>(MyGlobalAlloc(bytes, kBlockMemoryType));
    if (m) std::memset(m, 0, size_t(bytes));
    return m;
}

void FreeBlocks(SampleInfo* si) {
    // A track without blocks (an undo copy's, a track emptied before) has nothing to take.
    if (ListIsEmpty(&si->si_BlockList)) {
        si->si_Size = 0;
        return;
    }
    ListAccessGuard guard(1);
    while (ListNode* n = ListTakeFirstUnlocked(&si->si_BlockList, &si->si_Blocks)) {
        auto* be = FromNode<BlockEntry>(n);
        // The release passes be_Bytes as the size of the allocation, so for a RAM block be_Bytes
        // must stay the allocated size even where its end has moved forward.
        if ((be->be_Flags & kBeRam) && be->be_Memory) MyGlobalFree(be->be_Memory, be->be_Bytes, kBlockMemoryType);
        FreeBlockEntry(be);
    }
    si->si_Size = 0;
}

void FreeExtension(SampleInfo* si) {
    SIExtension* e = si->si_Extension;
    if (!e) return;
    // The part files close before the main file, and the reader is deleted with the extension.
    // Code that does not own the reader must clear sie_Reader before coming here, as the failure
    // paths of FileSampleInfo and OpenSampleFile do.
    CloseLargeWaveParts(si);
    CloseMmioFile(e->FilePointer);
    e->FilePointer = nullptr;
    delete e->sie_Reader;
    svc::broadcast::FreeSampleBroadcast(e);
    if (e->sie_CodingHistory) MyGlobalFree(e->sie_CodingHistory, e->sie_CodingHistoryLength, kExtensionType);
    if (e->sie_ExtraChunks) MyGlobalFree(e->sie_ExtraChunks, e->sie_ExtraChunksLength, kExtensionType);
    MyGlobalFree(e, int32_t(sizeof(SIExtension)), kExtensionType);
    si->si_Extension = nullptr;
}

SIExtension* NewExtension(SampleInfo* si, const char* path, const char* failure) {
    auto* e = static_cast<SIExtension*>(MyGlobalAlloc(int32_t(sizeof(SIExtension)), kExtensionType));
    if (!e) {
        DeadLocksDetected(failure, kSampleLifecycleModule, __LINE__, 0);
        return nullptr;
    }
    std::snprintf(e->sie_Path, sizeof e->sie_Path, "%s", path ? path : "");
    // Attached at once, so that from here on FreeExtension can clean up after any later failure.
    si->si_Extension = e;
    return e;
}

int64_t FileTimeOf(const char* path) {
    // A memory file has no time on disk: asking the disk would only fail, at a lookup's cost.
    if (plat::IsMemoryFilePath(path)) return 0;
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(path, ec);
    // A failed lookup gives 0, which FreeSampleData reads as no time to restore.
    return ec ? 0 : int64_t(t.time_since_epoch().count());
}

void RestoreFileTime(const char* path, int64_t ticks) {
    std::error_code ec;
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type(std::filesystem::file_time_type::duration(ticks)), ec);
}

// Hands the caller's reader to the extension and adds its source kind to the format. The format is
// a reference because both callers store it in si_Format only afterwards. Until creation has
// succeeded the reader still belongs to the caller.
void TakeReader(ProjektInfo* pi, SampleInfo* si, uint32_t& format, const char* path, NewSampleParams* params) {
    SIExtension* e = si->si_Extension;
    const bool readOnly = svc::media::IsReaderReadOnly(params->np_Reader) != 0;
    if (readOnly) si->si_Flags |= kTfReadOnly;
    e->sie_Reader = params->np_Reader;
    e->sie_ReaderKind = params->np_ReaderKind;
    uint32_t kind = 0;
    switch (params->np_ReaderKind) {
    case 1: kind = kSfSourceMp3; break;
    case 5: kind = kSfSourceAiff; break;
    case 7: kind = kSfSourceOgg; break;
    // Kind 2 covers two sources that only the file name tells apart: a .wav name adds no source
    // bit, another extension counts as kSfSourceOther.
    case 2: kind = HasExtension(path, ".wav") ? 0u : uint32_t(kSfSourceOther); break;
    default: break;
    }
    format |= kind;
    if (pi) pi->pi_Format |= kind;
}

// Trailing chunks too large to keep in memory stay in the file after the data: before the
// data grow over them they move out of the way, so a later finish can write them back.
// The caller holds PageAccess. The file's length then keeps the tail.
bool MakeRoomBeforeTail(SampleInfo* si, int64_t newSize, int64_t* length) {
    SIExtension* e = si->si_Extension;
    // Only a tail lying in this very file can be overwritten by growing data; one kept in another
    // source file needs no room here.
    if (!e || e->sie_TailBytes <= 0 || !e->FilePointer || std::strcmp(e->sie_TailSource, e->sie_Path) != 0)
        return true;
    // The first byte past the new data, with one to spare. At data offset 44, 2-byte values and
    // 1000000 values this is 2000045. With a tail at 1500000 the tail moves to (2000045 + 1048576)
    // rounded down to even, 3048620, and the length asked for is 3048621 plus the tail bytes,
    // which covers it.
    const int64_t end = e->sie_DataOffset + newSize * std::max(si->si_FileSampleBytes, 1) + 1;
    *length = std::max(*length, std::max(end, e->sie_TailOffset) + e->sie_TailBytes +
                                    (end > e->sie_TailOffset ? (int64_t(1) << 20) : 0));
    // The data still end before the tail, so nothing moves; the length raised above already keeps
    // the tail from being cut off.
    if (end <= e->sie_TailOffset) return true;
    // Room for further growth, so that not every step moves the tail again.
    const int64_t to = (end + (int64_t(1) << 20)) & ~int64_t(1);
    // On failure the caller must not lengthen the data, since they would run over chunks that
    // exist nowhere else in memory.
    if (MoveWaveTail(e, e->FilePointer, to)) return true;
    DeadLocksDetected("The trailing chunks could not be moved in SetFileDataLength", kSampleLifecycleModule, __LINE__, 0);
    return false;
}

// Sets the data length of a file-backed sample's file: through its reader, its large-wave
// parts or one file length.
int32_t SetFileDataLength(SampleInfo* si, int64_t newSize) {
    // Returns 1 when the file has the asked length and 0 otherwise. newSize counts values over
    // both channels, and the caller has made sure that the extension exists.
    SIExtension* e = si->si_Extension;
    PageAccessGuard guard(1);
    if (e->FilePointer) SeekMmioFile(e->FilePointer, 0, 1);
    // The remembered position follows the seek to the start, so the next access does not rely on a
    // place from before the length change.
    e->sie_FilePos = 0;
    const int64_t bytes = int64_t(si->si_FileSampleBytes) * newSize;
    if (si->si_Format & kSfReader) {
        // A reader sample without its reader has no file to change, which counts as done.
        if (!e->sie_Reader) return 1;
        const int32_t channels = si->si_Channels > 0 ? si->si_Channels : 1;
        // The reader counts frames, not values: 88200 stereo values become 44100.
        return svc::media::SetReaderLength(si, e->sie_Reader, newSize / channels) ? 1 : 0;
    }
    // Checked before the single-file path, because a sample already spread over parts has to stay
    // with them even when it shrinks below the limit.
    if (e->LargeWaveCount > 1 || bytes > kMaxFilePartBytes) return SetLargeWaveLength(si, bytes);
    int64_t length = bytes + e->sie_DataOffset;
    if (!MakeRoomBeforeTail(si, newSize, &length)) return 0;
    // The length call below takes 32 bits, so a longer file is refused rather than cut by the
    // cast.
    if (length > INT32_MAX) return 0;
    return SetMmioFileLength(&e->FilePointer, int32_t(length), 0, e->sie_Path) == int32_t(length) ? 1 : 0;
}

// A new stretch of an 8-bit sample file holds silence: 0x80 as the file stores it (a file
// lengthened by the file system reads back as full negative values).
int32_t FillByteSilence(SampleInfo* si, int64_t from, int64_t to) {
    // Wider formats are silent at zero and a reader manages its own file, so both report success
    // with nothing written. For the samples that go on, one value is one byte and from and to
    // serve as byte positions.
    if (!IsByteSample(si) || (si->si_Format & kSfReader) || !si->si_Extension) return 1;
    uint8_t silence[16384];
    std::memset(silence, 0x80, sizeof silence);
    for (int64_t at = from; at < to;) {
        // Written in pieces of the buffer size: 0 to 40000 goes out as 16384, 16384 and 7232
        // bytes.
        const int32_t n = int32_t(std::min<int64_t>(int64_t(sizeof silence), to - at));
        if (WriteSampleData(si, silence, at, n, 0) != n) return 0;
        at += n;
    }
    return 1;
}

// A file being made over an existing one is made under a free name beside it and moved
// over it only when complete; a file kept in place keeps its old header bytes for a failure.
struct FilePlan {
    std::string target;     // the caller's path
    std::string made;       // the file actually made ("" when the target was opened in place)
    bool existed = false;
    // Stays -1 while no old header is held, and RestoreHead then leaves the target alone.
    int64_t oldSize = -1;
    uint8_t oldHead[kWaveHeaderBytes] = {};
    int32_t oldHeadBytes = 0;
};

// Tries names such as take.wav.~1 with a counter that runs on between calls, so names just handed
// out are not tried again. After 1000 names that are taken or too long it gives up with an empty
// string, which OpenOrMake treats as failure.
std::string FreeSiblingName(const std::string& path) {
    static int32_t counter = 0;
    for (int32_t i = 0; i < 1000; ++i) {
        std::string name = path + ".~" + std::to_string(++counter);
        if (name.size() < size_t(kMaxPath) && !plat::FileExists(name.c_str())) return name;
    }
    return std::string();
}

void SaveHead(FilePlan& plan) {
    plat::RawFile f;
    plan.oldSize = plat::FileSize(plan.target.c_str());
    if (!f.Open(plan.target.c_str(), plat::RawFile::kRead)) return;
    const int64_t n = f.Read(plan.oldHead, kWaveHeaderBytes);
    // A failed read counts as zero saved bytes; RestoreHead then only sets the length back.
    plan.oldHeadBytes = int32_t(n > 0 ? n : 0);
}

void RestoreHead(const FilePlan& plan) {
    if (plan.oldSize < 0) return;
    plat::RawFile f;
    if (!f.Open(plan.target.c_str(), plat::RawFile::kReadWrite)) return;
    if (plan.oldHeadBytes > 0) {
        f.Seek(0, 0);
        f.Write(plan.oldHead, plan.oldHeadBytes);
    }
    // Setting the length last cuts off whatever the failed attempt had added behind the old end.
    f.SetLength(plan.oldSize);
}

// Opens (keep-file-time) or makes the file; the extension's path is the file opened.
plat::MmioHandle OpenOrMake(SIExtension* e, uint32_t format, FilePlan& plan) {
    // The target is recorded before sie_Path may change to a temporary name; CommitFile and
    // UndoFile both work from it.
    plan.target = e->sie_Path;
    plan.existed = plat::FileExists(e->sie_Path);
    char path[kSamplePathBuffer];
    // Keeping the file time means working in the existing wave file itself, so its time and first
    // bytes are saved before it is opened for writing. If that open fails, the code goes on below
    // and makes a new file beside it.
    if ((format & kSfKeepFileTime) && (format & kSfWave) && plan.existed) {
        e->sie_FileTime = FileTimeOf(e->sie_Path);
        SaveHead(plan);
        std::snprintf(path, sizeof path, "%s", e->sie_Path);
        if (plat::MmioHandle h = OpenMmioFile(path, kOfReadWrite, 0)) return h;
    }
    // The existing file stays untouched under its own name until CommitFile moves the finished one
    // over it.
    if (plan.existed) {
        plan.made = FreeSiblingName(plan.target);
        if (plan.made.empty()) return nullptr;
        std::snprintf(e->sie_Path, sizeof e->sie_Path, "%s", plan.made.c_str());
    } else {
        plan.made = plan.target;
    }
    // Header bytes saved for an in-place attempt no longer apply, because from here the target is
    // not written directly.
    plan.oldSize = -1;
    std::snprintf(path, sizeof path, "%s", e->sie_Path);
    plat::MmioHandle h = OpenMmioFile(path, kOfCreate | kOfReadWrite, 0);
    if (!h) {
        // No file was made, so the path goes back to the caller's name and the empty made name
        // keeps UndoFile from deleting anything.
        std::snprintf(e->sie_Path, sizeof e->sie_Path, "%s", plan.target.c_str());
        plan.made.clear();
    }
    return h;
}

// Undoes what OpenOrMake did after a later step failed. The file is closed already.
void UndoFile(const FilePlan& plan) {
    // A made file is simply deleted, whether it has a temporary name or the target's own; only a
    // target opened in place gets its old header and length back.
    if (!plan.made.empty()) {
        DeleteMmioFile(plan.made.c_str(), 0);
        return;
    }
    RestoreHead(plan);
}

// The made file takes the caller's name.
bool CommitFile(SIExtension* e, const FilePlan& plan) {
    // Nothing to rename when the target was opened in place or did not exist before. When the
    // rename fails, sie_Path still names the made file.
    if (plan.made.empty() || plan.made == plan.target) return true;
    if (!plat::RenameFile(plan.made.c_str(), plan.target.c_str())) return false;
    std::snprintf(e->sie_Path, sizeof e->sie_Path, "%s", plan.target.c_str());
    return true;
}

void FailCreateMessage(const char* path) {
    char text[kMaxPath + 160];
    std::snprintf(text, sizeof text,
                  GetResString(kStrCannotCreate,
                               "Can't create the file:\n%s\n\nPlease check write access for this directory."),
                  path);
    ShowMessage(text, kMbOk);
}

// Indexed by envelope number. The first two entries are not read through EmptyEnvelopeValue, which
// takes those values from the track itself.
constexpr int32_t kBuiltInEmpty[kEnvelopes] = {0,      0,      -10000, 10000,  -20000, 20000,  -30000,
                                               30000,  -5000,  5000,   -15000, 15000,  -25000, 25000,
                                               -25000, 25000,  -250,   250,    -750,   11119};

int32_t EmptyEnvelopeValue(const SampleInfo* si, int32_t envelope) {
    if (envelope == 0) return si->si_Volume;
    // The envelope runs opposite to si_Pan: a pan of 5000 rests at -5000. InsertEnvelopePoint adds
    // si_Pan back, so a pan point at rest has a norm of 0.
    if (envelope == 1) return -si->si_Pan;
    return kBuiltInEmpty[envelope];
}

// Adds one point and keeps the list in ascending position. Without memory for it the envelope
// stays as it was.
void InsertEnvelopePoint(SampleInfo* si, int32_t envelope, int32_t position, int32_t value) {
    RubberBand* band = &si->si_RubberBands[envelope];
    RubberListEntry* rle = CreateRubberListEntry(__FILE__, __LINE__);
    if (!rle) return;
    rle->rle_Position = position;
    rle->rle_Value = value;
    rle->rle_Flags = 0;
    // For the volume envelope the norm is a ratio to the track volume, 1.0 when the value equals
    // si_Volume. The extra 0.1 keeps the divisor above zero even at a volume of -32768.
    rle->rle_Norm = envelope == 0 ? (value + 32768.1) / (si->si_Volume + 32768.1) : double(value + si->si_Pan);
    ListAccessGuard guard(1);
    ListNode* after = nullptr;
    // Remembers the last point at or before the position, so a new point at an occupied position
    // goes behind the older one, and EnvelopeValueAt then takes the newer value there.
    for (ListNode* n = ListFirst(&band->rb_Points); n; n = ListNext(n))
        if (FromNode<RubberListEntry>(n)->rle_Position <= position) after = n;
    if (after)
        ListInsertAfter(&band->rb_Points, AsNode(rle), after, &band->rb_Count);
    else
        ListPushFront(&band->rb_Points, AsNode(rle), &band->rb_Count);
}

// Values of one sample into another through cursors, in the 16-bit scale.
int32_t CopySampleValues(SampleInfo* from, SampleInfo* to) {
    // Copies the shorter of the two lengths and leaves the rest of a longer target as it is;
    // nothing to copy is a success.
    const int64_t count = std::min(from->si_Size, to->si_Size);
    if (count <= 0) return 1;
    VPointer* src = CreateSamplePointer(from, 0, kVpRead, __FILE__, __LINE__, 0);
    VPointer* dst = CreateSamplePointer(to, 0, kVpWrite, __FILE__, __LINE__, 0);
    int32_t ok = src && dst ? 1 : 0;
    if (ok)
        for (int64_t i = 0; i < count; ++i) WriteSampleFwd16(dst, ReadSampleFwd16(src));
    // Each cursor is freed on its own, since one may exist when the other could not be made.
    if (src) FreeVPointer(src, __FILE__, __LINE__);
    if (dst) FreeVPointer(dst, __FILE__, __LINE__);
    return ok;
}

} // namespace

// --- blocks ---

int32_t AllocSampleMem(SampleInfo* si, int64_t samples, int32_t bits, const char* /*path*/, uint32_t format) {
    // Builds a sample held entirely in zeroed memory. samples counts the values of both channels.
    // 100000 values of 16 bits need 200000 bytes, which gives three full blocks and a last one of
    // 3392 bytes.
    const int32_t sb = BitsToSampleBytes(bits);
    if (!si || sb <= 0) return 0;
    // kSfFileExists only tells CreateSample how to open the file; it is not kept in the record.
    si->si_Format = format & ~kSfFileExists;
    si->si_Channels = Channels(format);
    int64_t remaining = samples * sb;
    while (remaining > 0) {
        BlockEntry* be = NewBlock();
        if (!be) {
            DeadLocksDetected("No BE in AllocSampleMem", kSampleLifecycleModule, __LINE__, 0);
            // The blocks made so far are released here, so a failed call leaves the record without
            // any.
            FreeBlocks(si);
            return 0;
        }
        const int32_t bytes = int32_t(std::min<int64_t>(kBlockBytes, remaining));
        be->be_Memory = NewBlockMemory(bytes);
        if (!be->be_Memory) {
            FreeBlockEntry(be);
            FreeBlocks(si);
            return 0;
        }
        be->be_Flags = kBeRam;
        AppendBlock(si, be, bytes, sb);
        remaining -= bytes;
    }
    SetSampleFormat(si, bits, sb);
    return 1;
}

// Builds the same block ranges as AllocSampleMem but without memory or flags, since their values
// come through the page cache. Widths of 1, 2 or 4 bytes divide 65536 evenly, so no value is split
// between blocks.
int32_t AllocFileBlocks(SampleInfo* si, int32_t bytesPerSample, int64_t samples) {
    if (!si || bytesPerSample <= 0) return 0;
    int64_t remaining = samples * bytesPerSample;
    while (remaining > 0) {
        BlockEntry* be = NewBlock();
        if (!be) {
            ShowMessage("No BlockEntry in AllocSampleMem", kMbOk);
            // Blocks already appended stay on the list; both callers free them in their failure
            // step.
            return 0;
        }
        const int32_t bytes = int32_t(std::min<int64_t>(kBlockBytes, remaining));
        be->be_Bytes = bytes;
        be->be_Start = int32_t(si->si_Size);
        be->be_End = be->be_Start + bytes / bytesPerSample;
        be->be_PhysStart = int64_t(be->be_Start) * bytesPerSample;
        be->be_PhysEnd = int64_t(be->be_End) * bytesPerSample;
        ListPushBack(&si->si_BlockList, AsNode(be), &si->si_Blocks);
        si->si_Size += bytes / bytesPerSample;
        remaining -= bytes;
    }
    return 1;
}

// --- files ---

int32_t FileSampleInfo(ProjektInfo* pi, SampleInfo* si, int64_t length, int32_t bits, char* path, uint32_t format,
                       NewSampleParams* params) {
    // Makes a new file sample, or takes over a reader, in this order: open the file, build the
    // blocks, write the header, set the length, fill silence, then give the file its final name.
    // Each failure after the open goes through one clean-up step. path must be a buffer of
    // kMaxPath bytes, because the shadow folder may replace its content.
    if (!si || !path) return 0;
    const int32_t sb = BitsToSampleBytes(bits);
    // The file holds the values as memory does (the page cache moves whole blocks).
    const int64_t fileBytes = int64_t(sb) * length;
    // A folder that does not exist cannot be written: the shadow folder below takes over.
    char folder[kMaxPath];
    GetDirOfPath(path, folder);
    // Inside a project only paths the project owns are made. A missing folder passes this test,
    // because the open below fails for it and the shadow path gets its turn.
    if (pi && !(format & kSfReader) && plat::IsDirectory(folder) && !IsProjektOwnedPath(pi, path)) {
        DeadLocksDetected("Sample file outside the project folders in FileSampleInfo", kSampleLifecycleModule, __LINE__, 0);
        return 0;
    }
    SIExtension* e = NewExtension(si, path, "Error in FileSampleInfo");
    if (!e) return 0;
    FilePlan plan;
    if (!(format & kSfReader)) {
        plat::MmioHandle h = OpenOrMake(e, format, plan);
        // Only files without a wave header fall back to the shadow folder; a wave file that cannot
        // be made is a plain failure.
        if (!h && !(format & kSfWave)) {
            char shadow[kMaxPath];
            std::snprintf(shadow, sizeof shadow, "%s", path);
            if (pi) {
                // The shadow name is built from the project's file name with the sample's
                // extension, because the whole project moves there further down.
                std::snprintf(shadow, sizeof shadow, "%s", GetProjektFilePath(pi));
                SetFileExtension(shadow, PathExtension(path), 1);
            }
            if (MakeShadowPath(shadow)) {
                std::snprintf(e->sie_Path, sizeof e->sie_Path, "%s", shadow);
                // The keep-time flag is taken out, so a file already lying in the shadow folder is
                // replaced through a temporary name and not edited in place.
                h = OpenOrMake(e, format & ~kSfKeepFileTime, plan);
                if (h) {
                    std::snprintf(path, kMaxPath, "%s", shadow);
                    if (pi) {
                        // The project's folder and name now follow the file, so names built from
                        // them later also lead to the shadow folder.
                        SplitDirAndName(shadow, pi->pi_Folder, pi->pi_Name);
                        SetFileExtension(pi->pi_Name, kExtHDP, 1);
                        pi->pi_State |= kPsShadowFolder;
                    }
                }
            }
        }
        if (!h) {
            FreeExtension(si);
            FailCreateMessage(path);
            return 0;
        }
        e->FilePointer = h;
        e->sie_FilePos = 0;
    } else if (params && params->np_Reader) {
        TakeReader(pi, si, format, path, params);
    }
    if (pi) pi->pi_State |= kPsBuildOverview;

    si->si_Format = format & ~kSfFileExists;
    si->si_Channels = Channels(format);
    // The order matters: FreeExtension closes the file, and only then can UndoFile delete it or
    // restore its header. The reader is detached first because FreeExtension would delete it.
    auto fail = [&]() {
        FreeBlocks(si);
        if (e->sie_Reader) e->sie_Reader = nullptr;  // the caller's reader stays the caller's
        FreeExtension(si);
        if (!(format & kSfReader)) UndoFile(plan);
        return 0;
    };
    if (!AllocFileBlocks(si, sb > 0 ? sb : 1, length)) return fail();
    SetSampleFormat(si, bits, sb);
    e->sie_DataOffset = 0;

    // A reader manages its own length, and kNpKeepLength leaves the file at the length it has;
    // both also skip the silence fill.
    const bool lengthen = !(format & kSfReader) && !(params && (params->np_OpenFlags & kNpKeepLength));
    int64_t fileLength = fileBytes;
    if ((format & kSfWave) && !(format & kSfReader)) {
        // The first header already names a rate a reader accepts.
        if (pi && si->si_Rate == 0) si->si_Rate = pi->pi_Rate;
        // Comes before the length is worked out, because the data offset that is added to it is
        // read after the header has been made.
        if (!CreateWaveHeader(si, e->FilePointer, e->sie_Path)) return fail();
        svc::broadcast::InitSampleBroadcast(pi, si);
        // One file takes at most kMaxFilePartBytes of data, which leaves 65535 bytes below
        // INT32_MAX for what stands before them. Anything beyond is left to the large-wave parts
        // set up at the end.
        fileLength = std::min(fileBytes, kMaxFilePartBytes) + e->sie_DataOffset;
    } else {
        fileLength = fileBytes + e->sie_DataOffset;
    }
    if (lengthen) {
        if (fileLength > INT32_MAX ||
            SetMmioFileLength(&e->FilePointer, int32_t(fileLength), 0, e->sie_Path) != int32_t(fileLength))
            return fail();
    }
    if (!(format & kSfReader)) {
        // Filled while the file is still the one made here (in the sample file itself).
        if (lengthen && !FillByteSilence(si, 0, std::min(fileBytes, kMaxFilePartBytes))) return fail();
        // The last step that can fail. Afterwards sie_Path holds the caller's name, and the
        // large-wave parts are set up from that and not from the temporary one.
        if (!CommitFile(e, plan)) return fail();
        if (format & kSfWave) InitLargeWaveParts(si, fileBytes, 1, lengthen ? 1 : 0);
    }
    return 1;
}

int32_t OpenSampleFile(ProjektInfo* pi, SampleInfo* si, int64_t length, int32_t bits, char* path, uint32_t format,
                       int32_t /*openMode*/, NewSampleParams* params) {
    // Opens a file that is already there, or takes over a reader, and lays blocks over its length.
    // The data stay in place, so a failure has only memory and handles to give back.
    if (!si || !path) return 0;
    SIExtension* e = NewExtension(si, path, "No SI->si_Extension");
    if (!e) return 0;
    // Taken before the file is opened for writing, so that FreeSampleData can put the old time
    // back after closing.
    if (format & kSfWave) e->sie_FileTime = FileTimeOf(path);
    if (!(format & kSfReader)) {
        // A stored name outside the project's folders is only ever read.
        const bool foreign = pi && !IsProjektOwnedPath(pi, path);
        char name[kSamplePathBuffer];
        std::snprintf(name, sizeof name, "%s", path);
        plat::MmioHandle h = nullptr;
        // Both cases skip the attempt to open for writing. The read-only flag set here later keeps
        // ReOpenSampleFile on reading and DeleteSample from writing pages into a project's track.
        if ((params && (params->np_OpenFlags & kNpReadOnly)) || foreign) {
            h = OpenMmioFile(name, kOfRead, 0);
            if (h) si->si_Flags |= kTfReadOnly;
        } else {
            h = OpenMmioFile(name, kOfReadWrite, 0);
            // A file that refuses writing is still usable for reading, and the track is then
            // marked read-only.
            if (!h && (h = OpenMmioFile(name, kOfRead, 0))) si->si_Flags |= kTfReadOnly;
        }
        if (!h) {
            FreeExtension(si);
            return 0;
        }
        e->FilePointer = h;
        // The name that opened (an older variant of the name may have stood in).
        if (std::strlen(name) < sizeof e->sie_Path) std::memcpy(e->sie_Path, name, std::strlen(name) + 1);
    } else if (params && params->np_Reader) {
        TakeReader(pi, si, format, path, params);
    }
    si->si_Format = format & ~kSfFileExists;
    si->si_Channels = Channels(format);
    int32_t sb = BitsToSampleBytes(bits);
    // An unsupported depth falls back to 2-byte values for the block layout, so AllocFileBlocks
    // has a width to divide by.
    if (sb <= 0) sb = 2;
    auto fail = [&]() {
        FreeBlocks(si);
        if (e->sie_Reader) e->sie_Reader = nullptr;
        FreeExtension(si);
        return 0;
    };
    if (!AllocFileBlocks(si, sb, length)) return fail();
    SetSampleFormat(si, bits, sb);
    if ((format & kSfWave) && !(format & kSfReader)) {
        if (!ReadWaveHeader(si, e->FilePointer, e->sie_Path, 1)) return fail();
        // The data length is worked out from si_Size and the file width, so the blocks and the
        // format must be set before this.
        InitLargeWaveParts(si, int64_t(si->si_FileSampleBytes) * si->si_Size, 0, 0);
    } else {
        e->sie_FilePos = 0;
    }
    return 1;
}

int32_t ReOpenSampleFile(SampleInfo* si) {
    PageAccessGuard guard(1);
    if (!si || !si->si_Extension) {
        DeadLocksDetected("No SI->si_Extension ReOpenSampleFile", kSampleLifecycleModule, __LINE__, 0);
        return 0;
    }
    SIExtension* e = si->si_Extension;
    // A reader sample has no file handle of its own to renew.
    if (si->si_Format & kSfReader) return 1;
    CloseMmioFile(e->FilePointer);
    e->FilePointer = nullptr;
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", e->sie_Path);
    // Opens with the access the track had before; a read-only track must not become writable by
    // being reopened.
    e->FilePointer = OpenMmioFile(name, (si->si_Flags & kTfReadOnly) ? kOfRead : kOfReadWrite, 0);
    svc::readahead::ReleaseSampleReadAhead(si);
    // Part handles still refer to the earlier opening, so they are closed and set up again from
    // the current size.
    CloseLargeWaveParts(si);
    InitLargeWaveParts(si, int64_t(si->si_FileSampleBytes) * si->si_Size, 0, 0);
    if (!e->FilePointer) {
        ShowMessage("Fatal error while reopening", kMbOk);
        return 0;
    }
    e->sie_FilePos = 0;
    return 1;
}

// --- creation and deletion ---

// The two passes over a track's own table of bands are untraced: their steps are the same for
// every track (the points of a band are freed by traced code).
KOR_UNTRACED void InitRubberBandLists(SampleInfo* si) {
    if (!si) return;
    // One hold of the list lock for all the bands of a track, not one each.
    ListAccessGuard guard(1);
    for (RubberBand& band : si->si_RubberBands) ListInitUnlocked(&band.rb_Points, &band.rb_Count);
}

KOR_UNTRACED void FreeRubberBands(SampleInfo* si) {
    if (!si) return;
    // DeleteSample already holds the list lock when it calls this, so the guard has to nest.
    ListAccessGuard guard(1);
    for (RubberBand& band : si->si_RubberBands)
        if (band.rb_Count > 0) FreeRubberList(&band);
}

// Allocates a record, sets the defaults of a new track and then builds its data in the way the
// format asks for. Returns null with everything released when a step fails; a reader in params
// then still belongs to the caller. The new record is not put on a track list here.
SampleInfo* CreateSample(ProjektInfo* pi, NewSampleParams* params, char* path, int32_t openMode) {
    if (!params) return nullptr;
    auto* si = static_cast<SampleInfo*>(MyRecordAlloc(int32_t(sizeof(SampleInfo)), kSampleType));
    if (!si) {
        DeadLocksDetected("No SI in CreateSample", kSampleLifecycleModule, __LINE__, 0);
        return nullptr;
    }
    si->si_Volume = 32767;
    si->si_Volume2 = 32767;
    si->si_Pan = 0;
    si->si_MidiPlayDevice = GetSettingInt(kSectionSpecial, "GlobalMidiPlayDevice", 0);
    si->si_MidiRecordDevice = GetSettingInt(kSectionSpecial, "GlobalMidiRecordDevice", 0);
    const int32_t midi[6] = {0, 0, 1, -1, -1, 0};
    std::memcpy(si->si_MidiSettings, midi, sizeof midi);
    si->si_MidiSetting16 = -1;
    std::memset(si->si_MidiBytes, 255, sizeof si->si_MidiBytes);
    // The record is new and no list holds it yet: its own lists need no lock.
    ListInitUnlocked(&si->si_BlockList, &si->si_Blocks);
    ListInitUnlocked(&si->si_PlayList, &si->si_Objects);
    ListInitUnlocked(&si->si_VPList, &si->si_VPointers);
    ListInitUnlocked(&si->si_UsedParts, &si->si_UsedPartCount);
    ListInitUnlocked(&si->si_MovedList, &si->si_MovedObjects);
    for (RubberBand& band : si->si_RubberBands) ListInitUnlocked(&band.rb_Points, &band.rb_Count);
    // Bands 0 and 1 are left out: while they are empty their values come from si_Volume and
    // si_Pan.
    for (int32_t i = 2; i < kEnvelopes; ++i) {
        RubberBand& b = si->si_RubberBands[i];
        b.rb_Colour = -1;
        b.rb_Controller = -1;
        b.rb_Channel = 0;
        b.rb_EmptyValue = int32_t(0xFFFF0000u);
        b.rb_LastSent = -1;
        b.rb_ScratchB = 1;
    }
    si->si_Flags = kTfDefault;
    si->si_TrackSettings[kTrackSettingFour] = 4;
    si->si_TrackSettings[kTrackSettingMinus1] = -1;
    si->si_TrackSettings[kTrackSettingMinus2] = -1;
    ListInitUnlocked(&si->si_StripGroup.sg_ReadAhead, &si->si_StripGroup.sg_ReadAheadCount);

    const uint32_t format = params->np_Format;
    // np_Length counts frames while si_Size counts values, so 44100 stereo frames make 88200
    // values.
    const int64_t size = (format & kSfStereo) ? params->np_Length * 2 : params->np_Length;
    char emptyPath[kMaxPath] = "";
    if (!path) path = emptyPath;
    int32_t ok = 0;
    // The low four bits choose the storage. kSdkExistingFile is 6, the file bit and the
    // file-exists bit together, so the same format without the second bit makes a new file.
    switch (format & 0xF) {
    case kSdkRam:
        // RAM samples are held below 2 GB: at 16 bits 1073741823 values still pass and one more
        // does not.
        ok = size * BitsToSampleBytes(params->np_Bits) <= INT32_MAX
                 ? AllocSampleMem(si, size, params->np_Bits, path, format)
                 : 0;
        break;
    case kSdkFile:
        ok = FileSampleInfo(pi, si, size, params->np_Bits, path, format, params);
        break;
    case kSdkExistingFile:
        ok = OpenSampleFile(pi, si, size, params->np_Bits, path, format, openMode, params);
        break;
    case kSdkMidi:
        ok = AllocSampleMem(si, 100, params->np_Bits, path, format);
        // A MIDI track gets a small block of 100 values, but its size is the asked length. si_Size
        // therefore does not follow from its blocks.
        if (ok) si->si_Size = params->np_Length;
        break;
    default:
        break;
    }
    if (!ok) {
        // The file routines have already released their extension, so only blocks and the record
        // itself are left.
        FreeBlocks(si);
        MyRecordFree(si, int32_t(sizeof(SampleInfo)), kSampleType);
        return nullptr;
    }
    return si;
}

// Finishes the file and releases the data while the record itself stays. The header, the parts and
// the close come first, since they still need the extension; blocks and pages go last.
void FreeSampleData(SampleInfo* si, ProjektInfo* pi) {
    if (!si) return;
    if (IsFileSample(si)) {
        SIExtension* e = si->si_Extension;
        // A writable reader brings its own header up to date, under the page lock, before the
        // extension that holds it is freed.
        if ((si->si_Format & kSfReader) && e->sie_Reader && !(si->si_Flags & kTfReadOnly)) {
            PageAccessGuard guard(1);
            e->sie_Reader->UpdateHeader();
        }
        if (!FinishWaveFile(si, pi, -1)) DeadLocksDetected("FinishWaveFile failed in FreeSampleData", kSampleLifecycleModule, __LINE__, 0);
        CompleteLargeWaveParts(si, pi);
        CloseLargeWaveParts(si);
        if (e->FilePointer && CloseMmioFile(e->FilePointer) != 0)
            DeadLocksDetected("Sample file not written in FreeSampleData", kSampleLifecycleModule, __LINE__, 0);
        // Cleared because FreeExtension closes FilePointer too and must not get the same handle
        // again.
        e->FilePointer = nullptr;
        // Done after the close, since writing and closing the file would set a new time over the
        // restored one.
        if ((si->si_Format & kSfWave) && e->sie_FileTime) RestoreFileTime(e->sie_Path, e->sie_FileTime);
        FreeExtension(si);
    }
    // Only a block of a file sample is ever paged (RAM blocks never take a page, and a block
    // without RAM is made only while the sample has the file flag, which nothing takes off):
    // no page can name another sample, so its page walk and page lock are spared.
    if (si->si_Format & kSfFile) DropAllPagesOf(si);
    FreeBlocks(si);
    // Set outright, because a MIDI track's size was never the sum of its blocks.
    si->si_Size = 0;
    si->si_Blocks = 0;
}

// Releases one record with all it owns, in an order where each step still finds what it needs:
// pages are written while the file is open, then the lists go, then the file, and the record last.
// Overview levels are left alone, see DeleteOneSample. The caller must have taken the record off
// its track list.
int32_t DeleteSample(ProjektInfo* pi, SampleInfo* si) {
    if (!si) {
        DeadLocksDetected("No SampleInfo in DeleteSample", kSampleLifecycleModule, __LINE__, 0);
        return 0;
    }
    if (si->si_Format & kSfFile) {
        if (!pi)
            WriteAllPagesForSI(nullptr, si, 1);
        else if (!(si->si_Flags & kTfReadOnly))
            WriteAllPagesForSI(pi, si, 0);
        // Pages go before FreeSampleData closes the file, so none is left that would have to be
        // written into a closed one.
        FreeAllPagesForSI(si);
    }
    {
        // One hold of the list lock for the track's lists, not one for each list step.
        ListAccessGuard guard(1);
        FreePlayList(&si->si_PlayList, &si->si_Objects);
        FreePlayList(&si->si_MovedList, &si->si_MovedObjects);
        FreePlayList(&si->si_UsedParts, &si->si_UsedPartCount);
        FreeRubberBands(si);
    }
    svc::analysis::FreeColorWaveform(si);
    svc::records::ReleaseTrackResources(si);
    FreeSampleData(si, pi);
    FreeRawChunks(&si->si_RawChunks);
    FreeTrackStripStates(si);
    MyRecordFree(si, int32_t(sizeof(SampleInfo)), kSampleType);
    return 1;
}

// Deletes a track with up to two overview levels, the deepest first. Both pointers are read before
// anything is freed, because each level is reachable only through the record above it.
void DeleteOneSample(ProjektInfo* pi, SampleInfo* si) {
    if (!si) {
        DeadLocksDetected("List Error in DeleteOneSample", kSampleLifecycleModule, __LINE__, 1);
        return;
    }
    SampleInfo* level1 = si->si_SubSample;
    SampleInfo* level2 = level1 ? level1->si_SubSample : nullptr;
    if (level2) DeleteSample(pi, level2);
    if (level1) DeleteSample(pi, level1);
    DeleteSample(pi, si);
}

// --- size ---

int32_t SetSampleSize(SampleInfo* si, int64_t newSize, int32_t force, int32_t keepFile) {
    // Chooses between growing and shrinking, then brings the overview levels to the same length.
    // newSize counts values over both channels. The result is that of this sample's own change.
    if (!si) return 0;
    if (newSize < 0) {
        DeadLocksDetected("NewSize<0 in SetSampleSize", kSampleLifecycleModule, __LINE__, 0);
        return 0;
    }
    int32_t result = 1;
    // With force an equal size still goes through the growing path. No block changes then, but the
    // file length is set again.
    if (newSize > si->si_Size || (newSize == si->si_Size && force))
        result = SetSampleSizeAdd(si, newSize, keepFile);
    else if (newSize < si->si_Size)
        result = SetSampleSizeSub(si, newSize, keepFile);
    // Each level holds a 128th of the one above it, and the call repeats itself down the chain:
    // 1638400 values give 12800 and then 100.
    if (si->si_SubSample) SetSampleSize(si->si_SubSample, newSize / 128, force, keepFile);
    return result;
}

// Grows a sample in three steps: fill up the last block, append new ones, then lengthen the file.
// For 16-bit data going from 10000 to 50000 values, 80000 bytes are missing: the last block grows
// from 20000 to 65536 bytes, and one new block takes the remaining 34464.
int32_t SetSampleSizeAdd(SampleInfo* si, int64_t newSize, int32_t keepFile) {
    if (!si) return 0;
    const int32_t sb = si->si_SampleBytes;
    if (sb <= 0) return 0;
    const int64_t oldSize = si->si_Size;
    const bool file = (si->si_Format & kSfFile) != 0;
    int64_t toAdd = (newSize - si->si_Size) * sb;
    // Block starts and ends are 32-bit values, so a larger size is refused before anything
    // changes.
    if (newSize > INT32_MAX) {
        DeadLocksDetected("Size beyond the block range in SetSampleSizeAdd", kSampleLifecycleModule, __LINE__, 0);
        return 0;
    }
    // Shrinks the sample to its old size through SetSampleSizeSub, which also sets the file length
    // back unless keepFile is set.
    auto rollBack = [&]() {
        if (si->si_Size > oldSize) SetSampleSizeSub(si, oldSize, keepFile);
        return 0;
    };

    BlockEntry* last = FindLastBlockEntry(si);
    if (last && last->be_Bytes < kBlockBytes && toAdd > 0) {
        const int32_t bytes = int32_t(std::min<int64_t>(kBlockBytes, last->be_Bytes + toAdd));
        const int32_t added = bytes - last->be_Bytes;
        if (file) {
            PageAccessGuard guard(1);
            // The page covers the block's old range, so it is written out and detached before the
            // range grows. Otherwise the lookup by range would miss it and its unsaved values
            // would be cut off from the block.
            if (PageEntry* pe = FindPageOfBlock(si, last)) {
                if (pe->pe_Users > 0) DeadLocksDetected("SetSampleSizeAdd: Page in use", kSampleLifecycleModule, __LINE__, 0);
                if ((pe->pe_Flags & kPeDirty) && !WritePage(pe)) return 0;
                if (pe->pe_Flags & kPeDirty) {
                    DeadLocksDetected("SetSampleSizeAdd: Page not written", kSampleLifecycleModule, __LINE__, 0);
                    return 0;
                }
                DetachPage(pe);
            }
        } else {
            // The larger memory starts as zeros and gets the old values in front, so the added
            // stretch is silent.
            uint8_t* memory = NewBlockMemory(bytes);
            if (!memory) {
                DeadLocksDetected("Not enough memory in SetSampleSizeAdd", kSampleLifecycleModule, __LINE__, 0);
                return 0;
            }
            if (last->be_Memory) std::memcpy(memory, last->be_Memory, size_t(last->be_Bytes));
            // The old size is needed for this release, so be_Bytes may only change further down.
            MyGlobalFree(last->be_Memory, last->be_Bytes, kBlockMemoryType);
            last->be_Memory = memory;
        }
        last->be_End += added / sb;
        last->be_PhysEnd += added;
        last->be_Bytes = bytes;
        si->si_Size += added / sb;
        toAdd -= added;
    }
    while (toAdd > 0) {
        BlockEntry* be = NewBlock();
        if (!be) {
            DeadLocksDetected("No BE in SetSampleSizeAdd", kSampleLifecycleModule, __LINE__, 0);
            return rollBack();
        }
        const int32_t bytes = int32_t(std::min<int64_t>(kBlockBytes, toAdd));
        // File blocks stay without memory and without kBeRam; the page cache supplies their values
        // later.
        if (!file) {
            be->be_Memory = NewBlockMemory(bytes);
            if (!be->be_Memory) {
                FreeBlockEntry(be);
                DeadLocksDetected("Not enough memory in SetSampleSizeAdd", kSampleLifecycleModule, __LINE__, 0);
                return rollBack();
            }
            be->be_Flags = kBeRam;
        }
        AppendBlock(si, be, bytes, sb);
        toAdd -= bytes;
    }
    // The blocks already have the new length here, so the file follows. With keepFile the caller
    // wants only the record changed. The silence fill covers just the added stretch.
    if (file && si->si_Extension && !keepFile &&
        (!SetFileDataLength(si, newSize) || !FillByteSilence(si, oldSize * sb, newSize * sb))) {
        // The sample and its file go back to the old length together.
        rollBack();
        return 0;
    }
    si->si_Size = newSize;
    return 1;
}

// Cuts the sample at newSize: the block that holds the new end is shortened, the ones after it are
// removed, and the file is shortened last. An equal or larger size is reported as an error, since
// there is no block to cut.
int32_t SetSampleSizeSub(SampleInfo* si, int64_t newSize, int32_t keepFile) {
    if (!si) return 0;
    const int32_t sb = si->si_SampleBytes;
    BlockEntry* be = newSize < si->si_Size ? FindBlockEntry(si, uint32_t(newSize)) : nullptr;
    if (!be || sb <= 0) {
        DeadLocksDetected("No FindBlockRntry in SetSampleSizeSub", kSampleLifecycleModule, __LINE__, 0);
        return 0;
    }
    const bool file = (si->si_Format & kSfFile) != 0;
    BlockEntry* keep = nullptr;
    {
        // The page lock is taken first and the list lock inside it, and both stay held until the
        // removed blocks are gone.
        PageAccessGuard guard(1);
        if (newSize != be->be_Start) {
            // Cutting 50000 16-bit values to 40000 leaves the block that starts at 32768 with 7232
            // values, 14464 bytes.
            const int32_t bytes = int32_t((newSize - be->be_Start) * sb);
            if (be->be_Flags & kBeRam) {
                if (uint8_t* memory = NewBlockMemory(bytes)) {
                    std::memcpy(memory, be->be_Memory, size_t(bytes));
                    MyGlobalFree(be->be_Memory, be->be_Bytes, kBlockMemoryType);
                    be->be_Memory = memory;
                    be->be_Bytes = bytes;
                }
                // Without new memory the block keeps its old memory and byte count; its
                // end below hides the rest.
            } else {
                // Looked up while the block still has its old end, because the page is found by
                // its exact range. Page and block then get the same new end and still match
                // afterwards.
                if (PageEntry* pe = FindPageOfBlock(si, be)) {
                    pe->pe_End = int32_t(newSize);
                    pe->pe_PhysEnd = pe->pe_PhysStart + bytes;
                }
                be->be_Bytes = bytes;
            }
            be->be_End = int32_t(newSize);
            be->be_PhysEnd = newSize * sb;
            keep = be;
        } else {
            // The cut falls on a block boundary, so this block goes as well and the one before it
            // is the last to stay. For a size of 0 there is none, and the removal starts at the
            // head of the list.
            keep = FromNode<BlockEntry>(ListPrev(AsNode(be)));
        }
        ListAccessGuard list(1);
        ListNode* next = keep ? ListNext(AsNode(keep)) : ListFirst(&si->si_BlockList);
        while (next) {
            auto* gone = FromNode<BlockEntry>(next);
            // The next node is fetched before this one is unlinked and freed.
            next = ListNext(next);
            if (gone->be_Flags & kBeRam) {
                MyGlobalFree(gone->be_Memory, gone->be_Bytes, kBlockMemoryType);
            } else if (PageEntry* pe = FindPageOfBlock(si, gone)) {
                // The page's unwritten values are dropped on purpose: they lie behind the new end.
                DetachPage(pe);
            }
            ListUnlink(AsNode(gone), &si->si_Blocks);
            FreeBlockEntry(gone);
        }
    }
    si->si_Size = newSize;
    if (file && si->si_Extension && !keepFile && !SetFileDataLength(si, newSize)) return 0;
    return 1;
}

// --- tracks ---

SampleInfo* CreateSampleWithPeaks(ProjektInfo* pi, SampleInfo* model, int32_t track) {
    // Makes an empty track shaped like the model: same length, depth, format and rate, with both
    // overview levels if the model has them. Either the whole chain is returned or nothing.
    if (!pi || !model) return nullptr;
    NewSampleParams params{};
    const int32_t channels = model->si_Channels > 0 ? model->si_Channels : 1;
    // si_Size counts both channels and CreateSample doubles a stereo length again, so the length
    // goes in as frames.
    params.np_Length = model->si_Size / channels;
    params.np_Bits = model->si_Bits;
    // The format stored in a record has no file-exists bit, so for a file model CreateSample makes
    // a new file.
    params.np_Format = model->si_Format;
    // Starts at one so that the new track is counted along with those already listed.
    int32_t tracks = 1;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) ++tracks;
    char path[kMaxPath];
    if (!MakeSampleFileName(pi->pi_Folder, pi->pi_Name, track, path, model->si_Format, tracks, pi->pi_TrackExt,
                            nullptr))
        return nullptr;
    SampleInfo* si = CreateSample(pi, &params, path, 1);
    if (!si) return nullptr;
    si->si_Rate = model->si_Rate;
    si->si_PeakLevel = 0;
    if (!model->si_SubSample) return si;

    NewSampleParams level{};
    level.np_Length = params.np_Length / 128;
    level.np_Bits = params.np_Bits;
    // Among the bits taken out are the wave, large-wave, keep-file-time and reader flags, so the
    // first overview level becomes a plain file without a wave header.
    level.np_Format = model->si_Format & 0x8AFFBFDFu;
    char peakPath[kMaxPath];
    MakePeakFileName(pi->pi_Folder, pi->pi_Name, track, peakPath, model->si_Format);
    SampleInfo* level1 = CreateSample(pi, &level, peakPath, 1);
    // 16384 is 128 times 128, a 128th of the first level. This small level is held in RAM, so it
    // needs no path.
    level.np_Length = params.np_Length / 16384;
    level.np_Format = (level.np_Format & ~uint32_t(kSfFile)) | kSfRam;
    SampleInfo* level2 = level1 ? CreateSample(pi, &level, nullptr, 1) : nullptr;
    if (!level1 || !level2) {
        // The second level is only tried when the first exists, so at most the first is left to
        // delete here.
        if (level1) DeleteSample(pi, level1);
        DeleteSample(pi, si);
        return nullptr;
    }
    // The levels are linked only once all three exist; until then each one has to be deleted
    // singly.
    si->si_SubSample = level1;
    level1->si_SubSample = level2;
    level1->si_PeakLevel = 1;
    level2->si_PeakLevel = 2;
    level1->si_Rate = level2->si_Rate = si->si_Rate;
    return si;
}

namespace {
// The prefix and the number as snprintf(name, size, "<prefix>%2ld", number) writes them, without
// the format machinery: a VIP names each of its tracks so, and a checked build parses and
// checks a format at every call.
void PutNumberedName(char* name, size_t size, const char* prefix, long number) {
    // Pads the number to two places with a blank: prefix "S: " with 5 gives "S:  5", with 12 it
    // gives "S: 12". Prefix and digits together must fit the 64-byte buffer, while CopyText gets
    // the size of the target.
    char digits[24];
    const size_t d = std::strlen(DecimalText(digits, number));
    char text[64];
    size_t n = std::strlen(prefix);
    std::memcpy(text, prefix, n);
    for (size_t pad = d; pad < 2; ++pad) text[n++] = ' ';
    std::memcpy(text + n, digits, d + 1);
    CopyText(name, size, text);
}
} // namespace

// Stores the track's index and gives it a default name by its kind. track counts from zero, while
// the names of stereo, mono, left and right tracks count from one. With onlyIfDefault a name the
// user has changed is kept.
void SetTrackName(ProjektInfo* pi, SampleInfo* si, int32_t track, int32_t onlyIfDefault) {
    if (!si) return;
    si_TrackIndex(si) = track;
    const uint32_t kind = si->si_StripGroup.sg_Kind;
    char* name = si->si_Name;
    const size_t size = sizeof si->si_Name;
    if (kind & 6) {
        // Bus and aux names carry no test for a default, so here they are left as they are.
        if (onlyIfDefault) return;
        // Bus and aux tracks are numbered in track order within their kind.
        const uint32_t bit = (kind & 2) ? 2 : 4;
        // Counts the tracks of the same kind standing before this one, so a bus behind two others
        // becomes number 3. Without a project the number is 1.
        long number = 1;
        if (pi)
            for (ListNode* n = ListFirst(&pi->pi_Tracks); n && FromNode<SampleInfo>(n) != si; n = ListNext(n))
                if (FromNode<SampleInfo>(n)->si_StripGroup.sg_Kind & bit) ++number;
        std::snprintf(name, size, bit == 2 ? "Bus %2ld" : "AUX %2ld", number);
        return;
    }
    struct Kind { uint32_t bit; const char* prefix; };
    static const Kind kKinds[] = {{kSfStereo, "S: "}, {kSfMonoTrack, "M: "}, {kSfLeft, "L: "}, {kSfRight, "R: "}};
    for (const Kind& k : kKinds) {
        if (!(si->si_Format & k.bit)) continue;
        // A name counts as default when its first three characters are still the prefix of this
        // kind, whatever follows them.
        if (onlyIfDefault && std::strncmp(name, k.prefix, 3) != 0) return;
        PutNumberedName(name, size, k.prefix, long(track) + 1);
        return;
    }
    std::snprintf(name, size, "Igitt: %2ld", long(track));
}

int32_t CopyTrackContent(ProjektInfo* pi, SampleInfo* from, SampleInfo* to) {
    // Copies a track's content into an existing one: values for a wave project, objects over the
    // project length for the others. It makes no records, so the target needs its own overview
    // level when the source has one.
    if (!pi || !from || !to) return 0;
    (void)kStrCutting;
    if (pi->pi_Kind == kProjektWave) {
        if (!CopySampleValues(from, to)) return 0;
    } else if (svc::edit::CopyTrackObjects(pi, from, to, 0, pi->pi_Length, 0) <= 0) {
        return 0;
    }
    if (from->si_SubSample) {
        if (!to->si_SubSample) return 0;
        return CopySampleValues(from->si_SubSample, to->si_SubSample);
    }
    return 1;
}

// --- envelopes ---

int32_t EnvelopeValueAt(SampleInfo* si, int32_t envelope, int32_t position) {
    // Walks the sorted points up to the first one beyond the position and draws a straight line
    // from the one before. Ahead of the first point its value holds, and behind the last point
    // that one's value does. An empty band gives the track's resting value.
    if (!si || envelope < 0 || envelope >= kEnvelopes) return 0;
    RubberBand* band = &si->si_RubberBands[envelope];
    ListNode* first = ListFirst(&band->rb_Points);
    if (!first) return EmptyEnvelopeValue(si, envelope);
    const RubberListEntry* prev = nullptr;
    for (ListNode* n = first; n; n = ListNext(n)) {
        const auto* p = FromNode<RubberListEntry>(n);
        // Strictly beyond, so a position exactly on a point gives that point's value; of several
        // at one position the last in the list counts.
        if (p->rle_Position > position) {
            if (!prev) return p->rle_Value;
            const int64_t span = int64_t(p->rle_Position) - prev->rle_Position;
            if (span <= 0) return p->rle_Value;
            // Points at 100 with 1000 and at 200 with 3000 give 1000 + 2000 * 50 / 100 = 2000 at
            // position 150. The product is formed in 64 bits because value and position
            // differences together can exceed 32.
            return int32_t(prev->rle_Value +
                           (int64_t(p->rle_Value) - prev->rle_Value) * (int64_t(position) - prev->rle_Position) / span);
        }
        prev = p;
    }
    return prev->rle_Value;
}

// Sets one value over a stretch while the envelope outside it keeps its course. Setting 100 to 200
// to a value v in an envelope at 0 leaves four points: 0 at 100, v at 101, v at 199 and 0 at 200.
void SetEnvelopeSpan(ProjektInfo* pi, SampleInfo* si, int32_t from, int32_t to, int32_t envelope, int32_t value) {
    if (!pi || !si || envelope < 0 || envelope >= kEnvelopes || to < from) return;
    // Both edge values are read before the points are removed, since they depend on points inside
    // the stretch.
    const int32_t oldFrom = EnvelopeValueAt(si, envelope, from);
    const int32_t oldTo = EnvelopeValueAt(si, envelope, to);
    RubberBand* band = &si->si_RubberBands[envelope];
    {
        ListAccessGuard guard(1);
        for (ListNode* n = ListFirst(&band->rb_Points); n;) {
            ListNode* next = ListNext(n);
            auto* p = FromNode<RubberListEntry>(n);
            // Both ends are included, so an old point on an edge does not stay beside the new one
            // placed there.
            if (p->rle_Position >= from && p->rle_Position <= to) {
                ListUnlink(n, &band->rb_Count);
                FreeRubberListEntry(p);
            }
            n = next;
        }
    }
    if (from > 0 && value != oldFrom) {
        InsertEnvelopePoint(si, envelope, from, oldFrom);
        InsertEnvelopePoint(si, envelope, from + 1, value);
    }
    // A stretch that reaches the project's end needs no step back, because the last point's value
    // holds from there on.
    if (to < pi->pi_Length && value != oldTo) {
        InsertEnvelopePoint(si, envelope, to - 1, value);
        InsertEnvelopePoint(si, envelope, to, oldTo);
    }
}

// Tells by its length alone whether an overview file fits the sample. A stereo sample of 2560000
// 16-bit values has 1280000 frames and needs 10000 entries per channel, which is a file of 40000
// bytes.
int32_t PeakFileMatchesSample(SampleInfo* si, const char* path) {
    if (!si || !path) return 0;
    const int64_t size = plat::FileSize(path);
    const int32_t bytes = si->si_FileSampleBytes > 0 ? si->si_FileSampleBytes : 1;
    const int32_t channels = si->si_Channels > 0 ? si->si_Channels : 1;
    if (size < 0) return 0;
    const int64_t count = size / bytes / channels;
    const int64_t wanted = (si->si_Size / channels) / 128;
    if (count == wanted) return 1;
    // For a reader sample up to 99 extra entries are accepted, but none may be missing.
    return (si->si_Format & kSfReader) && count >= wanted && count <= wanted + 99 ? 1 : 0;
}
