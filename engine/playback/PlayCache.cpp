#include "engine/playback/PlayCache.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "core/CrashGuard.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/LargeWave.h"
#include "core/Locks.h"
#include "core/PageCache.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/services/RecordingService.h"
#include "core/services/ViewService.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/RecordWriteCache.h"
#include "engine/playback/Transport.h"
#include "platform/base/DirectIo.h"
#include "platform/base/SystemInfo.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"
#include "platform/base/Wake.h"
#include "core/ThreadRoles.h"

const int32_t CacheSizeTable[kCacheSizeIndices] = {2, 2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256};
PlayCacheSettings CacheSettings = {{1, 0, 0, 0}, 80};
void (*PlayCacheReadObserver)(SampleInfo*, int64_t, int32_t) = nullptr;

namespace {

constexpr int32_t kNever = 0x7FFFFFFF;
constexpr int32_t kMaxParts = kMaxLargeWaveParts;
constexpr uint32_t kVipOfWave = kPsVipView;
constexpr uint32_t kSourceNotCached = 0x82000009u;
constexpr uint32_t kProjectClosing = kPfDeleting;
constexpr int32_t kStatusEmpty = 1, kStatusPreloaded = 0x10001, kStatusStatistics = 0x80002;
constexpr int32_t kMissBufferBytes = 1 << 20;

struct CacheBlock {
    CacheBlock* next;
    CacheBlock* prev;
    struct SourceRec* owner;
    int32_t first, end;  // source frames held
    int32_t pending;
    int32_t lastUse;
    uint8_t* data;
};

struct BlockList {
    CacheBlock* head = nullptr;
    CacheBlock* tail = nullptr;
    int32_t count = 0;
    void PushBack(CacheBlock* b) {
        b->next = nullptr;
        b->prev = tail;
        (tail ? tail->next : head) = b;
        tail = b;
        ++count;
    }
    void PushFront(CacheBlock* b) {
        b->prev = nullptr;
        b->next = head;
        (head ? head->prev : tail) = b;
        head = b;
        ++count;
    }
    void Unlink(CacheBlock* b) {
        (b->prev ? b->prev->next : head) = b->next;
        (b->next ? b->next->prev : tail) = b->prev;
        b->next = b->prev = nullptr;
        --count;
    }
};

// One file-backed source track of the cached project.
struct SourceRec {
    SampleInfo* si = nullptr;
    std::atomic<bool> dropped{false};
    bool usable = false;      // handles open, format cacheable
    int32_t width = 0;        // bytes per frame in the file
    int64_t dataOffset = 0;
    int64_t dataBytes = 0;
    int32_t parts = 0;        // 0: one file
    int64_t partStart[kMaxParts] = {};
    int64_t partEnd[kMaxParts] = {};
    plat::DirectFile file[kMaxParts];  // [0] the sample file, or each part's file
    BlockList blocks;
};

struct TrackRec {
    SampleInfo* track = nullptr;
    int32_t played = 0;
    int32_t nextNeeded = 0;
};

struct ObjectRec {
    PlayListEntry* object = nullptr;
    SourceRec* source = nullptr;
    int32_t nextNeeded = 0;
    // The object's loop as the ui thread last took it (tables made, play or preload started):
    // the cache's thread never reads the object's flags, which the ui changes unlocked (its
    // selection bit). A loop changed since only changes what is read ahead; a miss is read
    // directly.
    bool looping = false;
    int32_t loopStart = 0, loopEnd = 0;
};

// Open addressing, keys never removed while the tables live; built on the ui thread.
template <typename V>
struct PointerMap {
    const void** keys = nullptr;
    V** values = nullptr;
    int32_t capacity = 0;
    void Reset(int32_t n) {
        Free();
        capacity = 16;
        while (capacity < 2 * n + 1) capacity <<= 1;
        keys = new const void*[size_t(capacity)]();
        values = new V*[size_t(capacity)]();
    }
    void Free() {
        delete[] keys;
        delete[] values;
        keys = nullptr;
        values = nullptr;
        capacity = 0;
    }
    static uint32_t Hash(const void* p) { return uint32_t((reinterpret_cast<uintptr_t>(p) >> 4) * 2654435761u); }
    void Put(const void* k, V* v) {
        if (!capacity) return;
        for (uint32_t i = Hash(k) & uint32_t(capacity - 1);; i = (i + 1) & uint32_t(capacity - 1))
            if (!keys[i] || keys[i] == k) {
                keys[i] = k;
                values[i] = v;
                return;
            }
    }
    V* Get(const void* k) const {
        if (!capacity || !k) return nullptr;
        for (uint32_t i = Hash(k) & uint32_t(capacity - 1);; i = (i + 1) & uint32_t(capacity - 1)) {
            if (!keys[i]) return nullptr;
            if (keys[i] == k) return values[i];
        }
    }
};

struct CacheState {
    // Flags and counters are plain words read across threads.
    std::atomic<ProjektInfo*> project{nullptr};
    std::atomic<int32_t> active{0};
    std::atomic<int32_t> prefilling{0};
    std::atomic<int32_t> preload{0};
    int32_t noMemory = 0;
    int32_t largestIndex = 14;

    int32_t framesPerObject = 0, readSize = 0, halfWindow = 0;
    uint8_t* staging = nullptr;
    int32_t stagingBytes = 0;
    std::atomic<int32_t> position{-1};
    // The marked range's ends (low word the first, high word the second) as the ui or the
    // render last read them: the project's own range is written on those threads unlocked.
    std::atomic<uint64_t> range{0};
    int32_t preloadTarget = 0;
    int32_t lastPlanned = 0;

    CacheBlock* descriptors = nullptr;
    uint8_t* memory = nullptr;
    int32_t blockCount = 0;
    int32_t inUse = 0;
    BlockList freeList;

    // The staged read.
    SourceRec* stagedOwner = nullptr;
    int64_t stagedPosition = 0;  // byte position in the sample data of the first staged frame
    int32_t stagedSkip = 0;
    std::atomic<int32_t> stagedBytes{0};

    int32_t needed = 0, protectedBlocks = 0, filled = 0;
    std::atomic<int32_t> misses{0};
    std::atomic<int64_t> served{0};
    // Added by the cache thread, aged by the status line on the main thread.
    std::atomic<uint32_t> busyMs{0};
    uint32_t intervalStart = 0;
    int32_t lastKbPerRead = 0, lastMisses = 0;
    int32_t preloadMsPerTrack = -1;
    StreamLoad load{};

    // Tables of the cached project, built at its start.
    SourceRec* sources = nullptr;
    int32_t sourceCount = 0;
    TrackRec* tracks = nullptr;
    int32_t trackCount = 0;
    ObjectRec* objects = nullptr;
    int32_t objectCount = 0;
    PointerMap<SourceRec> sourceMap;
    PointerMap<TrackRec> trackMap;
    PointerMap<ObjectRec> objectMap;
    uint8_t* missBuffer = nullptr;

    plat::Thread* thread = nullptr;
    plat::WakeEvent wake{false, false};
    // Set by the audio thread with each new position: the thread plans from it before it commits.
    std::atomic<int32_t> replan{0};
    std::atomic<int32_t> quit{0};
    std::mutex passLock;
    std::condition_variable passDone;
    int64_t passes = 0;
    bool idle = false;

