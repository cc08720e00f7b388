/*
 * Copies a run of audio sectors from a disc to a sink, reading and writing on separate threads.
 * StartCopy fixes the settings in a Worker and starts its thread, which pushes blocks and read
 * events into one locked queue. Drain, on the driving thread, swaps that queue out and turns it
 * into sink writes and notifications. The last item pushed carries the result, and on it Drain
 * joins the thread. The file sink gathers frames in a buffer, so its counts and result are final
 * only after Close.
 */
#include "cd/CdCopy.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <vector>

#include "cd/CdDrives.h"
#include "core/Paths.h"
#include "media/Exporter.h"
#include "platform/base/Thread.h"
#include "platform/cd/CdDisc.h"

// ---- the sink ----

int32_t ComputeBlockPeaks(int16_t* buffer, int32_t samples) {
    // Each pass turns up to 256 interleaved samples, 128 stereo frames, into one record. 300
    // samples make two blocks, 0 to 255 and 256 to 299, and the result is 8 bytes.
    if (!buffer || samples <= 0) return 0;
    int32_t out = 0;
    for (int32_t at = 0; at < samples; at += 256) {
        const int32_t end = std::min(samples, at + 256);
        int16_t peaks[2];
        for (int32_t ch = 0; ch < 2; ++ch) {
            int32_t lo = 32767, hi = -32768;
            for (int32_t i = at + ch; i < end; i += 2) {
                lo = std::min<int32_t>(lo, buffer[i]);
                hi = std::max<int32_t>(hi, buffer[i]);
            }
            // A block of a single sample has nothing for the second channel. Without this the
            // starting values of lo and hi would be taken for a peak.
            if (at + ch >= end) lo = hi = 0;
            // The larger magnitude wins: lo -20000 and hi 15000 give 20000. Negating -32768 gives
            // 32768, which does not fit 16 bits, hence the separate case.
            peaks[ch] = int16_t(lo == -32768 ? 32767 : std::max(hi, -lo));
        }
        // The records never overtake the block being read: record k ends at byte 4k + 4.
        buffer[out++] = peaks[0];
        buffer[out++] = peaks[1];
    }
    return ((samples + 255) / 256) * 4;
}

// Failures are left in m_Error for the caller to ask for, as a constructor has no result. The path
// is required even with an exporter, since the peak file's name is made from it.
CFormatSave::CFormatSave(VideoExport2* exporter, int32_t kind, const char* path, int32_t peaks)
    : m_Exporter(exporter) {
    m_Buffer.reset(new (std::nothrow) uint8_t[size_t(m_BufferSize)]);
    if (!m_Buffer || !path) {
        m_Error = kDacWriteError;
        return;
    }
    if (!m_Exporter) {
        m_Wave = plat::MmioOpen(path, plat::kMmioCreate | plat::kMmioReadWrite);
        if (!m_Wave) {
            m_Error = kDacWriteError;
            return;
        }
        m_Riff.fccType = plat::FourCC('W', 'A', 'V', 'E');
        plat::MmioChunk fmt;
        fmt.ckid = plat::FourCC('f', 'm', 't', ' ');
        fmt.cksize = 18;
        m_Data.ckid = plat::FourCC('d', 'a', 't', 'a');
        // tag 1, 2 channels, 44100 Hz, 176400 bytes/s, block 4, 16 bits, no extra bytes.
        const uint8_t format[18] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0, 0};
        // The format chunk is closed before the data chunk is begun. The data and RIFF chunks stay
        // open for the whole copy, and Close ascends out of them.
        if (plat::MmioCreateChunk(m_Wave, &m_Riff, plat::kMmioCreateRiff) != 0 ||
            plat::MmioCreateChunk(m_Wave, &fmt, 0) != 0 || plat::MmioWrite(m_Wave, format, 18) != 18 ||
            plat::MmioAscend(m_Wave, &fmt) != 0 || plat::MmioCreateChunk(m_Wave, &m_Data, 0) != 0) {
            m_Error = kDacWriteError;
            return;
        }
    }
    if (peaks) {
        char peakPath[kMaxPath];
        std::snprintf(peakPath, sizeof peakPath, "%s", path);
        SetDirectProjektExtByType(peakPath, kind);
        m_Peaks = plat::MmioOpen(peakPath, plat::kMmioCreate | plat::kMmioReadWrite);
        if (!m_Peaks) m_Error = kDacWriteError;
    }
}

