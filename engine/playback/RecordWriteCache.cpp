/*
 * Queues recorded bytes in memory and writes them to the takes' files in large sector-aligned
 * runs. QueueRecordWrite copies each buffer into an entry on one list shared by the takes; a flush
 * gathers the consecutive entries of one take and hands them to the record encoder or to the disk.
 * ListAccess guards the list and its byte totals and is released before disk writes, while
 * bufferLock guards the shared gather buffer. FlushRecordCache drains the queue and returns the
 * bytes lost since its previous call. The range copies at the end do not use the queue, only the
 * same buffered write.
 */
#include "engine/playback/RecordWriteCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/ErrorLog.h"
#include "core/FastMem.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/PageCache.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/services/DialogsService.h"
#include "core/services/RecordingService.h"
#include "platform/base/DirectIo.h"
#include "platform/base/Mmio.h"
#include "platform/base/Thread.h"

namespace {

constexpr MemType kRecordEntryType = 22;
// 16 MiB, compared with the bytes queued for all takes together. Above it QueueRecordWrite stops
// queueing and writes on the caller's thread.
constexpr int64_t kDirectWriteThreshold = 0x1000000;
constexpr int32_t kMinWriteBuffer = 0x80000;
constexpr int32_t kCopyChunk = 0x400000;
constexpr uint32_t kIdleWaitMs = 20000;

// Header and payload share one allocation: rw_Count bytes follow the struct directly. rw_Position
// is a byte position within the sample data, not in the file. rw_Owner can outlive its take, so it
// must be checked before it is dereferenced.
struct RecordWriteEntry {
    ListNode rw_Link;
    SampleInfo* rw_Owner;
    int32_t rw_Count;
    int64_t rw_Position;
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// Used for both allocation and free, so rw_Count must not change while the entry exists.
int32_t EntrySize(int32_t count) { return int32_t(sizeof(RecordWriteEntry)) + count; }

struct WriteBuffer {
    uint8_t* data = nullptr;
    int32_t size = 0;
};

struct RecordQueueState {
    ListHeader queue{};
    int32_t count = 0;
    bool initialised = false;
    // Sum of rw_Count over the queued entries. It changes under the same ListAccess as the list
    // itself.
    int64_t total = 0;
    int64_t unwritten = 0;  // bytes that failed to reach the disk since the last FlushRecordCache
    WriteBuffer buffer;     // the cache thread's; guarded by bufferLock
    plat::CriticalSection bufferLock;
    // Percentage of the time between two encoder calls that was spent encoding: 20 ms of work in a
    // 100 ms interval gives 20.
    int32_t encoderLoad = 0;
    uint32_t lastLoadTick = 0;
    // Not owned; null while no cache thread is registered, and flushes then run only on their
    // callers' threads.
    const RecordCacheThread* thread = nullptr;
};

RecordQueueState& RecordWriteCacheState() {
    static RecordQueueState s;
    return s;
}

// Null stands for a take without an open file; callers rely on this to refuse flushes and copies.
SIExtension* FileExtension(SampleInfo* si) {
    if (!si || !(si->si_Format & kSfFile)) return nullptr;
    SIExtension* e = si->si_Extension;
    return e && e->FilePointer ? e : nullptr;
}

// Bytes per frame as stored in the file: 3-byte stereo samples give 6. Never below 1, because
// callers divide by it.
int64_t FrameWidth(const SampleInfo* si) {
    const int64_t w = int64_t(si->si_FileSampleBytes) * std::max(1, si->si_Channels);
    return w > 0 ? w : 1;
}

void FreeEntry(RecordWriteEntry* entry) { MyGlobalFree(entry, EntrySize(entry->rw_Count), kRecordEntryType); }

// Under ListAccess.
void Dequeue(RecordQueueState& s, RecordWriteEntry* entry) {
    // Only unlinks and adjusts the counts; the caller still has to free the entry. The owner is
    // dereferenced here, so it must still exist.
    ListUnlink(AsNode(entry), &s.count);
    s.total -= entry->rw_Count;
    if (SIExtension* e = entry->rw_Owner ? entry->rw_Owner->si_Extension : nullptr) e->sie_RecordQueuedBytes -= entry->rw_Count;
}

// Reports bytes that could not be written and adds them to the total FlushRecordCache returns.
// Does nothing when everything was written, including the case of 0 bytes asked.
void NoteShortWrite(SampleInfo* take, int64_t asked, int64_t written) {
    if (written < 0) written = 0;
    if (written >= asked) return;
    {
        // The lock covers only the counter, so logging and reporting run without holding up the
        // recording side.
        ListAccessGuard guard(1);
        RecordWriteCacheState().unwritten += asked - written;
    }
    char text[400];
    std::snprintf(text, sizeof text, "Record write failed: %lld of %lld bytes of \"%s\" not written",
                  static_cast<long long>(asked - written), static_cast<long long>(asked),
                  take && take->si_Extension ? take->si_Extension->sie_Path : "");
    WriteErrorLog(text, 1);
    svc::recording::ReportRecordWriteFailure(take, int32_t(std::min<int64_t>(asked, INT32_MAX)),
                                             int32_t(std::min<int64_t>(written, INT32_MAX)));
}

// A killed program leaves a take that readers take up to its last flushed byte: the RIFF and
// data sizes follow every flush (never shrinking, never past what reached the file).
void PatchWaveSizes(SampleInfo* take, SIExtension* e, int64_t dataEnd) {
    // Only a wave take held in a single file with an open handle has one pair of size fields to
    // patch.
    if (!(take->si_Format & kSfWave) || (take->si_Format & kSfReader) || e->LargeWaveCount > 1 || !e->FilePointer)
        return;
    const int64_t dataOffset = e->sie_DataChunk.dataOffset ? int64_t(e->sie_DataChunk.dataOffset) : e->sie_DataOffset;
    // The data size sits in the 4 bytes before the data, so a RIFF header of 12 bytes must at
    // least precede it. The upper bound keeps both sizes within 32 bits.
    if (dataOffset < 12 || dataEnd <= 0 || dataEnd > 0xFFFFFFFFll - dataOffset) return;
    // Seek and transfer have to stay together, since the handle is shared with the page cache.
    PageAccessGuard guard(1);
    plat::MmioHandle f = e->FilePointer;
    uint8_t old[4] = {};
    if (plat::MmioSeek(f, dataOffset - 4, 0) != dataOffset - 4 || plat::MmioRead(f, old, 4) != 4) return;
    const uint32_t have = uint32_t(old[0]) | uint32_t(old[1]) << 8 | uint32_t(old[2]) << 16 | uint32_t(old[3]) << 24;
    // A run that ends before the recorded size, such as a rewrite of earlier data, leaves the
    // header alone.
    if (int64_t(have) >= dataEnd) return;
    auto put = [f](int64_t at, uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return plat::MmioSeek(f, at, 0) == at && plat::MmioWrite(f, b, 4) == 4;
    };
    // With data at offset 44 and 1000 bytes written, the data size at 40 becomes 1000 and the RIFF
    // size at 4 becomes 1036, the file length less the 8 bytes of the RIFF chunk header.
    if (put(dataOffset - 4, uint32_t(dataEnd)) && put(4, uint32_t(dataOffset + dataEnd - 8))) plat::MmioFlush(f);
}

// Writes through the sample store; the bytes written.
int64_t BufferedWrite(SampleInfo* take, const uint8_t* data, int64_t position, int64_t length) {
    int64_t done = 0;
    while (done < length) {
        // WriteSampleData takes a 32-bit count, so longer runs go in pieces of at most 1 GiB.
        const int32_t n = int32_t(std::min<int64_t>(length - done, 0x40000000));
        const int32_t w = WriteSampleData(take, data + done, position + done, n, 0);
        if (w <= 0) break;
        done += w;
        // Stopping at the first short write makes the result a gapless prefix, which callers add
        // to the position to find the end of the written data.
        if (w < n) break;
    }
    return done;
}

bool EnsureBuffer(WriteBuffer& b, int32_t wanted, int32_t keepAtLeast) {
    if (b.data && b.size >= keepAtLeast && b.size >= wanted) return true;
    // The old contents are not carried over, and the old block goes first so that two large
    // buffers never exist together. On failure the buffer is left empty with size 0.
    if (b.data) plat::FreePageAligned(b.data);
    b.data = static_cast<uint8_t*>(plat::AllocPageAligned(size_t(wanted)));
    b.size = b.data ? wanted : 0;
    return b.data != nullptr;
}

void RecordWriteCacheReleaseBuffer(WriteBuffer& b) {
    if (b.data) plat::FreePageAligned(b.data);
    b = WriteBuffer{};
}

// The gathered run: the head up to the first sector boundary and the tail through the sample
// store, the whole sectors between in one unbuffered write.
void WriteGathered(SampleInfo* take, SIExtension* e, uint8_t* buffer, int32_t sector, int32_t offset, int64_t p,
                   int64_t c, int64_t gathered) {
    // The gathered bytes start at buffer + offset, placed so that the byte for the sector boundary
    // c lies exactly at buffer + sector. Memory and file position are then both aligned for the
    // unbuffered write.
    int64_t written = 0;
    plat::UnbufferedFile file;
    // Without an unbuffered handle the whole run goes through the sample store instead.
    const bool handle = e->LargeWaveCount == 0 && file.Open(e->sie_Path);
    if (!handle) {
        written = BufferedWrite(take, buffer + offset, p, gathered);
        PatchWaveSizes(take, e, p + written);
        NoteShortWrite(take, gathered, written);
        return;
    }
    const int64_t head = std::min<int64_t>(c - p, gathered);
    written = BufferedWrite(take, buffer + offset, p, head);
    // With sector 512, data offset 44, p 0 and 10000 bytes gathered, c is 468: the head is 468
    // bytes, the middle 18 sectors or 9216 bytes, and the tail 316.
    const int64_t middle = (gathered - head) / sector * sector;
    if (written == head && middle > 0) {
        // The store's buffered handle must neither hold bytes for these sectors nor keep a
        // stale window over them.
        {
            PageAccessGuard guard(1);
            plat::MmioFlush(e->FilePointer);
        }
        // Positions in the queue count from the start of the sample data; the direct handle needs
        // the file offset, hence the added data offset.
        int64_t m = file.WriteAt(buffer + sector, middle, e->sie_DataOffset + c);
        {
            PageAccessGuard guard(1);
            plat::MmioDiscardBuffer(e->FilePointer);
        }
        if (m < 0) m = 0;
        // Whatever the unbuffered write did not take is tried again through the store, once its
        // buffer has been discarded.
        if (m < middle) m += BufferedWrite(take, buffer + sector + m, c + m, middle - m);
        written += m;
    }
    const int64_t tail = gathered - head - middle;
    // The tail is written only after a complete head and middle, so that p + written remains the
    // end of contiguous data for the header sizes.
    if (written == head + middle && tail > 0) written += BufferedWrite(take, buffer + sector + middle, c + middle, tail);
    PatchWaveSizes(take, e, p + written);
    NoteShortWrite(take, gathered, written);
}

// Returns 1 once a run has left the queue, even if its write falls short, and 0 if nothing was
// taken. Entries are gone before the write, so failed bytes are reported rather than retried, and
// loops over this function come to an end.
int32_t FlushWithBuffer(SampleInfo* take, SIExtension* e, WriteBuffer& b) {
    RecordQueueState& s = RecordWriteCacheState();
    const int32_t recordBuffer = std::max(0, svc::recording::RecordBufferBytes());
    const int32_t wanted = std::max(kMinWriteBuffer, 2 * recordBuffer);
    int32_t sector = plat::LogicalBlockSize(e->sie_Path);

    // The first entry of the take decides whether the buffer needs to grow for it.
    int32_t firstCount = 0;
    {
        // The lock is released between this look and the gathering below. If another thread takes
        // the entries meanwhile, nothing is gathered and the result is 0.
        ListAccessGuard guard(1);
        for (ListNode* n = ListFirst(&s.queue); n && n != ListEnd(&s.queue); n = n->ln_Succ) {
            auto* entry = FromNode<RecordWriteEntry>(n);
            if (entry->rw_Owner == take) {
                firstCount = entry->rw_Count;
                break;
            }
        }
    }
    if (firstCount == 0) return 0;
    const int32_t page = int32_t(plat::MemoryPageSize());
    int32_t size = wanted;
    // A block size that is implausibly small or would fill over half the buffer is replaced by
    // 512.
    if (sector < 32 || sector > size / 2) sector = 512;
    // One record buffer larger than the buffer would never be taken: make room for it.
    if (int64_t(firstCount) + sector > size) size = int32_t((int64_t(firstCount) + sector + page - 1) / page * page);
    if (!EnsureBuffer(b, size, 2 * recordBuffer)) return 0;
    if (sector > b.size / 2) sector = 512;
    // One sector stays free because the run starts up to sector - 1 bytes into the buffer.
    const int64_t capacity = b.size - sector;

    int64_t p = -1, c = 0, gathered = 0;
    int32_t offset = 0;
    const int64_t width = FrameWidth(take);
    {
        ListAccessGuard guard(1);
        ListNode* n = ListFirst(&s.queue);
        while (n && n != ListEnd(&s.queue)) {
            auto* entry = FromNode<RecordWriteEntry>(n);
            n = n->ln_Succ;
            if (entry->rw_Owner != take) continue;
            // A gap or a jump back ends the run, since one write needs consecutive positions. The
            // entry stays queued for the next flush.
            if (p >= 0 && entry->rw_Position != p + gathered) break;
            // Entries are taken whole or not at all.
            if (gathered + entry->rw_Count > capacity) break;
            if (p < 0) {
                p = entry->rw_Position;
                const int64_t d = e->sie_DataOffset;
                // The first sector boundary in the file after p, expressed as a sample data
                // position. For d 44, p 0 and sector 512 it is 468, and offset becomes 44. If d +
                // p is already aligned, c lies one full sector further and offset is 0.
                c = (d + p + sector) / sector * sector - d;
                offset = int32_t(sector - (c - p));
            }
            FastMemCopy(b.data + offset + gathered, entry->Bytes(), size_t(entry->rw_Count));
            gathered += entry->rw_Count;
            Dequeue(s, entry);
            FreeEntry(entry);
        }
        // The frame number at the end of the run: p 6000 and 12000 gathered bytes at width 6 give
        // 1000 + 2000 = 3000.
        if (gathered > 0) e->sie_RecordFramesWritten = p / width + gathered / width;
    }
    if (gathered == 0) return 0;

    // While the encoder records, it receives the run in place of the take's file.
    if (svc::recording::RecordEncoderRecording()) {
        const uint32_t start = plat::TickCount();
        svc::recording::WriteRecordEncoder(take, p / width, b.data + offset, int32_t(gathered / width));
        const uint32_t now = plat::TickCount();
        ListAccessGuard guard(1);
        // Unsigned subtraction stays correct when the tick counter wraps. An interval of 0 keeps
        // the previous load and avoids a division by zero.
        const uint32_t since = now - s.lastLoadTick;
        if (since > 0) s.encoderLoad = int32_t(int64_t(now - start) * 100 / since);
        s.lastLoadTick = now;
        return 1;
    }
    WriteGathered(take, e, b.data, sector, offset, p, c, gathered);
    return 1;
}

// Equal frame widths are required because the copy moves raw bytes and uses one width for both
// positions.
int32_t CopyPossible(SampleInfo* source, SampleInfo* destination) {
    return FileExtension(source) && FileExtension(destination) && FrameWidth(source) == FrameWidth(destination);
}

// Frees the chunks on every return path of LargeCopy.
struct CopyBuffers {
    uint8_t* chunk = nullptr;
    uint8_t* other = nullptr;
    ~CopyBuffers() {
        if (chunk) plat::FreePageAligned(chunk);
        if (other) plat::FreePageAligned(other);
    }
};

// The kept channel's values come back from the destination's current bytes.
void KeepOtherChannel(uint8_t* data, const uint8_t* current, int64_t frames, int32_t bytes, int32_t keptIndex) {
    // With 2-byte samples and keptIndex 1, bytes 2 and 3 of each 4-byte frame are restored from
    // the current data.
    const int64_t width = int64_t(bytes) * 2;
    for (int64_t f = 0; f < frames; ++f)
        std::memcpy(data + f * width + keptIndex * bytes, current + f * width + keptIndex * bytes, size_t(bytes));
}

bool CopyAborted(int32_t escape) {
    if (escape) CheckEscapeAbort();
    return !ContinueProcessing;
}

// Copies whole frames chunk by chunk. The direction matters when both ranges overlap in one file:
// going forward suits a move to lower positions, going backward a move to higher ones, since
// source frames are then read before they are overwritten.
int32_t LargeCopy(SampleInfo* source, SampleInfo* destination, int64_t sourceStart, int64_t destinationStart,
                  int64_t frames, int32_t textId, int32_t escape, bool backward) {
    if (!CopyPossible(source, destination) || frames <= 0 || sourceStart < 0 || destinationStart < 0)
        return kLargeCopyNotPossible;
    WriteAllPagesForSI(nullptr, source, 0);
    if (destination != source) WriteAllPagesForSI(nullptr, destination, 0);
    const int64_t width = FrameWidth(source);
    const int32_t keepBits = int32_t(source->si_State & (kSsKeepRight | kSsKeepLeft));
    // Keeping one channel is supported only for the backward copy of stereo data with 1, 2 or 4
    // bytes per sample; otherwise both channels are replaced.
    const bool oneChannel = backward && keepBits && source->si_Channels == 2 &&
                            (source->si_FileSampleBytes == 1 || source->si_FileSampleBytes == 2 ||
                             source->si_FileSampleBytes == 4);
    CopyBuffers buffers;
    buffers.chunk = static_cast<uint8_t*>(plat::AllocPageAligned(kCopyChunk));
    if (oneChannel) buffers.other = static_cast<uint8_t*>(plat::AllocPageAligned(kCopyChunk));
    // Checked before the progress display starts, so this return needs no EndGlobalProgress.
    if (!buffers.chunk || (oneChannel && !buffers.other)) return kLargeCopyNotPossible;

    const int64_t chunkFrames = kCopyChunk / width;
    const int64_t totalBytes = frames * width;
    StartGlobalProgress(0, totalBytes / 1024, textId, 0, 0);
    // Set anew, or an abort left over from an earlier operation would end the loop at once.
    ContinueProcessing = 1;
    int64_t done = 0;
    bool aborted = false;
    while (done < frames) {
        if (!ContinueProcessing) {
            aborted = true;
            break;
        }
        const int64_t n = std::min(chunkFrames, frames - done);
        // Backward, the chunks are taken from the end: 250 frames in chunks of 100 start at 150,
        // 50 and 0, the last one holding 50 frames.
        const int64_t at = backward ? frames - done - n : done;
        const int32_t bytes = int32_t(n * width);
        const int64_t from = (sourceStart + at) * width, to = (destinationStart + at) * width;
        if (ReadSampleData(source, buffers.chunk, from, bytes, 0) < 0) break;
        if (CopyAborted(escape)) {
            aborted = true;
            break;
        }
        if (oneChannel) {
            // The destination must be read before the write below replaces the channel that is to
            // be kept.
            ReadSampleData(destination, buffers.other, to, bytes, 0);
            KeepOtherChannel(buffers.chunk, buffers.other, n, source->si_FileSampleBytes, (keepBits & kSsKeepRight) ? 1 : 0);
        }
        if (BufferedWrite(destination, buffers.chunk, to, bytes) < bytes) break;
        // The overview can be built straight from the chunk only if samples have the same size in
        // memory and in the file. The position passed counts single samples, not frames.
        if (destination->si_SampleBytes == destination->si_FileSampleBytes && destination->si_SubSample)
            BuildSubSampleForBuffer(destination, to / destination->si_FileSampleBytes,
                                    int32_t(bytes / destination->si_FileSampleBytes), buffers.chunk);
        else
            destination->si_State |= kSsOverviewStale;
        done += n;
        SetProgressPos(done * width / 1024, 0);
        if (CopyAborted(escape)) {
            aborted = true;
            break;
        }
    }
    EndGlobalProgress();
    const int64_t channels = std::max(1, destination->si_Channels);
    // The range is in single samples with an inclusive end: 50 stereo frames from frame 100 are
    // samples 200 to 299.
    MarkRangeOnDisk(destination, destinationStart * channels, (destinationStart + frames) * channels - 1);
    ReReadAllPagesForSI(destination, destination->si_Size);
    // Read and write failures end up here too, since they leave done below frames. Chunks already
    // copied stay in the destination.
    if (aborted || done < frames) return kLargeCopyAborted;
    return kLargeCopyDone;
}

// Last resort of FlushRecordCache: discards the take's entries and reports their bytes as
// unwritten. The report follows after the list lock is released.
void DropEntriesOf(SampleInfo* owner) {
    RecordQueueState& s = RecordWriteCacheState();
    int64_t dropped = 0;
    {
        ListAccessGuard guard(1);
        ListNode* n = ListFirst(&s.queue);
        while (n && n != ListEnd(&s.queue)) {
            auto* entry = FromNode<RecordWriteEntry>(n);
            n = n->ln_Succ;
            if (entry->rw_Owner != owner) continue;
            dropped += entry->rw_Count;
            Dequeue(s, entry);
            FreeEntry(entry);
        }
    }
    NoteShortWrite(owner, dropped, 0);
}

}  // namespace

void InitRecordWriteQueue() {
    RecordQueueState& s = RecordWriteCacheState();
    ListAccessGuard guard(1);
    // Makes repeated calls harmless; a second initialisation would lose the queued entries.
    if (s.initialised) return;
    ListInitUnlocked(&s.queue, &s.count);
    s.initialised = true;
}

// Returns 1 when the bytes were queued or written directly, 0 when they were refused or not fully
// written. Queued bytes are copied, so the caller may reuse its buffer at once.
int32_t QueueRecordWrite(SampleInfo* take, const void* bytes, int32_t count, int64_t position) {
    if (!take || !bytes || count <= 0 || position < 0) return 0;
    InitRecordWriteQueue();
    RecordQueueState& s = RecordWriteCacheState();
    SIExtension* e = FileExtension(take);
    if (e) {
        const int64_t free = GetDiskFreeBytes(e->sie_Path);
        // Bytes already queued for the take count as used, and 1024 bytes stay free. With 1000000
        // free and 900000 queued, another 100000 is refused, as only 998976 may be used. A
        // negative free value skips the check.
        if (free >= 0 && e->sie_RecordQueuedBytes + count > free - 1024) return 0;
    }
    int64_t total;
    {
        ListAccessGuard guard(1);
        total = s.total;
    }
    if (total > kDirectWriteThreshold) {
        // A direct write would bypass the encoder, which gets its data from the queue, so
        // recording is stopped instead.
        if (svc::recording::RecordEncoderRecording()) {
            svc::recording::RaiseRecordStopFlags();
            return 0;
        }
        // May reach the disk ahead of older queued bytes; this works because each write carries
        // its own position.
        const int32_t written = WriteSampleData(take, bytes, position, count, 0);
        if (e && written > 0) PatchWaveSizes(take, e, position + written);
        if (written < count) {
            svc::recording::ReportRecordWriteFailure(take, count, std::max(0, written));
            return 0;
        }
        if (e) {
            ListAccessGuard guard(1);
            e->sie_RecordFramesWritten = position / FrameWidth(take) + count / FrameWidth(take);
        }
        return 1;
    }
    auto* entry = static_cast<RecordWriteEntry*>(MyGlobalAlloc(EntrySize(count), kRecordEntryType));
    if (!entry) {
        WriteErrorLog("Record Abort - No Memory for RecordCache", 1);
        return 0;
    }
    entry->rw_Owner = take;
    entry->rw_Count = count;
    entry->rw_Position = position;
    FastMemCopy(entry->Bytes(), bytes, size_t(count));
    const RecordCacheThread* thread;
    {
        ListAccessGuard guard(1);
        ListPushBack(&s.queue, AsNode(entry), &s.count);
        // Raised under the same lock as the insertion, so that a flush on another thread never
        // subtracts bytes that have not been added.
        if (take->si_Extension) take->si_Extension->sie_RecordQueuedBytes += count;
        s.total += count;
        thread = s.thread;
    }
    // Called after the lock is released, so the woken thread can take ListAccess immediately.
    if (thread && thread->Wake) thread->Wake();
    return 1;
}

// Flushes one run of the take with the most queued bytes and returns 0 when none could be flushed.
// On the way it discards entries whose take is no longer open.
int32_t FlushLargestRecordQueue() {
    RecordQueueState& s = RecordWriteCacheState();
    if (!s.initialised) return 0;
    SampleInfo* best = nullptr;
    {
        ListAccessGuard guard(1);
        int64_t most = 0;
        ListNode* n = ListFirst(&s.queue);
        while (n && n != ListEnd(&s.queue)) {
            auto* entry = FromNode<RecordWriteEntry>(n);
            n = n->ln_Succ;
            // Has to come before any access through rw_Owner, and is also why Dequeue, which
            // touches the owner, is not used below.
            if (!IsTrackOfOpenWaveProjekt(entry->rw_Owner)) {
                // Its take is gone: the bytes have nowhere to go. The owner is not touched.
                ListUnlink(AsNode(entry), &s.count);
                s.total -= entry->rw_Count;
                FreeEntry(entry);
                continue;
            }
            const int64_t queued = entry->rw_Owner->si_Extension ? entry->rw_Owner->si_Extension->sie_RecordQueuedBytes : 0;
            // On a tie the take met first in the queue wins.
            if (queued > most) {
                most = queued;
                best = entry->rw_Owner;
            }
        }
    }
    // The flush takes ListAccess itself and writes to disk, so it runs after the scan has released
    // the lock.
    return best ? FlushRecordQueueOfTrack(best) : 0;
}

int32_t FlushRecordQueueOfTrack(SampleInfo* take) {
    RecordQueueState& s = RecordWriteCacheState();
    if (!s.initialised) return 0;
    SIExtension* e = FileExtension(take);
    if (!e) return 0;
    {
        ListAccessGuard guard(1);
        if (ListIsEmpty(&s.queue) || e->sie_RecordQueuedBytes <= 0) return 0;
    }
    // The shared buffer, or a buffer of this call's own while another thread flushes with it
    // (a stalled cache thread must not keep the end of recording from writing).
    if (s.bufferLock.TryEnter()) {
        const int32_t r = FlushWithBuffer(take, e, s.buffer);
        s.bufferLock.Leave();
        return r;
    }
    WriteBuffer own;
    const int32_t r = FlushWithBuffer(take, e, own);
    RecordWriteCacheReleaseBuffer(own);
    return r;
}

// Pauses preloading, lets the cache thread finish, then writes the rest on this thread. The result
// is the number of bytes lost since the last call, 0 if none.
int64_t FlushRecordCache() {
    RecordQueueState& s = RecordWriteCacheState();
    InitRecordWriteQueue();
    const RecordCacheThread* thread;
    {
        ListAccessGuard guard(1);
        thread = s.thread;
    }
    int32_t preload = 0;
    // The returned value is kept and handed back on resume, so the earlier preload state can be
    // restored.
    if (thread && thread->PauseBackgroundPreload) preload = thread->PauseBackgroundPreload();
    if (thread && thread->WaitIdle && !thread->WaitIdle(kIdleWaitMs)) {
        // Keep waiting while the thread makes progress; a step without progress means it
        // stalls, and the queue is written here instead.
        int64_t before = RecordQueuedBytes();
        bool shown = false;
        while (!thread->WaitIdle(kIdleWaitMs)) {
            const int64_t now = RecordQueuedBytes();
            // Progress is judged by the total over one wait of 20 seconds; if it has not dropped,
            // waiting ends.
            if (now >= before) break;
            if (!shown) svc::dialogs::ShowAbortProgress("Writing record cache...", 0.0f);
            shown = true;
            before = now;
        }
        if (shown) svc::dialogs::CloseAbortProgress();
    }
    while (RecordQueuedBytes() > 0) {
        // Each pass removes entries by flushing or, failing that, by dropping them, which lets the
        // loop end.
        if (FlushLargestRecordQueue()) continue;
        SampleInfo* owner = nullptr;
        {
            ListAccessGuard guard(1);
            if (ListNode* n = ListFirst(&s.queue)) owner = FromNode<RecordWriteEntry>(n)->rw_Owner;
        }
        // QueueRecordWrite refuses a null take, so no owner here means the list was emptied in the
        // meantime.
        if (!owner) break;
        if (FlushRecordQueueOfTrack(owner)) continue;
        // What no flush takes (a take without a file, no memory for the buffer) is lost: said so.
        DropEntriesOf(owner);
    }
    // If another thread is still flushing with the shared buffer, it is left allocated.
    if (s.bufferLock.TryEnter()) {
        RecordWriteCacheReleaseBuffer(s.buffer);
        s.bufferLock.Leave();
    }
    if (thread && thread->ResumeBackgroundPreload) {
        thread->ResumeBackgroundPreload(preload);
        if (preload && thread->Wake) thread->Wake();
    }
    ListAccessGuard guard(1);
    // Read and cleared under one lock, so a failure noted at the same time counts in this call or
    // the next, but not in both.
    const int64_t unwritten = s.unwritten;
    s.unwritten = 0;
    return unwritten;
}

void FlushWaveProjectRecordQueues(ProjektInfo* pi) {
    if (!pi || RecordQueuedBytes() == 0) return;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ) {
        auto* si = FromNode<SampleInfo>(n);
        // One flush takes a single consecutive run, so a take may need several. A result of 0 ends
        // the loop even if bytes remain.
        while (RecordQueuedBytesOfTrack(si) > 0 && FlushRecordQueueOfTrack(si)) {
        }
    }
}