    plat::CriticalSection lock;  // blocks, free list, pending counts, positions
    std::atomic<int32_t> pins{0};  // file reads and playback reads in flight
};

// Never destroyed: a thread still waiting at exit must not meet a destroyed event.
CacheState& S() {
    static CacheState* state = new CacheState;
    return *state;
}

struct CacheLock {
    CacheLock() {
        NoteBlockingLockEntry();
        S().lock.Enter();
    }
    ~CacheLock() { S().lock.Leave(); }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;
};

// Handles and tables stay while a read holds a pin; closing waits for the pins to go.
struct ReadPin {
    ReadPin() { S().pins.fetch_add(1); }
    ~ReadPin() { S().pins.fetch_sub(1); }
    ReadPin(const ReadPin&) = delete;
    ReadPin& operator=(const ReadPin&) = delete;
};
void WaitForPins() {
    while (S().pins.load() > 0) std::this_thread::yield();
}

SampleInfo* TrackOf(ListNode* n) { return FromNode<SampleInfo>(n); }
PlayListEntry* ObjectOf(ListNode* n) { return FromNode<PlayListEntry>(n); }

uint32_t Flags2() { return PlaySettings.Flags2; }
bool PreloadSwitchedOff() { return (Flags2() & kCacheNoPreload) != 0; }
bool OptimizeScrub() { return (Flags2() & kCacheOptimizeScrub) != 0; }

int32_t PlayCacheFrameWidth(const SampleInfo* si) {
    const int32_t bytes = si->si_FileSampleBytes > 0 ? si->si_FileSampleBytes : si->si_SampleBytes;
    return std::max(1, si->si_Channels) * bytes;
}

// Objects whose frames the cache holds: file-backed, uncompressed sources at speed 1.
bool SourceCacheable(const SampleInfo* si) {
    return si && (si->si_Format & kSfFile) && !(si->si_Format & kSourceNotCached) && !(si->si_Format & kSfReader) &&
           si->si_Extension;
}
bool ObjectAtSpeedOne(const PlayListEntry* o) { return o->ple_Stretch == 1.0f; }

// thread: the one that wrote the range or reads it for the render (never the cache's).
void PublishCacheRange(int32_t a, int32_t b) {
    const uint32_t l = uint32_t(std::min(a, b)), r = uint32_t(std::max(a, b));
    S().range.store(uint64_t(l) | uint64_t(r) << 32, std::memory_order_release);
}
void PublishProjectRange(const ProjektInfo* pi) { PublishCacheRange(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }

// The published range's first end, where a preload without a position starts.
int32_t CacheRangeStart() { return int32_t(uint32_t(S().range.load(std::memory_order_acquire))); }

void GetCacheLoopBounds(ProjektInfo* pi, int32_t* loopStart, int32_t* loopEnd) {
    const uint64_t range = S().range.load(std::memory_order_acquire);
    const int32_t l = int32_t(uint32_t(range)), r = int32_t(uint32_t(range >> 32));
    if (r > l) {
        *loopStart = l;
        *loopEnd = r;
    } else {
        *loopStart = 0;
        *loopEnd = pi->pi_Length;
    }
}

// ---------------------------------------------------------------- tables

void FreeTables() {
    CacheState& s = S();
    WaitForPins();
    delete[] s.sources;
    delete[] s.tracks;
    delete[] s.objects;
    s.sources = nullptr;
    s.tracks = nullptr;
    s.objects = nullptr;
    s.sourceCount = s.trackCount = s.objectCount = 0;
    s.sourceMap.Free();
    s.trackMap.Free();
    s.objectMap.Free();
}

bool OpenSource(SourceRec* r) {
    SampleInfo* si = r->si;
    SIExtension* e = si->si_Extension;
    r->width = PlayCacheFrameWidth(si);
    r->dataOffset = e->sie_DataOffset;
    r->dataBytes = int64_t(si->si_FileSampleBytes > 0 ? si->si_FileSampleBytes : si->si_SampleBytes) * si->si_Size;
    if (e->LargeWaveCount > 0) {
        r->parts = std::min(e->LargeWaveCount, kMaxParts);
        for (int32_t i = 0; i < r->parts; ++i) {
            char path[300];
            LargeWavePartName(e, i, path, nullptr);
            r->partStart[i] = e->sie_Parts[i].lwp_Start;
            r->partEnd[i] = e->sie_Parts[i].lwp_End;
            if (!r->file[i].Open(path)) return false;
        }
        return true;
    }
    return r->file[0].Open(e->sie_Path);
}

// The tracks, objects and sources of the project; handles opened here, never on the audio thread.
void ResetCacheBlocks();

// thread: ui.
void TakeObjectLoop(ObjectRec* rec) {
    const PlayListEntry* o = rec->object;
    rec->looping = (o->ple_Flags & kPleLoop) && o->ple_LoopEnd > o->ple_LoopStart;
    rec->loopStart = o->ple_LoopStart;
    rec->loopEnd = o->ple_LoopEnd;
}

// thread: ui. The loops of the project's objects taken again (objects found through the tracks'
// lists, as an object the tables hold may be gone).
void TakeObjectLoops(ProjektInfo* pi) {
    CacheState& s = S();
    if (!pi || pi != s.project.load() || !s.tracks) return;
    ListAccessGuard guard(1);
    CacheLock lock;
    for (int32_t i = 0; i < s.trackCount; ++i)
        for (ListNode* n = ListFirst(&s.tracks[i].track->si_PlayList); n; n = ListNext(n))
            if (ObjectRec* rec = s.objectMap.Get(ObjectOf(n))) TakeObjectLoop(rec);
}

bool BuildTables(ProjektInfo* pi) {
    CacheState& s = S();
    FreeTables();
    ResetCacheBlocks();
    ListAccessGuard guard(1);
    int32_t tracks = 0, objects = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        ++tracks;
        for (ListNode* o = ListFirst(&TrackOf(t)->si_PlayList); o; o = ListNext(o)) ++objects;
    }
    s.tracks = new (std::nothrow) TrackRec[size_t(std::max(1, tracks))];
    s.objects = new (std::nothrow) ObjectRec[size_t(std::max(1, objects))];
    s.sources = new (std::nothrow) SourceRec[size_t(std::max(1, objects))];
    if (!s.tracks || !s.objects || !s.sources) {
        FreeTables();
        return false;
    }
    s.trackMap.Reset(tracks);
    s.objectMap.Reset(objects);
    s.sourceMap.Reset(objects);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        TrackRec* tr = &s.tracks[s.trackCount++];
        tr->track = TrackOf(t);
        s.trackMap.Put(tr->track, tr);
        for (ListNode* n = ListFirst(&tr->track->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = ObjectOf(n);
            ObjectRec* orec = &s.objects[s.objectCount++];
            orec->object = o;
            TakeObjectLoop(orec);
            s.objectMap.Put(o, orec);
            if (!SourceCacheable(o->ple_SI)) continue;
            SourceRec* src = s.sourceMap.Get(o->ple_SI);
            if (!src) {
                src = &s.sources[s.sourceCount++];
                src->si = o->ple_SI;
                s.sourceMap.Put(src->si, src);
            }
            orec->source = src;
        }
    }
    // The list lock is left here, once: the end of scope must not leave it a second time.
    guard.Unlock();
    guard.Armed = 0;
    // The cache reads the files past the page cache: an edit's dirty pages go to the file first.
    for (int32_t i = 0; i < s.sourceCount; ++i) {
        WriteAllPagesForSI(nullptr, s.sources[i].si, 0);
        s.sources[i].usable = OpenSource(&s.sources[i]);
    }
    return true;
}


// Every track and object of the project is in the tables, with the source it had.
bool TablesMatch(ProjektInfo* pi) {
    CacheState& s = S();
    if (!s.tracks) return false;
    ListAccessGuard guard(1);
    int32_t tracks = 0, objects = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++tracks) {
        if (!s.trackMap.Get(TrackOf(t))) return false;
        for (ListNode* n = ListFirst(&TrackOf(t)->si_PlayList); n; n = ListNext(n), ++objects) {
            const ObjectRec* rec = s.objectMap.Get(ObjectOf(n));
            if (!rec || (SourceCacheable(ObjectOf(n)->ple_SI) &&
                         (!rec->source || rec->source->si != ObjectOf(n)->ple_SI || rec->source->dropped)))
                return false;
        }
    }
    return tracks == s.trackCount && objects == s.objectCount;
}