CFormatSave::~CFormatSave() { Close(); }

// Returns the frames left waiting in the buffer, not the number passed in. The buffer holds 65536
// / 4 = 16384 frames, so 20000 frames put into an empty one cause one flush and return 3616.
int32_t CFormatSave::WriteFrames(int32_t frames, const void* data) {
    const auto* in = static_cast<const uint8_t*>(data);
    const int32_t capacity = m_BufferSize / 4;
    while (frames > 0 && in) {
        const int32_t n = std::min(frames, capacity - m_BufferedFrames);
        std::memcpy(m_Buffer.get() + size_t(m_BufferedFrames) * 4, in, size_t(n) * 4);
        m_BufferedFrames += n;
        in += size_t(n) * 4;
        frames -= n;
        if (m_BufferedFrames == capacity) Flush();
    }
    return m_BufferedFrames;
}

void CFormatSave::Flush() {
    const int32_t m = m_BufferedFrames;
    if (m <= 0) return;
    int32_t handed = 0;
    if (m_Exporter) {
        // The block's position is the count of frames before this buffer, so m_FramesWritten may
        // advance only after the write.
        const ExportBlock block{kExportAudioFrames, int64_t(m_FramesWritten), m_Buffer.get(), m, nullptr};
        if (m_Exporter->Write(block) < 0) m_Error = kDacWriteError;
        handed = m * 4;
    } else if (m_Wave) {
        // A negative result counts as nothing written; after a short write the totals grow only by
        // what the call reported.
        handed = std::max(0, plat::MmioWrite(m_Wave, m_Buffer.get(), m * 4));
        if (handed != m * 4) m_Error = kDacWriteError;
    }
    if (m_Peaks) {
        // This must come after the audio has been handed on, because the peaks overwrite the
        // buffer. A full buffer of 16384 frames is exactly 128 peak blocks, so blocks keep their
        // alignment from one flush to the next; a buffer size that is no multiple of 512 bytes
        // would break that.
        const int32_t bytes = ComputeBlockPeaks(reinterpret_cast<int16_t*>(m_Buffer.get()), m * 2);
        if (plat::MmioWrite(m_Peaks, m_Buffer.get(), bytes) != bytes) m_Error = kDacWriteError;
    }
    m_BytesWritten += handed;
    m_FramesWritten += handed / 4;
    // A failed write drops the buffer: the copy ends on the error, it never waits for room.
    m_BufferedFrames = 0;
}

// The chunks are closed from the inside out, data before RIFF. Handles are cleared as they are
// closed, so the destructor's later call finds nothing to do. m_Error is not reset here, so an
// earlier failure still gives 0.
int32_t CFormatSave::Close() {
    if (m_BufferedFrames > 0) Flush();
    if (m_Wave) {
        plat::MmioSeek(m_Wave, 0, SEEK_END);
        if (plat::MmioAscend(m_Wave, &m_Data) != 0 || plat::MmioAscend(m_Wave, &m_Riff) != 0) m_Error = kDacWriteError;
        if (plat::MmioClose(m_Wave) != 0) m_Error = kDacWriteError;
        m_Wave = nullptr;
    }
    if (m_Peaks) {
        plat::MmioClose(m_Peaks);
        m_Peaks = nullptr;
    }
    return m_Error ? 0 : 1;
}

// ---- the copy engine ----

namespace cdcopy {
enum class ItemKind { kData, kReread, kSkip, kSyncError, kEnd };
// For data, sector and count describe the block and data holds its bytes. Events leave data empty,
// and kEnd uses count for the result code.
struct Item {
    ItemKind kind;
    std::vector<uint8_t> data;
    int32_t sector = 0;
    int32_t count = 0;
};
// Blocks read ahead of the writing thread.
constexpr size_t kQueuedBlocks = 8;
}  // namespace cdcopy
using cdcopy::Item;
using cdcopy::ItemKind;
using cdcopy::kQueuedBlocks;

void (*CdCopyBlockHook)(int32_t sector) = nullptr;

// StartCopy fills in the settings before the thread exists, so they need no lock. items and
// dataItems are touched only under the lock.
struct CDAC::Worker {
    CBaseCD* drive = nullptr;
    int32_t start = 0, length = 0, mode = 0, enhanced = 0, sectorsPerRead = 27, syncSectors = 1;
    void (*wake)(void*) = nullptr;
    void* context = nullptr;
    plat::Thread thread;
    plat::CriticalSection lock;
    plat::Event room{false, false};
    std::deque<Item> items;
    size_t dataItems = 0;
    std::atomic<bool> stop{false};

