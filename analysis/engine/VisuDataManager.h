#pragma once
// One side's ring of recent float frames between an audio path and its analyzer windows:
// the playback manager ('P') fed with what the output plays, the recording manager ('R') with
// what the inputs record.
//
// thread: Feed runs on the audio threads (playback, driver, record worker), one producer at a
// time; everything else on the ui thread. The feed allocates nothing, calls no window and
// waits on no lock: it copies into the ring and publishes the written position; a geometry it
// cannot take (capacity, channels) is only flagged, and the ui thread's Service resizes. A
// restart at position 0 re-anchors the ring from the feed; the ui side notices by the epoch.
#include <atomic>
#include <cstdint>
#include <vector>

class VisuAnalyzer;

struct VisuReaderEntry {
    int64_t readPos = 0;
    int32_t overlap = 0;  // percent, at most 75 (spectrum engines)
    VisuAnalyzer* engine = nullptr;
    int32_t key = 0;
};

struct VisuRequest;

// The sample formats the feed converts: 16-bit, packed 24-bit, 32-bit integer, 32-bit float.
enum : int32_t { kVisuFmt16 = 0, kVisuFmt24 = 4, kVisuFmt32 = 5, kVisuFmtFloat = 16 };
constexpr int32_t kVisuMinCapacity = 131072;

class VisuDataManager {
public:
    // kind 1 playback, 2 recording.
    explicit VisuDataManager(int32_t kind);
    ~VisuDataManager();

    int32_t Kind() const { return kind_; }
    char Side() const { return kind_ == 1 ? 'P' : kind_ == 2 ? 'R' : '?'; }

    // The audible position of the played project (playback side, not live).
    void SetPositionSource(int64_t (*position)()) { position_ = position; }

    // thread: ui. Frames >= 0 reallocates when the size changed; then a reset. The ring bytes.
    int32_t ResizeRing(int32_t frames, int32_t channels);
    void FreeRing();
    bool ResetRing();
    bool HasRing() const { return !ring_.empty(); }
    int32_t Capacity() const { return capacity_; }
    int32_t RingChannels() const { return channels_; }

    // thread: audio. Returns the frames written; 0 while the geometry waits for the ui thread.
    int32_t Feed(bool start, bool silence, const void* data, int32_t format, int32_t channels, int32_t deviceFrames,
                 int32_t offset, int32_t frames, int64_t position);

    // thread: ui, the housekeeping tick. Takes what the feeds flagged: a new geometry (resize,
    // then true: the windows rebuild for the channels) and restarts (readers re-anchored).
    bool Service();

    // thread: ui.
    int32_t Pull(VisuAnalyzer* engine, float* destination, int32_t channels, int32_t frames);
    int32_t AddReader(VisuAnalyzer* engine, int32_t overlap);
    VisuAnalyzer* RemoveReader(int32_t key);
    VisuReaderEntry* FindReader(const VisuAnalyzer* engine);
    VisuReaderEntry* FindReader(int32_t key);
    int32_t ReaderCount() const { return int32_t(readers_.size()); }
    bool Analyse(int32_t key, VisuRequest& request);
    // thread: ui. Snapshot readers end at this project position instead of the play position
    // (playback side, not live), as far as the ring is written; -1: at the play position.
    void SetSnapshotEnd(int64_t position) { snapshotEnd_ = position; }
    // A change resets the ring.
    bool SetLiveSource(bool live);
    bool Live() const { return live_; }
    // thread: any. Whether any engine reads this side (the feeds skip work without one).
    bool Watched() const { return watched_.load(std::memory_order_acquire); }
    int64_t WritePosition() const { return written_.load(std::memory_order_acquire); }
    int32_t FeedsSinceReset() const { return feeds_.load(std::memory_order_acquire); }

private:
    // The target position, or -1 for none.
    int64_t Target(int64_t written) const;
    void Reanchor();

    int32_t kind_;
    int64_t (*position_)() = nullptr;
    std::vector<float> ring_;
    int32_t capacity_ = 0, channels_ = 2;
    std::atomic<bool> live_{false};
    std::vector<VisuReaderEntry> readers_;
    uint32_t seenEpoch_ = 0;
    int64_t snapshotEnd_ = -1;

    // Shared with the feeding thread.
    std::atomic<int64_t> written_{0};
    std::atomic<int64_t> startOffset_{0};
    std::atomic<int32_t> feeds_{0};
    std::atomic<uint32_t> epoch_{0};
    std::atomic<bool> lastStart_{false};
    std::atomic<bool> watched_{false};
    std::atomic<int32_t> wantCapacity_{0}, wantChannels_{0};
    std::atomic<int32_t> feeding_{0}, resizing_{0};
    std::atomic<bool> playing_{false};
    std::atomic<int64_t> expected_{0};

public:
    // thread: ui. Whether the played project runs (the start offset is taken only then).
    void SetPlaying(bool playing) { playing_.store(playing, std::memory_order_release); }
};

// The two sides, for the whole run.
VisuDataManager& PlaybackVisuData();
VisuDataManager& RecordVisuData();