// ---------------------------------------------------------------- pool

void ResetCacheBlocks() {
    CacheState& s = S();
    CacheLock lock;
    s.freeList = BlockList{};
    for (int32_t i = 0; i < s.sourceCount; ++i) s.sources[i].blocks = BlockList{};
    for (int32_t i = 0; i < s.blockCount; ++i) {
        CacheBlock* b = &s.descriptors[i];
        b->owner = nullptr;
        b->first = b->end = 0;
        b->pending = 0;
        b->lastUse = kNever;
        b->data = s.memory + size_t(i) * kCacheBlockBytes;
        s.freeList.PushBack(b);
    }
    s.needed = s.protectedBlocks = 0;
    s.stagedBytes = 0;
}

void FreeCacheBlocks() {
    CacheState& s = S();
    CacheLock lock;
    for (int32_t i = 0; i < s.sourceCount; ++i) s.sources[i].blocks = BlockList{};
    s.freeList = BlockList{};
    delete[] s.descriptors;
    plat::FreePageAligned(s.memory);
    s.descriptors = nullptr;
    s.memory = nullptr;
    s.blockCount = 0;
    s.stagedBytes = 0;
}

bool AllocCacheBlocks(int64_t bytes) {
    CacheState& s = S();
    const int32_t count = int32_t(bytes / kCacheBlockBytes);
    // The same pool keeps its blocks: what the preload read while stopped serves the next start.
    if (count == s.blockCount && s.memory) return true;
    FreeCacheBlocks();
    s.descriptors = new (std::nothrow) CacheBlock[size_t(count)];
    s.memory = static_cast<uint8_t*>(plat::AllocPageAligned(size_t(count) * kCacheBlockBytes));
    if (!s.descriptors || !s.memory) {
        delete[] s.descriptors;
        plat::FreePageAligned(s.memory);
        s.descriptors = nullptr;
        s.memory = nullptr;
        return false;
    }
    s.blockCount = count;
    ResetCacheBlocks();
    return true;
}

bool AllocStaging(int32_t bytes) {
    CacheState& s = S();
    if (bytes == s.stagingBytes && s.staging) return true;
    plat::FreePageAligned(s.staging);
    s.staging = static_cast<uint8_t*>(plat::AllocPageAligned(size_t(bytes)));
    s.stagingBytes = s.staging ? bytes : 0;
    return s.staging != nullptr;
}

// ---------------------------------------------------------------- planning

CacheBlock* FindBlock(SourceRec* src, int64_t frame, CacheBlock* from) {
    for (CacheBlock* b = from ? from : src->blocks.head; b; b = b->next)
        if (frame >= b->first && frame < b->end) return b;
    if (from)
        for (CacheBlock* b = src->blocks.head; b && b != from; b = b->next)
            if (frame >= b->first && frame < b->end) return b;
    return nullptr;
}

bool ObjectQualifies(const PlayListEntry* o, const ObjectRec* rec) {
    return rec && rec->source && rec->source->si == o->ple_SI && rec->source->usable && !rec->source->dropped &&
           ObjectAtSpeedOne(o) && !(rec->source->si->si_State & kSsIoError);
}

bool Looping(const ObjectRec* rec) { return rec->looping; }

// Under ListAccess and the cache lock.
void PlanTrackReadAhead(ProjektInfo* pi, TrackRec* tr, int32_t a, bool wrapping) {
    CacheState& s = S();
    if (!wrapping) a = std::max(a, tr->played);
    const bool limited = s.prefilling || s.preload;
    int32_t best = pi->pi_Length;
    for (ListNode* n = ListFirst(&tr->track->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = ObjectOf(n);
        ObjectRec* rec = s.objectMap.Get(o);
        if (!ObjectQualifies(o, rec)) continue;
        rec->nextNeeded = 0;
        if (a < o->ple_StartZeit) {
            if (o->ple_StartZeit >= best) break;
            a = o->ple_StartZeit;
        }
        if (o->ple_EndZeit <= a) continue;
        int64_t p = a;  // project position being walked
        CacheBlock* from = nullptr;
        for (;;) {
            int64_t g = int64_t(o->ple_SourceStart) + (p - o->ple_StartZeit);
            int64_t limit = o->ple_SourceEnd;
            // Frames past a loop's end never play.
            if (Looping(rec)) {
                if (g >= rec->loopStart) g = rec->loopStart + (g - rec->loopStart) % (rec->loopEnd - rec->loopStart);
                limit = std::min<int64_t>(limit, rec->loopEnd);
            }
            const int64_t g0 = g;
            while (g < limit) {
                CacheBlock* b = FindBlock(rec->source, g, from);
                if (!b) break;
                if (b->pending <= 0) {
                    b->pending = 0;
                    ++s.needed;
                }
                b->pending += 1;
                g = std::min<int64_t>(b->end, limit);
                from = b->next;
                if (s.prefilling && g - g0 > s.readSize) break;
            }
            p += g - g0;
            // A looping object whose walk reached the loop end goes on with the next pass.
            if (!(Looping(rec) && g >= limit && g > g0 && p < o->ple_EndZeit)) break;
        }
        int64_t need = p;
        if (limited) need = std::min<int64_t>(need, s.preloadTarget);
        if (need >= o->ple_EndZeit) need = pi->pi_Length;
        rec->nextNeeded = int32_t(need);
        best = std::min(best, rec->nextNeeded);
    }
    tr->nextNeeded = best;
}

void PlanReadAhead(ProjektInfo* pi, int32_t position, bool wrapping) {
    CacheState& s = S();
    if (!wrapping) {
        for (int32_t i = 0; i < s.sourceCount; ++i)
            for (CacheBlock* b = s.sources[i].blocks.head; b; b = b->next) b->pending = 0;
        s.needed = 0;
    }
    for (int32_t i = 0; i < s.trackCount; ++i) {
        TrackRec* tr = &s.tracks[i];
        tr->nextNeeded = pi->pi_Length;
        PlanTrackReadAhead(pi, tr, position, wrapping);
    }
    s.lastPlanned = position;
}

bool ProjectOpen(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip || (pi->pi_Flags & kProjectClosing)) return false;
    return true;
}