    void Push(Item item) {
        const bool data = item.kind == ItemKind::kData;
        for (;;) {
            lock.Enter();
            // Only data blocks wait for room; events and the end go in at once. After a stop, data
            // goes in too, so the worker cannot hang here, and Drain discards it.
            if (!data || dataItems < kQueuedBlocks || stop.load()) {
                if (data) ++dataItems;
                items.push_back(std::move(item));
                lock.Leave();
                break;
            }
            // The lock is released before waiting because Drain needs it to empty the queue.
            lock.Leave();
            room.Wait();
        }
        wake(context);
    }

    // Runs inside CdVerifiedRead on the worker, so an event is queued ahead of the block being
    // read at that moment.
    static void OnEvent(void* self, plat::CdReadEvent e, int32_t sector) {
        Item item{e == plat::CdReadEvent::kReread ? ItemKind::kReread
                  : e == plat::CdReadEvent::kSkip ? ItemKind::kSkip
                                                  : ItemKind::kSyncError,
                  {}, sector, 1};
        static_cast<Worker*>(self)->Push(std::move(item));
    }

    int32_t ReadPlain(plat::CdDisc* disc) {
        // With 27 sectors per read a burst takes 108; with 300 the fourfold 1200 is cut to 999.
        const int32_t chunk = std::min(999, mode == kCopyBurst ? sectorsPerRead * 4 : sectorsPerRead);
        for (int32_t pos = 0; pos < length && !stop.load();) {
            const int32_t n = std::min(chunk, length - pos);
            Item item{ItemKind::kData, std::vector<uint8_t>(size_t(n) * kCdFrameBytes), start + pos, n};
            if (CdCopyBlockHook) CdCopyBlockHook(start + pos);
            if (!plat::CdReadAudio(disc, start + pos, n, item.data.data())) {
                // A failed block is announced and then read once more; a second failure ends the
                // copy.
                Push(Item{ItemKind::kReread, {}, start + pos, n});
                if (!plat::CdReadAudio(disc, start + pos, n, item.data.data())) return kDacReadError;
            }
            Push(std::move(item));
            pos += n;
        }
        return 0;
    }

    int32_t ReadVerified(plat::CdDisc* disc) {
        plat::CdVerifiedReader* r = plat::CdVerifiedOpen(disc, enhanced ? 2 : 1, syncSectors);
        // Without a verified reader the copy goes on with plain reads of sectorsPerRead sectors.
        if (!r) return ReadPlain(disc);
        int32_t error = plat::CdVerifiedSeek(r, start) ? 0 : kDacReadError;
        for (int32_t pos = 0; !error && pos < length && !stop.load();) {
            const int32_t n = std::min(sectorsPerRead, length - pos);
            Item item{ItemKind::kData, std::vector<uint8_t>(size_t(n) * kCdFrameBytes), start + pos, n};
            if (CdCopyBlockHook) CdCopyBlockHook(start + pos);
            for (int32_t i = 0; i < n && !error; ++i)
                if (!plat::CdVerifiedRead(r, item.data.data() + size_t(i) * kCdFrameBytes, OnEvent, this))
                    error = kDacReadError;
            // One sector that fails drops the whole block, so no partly filled block reaches the
            // sink.
            if (!error) Push(std::move(item));
            pos += n;
        }
        plat::CdVerifiedClose(r);
        return error;
    }

    static void Run(void* arg) {
        auto* w = static_cast<Worker*>(arg);
        plat::CdDisc* disc = w->drive->Disc();
        int32_t error = !disc ? kDacNotReady : w->mode == kCopySectorSync ? w->ReadVerified(disc) : w->ReadPlain(disc);
        // The read loops return 0 when stopped, so the abort code is set here; a read error takes
        // precedence.
        if (!error && w->stop.load()) error = kDacAborted;
        w->Push(Item{ItemKind::kEnd, {}, 0, error});
    }
};