int64_t RecordQueuedBytes() {
    ListAccessGuard guard(1);
    return RecordWriteCacheState().total;
}

int64_t RecordQueuedBytesOfTrack(SampleInfo* take) {
    ListAccessGuard guard(1);
    return take && take->si_Extension ? take->si_Extension->sie_RecordQueuedBytes : 0;
}

int64_t RecordFramesWritten(SampleInfo* take) {
    ListAccessGuard guard(1);
    return take && take->si_Extension ? take->si_Extension->sie_RecordFramesWritten : 0;
}

int32_t RecordEncoderLoad() {
    ListAccessGuard guard(1);
    return RecordWriteCacheState().encoderLoad;
}

// Null unregisters. Only the pointer is stored, and callers use it after releasing the lock, so
// the structure must outlive any flush or queue call in progress.
void SetRecordCacheThread(const RecordCacheThread* thread) {
    ListAccessGuard guard(1);
    RecordWriteCacheState().thread = thread;
}

// For overlapping ranges in one sample, use this when the destination lies before the source.
int32_t CopySampleRangeForward(SampleInfo* source, SampleInfo* destination, int64_t sourceStart,
                               int64_t destinationStart, int64_t frames, int32_t textId, int32_t escape) {
    return LargeCopy(source, destination, sourceStart, destinationStart, frames, textId, escape, false);
}

// For overlapping ranges when the destination lies after the source; only this direction honours
// the keep-left and keep-right flags.
int32_t CopySampleRangeBackward(SampleInfo* source, SampleInfo* destination, int64_t sourceStart,
                                int64_t destinationStart, int64_t frames, int32_t textId, int32_t escape) {
    return LargeCopy(source, destination, sourceStart, destinationStart, frames, textId, escape, true);
}