// ---------------------------------------------------------------- reads

// Reads `bytes` of sample data from byte position `position` into the aligned buffer `into`
// (at most `room` bytes): positions and lengths sector-aligned. *skip: bytes before the
// first frame boundary at or after the aligned position; *at: the data position of that
// boundary. The count of valid bytes after the skip, 0 when nothing could be read.
int32_t ReadAligned(SourceRec* r, int64_t position, int32_t bytes, uint8_t* into, int32_t room, int32_t* skip,
                    int64_t* at, bool playbackThread) {
    int32_t part = 0;
    int64_t partBase = 0, partEnd = r->dataBytes;
    if (r->parts > 0) {
        part = -1;
        for (int32_t i = 0; i < r->parts; ++i)
            if (position >= r->partStart[i] && position < r->partEnd[i]) part = i;
        if (part < 0) return 0;
        partBase = r->partStart[part];
        partEnd = std::min(r->partEnd[part], r->dataBytes);
    }
    plat::DirectFile& f = r->file[part];
    int32_t sector = f.SectorSize();
    if (sector < 32 || sector > room / 4) sector = 512;
    const int64_t filePos = r->dataOffset + (position - partBase);
    const int64_t aligned = filePos / sector * sector;
    int64_t length = int64_t(bytes) / sector * sector + 2 * int64_t(sector);
    length = std::min<int64_t>(length, room / sector * sector);
    const int64_t alignedData = aligned - r->dataOffset + partBase;  // may be negative
    int64_t boundary = alignedData <= 0 ? 0 : (alignedData + r->width - 1) / r->width * r->width;
    if (alignedData < 0) boundary = 0;
    *skip = int32_t(boundary - alignedData);
    *at = boundary;
    if (PlayCacheReadObserver) PlayCacheReadObserver(r->si, position, playbackThread ? 1 : 0);
    const int64_t got = f.ReadAt(into, length, aligned);
    if (got <= *skip) return 0;
    const int64_t valid = std::min<int64_t>(got, partEnd - alignedData);  // the part's (data's) end
    return valid > *skip ? int32_t(valid - *skip) : 0;
}