CDAC::CDAC(CBaseCD* drive, CBaseWave* sink, int32_t start, int32_t length, int32_t, int32_t, int32_t, int32_t)
    : m_Drive(drive), m_Sink(sink), m_Start(start), m_Length(length) {
    // An error found here makes StartCopy refuse. A length of 0 is accepted.
    if (!drive || !sink) m_Error = kDacDriveNotFound;
    else if (length < 0 || start < 0) m_Error = kDacReadError;
}

// The stop flag is set before the event, so a worker waiting in Push sees it on waking. wake may
// still be called until Join returns, so its context must live that long.
CDAC::~CDAC() {
    if (m_Worker && m_Worker->thread.Joinable()) {
        m_Worker->stop.store(true);
        m_Worker->room.Set();
        m_Worker->thread.Join();
    }
}

int32_t CDAC::StartCopy(void (*wake)(void*), void* context) {
    // An object copies once: a second start is refused, even after the first has ended.
    if (m_Started || m_Error) return 0;
    m_Worker = std::make_unique<Worker>();
    Worker& w = *m_Worker;
    const TDriveInfo& info = m_Drive->Info();
    w.drive = m_Drive;
    w.start = m_Start;
    w.length = m_Length;
    w.mode = info.di_CopyMode;
    w.enhanced = info.di_Enhanced;
    // An unset size becomes 27, and then the range 3 to 999 is applied.
    w.sectorsPerRead = std::clamp(info.di_SectorsPerRead > 0 ? info.di_SectorsPerRead : 27, 3, 999);
    w.syncSectors = std::clamp(info.di_SyncSectors, 1, 9);
    w.wake = wake;
    w.context = context;
    m_Started = true;
    OnStart();
    OnReadOn();
    if (w.mode == kCopySectorSync) OnSyncOn();
    // If no thread starts, m_Ended makes a later Drain return 1 at once instead of waiting for an
    // end item.
    if (!w.thread.Start(&Worker::Run, &w, "cd copy")) {
        m_Error = kDacNoMemory;
        m_Ended = true;
        OnReadOff();
        OnEnd();
        return 0;
    }
    return 1;
}

int32_t CDAC::Drain() {
    if (m_Ended) return 1;
    if (!m_Worker) return 1;
    Worker& w = *m_Worker;
    std::deque<Item> items;
    w.lock.Enter();
    // Taking the whole queue in one swap keeps the lock short: writes and notifications run
    // without it. No data block is left queued, so dataItems restarts at 0.
    items.swap(w.items);
    w.dataItems = 0;
    w.lock.Leave();
    w.room.Set();
    for (Item& item : items) {
        switch (item.kind) {
            case ItemKind::kData:
                // This leaves the switch, not the loop: later events and the end item are still
                // handled.
                if (w.stop.load()) break;
                OnWriteOn();
                m_Sink->WriteFrames(item.count * kCdFrameSamples, item.data.data());
                OnWriteOff();
                if (m_Sink->Lasterror()) {
                    m_Error = kDacWriteError;
                    // Stopping makes the blocks that follow be skipped. The write error survives
                    // the end item, which sets a code only when there is none.
                    StopCopy();
                    break;
                }
                m_Done += item.count;
                OnProgress(m_Length > 0 ? float(m_Done) * 100.0f / float(m_Length) : 100.0f);
                break;
            case ItemKind::kReread: OnReread(item.sector, item.count); break;
            case ItemKind::kSkip: OnSkip(item.sector, item.count); break;
            case ItemKind::kSyncError: OnSyncError(); break;
            case ItemKind::kEnd:
                w.thread.Join();
                if (!m_Error) m_Error = item.count;
                // A stop asked for after the worker's last read: its blocks were dropped, or
                // the user wants no further track.
                if (!m_Error && w.stop.load()) m_Error = kDacAborted;
                if (w.mode == kCopySectorSync) OnSyncOff();
                OnReadOff();
                m_Ended = true;
                OnEnd();
                return 1;
        }
    }
    return 0;
}

void CDAC::StopCopy() {
    if (!m_Worker) return;
    m_Worker->stop.store(true);
    m_Worker->room.Set();
}

int32_t CDAC::Copy() {
    plat::Event ready(false, false);
    // The event lives on this stack frame, which is sound because Drain returns 1 for a started
    // copy only after joining the worker.
    if (!StartCopy([](void* e) { static_cast<plat::Event*>(e)->Set(); }, &ready)) return m_Error ? 0 : 1;
    while (!Drain()) ready.Wait();
    return m_Error ? 0 : 1;
}
