#pragma once
// The read-ahead play cache of virtual projects: one worker thread streams the source frames
// the objects will need next into a pool of 16,384-byte blocks with unbuffered, sector-aligned
// reads, and the mixer reads file-backed sources from the blocks. One project at a time (the
// cached project), objects at speed 1 from file-backed, uncompressed sources only. While
// stopped the thread preloads from the cursor, so the next start finds its data.
//
// A read the blocks cannot serve (a miss) is read by the playback thread itself through the
// cache's own unbuffered handle, never through the page cache, so the playback thread never
// waits for another thread's disk input.
//
// Locks: the planner walks project lists under ListAccess, then takes the cache's own lock;
// the commit and the playback read hold only the cache's lock while copying blocks. No file
// input happens under either.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

constexpr int32_t kCacheBlockBytes = 16384;
constexpr int32_t kCacheSizeIndices = 15;
// Megabytes by size index; index 0 ("cache off") also switches the cache off.
extern const int32_t CacheSizeTable[kCacheSizeIndices];

// [Factors] Flags2 switches.
enum : uint32_t { kCacheOptimizeScrub = 0x8000, kCacheNoPreload = 0x10000, kCacheShowArea = 0x20000 };

// The settings in use ("CacheMem8Tracks" … "CacheMem64Tracks", "CacheReadPageValue").
struct PlayCacheSettings {
    int32_t SizeIndex[4];   // up to 8, 16, 32 and more active tracks
    int32_t ReadPercent;    // 50..100
};
extern PlayCacheSettings CacheSettings;

// thread: ui, at start-up before the settings are read. The largest usable index from the
// physical memory, and the default settings from it. physicalBytes < 0: ask the system.
void InitCacheSizes(int64_t physicalBytes = -1);
int32_t LargestCacheIndex();
// The default index of a tier (0: up to 8 tracks … 3: more than 32).
int32_t DefaultCacheSizeIndex(int32_t tier);

// What the load scan found for a start position.
struct StreamLoad {
    int32_t sl_MaxObjects;     // simultaneous objects in the heaviest segment
    int32_t sl_ActiveTracks;   // tracks playing in it
    int32_t sl_WidestFrame;    // bytes
    int64_t sl_MaxRate;        // bytes per second
    int64_t sl_StartRate;      // near the start position
    int32_t sl_CdSource, sl_NetworkPath, sl_Compressed;
};
// thread: ui. Also sets every track's played and next needed position to `start`.
StreamLoad ScanVipStreamLoad(ProjektInfo* pi, int32_t start);
// The size index a load uses (the tier's setting, limited to the largest index).
int32_t CacheTierIndex(int32_t activeTracks);

// thread: ui. The worker thread; false when it could not be made (the cache stays off).
bool StartCacheThread(ProjektInfo* pi);
// thread: ui, at exit and in tests: ends the thread and frees the pool.
void EndCacheThread();

// thread: ui. 1 when playback of `pi` streams from the cache from `start`.
int32_t StartPlayCache(ProjektInfo* pi, int32_t start);
// thread: ui. Ends streaming; unless switched off (or noPreload) preloading at the cursor follows.
void StopPlayCache(ProjektInfo* pi, int32_t noPreload);
// thread: audio, once per rendered span: the play position (wrapped into the loop).
// Real-time safe: publishes the position and wakes the thread, which plans from it; no lock.
void SetPlayCachePosition(ProjektInfo* pi, int32_t position);
// The same with the marked range the render played this span by (the cache keeps its copy).
void SetPlayCachePosition(ProjektInfo* pi, int32_t position, int32_t rangeStart, int32_t rangeEnd);
void SetTracksPlayedPosition(ProjektInfo* pi, int32_t position);
// thread: audio. sampleCount values of `source` from value index `value` as the file holds
// them (file byte order and format) into `raw`. 1 when the cache handles the source: served
// from the blocks or, on a miss, read here through the cache's handle (counted). 0 when the
// cache does not handle it (the caller reads from the sample store). Allocates nothing.
int32_t ReadFromPlayCache(ProjektInfo* pi, SampleInfo* track, SampleInfo* source, int64_t value, int32_t sampleCount,
                          void* raw, int32_t playPosition);
// thread: ui. Restarts the preload at the cursor while stopped.
void RestartCachePreload(ProjektInfo* pi, int32_t cursor);
// thread: ui. The source track is closed, reopened or rebuilt: its blocks and handles go.
void DropTrackCache(SampleInfo* source);
// Test support: takes (hold 1) or lets go (0) the cache's lock on the calling thread, so a test
// can hold it while it shows who waits for it.
void HoldPlayCacheLock(int32_t hold);
// thread: ui. Before an edit or a bounce rewrites sample data: background preload pauses,
// the blocks are forgotten and the dirty pages of every open project are written; preload
// then goes on. 1 when preload was running.
int32_t SuspendCacheAndWritePages();
// thread: ui. Before an edit, an undo step or a recording rewrites a wave project: the cache
// forgets its tracks and their queued record data is written, so no one plays or keeps the old
// samples. The next start reopens them. Nothing for other kinds of project.
void DropWaveProjectCaches(ProjektInfo* wave);
// thread: ui. Switches the cached project (null: none).
void SetCachedProject(ProjektInfo* pi);
// thread: ui. A track was taken out of `pi` and is about to be freed: when `pi` is the cached
// project, the thread is let idle and the tables are made again from the tracks it still has,
// so it never plans from the old track; a running preload goes on. Nothing for another project.
void ForgetCachedTrack(ProjektInfo* pi);
// thread: ui. Around freeing and remaking tracks or objects of `pi`: the first lets the thread
// idle and drops the tables when `pi` is the cached project (what it returns is handed to
// the second), the second makes the tables from what `pi` holds then; a running preload goes
// on. Nothing for another project.
int32_t ReleaseCachedProject(ProjektInfo* pi);
void RetakeCachedProject(ProjektInfo* pi, int32_t released);
bool IsCachedProject(const ProjektInfo* pi);
// thread: ui. The status text while playing: the disk share or why the cache is off.
void AppendCacheStatusText(char* text, int32_t size);
// thread: audio. Remembers (and with "Show cached area while play" posts) the read statistics.
void PostCacheStatistics();

// Diagnostics and tests.
struct PlayCacheStats {
    int32_t active, preloading, noMemory;
    int32_t blocks, freeBlocks, neededBlocks, protectedBlocks;
    int32_t filled, misses, framesPerObject, readFrames;
    int64_t servedReads;
    int32_t stagingBytes;
    int32_t stagedBytes;  // read from the file, waiting for blocks
};
PlayCacheStats GetPlayCacheStats();
// Blocks of a source held now, and the frames they cover in total.
int32_t CachedBlocksOf(SampleInfo* source, int64_t* frames);
// True when source frame `frame` is held in a block.
bool IsFrameCached(SampleInfo* source, int64_t frame);
// thread: ui / test. Wakes the thread and waits until it finished a whole pass and waits again;
// false when the thread does not run or the time ran out.
bool RunCachePass(uint32_t timeoutMs = 30000);
// Test seam: called before every file read of the cache (on the thread that reads).
extern void (*PlayCacheReadObserver)(SampleInfo* source, int64_t bytePosition, int32_t onPlaybackThread);