// thread: cache (or the starting thread in the prefill). 1 when bytes were staged.
int32_t FetchNextCacheRead(ProjektInfo* pi, int32_t position) {
    CacheState& s = S();
    if (s.stagedBytes > 0 || !s.staging || !s.memory) return 0;
    SourceRec* src = nullptr;
    int64_t e = 0;
    int32_t count = 0;
    ReadPin pin;
    {
        ListAccessGuard guard(1);
        if (!ProjectOpen(pi) || pi != s.project) return 0;
        CacheLock lock;
        int32_t loopStart, loopEnd;
        GetCacheLoopBounds(pi, &loopStart, &loopEnd);
        if (position < 0) position = CacheRangeStart();
        PlanReadAhead(pi, position, false);
        TrackRec* pick = nullptr;
        bool wrapped = false;
        for (;;) {
            pick = nullptr;
            for (int32_t i = 0; i < s.trackCount; ++i)
                if (!pick || s.tracks[i].nextNeeded < pick->nextNeeded) pick = &s.tracks[i];
            if (!pick || pick->nextNeeded >= pi->pi_Length) return 0;
            if (pick->nextNeeded >= loopEnd && !wrapped) {
                PlanReadAhead(pi, loopStart, true);
                wrapped = true;
                continue;
            }
            break;
        }
        const int32_t b = pick->nextNeeded;
        if ((s.prefilling || s.preload) && b >= s.preloadTarget) return 0;
        for (ListNode* n = ListFirst(&pick->track->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = ObjectOf(n);
            ObjectRec* rec = s.objectMap.Get(o);
            if (!ObjectQualifies(o, rec) || rec->nextNeeded != b) continue;
            if (b < o->ple_StartZeit || b >= o->ple_EndZeit) continue;
            count = std::min({s.readSize, o->ple_EndZeit - b, loopEnd - b});
            e = int64_t(o->ple_SourceStart) + (b - o->ple_StartZeit);
            if (Looping(rec)) {
                if (e >= rec->loopStart) e = rec->loopStart + (e - rec->loopStart) % (rec->loopEnd - rec->loopStart);
                count = int32_t(std::min<int64_t>(count, rec->loopEnd - e));
            }
            count = int32_t(std::min<int64_t>(count, int64_t(o->ple_SourceEnd) - e));
            src = rec->source;
            break;
        }
        if (!src || count <= 0) return 0;
    }
    // Disk input with no lock held.
    const int64_t bytes = int64_t(count) * src->width;
    int32_t skip = 0;
    int64_t at = 0;
    const int32_t got = ReadAligned(src, e * src->width, int32_t(std::min<int64_t>(bytes, s.stagingBytes)), s.staging,
                                    s.stagingBytes, &skip, &at, false);
    if (got <= 0) return 0;
    s.stagedOwner = src;
    s.stagedSkip = skip;
    s.stagedPosition = at;
    s.stagedBytes = got;
    return 1;
}

void EvictCacheBlocks(int32_t n) {
    CacheState& s = S();
    const int32_t c = s.position;
    s.protectedBlocks = 0;
    for (int32_t i = 0; i < s.sourceCount; ++i) {
        BlockList& list = s.sources[i].blocks;
        for (CacheBlock* b = list.head; b;) {
            CacheBlock* next = b->next;
            if (b->pending > 0) {
                b = next;
                continue;
            }
            if (OptimizeScrub() && b->lastUse != kNever && b->lastUse >= c - s.halfWindow &&
                b->lastUse < c + s.halfWindow) {
                ++s.protectedBlocks;
                b = next;
                continue;
            }
            if (n > 0) {
                list.Unlink(b);
                b->owner = nullptr;
                s.freeList.PushFront(b);
                --n;
            } else if (s.preload) {
                return;
            }
            b = next;
        }
    }
}

int32_t CommitStagedRead() {
    CacheState& s = S();
    const int32_t staged = s.stagedBytes;
    if (staged <= 0) return 0;
    CacheLock lock;
    // The play thread counts its served blocks off `needed` under the lock.
    if (int64_t(s.blockCount - s.needed) * kCacheBlockBytes < staged && !s.preload) return 0;
    const int32_t need = (staged + kCacheBlockBytes - 1) / kCacheBlockBytes;
    if (s.freeList.count < need) EvictCacheBlocks(need - s.freeList.count);
    if (!(s.freeList.count >= need || (s.preload && s.freeList.count > 0))) return 0;
    SourceRec* src = s.stagedOwner;
    if (!src || src->dropped || !src->usable || (src->si->si_State & kSsIoError)) {
        s.stagedBytes = 0;
        return 0;
    }
    const int32_t w = src->width;
    const uint8_t* data = s.staging + s.stagedSkip;
    int64_t left = staged;
    int64_t o = s.stagedPosition / w;
    // Frames already held are counted, not copied again.
    while (left >= w) {
        CacheBlock* b = FindBlock(src, o, nullptr);
        if (!b) break;
        if (b->pending <= 0) {
            b->pending = 0;
            ++s.needed;
        }
        b->pending += 1;
        ++s.filled;
        const int64_t skipFrames = b->end - o;
        data += skipFrames * w;
        left -= skipFrames * w;
        o = b->end;
    }
    const int32_t perBlock = kCacheBlockBytes / w;
    while (left >= w && s.freeList.head) {
        CacheBlock* b = s.freeList.head;
        s.freeList.Unlink(b);
        const int32_t frames = int32_t(std::min<int64_t>(perBlock, left / w));
        std::memcpy(b->data, data, size_t(frames) * w);
        b->owner = src;
        b->first = int32_t(o);
        b->end = int32_t(o + frames);
        b->pending = 1;
        b->lastUse = kNever;
        src->blocks.PushBack(b);
        ++s.needed;
        ++s.filled;
        data += int64_t(frames) * w;
        left -= int64_t(frames) * w;
        o += frames;
    }
    s.stagedBytes = 0;
    return 1;
}

// ---------------------------------------------------------------- the thread

// The pass count and the idle flag change together, so a waiter never counts a pass that ran
// before it looked.
void FinishPass() {
    CacheState& s = S();
    std::lock_guard<std::mutex> g(s.passLock);
    ++s.passes;
    s.idle = true;
    s.passDone.notify_all();
}

void SetIdle(bool idle) {
    CacheState& s = S();
    std::lock_guard<std::mutex> g(s.passLock);
    s.idle = idle;
    s.passDone.notify_all();
}

bool WaitIdle(uint32_t ms) {
    CacheState& s = S();
    if (!s.thread) return true;
    std::unique_lock<std::mutex> g(s.passLock);
    return s.passDone.wait_for(g, std::chrono::milliseconds(ms), [&] { return s.idle; });
}

// Before the caller frees or changes what a pass reads: woken when the pass ends, however long
// a loaded machine makes it. The caller has already told the thread to stop (the pass ends at
// its next step), and lets go of the locks a pass takes meanwhile.
void WaitUntilIdle() {
    CacheState& s = S();
    if (!s.thread) return;
    {
        std::lock_guard<std::mutex> g(s.passLock);
        if (s.idle) return;
    }
    const int32_t pages = SuspendProgramLock(kPageAccess);
    const int32_t lists = SuspendProgramLock(kListAccess);
    {
        std::unique_lock<std::mutex> g(s.passLock);
        s.passDone.wait(g, [&] { return s.idle; });
    }
    ResumeProgramLock(kListAccess, lists);
    ResumeProgramLock(kPageAccess, pages);
}

void PostCacheText(int32_t kind, const char* text) { PostEngineText(kind, text); }

void PlanFromPosition(ProjektInfo* pi, int32_t position);

// A staged read is committed against the needs at the newest play position.
void PlanFromNewPosition() {
    CacheState& s = S();
    if (!s.replan.exchange(0, std::memory_order_acquire) || !s.active || s.stagedBytes <= 0) return;
    if (ProjektInfo* pi = s.project.load()) PlanFromPosition(pi, s.position);
}

void StreamingPass() {
    CacheState& s = S();
    bool did = true;
    while (s.active && !s.quit && PlaybackRunning.load(std::memory_order_acquire) && did && s.memory && GetPlaybackSpeed() > 0.0 &&
           !svc::view::IsScrubbing(s.project)) {
        const uint32_t t0 = plat::TickCount();
        PlanFromNewPosition();
        did = CommitStagedRead() != 0;
        did = FetchNextCacheRead(s.project, s.position) != 0 || did;
        s.busyMs.fetch_add(plat::TickCount() - t0, std::memory_order_relaxed);
    }
}

void PreloadPass() {
    CacheState& s = S();
    if (!s.preload || s.active) return;
    s.filled = 0;
    const uint32_t t0 = plat::TickCount();
    const int32_t limit = 2 * std::max(1, s.load.sl_MaxObjects);
    int32_t i = 0;
    bool did = true;
    while (s.preload && !s.quit && !RecordingRunning && did && i <= limit) {
        did = CommitStagedRead() != 0;
        did = FetchNextCacheRead(s.project, -1) != 0 || did;
        ++i;
    }
    if (s.preload) PostCacheText(kStatusPreloaded, "      Cache Preloaded");
    if (s.blockCount > 0 && s.filled > s.blockCount / 8 * 7 && s.load.sl_ActiveTracks > 0) {
        const int32_t ms = int32_t((plat::TickCount() - t0) / uint32_t(s.load.sl_ActiveTracks));
        s.preloadMsPerTrack = s.preloadMsPerTrack < 0 ? ms : (ms + s.preloadMsPerTrack) / 2;
    }
}

void CacheThreadProc(void*) {
    CrashGuardScope guard(kCrashRoleCache);
    CacheState& s = S();
    while (!s.quit) {
        StreamingPass();
        PreloadPass();
        FinishPass();
        s.wake.Wait();
        SetIdle(false);
    }
    SetIdle(true);
}

void PlanFromPosition(ProjektInfo* pi, int32_t position) {
    ListAccessGuard guard(1);
    CacheLock lock;
    PlanReadAhead(pi, position, false);
    int32_t loopStart, loopEnd;
    GetCacheLoopBounds(pi, &loopStart, &loopEnd);
    int32_t smallest = pi->pi_Length;
    for (int32_t i = 0; i < S().trackCount; ++i) smallest = std::min(smallest, S().tracks[i].nextNeeded);
    if (smallest >= loopEnd && smallest < pi->pi_Length) PlanReadAhead(pi, loopStart, true);
}

void UpdateCacheReadSize() {
    CacheState& s = S();
    const int32_t frames = s.framesPerObject - (OptimizeScrub() ? s.halfWindow : 0);
    s.readSize = std::max(1, int32_t(int64_t(frames) * std::clamp(CacheSettings.ReadPercent, 50, 100) / 100));
}

void EndPreload() {
    CacheState& s = S();
    s.preload = 0;
    WaitUntilIdle();
}

} // namespace

// ---------------------------------------------------------------- sizes and settings

void InitCacheSizes(int64_t physicalBytes) {
    if (physicalBytes < 0) physicalBytes = plat::PhysicalMemoryBytes();
    const int64_t halfMb = (physicalBytes + physicalBytes / 128) >> 21;
    int32_t largest = kCacheSizeIndices - 1;
    for (int32_t i = 0; i < kCacheSizeIndices; ++i)
        if (CacheSizeTable[i] >= halfMb) {
            largest = i;
            break;
        }
    S().largestIndex = largest;
    for (int32_t t = 0; t < 4; ++t) CacheSettings.SizeIndex[t] = DefaultCacheSizeIndex(t);
    CacheSettings.ReadPercent = 80;
}

int32_t LargestCacheIndex() { return S().largestIndex; }

int32_t DefaultCacheSizeIndex(int32_t tier) {
    const int32_t largest = S().largestIndex;
    switch (tier) {
        case 0: return std::min(1, largest);
        case 1: return std::max(0, largest - 6);
        case 2: return std::max(0, largest - 4);
        default: return std::max(0, largest - 2);
    }
}

int32_t CacheTierIndex(int32_t activeTracks) {
    const int32_t tier = activeTracks <= 8 ? 0 : activeTracks <= 16 ? 1 : activeTracks <= 32 ? 2 : 3;
    return std::clamp(CacheSettings.SizeIndex[tier], 0, S().largestIndex);
}

StreamLoad ScanVipStreamLoad(ProjektInfo* pi, int32_t start) {
    StreamLoad best{};
    if (!pi) return best;
    ListAccessGuard guard(1);
    CacheState& s = S();
    for (int32_t i = 0; i < s.trackCount; ++i) s.tracks[i].played = s.tracks[i].nextNeeded = start;
    const int64_t oneSecond = pi->pi_Rate > 0 ? pi->pi_Rate : 44100;
    int64_t segment = 0;
    for (;;) {
        StreamLoad here{};
        int64_t nextStart = INT64_MAX;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
            bool active = false;
            for (ListNode* n = ListFirst(&TrackOf(t)->si_PlayList); n; n = ListNext(n)) {
                PlayListEntry* o = ObjectOf(n);
                if (o->ple_StartZeit > segment) nextStart = std::min<int64_t>(nextStart, o->ple_StartZeit);
                if (!(o->ple_StartZeit <= segment && segment < o->ple_EndZeit) || !o->ple_SI) continue;
                if (o->ple_PI && (o->ple_PI->pi_State & 0x9)) continue;
                SampleInfo* src = o->ple_SI;
                const int32_t w = PlayCacheFrameWidth(src);
                const int32_t rate = src->si_Rate > 0 ? src->si_Rate : (o->ple_PI ? o->ple_PI->pi_Rate : 44100);
                here.sl_MaxRate += int64_t(w) * rate;
                here.sl_MaxObjects += 1;
                here.sl_WidestFrame = std::max(here.sl_WidestFrame, w);
                active = true;
                if (src->si_Format & kSfReader) here.sl_Compressed = 1;
                if (src->si_Extension && plat::IsOnOpticalDisc(src->si_Extension->sie_Path)) here.sl_CdSource = 1;
                else if (src->si_Extension && (src->si_Format & kSfFile) &&
                         plat::IsOnRemovableOrNetwork(src->si_Extension->sie_Path))
                    here.sl_NetworkPath = 1;
            }
            if (active) ++here.sl_ActiveTracks;
        }
        if (here.sl_MaxRate > best.sl_MaxRate) {
            const int64_t startRate = best.sl_StartRate;
            best.sl_MaxRate = here.sl_MaxRate;
            best.sl_MaxObjects = here.sl_MaxObjects;
            best.sl_ActiveTracks = here.sl_ActiveTracks;
            best.sl_StartRate = startRate;
        }
        best.sl_WidestFrame = std::max(best.sl_WidestFrame, here.sl_WidestFrame);
        best.sl_CdSource |= here.sl_CdSource;
        best.sl_NetworkPath |= here.sl_NetworkPath;
        best.sl_Compressed |= here.sl_Compressed;
        if (segment < int64_t(start) + oneSecond) best.sl_StartRate = std::max(best.sl_StartRate, here.sl_MaxRate);
        if (nextStart == INT64_MAX) break;
        segment = nextStart;
    }
    if (best.sl_CdSource && !best.sl_Compressed) best.sl_ActiveTracks += 8;
    return best;
}

// ---------------------------------------------------------------- thread

bool StartCacheThread(ProjektInfo* pi) {
    CacheState& s = S();
    if (!s.thread) {
        s.quit = 0;
        s.thread = new (std::nothrow) plat::Thread;
        if (!s.thread || !s.thread->Start(CacheThreadProc, nullptr, "read-ahead")) {
            delete s.thread;
            s.thread = nullptr;
            return false;
        }
        s.thread->SetPriority(plat::ThreadPriority::Low);
    }
    if (pi) SetCachedProject(pi);
    return true;
}

void EndCacheThread() {
    CacheState& s = S();
    if (s.thread) {
        s.active = 0;
        s.preload = 0;
        s.quit = 1;
        s.wake.Set();
        s.thread->Join();
        delete s.thread;
        s.thread = nullptr;
    }
    s.quit = 0;
    {
        std::lock_guard<std::mutex> g(s.passLock);
        s.idle = false;
    }
    FreeCacheBlocks();
    FreeTables();
    plat::FreePageAligned(s.staging);
    s.staging = nullptr;
    s.stagingBytes = 0;
    plat::FreePageAligned(s.missBuffer);
    s.missBuffer = nullptr;
    s.project = nullptr;
    s.noMemory = 0;
    s.misses = 0;
    s.served = 0;
    s.position = -1;
}

bool RunCachePass(uint32_t timeoutMs) {
    CacheState& s = S();
    if (!s.thread) return false;
    std::unique_lock<std::mutex> g(s.passLock);
    // A pass already running may have read the state before the caller changed it: the next one counts.
    const int64_t target = s.passes + (s.idle ? 1 : 2);
    s.wake.Set();
    return s.passDone.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return s.passes >= target && s.idle; });
}

// ---------------------------------------------------------------- start and stop

int32_t StartPlayCache(ProjektInfo* pi, int32_t start) {
    CacheState& s = S();
    // A new start: the request that stopped the last playback would cut the prefill short.
    StopRequested = 0;
    s.active = 0;
    s.preload = 0;
    s.noMemory = 0;
    if (!pi || pi->pi_Kind != kProjektVip || (pi->pi_State & kVipOfWave)) return 0;
    PublishProjectRange(pi);
    if (!s.thread && !StartCacheThread(nullptr)) return 0;
    if (!WaitIdle(30000)) return 0;
    const bool newProject = pi != s.project.load();
    if (newProject) s.preloadMsPerTrack = -1;
    // The blocks of old tables go with them (another project or layout, or a source an edit
    // dropped); an unchanged project keeps its preloaded blocks.
    if ((newProject || !TablesMatch(pi)) && !BuildTables(pi)) {
        s.noMemory = 1;
        return 0;
    }
    TakeObjectLoops(pi);
    s.load = ScanVipStreamLoad(pi, start);
    const int32_t index = CacheTierIndex(s.load.sl_ActiveTracks);
    if (index == 0 && !s.load.sl_NetworkPath) {
        FreeCacheBlocks();
        return 0;
    }
    if (!AllocCacheBlocks(int64_t(CacheSizeTable[index]) << 20)) {
        s.noMemory = 1;
        return 0;
    }
    const int32_t width = s.load.sl_WidestFrame > 0 ? s.load.sl_WidestFrame : 4;
    s.framesPerObject = s.load.sl_MaxObjects > 0 && s.load.sl_WidestFrame > 0
                            ? int32_t(int64_t(kCacheBlockBytes) * s.blockCount / s.load.sl_MaxObjects / width)
                            : 22050;
    const int64_t stagingBytes = (int64_t(s.framesPerObject) * width + 4095) / 4096 * 4096 + 2 * 4096;
    if (!AllocStaging(int32_t(std::min<int64_t>(stagingBytes, 0x7FFFF000)))) {
        s.noMemory = 1;
        return 0;
    }
    if (!s.missBuffer) s.missBuffer = static_cast<uint8_t*>(plat::AllocPageAligned(kMissBufferBytes + 2 * 4096));
    if (!s.missBuffer) {
        s.noMemory = 1;
        return 0;
    }
    s.readSize = std::max(1, int32_t(int64_t(s.framesPerObject) * std::clamp(CacheSettings.ReadPercent, 50, 100) / 100));
    s.halfWindow = s.framesPerObject / 2;
    s.stagedBytes = 0;
    s.project = pi;
    s.position = start;
    s.lastPlanned = start;
    for (int32_t i = 0; i < s.trackCount; ++i) s.tracks[i].played = start;

    // Prefill on this thread while the cache thread is idle.
    s.prefilling = 1;
    int64_t amount = s.readSize;
    if (s.load.sl_MaxRate > 0 && s.load.sl_StartRate < s.load.sl_MaxRate)
        amount = amount * s.load.sl_StartRate / s.load.sl_MaxRate;
    amount = std::max<int64_t>(amount, int64_t(PlaySettings.StudioBuffer) * std::max(1, PlaySettings.BufferNumber));
    if (s.load.sl_ActiveTracks <= 2 && !s.load.sl_NetworkPath && !s.load.sl_CdSource) amount = 0;
    s.preloadTarget = int32_t(std::min<int64_t>(int64_t(start) + amount, INT32_MAX));
    const uint32_t t0 = plat::TickCount();
    s.filled = 0;
    if (amount > 0) {
        for (int32_t i = 0; i < std::max(1, s.load.sl_MaxObjects); ++i) {
            const bool committed = CommitStagedRead() != 0;
            const bool fetched = FetchNextCacheRead(pi, start) != 0;
            if (!committed && !fetched) break;
            if (StopRequested) break;
        }
        CommitStagedRead();
        PostCacheText(kStatusEmpty, "");
    }
    s.prefilling = 0;
    if ((s.needed == 0 || s.filled > s.needed / 8 * 7) && s.load.sl_ActiveTracks > 0 && amount > 0) {
        const int32_t ms = int32_t((plat::TickCount() - t0) / uint32_t(s.load.sl_ActiveTracks));
        s.preloadMsPerTrack = s.preloadMsPerTrack < 0 ? ms : (ms + s.preloadMsPerTrack) / 2;
    }
    UpdateCacheReadSize();
    s.intervalStart = plat::TickCount();
    s.busyMs = 0;
    s.misses = 0;
    s.served = 0;
    if (!s.staging) return 0;
    s.active = 1;
    if (s.thread) s.thread->SetPriority(plat::ThreadPriority::Normal);
    s.wake.Set();
    return 1;
}

void StopPlayCache(ProjektInfo* pi, int32_t noPreload) {
    CacheState& s = S();
    if (!pi || pi != s.project || !s.active) return;
    s.active = 0;
    if (PreloadSwitchedOff()) return;
    WaitUntilIdle();
    s.stagedBytes = 0;
    s.position = -1;
    if (!noPreload) {
        s.preload = 1;
        if (s.thread) s.thread->SetPriority(plat::ThreadPriority::Low);
    }
    RestartCachePreload(pi, std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right));
}

void RestartCachePreload(ProjektInfo* pi, int32_t cursor) {
    CacheState& s = S();
    if (!pi || cursor == s.position || pi != s.project || !s.preload || PreloadSwitchedOff() || s.active) return;
    PublishProjectRange(pi);
    PostCacheText(kStatusEmpty, "");
    TakeObjectLoops(pi);
    {
        CacheLock lock;
        for (int32_t i = 0; i < s.trackCount; ++i) s.tracks[i].nextNeeded = s.tracks[i].played = cursor;
        for (int32_t i = 0; i < s.sourceCount; ++i)
            for (CacheBlock* b = s.sources[i].blocks.head; b; b = b->next) b->pending = 0;
        s.needed = s.protectedBlocks = 0;
        // The preload's plan reads it under the lock.
        s.preloadTarget = int32_t(std::min<int64_t>(int64_t(cursor) + s.framesPerObject, INT32_MAX));
    }
    s.position = cursor;
    s.wake.Set();
}

void SetPlayCachePosition(ProjektInfo* pi, int32_t position) {
    if (pi) SetPlayCachePosition(pi, position, pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
}

void SetPlayCachePosition(ProjektInfo* pi, int32_t position, int32_t rangeStart, int32_t rangeEnd) {
    CacheState& s = S();
    if (!pi || pi != s.project || !s.active) return;
    PublishCacheRange(rangeStart, rangeEnd);
    int32_t loopStart, loopEnd;
    GetCacheLoopBounds(pi, &loopStart, &loopEnd);
    if (position >= loopEnd && loopEnd > loopStart) position = loopStart + (position - loopEnd);
    s.position = position;
    s.replan.store(1, std::memory_order_release);
    s.wake.Set();
}

void SetTracksPlayedPosition(ProjektInfo* pi, int32_t position) {
    CacheState& s = S();
    if (!pi || pi != s.project) return;
    CacheLock lock;
    for (int32_t i = 0; i < s.trackCount; ++i) s.tracks[i].played = position;
}

int32_t ReadFromPlayCache(ProjektInfo* pi, SampleInfo* track, SampleInfo* source, int64_t value, int32_t sampleCount,
                          void* raw, int32_t playPosition) {
    CacheState& s = S();
    if (!source || sampleCount <= 0) return 0;
    ReadPin pin;
    if (!pi || pi != s.project.load() || !s.active || !s.memory) return 0;
    SourceRec* src = s.sourceMap.Get(source);
    if (!src || !src->usable || src->dropped) return 0;
    const int32_t channels = std::max(1, source->si_Channels);
    if (value % channels) return 0;
    const int32_t w = src->width;
    int64_t a = value / channels;
    int32_t frames = sampleCount / channels;
    auto* out = static_cast<uint8_t*>(raw);
    {
        CacheLock lock;
        TrackRec* tr = s.trackMap.Get(track);
        if (tr) tr->played = playPosition;
        CacheBlock* b = nullptr;
        while (frames > 0) {
            b = FindBlock(src, a, b ? b->next : nullptr);
            if (!b) break;
            const int32_t n = int32_t(std::min<int64_t>(b->end - a, frames));
            std::memcpy(out, b->data + (a - b->first) * w, size_t(n) * w);
            b->lastUse = playPosition;
            out += size_t(n) * w;
            a += n;
            frames -= n;
            if (a >= b->end && b->pending > 0) {
                b->pending -= 1;
                if (b->pending == 0) --s.needed;
            }
        }
        if (tr) tr->played = playPosition + sampleCount / channels;
    }
    if (frames <= 0) {
        s.served.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }
    // A miss: this thread reads the rest itself, through the cache's handle.
    s.misses.fetch_add(1, std::memory_order_relaxed);
    while (frames > 0) {
        const int32_t want = std::min<int32_t>(frames, kMissBufferBytes / w);
        int32_t skip = 0;
        int64_t at = 0;
        const int32_t got = ReadAligned(src, a * w, want * w, s.missBuffer, kMissBufferBytes + 2 * 4096, &skip, &at,
                                        IsPlaybackThread());
        // The data ahead of the boundary (a is a frame boundary, so at <= a * w).
        const int64_t lead = a * w - at;
        const int64_t usable = int64_t(got) - lead;
        if (got <= 0 || usable < w) {
            // Past the end of the data: silence, as the sample store gives.
            std::memset(out, 0, size_t(frames) * w);
            return 1;
        }
        const int32_t n = int32_t(std::min<int64_t>(want, usable / w));
        std::memcpy(out, s.missBuffer + skip + lead, size_t(n) * w);
        out += size_t(n) * w;
        a += n;
        frames -= n;
    }
    return 1;
}

void DropTrackCache(SampleInfo* source) {
    CacheState& s = S();
    SourceRec* src = s.sourceMap.Get(source);
    if (!src) return;
    {
        CacheLock lock;
        while (CacheBlock* b = src->blocks.head) {
            src->blocks.Unlink(b);
            b->owner = nullptr;
            b->pending = 0;
            s.freeList.PushFront(b);
        }
        src->dropped = true;
    }
    // What plays from the cache would read a file that is about to go.
    if (s.active) {
        StopPlay(0x20);
        // Playback of another project leaves the cache streaming.
        if (s.active) StopPlayCache(s.project, 1);
    }
    if (RecordingRunning && RecordQueuedBytes() > 0) svc::recording::StopRecord(svc::recording::GetRecordingProject());
    s.preload = 0;
    WaitUntilIdle();
    WaitForPins();
    if (s.stagedOwner == src) s.stagedBytes = 0;
    for (plat::DirectFile& f : src->file) f.Close();
    src->usable = false;
}

int32_t SuspendCacheAndWritePages() {
    CacheState& s = S();
    int32_t paused = 0;
    if (s.project) {
        paused = s.preload.exchange(0);
        if (paused) {
            WaitUntilIdle();
            PostCacheText(kStatusEmpty, "");
        }
        WaitForPins();
        s.stagedBytes = 0;
        ResetCacheBlocks();
    }
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && t != ListEnd(&pi->pi_Tracks); t = t->ln_Succ)
            WriteAllPagesForSI(pi, TrackOf(t), 0);
    }
    if (paused && !PreloadSwitchedOff()) {
        s.preload = 1;
        s.position = -1;
        if (ProjektInfo* pi = s.project.load())
            RestartCachePreload(pi, std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right));
    }
    return paused;
}

void DropWaveProjectCaches(ProjektInfo* wave) {
    if (!wave || wave->pi_Kind != kProjektWave) return;
    for (ListNode* t = ListFirst(&wave->pi_Tracks); t && t != ListEnd(&wave->pi_Tracks); t = t->ln_Succ)
        DropTrackCache(TrackOf(t));
    FlushWaveProjectRecordQueues(wave);
}

void SetCachedProject(ProjektInfo* pi) {
    CacheState& s = S();
    if (pi == s.project.load()) return;
    if (s.project) StopPlayCache(s.project, 1);
    EndPreload();
    s.active = 0;
    FreeCacheBlocks();
    FreeTables();
    s.project = pi;
    s.preloadMsPerTrack = -1;
    if (pi && pi->pi_Kind == kProjektVip) BuildTables(pi);
    PostCacheText(kStatusEmpty, "");
}

bool IsCachedProject(const ProjektInfo* pi) { return pi && S().project.load() == pi; }

void ForgetCachedTrack(ProjektInfo* pi) { RetakeCachedProject(pi, ReleaseCachedProject(pi)); }

int32_t ReleaseCachedProject(ProjektInfo* pi) {
    CacheState& s = S();
    if (!IsCachedProject(pi)) return 0;
    const bool preloading = s.preload && !s.active;
    SetCachedProject(nullptr);
    return preloading ? 2 : 1;
}

void RetakeCachedProject(ProjektInfo* pi, int32_t released) {
    CacheState& s = S();
    if (!pi || !released) return;
    SetCachedProject(pi);
    // A running preload goes on at the cursor with the tracks left.
    if (released == 2 && !PreloadSwitchedOff()) {
        s.preload = 1;
        s.position = -1;
        RestartCachePreload(pi, std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right));
    }
}

void AppendCacheStatusText(char* text, int32_t size) {
    CacheState& s = S();
    if (!text || size <= 0) return;
    const size_t used = std::strlen(text);
    if (used + 1 >= size_t(size)) return;
    char add[160];
    if (s.active) {
        const uint32_t now = plat::TickCount();
        const uint32_t elapsed = now - s.intervalStart;
        const uint32_t busy = s.busyMs.load(std::memory_order_relaxed);
        const int32_t share = elapsed ? int32_t(std::min<uint64_t>(100, uint64_t(busy) * 100 / elapsed)) : 0;
        std::snprintf(add, sizeof add, "   Disk: %d %%", share);
        s.intervalStart += elapsed / 4;
        s.busyMs.fetch_sub(busy - busy / 4 * 3, std::memory_order_relaxed);  // keeps what the thread adds meanwhile
    } else if (PlaybackRunning && PlayProject && PlayProject->pi_Kind == kProjektVip) {
        // Only virtual projects stream from the cache; a wave project's line says nothing of it.
        std::snprintf(add, sizeof add, "  (%s%s)", LoadResString(1028), s.noMemory ? " - No memory available" : "");
    } else {
        return;
    }
    std::snprintf(text + used, size_t(size) - used, "%s", add);
}

void PostCacheStatistics() {
    CacheState& s = S();
    const int32_t kb = int32_t(int64_t(s.load.sl_WidestFrame) * s.readSize / 1024);
    const int32_t misses = s.misses;
    if (kb == s.lastKbPerRead && misses == s.lastMisses) return;
    s.lastKbPerRead = kb;
    s.lastMisses = misses;
    if (Flags2() & kCacheShowArea) {
        char text[64];
        std::snprintf(text, sizeof text, "%dK read  %d misses", kb, misses);
        PostCacheText(kStatusStatistics, text);
    }
}

PlayCacheStats GetPlayCacheStats() {
    CacheState& s = S();
    CacheLock lock;
    PlayCacheStats r{};
    r.active = s.active;
    r.preloading = s.preload;
    r.noMemory = s.noMemory;
    r.blocks = s.blockCount;
    r.stagingBytes = s.stagingBytes;
    r.stagedBytes = s.stagedBytes;
    r.freeBlocks = s.freeList.count;
    r.neededBlocks = s.needed;
    r.protectedBlocks = s.protectedBlocks;
    r.filled = s.filled;
    r.misses = s.misses;
    r.framesPerObject = s.framesPerObject;
    r.readFrames = s.readSize;
    r.servedReads = s.served;
    return r;
}

int32_t CachedBlocksOf(SampleInfo* source, int64_t* frames) {
    CacheState& s = S();
    CacheLock lock;
    SourceRec* src = s.sourceMap.Get(source);
    int64_t total = 0;
    if (src)
        for (CacheBlock* b = src->blocks.head; b; b = b->next) total += b->end - b->first;
    if (frames) *frames = total;
    return src ? src->blocks.count : 0;
}

bool IsFrameCached(SampleInfo* source, int64_t frame) {
    CacheState& s = S();
    CacheLock lock;
    SourceRec* src = s.sourceMap.Get(source);
    return src && FindBlock(src, frame, nullptr) != nullptr;
}

void HoldPlayCacheLock(int32_t hold) {
    if (hold) S().lock.Enter();
    else S().lock.Leave();
}
